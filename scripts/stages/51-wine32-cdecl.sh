# 32-bit Windows, the __cdecl build: the same suite, with host programs
# compiled for that convention, against the same outputs as the stdcall
# build of stage 50.
echo "== Windows DLL (cdecl) under Wine"
run_wine_suite build/windows-cdecl i686 -DQUORVEL_WIN32_CALL=cdecl
