// Floating-point settings a host may run the codec under, for the tests
// that show the codec's output does not depend on them and that every call
// gives them back. Header only, using nothing but the C++ runtime and the
// processor's intrinsics, so that the Windows DLL's suite can use it too.
#ifndef QUORVEL_TESTS_SUPPORT_HOST_FLOAT_SETTINGS_H
#define QUORVEL_TESTS_SUPPORT_HOST_FLOAT_SETTINGS_H

#include <cfenv>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace quorvel::testing_support {

// Every floating-point control and status bit the host has, bit for bit:
// MXCSR (and the x87 control word on 32-bit x86), FPCR and FPSR on ARM64,
// elsewhere the rounding mode and the raised exceptions.
struct FloatRegisters {
  uint64_t control = 0;
  uint64_t status = 0;
  bool operator==(const FloatRegisters& other) const {
    return control == other.control && status == other.status;
  }
  bool operator!=(const FloatRegisters& other) const { return !(*this == other); }
};

inline std::ostream& operator<<(std::ostream& out, const FloatRegisters& r) {
  return out << std::hex << "control 0x" << r.control << " status 0x" << r.status << std::dec;
}

#if defined(__SSE2__)
// MXCSR's own bits; on 32-bit x86 the x87 control word goes in `status`.
constexpr uint32_t kFlushToZero = 0x8000;
constexpr uint32_t kDenormalsAreZero = 0x0040;
constexpr uint32_t kInexactMask = 0x1000;

inline FloatRegisters ReadFloatRegisters() {
  FloatRegisters r;
  r.control = _mm_getcsr();
#if defined(__i386__)
  uint16_t word;
  __asm__ __volatile__("fnstcw %0" : "=m"(word));
  r.status = word;
#endif
  return r;
}

inline void SetMxcsrBits(uint32_t set, uint32_t clear) {
  _mm_setcsr((_mm_getcsr() & ~clear) | set);
}
#elif defined(__aarch64__)
constexpr uint64_t kFpcrFlushToZero = uint64_t{1} << 24;
constexpr uint64_t kFpcrDefaultNan = uint64_t{1} << 25;

#if defined(__clang__)
inline uint64_t ReadFpcr() { return __builtin_arm_rsr64("fpcr"); }
inline void WriteFpcr(uint64_t value) { __builtin_arm_wsr64("fpcr", value); }
inline uint64_t ReadFpsr() { return __builtin_arm_rsr64("fpsr"); }
#else
inline uint64_t ReadFpcr() { return __builtin_aarch64_get_fpcr64(); }
inline void WriteFpcr(uint64_t value) { __builtin_aarch64_set_fpcr64(value); }
inline uint64_t ReadFpsr() { return __builtin_aarch64_get_fpsr64(); }
#endif

inline FloatRegisters ReadFloatRegisters() { return {ReadFpcr(), ReadFpsr()}; }
#else
inline FloatRegisters ReadFloatRegisters() {
  return {static_cast<uint64_t>(std::fegetround()),
          static_cast<uint64_t>(std::fetestexcept(FE_ALL_EXCEPT))};
}
#endif

// One setting: a name for the test and what it changes in the process's
// default environment.
struct HostFloatSetting {
  const char* name;
  void (*apply)();
};

inline void PrintTo(const HostFloatSetting& setting, std::ostream* out) { *out << setting.name; }

// The settings this processor has: the four rounding modes, and the
// flush modes where the processor has them.
inline std::vector<HostFloatSetting> HostFloatSettings() {
  std::vector<HostFloatSetting> settings = {
      {"RoundToNearest", [] { std::fesetround(FE_TONEAREST); }},
      {"RoundUpward", [] { std::fesetround(FE_UPWARD); }},
      {"RoundDownward", [] { std::fesetround(FE_DOWNWARD); }},
      {"RoundTowardZero", [] { std::fesetround(FE_TOWARDZERO); }},
  };
#if defined(__SSE2__)
  settings.push_back({"FlushToZero", [] { SetMxcsrBits(kFlushToZero, 0); }});
  settings.push_back({"DenormalsAreZero", [] { SetMxcsrBits(kDenormalsAreZero, 0); }});
  settings.push_back({"FlushToZeroAndDenormalsAreZero",
                      [] { SetMxcsrBits(kFlushToZero | kDenormalsAreZero, 0); }});
  // Every computation rounds somewhere: a trap on inexact results would
  // stop the codec at its first operation.
  settings.push_back({"TrapOnInexact", [] { SetMxcsrBits(0, kInexactMask); }});
#if defined(__i386__)
  // libm's x87 code at single precision.
  settings.push_back({"X87SinglePrecision", [] {
                        uint16_t word;
                        __asm__ __volatile__("fnstcw %0" : "=m"(word));
                        word = static_cast<uint16_t>(word & ~0x0300);
                        __asm__ __volatile__("fldcw %0" : : "m"(word));
                      }});
#endif
#elif defined(__aarch64__)
  // ARM64 has one flush mode, for inputs and results alike.
  settings.push_back({"FlushToZero", [] { WriteFpcr(ReadFpcr() | kFpcrFlushToZero); }});
  settings.push_back({"FlushToZeroAndDefaultNan",
                      [] { WriteFpcr(ReadFpcr() | kFpcrFlushToZero | kFpcrDefaultNan); }});
#endif
  return settings;
}

// Applies a setting, with no exception raised yet, for as long as it
// lives; then puts the process's environment back as it found it.
class ScopedHostFloatSetting {
 public:
  explicit ScopedHostFloatSetting(const HostFloatSetting& setting) {
    std::fegetenv(&saved_);
    setting.apply();
    std::feclearexcept(FE_ALL_EXCEPT);
  }
  ~ScopedHostFloatSetting() { std::fesetenv(&saved_); }
  ScopedHostFloatSetting(const ScopedHostFloatSetting&) = delete;
  ScopedHostFloatSetting& operator=(const ScopedHostFloatSetting&) = delete;

 private:
  std::fenv_t saved_;
};

// Notes the first call after which the host's registers differ from what
// they were when the watch began.
class RegisterWatch {
 public:
  RegisterWatch() : host_(ReadFloatRegisters()) {}
  void Check(const char* call) {
    const FloatRegisters now = ReadFloatRegisters();
    if (now != host_ && firstChange_.empty()) {
      firstChange_ =
          std::string(call) + " left " + ToString(now) + " instead of " + ToString(host_);
    }
  }
  const std::string& firstChange() const { return firstChange_; }

 private:
  static std::string ToString(const FloatRegisters& registers) {
    std::ostringstream text;
    text << registers;
    return text.str();
  }
  FloatRegisters host_;
  std::string firstChange_;
};

}  // namespace quorvel::testing_support

#endif  // QUORVEL_TESTS_SUPPORT_HOST_FLOAT_SETTINGS_H
