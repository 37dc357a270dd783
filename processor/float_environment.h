// The floating-point environment the codec computes in: round to nearest,
// subnormal numbers kept as they are (no flush-to-zero, no
// denormals-are-zero) and no exception trapping. The codec's output depends
// on every rounding, so a host that runs with other settings (audio hosts
// often set flush-to-zero to avoid subnormal slowdowns) would otherwise get
// other bytes than a decoder elsewhere reconstructs.
//
// Every entry into the codec takes a FloatEnvironmentGuard as its first
// statement, whether or not it computes today: each exported QV function,
// any exported extension function, the frame-level C++ entry points of the
// core (InitDecoder, DecodeFrames, ConcealFrame, InitEncoder,
// ResetEncoderState, EncodeFrames, and DecodeFrame and EncodeFrame through
// them) and the tables built while the library loads. One line:
//
//   const FloatEnvironmentGuard floatEnvironment;
//
// Guards nest: an inner one finds the codec's environment in force and
// writes nothing. Blocks inside a frame (the vector synthesis, the
// adaptation cycle, the search) are not entries and take none.
//
// What the guard saves and gives back, exactly as the host had it:
// - x86: MXCSR, status flags included; on 32-bit x86 also the x87 control
//   word, whose rounding governs libm's x87 code (the load-time log10 and
//   pow, the PCM output's round to nearest).
// - ARM64: FPCR and FPSR.
// - elsewhere: the rounding mode and the exception flags of <cfenv>.
// A control register is written only when it differs from what the codec
// or the host needs, so with the default environment in the host a guard
// costs two reads of the control registers.
#ifndef QUORVEL_PROCESSOR_FLOAT_ENVIRONMENT_H
#define QUORVEL_PROCESSOR_FLOAT_ENVIRONMENT_H

#include <cstdint>

namespace quorvel {

class FloatEnvironmentGuard {
 public:
  // Saves the host's environment and installs the codec's.
  FloatEnvironmentGuard();
  // Gives the host's environment back.
  ~FloatEnvironmentGuard();

  FloatEnvironmentGuard(const FloatEnvironmentGuard&) = delete;
  FloatEnvironmentGuard& operator=(const FloatEnvironmentGuard&) = delete;

 private:
  // The host's two words as read on entry: MXCSR and, on 32-bit x86, the
  // x87 control word; FPCR and FPSR on ARM64; elsewhere the rounding mode
  // and the raised exceptions.
  uint64_t host_[2];
};

}  // namespace quorvel

#endif  // QUORVEL_PROCESSOR_FLOAT_ENVIRONMENT_H
