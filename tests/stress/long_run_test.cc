// Ten hours of audio through one encoder and one decoder, frame by frame.
// After every frame the decoder's output must equal the encoder's own
// reconstruction and both sides must hold the same filters and history
// (lock step without drift); every hour the heap in use and the resident
// memory must be where they were after the first hour.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "decoder/decoder.h"
#include "encoder/encoder.h"
#include "tests/support/lock_step.h"
#include "tests/support/test_signals.h"

namespace quorvel {
namespace {

namespace signals = testing_support;

constexpr uint32_t kRate = 8000;
constexpr size_t kFramesPerHour = 3600 * kRate / kFrameSamples;  // 180 000
constexpr int kHours = 10;

// The audio: passes of about 27 s, each with its own gains, noise and tone:
// the speech clip at a normal level, a second of silence, the clip again
// loud enough to clip, noise, a full-scale square wave, a chirp and the clip
// near the floor.
class Programme {
 public:
  Programme() : speech_(signals::ReadWav(signals::DataPath("speech_8000.wav")).samples), rng_(20) {}

  bool ready() const { return speech_.size() > kRate; }

  void NextFrame(int16_t* out) {
    for (int i = 0; i < kFrameSamples; ++i) {
      if (at_ == pass_.size()) BuildPass();
      out[i] = pass_[at_++];
    }
  }

 private:
  void AddSpeech(double gain) {
    for (int16_t s : speech_) {
      pass_.push_back(static_cast<int16_t>(std::clamp(s * gain, -32768.0, 32767.0)));
    }
  }

  void BuildPass() {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    pass_.clear();
    at_ = 0;
    AddSpeech(0.3 + 1.4 * unit(rng_));
    pass_.insert(pass_.end(), kRate, 0);
    AddSpeech(3.0 + 5.0 * unit(rng_));
    const double noiseLevel = unit(rng_);
    for (int16_t s : signals::Noise(2 * kRate, static_cast<uint32_t>(rng_()))) {
      pass_.push_back(static_cast<int16_t>(s * noiseLevel));
    }
    const std::vector<int16_t> square = signals::Square(kRate, kRate, 50.0 + 400.0 * unit(rng_));
    pass_.insert(pass_.end(), square.begin(), square.end());
    const std::vector<int16_t> chirp = signals::Chirp(kRate, 3 * kRate);
    pass_.insert(pass_.end(), chirp.begin(), chirp.end());
    AddSpeech(0.002 + 0.01 * unit(rng_));
  }

  std::vector<int16_t> speech_;
  std::mt19937 rng_;
  std::vector<int16_t> pass_;
  size_t at_ = 0;
};

struct MemoryUse {
  size_t heapInUse;
  size_t residentBytes;
};

MemoryUse MeasureMemory() {
  MemoryUse use{mallinfo2().uordblks, 0};
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    unsigned long size = 0, resident = 0;
    if (std::fscanf(statm, "%lu %lu", &size, &resident) == 2) {
      use.residentBytes = resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
    }
    std::fclose(statm);
  }
  return use;
}

TEST(LongRunTest, TenHoursStayInLockStepInConstantMemory) {
  Programme programme;
  ASSERT_TRUE(programme.ready()) << "missing speech clip";
  EncoderState encoder;
  uint32_t perFrame = 0, frameBytes = 0;
  ASSERT_EQ(InitEncoder(encoder, kRate, perFrame, frameBytes), 0);
  ASSERT_EQ(perFrame, static_cast<uint32_t>(kFrameSamples));
  DecoderState decoder;
  InitDecoder(decoder);

  int16_t input[kFrameSamples];
  uint8_t frame[kFrameBytes];
  int16_t decoded[kFrameSamples];
  MemoryUse afterFirstHour{};
  for (int hour = 0; hour < kHours; ++hour) {
    for (size_t f = 0; f < kFramesPerHour; ++f) {
      programme.NextFrame(input);
      ASSERT_TRUE(signals::CodeFrameInLockStep(encoder, decoder, input, frame, decoded))
          << "out of lock step at frame " << f << " of hour " << hour;
    }
    const MemoryUse now = MeasureMemory();
    if (hour == 0) {
      afterFirstHour = now;
      continue;
    }
    // Nothing is allocated per frame, so the heap does not move at all; the
    // resident size may only vary by what the C library itself pages in.
    ASSERT_EQ(now.heapInUse, afterFirstHour.heapInUse) << "heap grew by hour " << hour;
    ASSERT_LE(now.residentBytes, afterFirstHour.residentBytes + (256u << 10))
        << "memory grew by hour " << hour;
  }
  FreeEncoderBuffers(encoder);
}

}  // namespace
}  // namespace quorvel
