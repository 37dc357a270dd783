#!/usr/bin/env bash
# The main job: builds the quorvel tool, then encodes and decodes the
# bundled speech clip, writing build/demo/decoded.wav and printing the
# bitrate, the segmental SNR and the speed.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh run

# The same configuration as scripts/test.sh, so the two share build/release;
# only the tool and the library are built here.
cmake -S . -B build/release -G Ninja -DQUORVEL_WERROR=ON >/dev/null
cmake --build build/release --target quorvel_cli -j "$(nproc)" >/dev/null

mkdir -p build/demo
build/release/tools/quorvel roundtrip --quiet tests/data/speech_8000.wav build/demo/decoded.wav
