#!/usr/bin/env bash
# Fails when a C or C++ file that git tracks differs from what clang-format
# 14 makes of it with the tree's own .clang-format, and says how to fix it.
set -euo pipefail
cd "$(dirname "$0")/.."

FORMAT="${CLANG_FORMAT:-clang-format-14}"
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
unformatted=()
for f in "${files[@]}"; do
  if ! "$FORMAT" --dry-run -Werror "$f" >/dev/null 2>&1; then
    unformatted+=("$f")
  fi
done
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "Not formatted with $FORMAT:" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  echo "Fix with: $FORMAT -i ${unformatted[*]}" >&2
  exit 1
fi
echo "format: ${#files[@]} files formatted"
