#!/usr/bin/env python3
"""Checks the program's modules against the README's level map: every #include and every link list.

The map is the list under "## Architecture" in README.md: "Level N: ..." headings, each followed
by lines "- `module` (allowed, modules): job". A module is a folder below src/ (or manifest/);
a file belongs to the deepest module folder that holds it. An include names a module by the
same rule (paths are rooted at src/ or at the repository). A CMake target belongs to the module
of the folder whose CMakeLists.txt makes it, or to that of its first source file when that lies
in a module below. The check fails when
  - a source file lies in no module of the map, or a module folder is missing from it,
  - the map lets a module use one of a higher level, or one it does not list,
  - a file includes a header of a module that its own module may not use,
  - a file includes one of the program's headers with a "../" (or "./") path, or as <...>:
    includes of our own headers are quoted and rooted, so that this check sees them,
  - a module's target links a target of a module that the map does not let it use
    (pel_module's DEPS and target_link_libraries, in the module's own CMakeLists.txt).
Usage: check_levels.py [repository root]
"""

import os
import re
import sys

SOURCE_ROOTS = ["src", "manifest"]  # where modules live; tools/, tests/ and bench/ may use anything
SOURCE_ENDINGS = (".cpp", ".hpp", ".h", ".cc")
LEVEL_LINE = re.compile(r"^Level (\d+):")
MODULE_LINE = re.compile(r"^- `([^`]+)` \(([^)]*)\):")
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*(["<])([^">]+)[">]')
CMAKE_CALL = re.compile(r"\b([A-Za-z_][A-Za-z0-9_]*)\s*\(([^()]*)\)", re.S)
# CMake commands whose first argument names a target they make, and those that give it links.
MAKES_TARGET = {"pel_module", "add_library", "add_executable", "pel_embed_pages"}
CMAKE_KEYWORDS = {"DEPS", "SOURCES", "PUBLIC", "PRIVATE", "INTERFACE", "STATIC", "SHARED",
                  "OBJECT", "MODULE"}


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


def rooted_name(path, root):
    """`path` (absolute) as module names are written: relative to src/, or to the root."""
    src = os.path.join(root, "src")
    if path == src or path.startswith(src + os.sep):
        return os.path.relpath(path, src)
    return os.path.relpath(path, root)


def header_module(target, folder, root, modules):
    """The module of the header an include names: beside the including file, else rooted at
    src/ or at the repository; None for a header of no module (the system's) or none found."""
    for base in (folder, os.path.join(root, "src"), root):
        candidate = os.path.normpath(os.path.join(base, target))
        if os.path.isfile(candidate):
            return module_of(rooted_name(candidate, root), modules)
    return None


def check_includes(path, folder, own, root, modules, faults):
    shown = os.path.relpath(path, root)
    allowed = modules[own][1] | {own}
    with open(path, encoding="utf-8", errors="replace") as text:
        for number, line in enumerate(text, 1):
            m = INCLUDE_LINE.match(line)
            if not m:
                continue
            quote, target = m.group(1), m.group(2)
            used = header_module(target, folder, root, modules)
            if quote == "<":  # only a header that is there: <json/...> may be the system's
                if used is not None:
                    faults.append(f"{shown}:{number}: <{target}> is one of the program's headers; "
                                  f"include it as \"{target}\"")
                continue
            if any(part in ("..", ".") for part in target.split("/")):
                faults.append(f"{shown}:{number}: \"{target}\" goes through a relative folder; "
                              "include the program's headers by their path from src/")
                continue
            if used is None:  # not there (generated, say): named by its path alone
                used = module_of(target, modules)
            if used is not None and used not in allowed:
                faults.append(f"{shown}:{number}: {own} may not include \"{target}\" "
                              f"({used}); the level map allows "
                              f"{', '.join(sorted(modules[own][1])) or 'nothing'}")


def cmake_calls(path):
    """(command, arguments) of every call in a CMakeLists.txt, comments left out."""
    text = "\n".join(line.split("#", 1)[0] for line in open(path, encoding="utf-8"))
    return [(m.group(1), m.group(2).split()) for m in CMAKE_CALL.finditer(text)]


def read_targets(root, modules):
    """Target -> module, and module target -> the targets its CMake calls link."""
    owner, links = {}, {}
    for source_root in SOURCE_ROOTS:
        for folder, _, files in os.walk(os.path.join(root, source_root)):
            if "CMakeLists.txt" not in files:
                continue
            lists = os.path.join(folder, "CMakeLists.txt")
            folder_module = module_of(rooted_name(folder, root), modules)
            for command, args in cmake_calls(lists):
                if not args:
                    continue
                name = args[0]
                if command in MAKES_TARGET and not name.startswith("${"):
                    module = folder_module
                    sources = [a for a in args[1:] if a.endswith(SOURCE_ENDINGS)
                               and not a.startswith("${")]
                    if sources:
                        module = module_of(rooted_name(os.path.normpath(
                            os.path.join(folder, sources[0])), root), modules) or module
                    if module is not None:
                        owner[name] = (module, os.path.relpath(lists, root))
                if command == "pel_module" and "DEPS" in args:
                    deps = args[args.index("DEPS") + 1:]
                    if "SOURCES" in deps:
                        deps = deps[:deps.index("SOURCES")]
                    links.setdefault(name, []).extend(deps)
                elif command == "target_link_libraries":
                    links.setdefault(name, []).extend(a for a in args[1:]
                                                      if a not in CMAKE_KEYWORDS)
    return owner, links


def check_links(root, modules, faults):
    owner, links = read_targets(root, modules)
    for target, deps in links.items():
        if target not in owner:
            continue  # a target of tools/, tests/ or bench/, which may link anything
        module, lists = owner[target]
        allowed = modules[module][1] | {module}
        for dep in deps:
            if dep in owner and owner[dep][0] not in allowed:
                faults.append(f"{lists}: {target} ({module}) links {dep} ({owner[dep][0]}); "
                              f"the level map allows "
                              f"{', '.join(sorted(modules[module][1])) or 'nothing'}")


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
            rooted = rooted_name(folder, root)
            if "CMakeLists.txt" in files and rooted not in (".", "src") \
                    and module_of(rooted, modules) != rooted:
                if any(f.endswith(SOURCE_ENDINGS) for f in files):
                    faults.append(f"{os.path.relpath(folder, root)}: a module folder missing "
                                  "from the level map")
            for file_name in sorted(files):
                if not file_name.endswith(SOURCE_ENDINGS):
                    continue
                path = os.path.join(folder, file_name)
                own = module_of(rooted_name(path, root), modules)
                if own is None:
                    faults.append(f"{os.path.relpath(path, root)}: in no module of the level map")
                    continue
                check_includes(path, folder, own, root, modules, faults)

    check_links(root, modules, faults)

    for fault in faults:
        print(fault)
    print(f"level map: {len(modules)} modules, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
