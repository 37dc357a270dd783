// Which instruction set the codec's vectorised kernels use. Every kernel
// gives bit-identical results on every set: the sets differ only in speed.
// The widest set that this processor offers is chosen on first use; tests
// and benchmarks may force a narrower one.
#ifndef QUORVEL_PROCESSOR_INSTRUCTION_SET_H
#define QUORVEL_PROCESSOR_INSTRUCTION_SET_H

#include <cstdint>

// x86 builds carry SSE2 kernels (the x86-64 baseline, and what the 32-bit
// build requires) and AVX2 kernels chosen at run time, on Linux and Windows
// alike. On Windows the stack is only 4-byte (32-bit) or 16-byte (64-bit)
// aligned where AVX keeps 32-byte values; the Windows builds assemble every
// aligned vector move as an unaligned one (cmake/CompilerFlags.cmake), so
// the kernels run on any stack.
// WebAssembly (emscripten with -msimd128 -msse2) runs the SSE2 kernels on
// its 128-bit SIMD; it has no 256-bit vectors.
#if defined(__SSE2__) && defined(__GNUC__)
#define QUORVEL_HAVE_SSE2_KERNELS 1
#if !defined(__EMSCRIPTEN__)
#define QUORVEL_HAVE_AVX2_KERNELS 1
#endif
#endif

namespace quorvel {

// The lanes forms keep one stream to a lane in rows of this many doubles
// (an AVX2 register, two SSE2 registers), on every instruction set.
constexpr int kLanesPerRegister = 4;

// Ordered from narrowest to widest.
enum class InstructionSet { kScalar = 0, kSse2 = 1, kAvx2 = 2 };

// The widest set that this build carries and this processor (and its
// operating system) runs.
InstructionSet SupportedInstructionSet();

// The set the kernels use; starts as SupportedInstructionSet(). A block
// asks once, at its entry, in a switch with a case for each set the build
// carries and the plain form as the default; a size that decides the form
// is a line inside its case.
InstructionSet ActiveInstructionSet();

// Makes the kernels use `set`, or the widest supported set below it, for
// every codec in the process, and returns the set now in force. For tests
// and benchmarks that compare paths; call it while no codec is running.
InstructionSet SelectInstructionSet(InstructionSet set);

const char* InstructionSetName(InstructionSet set);

// What the processor and its operating system report, as far as the choice
// of kernels needs it: CPUID leaf 1's ECX, leaf 7's EBX (0 where
// the processor has no leaf 7), and the register-state mask XGETBV reads
// from XCR0 (0 where the processor has no XGETBV, that is OSXSAVE clear).
struct ProcessorReport {
  uint32_t leaf1Ecx = 0;
  uint32_t leaf7Ebx = 0;
  uint64_t enabledState = 0;
};

// The widest set that this build carries and a processor with `report`
// runs. AVX2 needs the instructions and an operating system that saves
// the 256-bit registers on a context switch (XCR0 bits 1 and 2): without
// the second, a thread switch would lose the upper lanes.
InstructionSet WidestInstructionSet(const ProcessorReport& report);

}  // namespace quorvel

#endif  // QUORVEL_PROCESSOR_INSTRUCTION_SET_H
