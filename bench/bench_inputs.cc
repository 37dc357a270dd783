/*
 * Supplies benchmark input from a WAV clip, as samples or run through the exported encoder, and
 * from a seeded generator; a failed encoder set-up yields an empty vector, not an error.
 */
#include "bench/bench_inputs.h"

#include <random>
#include <string>

#include "api/quorvel.h"
#include "tests/support/test_signals.h"

namespace quorvel::bench {

std::vector<int16_t> SpeechClip(uint32_t rate) {
  if (rate != 8000 && rate != 44100) return {};
  const std::string name = "speech_" + std::to_string(rate) + ".wav";
  return testing_support::ReadWav(testing_support::DataPath(name)).samples;
}

const std::vector<uint8_t>& SpeechFrames() {
  // Encoded on the first call only; later calls return the same vector.
  static const std::vector<uint8_t> frames = [] {
    const std::vector<int16_t> speech = SpeechClip(8000);
    std::vector<uint8_t> coded;
    QVHandle codec = nullptr;
    QVOpenCodec2(&codec, 0);
    QVEncoderSetup setup{};
    setup.format.sampleRate = 8000;
    setup.format.bitsPerSample = 16;
    setup.format.channels = 1;
    if (codec != nullptr && QVInitEncoder(codec, &setup) == QV_OK) {
      // Whole frames only: at 160 samples per frame, 1000 samples give 6 frames and the last 40
      // are dropped.
      const size_t frameCount = speech.size() / setup.inputSamplesPerFrame;
      coded.resize(frameCount * kFrameBytes);
      for (size_t f = 0; f < frameCount; ++f) {
        QVEncode(codec, speech.data() + f * setup.inputSamplesPerFrame, &coded[f * kFrameBytes]);
      }
      QVFreeEncoder(codec);
    }
    QVCloseCodec(codec);
    return coded;
  }();
  return frames;
}

std::vector<uint8_t> RandomFrames(int count) {
  std::mt19937 random(7);
  std::vector<uint8_t> bytes(static_cast<size_t>(count) * kFrameBytes);
  // Each draw has 32 bits; the shift keeps the top 8.
  for (auto& b : bytes) b = static_cast<uint8_t>(random() >> 24);
  return bytes;
}

}  // namespace quorvel::bench
