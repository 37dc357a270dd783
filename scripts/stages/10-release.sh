# Formatting, then the release build with warnings as errors and every test.
echo "== formatting"
./scripts/check-format.sh
echo "== release build"
run_suite build/release
