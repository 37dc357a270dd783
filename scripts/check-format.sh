#!/usr/bin/env bash
# Fails when a committed C or C++ source differs from what clang-format makes
# of it with the committed .clang-format; lists the files that differ.
set -euo pipefail
cd "$(dirname "$0")/.."
unformatted=()
while IFS= read -r -d '' file; do
  if ! clang-format --style=file "$file" | cmp -s - "$file"; then
    unformatted+=("$file")
  fi
done < <(git ls-files -z '*.c' '*.cc' '*.h' '*.cpp')
if [ ${#unformatted[@]} -ne 0 ]; then
  echo "check-format: not formatted with clang-format (run clang-format -i on them):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
