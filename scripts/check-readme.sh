#!/usr/bin/env bash
# Runs the README's commands as a reader would type them, in a fresh copy of
# the source tree (build/readme/src), so that they cannot drift from what
# works:
#
#   - every configure command in the Build column of the Targets table
#     (configured only: building each target is the job of its own stage);
#   - every fenced block whose info string is `sh checked`, whole and in
#     the order of the file, from the copy's top folder. A block may use
#     host.c, which is the C program under "Using the library from C".
#
#   scripts/check-readme.sh            all of it
#   scripts/check-readme.sh --list     prints the commands and blocks only
#
# Builds take their job count from $jobs (one per core unless given).
set -euo pipefail
cd "$(dirname "$0")/.."
readme=$PWD/README.md
work=$PWD/build/readme

fail() {
  echo "check-readme: $*" >&2
  exit 1
}

# The configure commands of the Targets table, one a line: each code span
# of a row's second cell that starts with "cmake -S ".
target_commands() {
  awk '/^## / { inside = ($0 == "## Targets"); next }
       inside && /^\| / {
         split($0, cells, " \\| ")
         cell = cells[2]
         while (match(cell, /`[^`]*`/)) {
           span = substr(cell, RSTART + 1, RLENGTH - 2)
           cell = substr(cell, RSTART + RLENGTH)
           if (span ~ /^cmake -S /) print span
         }
       }' "$readme"
}

# Block N (from 1) of the `sh checked` blocks, or nothing past the last.
checked_block() {
  awk -v wanted="$1" '/^```sh checked$/ { n++; inside = (n == wanted); next }
                      inside && /^```$/ { exit }
                      inside { print }' "$readme"
}

# The first ```c block of a "## " section.
c_example() {
  awk -v section="$1" '/^## / { inside = ($0 == "## " section); next }
                       inside && /^```c$/ { code = 1; next }
                       code && /^```$/ { exit }
                       code { print }' "$readme"
}

mapfile -t targets < <(target_commands)
[ ${#targets[@]} -gt 0 ] || fail "no configure command in the Targets table"

if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "${targets[@]}"
  for ((n = 1; ; n++)); do
    block=$(checked_block "$n")
    [ -n "$block" ] || break
    printf -- '--- checked block %d\n%s\n' "$n" "$block"
  done
  exit 0
fi

# A copy of the files of the checkout, untracked ones included, without
# its build folders.
rm -rf "$work"
mkdir -p "$work/src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do if [ -e "$file" ]; then printf '%s\0' "$file"; fi; done |
    tar --null -T - -cf - | tar -xf - -C "$work/src"
else
  tar --exclude=./build --exclude=./.git -cf - . | tar -xf - -C "$work/src"
fi
c_example "Using the library from C" > "$work/src/host.c"
[ -s "$work/src/host.c" ] || fail "no C example under \"Using the library from C\""

export jobs=${jobs:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
n=0
for command in "${targets[@]}"; do
  n=$((n + 1))
  log=$work/target-$n.log
  (cd "$work/src" && bash -euo pipefail -c "$command") > "$log" 2>&1 ||
    { tail -n 20 "$log" >&2; fail "the Targets command failed: $command"; }
  echo "check-readme: configures: $command"
done

for ((n = 1; ; n++)); do
  block=$(checked_block "$n")
  [ -n "$block" ] || break
  log=$work/block-$n.log
  (cd "$work/src" && bash -euo pipefail -c "$block") > "$log" 2>&1 ||
    { tail -n 20 "$log" >&2; fail "checked block $n failed:"$'\n'"$block"; }
  echo "check-readme: runs: block $n ($(head -n 1 <<<"$block"))"
done
[ "$n" -gt 1 ] || fail "no \`sh checked\` block in the README"
rm -rf "$work"
