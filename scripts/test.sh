#!/usr/bin/env bash
# Runs the whole test suite: installs what is missing, then every stage in
# scripts/stages/ in name order (formatting and the release build first,
# whose outputs the cross targets compare against). Each stage is a file of
# its own; QUORVEL_STAGES="10 50" runs only the stages with those numbers.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh test

source scripts/stages/common.sh
for stage in scripts/stages/[0-9]*.sh; do
  number=$(basename "$stage")
  number=${number%%-*}
  if [ -n "${QUORVEL_STAGES:-}" ] && [[ " $QUORVEL_STAGES " != *" $number "* ]]; then
    continue
  fi
  start=$SECONDS
  source "$stage"
  echo "== $(basename "$stage" .sh): $((SECONDS - start)) s"
done
