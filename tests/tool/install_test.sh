#!/usr/bin/env bash
# The installed tree as a consumer sees it. Steps, one per CTest test:
#   install      cmake --install into WORK/prefix; the files (the licence and
#                the manual page included), the SONAME links
#   pkg-config   builds the README's C example with pkg-config, runs it
#   find-package builds it with find_package(Quorvel), runs it; a version
#                the package cannot give is refused
#   tool         the installed quorvel runs from its own folder, and man
#                finds its page from the bin/ folder on PATH
#   language     the README's language library, built against the installed
#                headers, renames the flavor for the README's C example
# Usage: install_test.sh STEP BUILD_DIR SOURCE_DIR WORK_DIR LIBDIR VERSION C_COMPILER [C_FLAGS]
set -euo pipefail
step=$1 build=$2 source=$3 work=$4 libdir=$5 version=$6 cc=$7 cflags=${8:-}
prefix=$work/prefix
expected_output="15.2 Kbps Voice: 38 bytes per frame, 320 bytes decoded"

fail() {
  echo "install test ($step): $*" >&2
  exit 1
}

# The C program under "## Using the library from C" in the README.
extract_example() {
  awk '/^## Using the library from C/ { section = 1; next }
       section && /^## / { exit }
       section && /^```c$/ { code = 1; next }
       code && /^```$/ { exit }
       code { print }' "$source/README.md" > "$1"
  [ -s "$1" ] || fail "no C example in the README's library section"
}

# The shell block under "### Languages" that builds quorvel_de.c.
extract_language_block() {
  awk '/^### Languages/ { section = 1; next }
       section && /^##/ { exit }
       section && /^```sh$/ { block = ""; code = 1; next }
       code && /^```$/ { code = 0; if (block ~ /quorvel_de\.c/) { printf "%s", block; exit } next }
       code { block = block $0 "\n" }' "$source/README.md" > "$1"
  [ -s "$1" ] || fail "no language library block in the README's Languages section"
}

check_output() {
  local got
  got=$("$1") || fail "$1 failed"
  [ "$got" = "$expected_output" ] || fail "$1 printed '$got', expected '$expected_output'"
}

# Builds the README's C example against the installed tree as $2.
build_example() {
  extract_example "$1/example.c"
  export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
  # shellcheck disable=SC2046,SC2086
  "$cc" -std=c99 -Wall -Wextra -pedantic -Werror $cflags "$1/example.c" \
    $(pkg-config --cflags --libs quorvel) -Wl,-rpath,"$(pkg-config --variable=libdir quorvel)" \
    -o "$2"
}

case $step in
  install)
    rm -rf "$prefix"
    cmake --install "$build" --prefix "$prefix" > "$work/install.log"
    for file in "$libdir/libquorvel.so.$version" include/quorvel.h include/quorvel_extensions.h \
        "$libdir/pkgconfig/quorvel.pc" \
        "$libdir/cmake/Quorvel/QuorvelConfig.cmake" \
        "$libdir/cmake/Quorvel/QuorvelConfigVersion.cmake" \
        "$libdir/cmake/Quorvel/QuorvelTargets.cmake" bin/quorvel \
        share/doc/Quorvel/LICENSE share/man/man1/quorvel.1; do
      [ -f "$prefix/$file" ] || fail "$file is not installed"
    done
    # libquorvel.so -> libquorvel.so.2 -> libquorvel.so.2.0.0, SONAME libquorvel.so.2.
    major=${version%%.*}
    [ "$(readlink "$prefix/$libdir/libquorvel.so")" = "libquorvel.so.$major" ] ||
      fail "libquorvel.so does not link to libquorvel.so.$major"
    [ "$(readlink "$prefix/$libdir/libquorvel.so.$major")" = "libquorvel.so.$version" ] ||
      fail "libquorvel.so.$major does not link to libquorvel.so.$version"
    readelf -d "$prefix/$libdir/libquorvel.so.$version" | grep -q "SONAME.*\[libquorvel.so.$major\]" ||
      fail "the SONAME is not libquorvel.so.$major"
    # Only the QV functions are exported: the eleven of quorvel.h and the
    # extensions of quorvel_extensions.h.
    exported=$(nm -D --defined-only "$prefix/$libdir/libquorvel.so.$version" | awk '$2 == "T" { print $3 }' | sort)
    [ "$(echo "$exported" | grep -vc '^QV')" = 0 ] || fail "exports beyond QV functions: $exported"
    [ "$(echo "$exported" | wc -l)" = 14 ] || fail "expected 14 exports, got: $exported"
    for extension in QVConcealFrame QVDecodeStreams QVEncodeStreams; do
      echo "$exported" | grep -qx "$extension" || fail "$extension is not exported"
    done
    ;;

  pkg-config)
    dir=$work/pkg-config
    rm -rf "$dir" && mkdir -p "$dir"
    build_example "$dir" "$dir/example"
    [ "$(pkg-config --modversion quorvel)" = "$version" ] || fail "pkg-config says $(pkg-config --modversion quorvel)"
    case $(sed -n 's/^Description: //p' "$prefix/$libdir/pkgconfig/quorvel.pc") in
      *BSD-3-Clause*) ;;
      *) fail "the pkg-config description does not name the licence" ;;
    esac
    check_output "$dir/example"
    ;;

  find-package)
    dir=$work/find-package
    rm -rf "$dir" && mkdir -p "$dir"
    extract_example "$dir/example.c"
    cmake -S "$source/tests/tool/consumer" -B "$dir/build" -G Ninja \
      -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" \
      -DCMAKE_EXE_LINKER_FLAGS="$cflags" -DEXAMPLE_SOURCE="$dir/example.c" \
      -DQUORVEL_EXPECTED_VERSION="$version" > "$dir/configure.log" ||
      { cat "$dir/configure.log" >&2; fail "configuring the consumer failed"; }
    cmake --build "$dir/build" > "$dir/build.log" || { cat "$dir/build.log" >&2; fail "building failed"; }
    check_output "$dir/build/example"
    # A major version the package does not have is refused.
    next=$(( ${version%%.*} + 1 ))
    if cmake -S "$source/tests/tool/consumer" -B "$dir/refused" -G Ninja \
        -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" -DQUORVEL_WANTED_VERSION="$next" \
        -DEXAMPLE_SOURCE="$dir/example.c" -DQUORVEL_EXPECTED_VERSION="$version" \
        > "$dir/refused.log" 2>&1; then
      fail "find_package(Quorvel $next) was satisfied by $version"
    fi
    ;;

  tool)
    # Found through its own RUNPATH ($ORIGIN/../lib), not through the build tree.
    got=$(env -u LD_LIBRARY_PATH "$prefix/bin/quorvel" --version)
    [ "$got" = "quorvel $version" ] || fail "--version printed '$got'"
    loaded=$(ldd "$prefix/bin/quorvel" | awk '$1 ~ /^libquorvel\.so/ { print $3 }')
    [ "$(realpath "$loaded")" = "$(realpath "$prefix/$libdir/libquorvel.so.$version")" ] ||
      fail "the installed tool loads '$loaded', not the installed library"
    env -u LD_LIBRARY_PATH "$prefix/bin/quorvel" roundtrip "$source/tests/data/speech_8000.wav" |
      grep -q '^segmental SNR:  [0-9]' || fail "the installed tool cannot roundtrip"
    ;;

  language)
    dir=$work/language
    rm -rf "$dir" && mkdir -p "$dir"
    build_example "$dir" "$dir/app"
    extract_language_block "$dir/block.sh"
    # The block's cc is the compiler of this build, so that a cross build
    # gets a language library of its own architecture.
    { printf 'cc() { %q "$@"; }\n' "$cc"; cat "$dir/block.sh"; } > "$dir/language.sh"
    got=$(cd "$dir" && QUORVEL_REGISTRY="$dir/registry" bash -euo pipefail language.sh) ||
      fail "the README's language block failed"
    [ "$got" = "Sprache 15,2 kbit/s: 38 bytes per frame, 320 bytes decoded" ] ||
      fail "the language library gave '$got'"
    ;;

  *)
    fail "unknown step"
    ;;
esac
