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
//   - overshoot: lost frames and frames of the 200 ms after a loss whose
//     peak exceeds the peak of the decode without loss in the same frame
//     by more than 3 dB (frames whose peak without loss is under -40 dBFS
//     aside), and runs whose decode exceeds the overall peak of the decode
//     without loss;
//   - for the concealment, lost frames and the first frame after a loss
//     whose peak exceeds the peak of the 100 ms of output before the loss
//     (there must be none).
//
//   concealment_quality [--jobs N] [--seeds N] [--figure-data DIR] STREAM.qvl...
//
// --figure-data writes DIR/snr.csv (segmental SNR of every answer at every
// loss rate) and DIR/burst.csv (one burst of three lost frames in the first
// stream, drawn as waveforms), which bench/concealment_figure.py plots.
// bench/concealment makes the streams (the bundled clips and espeak-ng
// voices) and runs this. It measures quality, not time.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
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
// Overshoot: a frame louder than without loss by more than 3 dB, among the
// frames whose peak without loss reaches -40 dBFS (327 of 32768).
constexpr double kOvershootDb = 3.0;
constexpr int kQuietPeak = 328;

enum Method { kConceal, kZeroFrame, kRepeatFrame, kSilence, kMethods };
const char* const kMethodNames[kMethods] = {"concealment", "zero frame", "previous frame",
                                            "silence"};

struct Condition {
  const char* name;
  double percent;  // random loss: each frame lost with this chance; bursts: chance a burst starts
  int burst;       // 0: independent losses; else bursts of this many frames
};

const Condition kConditions[] = {
    {"1 % random", 1.0, 0},        {"3 % random", 3.0, 0},        {"5 % random", 5.0, 0},
    {"10 % random", 10.0, 0},      {"15 % random", 15.0, 0},      {"20 % random", 20.0, 0},
    {"bursts of 2 (3 %)", 1.5, 2}, {"bursts of 3 (3 %)", 1.0, 3}, {"bursts of 5 (3 %)", 0.6, 5},
};
constexpr size_t kConditionCount = sizeof kConditions / sizeof kConditions[0];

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

// Segmental SNR summed over runs: every run's segments count alike.
struct SnrSum {
  double sumDb = 0.0;
  size_t segments = 0;

  void Add(const SegmentalSnr& snr) {
    const size_t measured = snr.measuredSegments();
    if (measured == 0) return;
    sumDb += snr.MeanDb() * static_cast<double>(measured);
    segments += measured;
  }
  void Add(const SnrSum& other) {
    sumDb += other.sumDb;
    segments += other.segments;
  }
  double MeanDb() const { return segments == 0 ? NAN : sumDb / static_cast<double>(segments); }
};

struct Figures {
  SnrSum whole;
  SnrSum after;
  double framesToMatch = 0.0;
  size_t losses = 0;
  size_t aboveBefore = 0;  // lost or first recovering frames above the peak before
  // Frames after a loss and lost frames loud enough to judge, and those of
  // them more than 3 dB above the decode without loss.
  size_t checkedFrames = 0;
  size_t overshootFrames = 0;
  size_t checkedLostFrames = 0;
  size_t overshootLostFrames = 0;
  double worstOvershootDb = 0.0;
  size_t runs = 0;
  size_t overshootRuns = 0;  // runs above the overall peak of the decode without loss

  void Add(const Figures& other) {
    whole.Add(other.whole);
    after.Add(other.after);
    framesToMatch += other.framesToMatch;
    losses += other.losses;
    aboveBefore += other.aboveBefore;
    checkedFrames += other.checkedFrames;
    overshootFrames += other.overshootFrames;
    checkedLostFrames += other.checkedLostFrames;
    overshootLostFrames += other.overshootLostFrames;
    worstOvershootDb = std::max(worstOvershootDb, other.worstOvershootDb);
    runs += other.runs;
    overshootRuns += other.overshootRuns;
  }
};

// Counts frame k of `out` if the decode without loss is loud enough there,
// and as an overshoot if `out` is more than 3 dB louder.
void CheckOvershoot(const std::vector<int16_t>& reference, const std::vector<int16_t>& out,
                    size_t k, bool lost, Figures& figures) {
  const int expected = Peak(&reference[k * kFrameSamples], kFrameSamples);
  if (expected < kQuietPeak) return;
  ++(lost ? figures.checkedLostFrames : figures.checkedFrames);
  const int peak = Peak(&out[k * kFrameSamples], kFrameSamples);
  const double db = 20.0 * std::log10(static_cast<double>(peak) / expected);
  if (db <= kOvershootDb) return;
  ++(lost ? figures.overshootLostFrames : figures.overshootFrames);
  if (!lost) figures.worstOvershootDb = std::max(figures.worstOvershootDb, db);
}

void Measure(const std::vector<int16_t>& reference, const std::vector<int16_t>& out,
             const std::vector<bool>& lost, Figures& figures, bool checkPeakBefore) {
  const size_t frames = lost.size();
  SegmentalSnr whole(1.0);
  whole.Add(reference.data(), out.data(), frames * kFrameSamples);
  figures.whole.Add(whole);
  ++figures.runs;
  if (Peak(out.data(), out.size()) > Peak(reference.data(), reference.size()))
    ++figures.overshootRuns;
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
    for (size_t k = first; k < f; ++k) CheckOvershoot(reference, out, k, true, figures);
    // A frame within 200 ms of two losses counts once, after the later.
    for (size_t k = f; k < std::min(frames, f + kAfterFrames) && !lost[k]; ++k) {
      after[k] = true;
      CheckOvershoot(reference, out, k, false, figures);
    }
    if (checkPeakBefore && first >= kBeforeFrames) {
      const int before =
          Peak(&out[(first - kBeforeFrames) * kFrameSamples], kBeforeFrames * kFrameSamples);
      const size_t end = std::min(frames, f + kRecoveringFrames);
      for (size_t k = first; k < end; ++k) {
        if (Peak(&out[k * kFrameSamples], kFrameSamples) > before) ++figures.aboveBefore;
      }
    }
  }
  SegmentalSnr afterLoss(1.0);
  for (size_t f = 0; f < frames; ++f) {
    if (after[f])
      afterLoss.Add(&reference[f * kFrameSamples], &out[f * kFrameSamples], kFrameSamples);
  }
  figures.after.Add(afterLoss);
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

using Table = std::vector<std::vector<Figures>>;  // [condition][method]

// Every condition, seed and answer on one stream.
Table MeasureStream(const std::vector<uint8_t>& coded, int seeds) {
  Table table(kConditionCount, std::vector<Figures>(kMethods));
  const size_t frames = coded.size() / kFrameBytes;
  const std::vector<int16_t> reference = Decode(coded, std::vector<bool>(frames, false), kConceal);
  for (size_t c = 0; c < kConditionCount; ++c) {
    for (int seed = 1; seed <= seeds; ++seed) {
      const std::vector<bool> lost =
          LossPattern(frames, kConditions[c], static_cast<uint64_t>(seed));
      for (int m = 0; m < kMethods; ++m) {
        const std::vector<int16_t> out = Decode(coded, lost, static_cast<Method>(m));
        Measure(reference, out, lost, table[c][m], m == kConceal);
      }
    }
  }
  return table;
}

// The streams measured on `jobs` threads, summed in the streams' order so
// that the figures do not depend on the threads.
Table MeasureStreams(const std::vector<std::vector<uint8_t>>& streams, int seeds, int jobs) {
  std::vector<Table> perStream(streams.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t s = next++; s < streams.size(); s = next++)
      perStream[s] = MeasureStream(streams[s], seeds);
  };
  std::vector<std::thread> threads;
  for (int j = 1; j < jobs; ++j) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
  Table total(kConditionCount, std::vector<Figures>(kMethods));
  for (const Table& table : perStream) {
    for (size_t c = 0; c < kConditionCount; ++c) {
      for (int m = 0; m < kMethods; ++m) total[c][m].Add(table[c][m]);
    }
  }
  return total;
}

void PrintTables(const Table& figures) {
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

  std::printf(
      "Overshoot: frames of the 200 ms after a loss more than 3 dB above the decode without "
      "loss (of the frames where it reaches -40 dBFS) and the largest excess among them; lost "
      "frames more than 3 dB above it; runs above its overall peak\n\n");
  std::printf("| %-18s |", "loss");
  for (const char* name : kMethodNames) std::printf(" %26s |", name);
  std::printf("\n|%s|", std::string(20, '-').c_str());
  for (int m = 0; m < kMethods; ++m) std::printf("%s:|", std::string(27, '-').c_str());
  std::printf("\n");
  Figures all[kMethods];
  for (size_t c = 0; c < kConditionCount; ++c) {
    for (int m = 0; m < kMethods; ++m) all[m].Add(figures[c][m]);
  }
  for (size_t c = 0; c <= kConditionCount; ++c) {
    std::printf("| %-18s |", c < kConditionCount ? kConditions[c].name : "all");
    for (int m = 0; m < kMethods; ++m) {
      const Figures& f = c < kConditionCount ? figures[c][m] : all[m];
      char cell[64];
      std::snprintf(cell, sizeof cell, "%zu, %+.1f dB; %zu; %zu", f.overshootFrames,
                    f.worstOvershootDb, f.overshootLostFrames, f.overshootRuns);
      std::printf(" %26s |", cell);
    }
    std::printf("\n");
  }
  std::printf("\nJudged: %zu frames after a loss, %zu lost frames, %zu runs\n\n",
              all[kConceal].checkedFrames, all[kConceal].checkedLostFrames, all[kConceal].runs);
}

// Segmental SNR of every answer at every condition, for the figure.
void WriteSnr(const Table& figures, const std::string& path) {
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) {
    std::fprintf(stderr, "concealment_quality: %s: cannot write\n", path.c_str());
    std::exit(2);
  }
  std::fprintf(out, "condition,percent,burst,method,whole_db,after_db\n");
  for (size_t c = 0; c < kConditionCount; ++c) {
    const Condition& condition = kConditions[c];
    for (int m = 0; m < kMethods; ++m) {
      std::fprintf(out, "%s,%g,%d,%s,%.4f,%.4f\n", condition.name,
                   condition.percent * (condition.burst == 0 ? 1 : condition.burst),
                   condition.burst, kMethodNames[m], figures[c][m].whole.MeanDb(),
                   figures[c][m].after.MeanDb());
    }
  }
  std::fclose(out);
}

// Three frames lost in the loudest stretch of the stream (away from its
// ends), every answer's samples from 100 ms before the loss to 240 ms
// after its start.
void WriteBurst(const std::vector<uint8_t>& coded, const std::string& name,
                const std::string& path) {
  constexpr size_t kBurst = 3;
  constexpr size_t kShownBefore = 5;
  constexpr size_t kShownAfter = 12;
  const size_t frames = coded.size() / kFrameBytes;
  if (frames < kShownBefore + kShownAfter + 20) return;
  const std::vector<int16_t> reference = Decode(coded, std::vector<bool>(frames, false), kConceal);
  size_t start = kShownBefore + 10;
  double loudest = -1.0;
  for (size_t f = kShownBefore + 10; f + kShownAfter < frames; ++f) {
    double energy = 0.0;
    for (size_t k = f; k < f + kBurst; ++k) energy += Energy(&reference[k * kFrameSamples]);
    if (energy > loudest) {
      loudest = energy;
      start = f;
    }
  }
  std::vector<bool> lost(frames, false);
  for (size_t k = start; k < start + kBurst; ++k) lost[k] = true;
  std::vector<std::vector<int16_t>> out;
  for (int m = 0; m < kMethods; ++m) out.push_back(Decode(coded, lost, static_cast<Method>(m)));
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    std::fprintf(stderr, "concealment_quality: %s: cannot write\n", path.c_str());
    std::exit(2);
  }
  std::fprintf(file, "# frames %zu-%zu of %s\nms,lost,lossless", start, start + kBurst - 1,
               name.c_str());
  for (const char* name : kMethodNames) std::fprintf(file, ",%s", name);
  std::fprintf(file, "\n");
  for (size_t n = (start - kShownBefore) * kFrameSamples; n < (start + kShownAfter) * kFrameSamples;
       ++n) {
    std::fprintf(file, "%.3f,%d,%d", static_cast<double>(n) / 8.0, lost[n / kFrameSamples] ? 1 : 0,
                 reference[n]);
    for (int m = 0; m < kMethods; ++m) std::fprintf(file, ",%d", out[m][n]);
    std::fprintf(file, "\n");
  }
  std::fclose(file);
}

int Usage() {
  std::fprintf(stderr,
               "usage: concealment_quality [--jobs N] [--seeds N] [--figure-data DIR] "
               "STREAM.qvl...\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::vector<uint8_t>> streams;
  std::vector<std::string> names;
  std::string figureData;
  int jobs = 1;
  int seeds = 12;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--jobs" || arg == "--seeds" || arg == "--figure-data") && i + 1 < argc) {
      const char* value = argv[++i];
      if (arg == "--figure-data") {
        figureData = value;
        continue;
      }
      const int number = std::atoi(value);
      if (number < 1) return Usage();
      (arg == "--jobs" ? jobs : seeds) = number;
      continue;
    }
    if (arg.rfind("--", 0) == 0) return Usage();
    streams.push_back(ReadFile(argv[i]));
    names.push_back(arg);
  }
  if (streams.empty()) return Usage();

  const Table figures = MeasureStreams(streams, seeds, jobs);
  size_t totalFrames = 0;
  for (const std::vector<uint8_t>& coded : streams) totalFrames += coded.size() / kFrameBytes;
  std::printf("%zu streams, %.1f s of speech, %d loss patterns per condition and stream\n\n",
              streams.size(), static_cast<double>(totalFrames) / 50.0, seeds);
  PrintTables(figures);

  if (!figureData.empty()) {
    WriteSnr(figures, figureData + "/snr.csv");
    const std::string first = names.front();
    WriteBurst(streams.front(), first.substr(first.find_last_of('/') + 1),
               figureData + "/burst.csv");
  }

  size_t losses = 0;
  size_t aboveBefore = 0;
  for (size_t c = 0; c < kConditionCount; ++c) {
    losses += figures[c][kConceal].losses;
    aboveBefore += figures[c][kConceal].aboveBefore;
  }
  std::printf(
      "Losses concealed: %zu; lost or first recovering frames above the peak of the 100 ms "
      "before the loss: %zu\n",
      losses, aboveBefore);
  return aboveBefore == 0 ? 0 : 3;
}
