#include "processor/instruction_set.h"

#include <atomic>

namespace quorvel {
namespace {

InstructionSet Detect() {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
  // Static initialisers may run before the runtime has asked the processor.
  __builtin_cpu_init();
  // True only when the operating system also saves the wide registers.
  if (__builtin_cpu_supports("avx2")) return InstructionSet::kAvx2;
#endif
#if defined(QUORVEL_HAVE_SSE2_KERNELS)
  return InstructionSet::kSse2;
#else
  return InstructionSet::kScalar;
#endif
}

// Written at first use and by SelectInstructionSet; read per kernel call.
std::atomic<InstructionSet>& Active() {
  static std::atomic<InstructionSet> active{SupportedInstructionSet()};
  return active;
}

}  // namespace

InstructionSet SupportedInstructionSet() {
  static const InstructionSet supported = Detect();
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
