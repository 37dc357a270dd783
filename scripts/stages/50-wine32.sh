# 32-bit Windows: quorvel.dll (__stdcall) cross-built with mingw-w64 and
# tested under Wine (headless, private prefix in the build folder) against
# the outputs that the release build wrote with libquorvel.so.
echo "== Windows DLL under Wine"
run_wine_suite build/windows i686
