// What the page bridge does with load_snapshot's answer on the program's side, at 100,000 items:
// the answer text with its mark in front, the bytes it is handed over in and the page's string
// made from them, the way the bridge does it now beside the two copies it made before (the mark
// joined into a new string, then the bytes copied from that). Times are the best of the rounds;
// "copied" counts the bytes copied on the way, beside the answer itself.
//
//   bench_bridge_answer [items=100000] [rounds=5]

#include <jsc/jsc.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/gobject.hpp"
#include "json/writer.hpp"
#include "library.hpp"
#include "shells/gtk/gtk_bridge.hpp"

namespace {

using pel::bench::time_ms;

struct Figures {
  double prepare_ms = 0;  // the text and its bytes
  double whole_ms = 0;    // and the page's string made from them
};

// `room`: the body comes with spare capacity, as the writer's growing buffer mostly leaves it.
template <typename Prepare>
Figures measure(int rounds, const std::string& answer, bool room, JSCContext* context,
                Prepare prepare) {
  std::string body;
  Figures f;
  const auto fresh = [&] {
    body = std::string();
    if (room) body.reserve(answer.size() + answer.size() / 4);
    body.append(answer);
  };
  fresh();
  f.prepare_ms = time_ms(
      rounds, [&] { pel::base::gbytes bytes = prepare(std::move(body)); }, fresh);
  f.whole_ms = time_ms(
      rounds,
      [&] {
        pel::base::gbytes bytes = prepare(std::move(body));
        const pel::base::gobject<JSCValue> value(
            jsc_value_new_string_from_bytes(context, bytes.get()));
      },
      fresh);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  // As in bench_snapshot: freed memory stays, so rounds measure the copies, not page zeroing.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  const std::size_t items = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100'000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::string answer =
      pel::json::to_compact(pel::bench::make_library(items), pel::json::Writer::Text::ascii);
  const pel::base::gobject<JSCContext> context(jsc_context_new());

  const auto old_form = [](std::string body) {
    const std::string text = "1" + body;
    return pel::base::gbytes(g_bytes_new(text.data(), text.size()));
  };
  const auto new_form = [](std::string body) {
    return pel::base::bytes_of(pel::shells::bridge_answer({true, std::move(body)}));
  };
  const Figures before = measure(rounds, answer, true, context.get(), old_form);
  const Figures tight = measure(rounds, answer, false, context.get(), new_form);
  const Figures room = measure(rounds, answer, true, context.get(), new_form);
  const std::string written =
      pel::json::to_compact(pel::bench::make_library(items), pel::json::Writer::Text::ascii);
  const double mb = static_cast<double>(answer.size()) / 1e6;
  std::printf("load_snapshot answer: %zu items, %.1f MB (the writer leaves %.1f MB to spare)\n",
              items, mb, static_cast<double>(written.capacity() - written.size()) / 1e6);
  std::printf("%-24s %14s %18s %10s\n", "", "text+bytes ms", "+page string ms", "copied MB");
  const auto row = [](const char* name, const Figures& f, double copied) {
    std::printf("%-24s %14.1f %18.1f %10.1f\n", name, f.prepare_ms, f.whole_ms, copied);
  };
  row("before", before, 2 * mb);
  // A body with no byte to spare is moved to a new buffer once; one with room only moves its
  // bytes up by one within it.
  row("now, no byte to spare", tight, mb);
  row("now, with room", room, 0);
  return 0;
}
