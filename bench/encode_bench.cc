// Whole-frame encoding through the exported functions at each input rate,
// one core, and the encoder's hot blocks. Reports times real time (seconds
// of input encoded per second) and the bytes of state per encoder.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "api/codec_instance.h"
#include "api/quorvel.h"
#include "bench/bench_inputs.h"
#include "encoder/codebook_search.h"
#include "encoder/resampler.h"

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
    input[n] = static_cast<int16_t>(std::lround(9000.0 * (0.6 + 0.4 * std::sin(4.0 * t)) * std::sin(phase)));
  }
  return input;
}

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
    for (size_t f = 0; f < frames; ++f) QVEncode(codec, &input[f * perFrame], &coded[f * kFrameBytes]);
    benchmark::DoNotOptimize(coded.data());
    benchmark::ClobberMemory();
  }
  QVFreeEncoder(codec);
  QVCloseCodec(codec);
  state.counters["x_real_time"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * frames * perFrame / rate, benchmark::Counter::kIsRate);
  state.counters["encoder_state_bytes"] = sizeof(EncoderState);
  state.counters["instance_bytes"] = sizeof(QVCodec);
  state.counters["heap_bytes"] = kResamplerInputCapacity * 2 + kPrefilteredCapacity * 4 +
                                 kInterpolationGridCapacity * 4;
}
BENCHMARK(BM_Encode)->Arg(8000)->Arg(11025)->Arg(22050)->Arg(44100)->Unit(benchmark::kMillisecond);

// One vector's codebook search over all 128 shapes.
void BM_SearchCodebook(benchmark::State& state) {
  EnergyTable E;
  ComputeCodevectorEnergies({1.0f, 0.6f, 0.3f, 0.1f, 0.05f}, E);
  const float p[5] = {0.3f, -1.2f, 0.8f, 0.1f, -0.4f};
  for (auto _ : state) benchmark::DoNotOptimize(SearchCodebook(p, E, 128));
}
BENCHMARK(BM_SearchCodebook);

// The 128 filtered-shape energies, computed once per adaptation.
void BM_CodevectorEnergies(benchmark::State& state) {
  EnergyTable E;
  for (auto _ : state) {
    ComputeCodevectorEnergies({1.0f, 0.6f, 0.3f, 0.1f, 0.05f}, E);
    benchmark::DoNotOptimize(E.data());
  }
}
BENCHMARK(BM_CodevectorEnergies);

// One frame of input resampling at each converted rate.
void BM_ResampleInput(benchmark::State& state) {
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
BENCHMARK(BM_ResampleInput)->Arg(11025)->Arg(22050)->Arg(44100);

}  // namespace
}  // namespace quorvel::bench
