// The tool's two ways into frame-loss concealment, decode --lost and
// roundtrip --loss, on the bundled speech: each gives the library's
// concealment of the same frames, with the frames after every loss held
// under the recovery bounds (where the decoder left alone overshoots, see
// tests/support/recovery_bounds.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/frame_loss.h"
#include "tests/support/recovery_bounds.h"
#include "tests/tool/cli_fixture.h"

namespace quorvel::tool::testing {
namespace {

using testing_support::DecodeWithLoss;
using testing_support::FirstFrameAboveRecoveryBounds;

std::vector<int16_t> DecodedSamples(const std::string& path) {
  return testing_support::ReadWav(path).samples;
}

TEST_F(CliTest, DecodeLostHoldsTheRecoveryOfALostOnset) {
  Succeed("\"$QUORVEL\" encode speech_8000.wav speech.qvl");
  Succeed("\"$QUORVEL\" decode --lost 195-196 speech.qvl lost.wav");
  const std::vector<uint8_t> coded = Bytes("speech.qvl");
  const std::vector<bool> lost = testing_support::OnsetLoss(coded.size() / QV_FRAME_BYTES);
  const std::vector<int16_t> pcm = DecodedSamples(Path("lost.wav"));
  EXPECT_EQ(pcm, DecodeWithLoss(coded, lost));
  EXPECT_EQ(FirstFrameAboveRecoveryBounds(pcm, lost), -1);
}

TEST_F(CliTest, RoundtripLossHoldsEveryRecovery) {
  Succeed("\"$QUORVEL\" encode speech_8000.wav speech.qvl");
  Succeed("\"$QUORVEL\" roundtrip --loss 10:11 speech_8000.wav lost.wav");
  const std::vector<uint8_t> coded = Bytes("speech.qvl");
  FrameLoss loss(10.0, 11);
  std::vector<bool> lost(coded.size() / QV_FRAME_BYTES);
  for (size_t f = 0; f < lost.size(); ++f) lost[f] = loss.Lost(f);
  const std::vector<int16_t> pcm = DecodedSamples(Path("lost.wav"));
  EXPECT_EQ(pcm, DecodeWithLoss(coded, lost));
  EXPECT_EQ(FirstFrameAboveRecoveryBounds(pcm, lost), -1);
}

}  // namespace
}  // namespace quorvel::tool::testing
