// A page command's arguments in parts, for every shell: the page sends the text around a list, the
// texts of the list's items the shell does not hold yet and the list's order by token; the shell
// keeps the item texts and the order of the page's last call and joins the whole text from them. A
// library save then carries the one changed item rather than the whole library, and names only
// the places of the order that changed. The page writes the form (web/src/platform/partsBody.js);
// both sides are tested with tests/fixtures/body_parts.json.
//
// The form, every number an unsigned 32-bit little-endian integer:
//   head length, head bytes, tail length, tail bytes,
//   flags (1: the text has a list; 2: the order is given as changes to the one held, which
//     needs 1; no other bit is used),
//   the order's name (the page's number for the order the body leaves held, never 0),
//   with flag 2: the name of the order held, which the changes apply to,
//   count of new texts, that many times: token, length, the text's bytes,
//   without flag 2: count of the order's tokens, that many tokens,
//   with flag 2: count of changes, that many times: a place in the held order, its new token,
// and nothing after. The text: head + "[" + the order's texts joined by "," + "]" + tail, or
// head + tail without a list.

#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pel::shells {

// The longest arguments' text a call may come to, in bytes: a library of several hundred thousand
// items, with room.
inline constexpr std::size_t kMaxArgumentBytes = std::size_t{1} << 30;

// What a page's last parts call left the shell: its order, that order's name and its texts.
struct HeldTexts {
  std::unordered_map<std::uint32_t, std::string> texts;  // by token
  std::vector<std::uint32_t> order;
  std::uint32_t name = 0;  // 0: none held
};

// The whole text of `body` (see above), at most `max_bytes` long, from its new texts and `held`.
// Afterwards `held` holds the body's order, its name and exactly its texts. A body that does not
// follow the form, changes an order other than the one held, names a token without a text, or
// makes a longer text answers why, and `held` is left empty.
std::expected<std::string, std::string> join_body_parts(std::string_view body, HeldTexts& held,
                                                        std::size_t max_bytes);

// The same checks of `body` and the same texts held afterwards as join_body_parts, without
// making the text: for a call that only hands the shell texts ahead of the page's next one.
std::expected<void, std::string> hold_body_parts(std::string_view body, HeldTexts& held,
                                                 std::size_t max_bytes);

// A call in parts as a shell takes it: join_body_parts, or with `hold` hold_body_parts, which
// runs no command and answers no text.
std::expected<std::optional<std::string>, std::string> take_body_parts(
    std::string_view body, bool hold, HeldTexts& held, std::size_t max_bytes = kMaxArgumentBytes);

}  // namespace pel::shells
