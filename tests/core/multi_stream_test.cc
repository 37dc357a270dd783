// Streams advanced together: every stream of a group comes out bit for bit
// as it does alone, whatever the group's size, whoever else is in it, and
// however the members come and go. Alone, a stream runs the one-stream
// frame loop over each block's one-stream forms; together, the streams run
// the group loop over the group forms: the two loops are held against
// each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "adaptation/gain_prediction_lanes.h"
#include "decoder/decoder.h"
#include "encoder/encoder.h"
#include "processor/instruction_set.h"
#include "reconstruction/reconstruction_group.h"
#include "reconstruction/synthesis_filter_lanes.h"
#include "tests/support/instruction_sets.h"
#include "tests/support/test_signals.h"

namespace quorvel {
namespace {

using testing_support::Chirp;
using testing_support::DataPath;
using testing_support::FloatBits;
using testing_support::Noise;
using testing_support::ReadWav;

// A value's bits, any NaN as one: which of two NaN operands an addition
// passes on is the compiler's choice of operand order, and no NaN reaches
// the codec's output.
uint32_t ValueBits(float value) {
  return std::isnan(value) ? FloatBits(std::numeric_limits<float>::quiet_NaN()) : FloatBits(value);
}

template <size_t N>
bool SameValues(const std::array<float, N>& a, const std::array<float, N>& b) {
  for (size_t i = 0; i < N; ++i) {
    if (ValueBits(a[i]) != ValueBits(b[i])) return false;
  }
  return true;
}

enum class Source { kSpeech, kNoise, kRandomFrames };

// The coded stream a decoder stream reads: speech and noise coded by the
// encoder alone, or pseudo-random bytes.
const std::vector<uint8_t>& CodedSource(Source source) {
  static const auto coded = [] {
    auto encodeAlone = [](const std::vector<int16_t>& pcm) {
      auto encoder = std::make_unique<EncoderState>();
      uint32_t samples = 0, bytes = 0;
      InitEncoder(*encoder, kSampleRate, samples, bytes);
      std::vector<uint8_t> out;
      for (size_t at = 0; at + kFrameSamples <= pcm.size(); at += kFrameSamples) {
        uint8_t frame[kFrameBytes];
        EncodeFrame(*encoder, pcm.data() + at, frame);
        out.insert(out.end(), frame, frame + kFrameBytes);
      }
      FreeEncoderBuffers(*encoder);
      return out;
    };
    std::vector<std::vector<uint8_t>> all;
    all.push_back(encodeAlone(ReadWav(DataPath("speech_8000.wav")).samples));
    all.push_back(encodeAlone(Noise(60 * kFrameSamples, 5)));
    all.push_back(testing_support::RandomFrames(60, 11));
    return all;
  }();
  return coded[static_cast<int>(source)];
}

// One member of a group: what it decodes (`frames` frames of `source` from
// frame `offset` on), the group frame at which it joins, and whether its
// adaptation runs four vectors out of step with a fresh decoder's.
struct StreamPlan {
  Source source;
  int offset;
  int frames;
  int joins;
  bool shifted;
};

struct GroupCase {
  const char* name;
  std::vector<StreamPlan> streams;
};

std::unique_ptr<DecoderState> NewDecoder(const StreamPlan& plan) {
  auto state = std::make_unique<DecoderState>();
  InitDecoder(*state);
  if (plan.shifted) state->adaptation.AdaptationToggle = 1;
  return state;
}

const uint8_t* FrameOf(const StreamPlan& plan, int f) {
  const std::vector<uint8_t>& coded = CodedSource(plan.source);
  const size_t frames = coded.size() / kFrameBytes;
  return coded.data() + (plan.offset + f) % frames * kFrameBytes;
}

std::vector<int16_t> DecodeAlone(const StreamPlan& plan) {
  auto state = NewDecoder(plan);
  std::vector<int16_t> pcm(static_cast<size_t>(plan.frames) * kFrameSamples);
  for (int f = 0; f < plan.frames; ++f) {
    DecodeFrame(*state, FrameOf(plan, f), pcm.data() + static_cast<size_t>(f) * kFrameSamples);
  }
  return pcm;
}

class DecodeFramesTest : public testing::TestWithParam<GroupCase> {};

TEST_P(DecodeFramesTest, EveryStreamAsAlone) {
  const std::vector<StreamPlan>& plans = GetParam().streams;
  int lastFrame = 0;
  for (const StreamPlan& plan : plans) lastFrame = std::max(lastFrame, plan.joins + plan.frames);
  std::vector<std::unique_ptr<DecoderState>> states(plans.size());
  std::vector<std::vector<int16_t>> pcm(plans.size());
  for (int t = 0; t < lastFrame; ++t) {
    // The members of this frame, in plan order: a member that has left
    // gives its place in the arrays to the next.
    std::vector<DecoderState*> group;
    std::vector<const uint8_t*> frames;
    std::vector<int16_t*> out;
    for (size_t s = 0; s < plans.size(); ++s) {
      const StreamPlan& plan = plans[s];
      if (t < plan.joins || t >= plan.joins + plan.frames) continue;
      if (t == plan.joins) {
        states[s] = NewDecoder(plan);
        pcm[s].resize(static_cast<size_t>(plan.frames) * kFrameSamples);
      }
      group.push_back(states[s].get());
      frames.push_back(FrameOf(plan, t - plan.joins));
      out.push_back(pcm[s].data() + static_cast<size_t>(t - plan.joins) * kFrameSamples);
    }
    DecodeFrames(group.data(), frames.data(), out.data(), static_cast<int>(group.size()));
  }
  for (size_t s = 0; s < plans.size(); ++s) {
    EXPECT_EQ(pcm[s], DecodeAlone(plans[s])) << "stream " << s;
  }
}

// `count` streams that all run the whole time, sources in turn.
std::vector<StreamPlan> Steady(int count, int frames) {
  std::vector<StreamPlan> plans;
  for (int s = 0; s < count; ++s) {
    plans.push_back({static_cast<Source>(s % 3), 3 * s, frames, 0, false});
  }
  return plans;
}

// Streams of different lengths that start and end at different frames:
// the group grows and shrinks, and later streams take the places of
// finished ones.
std::vector<StreamPlan> ComeAndGo(int count) {
  std::vector<StreamPlan> plans;
  for (int s = 0; s < count; ++s) {
    plans.push_back({static_cast<Source>(s % 3), 5 * s, 2 + (s * 7) % 9, (s * 5) % 11, false});
  }
  return plans;
}

std::vector<StreamPlan> Shifted(int count) {
  std::vector<StreamPlan> plans = Steady(count, 6);
  for (size_t s = 1; s < plans.size(); s += 2) plans[s].shifted = true;
  return plans;
}

const GroupCase kGroupCases[] = {
    {"One", Steady(1, 8)},
    {"Three", Steady(3, 8)},
    {"FullSolveGroup", Steady(4, 8)},
    {"PastSolveGroup", Steady(5, 8)},
    {"FullStreamGroup", Steady(kStreamsPerGroup, 4)},
    {"PastStreamGroup", Steady(kStreamsPerGroup + 3, 4)},
    {"OnePastStreamGroup", Steady(kStreamsPerGroup + 1, 3)},
    {"ComeAndGo", ComeAndGo(24)},
    {"AdaptationsOutOfStep", Shifted(7)},
};

INSTANTIATE_TEST_SUITE_P(Groups, DecodeFramesTest, testing::ValuesIn(kGroupCases),
                         [](const testing::TestParamInfo<GroupCase>& info) {
                           return std::string(info.param.name);
                         });

// The group forms of the reconstruction and gain kernels against their
// one-stream forms, on every instruction set: groups of every size up to
// past two quads, whose streams mix filters that the reordered
// zero-input sum settles with ones it must sum again in increasing lag
// (near-cancelling outputs, zeros, values that are not finite).
enum class StreamFilter { kSpeechLike, kCancelling, kSilent, kNotFinite };

struct StreamValues {
  SynthesisCoefficientSet a{};
  SynthesisMemoryBuffer memory{};
  float e[kVectorSize];
  float q[kVectorSize];
  SampleRing history{};
  int slot;
  LogGainState logGains;
  GainCoefficientSet g{};
};

StreamValues MakeStreamValues(StreamFilter filter, std::mt19937& random) {
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  StreamValues v;
  v.a[0] = 1.0f;
  for (int i = 1; i <= kSynthesisOrder; ++i) v.a[i] = 1.8f * unit(random) * std::pow(0.9f, i);
  for (float& m : v.memory) m = std::nearbyint(4095.0f * unit(random) * 64.0f) / 64.0f;
  switch (filter) {
    case StreamFilter::kSpeechLike:
      break;
    case StreamFilter::kCancelling: {
      // a36 chosen so that the first output nearly cancels.
      double partial = 0.0;
      for (int i = 1; i < kSynthesisOrder; ++i)
        partial += static_cast<double>(v.a[i]) * v.memory[i - 1];
      if (v.memory[kSynthesisOrder - 1] == 0.0f) v.memory[kSynthesisOrder - 1] = 1.0f;
      v.a[kSynthesisOrder] = static_cast<float>(-partial / v.memory[kSynthesisOrder - 1]);
      break;
    }
    case StreamFilter::kSilent:
      v.memory.fill(random() % 2 ? 0.0f : -0.0f);
      break;
    case StreamFilter::kNotFinite:
      v.memory[random() % kSynthesisOrder] = std::numeric_limits<float>::quiet_NaN();
      break;
  }
  // Excitation up to a gain of 1000, and for some streams far beyond, where
  // the log-gain takes more decade steps than a gain-scaled vector needs.
  const float loudness = filter == StreamFilter::kCancelling ? 9.0e6f : 900.0f;
  for (float& x : v.e) x = loudness * unit(random);
  for (float& x : v.q) x = 5000.0f * unit(random);
  v.slot = kVectorSize * static_cast<int>(random() % kHistorySlots);
  ResetLogGains(v.logGains);
  for (float& x : v.logGains.GainPredictorMemory) x = 30.0f * unit(random);
  for (int i = 1; i <= kGainPredictorOrder; ++i) v.g[i] = unit(random) / i;
  return v;
}

class GroupKernelTest : public testing::TestWithParam<InstructionSet> {
 protected:
  void SetUp() override { ASSERT_EQ(SelectInstructionSet(GetParam()), GetParam()); }
  void TearDown() override { SelectInstructionSet(SupportedInstructionSet()); }
};

TEST_P(GroupKernelTest, EveryStreamAsItsOneStreamForm) {
  const StreamFilter filters[] = {StreamFilter::kSpeechLike, StreamFilter::kCancelling,
                                  StreamFilter::kSpeechLike, StreamFilter::kSilent,
                                  StreamFilter::kNotFinite};
  std::mt19937 random(21);
  // Every count of a group and one past it, where the streams run in
  // several groups.
  for (int count = 1; count <= kStreamsPerGroup + 1; ++count) {
    for (int trial = 0; trial < 300; ++trial) {
      std::vector<StreamValues> group, alone;
      for (int s = 0; s < count; ++s) {
        group.push_back(MakeStreamValues(filters[(s * 3 + trial) % 5], random));
      }
      alone = group;

      std::vector<SynthesisMemoryBuffer*> memory;
      std::vector<SampleRing*> history;
      std::vector<LogGainState*> logGains;
      std::vector<const GainCoefficientSet*> g;
      std::vector<int> slots, logGainSlots;
      std::vector<const float*> e;
      std::vector<float*> q, z, y;
      std::vector<float> zeroInput(count * kVectorSize), zeroState(count * kVectorSize),
          reconstructed(count * kVectorSize), sigma(count), sigmaKept(count);
      for (int s = 0; s < count; ++s) {
        StreamValues& v = group[s];
        memory.push_back(&v.memory);
        history.push_back(&v.history);
        logGains.push_back(&v.logGains);
        g.push_back(&v.g);
        slots.push_back(v.slot);
        logGainSlots.push_back(v.slot / kVectorSize);
        e.push_back(v.e);
        q.push_back(&zeroInput[s * kVectorSize]);
        z.push_back(&zeroState[s * kVectorSize]);
        y.push_back(&reconstructed[s * kVectorSize]);
      }
      std::vector<const SynthesisMemoryBuffer*> past(memory.begin(), memory.end());
      std::vector<WideSynthesisCoefficients> widened(count);
      std::vector<const WideSynthesisCoefficients*> wide;
      std::vector<const SynthesisCoefficientSet*> a;
      for (int s = 0; s < count; ++s) {
        WidenSynthesisCoefficients(group[s].a, widened[s]);
        wide.push_back(&widened[s]);
        a.push_back(&group[s].a);
      }
      SynthesisZeroInput(wide.data(), past.data(), q.data(), count);
      SynthesisZeroState(a.data(), e.data(), z.data(), count);
      std::vector<const float*> given, zeroStates;
      for (int s = 0; s < count; ++s) {
        given.push_back(group[s].q);
        zeroStates.push_back(z[s]);
      }
      StoreReconstruction(given.data(), zeroStates.data(), memory.data(), history.data(),
                          slots.data(), y.data(), count);
      // The gain steps take the streams of one group at a time.
      for (int first = 0; first < count; first += kStreamsPerGroup) {
        const int streams = std::min(count - first, kStreamsPerGroup);
        GainMemoryLanes gainMemory{};
        for (int s = 0; s < streams; ++s) EnterGainMemory(*logGains[first + s], s, gainMemory);
        PredictGain(gainMemory, g.data() + first, sigma.data() + first, streams);
        // The same prediction from coefficients kept in lanes.
        GainCoefficientLanes coefficientLanes{};
        for (int s = 0; s < streams; ++s) EnterGainCoefficients(*g[first + s], s, coefficientLanes);
        PredictGain(gainMemory, coefficientLanes, sigmaKept.data() + first, streams);
        UpdateLogGains(logGains.data() + first, gainMemory, e.data() + first,
                       logGainSlots.data() + first, streams);
        for (int s = 0; s < streams; ++s) LeaveGainMemory(gainMemory, s, *logGains[first + s]);
      }

      for (int s = 0; s < count; ++s) {
        StreamValues& v = alone[s];
        float qAlone[kVectorSize], zAlone[kVectorSize], yAlone[kVectorSize];
        SynthesisZeroInput(v.a, v.memory, qAlone);
        SynthesisZeroState(v.a, v.e, zAlone);
        StoreReconstruction(v.q, zAlone, v.memory, v.history, v.slot, yAlone);
        const float sigmaAlone = PredictGain(v.logGains, v.g);
        UpdateLogGains(v.logGains, v.e, v.slot / kVectorSize);
        const std::string where = "count " + std::to_string(count) + " trial " +
                                  std::to_string(trial) + " stream " + std::to_string(s);
        for (int n = 0; n < kVectorSize; ++n) {
          ASSERT_EQ(ValueBits(q[s][n]), ValueBits(qAlone[n])) << where << " q" << n;
          ASSERT_EQ(ValueBits(z[s][n]), ValueBits(zAlone[n])) << where << " z" << n;
          ASSERT_EQ(ValueBits(y[s][n]), ValueBits(yAlone[n])) << where << " y" << n;
        }
        ASSERT_TRUE(SameValues(group[s].memory, v.memory)) << where;
        ASSERT_TRUE(SameValues(group[s].history, v.history)) << where;
        ASSERT_EQ(ValueBits(sigma[s]), ValueBits(sigmaAlone)) << where;
        ASSERT_EQ(ValueBits(sigmaKept[s]), ValueBits(sigmaAlone)) << where;
        ASSERT_EQ(0, std::memcmp(&group[s].logGains, &v.logGains, sizeof v.logGains)) << where;
      }
    }
  }
}

// A group kept in lanes for many vectors, around the ring of rows more than
// once, against each stream alone: its streams' coefficients replaced part
// way, silent streams (whose zero outputs are summed again every vector)
// and streams that are not finite among them, and every memory written
// back as the group ends.
TEST_P(GroupKernelTest, GroupOverManyVectorsAsEachStreamAlone) {
  const StreamFilter filters[] = {StreamFilter::kSpeechLike, StreamFilter::kCancelling,
                                  StreamFilter::kSilent, StreamFilter::kSpeechLike,
                                  StreamFilter::kNotFinite};
  constexpr int kVectors = 21;  // past the ring of rows twice
  std::mt19937 random(33);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int count = 1; count <= kStreamsPerGroup; ++count) {
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<StreamFilter> kind;
      std::vector<StreamValues> alone;
      std::vector<BackwardAdaptationState> adaptation(count);
      std::vector<SynthesisMemoryBuffer> memory(count);
      for (int s = 0; s < count; ++s) {
        kind.push_back(filters[(s * 3 + trial) % 5]);
        alone.push_back(MakeStreamValues(kind[s], random));
        adaptation[s].SynthesisCoefficients = alone[s].a;
        adaptation[s].SampleHistory = alone[s].history;
        memory[s] = alone[s].memory;
      }
      const std::string where =
          "count " + std::to_string(count) + " trial " + std::to_string(trial);
      {
        struct Member {
          BackwardAdaptationState& adaptation;
          SynthesisMemoryBuffer& SynthesisMemory;
        };
        std::vector<Member> members;
        std::vector<Member*> memberOf;
        for (int s = 0; s < count; ++s) members.push_back({adaptation[s], memory[s]});
        for (Member& member : members) memberOf.push_back(&member);
        ReconstructionGroup group(memberOf.data(), count);
        for (int v = 0; v < kVectors; ++v) {
          if (v == kVectors / 2) {
            // Every other stream takes a new coefficient set.
            uint32_t adapted = 0;
            for (int s = 0; s < count; s += 2) {
              const StreamValues fresh = MakeStreamValues(StreamFilter::kSpeechLike, random);
              alone[s].a = fresh.a;
              adaptation[s].SynthesisCoefficients = fresh.a;
              adapted |= uint32_t{1} << s;
            }
            group.EnterSynthesisCoefficients(adapted);
          }
          float q[kStreamsPerGroup][kVectorSize], z[kStreamsPerGroup][kVectorSize],
              y[kStreamsPerGroup][kVectorSize];
          float* qOf[kStreamsPerGroup];
          float* zOf[kStreamsPerGroup];
          float* yOf[kStreamsPerGroup];
          const float* eOf[kStreamsPerGroup];
          int slots[kStreamsPerGroup];
          for (int s = 0; s < count; ++s) {
            StreamValues& a = alone[s];
            for (float& x : a.e)
              x = kind[s] == StreamFilter::kSilent ? 0.0f : 900.0f * unit(random);
            a.slot = kVectorSize * ((a.slot / kVectorSize + 1) % kHistorySlots);
            qOf[s] = q[s];
            zOf[s] = z[s];
            yOf[s] = y[s];
            eOf[s] = a.e;
            slots[s] = a.slot;
          }
          SynthesisZeroInput(group, qOf);
          const float* const* given = qOf;
          Reconstruct(group, given, eOf, zOf, slots, yOf);
          for (int s = 0; s < count; ++s) {
            StreamValues& a = alone[s];
            float qAlone[kVectorSize], zAlone[kVectorSize], yAlone[kVectorSize];
            SynthesisZeroInput(a.a, a.memory, qAlone);
            SynthesisZeroState(a.a, a.e, zAlone);
            StoreReconstruction(qAlone, zAlone, a.memory, a.history, a.slot, yAlone);
            const std::string at =
                where + " vector " + std::to_string(v) + " stream " + std::to_string(s);
            for (int n = 0; n < kVectorSize; ++n) {
              ASSERT_EQ(ValueBits(q[s][n]), ValueBits(qAlone[n])) << at << " q" << n;
              ASSERT_EQ(ValueBits(z[s][n]), ValueBits(zAlone[n])) << at << " z" << n;
              ASSERT_EQ(ValueBits(y[s][n]), ValueBits(yAlone[n])) << at << " y" << n;
            }
          }
        }
      }
      for (int s = 0; s < count; ++s) {
        ASSERT_TRUE(SameValues(memory[s], alone[s].memory)) << where << " stream " << s;
        ASSERT_TRUE(SameValues(adaptation[s].SampleHistory, alone[s].history))
            << where << " stream " << s;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, GroupKernelTest,
                         testing::ValuesIn(testing_support::SupportedInstructionSets()),
                         [](const testing::TestParamInfo<InstructionSet>& info) {
                           return std::string(InstructionSetName(info.param));
                         });

// One member of an encoder group: its input rate and signal, the frames it
// codes from frame `offset` of that signal on, the group frame at which it
// joins, and whether its adaptation (and so the vector at which its staged
// sets take over) runs four vectors out of step with a fresh encoder's.
struct EncoderPlan {
  int32_t rate;
  Source source;  // speech, noise, or for kRandomFrames a chirp
  int offset;
  int frames;
  int joins;
  bool shifted = false;
};

struct EncoderGroupCase {
  const char* name;
  std::vector<EncoderPlan> streams;
};

const std::vector<int16_t>& EncoderInput(int32_t rate, Source source) {
  static const auto inputs = [] {
    std::vector<std::vector<int16_t>> all;
    for (int32_t rate : {8000, 11025, 22050, 44100}) {
      const size_t length = static_cast<size_t>(rate) * 2;  // 2 s
      std::vector<int16_t> speech;
      if (rate == 8000 || rate == 44100) {
        speech = ReadWav(DataPath("speech_" + std::to_string(rate) + ".wav")).samples;
      }
      if (speech.empty()) speech = Chirp(rate, length);
      all.push_back(speech);
      all.push_back(Noise(length, static_cast<uint32_t>(rate)));
      all.push_back(Chirp(rate, length));
    }
    return all;
  }();
  const int rateIndex = rate == 8000 ? 0 : rate == 11025 ? 1 : rate == 22050 ? 2 : 3;
  return inputs[rateIndex * 3 + static_cast<int>(source)];
}

struct EncoderRun {
  std::vector<uint8_t> coded;
  std::vector<float> reconstruction;
};

std::unique_ptr<EncoderState> NewEncoder(const EncoderPlan& plan, uint32_t& samples) {
  auto state = std::make_unique<EncoderState>();
  uint32_t bytes = 0;
  EXPECT_EQ(InitEncoder(*state, plan.rate, samples, bytes), 0);
  if (plan.shifted) state->adaptation.AdaptationToggle = 1;
  return state;
}

const int16_t* InputFrame(const EncoderPlan& plan, uint32_t samples, int f) {
  const std::vector<int16_t>& input = EncoderInput(plan.rate, plan.source);
  const size_t frames = input.size() / samples;
  return input.data() + (plan.offset + f) % frames * samples;
}

EncoderRun EncodeAlone(const EncoderPlan& plan) {
  uint32_t samples = 0;
  auto state = NewEncoder(plan, samples);
  EncoderRun run;
  run.coded.resize(static_cast<size_t>(plan.frames) * kFrameBytes);
  run.reconstruction.resize(static_cast<size_t>(plan.frames) * kFrameSamples);
  for (int f = 0; f < plan.frames; ++f) {
    EncodeFrame(*state, InputFrame(plan, samples, f),
                run.coded.data() + static_cast<size_t>(f) * kFrameBytes,
                run.reconstruction.data() + static_cast<size_t>(f) * kFrameSamples);
  }
  FreeEncoderBuffers(*state);
  return run;
}

class EncodeFramesTest : public testing::TestWithParam<EncoderGroupCase> {};

TEST_P(EncodeFramesTest, EveryStreamAsAlone) {
  const std::vector<EncoderPlan>& plans = GetParam().streams;
  int lastFrame = 0;
  for (const EncoderPlan& plan : plans) lastFrame = std::max(lastFrame, plan.joins + plan.frames);
  std::vector<std::unique_ptr<EncoderState>> states(plans.size());
  std::vector<uint32_t> samples(plans.size());
  std::vector<EncoderRun> runs(plans.size());
  for (int t = 0; t < lastFrame; ++t) {
    std::vector<EncoderState*> group;
    std::vector<const int16_t*> inputs;
    std::vector<uint8_t*> outputs;
    std::vector<float*> reconstructions;
    for (size_t s = 0; s < plans.size(); ++s) {
      const EncoderPlan& plan = plans[s];
      if (t < plan.joins || t >= plan.joins + plan.frames) continue;
      if (t == plan.joins) {
        states[s] = NewEncoder(plan, samples[s]);
        runs[s].coded.resize(static_cast<size_t>(plan.frames) * kFrameBytes);
        runs[s].reconstruction.resize(static_cast<size_t>(plan.frames) * kFrameSamples);
      }
      const int f = t - plan.joins;
      group.push_back(states[s].get());
      inputs.push_back(InputFrame(plan, samples[s], f));
      outputs.push_back(runs[s].coded.data() + static_cast<size_t>(f) * kFrameBytes);
      reconstructions.push_back(runs[s].reconstruction.data() +
                                static_cast<size_t>(f) * kFrameSamples);
    }
    EncodeFrames(group.data(), inputs.data(), outputs.data(), reconstructions.data(),
                 static_cast<int>(group.size()));
  }
  for (size_t s = 0; s < plans.size(); ++s) {
    const EncoderRun alone = EncodeAlone(plans[s]);
    EXPECT_EQ(runs[s].coded, alone.coded) << "stream " << s;
    ASSERT_EQ(runs[s].reconstruction.size(), alone.reconstruction.size());
    EXPECT_EQ(0, std::memcmp(runs[s].reconstruction.data(), alone.reconstruction.data(),
                             alone.reconstruction.size() * sizeof(float)))
        << "stream " << s;
    if (states[s]) FreeEncoderBuffers(*states[s]);
  }
}

// `count` streams at `rate` that all run the whole time, signals in turn.
std::vector<EncoderPlan> SteadyAt(int32_t rate, int count, int frames) {
  std::vector<EncoderPlan> plans;
  for (int s = 0; s < count; ++s) {
    plans.push_back({rate, static_cast<Source>(s % 3), 4 * s, frames, 0});
  }
  return plans;
}

// Every rate in one group, members of different lengths coming and going.
std::vector<EncoderPlan> MixedComeAndGo(int count) {
  const int32_t rates[] = {8000, 11025, 22050, 44100};
  std::vector<EncoderPlan> plans;
  for (int s = 0; s < count; ++s) {
    plans.push_back(
        {rates[s % 4], static_cast<Source>(s % 3), 3 * s, 2 + (s * 5) % 7, (s * 3) % 8});
  }
  return plans;
}

std::vector<EncoderPlan> ShiftedAt(int32_t rate, int count) {
  std::vector<EncoderPlan> plans = SteadyAt(rate, count, 4);
  for (size_t s = 1; s < plans.size(); s += 2) plans[s].shifted = true;
  return plans;
}

const EncoderGroupCase kEncoderGroupCases[] = {
    {"One8000", SteadyAt(8000, 1, 6)},
    {"Five8000", SteadyAt(8000, 5, 6)},
    {"Five11025", SteadyAt(11025, 5, 4)},
    {"Five22050", SteadyAt(22050, 5, 4)},
    {"Five44100", SteadyAt(44100, 5, 4)},
    {"PastStreamGroup8000", SteadyAt(8000, kStreamsPerGroup + 2, 3)},
    {"OnePastStreamGroup8000", SteadyAt(8000, kStreamsPerGroup + 1, 3)},
    {"MixedComeAndGo", MixedComeAndGo(20)},
    {"AdaptationsOutOfStep", ShiftedAt(8000, 9)},
};

INSTANTIATE_TEST_SUITE_P(Groups, EncodeFramesTest, testing::ValuesIn(kEncoderGroupCases),
                         [](const testing::TestParamInfo<EncoderGroupCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quorvel
