#pragma once
// A page's large answers, handed over in parts. A script message's reply costs the program's
// main thread and the web process more than its length's worth: a 56 MB answer reaches the page
// some 0.75 s after it is given whole, and 0.2 s after as parts of 1 MiB asked for at once. So an
// answer longer than kAnswerPartBytes is held here, the reply names it, and the page's bridge
// asks for its parts (bridge.js). Main thread only.

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/gobject.hpp"

namespace pel::shells {

inline constexpr std::size_t kAnswerPartBytes = std::size_t{1} << 20;
// How long an answer waits for the page to take its parts.
inline constexpr guint kAnswerPartsWaitSeconds = 60;

// Where `text` is cut into parts of about `part_bytes` each: the end of each part, the last one
// text.size(). A cut never falls inside a UTF-8 sequence, so each part is text of its own.
std::vector<std::size_t> answer_part_ends(std::string_view text, std::size_t part_bytes);

// The answers of one window's page that wait for their parts to be taken, by ticket.
class HeldAnswers {
 public:
  struct Held {
    std::uint64_t ticket = 0;
    std::size_t parts = 0;
  };
  // Keeps `text` until each of its parts has been taken once.
  Held hold(std::string text, std::size_t part_bytes = kAnswerPartBytes);
  // Part `index` of the answer `ticket`, without a copy; null when it is not held or that part
  // has been taken. The answer goes with its last part.
  base::gbytes take(std::uint64_t ticket, std::size_t index);
  // The answer `ticket` goes, its parts taken or not.
  void drop(std::uint64_t ticket) { answers_.erase(ticket); }

 private:
  struct Answer {
    base::gbytes text;
    std::vector<std::size_t> ends;
    std::vector<bool> taken;
    std::size_t left = 0;
  };
  std::uint64_t next_ticket_ = 0;
  std::map<std::uint64_t, Answer> answers_;
};

}  // namespace pel::shells
