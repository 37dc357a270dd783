/*
 * Keeps one process-wide choice of instruction set, seeded by probing the processor on first use
 * and replaced only by a set that the same probe admits.
 */
#include "adaptation/instruction_set.h"

#include <atomic>

namespace quorvel {
namespace {

InstructionSet BestInstructionSet() {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
  // Fills the data __builtin_cpu_supports reads, in case this runs during static initialisation,
  // before the runtime has done so.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return InstructionSet::kAvx2;
#endif
#if defined(QUORVEL_HAVE_SSE2_KERNELS)
  return InstructionSet::kSse2;
#else
  return InstructionSet::kPortable;
#endif
}

// Written once at first use and by SelectInstructionSet; read per kernel call.
std::atomic<InstructionSet>& Active() {
  static std::atomic<InstructionSet> active{BestInstructionSet()};
  return active;
}

}  // namespace

bool InstructionSetSupported(InstructionSet set) {
  // Relies on the enumerators ascending, each set implying those below: with kSse2 (1) as best, 0
  // and 1 pass while 2 and negative values fail.
  return static_cast<int32_t>(set) >= 0 &&
         static_cast<int32_t>(set) <= static_cast<int32_t>(BestInstructionSet());
}

InstructionSet ActiveInstructionSet() { return Active().load(std::memory_order_relaxed); }

bool SelectInstructionSet(InstructionSet set) {
  if (!InstructionSetSupported(set)) return false;
  // Relaxed order suffices because the value publishes no other data.
  Active().store(set, std::memory_order_relaxed);
  return true;
}

const char* InstructionSetName(InstructionSet set) {
  switch (set) {
    case InstructionSet::kPortable:
      return "portable";
    case InstructionSet::kSse2:
      return "sse2";
    case InstructionSet::kAvx2:
      return "avx2";
  }
  return "unknown";
}

}  // namespace quorvel
