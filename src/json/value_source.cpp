/*
 * Serves an already parsed nlohmann::json tree through the pull interface of Source, and builds
 * such a tree from any Source. Two pieces of state drive the walk: next_ points at the value
 * waiting to be read, and stack_ holds an iterator for each open container. Opening a container
 * moves it from next_ to the stack, next_member and next_element put a child into next_, and a
 * successful read clears it. read_json uses only the Source interface, so it works the same over
 * text and over parsed values.
 */
#include "json/value_source.hpp"

namespace pel::json {

// Keeps pointers and iterators into `root`, so the tree must outlive this source and stay
// unmodified while it is read.
ValueSource::ValueSource(const nlohmann::json& root) : next_(&root) { stack_.reserve(8); }

namespace {

constexpr std::string_view kNoValue = "no value to read";

Kind kind_of(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return Kind::null;
    case nlohmann::json::value_t::boolean:
      return Kind::boolean;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return Kind::integer;
    case nlohmann::json::value_t::number_float:
      return Kind::floating;
    case nlohmann::json::value_t::string:
      return Kind::string;
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::binary:
      return Kind::array;
    case nlohmann::json::value_t::object:
      return Kind::object;
  }
  return Kind::null;
}

}  // namespace

Result<Kind> ValueSource::peek() {
  if (!next_) return std::unexpected(std::string(kNoValue));
  return kind_of(*next_);
}

Status ValueSource::begin_object() {
  if (!next_ || !next_->is_object()) return std::unexpected(invalid_type("a map"));
  stack_.push_back(Frame{next_, next_->cbegin(), 0});
  next_ = nullptr;
  return {};
}

Result<std::optional<std::string_view>> ValueSource::next_member() {
  Frame& top = stack_.back();
  // The end pops the frame, so the caller must not ask this object again: the next call would act
  // on the enclosing container.
  if (top.it == top.container->cend()) {
    stack_.pop_back();
    return std::optional<std::string_view>{};
  }
  // Refers to the key stored in the tree, not to a copy, so the returned view stays valid after
  // the iterator moves on.
  const std::string& key = top.it.key();
  next_ = &top.it.value();
  ++top.it;
  return std::optional<std::string_view>{key};
}

Status ValueSource::begin_array() {
  if (!next_ || !next_->is_array()) return std::unexpected(invalid_type("a sequence"));
  stack_.push_back(Frame{next_, next_->cbegin(), 0});
  next_ = nullptr;
  return {};
}

Result<bool> ValueSource::next_element() {
  Frame& top = stack_.back();
  if (top.it == top.container->cend()) {
    stack_.pop_back();
    return false;
  }
  next_ = &*top.it;
  ++top.it;
  ++top.index;
  return true;
}

Status ValueSource::end_array() {
  Frame& top = stack_.back();
  // For readers that take a fixed number of elements: with 2 of 3 taken this fails with "invalid
  // length 3". It must not follow a next_element that returned false, which has already popped the
  // frame.
  if (top.it != top.container->cend()) {
    return std::unexpected("invalid length " + std::to_string(top.container->size()) +
                           ", expected fewer elements in array");
  }
  stack_.pop_back();
  return {};
}

Result<std::string_view> ValueSource::string(std::string_view expected) {
  if (!next_ || !next_->is_string()) return std::unexpected(invalid_type(expected));
  const std::string& s = next_->get_ref<const std::string&>();
  next_ = nullptr;
  return std::string_view(s);
}

Result<bool> ValueSource::boolean(std::string_view expected) {
  if (!next_ || !next_->is_boolean()) return std::unexpected(invalid_type(expected));
  const bool b = next_->get<bool>();
  next_ = nullptr;
  return b;
}

Result<Number> ValueSource::number(std::string_view expected) {
  if (!next_ || !next_->is_number()) return std::unexpected(invalid_type(expected));
  Number n;
  // Unsigned is tested first because is_number_integer() is also true for unsigned values;
  // 18446744073709551615 would otherwise come out as -1.
  if (next_->is_number_unsigned()) {
    n.type = Number::Type::unsigned_integer;
    n.u = next_->get<std::uint64_t>();
  } else if (next_->is_number_integer()) {
    const auto i = next_->get<std::int64_t>();
    // A signed 5 is reported as unsigned 5, so signed_integer always means a negative number here.
    if (i >= 0) {
      n.type = Number::Type::unsigned_integer;
      n.u = static_cast<std::uint64_t>(i);
    } else {
      n.type = Number::Type::signed_integer;
      n.i = i;
    }
  } else {
    n.type = Number::Type::floating;
    n.f = next_->get<double>();
  }
  next_ = nullptr;
  return n;
}

// On false the value stays pending, so the caller can go on to read it as another type.
Result<bool> ValueSource::null() {
  if (next_ && next_->is_null()) {
    next_ = nullptr;
    return true;
  }
  return false;
}

Status ValueSource::skip() {
  // Drops a whole subtree without walking it, as the parent's iterator already stands past it.
  next_ = nullptr;
  return {};
}

std::string ValueSource::fail(std::string message) { return message; }

std::string ValueSource::not_an_enumeration() { return invalid_type("string or map"); }

// Has an answer only before begin_object, which clears next_.
std::optional<std::size_t> ValueSource::object_size() {
  if (next_ && next_->is_object()) return next_->size();
  return std::nullopt;
}

// Recurses once per nesting level and sets no bound itself; the depth is limited only by the
// source. After a failure `out` may hold a partly filled container.
Status read_json(Source& src, nlohmann::json& out) {
  auto kind = src.peek();
  if (!kind) return std::unexpected(std::move(kind).error());
  switch (*kind) {
    case Kind::null: {
      // peek consumed nothing, so the null still has to be read for the source to move on.
      if (auto r = src.null(); !r) return std::unexpected(std::move(r).error());
      out = nullptr;
      return {};
    }
    case Kind::boolean: {
      auto r = src.boolean("a boolean");
      if (!r) return std::unexpected(std::move(r).error());
      out = *r;
      return {};
    }
    case Kind::integer:
    case Kind::floating: {
      auto r = src.number("a number");
      if (!r) return std::unexpected(std::move(r).error());
      switch (r->type) {
        case Number::Type::unsigned_integer:
          out = r->u;
          break;
        case Number::Type::signed_integer:
          out = r->i;
          break;
        case Number::Type::floating:
          out = r->f;
          break;
      }
      return {};
    }
    case Kind::string: {
      auto r = src.string("a string");
      if (!r) return std::unexpected(std::move(r).error());
      out = std::string(*r);
      return {};
    }
    case Kind::array: {
      out = nlohmann::json::array();
      return read_sequence(src, [&]() -> Status {
        // Appends a placeholder and fills it in place, which saves moving the finished element.
        out.push_back(nullptr);
        return read_json(src, out.back());
      });
    }
    case Kind::object: {
      out = nlohmann::json::object();
      return read_map(src, [&](std::string&& key) -> Status {
        nlohmann::json value;
        if (auto st = read_json(src, value); !st) return st;
        // Assignment through operator[] replaces an earlier member: {"a":1,"a":2} gives {"a":2},
        // where an emplace would keep 1.
        out[std::move(key)] = std::move(value);
        return {};
      });
    }
  }
  return {};
}

}  // namespace pel::json
