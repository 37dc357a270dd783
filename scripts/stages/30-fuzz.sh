# Each libFuzzer target for a minute (clang, ASan, UBSan); fails on any finding.
echo "== fuzzing"
./scripts/fuzz.sh build/fuzz 60
