#!/usr/bin/env bash
# Installs the Debian packages that one use of Quorvel needs, by profile:
#
#   run    build the library and the quorvel tool (scripts/demo.sh)
#   test   everything scripts/test.sh builds and runs: the native suites,
#          sanitizers and fuzzing, the cross targets and their emulators,
#          the GStreamer plugin, the Python module and the npm package
#          (the default)
#   bench  the benchmarks, bench/compare's peer codecs and bench/figures
#
# A no-op when everything is present. Needs root (apt-get); without it,
# prints the exact commands to run instead.
set -euo pipefail

profile=${1:-test}

run_packages=(cmake ninja-build g++ pkg-config libsndfile1-dev)

test_packages=(
  "${run_packages[@]}"
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  sox espeak-ng valgrind clang libclang-rt-14-dev clang-format
  # The manual page: rendered with groff, found by man in an installed tree.
  groff-base man-db
  # 32- and 64-bit Windows DLLs: cross compilers, resource compilers, Wine.
  g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64
  # 32-bit x86 Linux: the cross compiler and the i386 libraries it links.
  g++-i686-linux-gnu libgtest-dev:i386 libgmock-dev:i386
  libsndfile1-dev:i386
  # ARM64 Linux: the cross compiler, its libraries and qemu-user to run it.
  g++-aarch64-linux-gnu qemu-user libgtest-dev:arm64 libgmock-dev:arm64
  libsndfile1-dev:arm64
  # GStreamer plugin: rtpjitterbuffer and udpsrc/udpsink are in the good
  # plugins, gst-play-1.0 in the base apps.
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-base-apps
  # Python module; transcode on a Dask cluster.
  python3-dev python3-numpy python3-pytest python3-venv python3-pip python3-mypy
  pybind11-dev python3-pybind11 python3-distributed
  # The batch form of the tool under GNU parallel.
  parallel
  # The npm package: emscripten (its optimiser needs acorn), Node (npm
  # below), TypeScript for the declarations, Chromium for the page's tests.
  emscripten node-acorn nodejs node-typescript chromium
)
# Debian's npm, unless the installed Node brought its own: a Node package
# that provides npm itself (as NodeSource's does) conflicts with Debian's.
if ! command -v npm >/dev/null; then
  test_packages+=(npm)
fi

bench_packages=(
  "${run_packages[@]}"
  libbenchmark-dev espeak-ng sox hyperfine
  # bench/figures and bench/concealment: draw the benchmarks' output as SVG.
  python3-matplotlib python3-numpy
  # bench/compare: the peer codecs it times.
  libgsm-tools speex codec2 opus-tools
)

case "$profile" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${test_packages[@]}") ;;
  bench) packages=("${bench_packages[@]}") ;;
  *)
    echo "install-deps: unknown profile '$profile' (run, test or bench)" >&2
    exit 1
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

# Foreign architectures the missing packages come from (i386, arm64).
architectures=()
for p in "${missing[@]}"; do
  case "$p" in
    *:*)
      arch=${p##*:}
      if ! dpkg --print-foreign-architectures | grep -qx "$arch" &&
        [[ " ${architectures[*]} " != *" $arch "* ]]; then
        architectures+=("$arch")
      fi
      ;;
  esac
done

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages for '$profile': ${missing[*]}" >&2
  echo "install-deps: run as root, or install them with:" >&2
  for arch in "${architectures[@]}"; do
    echo "  dpkg --add-architecture $arch" >&2
  done
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}" >&2
for arch in "${architectures[@]}"; do
  dpkg --add-architecture "$arch"
done
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
