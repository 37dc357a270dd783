#!/usr/bin/env bash
# The main job: builds the quorvel tool, then encodes and decodes the
# bundled speech clip, writing build/demo/decoded.wav and printing the
# bitrate, the segmental SNR and the speed.
#
# It needs only the packages of `install-deps.sh run` (compiler, CMake,
# Ninja, pkg-config, libsndfile): tests, benchmarks, the GStreamer plugin
# and the Python module are left out, so it builds in its own folder,
# build/demo, apart from the test command's build/release. jobs=N sets
# the build's job count (one per core unless given).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh run

cmake -S . -B build/demo -G Ninja -DQUORVEL_WERROR=ON -DQUORVEL_BUILD_TESTS=OFF \
  -DQUORVEL_BUILD_BENCH=OFF -DQUORVEL_BUILD_GSTREAMER=OFF -DQUORVEL_BUILD_PYTHON=OFF >/dev/null
cmake --build build/demo --target quorvel_cli -j "${jobs:-$(nproc)}" >/dev/null

build/demo/tools/quorvel roundtrip --quiet tests/data/speech_8000.wav build/demo/decoded.wav
