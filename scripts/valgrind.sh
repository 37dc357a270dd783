#!/usr/bin/env bash
# Runs valgrind's memcheck over the tests of the exported functions and over
# a tool round trip (files and pipes), in an optimised build that
# scripts/test.sh has already built. Any invalid access, use of an
# undefined value or leak fails the script.
#
# Usage: scripts/valgrind.sh [BUILD_DIR]    default: build/release
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/release}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# GoogleTest names a parameter that has no printer by dumping its bytes,
# padding included: test output only, never the library's memory.
cat >"$work/gtest.supp" <<'END'
{
   gtest-prints-parameter-padding
   Memcheck:Cond
   ...
   fun:*PrintBytesInObjectTo*
}
{
   gtest-prints-parameter-padding
   Memcheck:Value8
   ...
   fun:*PrintBytesInObjectTo*
}
END

memcheck=(valgrind --tool=memcheck --quiet --error-exitcode=1 --leak-check=full
  --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible
  --suppressions="$work/gtest.supp")

run() {
  echo "== memcheck: ${*#"$dir/"}"
  "${memcheck[@]}" "$@"
}

# The exported functions through every call order and bad argument. The
# long random stream, the two-thread run and the lock-step signals repeat
# the same calls for longer and would take minutes under memcheck. The host
# floating-point settings are left out too: memcheck does not emulate the
# flush modes.
run "$dir/tests/codec/codec_tests" --gtest_brief=1 \
  --gtest_filter='-DecoderRobustnessTest.*:DecoderThreadsTest.*:Signals/LockStepTest.*:Settings/HostFloatSettingTest.*:Settings/StreamsHostSettingTest.*:Settings/ExtensionHostFloatSettingTest.*'
# The fuzz corpora and findings: call sequences, coded streams, tool input.
for replay in "$dir"/tests/fuzz/fuzz_replay_*; do
  [ -f "$replay" ] && [ -x "$replay" ] && run "$replay" --gtest_brief=1
done
# Flavor properties and localized texts; the test language libraries are
# found through the loader's search path.
LD_LIBRARY_PATH="$dir/tests/api/languages" run "$dir/tests/api/api_host_tests" --gtest_brief=1

# The tool: a 44100 Hz file encoded and decoded through files, then the
# 8000 Hz clip through both commands on pipes (stdin read on its own thread).
tool="$dir/tools/quorvel"
run "$tool" encode -q tests/data/speech_44100.wav "$work/speech.qvl"
run "$tool" decode -q "$work/speech.qvl" "$work/speech.wav"
test -s "$work/speech.wav"
echo "== memcheck: tool encode - - | tool decode - -"
"${memcheck[@]}" "$tool" encode -q - - <tests/data/speech_8000.wav |
  "${memcheck[@]}" "$tool" decode -q - "$work/piped.raw"
test -s "$work/piped.raw"
# The batch form: two workers, three files side by side, one missing (the
# input status 2; a memcheck error would give 1).
mkdir "$work/batch"
status=0
run "$tool" encode -q -j 2 --output-dir "$work/batch" tests/data/speech_8000.wav \
  tests/data/speech_44100.wav "$work/speech.wav" "$work/missing.wav" || status=$?
[ "$status" = 2 ] || { echo "batch encode: status $status, expected 2" >&2; exit 1; }
run "$tool" decode -q -j 2 --output-dir "$work/batch" "$work/batch/speech_8000.qvl" \
  "$work/batch/speech_44100.qvl" "$work/batch/speech.qvl"
test -s "$work/batch/speech_44100.wav"

# The GStreamer elements, when the plugin is built: a coded file parsed,
# decoded and coded again, and a 44100 Hz file coded. The registry is
# filled before memcheck runs, so no plugin scan runs under it.
if [ -f "$dir/gst/libgstquorvel.so" ]; then
  export GST_PLUGIN_PATH="$dir/gst" GST_REGISTRY="$work/registry.bin"
  gst-inspect-1.0 quorvel >/dev/null
  gst=("${memcheck[@]}" --suppressions=/usr/share/glib-2.0/valgrind/glib.supp
    --suppressions=tests/gst/valgrind.supp gst-launch-1.0 -q)
  echo "== memcheck: filesrc ! quorvelparse ! quorveldec ! quorvelenc ! filesink"
  "${gst[@]}" filesrc location="$work/speech.qvl" ! quorvelparse ! quorveldec ! quorvelenc ! \
    filesink location="$work/again.qvl"
  test -s "$work/again.qvl"
  echo "== memcheck: filesrc ! wavparse ! quorvelenc ! fakesink"
  "${gst[@]}" filesrc location=tests/data/speech_44100.wav ! wavparse ! quorvelenc \
    codec-rates=true ! fakesink
  # The elements in GstHarness, random event scripts (fewer than natively)
  # and seeks, and RTP over UDP with packets reordered and late, with
  # GLib's criticals fatal.
  gst_tests=("${memcheck[@]}" --suppressions=/usr/share/glib-2.0/valgrind/glib.supp
    --suppressions=tests/gst/valgrind.supp)
  export G_DEBUG=fatal-criticals QUORVEL_GST_SCRIPTS=40
  echo "== memcheck: gst_element_tests, gst_stream_tests"
  "${gst_tests[@]}" "$dir/tests/gst/gst_element_tests" --gtest_brief=1
  "${gst_tests[@]}" "$dir/tests/gst/gst_stream_tests" --gtest_brief=1
  echo "== memcheck: gst_pipeline_tests, RTP with reordered and late packets"
  "${gst_tests[@]}" "$dir/tests/gst/gst_pipeline_tests" --gtest_brief=1 \
    --gtest_filter='Routes/RtpTest.*/ReorderedAndLate*'
  unset G_DEBUG QUORVEL_GST_SCRIPTS
fi
echo "valgrind: no errors, no leaks"
