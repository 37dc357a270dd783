#!/usr/bin/env bash
# Installs the Debian packages that building and testing Quorvel needs.
# A no-op when everything is present. Needs root (apt-get); without it,
# prints the command to run instead.
set -euo pipefail

# Native build, tests and benchmarks.
packages=(
  cmake ninja-build g++ pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev libsoxr-dev
  espeak-ng sox
  valgrind clang libclang-rt-14-dev
  hyperfine
  # bench/compare only: the peer codecs it times.
  libgsm-tools speex codec2 opus-tools
  # 32-bit Windows DLL: cross compiler, resource compiler, and Wine to run it.
  g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

need_i386=0
for p in "${missing[@]}"; do
  case "$p" in *:i386) need_i386=1 ;; esac
done

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]}" >&2
  echo "install-deps: run as root, or install them with:" >&2
  [ $need_i386 -eq 1 ] && echo "  dpkg --add-architecture i386" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}" >&2
if [ $need_i386 -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
