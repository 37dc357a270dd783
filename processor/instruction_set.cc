#include "processor/instruction_set.h"

#include <atomic>

// An x86 processor is asked what it runs; WebAssembly's SIMD, when the
// module was built for it, is there wherever the module loads at all.
#if defined(QUORVEL_HAVE_SSE2_KERNELS) && !defined(__EMSCRIPTEN__)
#define QUORVEL_ASKS_CPUID 1
#include <cpuid.h>
#endif

namespace quorvel {
namespace {

#if defined(QUORVEL_ASKS_CPUID)
constexpr uint32_t kOsxsaveBit = 1u << 27;  // leaf 1 ECX: the OS enabled XGETBV
constexpr uint32_t kAvxBit = 1u << 28;      // leaf 1 ECX
constexpr uint32_t kAvx2Bit = 1u << 5;      // leaf 7 EBX
constexpr uint64_t kXmmAndYmmState = 0x6;   // XCR0: XMM and the upper halves of YMM
#endif

// Asks the processor, the same way on every operating system: the runtime's
// own feature query differs between C libraries and may not have run yet
// while static initialisers do.
ProcessorReport AskProcessor() {
  ProcessorReport report;
#if defined(QUORVEL_ASKS_CPUID)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return report;
  report.leaf1Ecx = ecx;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) report.leaf7Ebx = ebx;
  if ((report.leaf1Ecx & kOsxsaveBit) != 0) {
    // XGETBV with ECX = 0, written out so that no compiler option is needed.
    uint32_t low = 0, high = 0;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    report.enabledState = (static_cast<uint64_t>(high) << 32) | low;
  }
#endif
  return report;
}

// Written at first use and by SelectInstructionSet; read per kernel call.
std::atomic<InstructionSet>& Active() {
  static std::atomic<InstructionSet> active{SupportedInstructionSet()};
  return active;
}

}  // namespace

InstructionSet WidestInstructionSet(const ProcessorReport& report) {
#if defined(QUORVEL_HAVE_SSE2_KERNELS) && !defined(QUORVEL_ASKS_CPUID)
  (void)report;
  return InstructionSet::kSse2;
#elif defined(QUORVEL_HAVE_SSE2_KERNELS)
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
  const bool instructions =
      (report.leaf1Ecx & (kOsxsaveBit | kAvxBit)) == (kOsxsaveBit | kAvxBit) &&
      (report.leaf7Ebx & kAvx2Bit) != 0;
  if (instructions && (report.enabledState & kXmmAndYmmState) == kXmmAndYmmState) {
    return InstructionSet::kAvx2;
  }
#endif
  return InstructionSet::kSse2;
#else
  (void)report;
  return InstructionSet::kScalar;
#endif
}

InstructionSet SupportedInstructionSet() {
  static const InstructionSet supported = WidestInstructionSet(AskProcessor());
  return supported;
}

InstructionSet ActiveInstructionSet() { return Active().load(std::memory_order_relaxed); }

InstructionSet SelectInstructionSet(InstructionSet set) {
  const InstructionSet supported = SupportedInstructionSet();
  const InstructionSet chosen = set > supported ? supported : set;
  Active().store(chosen, std::memory_order_relaxed);
  return chosen;
}

const char* InstructionSetName(InstructionSet set) {
  switch (set) {
    case InstructionSet::kScalar:
      return "scalar";
    case InstructionSet::kSse2:
      return "sse2";
    case InstructionSet::kAvx2:
      return "avx2";
  }
  return "unknown";
}

}  // namespace quorvel
