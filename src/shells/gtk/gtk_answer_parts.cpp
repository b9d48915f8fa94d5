#include "shells/gtk/gtk_answer_parts.hpp"

namespace pel::shells {

std::vector<std::size_t> answer_part_ends(std::string_view text, std::size_t part_bytes) {
  std::vector<std::size_t> ends;
  std::size_t at = 0;
  while (text.size() - at > part_bytes) {
    std::size_t end = at + part_bytes;
    // Back to the first byte of the sequence the cut would fall in (at most three back).
    while (end > at + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    ends.push_back(end);
    at = end;
  }
  ends.push_back(text.size());
  return ends;
}

HeldAnswers::Held HeldAnswers::hold(std::string text, std::size_t part_bytes) {
  Answer answer;
  answer.ends = answer_part_ends(text, part_bytes);
  answer.taken.assign(answer.ends.size(), false);
  answer.left = answer.ends.size();
  answer.text = base::bytes_of(std::move(text));
  const Held held{++next_ticket_, answer.left};
  answers_.emplace(held.ticket, std::move(answer));
  return held;
}

base::gbytes HeldAnswers::take(std::uint64_t ticket, std::size_t index) {
  auto it = answers_.find(ticket);
  if (it == answers_.end() || index >= it->second.ends.size() || it->second.taken[index]) {
    return {};
  }
  Answer& answer = it->second;
  const std::size_t from = index == 0 ? 0 : answer.ends[index - 1];
  base::gbytes part(g_bytes_new_from_bytes(answer.text.get(), from, answer.ends[index] - from));
  answer.taken[index] = true;
  if (--answer.left == 0) answers_.erase(it);  // the part keeps the text while it needs it
  return part;
}

}  // namespace pel::shells
