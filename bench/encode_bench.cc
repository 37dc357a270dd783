// Whole-frame encoding through the exported functions at each input rate,
// one core, then the same frame loop and the encoder's hot blocks on each
// instruction set. Reports times real time (seconds of input encoded per
// second) and the bytes of state per encoder.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "api/codec_instance.h"
#include "api/quorvel.h"
#include "bench/bench_inputs.h"
#include "bench/chosen_set.h"
#include "encoder/codebook_search.h"
#include "encoder/encoder.h"
#include "encoder/encoder_filtering.h"
#include "encoder/resampler.h"
#include "encoder/weighting_filter_lanes.h"
#include "processor/instruction_set.h"

namespace quorvel::bench {
namespace {

// Speech where a clip exists at the rate, else a chirp with a slow envelope.
std::vector<int16_t> EncoderInput(uint32_t rate) {
  std::vector<int16_t> input = SpeechClip(rate);
  if (!input.empty()) return input;
  input.resize(rate * 8);
  double phase = 0.0;
  for (size_t n = 0; n < input.size(); ++n) {
    const double t = static_cast<double>(n) / rate;
    phase += 2.0 * M_PI * (150.0 + 3000.0 * std::fmod(t / 4.0, 1.0)) / rate;
    input[n] = static_cast<int16_t>(
        std::lround(9000.0 * (0.6 + 0.4 * std::sin(4.0 * t)) * std::sin(phase)));
  }
  return input;
}

void SetRealTime(benchmark::State& state, size_t samplesPerIteration, uint32_t rate) {
  state.counters["x_real_time"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * samplesPerIteration / rate,
                         benchmark::Counter::kIsRate);
}

// Many streams at one rate on one core through the core's EncodeFrames, each
// stream starting at its own frame of the input; x_real_time is the total
// over the streams.
void BM_EncodeStreams(benchmark::State& state) {
  const auto rate = static_cast<uint32_t>(state.range(0));
  const int streams = static_cast<int>(state.range(1));
  const std::vector<int16_t> input = EncoderInput(rate);
  std::vector<EncoderState> encoders(streams);
  std::vector<EncoderState*> states(streams);
  std::vector<const int16_t*> frames(streams);
  std::vector<uint8_t> coded(static_cast<size_t>(streams) * kFrameBytes);
  std::vector<uint8_t*> outputs(streams);
  uint32_t samples = 0;
  for (int s = 0; s < streams; ++s) {
    uint32_t bytes = 0;
    if (InitEncoder(encoders[s], static_cast<int32_t>(rate), samples, bytes) != 0) {
      state.SkipWithError("no encoder");
      return;
    }
    states[s] = &encoders[s];
    outputs[s] = coded.data() + static_cast<size_t>(s) * kFrameBytes;
  }
  const size_t inputFrames = input.size() / samples;
  size_t frame = 0;
  for (auto _ : state) {
    for (int s = 0; s < streams; ++s) {
      frames[s] = input.data() + (frame + 7 * static_cast<size_t>(s)) % inputFrames * samples;
    }
    EncodeFrames(states.data(), frames.data(), outputs.data(), nullptr, streams);
    frame = (frame + 1) % inputFrames;
    benchmark::DoNotOptimize(coded.data());
    benchmark::ClobberMemory();
  }
  for (EncoderState& encoder : encoders) FreeEncoderBuffers(encoder);
  SetRealTime(state, static_cast<size_t>(streams) * samples, rate);
}
BENCHMARK(BM_EncodeStreams)
    ->ArgNames({"rate", "streams"})
    ->ArgsProduct({{8000}, {1, 4, 16, 64}})
    ->ArgsProduct({{11025, 22050, 44100}, {64}})
    ->Unit(benchmark::kMicrosecond);

void BM_Encode(benchmark::State& state) {
  const auto rate = static_cast<uint32_t>(state.range(0));
  const std::vector<int16_t> input = EncoderInput(rate);
  QVHandle codec = nullptr;
  QVOpenCodec2(&codec, 0);
  QVEncoderSetup setup{0, 0, {rate, 16, 1}};
  if (codec == nullptr || QVInitEncoder(codec, &setup) != QV_OK) {
    state.SkipWithError("no encoder");
    QVCloseCodec(codec);
    return;
  }
  const size_t perFrame = setup.inputSamplesPerFrame;
  const size_t frames = input.size() / perFrame;
  std::vector<uint8_t> coded(frames * kFrameBytes);
  for (auto _ : state) {
    for (size_t f = 0; f < frames; ++f)
      QVEncode(codec, &input[f * perFrame], &coded[f * kFrameBytes]);
    benchmark::DoNotOptimize(coded.data());
    benchmark::ClobberMemory();
  }
  QVFreeEncoder(codec);
  QVCloseCodec(codec);
  SetRealTime(state, frames * perFrame, rate);
  state.counters["encoder_state_bytes"] = sizeof(EncoderState);
  state.counters["instance_bytes"] = sizeof(QVCodec);
  state.counters["heap_bytes"] =
      kResamplerInputCapacity * 2 + kPrefilteredCapacity * 4 + kInterpolationGridCapacity * 4;
}
BENCHMARK(BM_Encode)->Arg(8000)->Arg(11025)->Arg(22050)->Arg(44100)->Unit(benchmark::kMillisecond);

// The frame loop itself on each instruction set: {rate, set}. 0 is the
// shape-by-shape and sample-by-sample form, 1 SSE2 (all the 32-bit Windows
// build has), 2 AVX2.
void BM_EncodeFrame(benchmark::State& state) {
  ChosenSet chosen(state, 1);
  if (!chosen.supported()) return;
  SelectInstructionSet(chosen.set());
  const auto rate = static_cast<int32_t>(state.range(0));
  const std::vector<int16_t> input = EncoderInput(static_cast<uint32_t>(rate));
  static EncoderState encoder;  // kept off the stack
  encoder = EncoderState{};
  uint32_t perFrame = 0, frameBytes = 0;
  InitEncoder(encoder, rate, perFrame, frameBytes);
  const size_t frames = input.size() / perFrame;
  uint8_t coded[kFrameBytes];
  for (auto _ : state) {
    for (size_t f = 0; f < frames; ++f) EncodeFrame(encoder, &input[f * perFrame], coded);
    benchmark::DoNotOptimize(coded);
  }
  FreeEncoderBuffers(encoder);
  SetRealTime(state, frames * perFrame, static_cast<uint32_t>(rate));
}
BENCHMARK(BM_EncodeFrame)->ArgsProduct({{8000, 44100}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// One vector's search, {shapes, set}. Each target is a new one and waits for
// the codeword before it, as in the encoder, where the next vector's target
// depends on this vector's reconstruction: the time is the search's latency.
void BM_SearchCodebook(benchmark::State& state) {
  ChosenSet chosen(state, 1);
  if (!chosen.supported()) return;
  const int searchSize = static_cast<int>(state.range(0));
  EnergyTable E;
  ComputeCodevectorEnergiesPlain({1.0f, 0.6f, 0.3f, 0.1f, 0.05f}, E);
  std::mt19937 random(5);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<float> targets(5 * 1024);
  for (float& v : targets) v = normal(random);
  size_t at = 0;
  Codeword previous = 0;
  for (auto _ : state) {
    float p[kVectorSize];
    // (previous >> 15) is 0; it only ties this target to the last codeword.
    for (int i = 0; i < kVectorSize; ++i)
      p[i] = targets[at + i] + static_cast<float>(previous >> 15);
    previous = SearchCodebook(p, E, searchSize);
    at = (at + kVectorSize) % targets.size();
  }
  benchmark::DoNotOptimize(previous);
}
BENCHMARK(BM_SearchCodebook)->ArgsProduct({{64, 128}, {0, 1, 2}});

// One vector's searches of a group of 16 streams, {shapes, set}: the
// targets are independent, as a group's are, so the time is the search's
// throughput, per stream.
void BM_SearchCodebookGroup(benchmark::State& state) {
  ChosenSet chosen(state, 1);
  if (!chosen.supported()) return;
  const int searchSize = static_cast<int>(state.range(0));
  constexpr int kStreams = 16;
  std::mt19937 random(5);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<EnergyTable> E(kStreams);
  for (EnergyTable& energies : E) {
    ImpulseResponseSet h = {1.0f, 0, 0, 0, 0};
    for (int i = 1; i < kVectorSize; ++i) h[i] = 0.5f * normal(random) / static_cast<float>(i);
    ComputeCodevectorEnergiesPlain(h, energies);
  }
  std::vector<float> targets(5 * 1024);
  for (float& v : targets) v = normal(random);
  size_t at = 0;
  Codeword codewords[kStreams];
  for (auto _ : state) {
    for (int s = 0; s < kStreams; ++s) {
      codewords[s] = SearchCodebook(&targets[at], E[s], searchSize);
      at = (at + kVectorSize) % targets.size();
    }
    benchmark::DoNotOptimize(codewords);
  }
  state.SetItemsProcessed(state.iterations() * kStreams);
}
BENCHMARK(BM_SearchCodebookGroup)->ArgsProduct({{64, 128}, {1, 2}});

// The backward-filtered targets of a group of 16 streams, {set}: each
// stream's target through its own impulse response. The time is per group.
void BM_BackwardFilterTarget(benchmark::State& state) {
  ChosenSet chosen(state, 0);
  if (!chosen.supported()) return;
  constexpr int kStreams = 16;
  std::mt19937 random(9);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  ImpulseResponseSet h[kStreams];
  float u[kStreams][kVectorSize];
  float p[kStreams][kVectorSize];
  for (int s = 0; s < kStreams; ++s) {
    h[s] = {1.0f, 0, 0, 0, 0};
    for (int i = 1; i < kVectorSize; ++i) h[s][i] = 0.5f * normal(random);
    for (float& v : u[s]) v = 100.0f * normal(random);
  }
  for (auto _ : state) {
    for (int s = 0; s < kStreams; ++s) BackwardFilterTarget(h[s], u[s], p[s]);
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BackwardFilterTarget)->DenseRange(0, 2, 2);

// The 128 filtered-shape energies, computed once per adaptation.
void BM_CodevectorEnergies(benchmark::State& state) {
  ChosenSet chosen(state, 0);
  if (!chosen.supported()) return;
  EnergyTable E;
  for (auto _ : state) {
    ComputeCodevectorEnergies({1.0f, 0.6f, 0.3f, 0.1f, 0.05f}, E);
    benchmark::DoNotOptimize(E.data());
  }
}
BENCHMARK(BM_CodevectorEnergies)->DenseRange(0, 2);

// A weighting filter of random coefficients whose poles keep its outputs in
// range over many vectors.
struct RandomFilter {
  WeightingCoefficientSet N;
  WeightingCoefficientSet D;
};
RandomFilter RandomStableFilter(std::mt19937& random, std::uniform_real_distribution<float>& unit) {
  RandomFilter filter;
  filter.N[0] = filter.D[0] = 1.0f;
  for (int i = 1; i <= kWeightingOrder; ++i) {
    filter.N[i] = 0.9f * unit(random);
    filter.D[i] = 0.6f * unit(random);
  }
  return filter;
}

// One vector's weighting runs and search targets of a group, {streams,
// set}: each stream's input and zero-input response through its own
// filter, the streams side by side in the group's lanes, and the targets
// made from them. The time is per call, that is per vector of the whole
// group.
void BM_WeightingFilterLanes(benchmark::State& state) {
  ChosenSet chosen(state, 1);
  if (!chosen.supported()) return;
  SelectInstructionSet(chosen.set());
  const int streams = static_cast<int>(state.range(0));
  std::mt19937 random(3);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  float in[kWeightingPaths][kStreamsPerGroup][kVectorSize];
  float sigma[kStreamsPerGroup];
  float p[kStreamsPerGroup][kVectorSize];
  const float* x[kWeightingPaths][kStreamsPerGroup];
  static WeightingLanes lanes;
  ClearWeightingLanes(lanes, streams);
  for (int s = 0; s < streams; ++s) {
    const RandomFilter filter = RandomStableFilter(random, unit);
    EnterWeightingCoefficients(lanes, s, filter.N, filter.D);
    EnterImpulseResponse(lanes, s, {1.0f, 0.6f, 0.3f, 0.1f, 0.05f});
    sigma[s] = 10.0f + 100.0f * std::fabs(unit(random));
    for (int path = 0; path < kWeightingPaths; ++path) {
      PoleZeroMemory memory;
      for (float& v : memory.input) v = 1000.0f * unit(random);
      for (float& v : memory.output) v = 1000.0f * unit(random);
      EnterWeightingMemory(lanes, s, static_cast<WeightingPath>(path), memory);
      for (float& v : in[path][s]) v = 1000.0f * unit(random);
      x[path][s] = in[path][s];
    }
  }
  const WeightingLanes start = lanes;
  int64_t calls = 0;
  for (auto _ : state) {
    // The input path's memory moves on; start afresh now and then so that
    // its values stay in range.
    if (++calls % 64 == 0) lanes = start;
    SearchTargetLanes(lanes, x[kInputPath], x[kReconstructionPath], sigma, p);
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WeightingFilterLanes)
    ->ArgNames({"streams", "set"})
    ->ArgsProduct({{1, 4, 16}, {0, 1, 2}});

// One vector's move of the reconstruction paths of a group, {streams,
// set}: each stream's excitation through its filter from zero memory,
// added to the zero-input response kept in the lanes, and the path's
// memory moved on. The time is per call, that is per vector of the group.
void BM_WeightingAdvanceLanes(benchmark::State& state) {
  ChosenSet chosen(state, 1);
  if (!chosen.supported()) return;
  SelectInstructionSet(chosen.set());
  const int streams = static_cast<int>(state.range(0));
  std::mt19937 random(5);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  float excitation[kStreamsPerGroup][kVectorSize];
  float reconstruction[kStreamsPerGroup][kVectorSize];
  float zeroInput[kStreamsPerGroup][kVectorSize];
  float sigma[kStreamsPerGroup];
  const float* x[kStreamsPerGroup];
  const float* q[kStreamsPerGroup];
  const float* r[kStreamsPerGroup];
  static WeightingLanes lanes;
  ClearWeightingLanes(lanes, streams);
  for (int s = 0; s < streams; ++s) {
    const RandomFilter filter = RandomStableFilter(random, unit);
    EnterWeightingCoefficients(lanes, s, filter.N, filter.D);
    for (int k = 0; k < kVectorSize; ++k) {
      zeroInput[s][k] = 1000.0f * unit(random);
      excitation[s][k] = 1000.0f * unit(random);
      reconstruction[s][k] = 1000.0f * unit(random);
    }
    q[s] = zeroInput[s];
    x[s] = excitation[s];
    r[s] = reconstruction[s];
    sigma[s] = 1.0f;
  }
  // A search target leaves each stream's zero-input response in the lanes,
  // as the encoder's vector does before its update.
  float p[kStreamsPerGroup][kVectorSize];
  SearchTargetLanes(lanes, x, q, sigma, p);
  for (auto _ : state) {
    AdvanceReconstructionLanes(lanes, x, r);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WeightingAdvanceLanes)
    ->ArgNames({"streams", "set"})
    ->ArgsProduct({{1, 4, 16}, {0, 1, 2}});

// One frame of input resampling at each converted rate, {rate, set}.
void BM_ResampleInput(benchmark::State& state) {
  ChosenSet chosen(state, 1);
  if (!chosen.supported()) return;
  SelectInstructionSet(chosen.set());
  const auto rate = static_cast<int32_t>(state.range(0));
  Resampler resampler;
  PrepareResampler(resampler, rate, std::malloc);
  const std::vector<int16_t> input = EncoderInput(static_cast<uint32_t>(rate));
  float working[kFrameSamples];
  for (auto _ : state) {
    ResampleInput(resampler, input.data(), working);
    benchmark::DoNotOptimize(working);
  }
  FreeResamplerBuffers(resampler);
}
BENCHMARK(BM_ResampleInput)->ArgsProduct({{11025, 22050, 44100}, {0, 1, 2}});

}  // namespace
}  // namespace quorvel::bench
