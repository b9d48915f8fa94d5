#!/usr/bin/env python3
"""tools/check_levels.py on small repositories made for each case: what it refuses and what it lets
pass. Usage: check_levels_test.py <repository root> (where tools/check_levels.py lives)."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

CHECKER = None  # set from the command line

README = """\
# Demo

## Architecture

Level 0: ground

- `base` (none): helpers

Level 1: above it

- `platform` (base): services
- `platform/desktop` (base, platform): the desktop's forms

Level 2: users

- `agents/store` (base, platform): the store

## Next
"""

CLEAN = {
    "src/base/CMakeLists.txt": "pel_module(pel_base)\n",
    "src/base/text.hpp": "#pragma once\n#include <string>\n",
    "src/platform/CMakeLists.txt":
        "# the services\npel_module(pel_platform DEPS pel_base Threads::Threads)\n",
    "src/platform/dirs.hpp": '#pragma once\n#include "base/text.hpp"\n',
    "src/platform/dirs.cpp": '#include "platform/dirs.hpp"\n#include "dirs.hpp"\n',
    "src/platform/desktop/CMakeLists.txt": "pel_module(pel_desktop DEPS pel_platform pel_base)\n",
    "src/platform/desktop/trash.cpp": '#include "platform/dirs.hpp"\n',
    "src/agents/store/CMakeLists.txt":
        "pel_module(pel_store DEPS\n  pel_platform)  # pel_desktop in a comment is no link\n"
        "target_link_libraries(pel_store PRIVATE pel_base)\n",
    "src/agents/store/store.cpp":
        '#include "platform/dirs.hpp"\n#include "generated_settings.inc"\n#include <vector>\n',
}


def run_checker(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in {"README.md": README, **files}.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as out:
                out.write(text)
        done = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        return done.returncode, done.stdout


class CheckLevels(unittest.TestCase):
    def test_a_tree_that_follows_the_map_passes(self):
        status, output = run_checker(CLEAN)
        self.assertEqual(status, 0, output)
        self.assertIn("level map: 4 modules, 0 faults", output)

    def test_each_fault_is_reported_where_it_is(self):
        cases = [
            # (file changed, its new text, the fault's place, words of the fault)
            ("src/agents/store/store.cpp", '#include "../../platform/dirs.hpp"\n',
             "src/agents/store/store.cpp:1:", "relative folder"),
            ("src/platform/dirs.cpp", '#include "./dirs.hpp"\n',
             "src/platform/dirs.cpp:1:", "relative folder"),
            ("src/agents/store/store.cpp", "#include <platform/dirs.hpp>\n",
             "src/agents/store/store.cpp:1:", "is one of the program's headers"),
            ("src/platform/dirs.cpp", '#include <vector>\n#include "desktop/trash.cpp"\n',
             "src/platform/dirs.cpp:2:", "platform may not include \"desktop/trash.cpp\""),
            ("src/base/text.hpp", '#pragma once\n#include "platform/dirs.hpp"\n',
             "src/base/text.hpp:2:", "base may not include"),
            ("src/agents/store/store.cpp", '#include "platform/desktop/gone.hpp"\n',
             "src/agents/store/store.cpp:1:", "(platform/desktop)"),
            ("src/agents/store/CMakeLists.txt",
             "pel_module(pel_store DEPS pel_platform\n  pel_desktop)\n",
             "src/agents/store/CMakeLists.txt:", "pel_store (agents/store) links pel_desktop"),
            ("src/agents/store/CMakeLists.txt",
             "pel_module(pel_store)\ntarget_link_libraries(pel_store PUBLIC pel_base\n"
             "  PRIVATE pel_desktop)\n",
             "src/agents/store/CMakeLists.txt:", "pel_store (agents/store) links pel_desktop"),
            ("src/base/CMakeLists.txt", "pel_module(pel_base DEPS pel_platform)\n",
             "src/base/CMakeLists.txt:", "pel_base (base) links pel_platform"),
        ]
        for path, text, place, words in cases:
            with self.subTest(path=path, text=text):
                status, output = run_checker({**CLEAN, path: text})
                self.assertEqual(status, 1, output)
                faults = [line for line in output.splitlines() if line.startswith(place)]
                self.assertEqual(len(faults), 1, output)
                self.assertIn(words, faults[0])

    def test_a_system_header_named_like_a_module_is_not_ours(self):
        status, output = run_checker(
            {**CLEAN, "src/base/text.hpp": "#pragma once\n#include <platform/none.h>\n"})
        self.assertEqual(status, 0, output)


if __name__ == "__main__":
    CHECKER = os.path.join(sys.argv.pop(1), "tools", "check_levels.py")
    unittest.main()
