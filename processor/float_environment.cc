// Saving, switching and restoring the floating-point control registers for
// FloatEnvironmentGuard. The constructor and destructor stay out of line:
// as calls the compiler cannot see into, no arithmetic of the codec is
// moved across them.
#include "processor/float_environment.h"

// WebAssembly has no floating-point control register (always round to
// nearest, no flush, no traps): emscripten's SSE2 emulation, whose MXCSR
// cannot be written, takes the <cfenv> path.
#if defined(__SSE2__) && !defined(__EMSCRIPTEN__)
#define QUORVEL_HAVE_MXCSR 1
#endif

#if defined(QUORVEL_HAVE_MXCSR)
#include <xmmintrin.h>
#elif defined(__aarch64__)
#else
#include <cfenv>
#endif

namespace quorvel {
namespace {

#if defined(QUORVEL_HAVE_MXCSR)

// MXCSR: bits 0..5 are the raised exceptions, bit 6 denormals-are-zero,
// bits 7..12 the exception masks, bits 13..14 the rounding mode, bit 15
// flush-to-zero. The codec runs with every exception masked, round to
// nearest and neither flush: the processor's power-on value.
constexpr uint32_t kMxcsrRaised = 0x003F;
constexpr uint32_t kCodecMxcsr = 0x1F80;

#if defined(__i386__)
// The x87 control word: bits 0..5 exception masks, 8..9 precision, 10..11
// rounding. The codec needs round to nearest, every exception masked and at
// least double precision (53 or 64 bits, as the host has it; libm gives the
// same tables with either), never single.
constexpr uint16_t kX87Masks = 0x003F;
constexpr uint16_t kX87Precision = 0x0300;
constexpr uint16_t kX87DoublePrecision = 0x0200;
constexpr uint16_t kX87Rounding = 0x0C00;

// GCC offers no intrinsic for the x87 control word.
uint16_t ReadX87Control() {
  uint16_t word;
  __asm__ __volatile__("fnstcw %0" : "=m"(word));
  return word;
}

void WriteX87Control(uint16_t word) { __asm__ __volatile__("fldcw %0" : : "m"(word)); }

uint16_t CodecX87Control(uint16_t host) {
  uint16_t word = static_cast<uint16_t>((host & ~kX87Rounding) | kX87Masks);
  if ((word & kX87Precision) < kX87DoublePrecision) {
    word = static_cast<uint16_t>((word & ~kX87Precision) | kX87DoublePrecision);
  }
  return word;
}
#endif

#elif defined(__aarch64__)

// FPCR: rounding mode, flush-to-zero, default NaN and trap enables. The
// codec runs with all of them clear: round to nearest, subnormals kept,
// IEEE NaN propagation, no traps. FPSR holds the raised exceptions.
constexpr uint64_t kCodecFpcr = 0;

#if defined(__clang__)
uint64_t ReadFpcr() { return __builtin_arm_rsr64("fpcr"); }
void WriteFpcr(uint64_t value) { __builtin_arm_wsr64("fpcr", value); }
uint64_t ReadFpsr() { return __builtin_arm_rsr64("fpsr"); }
void WriteFpsr(uint64_t value) { __builtin_arm_wsr64("fpsr", value); }
#else
uint64_t ReadFpcr() { return __builtin_aarch64_get_fpcr64(); }
void WriteFpcr(uint64_t value) { __builtin_aarch64_set_fpcr64(value); }
uint64_t ReadFpsr() { return __builtin_aarch64_get_fpsr64(); }
void WriteFpsr(uint64_t value) { __builtin_aarch64_set_fpsr64(value); }
#endif

#endif

}  // namespace

#if defined(QUORVEL_HAVE_MXCSR)

FloatEnvironmentGuard::FloatEnvironmentGuard() : host_{_mm_getcsr(), 0} {
  const auto mxcsr = static_cast<uint32_t>(host_[0]);
  // The raised exceptions do not change any result: they stay as they are.
  if ((mxcsr & ~kMxcsrRaised) != kCodecMxcsr) _mm_setcsr(kCodecMxcsr | (mxcsr & kMxcsrRaised));
#if defined(__i386__)
  const uint16_t x87 = ReadX87Control();
  host_[1] = x87;
  if (CodecX87Control(x87) != x87) WriteX87Control(CodecX87Control(x87));
#endif
}

FloatEnvironmentGuard::~FloatEnvironmentGuard() {
  const auto mxcsr = static_cast<uint32_t>(host_[0]);
  if (_mm_getcsr() != mxcsr) _mm_setcsr(mxcsr);
#if defined(__i386__)
  const auto x87 = static_cast<uint16_t>(host_[1]);
  if (ReadX87Control() != x87) WriteX87Control(x87);
#endif
}

#elif defined(__aarch64__)

FloatEnvironmentGuard::FloatEnvironmentGuard() : host_{ReadFpcr(), ReadFpsr()} {
  if (host_[0] != kCodecFpcr) WriteFpcr(kCodecFpcr);
}

FloatEnvironmentGuard::~FloatEnvironmentGuard() {
  if (ReadFpcr() != host_[0]) WriteFpcr(host_[0]);
  if (ReadFpsr() != host_[1]) WriteFpsr(host_[1]);
}

#else

// Without a known control register, the rounding mode is all that <cfenv>
// can set; the exceptions raised in the codec are cleared again.
FloatEnvironmentGuard::FloatEnvironmentGuard()
    : host_{static_cast<uint64_t>(std::fegetround()),
            static_cast<uint64_t>(std::fetestexcept(FE_ALL_EXCEPT))} {
  if (std::fegetround() != FE_TONEAREST) std::fesetround(FE_TONEAREST);
}

FloatEnvironmentGuard::~FloatEnvironmentGuard() {
  const int rounding = static_cast<int>(host_[0]);
  const int raised = static_cast<int>(host_[1]);
  if (std::fegetround() != rounding) std::fesetround(rounding);
  // The codec clears no flag; it may raise some.
  const int raisedByCodec = std::fetestexcept(FE_ALL_EXCEPT) & ~raised;
  if (raisedByCodec != 0) std::feclearexcept(raisedByCodec);
}

#endif

}  // namespace quorvel
