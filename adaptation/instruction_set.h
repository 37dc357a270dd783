// Which instruction set the codec's vectorised kernels use. Every kernel
// gives bit-identical results on every set: the sets differ only in speed.
// The best set that this processor offers is chosen on first use; tests and
// benchmarks may force another one.
#ifndef QUORVEL_ADAPTATION_INSTRUCTION_SET_H
#define QUORVEL_ADAPTATION_INSTRUCTION_SET_H

#include <cstdint>

// x86 builds carry an SSE2 kernel (the x86-64 baseline, and what the 32-bit
// build requires) and, outside Windows, an AVX2 kernel chosen at run time.
// 32-bit Windows code cannot rely on the 32-byte stack alignment that AVX
// spills need, so it stops at SSE2.
#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#define QUORVEL_HAVE_SSE2_KERNELS 1
#if !defined(_WIN32)
#define QUORVEL_HAVE_AVX2_KERNELS 1
#endif
#endif

namespace quorvel {

enum class InstructionSet : int32_t {
  kPortable = 0,  // plain C++, any processor
  kSse2 = 1,      // two doubles per register
  kAvx2 = 2,      // four doubles per register
};

// True when this build has kernels for `set` and this processor runs them.
bool InstructionSetSupported(InstructionSet set);

// The set in use: the best supported one unless SelectInstructionSet chose.
InstructionSet ActiveInstructionSet();

// Uses `set` from now on, for every codec in the process. Returns false and
// changes nothing when `set` is not supported. Meant for tests and
// benchmarks; call it while no codec is running.
bool SelectInstructionSet(InstructionSet set);

const char* InstructionSetName(InstructionSet set);

}  // namespace quorvel

#endif  // QUORVEL_ADAPTATION_INSTRUCTION_SET_H
