#!/usr/bin/env python3
"""Checks every #include "..." of the program's modules against the README's level map.

The map is the list under "## Architecture" in README.md: "Level N: ..." headings, each followed
by lines "- `module` (allowed, modules): job". A module is a folder below src/ (or manifest/);
a file belongs to the deepest module folder that holds it. An include names a module by the
same rule (paths are rooted at src/ or at the repository). The check fails when
  - a source file lies in no module of the map, or a module folder is missing from it,
  - the map lets a module use one of a higher level, or one it does not list,
  - a file includes a header of a module that its own module may not use.
Usage: check_levels.py [repository root]
"""

import os
import re
import sys

SOURCE_ROOTS = ["src", "manifest"]  # where modules live; tools/, tests/ and bench/ may use anything
SOURCE_ENDINGS = (".cpp", ".hpp", ".h", ".cc")
LEVEL_LINE = re.compile(r"^Level (\d+):")
MODULE_LINE = re.compile(r"^- `([^`]+)` \(([^)]*)\):")
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_map(readme):
    """Module -> (level, allowed modules), in the order of the README."""
    modules = {}
    level = None
    in_section = False
    text = open(readme, encoding="utf-8").read()
    # Entries may wrap: join continuation lines (indented) to the line they continue.
    lines = []
    for line in text.splitlines():
        if line.startswith("  ") and lines and lines[-1].startswith("- "):
            lines[-1] += " " + line.strip()
        else:
            lines.append(line)
    for line in lines:
        if line.startswith("## "):
            in_section = line.strip() == "## Architecture"
            continue
        if not in_section:
            continue
        if m := LEVEL_LINE.match(line):
            level = int(m.group(1))
        elif (m := MODULE_LINE.match(line)) and level is not None:
            uses = [u.strip() for u in m.group(2).split(",")]
            modules[m.group(1)] = (level, set() if uses == ["none"] else set(uses))
    return modules


def module_of(path, modules):
    """The deepest module whose folder holds `path` (relative to src/ or the root), or None."""
    best = None
    for name in modules:
        if path == name or path.startswith(name + "/"):
            if best is None or len(name) > len(best):
                best = name
    return best


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(__file__, "../.."))
    modules = read_map(os.path.join(root, "README.md"))
    faults = []
    if not modules:
        faults.append("README.md: no level map under '## Architecture'")

    for name, (level, uses) in modules.items():
        for used in sorted(uses):
            if used not in modules:
                faults.append(f"README.md: {name} uses {used}, which is not in the map")
            elif modules[used][0] > level:
                faults.append(f"README.md: {name} (level {level}) uses {used} of level "
                              f"{modules[used][0]}, a higher level")

    for source_root in SOURCE_ROOTS:
        for folder, _, files in os.walk(os.path.join(root, source_root)):
            relative_folder = os.path.relpath(folder, root)
            # Module names are rooted at src/; manifest/ is its own root.
            rooted = os.path.relpath(folder, os.path.join(root, "src")) \
                if source_root == "src" else relative_folder
            if "CMakeLists.txt" in files and rooted != "." and module_of(rooted, modules) != rooted:
                if any(f.endswith(SOURCE_ENDINGS) for f in files):
                    faults.append(f"{relative_folder}: a module folder missing from the level map")
            for file_name in sorted(files):
                if not file_name.endswith(SOURCE_ENDINGS):
                    continue
                path = os.path.join(folder, file_name)
                own = module_of(os.path.join(rooted, file_name) if rooted != "." else file_name,
                                modules)
                shown = os.path.relpath(path, root)
                if own is None:
                    faults.append(f"{shown}: in no module of the level map")
                    continue
                allowed = modules[own][1] | {own}
                with open(path, encoding="utf-8", errors="replace") as text:
                    for number, line in enumerate(text, 1):
                        m = INCLUDE_LINE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        beside = os.path.normpath(os.path.join(folder, target))
                        if os.path.exists(beside):  # a header next to the file: its own module
                            continue
                        used = module_of(target, modules)
                        if used is not None and used not in allowed:
                            faults.append(f"{shown}:{number}: {own} may not include \"{target}\" "
                                          f"({used}); the level map allows "
                                          f"{', '.join(sorted(modules[own][1])) or 'nothing'}")

    for fault in faults:
        print(fault)
    print(f"level map: {len(modules)} modules, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
