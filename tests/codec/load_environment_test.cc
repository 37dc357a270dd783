// The tables the library builds while it loads, under each floating-point
// setting a host may have when it loads the library: the encoder gives the
// same bytes afterwards as when the library was loaded under the default
// settings. Each load happens in a child process of its own, so that the
// library is really loaded anew; the child encodes in the default settings
// and reports a digest of the coded bytes.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfenv>
#include <cstdint>
#include <string>
#include <vector>

#include "api/quorvel.h"
#include "tests/support/host_float_settings.h"
#include "tests/support/test_signals.h"

namespace {

using quorvel::testing_support::HostFloatSetting;

// FNV-1a of the coded bytes of two seconds of chirp at 8000 Hz, from a
// library loaded just now; 0 when it could not be loaded.
uint64_t EncodeWithFreshLibrary() {
  void* library = dlopen(QUORVEL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return 0;
  std::fesetenv(FE_DFL_ENV);
  using Open = int32_t (*)(QVHandle*, uint32_t);
  using Init = int32_t (*)(QVHandle, QVEncoderSetup*);
  using Encode = int32_t (*)(QVHandle, const int16_t*, uint8_t*);
  const auto open = reinterpret_cast<Open>(dlsym(library, "QVOpenCodec2"));
  const auto init = reinterpret_cast<Init>(dlsym(library, "QVInitEncoder"));
  const auto encode = reinterpret_cast<Encode>(dlsym(library, "QVEncode"));
  if (open == nullptr || init == nullptr || encode == nullptr) return 0;
  QVHandle handle = nullptr;
  open(&handle, 0);
  QVEncoderSetup setup = {0, 0, {8000, 16, 1}};
  if (init(handle, &setup) != QV_OK) return 0;
  const std::vector<int16_t> input = quorvel::testing_support::Chirp(8000, 16000);
  uint64_t hash = 14695981039346656037ull;
  uint8_t frame[QV_FRAME_BYTES];
  for (size_t at = 0; at + setup.inputSamplesPerFrame <= input.size();
       at += setup.inputSamplesPerFrame) {
    encode(handle, &input[at], frame);
    for (uint8_t byte : frame) hash = (hash ^ byte) * 1099511628211ull;
  }
  return hash;
}

// Loads the library in a child process under `setting`.
uint64_t DigestAfterLoadingUnder(const HostFloatSetting& setting) {
  int fds[2];
  if (pipe(fds) != 0) return 0;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    setting.apply();
    const uint64_t digest = EncodeWithFreshLibrary();
    const bool written = write(fds[1], &digest, sizeof digest) == sizeof digest;
    _exit(written ? 0 : 1);
  }
  close(fds[1]);
  uint64_t digest = 0;
  if (read(fds[0], &digest, sizeof digest) != sizeof digest) digest = 0;
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? digest : 0;
}

class LoadSettingTest : public testing::TestWithParam<HostFloatSetting> {};

TEST_P(LoadSettingTest, TablesAsUnderTheDefaultSettings) {
  static const uint64_t expected = DigestAfterLoadingUnder({"default", [] {}});
  ASSERT_NE(expected, 0u) << "the library did not load or encode: " << QUORVEL_LIBRARY_PATH;
  EXPECT_EQ(DigestAfterLoadingUnder(GetParam()), expected);
}

INSTANTIATE_TEST_SUITE_P(Settings, LoadSettingTest,
                         testing::ValuesIn(quorvel::testing_support::HostFloatSettings()),
                         [](const testing::TestParamInfo<HostFloatSetting>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
