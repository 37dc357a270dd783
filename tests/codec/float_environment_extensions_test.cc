// The host's floating-point settings through the Linux library's extension
// calls: under each rounding and flush mode a host may set, frame-loss
// concealment and the multi-stream decoder and encoder give exactly the
// bytes they give under the default settings, and every call hands the
// host's registers back bit for bit.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "api/quorvel.h"
#include "api/quorvel_extensions.h"
#include "tests/support/host_float_settings.h"
#include "tests/support/test_signals.h"

namespace {

using quorvel::testing_support::HostFloatSetting;
using quorvel::testing_support::RegisterWatch;
using Bytes = std::vector<uint8_t>;

constexpr std::array<uint32_t, 4> kEncoderRates = {8000, 11025, 22050, 44100};
constexpr size_t kFrames = 100;  // the two seconds of ChirpAndSilence

// A coded stream, every fifth of its frames lost and concealed, then the
// same frames through two decoders side by side, one call per frame.
Bytes DecodeWithLossesAndStreams(const Bytes& coded, RegisterWatch& watch) {
  const QVAudioFormat format = {8000, 16, 1};
  std::array<QVHandle, 3> decoders{};
  for (QVHandle& decoder : decoders) {
    QVOpenCodec2(&decoder, 0);
    EXPECT_EQ(QVInitDecoder(decoder, &format), QV_OK);
  }
  Bytes out;
  std::array<Bytes, 3> pcm;
  for (Bytes& buffer : pcm) buffer.resize(QV_FRAME_PCM_BYTES);
  for (size_t f = 0; f < coded.size() / QV_FRAME_BYTES; ++f) {
    const uint8_t* frame = &coded[f * QV_FRAME_BYTES];
    uint32_t written = 0;
    if (f % 5 == 2) {
      EXPECT_EQ(QVConcealFrame(decoders[0], pcm[0].data(), &written), QV_OK);
      watch.Check("QVConcealFrame");
    } else {
      EXPECT_EQ(QVDecode(decoders[0], frame, QV_FRAME_BYTES, pcm[0].data(), &written, 0), QV_OK);
    }
    out.insert(out.end(), pcm[0].begin(), pcm[0].end());
    const void* inputs[2] = {frame, frame};
    void* outputs[2] = {pcm[1].data(), pcm[2].data()};
    EXPECT_EQ(QVDecodeStreams(&decoders[1], inputs, outputs, 2), QV_OK);
    watch.Check("QVDecodeStreams");
    out.insert(out.end(), pcm[1].begin(), pcm[1].end());
    out.insert(out.end(), pcm[2].begin(), pcm[2].end());
  }
  for (QVHandle decoder : decoders) QVCloseCodec(decoder);
  return out;
}

// One encoder at each rate, all four advanced together a frame at a time.
Bytes EncodeStreams(const std::array<std::vector<int16_t>, 4>& inputs, RegisterWatch& watch) {
  std::array<QVHandle, 4> encoders{};
  std::array<uint32_t, 4> perFrame{};
  for (size_t s = 0; s < encoders.size(); ++s) {
    QVOpenCodec2(&encoders[s], 0);
    QVEncoderSetup setup = {0, 0, {kEncoderRates[s], 16, 1}};
    EXPECT_EQ(QVInitEncoder(encoders[s], &setup), QV_OK);
    perFrame[s] = setup.inputSamplesPerFrame;
  }
  Bytes out(kFrames * encoders.size() * QV_FRAME_BYTES);
  for (size_t f = 0; f < kFrames; ++f) {
    const int16_t* frameInputs[4];
    uint8_t* frameOutputs[4];
    for (size_t s = 0; s < encoders.size(); ++s) {
      frameInputs[s] = &inputs[s][f * perFrame[s]];
      frameOutputs[s] = &out[(f * encoders.size() + s) * QV_FRAME_BYTES];
    }
    EXPECT_EQ(QVEncodeStreams(encoders.data(), frameInputs, frameOutputs, 4), QV_OK);
    watch.Check("QVEncodeStreams");
  }
  for (QVHandle encoder : encoders) {
    QVFreeEncoder(encoder);
    QVCloseCodec(encoder);
  }
  return out;
}

struct Inputs {
  Bytes coded;  // the 8000 Hz stream, coded under the default settings
  std::array<std::vector<int16_t>, 4> pcm;
  Bytes expectedDecode;
  Bytes expectedEncode;
};

// Inputs and the outputs under the default settings, made once.
const Inputs& DefaultRun() {
  static const Inputs inputs = [] {
    Inputs made;
    for (size_t s = 0; s < kEncoderRates.size(); ++s) {
      made.pcm[s] = quorvel::testing_support::ChirpAndSilence(kEncoderRates[s]);
    }
    RegisterWatch watch;
    made.expectedEncode = EncodeStreams(made.pcm, watch);
    for (size_t f = 0; f < kFrames; ++f) {
      const auto frame = made.expectedEncode.begin() + f * kEncoderRates.size() * QV_FRAME_BYTES;
      made.coded.insert(made.coded.end(), frame, frame + QV_FRAME_BYTES);
    }
    made.expectedDecode = DecodeWithLossesAndStreams(made.coded, watch);
    return made;
  }();
  return inputs;
}

class ExtensionHostFloatSettingTest : public testing::TestWithParam<HostFloatSetting> {};

TEST_P(ExtensionHostFloatSettingTest, SameOutputAndRegistersGivenBack) {
  const Inputs& inputs = DefaultRun();
  Bytes decoded, encoded;
  std::string firstChange;
  {
    const quorvel::testing_support::ScopedHostFloatSetting scoped(GetParam());
    RegisterWatch watch;
    decoded = DecodeWithLossesAndStreams(inputs.coded, watch);
    encoded = EncodeStreams(inputs.pcm, watch);
    firstChange = watch.firstChange();
  }
  EXPECT_TRUE(decoded == inputs.expectedDecode) << "concealment or multi-stream decoding differs";
  EXPECT_TRUE(encoded == inputs.expectedEncode) << "multi-stream encoding differs";
  EXPECT_EQ(firstChange, "") << "the host's registers changed";
}

INSTANTIATE_TEST_SUITE_P(Settings, ExtensionHostFloatSettingTest,
                         testing::ValuesIn(quorvel::testing_support::HostFloatSettings()),
                         [](const testing::TestParamInfo<HostFloatSetting>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
