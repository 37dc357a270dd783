# Memcheck over the release build's interface tests and a tool round trip.
echo "== valgrind"
./scripts/valgrind.sh build/release
