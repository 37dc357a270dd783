// The host's floating-point settings through the exported functions: under
// each rounding mode and flush mode a host may set, the encoder at each of
// its rates and the decoder give exactly the bytes they give under the
// default settings, and every call hands the host's registers back bit for
// bit (raised exceptions included). Uses nothing but the exported
// functions, so that it builds against the Windows DLL too.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "api/quorvel.h"
#include "tests/support/host_float_settings.h"
#include "tests/support/test_signals.h"

namespace {

using quorvel::testing_support::FloatRegisters;
using quorvel::testing_support::HostFloatSetting;
using quorvel::testing_support::RegisterWatch;
using Bytes = std::vector<uint8_t>;

// Every exported function once, plus the encoder or decoder over `input`
// (coded bytes for rate 0, else PCM at that rate); returns what came out.
Bytes RunThroughInterface(uint32_t rate, const std::vector<int16_t>& pcm, const Bytes& coded,
                          RegisterWatch& watch) {
  QVHandle handle = nullptr;
  QVOpenCodec2(&handle, 0);
  watch.Check("QVOpenCodec2");
  QVGetNumberOfFlavors(handle);
  watch.Check("QVGetNumberOfFlavors");
  QVSetFlavor(handle, 0);
  watch.Check("QVSetFlavor");
  uint16_t size = 0;
  QVGetFlavorProperty(handle, 0, QV_PROPERTY_FLAVOR_NAME, &size);
  watch.Check("QVGetFlavorProperty");
  Bytes out;
  if (rate == 0) {
    const QVAudioFormat format = {8000, 16, 1};
    EXPECT_EQ(QVInitDecoder(handle, &format), QV_OK);
    watch.Check("QVInitDecoder");
    out.resize(coded.size() / QV_FRAME_BYTES * QV_FRAME_PCM_BYTES);
    uint32_t written = 0;
    for (size_t at = 0; at + QV_FRAME_BYTES <= coded.size(); at += QV_FRAME_BYTES) {
      EXPECT_EQ(QVDecode(handle, &coded[at], QV_FRAME_BYTES,
                         &out[at / QV_FRAME_BYTES * QV_FRAME_PCM_BYTES], &written, 0),
                QV_OK);
      watch.Check("QVDecode");
    }
    QVFreeDecoder(handle);
    watch.Check("QVFreeDecoder");
  } else {
    QVEncoderSetup setup = {0, 0, {rate, 16, 1}};
    EXPECT_EQ(QVInitEncoder(handle, &setup), QV_OK);
    watch.Check("QVInitEncoder");
    uint8_t frame[QV_FRAME_BYTES];
    for (size_t at = 0; at + setup.inputSamplesPerFrame <= pcm.size();
         at += setup.inputSamplesPerFrame) {
      EXPECT_EQ(QVEncode(handle, &pcm[at], frame), QV_OK);
      watch.Check("QVEncode");
      out.insert(out.end(), frame, frame + QV_FRAME_BYTES);
    }
    QVFreeEncoder(handle);
    watch.Check("QVFreeEncoder");
  }
  QVCloseCodec(handle);
  watch.Check("QVCloseCodec");
  return out;
}

// Rate 0 decodes the 8000 Hz input's coded stream and random frames.
const uint32_t kRates[] = {0, 8000, 11025, 22050, 44100};

struct Inputs {
  std::vector<int16_t> pcm;
  Bytes coded;
  Bytes expected;  // under the default settings
};

const Inputs& InputsFor(uint32_t rate) {
  static std::map<uint32_t, Inputs> cache;
  auto found = cache.find(rate);
  if (found != cache.end()) return found->second;
  Inputs inputs;
  RegisterWatch watch;
  if (rate == 0) {
    inputs.coded =
        RunThroughInterface(8000, quorvel::testing_support::ChirpAndSilence(8000), {}, watch);
    const Bytes random = quorvel::testing_support::RandomFrames(200, 19);
    inputs.coded.insert(inputs.coded.end(), random.begin(), random.end());
  } else {
    inputs.pcm = quorvel::testing_support::ChirpAndSilence(rate);
  }
  inputs.expected = RunThroughInterface(rate, inputs.pcm, inputs.coded, watch);
  return cache.emplace(rate, std::move(inputs)).first->second;
}

class HostFloatSettingTest : public testing::TestWithParam<std::tuple<HostFloatSetting, uint32_t>> {
};

TEST_P(HostFloatSettingTest, SameOutputAndRegistersGivenBack) {
  const auto& [setting, rate] = GetParam();
  const Inputs& inputs = InputsFor(rate);
  Bytes out;
  std::string firstChange;
  {
    const quorvel::testing_support::ScopedHostFloatSetting scoped(setting);
    RegisterWatch watch;
    out = RunThroughInterface(rate, inputs.pcm, inputs.coded, watch);
    firstChange = watch.firstChange();
  }
  EXPECT_TRUE(out == inputs.expected) << "output differs from the default settings' output";
  EXPECT_EQ(firstChange, "") << "the host's registers changed";
}

INSTANTIATE_TEST_SUITE_P(
    Settings, HostFloatSettingTest,
    testing::Combine(testing::ValuesIn(quorvel::testing_support::HostFloatSettings()),
                     testing::ValuesIn(kRates)),
    [](const testing::TestParamInfo<std::tuple<HostFloatSetting, uint32_t>>& info) {
      const uint32_t rate = std::get<1>(info.param);
      return std::string(std::get<0>(info.param).name) +
             (rate == 0 ? std::string("_Decode") : "_Encode" + std::to_string(rate));
    });

}  // namespace
