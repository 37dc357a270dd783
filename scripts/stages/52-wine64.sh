# 64-bit Windows: quorvel.dll for x64 hosts, the same suite under Wine in a
# 64-bit prefix, against the same outputs.
echo "== 64-bit Windows DLL under Wine"
run_wine_suite build/windows64 x86_64
