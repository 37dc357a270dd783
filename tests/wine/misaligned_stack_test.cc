// quorvel.dll called from a host whose stack pointer is off a 32-byte
// boundary at every call, while the AVX2 kernels keep 32-byte values. A
// 32-bit Windows host keeps its stack only 4-byte aligned: the 32-bit DLL
// is called 4, 8 and 16 bytes off. A 64-bit host keeps it 16-byte aligned,
// as the x64 convention requires of every caller (Windows' own code and
// the compiler's frames rely on it, and a host off by 4 or 8 bytes breaks
// them): the 64-bit DLL is called 16 bytes off. Every export must work, and
// give the native build's bytes, from each of these stacks. Each export is
// reached through a wrapper that moves the stack pointer and calls it from
// assembly; the codec then runs every reference case, and the flavor calls
// answer, as from a well-aligned host.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "tests/api/host_environment.h"
#include "tests/reference/codec_cases.h"
#include "tests/reference/expected_outputs.h"

namespace quorvel::test {
namespace {

// Calls `function` with the six words at `words` as its arguments (more
// than any export takes; the callee reads those it has) and the stack
// pointer `offset` bytes below a 32-byte boundary at the call, and returns
// what it left in EAX / RAX. The stack pointer is put back from the frame
// whatever the callee removed, so one routine serves __stdcall and __cdecl.
extern "C" uintptr_t CallOnShiftedStack(const void* function, const uintptr_t* words,
                                        uintptr_t offset) asm("quorvel_call_on_shifted_stack");

// Returns the stack pointer its caller had at the call, before the return
// address went on: the harness's own check.
extern "C" uintptr_t StackPointerAtCall() asm("quorvel_stack_pointer_at_call");

#if defined(_WIN64)
// Windows x64: the first four words go in RCX, RDX, R8 and R9; they are
// also copied to the callee's 32-byte home area, and words 4 and 5 follow
// it, where the callee looks for its fifth and sixth arguments.
asm(R"(
  .text
  .p2align 4
quorvel_call_on_shifted_stack:
  pushq %rbp
  movq %rsp, %rbp
  pushq %rsi
  pushq %rdi
  movq %rcx, %rax
  movq %rdx, %rsi
  leaq -1024(%rsp), %rdi
  andq $-32, %rdi
  subq %r8, %rdi
  movq %rdi, %rsp
  movl $6, %ecx
  cld
  rep movsq
  movq 0(%rsp), %rcx
  movq 8(%rsp), %rdx
  movq 16(%rsp), %r8
  movq 24(%rsp), %r9
  call *%rax
  leaq -16(%rbp), %rsp
  popq %rdi
  popq %rsi
  popq %rbp
  ret

  .p2align 4
quorvel_stack_pointer_at_call:
  leaq 8(%rsp), %rax
  ret
)");
#else
// 32-bit x86, the C convention: the three arguments on the stack; the
// callee's arguments pushed as six words.
asm(R"(
  .text
  .p2align 4
quorvel_call_on_shifted_stack:
  pushl %ebp
  movl %esp, %ebp
  pushl %esi
  pushl %edi
  movl 12(%ebp), %esi
  leal -1024(%esp), %edi
  andl $-32, %edi
  subl 16(%ebp), %edi
  movl %edi, %esp
  movl $6, %ecx
  cld
  rep movsl
  call *8(%ebp)
  leal -8(%ebp), %esp
  popl %edi
  popl %esi
  popl %ebp
  ret

  .p2align 4
quorvel_stack_pointer_at_call:
  leal 4(%esp), %eax
  ret
)");
#endif

// The DLL's own functions and the stack offset the wrappers use.
QuorvelFunctions dll;
uintptr_t offset = 0;

template <typename T>
uintptr_t Word(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<uintptr_t>(value);
  } else {
    return static_cast<uintptr_t>(value);
  }
}

template <typename Function, typename... Arguments>
uintptr_t Shifted(Function function, Arguments... arguments) {
  const uintptr_t words[6] = {Word(arguments)...};
  return CallOnShiftedStack(reinterpret_cast<const void*>(function), words, offset);
}

// The eleven exports as a host of the DLL's convention calls them, each
// going on through the shifted stack.
int32_t QV_CALL OpenCodec2(QVHandle* handle, uint32_t reserved) {
  return static_cast<int32_t>(Shifted(dll.OpenCodec2, handle, reserved));
}
int32_t QV_CALL CloseCodec(QVHandle handle) {
  return static_cast<int32_t>(Shifted(dll.CloseCodec, handle));
}
uint16_t QV_CALL GetNumberOfFlavors(QVHandle handle) {
  return static_cast<uint16_t>(Shifted(dll.GetNumberOfFlavors, handle));
}
const void* QV_CALL GetFlavorProperty(QVHandle handle, uint16_t flavor, uint16_t id,
                                      uint16_t* size) {
  return reinterpret_cast<const void*>(Shifted(dll.GetFlavorProperty, handle, flavor, id, size));
}
int32_t QV_CALL SetFlavor(QVHandle handle, uint16_t flavor) {
  return static_cast<int32_t>(Shifted(dll.SetFlavor, handle, flavor));
}
int32_t QV_CALL InitDecoder(QVHandle handle, const QVAudioFormat* format) {
  return static_cast<int32_t>(Shifted(dll.InitDecoder, handle, format));
}
int32_t QV_CALL Decode(QVHandle handle, const void* input, uint32_t inputBytes, void* output,
                       uint32_t* outputBytes, uint32_t flags) {
  return static_cast<int32_t>(
      Shifted(dll.Decode, handle, input, inputBytes, output, outputBytes, flags));
}
void QV_CALL FreeDecoder(QVHandle handle) { Shifted(dll.FreeDecoder, handle); }
int32_t QV_CALL InitEncoder(QVHandle handle, QVEncoderSetup* setup) {
  return static_cast<int32_t>(Shifted(dll.InitEncoder, handle, setup));
}
int32_t QV_CALL Encode(QVHandle handle, const int16_t* input, uint8_t* output) {
  return static_cast<int32_t>(Shifted(dll.Encode, handle, input, output));
}
void QV_CALL FreeEncoder(QVHandle handle) { Shifted(dll.FreeEncoder, handle); }

const QuorvelFunctions kShifted = {
    OpenCodec2,  CloseCodec, GetNumberOfFlavors, GetFlavorProperty, SetFlavor,
    InitDecoder, Decode,     FreeDecoder,        InitEncoder,       Encode,
    FreeEncoder};

class MisalignedStackTest : public testing::TestWithParam<uintptr_t> {
 protected:
  // The DLL runs AVX2 wherever the processor and its system do; elsewhere
  // these tests still run, on SSE2, and say so.
  static void SetUpTestSuite() {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2")) {
      std::printf("note: no AVX2 on this processor (or its system): the DLL runs SSE2 here\n");
    }
  }
  void SetUp() override {
    ASSERT_TRUE(library.Loaded());
    dll = library.qv();
    offset = GetParam();
  }
  void TearDown() override { dll = QuorvelFunctions{}; }

  HostLibrary library;
};

TEST_P(MisalignedStackTest, CallsAreMadeOffTheBoundary) {
  const uintptr_t words[6] = {};
  const uintptr_t at =
      CallOnShiftedStack(reinterpret_cast<const void*>(StackPointerAtCall), words, GetParam());
  EXPECT_EQ((at + GetParam()) % 32, 0u);
}

// Every reference case: the encoder at each input rate on speech and
// noise, the decoder on coded speech and on random frames.
TEST_P(MisalignedStackTest, CodecGivesTheNativeBytes) {
  for (const CodecCase& c : kCodecCases) {
    const std::optional<ExpectedOutput> files = ReadExpectedOutput(c);
    ASSERT_TRUE(files) << "no expected output for " << c.name
                       << " in the folder $QUORVEL_EXPECTED_DIR";
    const std::optional<Bytes> output = RunCodec(kShifted, c, files->input);
    ASSERT_TRUE(output) << c.name << ": the codec refused to start";
    EXPECT_TRUE(SameBytes(files->expected, *output)) << c.name;
  }
}

TEST_P(MisalignedStackTest, FlavorCallsAnswer) {
  QVHandle codec = nullptr;
  ASSERT_EQ(OpenCodec2(&codec, 0), QV_OK);
  EXPECT_EQ(GetNumberOfFlavors(codec), 1);
  uint16_t size = 0;
  const void* frameBytes = GetFlavorProperty(codec, 0, QV_PROPERTY_FRAME_BYTES, &size);
  ASSERT_NE(frameBytes, nullptr);
  ASSERT_EQ(size, 4);
  uint32_t value = 0;
  std::memcpy(&value, frameBytes, sizeof value);
  EXPECT_EQ(value, 38u);
  EXPECT_EQ(SetFlavor(codec, 0), QV_OK);
  EXPECT_EQ(SetFlavor(nullptr, 0), QV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(CloseCodec(codec), QV_OK);
}

#if defined(_WIN64)
const uintptr_t kOffsets[] = {16};
#else
const uintptr_t kOffsets[] = {4, 8, 16};
#endif

INSTANTIATE_TEST_SUITE_P(Offsets, MisalignedStackTest, testing::ValuesIn(kOffsets),
                         [](const testing::TestParamInfo<uintptr_t>& info) {
                           return "By" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace quorvel::test
