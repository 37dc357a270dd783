// How well the decoder conceals lost frames, next to what a host can do
// without concealment: decode an all-zero frame in the lost one's place,
// decode the previous frame's bytes again, or output silence and leave the
// decoder untouched. Each answer is measured against the decode without
// loss, over coded streams given on the command line, at several random
// loss rates and burst lengths:
//   - segmental SNR over the whole stream, and over the 200 ms after each
//     loss (the frames that follow it, where the decoder falls back into
//     step with the encoder);
//   - frames after a loss until a frame's level is within 1 dB of the
//     decode without loss;
//   - for the concealment, lost and recovering frames whose peak exceeds
//     the peak of the 100 ms of output before the loss (there must be none).
//
//   concealment_quality [--markdown] STREAM.qvl...
//
// bench/concealment makes the streams (the bundled clips and espeak-ng
// voices) and runs this. It measures quality, not time.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "convert/frame_loss.h"
#include "quorvel.h"
#include "quorvel_extensions.h"
#include "tools/segmental_snr.h"

namespace {

using quorvel::tool::RandomLoss;
using quorvel::tool::SegmentalSnr;

constexpr size_t kFrameBytes = QV_FRAME_BYTES;
constexpr size_t kFrameSamples = QV_FRAME_SAMPLES;
constexpr size_t kAfterFrames = 10;      // 200 ms after a loss
constexpr size_t kBeforeFrames = 5;      // 100 ms before a loss
constexpr size_t kRecoveringFrames = 1;  // decoded frames after a loss held under its peak
constexpr double kSilenceRms = quorvel::tool::kSnrSilenceRms;
constexpr int kSeeds = 12;  // loss patterns per condition and stream

enum Method { kConceal, kZeroFrame, kRepeatFrame, kSilence, kMethods };
const char* const kMethodNames[kMethods] = {"concealment", "zero frame", "previous frame",
                                            "silence"};

struct Condition {
  const char* name;
  double percent;  // random loss: each frame lost with this chance; bursts: chance a burst starts
  int burst;       // 0: independent losses; else bursts of this many frames
};

const Condition kConditions[] = {
    {"1 % random", 1.0, 0},   {"3 % random", 3.0, 0},        {"5 % random", 5.0, 0},
    {"10 % random", 10.0, 0}, {"bursts of 2 (3 %)", 1.5, 2}, {"bursts of 3 (3 %)", 1.0, 3},
};

class Decoder {
 public:
  Decoder() {
    QVOpenCodec2(&handle_, 0);
    const QVAudioFormat format = {8000, 16, 1};
    if (handle_ == nullptr || QVInitDecoder(handle_, &format) != QV_OK) std::abort();
  }
  ~Decoder() { QVCloseCodec(handle_); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  void Decode(const uint8_t* frame, int16_t* pcm) {
    uint32_t bytes = 0;
    QVDecode(handle_, frame, kFrameBytes, pcm, &bytes, 0);
  }
  void Conceal(int16_t* pcm) {
    uint32_t bytes = 0;
    QVConcealFrame(handle_, pcm, &bytes);
  }

 private:
  QVHandle handle_ = nullptr;
};

std::vector<int16_t> Decode(const std::vector<uint8_t>& coded, const std::vector<bool>& lost,
                            Method method) {
  const size_t frames = coded.size() / kFrameBytes;
  std::vector<int16_t> pcm(frames * kFrameSamples, 0);
  Decoder decoder;
  const std::vector<uint8_t> zero(kFrameBytes, 0);
  const uint8_t* previous = zero.data();
  for (size_t f = 0; f < frames; ++f) {
    const uint8_t* frame = &coded[f * kFrameBytes];
    int16_t* out = &pcm[f * kFrameSamples];
    if (!lost[f]) {
      decoder.Decode(frame, out);
      previous = frame;
      continue;
    }
    switch (method) {
      case kConceal:
        decoder.Conceal(out);
        break;
      case kZeroFrame:
        decoder.Decode(zero.data(), out);
        break;
      case kRepeatFrame:
        decoder.Decode(previous, out);
        break;
      case kSilence:
      case kMethods:
        break;
    }
  }
  return pcm;
}

std::vector<bool> LossPattern(size_t frames, const Condition& condition, uint64_t seed) {
  RandomLoss draw(condition.percent, seed);
  std::vector<bool> lost(frames, false);
  for (size_t f = 0; f < frames; ++f) {
    if (!draw.NextLost()) continue;
    if (condition.burst == 0) {
      lost[f] = true;
      continue;
    }
    for (int b = 0; b < condition.burst && f < frames; ++b) lost[f++] = true;
  }
  return lost;
}

double Energy(const int16_t* pcm) {
  double sum = 0.0;
  for (size_t i = 0; i < kFrameSamples; ++i) sum += static_cast<double>(pcm[i]) * pcm[i];
  return sum;
}

int Peak(const int16_t* pcm, size_t count) {
  int peak = 0;
  for (size_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(int{pcm[i]}));
  return peak;
}

// Level within 1 dB, or both frames silent.
bool LevelMatches(const int16_t* out, const int16_t* reference) {
  const double silence = kSilenceRms * kSilenceRms * kFrameSamples;
  const double a = Energy(out);
  const double b = Energy(reference);
  if (a < silence && b < silence) return true;
  if (a == 0.0 || b == 0.0) return false;
  return std::fabs(10.0 * std::log10(a / b)) <= 1.0;
}

struct Figures {
  SegmentalSnr whole{1.0};
  SegmentalSnr after{1.0};
  double framesToMatch = 0.0;
  size_t losses = 0;
  size_t bursts = 0;  // concealment only: lost or recovering frames above the peak before
};

void Measure(const std::vector<int16_t>& reference, const std::vector<int16_t>& out,
             const std::vector<bool>& lost, Figures& figures, bool checkPeaks) {
  const size_t frames = lost.size();
  figures.whole.Add(reference.data(), out.data(), frames * kFrameSamples);
  std::vector<bool> after(frames, false);
  for (size_t f = 0; f < frames;) {
    if (!lost[f]) {
      ++f;
      continue;
    }
    const size_t first = f;
    while (f < frames && lost[f]) ++f;
    // f: the first frame that arrived after the loss.
    ++figures.losses;
    size_t match = 0;
    while (
        f + match < frames && match < kAfterFrames && !lost[f + match] &&
        !LevelMatches(&out[(f + match) * kFrameSamples], &reference[(f + match) * kFrameSamples])) {
      ++match;
    }
    figures.framesToMatch += static_cast<double>(match);
    for (size_t k = f; k < std::min(frames, f + kAfterFrames); ++k) after[k] = !lost[k];
    if (checkPeaks && first >= kBeforeFrames) {
      const int before =
          Peak(&out[(first - kBeforeFrames) * kFrameSamples], kBeforeFrames * kFrameSamples);
      const size_t end = std::min(frames, f + kRecoveringFrames);
      for (size_t k = first; k < end; ++k) {
        if (Peak(&out[k * kFrameSamples], kFrameSamples) > before) ++figures.bursts;
      }
    }
  }
  for (size_t f = 0; f < frames; ++f) {
    if (after[f])
      figures.after.Add(&reference[f * kFrameSamples], &out[f * kFrameSamples], kFrameSamples);
  }
}

std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "concealment_quality: %s: cannot open\n", path);
    std::exit(2);
  }
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::vector<uint8_t>> streams;
  for (int i = 1; i < argc; ++i) streams.push_back(ReadFile(argv[i]));
  if (streams.empty()) {
    std::fprintf(stderr, "usage: concealment_quality STREAM.qvl...\n");
    return 1;
  }
  constexpr size_t kConditionCount = sizeof kConditions / sizeof kConditions[0];
  std::vector<std::vector<Figures>> figures(kConditionCount, std::vector<Figures>(kMethods));
  size_t totalFrames = 0;
  for (const std::vector<uint8_t>& coded : streams) {
    const size_t frames = coded.size() / kFrameBytes;
    totalFrames += frames;
    const std::vector<int16_t> reference =
        Decode(coded, std::vector<bool>(frames, false), kConceal);
    for (size_t c = 0; c < kConditionCount; ++c) {
      for (int seed = 1; seed <= kSeeds; ++seed) {
        const std::vector<bool> lost =
            LossPattern(frames, kConditions[c], static_cast<uint64_t>(seed));
        for (int m = 0; m < kMethods; ++m) {
          const std::vector<int16_t> out = Decode(coded, lost, static_cast<Method>(m));
          Measure(reference, out, lost, figures[c][m], m == kConceal);
        }
      }
    }
  }

  std::printf("%zu streams, %.1f s of speech, %d loss patterns per condition and stream\n\n",
              streams.size(), static_cast<double>(totalFrames) / 50.0, kSeeds);
  const struct {
    const char* title;
    int kind;
  } kTables[] = {
      {"Segmental SNR against the decode without loss, whole stream (dB, higher is better)", 0},
      {"Segmental SNR over the 200 ms after each loss (dB, higher is better)", 1},
      {"Frames after a loss until the level is within 1 dB (fewer is better)", 2}};
  for (const auto& table : kTables) {
    std::printf("%s\n\n", table.title);
    std::printf("| %-18s |", "loss");
    for (const char* name : kMethodNames) std::printf(" %14s |", name);
    std::printf(" %14s |\n", "margin");
    std::printf("|%s|", std::string(20, '-').c_str());
    for (int m = 0; m <= kMethods; ++m) std::printf("%s:|", std::string(15, '-').c_str());
    std::printf("\n");
    for (size_t c = 0; c < kConditionCount; ++c) {
      double value[kMethods];
      for (int m = 0; m < kMethods; ++m) {
        const Figures& f = figures[c][m];
        value[m] = table.kind == 0 ? f.whole.MeanDb()
                   : table.kind == 1
                       ? f.after.MeanDb()
                       : f.framesToMatch / static_cast<double>(std::max<size_t>(f.losses, 1));
      }
      // Margin over the best of the three naive answers.
      double best = value[kZeroFrame];
      for (int m = kZeroFrame; m < kMethods; ++m) {
        best = table.kind == 2 ? std::min(best, value[m]) : std::max(best, value[m]);
      }
      std::printf("| %-18s |", kConditions[c].name);
      for (int m = 0; m < kMethods; ++m) std::printf(" %14.2f |", value[m]);
      std::printf(" %+14.2f |\n",
                  table.kind == 2 ? best - value[kConceal] : value[kConceal] - best);
    }
    std::printf("\n");
  }
  size_t losses = 0;
  size_t bursts = 0;
  for (size_t c = 0; c < kConditionCount; ++c) {
    losses += figures[c][kConceal].losses;
    bursts += figures[c][kConceal].bursts;
  }
  std::printf(
      "Losses concealed: %zu; lost or recovering frames above the peak of the 100 ms "
      "before the loss: %zu\n",
      losses, bursts);
  return bursts == 0 ? 0 : 3;
}
