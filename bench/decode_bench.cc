// Whole-frame decoding through the exported functions, one core, then the
// same frame loop on each instruction set and many streams at once. Reports
// times real time (frames decoded per second / 50) and the bytes of state
// that each codec instance holds.
#include <benchmark/benchmark.h>

#include <vector>

#include "api/codec_instance.h"
#include "api/quorvel.h"
#include "bench/bench_inputs.h"
#include "bench/chosen_set.h"
#include "decoder/decoder.h"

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

// The one-stream frame loop itself on each instruction set (see
// chosen_set.h), the speech clip's frames again and again through the
// core's DecodeFrame.
void BM_DecodeFrame(benchmark::State& state) {
  ChosenSet chosen(state, 0);
  if (!chosen.supported()) return;
  const std::vector<uint8_t>& coded = SpeechFrames();
  const size_t frames = coded.size() / kFrameBytes;
  static DecoderState decoder;  // kept off the stack
  decoder = DecoderState{};
  InitDecoder(decoder);
  int16_t pcm[kFrameSamples];
  for (auto _ : state) {
    for (size_t f = 0; f < frames; ++f) DecodeFrame(decoder, &coded[f * kFrameBytes], pcm);
    benchmark::DoNotOptimize(pcm);
  }
  ReportDecodeSpeed(state, frames);
}
BENCHMARK(BM_DecodeFrame)->ArgName("set")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Many streams of speech on one core through the core's DecodeFrames, each
// stream starting at its own frame of the clip; x_real_time is the total
// over the streams.
void BM_DecodeStreams(benchmark::State& state) {
  const std::vector<uint8_t>& coded = SpeechFrames();
  const int streams = static_cast<int>(state.range(0));
  const int frames = static_cast<int>(coded.size() / kFrameBytes);
  std::vector<DecoderState> decoders(streams);
  std::vector<DecoderState*> states(streams);
  std::vector<const uint8_t*> input(streams);
  std::vector<int16_t> pcm(static_cast<size_t>(streams) * kFrameSamples);
  std::vector<int16_t*> output(streams);
  for (int s = 0; s < streams; ++s) {
    InitDecoder(decoders[s]);
    states[s] = &decoders[s];
    output[s] = pcm.data() + static_cast<size_t>(s) * kFrameSamples;
  }
  int frame = 0;
  for (auto _ : state) {
    for (int s = 0; s < streams; ++s) {
      input[s] = coded.data() + static_cast<size_t>((frame + 7 * s) % frames) * kFrameBytes;
    }
    DecodeFrames(states.data(), input.data(), output.data(), streams);
    frame = (frame + 1) % frames;
    benchmark::DoNotOptimize(pcm.data());
    benchmark::ClobberMemory();
  }
  ReportDecodeSpeed(state, static_cast<size_t>(streams));
}
BENCHMARK(BM_DecodeStreams)->ArgName("streams")->Arg(1)->Arg(4)->Arg(16)->Arg(64);

}  // namespace
}  // namespace quorvel::bench
