// The quorvel tool's rate converter: input at each common rate converted to
// 8000 Hz a second at a time, as a long file streams through it, reported
// as times real time; and the start-up that computes its filter.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "convert/rate_converter.h"

namespace {

void BM_ConvertOneSecondTo8000Hz(benchmark::State& state) {
  const auto rate = static_cast<uint32_t>(state.range(0));
  std::vector<double> input(rate);
  uint32_t noise = 1;
  for (double& sample : input) {
    noise = noise * 1664525u + 1013904223u;
    sample = static_cast<double>(noise >> 8) / 16777216.0 - 0.5;
  }
  quorvel::tool::RateConverter converter(rate, 8000, "bench");
  std::vector<double> output;
  output.reserve(9000);
  for (auto _ : state) {
    output.clear();
    converter.Process(input.data(), input.size(), output);
    benchmark::DoNotOptimize(output.data());
  }
  // One second of audio per iteration: items per second is times real time.
  state.SetItemsProcessed(state.iterations());
}

void BM_MakeConverter(benchmark::State& state) {
  const auto rate = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    quorvel::tool::RateConverter converter(rate, 8000, "bench");
    benchmark::DoNotOptimize(&converter);
  }
}

BENCHMARK(BM_ConvertOneSecondTo8000Hz)
    ->Arg(11025)
    ->Arg(16000)
    ->Arg(22050)
    ->Arg(44100)
    ->Arg(48000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeConverter)->Arg(11025)->Arg(44100)->Unit(benchmark::kMillisecond);

}  // namespace
