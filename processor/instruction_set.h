// Which instruction set the codec's vectorised kernels use. Every kernel
// gives bit-identical results on every set: the sets differ only in speed.
// The widest set that this processor offers is chosen on first use; tests
// and benchmarks may force a narrower one.
#ifndef QUORVEL_PROCESSOR_INSTRUCTION_SET_H
#define QUORVEL_PROCESSOR_INSTRUCTION_SET_H

// x86 builds carry SSE2 kernels (the x86-64 baseline, and what the 32-bit
// build requires) and, outside Windows, AVX2 kernels chosen at run time.
// Windows code, 32- or 64-bit, cannot count on the 32-byte stack alignment
// that AVX spills need (mingw-w64's GCC cannot realign the stack for them),
// so it stops at SSE2.
// WebAssembly (emscripten with -msimd128 -msse2) runs the SSE2 kernels on
// its 128-bit SIMD; it has no 256-bit vectors.
#if defined(__SSE2__) && defined(__GNUC__)
#define QUORVEL_HAVE_SSE2_KERNELS 1
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#define QUORVEL_HAVE_AVX2_KERNELS 1
#endif
#endif

namespace quorvel {

// Ordered from narrowest to widest.
enum class InstructionSet { kScalar = 0, kSse2 = 1, kAvx2 = 2 };

// The widest set that this build carries and this processor (and its
// operating system) runs.
InstructionSet SupportedInstructionSet();

// The set the kernels use; starts as SupportedInstructionSet().
InstructionSet ActiveInstructionSet();

// Makes the kernels use `set`, or the widest supported set below it, for
// every codec in the process, and returns the set now in force. For tests
// and benchmarks that compare paths; call it while no codec is running.
InstructionSet SelectInstructionSet(InstructionSet set);

const char* InstructionSetName(InstructionSet set);

}  // namespace quorvel

#endif  // QUORVEL_PROCESSOR_INSTRUCTION_SET_H
