// QVConcealFrame through the exported function: the argument checks of
// QVDecode, nothing on an instance that no QVInitDecoder prepared, and on a
// prepared decoder one frame of 320 bytes at any alignment, continuing the
// stream that QVDecode was decoding, with the frames after a loss held
// under the recovery bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "api/codec_instance.h"
#include "api/quorvel_extensions.h"
#include "convert/frame_loss.h"
#include "tests/support/codec_instances.h"
#include "tests/support/recovery_bounds.h"
#include "tests/support/test_signals.h"

namespace {

using quorvel::testing_support::OpenDecoder;
using Samples = std::vector<int16_t>;

struct NullCase {
  const char* name;
  bool handle;
  bool output;
  bool outputBytes;
};

const NullCase kNullCases[] = {
    {"Handle", false, true, true},
    {"Output", true, false, true},
    {"OutputBytes", true, true, false},
    {"Everything", false, false, false},
};

class ConcealNullTest : public testing::TestWithParam<NullCase> {};

TEST_P(ConcealNullTest, IsRejectedWithoutWritingOrMovingTheDecoder) {
  const NullCase& c = GetParam();
  QVHandle decoder = OpenDecoder();
  const quorvel::DecoderState before = decoder->decoder;
  Samples pcm(160, 3);
  uint32_t bytes = 77;
  EXPECT_EQ(QVConcealFrame(c.handle ? decoder : nullptr, c.output ? pcm.data() : nullptr,
                           c.outputBytes ? &bytes : nullptr),
            QV_ERROR_INVALID_ARGUMENT);
  if (c.outputBytes) {
    EXPECT_EQ(bytes, 0u);
  }
  EXPECT_EQ(pcm, Samples(160, 3));
  EXPECT_EQ(std::memcmp(&decoder->decoder, &before, sizeof before), 0);
  QVCloseCodec(decoder);
}

INSTANTIATE_TEST_SUITE_P(NullPointers, ConcealNullTest, testing::ValuesIn(kNullCases),
                         [](const testing::TestParamInfo<NullCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(ConcealApiTest, UninitializedDecoderConcealsNothing) {
  QVHandle handle = nullptr;
  QVOpenCodec2(&handle, 0);
  Samples pcm(160, 7);
  uint32_t bytes = 1;
  EXPECT_EQ(QVConcealFrame(handle, pcm.data(), &bytes), QV_OK);
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(pcm, Samples(160, 7));
  EXPECT_EQ(handle->decoder.adaptation.VectorPhase, -4);
  QVCloseCodec(handle);
}

// Frames and losses interleaved through the library give what the
// decoder's own frame loop gives, into an output at an odd address too.
TEST(ConcealApiTest, ContinuesTheStreamAtAnyAlignment) {
  const std::vector<uint8_t> coded = quorvel::testing_support::RandomFrames(12, 3);
  const bool lost[12] = {false, false, true,  false, true, true,
                         false, false, false, true,  true, true};
  QVHandle decoder = OpenDecoder();
  quorvel::DecoderState reference;
  quorvel::InitDecoder(reference);
  for (int f = 0; f < 12; ++f) {
    std::vector<uint8_t> buffer(321, 0xEE);
    uint32_t bytes = 0;
    uint8_t* out = buffer.data() + (f % 2);  // every other frame at an odd address
    int16_t expected[160];
    if (lost[f]) {
      ASSERT_EQ(QVConcealFrame(decoder, out, &bytes), QV_OK);
      quorvel::ConcealFrame(reference, expected);
    } else {
      ASSERT_EQ(QVDecode(decoder, &coded[f * 38], 38, out, &bytes, 0), QV_OK);
      quorvel::DecodeFrame(reference, &coded[f * 38], expected);
    }
    ASSERT_EQ(bytes, 320u);
    EXPECT_EQ(std::memcmp(out, expected, sizeof expected), 0) << "frame " << f;
    EXPECT_EQ(buffer[f % 2 == 0 ? 320 : 0], 0xEE) << "wrote outside the frame";
  }
  QVCloseCodec(decoder);
}

struct RecoveryCase {
  const char* name;
  std::vector<bool> (*lost)(size_t frames);
  long overshoot;  // the first frame above the bounds without them
};

const RecoveryCase kRecoveryCases[] = {
    {"LostOnset", quorvel::testing_support::OnsetLoss,
     static_cast<long>(quorvel::testing_support::kOnsetOvershootFrame)},
    // The frames that quorvel roundtrip --loss 10:11 loses.
    {"TenPercentSeed11",
     [](size_t frames) {
       quorvel::tool::FrameLoss loss(10.0, 11);
       std::vector<bool> lost(frames);
       for (size_t f = 0; f < frames; ++f) lost[f] = loss.Lost(f);
       return lost;
     },
     198},
};

class ConcealRecoveryTest : public testing::TestWithParam<RecoveryCase> {};

// The bundled speech with frames lost: the frames after each loss stay
// under the recovery bounds, and a decoder whose bound for the frames after
// the first is lifted at every loss goes above them: the bound is what
// holds the output.
TEST_P(ConcealRecoveryTest, HoldsTheFramesAfterALossUnderTheBounds) {
  using namespace quorvel::testing_support;
  const std::vector<uint8_t> coded = CodedSpeech();
  const size_t frames = coded.size() / 38;
  const std::vector<bool> lost = GetParam().lost(frames);
  const Samples held = DecodeWithLoss(coded, lost);
  EXPECT_EQ(FirstFrameAboveRecoveryBounds(held, lost), -1);

  QVHandle decoder = OpenDecoder();
  Samples unheld(frames * 160);
  for (size_t f = 0; f < frames; ++f) {
    uint32_t bytes = 0;
    if (lost[f]) {
      ASSERT_EQ(QVConcealFrame(decoder, &unheld[f * 160], &bytes), QV_OK);
      decoder->decoder.concealment.levelLimit = std::numeric_limits<int32_t>::max();
    } else {
      ASSERT_EQ(QVDecode(decoder, &coded[f * 38], 38, &unheld[f * 160], &bytes, 0), QV_OK);
    }
  }
  QVCloseCodec(decoder);
  EXPECT_EQ(FirstFrameAboveRecoveryBounds(unheld, lost), GetParam().overshoot);
}

INSTANTIATE_TEST_SUITE_P(Speech, ConcealRecoveryTest, testing::ValuesIn(kRecoveryCases),
                         [](const testing::TestParamInfo<RecoveryCase>& info) {
                           return std::string(info.param.name);
                         });

// The onset against the decode without loss: without the bound the frame
// after the first is 8 dB louder than it, with the bound within 3 dB.
TEST(ConcealApiTest, KeepsALostOnsetNearTheDecodeWithoutLoss) {
  using namespace quorvel::testing_support;
  const std::vector<uint8_t> coded = CodedSpeech();
  const size_t frames = coded.size() / 38;
  const Samples held = DecodeWithLoss(coded, OnsetLoss(frames));
  const Samples lossless = DecodeWithLoss(coded, std::vector<bool>(frames, false));
  EXPECT_LE(FramePeakOf(held, kOnsetOvershootFrame),
            FramePeakOf(lossless, kOnsetOvershootFrame) * 1.4125);
}

}  // namespace
