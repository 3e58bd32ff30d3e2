#!/usr/bin/env bash
# Formats the C++ sources (.cpp, .h) of the given folders, named relative to
# the top of the tree, in place with the style of its .clang-format.
# CLANG_FORMAT names the program (default clang-format, version 14).
#   scripts/format.sh symbols tests/symbols
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ $# -gt 0 ] || { echo "usage: format.sh folder..." >&2; exit 2; }
cd "$root"
find "$@" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 -r "${CLANG_FORMAT:-clang-format}" --style=file -i
