#pragma once
// Records: one table of fields drives both the writer and the reader, so a record's keys, their
// order and their rules are written down once.
//
//   struct MovedGif { Uuid id; std::string from_path; std::string to_path; };
//
//   constexpr pel::json::Record kMovedGif{
//       "MovedGif",
//       pel::json::field<&MovedGif::id>("id"),
//       pel::json::field<&MovedGif::from_path>("from_path"),
//       pel::json::field<&MovedGif::to_path>("to_path"),
//   };
//   void write_json(Writer& w, const MovedGif& v) { pel::json::write_record(w, v, kMovedGif); }
//   Status read_json(Source& src, MovedGif& out) { return pel::json::read_record(src, out,
//   kMovedGif); }
//
// The writer writes the fields in table order: key, then the member's `write_json`; an absent
// optional member is written as null, or left out with `.absent = Absent::omit`. The reader is
// `read_record` of source.hpp over the same table (object and array forms, `.need` and `.alias`
// as in `Field`), reading each member with its `read_json`, or with the function given as the
// field's second template argument. Members not met keep the values of a default-built record.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "json/source.hpp"
#include "json/writer.hpp"

namespace pel::json {

// How the writer treats an absent optional member.
enum class Absent : std::uint8_t { null, omit };

struct FieldRules {
  Need need = Need::required;
  Absent absent = Absent::null;
  std::string_view alias = {};
};

namespace detail {

template <typename M>
struct MemberOf;
template <typename C, typename V>
struct MemberOf<V C::*> {
  using Class = C;
  using Value = V;
};

template <typename T>
inline constexpr bool kIsOptional = false;
template <typename T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

}  // namespace detail

// One field: the member, its key and its rules; `Read` (optional) reads the member's value in
// place of its `read_json`.
template <auto Member, auto Read = nullptr>
struct FieldOf {
  using Class = typename detail::MemberOf<decltype(Member)>::Class;
  using Value = typename detail::MemberOf<decltype(Member)>::Value;

  std::string_view name;
  FieldRules rules;

  // Inlined into the record's writer, as a hand-written member(...) call would be.
  [[gnu::always_inline]] void write(Writer& w, const Class& record) const {
    const Value& value = record.*Member;
    if constexpr (detail::kIsOptional<Value>) {
      if (rules.absent == Absent::omit && !value) return;
    }
    w.key(name);
    write_json(w, value);
  }

  static Status read(Source& src, Class& record) {
    if constexpr (std::is_same_v<decltype(Read), std::nullptr_t>) {
      return read_json(src, record.*Member);
    } else {
      return Read(src, record.*Member);
    }
  }
};

template <auto Member, auto Read = nullptr>
consteval FieldOf<Member, Read> field(std::string_view name, FieldRules rules = {}) {
  using Value = typename FieldOf<Member, Read>::Value;
  if (rules.absent == Absent::omit && !detail::kIsOptional<Value>) {
    throw "only an optional member can be left out when absent";
  }
  return {name, rules};
}

template <typename First, typename... Rest>
struct Record {
  using Type = typename First::Class;
  static_assert((std::is_same_v<Type, typename Rest::Class> && ...),
                "every field must belong to the same record");
  static constexpr std::size_t kSize = 1 + sizeof...(Rest);
  static_assert(kSize <= 64, "read_record takes at most 64 fields");

  std::string_view name;  // the bare record name of the reader's messages ("GifItem")
  std::tuple<First, Rest...> fields;
  std::array<Field, kSize> keys;  // the reader's view of the same table

  consteval Record(std::string_view record_name, First first, Rest... rest)
      : name(record_name),
        fields(first, rest...),
        keys{Field{first.name, first.rules.need, first.rules.alias},
             Field{rest.name, rest.rules.need, rest.rules.alias}...} {}
};

template <typename T, typename... F>
void write_record(Writer& w, const T& value, const Record<F...>& record) {
  static_assert(std::is_same_v<T, typename Record<F...>::Type>);
  w.begin_object();
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (std::get<I>(record.fields).write(w, value), ...);
  }
  (std::index_sequence_for<F...>{});
  w.end_object();
}

template <typename T, typename... F>
Status read_record(Source& src, T& out, const Record<F...>& record) {
  static_assert(std::is_same_v<T, typename Record<F...>::Type>);
  static constexpr Status (*kRead[])(Source&, T&) = {&F::read...};
  out = T{};
  return read_record(src, record.name, record.keys,
                     [&](std::size_t index) { return kRead[index](src, out); });
}

}  // namespace pel::json
