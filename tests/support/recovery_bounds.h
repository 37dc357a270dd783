// The frame loss that the concealment tests of every way into the decoder
// share, and the bounds the decoder holds the frames after a loss under.
//
// In the bundled 8000 Hz clip the talker starts again after a pause in
// frames 195 and 196. With those two frames lost the decoder has concealed
// a pause and meets speech with its gain out of step with the encoder's:
// left alone, the second frame after the loss (198) clips at 24570, 8 dB
// above the decode without loss (9636). Held, it stays under the loudest
// frame of the second before the loss (10836).
#ifndef QUORVEL_TESTS_SUPPORT_RECOVERY_BOUNDS_H
#define QUORVEL_TESTS_SUPPORT_RECOVERY_BOUNDS_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "api/quorvel.h"
#include "api/quorvel_extensions.h"
#include "decoder/concealment.h"
#include "tests/support/test_signals.h"

namespace quorvel::testing_support {

inline constexpr size_t kOnsetLossFirst = 195;
inline constexpr size_t kOnsetLossFrames = 2;
// The frame that overshoots without the bound.
inline constexpr size_t kOnsetOvershootFrame = kOnsetLossFirst + kOnsetLossFrames + 1;

// Which of `frames` frames the onset loss takes.
inline std::vector<bool> OnsetLoss(size_t frames) {
  std::vector<bool> lost(frames, false);
  for (size_t f = kOnsetLossFirst; f < kOnsetLossFirst + kOnsetLossFrames && f < frames; ++f)
    lost[f] = true;
  return lost;
}

inline int FramePeakOf(const std::vector<int16_t>& pcm, size_t frame) {
  int peak = 0;
  for (size_t i = frame * QV_FRAME_SAMPLES; i < (frame + 1) * QV_FRAME_SAMPLES; ++i)
    peak = std::max(peak, std::abs(int{pcm[i]}));
  return peak;
}

// The bundled 8000 Hz clip through QVEncode, its last frame padded with
// silence.
inline std::vector<uint8_t> CodedSpeech() {
  std::vector<int16_t> pcm = ReadWav(DataPath("speech_8000.wav")).samples;
  const size_t frames = (pcm.size() + QV_FRAME_SAMPLES - 1) / QV_FRAME_SAMPLES;
  pcm.resize(frames * QV_FRAME_SAMPLES, 0);
  QVHandle encoder = nullptr;
  QVOpenCodec2(&encoder, 0);
  QVEncoderSetup setup = {0, 0, {8000, 16, 1}};
  std::vector<uint8_t> coded(frames * QV_FRAME_BYTES);
  if (encoder == nullptr || QVInitEncoder(encoder, &setup) != QV_OK) return {};
  for (size_t f = 0; f < frames; ++f)
    QVEncode(encoder, &pcm[f * QV_FRAME_SAMPLES], &coded[f * QV_FRAME_BYTES]);
  QVFreeEncoder(encoder);
  QVCloseCodec(encoder);
  return coded;
}

// `coded` through QVDecode frame by frame, QVConcealFrame in the place of
// the frames marked in `lost`.
inline std::vector<int16_t> DecodeWithLoss(const std::vector<uint8_t>& coded,
                                           const std::vector<bool>& lost) {
  const size_t frames = coded.size() / QV_FRAME_BYTES;
  std::vector<int16_t> pcm(frames * QV_FRAME_SAMPLES);
  QVHandle decoder = nullptr;
  QVOpenCodec2(&decoder, 0);
  const QVAudioFormat format = {8000, 16, 1};
  if (decoder == nullptr || QVInitDecoder(decoder, &format) != QV_OK) return {};
  for (size_t f = 0; f < frames; ++f) {
    uint32_t bytes = 0;
    int16_t* out = &pcm[f * QV_FRAME_SAMPLES];
    if (lost[f]) {
      QVConcealFrame(decoder, out, &bytes);
    } else {
      QVDecode(decoder, &coded[f * QV_FRAME_BYTES], QV_FRAME_BYTES, out, &bytes, 0);
    }
  }
  QVCloseCodec(decoder);
  return pcm;
}

// The first frame of `pcm` above the bounds of a recovery: the first frame
// decoded after a loss above the peak of the kPeakFrames frames before the
// loss, or one of the next kRecoveryFrames - 1 above the loudest of that
// and the kLevelFrames decoded frames before the loss. -1 when none is.
inline long FirstFrameAboveRecoveryBounds(const std::vector<int16_t>& pcm,
                                          const std::vector<bool>& lost) {
  const size_t frames = lost.size();
  for (size_t f = 1; f < frames; ++f) {
    if (lost[f] || !lost[f - 1]) continue;
    // f: the first frame decoded after a loss that began at `first`.
    size_t first = f - 1;
    while (first > 0 && lost[first - 1]) --first;
    int before = 0;
    for (size_t k = first >= kPeakFrames ? first - kPeakFrames : 0; k < first; ++k)
      before = std::max(before, FramePeakOf(pcm, k));
    int level = before;
    size_t seen = 0;
    for (size_t k = first; k-- > 0 && seen < kLevelFrames;) {
      if (lost[k]) continue;
      level = std::max(level, FramePeakOf(pcm, k));
      ++seen;
    }
    for (size_t k = f; k < std::min(frames, f + kRecoveryFrames) && !lost[k]; ++k) {
      if (FramePeakOf(pcm, k) > (k == f ? before : level)) return static_cast<long>(k);
    }
  }
  return -1;
}

}  // namespace quorvel::testing_support

#endif  // QUORVEL_TESTS_SUPPORT_RECOVERY_BOUNDS_H
