// Streams advanced together: every stream of a group comes out bit for bit
// as it does alone, whatever the group's size, whoever else is in it, and
// however the members come and go.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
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

}  // namespace
}  // namespace quorvel
