// The 32-bit DLL's exports remove from the stack what quorvel.h tells its
// host they do: all their arguments for __stdcall, none for __cdecl (the
// build with QUORVEL_WIN32_CDECL). A host of the other convention would be
// left with its stack pointer off by that much after every call. Each
// export is called from assembly with null and zero arguments, which every
// one of them refuses or ignores, and the stack pointer is compared.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>

#include "tests/api/host_environment.h"

namespace quorvel::test {
namespace {

#if defined(QUORVEL_WIN32_CDECL)
constexpr bool kCalleeRemovesArguments = false;
#else
constexpr bool kCalleeRemovesArguments = true;
#endif

// The callee may change every vector register; they exist for the compiler
// only when it may use SSE.
#if defined(__SSE__)
#define QV_VOLATILE_VECTOR_REGISTERS \
  , "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"
#else
#define QV_VOLATILE_VECTOR_REGISTERS
#endif

// Pushes `count` (at least 1) zero words, calls `function` and returns how
// many bytes of them the callee removed from the stack. The stack pointer
// is put back whatever the callee did.
uint32_t BytesRemovedByCallee(FARPROC function, uint32_t count) {
  const uint32_t pushedBytes = 4 * count;
  int32_t moved = 0;
  asm volatile(
      "movl %%esp, %%esi\n\t"
      "1:\n\t"
      "pushl $0\n\t"
      "loop 1b\n\t"
      "call *%[function]\n\t"
      "movl %%esp, %%eax\n\t"
      "subl %%esi, %%eax\n\t"
      "movl %%esi, %%esp\n\t"
      : "=a"(moved), "+c"(count)
      : [function] "b"(function)
      : "edx", "esi", "memory", "cc" QV_VOLATILE_VECTOR_REGISTERS);
  return static_cast<uint32_t>(moved + static_cast<int32_t>(pushedBytes));
}

struct ExportCase {
  const char* name;
  uint32_t argumentWords;
};

void PrintTo(const ExportCase& c, std::ostream* out) { *out << c.name; }

const ExportCase kExports[] = {
    {"QVOpenCodec2", 2},
    {"QVCloseCodec", 1},
    {"QVGetNumberOfFlavors", 1},
    {"QVGetFlavorProperty", 4},
    {"QVSetFlavor", 2},
    {"QVInitDecoder", 2},
    {"QVDecode", 6},
    {"QVFreeDecoder", 1},
    {"QVInitEncoder", 2},
    {"QVEncode", 3},
    {"QVFreeEncoder", 1},
};

class CallingConventionTest : public testing::TestWithParam<ExportCase> {
 protected:
  HostLibrary library;
};

TEST_P(CallingConventionTest, CalleeRemovesWhatTheHeaderSays) {
  ASSERT_TRUE(library.Loaded());
  const FARPROC function = GetProcAddress(GetModuleHandleA("quorvel.dll"), GetParam().name);
  ASSERT_NE(function, nullptr);
  const uint32_t argumentBytes = 4 * GetParam().argumentWords;
  EXPECT_EQ(BytesRemovedByCallee(function, GetParam().argumentWords),
            kCalleeRemovesArguments ? argumentBytes : 0u);
}

INSTANTIATE_TEST_SUITE_P(Exports, CallingConventionTest, testing::ValuesIn(kExports),
                         [](const testing::TestParamInfo<ExportCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quorvel::test
