# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
echo "== sanitizer build"
run_suite build/sanitize -DQUORVEL_SANITIZE=ON -DQUORVEL_BUILD_BENCH=OFF
