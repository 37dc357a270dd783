// QVConcealFrame through the exported function: the argument checks of
// QVDecode, nothing on an instance that no QVInitDecoder prepared, and on a
// prepared decoder one frame of 320 bytes at any alignment, continuing the
// stream that QVDecode was decoding.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api/codec_instance.h"
#include "api/quorvel_extensions.h"
#include "tests/support/codec_instances.h"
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

}  // namespace
