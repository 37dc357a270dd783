// Streams advanced together: every stream of a group comes out bit for bit
// as it does alone, whatever the group's size, whoever else is in it, and
// however the members come and go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "encoder/encoder.h"
#include "tests/support/test_signals.h"

namespace quorvel {
namespace {

using testing_support::Chirp;
using testing_support::DataPath;
using testing_support::Noise;
using testing_support::ReadWav;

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
    {"FullStreamGroup", Steady(kStreamGroup, 4)},
    {"PastStreamGroup", Steady(kStreamGroup + 3, 4)},
    {"ComeAndGo", ComeAndGo(24)},
    {"AdaptationsOutOfStep", Shifted(7)},
};

INSTANTIATE_TEST_SUITE_P(Groups, DecodeFramesTest, testing::ValuesIn(kGroupCases),
                         [](const testing::TestParamInfo<GroupCase>& info) {
                           return std::string(info.param.name);
                         });

// One member of an encoder group: its input rate and signal, the frames it
// codes from frame `offset` of that signal on, and the group frame at which
// it joins.
struct EncoderPlan {
  int32_t rate;
  Source source;  // speech, noise, or for kRandomFrames a chirp
  int offset;
  int frames;
  int joins;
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

const EncoderGroupCase kEncoderGroupCases[] = {
    {"One8000", SteadyAt(8000, 1, 6)},
    {"Five8000", SteadyAt(8000, 5, 6)},
    {"Five11025", SteadyAt(11025, 5, 4)},
    {"Five22050", SteadyAt(22050, 5, 4)},
    {"Five44100", SteadyAt(44100, 5, 4)},
    {"PastStreamGroup8000", SteadyAt(8000, kStreamGroup + 2, 3)},
    {"MixedComeAndGo", MixedComeAndGo(20)},
};

INSTANTIATE_TEST_SUITE_P(Groups, EncodeFramesTest, testing::ValuesIn(kEncoderGroupCases),
                         [](const testing::TestParamInfo<EncoderGroupCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quorvel
