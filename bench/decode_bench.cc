// Whole-frame decoding through the exported functions, one core. Reports
// times real time (frames decoded per second / 50) and the bytes of state
// that each codec instance holds.
#include <benchmark/benchmark.h>

#include <vector>

#include "api/codec_instance.h"
#include "api/quorvel.h"
#include "bench/bench_inputs.h"

namespace quorvel::bench {
namespace {

void ReportDecodeSpeed(benchmark::State& state, size_t framesPerIteration) {
  state.counters["x_real_time"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * framesPerIteration / kFramesPerSecond,
      benchmark::Counter::kIsRate);
  state.counters["instance_bytes"] = sizeof(QVCodec);
  state.counters["decoder_state_bytes"] = sizeof(DecoderState);
}

// Decodes `coded` again and again through one instance, as one long stream.
void DecodeStream(benchmark::State& state, const std::vector<uint8_t>& coded) {
  QVHandle codec = nullptr;
  QVOpenCodec2(&codec, 0);
  const QVAudioFormat format = {8000, 16, 1};
  if (codec == nullptr || coded.empty() || QVInitDecoder(codec, &format) != QV_OK) {
    state.SkipWithError("no decoder or no input");
    QVCloseCodec(codec);
    return;
  }
  const size_t frames = coded.size() / kFrameBytes;
  std::vector<int16_t> pcm(frames * kFrameSamples);
  for (auto _ : state) {
    uint32_t outputBytes = 0;
    QVDecode(codec, coded.data(), static_cast<uint32_t>(coded.size()), pcm.data(), &outputBytes, 0);
    benchmark::DoNotOptimize(pcm.data());
    benchmark::ClobberMemory();
  }
  QVFreeDecoder(codec);
  QVCloseCodec(codec);
  ReportDecodeSpeed(state, frames);
}

void BM_DecodeSpeech(benchmark::State& state) { DecodeStream(state, SpeechFrames()); }
BENCHMARK(BM_DecodeSpeech)->Unit(benchmark::kMicrosecond);

void BM_DecodeRandomFrames(benchmark::State& state) {
  static const std::vector<uint8_t> coded = RandomFrames(500);
  DecodeStream(state, coded);
}
BENCHMARK(BM_DecodeRandomFrames)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvel::bench
