#include "shells/parts/body_parts.hpp"

#include <cstring>
#include <utility>
#include <vector>

#include "base/spare.hpp"

namespace pel::shells {
namespace {

// Reads the form's numbers and byte runs, never past the body's end.
class Reader {
 public:
  explicit Reader(std::string_view body) : rest_(body) {}

  bool number(std::uint32_t& out) {
    if (rest_.size() < 4) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(rest_.data());
    out = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
          std::uint32_t{b[3]} << 24;
    rest_.remove_prefix(4);
    return true;
  }

  bool bytes(std::uint32_t size, std::string_view& out) {
    if (rest_.size() < size) return false;
    out = rest_.substr(0, size);
    rest_.remove_prefix(size);
    return true;
  }

  bool text(std::string_view& out) {
    std::uint32_t size = 0;
    return number(size) && bytes(size, out);
  }

  std::size_t left() const { return rest_.size(); }

 private:
  std::string_view rest_;
};

std::unexpected<std::string> refuse(HeldTexts& held, std::string why) {
  held = HeldTexts();
  return std::unexpected(std::move(why));
}

constexpr std::uint32_t kList = 1;
constexpr std::uint32_t kChanges = 2;

// A body's parts checked against the form, its order's texts found (the body's new ones first,
// then those held) and the joined text's size counted; what becomes of `held` is the caller's,
// but a refused body leaves it empty.
struct Checked {
  std::string_view head, tail;
  bool has_list = false;
  HeldTexts kept;                         // the order, its name and its texts, each once
  std::vector<const std::string*> texts;  // into `kept`, in the order's sequence
  std::size_t size = 0;                   // of the joined text
};

std::expected<Checked, std::string> check_parts(std::string_view body, HeldTexts& held,
                                                std::size_t max_bytes) {
  Reader in(body);
  std::string_view head, tail;
  std::uint32_t flags = 0, name = 0, base = 0, added = 0;
  if (!in.text(head) || !in.text(tail) || !in.number(flags) || flags > (kList | kChanges) ||
      flags == kChanges || !in.number(name) || name == 0 ||
      ((flags & kChanges) != 0 && !in.number(base)) || !in.number(added))
    return refuse(held, "the arguments' parts are malformed");
  const bool has_list = (flags & kList) != 0;
  const bool changes = (flags & kChanges) != 0;
  // Each new text takes at least 8 bytes, so a count the body cannot hold is refused before
  // anything is made for it.
  if (added > in.left() / 8) return refuse(held, "the arguments' parts are malformed");
  std::unordered_map<std::uint32_t, std::string> fresh;
  fresh.reserve(added);
  for (std::uint32_t i = 0; i < added; ++i) {
    std::uint32_t token = 0;
    std::string_view text;
    if (!in.number(token) || !in.text(text))
      return refuse(held, "the arguments' parts are malformed");
    fresh.insert_or_assign(token, std::string(text));
  }
  std::uint32_t count = 0;
  if (!in.number(count) || in.left() != std::size_t{count} * (changes ? 8 : 4) ||
      (!has_list && count > 0))
    return refuse(held, "the arguments' parts are malformed");
  std::vector<std::uint32_t> order;
  if (changes) {
    if (held.name == 0 || held.name != base)
      return refuse(held, "the list's order is not the one held");
    order = std::move(held.order);
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t place = 0, token = 0;
      in.number(place);
      in.number(token);
      if (place >= order.size()) return refuse(held, "the arguments' parts are malformed");
      order[place] = token;
    }
  } else {
    order.resize(count);
    for (std::uint32_t& token : order) in.number(token);
  }

  const std::size_t n = order.size();
  Checked out{head, tail, has_list, {}, std::vector<const std::string*>(n), 0};
  // The order's texts, taken from the new ones or those held, each kept once.
  auto& kept = out.kept.texts;
  kept.reserve(n);
  std::size_t& size = out.size;
  size = head.size() + tail.size() + (has_list ? 2 : 0) + (n > 0 ? n - 1 : 0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t token = order[i];
    auto at = kept.find(token);
    if (at == kept.end()) {
      auto node = fresh.extract(token);
      if (node.empty()) node = held.texts.extract(token);
      if (node.empty())
        return refuse(held, "item " + std::to_string(i) + " of the list has no text");
      at = kept.insert(std::move(node)).position;
    }
    out.texts[i] = &at->second;
    size += at->second.size();
    if (size > max_bytes) return refuse(held, "the arguments are too large");
  }
  if (size > max_bytes) return refuse(held, "the arguments are too large");
  out.kept.order = std::move(order);
  out.kept.name = name;
  return out;
}

}  // namespace

std::expected<std::string, std::string> join_body_parts(std::string_view body, HeldTexts& held,
                                                        std::size_t max_bytes) {
  auto checked = check_parts(body, held, max_bytes);
  if (!checked) return std::unexpected(std::move(checked.error()));
  const Checked& c = *checked;
  // Into the room of the text before (see base/spare.hpp); every byte is written below, so
  // the room is not cleared first.
  std::string out = base::spare_command_text().take();
  // (The size is given back as asked: GCC 12's library hands the operation the new capacity,
  // not the size asked for, when the room grows.)
  out.resize_and_overwrite(c.size, [n = c.size](char*, std::size_t) { return n; });
  char* p = out.data();
  const auto put = [&p](std::string_view s) {
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    p += s.size();
  };
  put(c.head);
  if (c.has_list) {
    put("[");
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      if (i > 0) put(",");
      put(*c.texts[i]);
    }
    put("]");
  }
  put(c.tail);
  held = std::move(checked->kept);
  return out;
}

std::expected<void, std::string> hold_body_parts(std::string_view body, HeldTexts& held,
                                                 std::size_t max_bytes) {
  auto checked = check_parts(body, held, max_bytes);
  if (!checked) return std::unexpected(std::move(checked.error()));
  held = std::move(checked->kept);
  return {};
}

std::expected<std::optional<std::string>, std::string> take_body_parts(std::string_view body,
                                                                       bool hold, HeldTexts& held,
                                                                       std::size_t max_bytes) {
  if (!hold) {
    auto joined = join_body_parts(body, held, max_bytes);
    if (!joined) return std::unexpected(std::move(joined.error()));
    return std::optional<std::string>(std::move(*joined));
  }
  auto kept = hold_body_parts(body, held, max_bytes);
  if (!kept) return std::unexpected(std::move(kept.error()));
  return std::optional<std::string>();
}

}  // namespace pel::shells
