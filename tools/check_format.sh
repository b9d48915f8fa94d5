#!/usr/bin/env bash
# Checks that every C++ file of src/, tools/, tests/ and bench/ is as the root .clang-format
# lays it out; with --fix, lays them out. The formatter is pinned to Debian 12's clang-format 14:
# other versions lay some constructs out differently, so the check would flip between machines.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
format=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$format" >/dev/null; then
  echo "check_format: $format is missing (Debian 12's package clang-format-14)" >&2
  exit 1
fi
mapfile -t files < <(git ls-files -- 'src/*' 'tools/*' 'tests/*' 'bench/*' |
  grep -E '\.(c|cc|cpp|h|hpp)$')
if [ "${1:-}" = --fix ]; then
  "$format" -i -- "${files[@]}"
  exit 0
fi
off=()
for f in "${files[@]}"; do
  "$format" --dry-run -Werror -- "$f" >/dev/null 2>&1 || off+=("$f")
done
if ((${#off[@]})); then
  echo "check_format: ${#off[@]} file(s) not laid out as .clang-format says (tools/check_format.sh --fix):" >&2
  printf '  %s\n' "${off[@]}" >&2
  exit 1
fi
echo "check_format: ${#files[@]} files laid out as .clang-format says"
