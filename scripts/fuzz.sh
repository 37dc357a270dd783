#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz/) with clang, AddressSanitizer
# and UndefinedBehaviorSanitizer and runs each for a bounded time, starting
# from its committed seed corpus. Any finding (a crash, a broken promise, a
# leak, a hang, runaway memory) fails the script; the input that caused it
# is kept under <build dir>/findings/ with the command that replays it.
#
# Usage: scripts/fuzz.sh [BUILD_DIR [SECONDS_PER_TARGET]]
#   defaults: build/fuzz, 60 seconds
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/fuzz}
seconds=${2:-60}

cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQUORVEL_WERROR=ON -DQUORVEL_SANITIZE=ON -DQUORVEL_FUZZ=ON -DQUORVEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" --target quorvel_fuzzers -j "$(nproc)"

# Longest input per target: a dozen coded frames, a program of a few
# hundred calls; a few kilobytes of PCM or of an audio file.
max_len() {
  case $1 in
    frames) echo 456 ;;
    api_calls) echo 1024 ;;
    *) echo 4096 ;;
  esac
}

findings="$dir/findings"
mkdir -p "$findings"
failed=()
for binary in "$dir"/tests/fuzz/fuzz_*; do
  case $binary in *fuzz_replay_*) continue ;; esac
  [ -f "$binary" ] && [ -x "$binary" ] || continue
  target=${binary##*/fuzz_}
  # New inputs go to a scratch corpus; the committed seeds are only read.
  scratch="$dir/corpus/$target"
  mkdir -p "$scratch"
  echo "== fuzz $target for ${seconds}s"
  if ! "$binary" "$scratch" "tests/fuzz/corpus/$target" \
      -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=20 -rss_limit_mb=2048 \
      -artifact_prefix="$findings/$target-" -print_final_stats=1 >"$dir/fuzz-$target.log" 2>&1; then
    failed+=("$target")
    tail -n 60 "$dir/fuzz-$target.log"
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "$dir/fuzz-$target.log" || true
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: findings in ${failed[*]}:" >&2
  for f in "$findings"/*; do
    [ -e "$f" ] || continue
    target=${f##*/}
    target=${target%%-*}
    echo "  $f" >&2
    echo "    replay: $dir/tests/fuzz/fuzz_$target $f" >&2
  done
  echo "fuzz: once fixed, copy each input to tests/fuzz/findings/<target>/<what it shows>," >&2
  echo "      where every build replays it as a test" >&2
  exit 1
fi
echo "fuzz: no findings"
