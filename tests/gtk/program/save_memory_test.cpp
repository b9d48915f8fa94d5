// A long session's library saves, as the program's page sends them (in parts, through the body
// route) to its own dispatcher: once the first few are through, further saves must not leave the
// allocator holding more free memory (freed blocks kept in the arenas of the threads that made
// them count in the program's resident memory until it ends). The number of saves, the library's
// size and the bound come from the environment, so a run can take a longer session.

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "main/startup.hpp"
#include "program_harness.hpp"

namespace pel::platform {
namespace {

using testing::ShellHarness;

double resident_mb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return -1;
}

double env_number(const char* name, double fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atof(v) : fallback;
}

// Saves in parts as the page's writer makes them: the first carries every item's text and the
// order, each later one a changed item (a new text and token) and the one place that changed.
constexpr const char* kSaves = R"js(
  const items = Number(arguments_items);
  const enc = new TextEncoder();
  const hex = (n) => n.toString(16).padStart(12, '0');
  const item = (i, edit) => JSON.stringify({
    id: '00000000-0000-4000-8000-' + hex(i), file_path: '/home/me/Pictures/gifs/' + i + '.gif',
    file_name: i + '.gif', file_size: 1000 + i, date_added: '2024-01-01T00:00:00Z',
    title: 'a gif of the library ' + i, tags: ['one', 'two', 'edit ' + edit], usage_count: edit,
    file_type: 'gif', is_sticker: false, indexed: true });
  const head = enc.encode('{"snapshot":{"version":"V2","gifs":');
  const tail = enc.encode(',"indexed_folders":[],"sort_preference":"DateAddedDescending",' +
    '"autoplay_enabled":true,"view_mode":"grid","view_preferences":{},"query":"",' +
    '"filter_mode":"All","tag_colors":{},"tag_sort_preference":"name"}}');
  const body = (parts) => {
    let size = 0;
    for (const p of parts) size += typeof p === 'number' ? 4 : 4 + p.length;
    const out = new Uint8Array(size);
    const view = new DataView(out.buffer);
    let at = 0;
    for (const p of parts) {
      if (typeof p === 'number') { view.setUint32(at, p, true); at += 4; continue; }
      view.setUint32(at, p.length, true); at += 4; out.set(p, at); at += p.length;
    }
    return out;
  };
  const state = { name: 0, token: items };
  window.__save = async () => {
    const name = ++state.name;
    const parts = [head, tail];
    if (name === 1) {
      parts.push(1, name, items);
      for (let i = 0; i < items; i += 1) parts.push(i + 1, enc.encode(item(i, 0)));
      parts.push(items);
      for (let i = 0; i < items; i += 1) parts.push(i + 1);
    } else {
      const place = (name * 7919) % items;
      const token = ++state.token;
      parts.push(3, name, name - 1, 1, token, enc.encode(item(place, name)), 1, place, token);
    }
    const { url } = await window.__PEL__.bodyCall('save_snapshot', { parts: true });
    const r = await fetch(url, { method: 'POST', body: body(parts) });
    return r.status === 200 ? 'saved' : r.status + ' ' + (await r.text());
  };
  return 1;)js";

TEST(GtkProgram, LibrarySavesLeaveTheProgramsMemoryFlat) {
  const int items = static_cast<int>(env_number("PEL_TEST_SAVE_ITEMS", 10000));
  const int saves = static_cast<int>(env_number("PEL_TEST_SAVES", 100));
  const double bound_mb = env_number("PEL_TEST_SAVE_GROWTH_MB", 8);
  ShellHarness h;
  testing::install_program(h);
  h.run(
      [&](shells::GtkShell&) {
        ASSERT_TRUE(h.wait_for_page("main"));
        std::string script = kSaves;
        script.replace(script.find("arguments_items"), 15, std::to_string(items));
        ASSERT_EQ(h.call("main", script).value, "1");
        // The first saves make what every later one reuses (the threads, their first buffers).
        for (int i = 0; i < 20; ++i)
          ASSERT_EQ(h.call("main", "return await window.__save();").value, "\"saved\"");
        const double before = resident_mb();
        const struct mallinfo2 m0 = mallinfo2();
        for (int i = 0; i < saves; ++i)
          ASSERT_EQ(h.call("main", "return await window.__save();").value, "\"saved\"");
        const double after = resident_mb();
        const struct mallinfo2 m1 = mallinfo2();
        const double held_before = static_cast<double>(m0.fordblks) / 1048576.0;
        const double held_after = static_cast<double>(m1.fordblks) / 1048576.0;
        std::fprintf(stderr,
                     "%d saves of %d items: resident %.0f MB, then %.0f MB; free memory the "
                     "allocator holds %.1f MB, then %.1f MB\n",
                     saves, items, before, after, held_before, held_after);
        EXPECT_LE(held_after - held_before, bound_mb);
      },
      [](Shell& s) { return pel::main::setup_hook(s); });
}

}  // namespace
}  // namespace pel::platform
