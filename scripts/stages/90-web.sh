# WebAssembly: the library built by Debian's emscripten into the npm
# package quorvel (web/), then its tests in Node and in headless Chromium:
# the golden digests and their controls, the reference outputs the release
# build wrote, encodeWav against the release build's tool, error tables,
# npm pack and install, and the demo page with a fake microphone.
# Screenshots of each view are kept in build/web/artifacts.
echo "== WebAssembly"
# emscripten's optimiser needs Debian's acorn, which Node does not look for
# by itself.
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S web -B build/web -G Ninja -DQUORVEL_WERROR=ON >/dev/null
cmake --build build/web -j "$jobs"
(cd web && npm ci --no-audit --no-fund --loglevel=error)
QUORVEL_PACKAGE_DIR="$PWD/build/web/package" QUORVEL_WEB_BUILD="$PWD/build/web" \
  QUORVEL_EXPECTED_DIR="$PWD/build/release/tests/reference/expected" \
  QUORVEL_TOOL="$PWD/build/release/tools/quorvel" QUORVEL_ARTIFACT_DIR="$PWD/build/web/artifacts" \
  node --test web/test/*.test.js
