// One benchmark per hot block of the decoder and of the adaptation that
// both sides run, on the state of a decoder part-way through the speech
// clip, so filters, windows and solvers work on realistic values. The
// encoder's own blocks (search, weighting, resampler) are timed in
// encode_bench.cc. Last, the floating-point environment guard of every entry.
#include <benchmark/benchmark.h>

#include <array>
#include <cfenv>
#include <vector>

#include "adaptation/adaptation_cycle.h"
#include "adaptation/gain_prediction_lanes.h"
#include "adaptation/gain_scaling.h"
#include "adaptation/hybrid_window_fast.h"
#include "adaptation/levinson_durbin_lanes.h"
#include "bench/bench_inputs.h"
#include "decoder/decoder.h"
#include "decoder/vector_synthesis.h"
#include "frame/codebooks.h"
#include "processor/float_environment.h"

namespace quorvel::bench {
namespace {

// A decoder after the first 200 frames of the speech clip (4 s).
const DecoderState& WarmDecoder() {
  static const DecoderState warm = [] {
    DecoderState state;
    InitDecoder(state);
    const std::vector<uint8_t>& coded = SpeechFrames();
    int16_t pcm[kFrameSamples];
    const size_t frames = std::min<size_t>(200, coded.size() / kFrameBytes);
    for (size_t f = 0; f < frames; ++f) DecodeFrame(state, &coded[f * kFrameBytes], pcm);
    return state;
  }();
  return warm;
}

GatheredHistory WarmGathered() {
  GatheredHistory gathered;
  GatherHistory(WarmDecoder().adaptation, gathered);
  return gathered;
}

void BM_SynthesisZeroInput(benchmark::State& state) {
  const DecoderState& warm = WarmDecoder();
  float q[kVectorSize];
  for (auto _ : state) {
    SynthesisZeroInput(warm.adaptation.SynthesisCoefficients, warm.SynthesisMemory, q);
    benchmark::DoNotOptimize(q);
  }
}
BENCHMARK(BM_SynthesisZeroInput);

// The zero-input response of several streams at once through the group
// form, each stream a warm decoder; items are stream-vectors.
void BM_SynthesisZeroInputStreams(benchmark::State& state) {
  const int streams = static_cast<int>(state.range(0));
  std::vector<DecoderState> decoders(streams, WarmDecoder());
  std::vector<DecoderState*> members(streams);
  for (int s = 0; s < streams; ++s) members[s] = &decoders[s];
  VectorGroup group(members.data(), streams);
  for (auto _ : state) {
    SynthesisZeroInput(group, group.q);
    benchmark::DoNotOptimize(group.zeroInput);
  }
  state.SetItemsProcessed(state.iterations() * streams);
}
BENCHMARK(BM_SynthesisZeroInputStreams)->ArgName("streams")->Arg(1)->Arg(4)->Arg(16);

// The end of a vector for several streams at once: the zero-state
// response and the reconstruction stored, each stream a warm decoder.
void BM_SynthesisZeroStateStreams(benchmark::State& state) {
  const int streams = static_cast<int>(state.range(0));
  std::vector<DecoderState> decoders(streams, WarmDecoder());
  std::vector<DecoderState*> members(streams);
  for (int s = 0; s < streams; ++s) members[s] = &decoders[s];
  VectorGroup group(members.data(), streams);
  std::vector<int> slots(streams);
  for (int s = 0; s < streams; ++s) {
    for (int n = 0; n < kVectorSize; ++n) {
      group.excitation[s][n] = 100.0f * static_cast<float>((s + n) % 7 - 3);
      group.zeroInput[s][n] = 50.0f * static_cast<float>((s * n) % 5 - 2);
    }
    slots[s] = decoders[s].adaptation.historySlot;
  }
  for (auto _ : state) {
    Reconstruct(group, group.q, group.e, group.z, slots.data(), group.y);
    benchmark::DoNotOptimize(group.reconstructed);
  }
  state.SetItemsProcessed(state.iterations() * streams);
}
BENCHMARK(BM_SynthesisZeroStateStreams)->ArgName("streams")->Arg(1)->Arg(4)->Arg(16);

// One whole vector: zero-input response, codevector, gain, log-gain,
// zero-state response, reconstruction and PCM.
void BM_DecodeVector(benchmark::State& state) {
  DecoderState decoder = WarmDecoder();
  const std::vector<uint8_t> coded = RandomFrames(1);
  FrameCodewords codewords;
  UnpackFrame(codewords, coded.data());
  int16_t pcm[kVectorSize];
  WideSynthesisCoefficients wide;
  WidenSynthesisCoefficients(decoder.adaptation.SynthesisCoefficients, wide);
  int v = 0;
  for (auto _ : state) {
    DecodeVector(decoder, wide, codewords[v], pcm);
    v = (v + 1) % kVectorsPerFrame;
    benchmark::DoNotOptimize(pcm);
  }
}
BENCHMARK(BM_DecodeVector);

// The same vector for several streams at once through the group forms,
// each stream a warm decoder; items are stream-vectors.
void BM_DecodeVectorsStreams(benchmark::State& state) {
  const int streams = static_cast<int>(state.range(0));
  std::vector<DecoderState> decoders(streams, WarmDecoder());
  std::vector<DecoderState*> members(streams);
  for (int s = 0; s < streams; ++s) members[s] = &decoders[s];
  VectorGroup group(members.data(), streams);
  const std::vector<uint8_t> coded = RandomFrames(1);
  FrameCodewords codewords;
  UnpackFrame(codewords, coded.data());
  // Stream s takes the frame's codewords from codeword s on.
  std::vector<FrameCodewords> frames(streams);
  for (int s = 0; s < streams; ++s) {
    for (int v = 0; v < kVectorsPerFrame; ++v) frames[s][v] = codewords[(v + s) % kVectorsPerFrame];
  }
  std::vector<int16_t> pcm(static_cast<size_t>(streams) * kFrameSamples);
  std::vector<int16_t*> out(streams);
  for (int s = 0; s < streams; ++s) out[s] = pcm.data() + s * kFrameSamples;
  int v = 0;
  for (auto _ : state) {
    DecodeVectors(group, frames.data(), v, out.data());
    v = (v + 1) % kVectorsPerFrame;
    benchmark::DoNotOptimize(pcm.data());
  }
  state.SetItemsProcessed(state.iterations() * streams);
}
BENCHMARK(BM_DecodeVectorsStreams)->ArgName("streams")->Arg(1)->Arg(4)->Arg(16);

// The windowed buffer of one configuration, as HybridWindow forms it.
template <typename Window>
std::vector<float> Windowed(const Window& window, const float* table) {
  std::vector<float> x(window.buffer.size());
  for (size_t i = 0; i < x.size(); ++i) x[i] = window.buffer[i] * table[i];
  return x;
}

// Arguments: order M, block start, block end (the blocks that occur).
void BM_BlockAutocorrelation(benchmark::State& state) {
  const int M = static_cast<int>(state.range(0));
  const int first = static_cast<int>(state.range(1));
  const int end = static_cast<int>(state.range(2));
  const BackwardAdaptationState& warm = WarmDecoder().adaptation;
  const std::vector<float> x = M == kSynthesisOrder
                                   ? Windowed(warm.synthesisWindow, SynthesisWindow.data())
                                   : Windowed(warm.gainWindow, GainWindow.data());
  std::vector<float> padded(std::max<size_t>(x.size(), end), 0.5f);
  std::copy(x.begin(), x.end(), padded.begin());
  std::array<float, kSynthesisOrder + 1> P;
  for (auto _ : state) {
    BlockAutocorrelation(padded.data(), first, end, M, P.data());
    benchmark::DoNotOptimize(P);
  }
}
BENCHMARK(BM_BlockAutocorrelation)
    ->ArgNames({"M", "first", "end"})
    ->Args({36, 36, 76})   // synthesis: the block entering the recursion
    ->Args({36, 76, 111})  // synthesis: the explicit part
    ->Args({10, 10, 18})   // gain
    ->Args({10, 18, 38})
    ->Args({10, 10, 50})  // weighting
    ->Args({10, 50, 80});

template <typename Window, size_t Length, size_t Order>
void RunHybridWindow(benchmark::State& state, Window window, const std::array<float, Length>& table,
                     double decay, const float* newValues) {
  std::array<float, Order + 1> R;
  for (auto _ : state) {
    HybridWindow(window, newValues, decay, table, R);
    benchmark::DoNotOptimize(R);
  }
}

void BM_HybridWindowSynthesis(benchmark::State& state) {
  const GatheredHistory gathered = WarmGathered();
  RunHybridWindow<SynthesisWindowState, SynthesisWindowState::kLength, kSynthesisOrder>(
      state, WarmDecoder().adaptation.synthesisWindow, SynthesisWindow, kSynthesisWindowDecay,
      gathered.samples.data());
}
BENCHMARK(BM_HybridWindowSynthesis);

void BM_HybridWindowGain(benchmark::State& state) {
  const GatheredHistory gathered = WarmGathered();
  RunHybridWindow<GainWindowState, GainWindowState::kLength, kGainPredictorOrder>(
      state, WarmDecoder().adaptation.gainWindow, GainWindow, kGainWindowDecay,
      gathered.logGains.data());
}
BENCHMARK(BM_HybridWindowGain);

// The weighting analysis sees input samples; the reconstruction stands in.
void BM_HybridWindowWeighting(benchmark::State& state) {
  const GatheredHistory gathered = WarmGathered();
  WeightingWindowState window{};
  std::array<float, kWeightingOrder + 1> R;
  for (int i = 0; i < 3; ++i) {
    HybridWindow(window, gathered.samples.data(), kWeightingWindowDecay, WeightingWindow, R);
  }
  RunHybridWindow<WeightingWindowState, WeightingWindowState::kLength, kWeightingOrder>(
      state, window, WeightingWindow, kWeightingWindowDecay, gathered.samples.data());
}
BENCHMARK(BM_HybridWindowWeighting);

// Solvers on the autocorrelation of the warm decoder's next adaptation.
template <size_t Order, typename Window, size_t Length>
std::array<float, Order + 1> NextAutocorrelation(Window window,
                                                 const std::array<float, Length>& table,
                                                 double decay, const float* newValues) {
  std::array<float, Order + 1> R;
  HybridWindow(window, newValues, decay, table, R);
  return R;
}

template <size_t Order>
void RunSolver(benchmark::State& state, bool (*solve)(const float*, float*, int),
               const std::array<float, Order + 1>& R) {
  std::array<float, Order + 1> a;
  if (!solve(R.data(), a.data(), Order)) {
    state.SkipWithError("the solve fails on this input");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(solve(R.data(), a.data(), Order));
    benchmark::DoNotOptimize(a);
  }
}

void BM_LevinsonDurbinLong36(benchmark::State& state) {
  const GatheredHistory gathered = WarmGathered();
  RunSolver<kSynthesisOrder>(state, LevinsonDurbinLong,
                             NextAutocorrelation<kSynthesisOrder>(
                                 WarmDecoder().adaptation.synthesisWindow, SynthesisWindow,
                                 kSynthesisWindowDecay, gathered.samples.data()));
}
BENCHMARK(BM_LevinsonDurbinLong36);

void BM_LevinsonDurbinShort10(benchmark::State& state) {
  const GatheredHistory gathered = WarmGathered();
  RunSolver<kGainPredictorOrder>(
      state, LevinsonDurbinShort,
      NextAutocorrelation<kGainPredictorOrder>(WarmDecoder().adaptation.gainWindow, GainWindow,
                                               kGainWindowDecay, gathered.logGains.data()));
}
BENCHMARK(BM_LevinsonDurbinShort10);

// The decoder's two solves, one after the other and side by side.
void BM_LevinsonDurbinPair(benchmark::State& state) {
  const GatheredHistory gathered = WarmGathered();
  const BackwardAdaptationState& warm = WarmDecoder().adaptation;
  SynthesisAnalysis synthesis;
  GainAnalysis gain;
  synthesis.R = NextAutocorrelation<kSynthesisOrder>(
      warm.synthesisWindow, SynthesisWindow, kSynthesisWindowDecay, gathered.samples.data());
  gain.R = NextAutocorrelation<kGainPredictorOrder>(warm.gainWindow, GainWindow, kGainWindowDecay,
                                                    gathered.logGains.data());
  const bool sideBySide = state.range(0) != 0;
  for (auto _ : state) {
    if (sideBySide) {
      SolvePredictors(synthesis, gain);
    } else {
      synthesis.solved =
          LevinsonDurbinLong(synthesis.R.data(), synthesis.a.data(), kSynthesisOrder);
      gain.solved = LevinsonDurbinShort(gain.R.data(), gain.a.data(), kGainPredictorOrder);
    }
    benchmark::DoNotOptimize(synthesis);
    benchmark::DoNotOptimize(gain);
  }
}
BENCHMARK(BM_LevinsonDurbinPair)->ArgName("side_by_side")->Arg(0)->Arg(1);

// The decoder's two solves for several streams at once, timed per stream.
void BM_SolvePredictorsStreams(benchmark::State& state) {
  const GatheredHistory gathered = WarmGathered();
  const BackwardAdaptationState& warm = WarmDecoder().adaptation;
  const int streams = static_cast<int>(state.range(0));
  std::vector<SynthesisAnalysis> synthesis(streams);
  std::vector<GainAnalysis> gain(streams);
  std::vector<SynthesisAnalysis*> synthesisOf(streams);
  std::vector<GainAnalysis*> gainOf(streams);
  for (int s = 0; s < streams; ++s) {
    synthesis[s].R = NextAutocorrelation<kSynthesisOrder>(
        warm.synthesisWindow, SynthesisWindow, kSynthesisWindowDecay, gathered.samples.data());
    gain[s].R = NextAutocorrelation<kGainPredictorOrder>(
        warm.gainWindow, GainWindow, kGainWindowDecay, gathered.logGains.data());
    synthesisOf[s] = &synthesis[s];
    gainOf[s] = &gain[s];
  }
  for (auto _ : state) {
    SolvePredictors(synthesisOf.data(), gainOf.data(), streams);
    benchmark::DoNotOptimize(synthesis.data());
    benchmark::DoNotOptimize(gain.data());
  }
  state.SetItemsProcessed(state.iterations() * streams);
}
BENCHMARK(BM_SolvePredictorsStreams)->ArgName("streams")->Arg(1)->Arg(2)->Arg(8)->Arg(64);

// The encoder's three solves (synthesis, gain and weighting) for a group of
// streams, as its adaptation cycle runs them: at most kStreamsPerGroup to a
// call. Timed per stream.
void BM_SolveEncoderPredictorsStreams(benchmark::State& state) {
  const GatheredHistory gathered = WarmGathered();
  const BackwardAdaptationState& warm = WarmDecoder().adaptation;
  WeightingWindowState weightingWindow{};
  std::array<float, kWeightingOrder + 1> weightingR;
  for (int i = 0; i < 3; ++i) {
    HybridWindow(weightingWindow, gathered.samples.data(), kWeightingWindowDecay, WeightingWindow,
                 weightingR);
  }
  const int streams = static_cast<int>(state.range(0));
  std::vector<SynthesisAnalysis> synthesis(streams);
  std::vector<GainAnalysis> gain(streams);
  std::vector<Order10Prediction> weighting(streams);
  std::vector<SynthesisAnalysis*> synthesisOf(streams);
  std::vector<GainAnalysis*> gainOf(streams);
  std::vector<Order10Prediction*> weightingOf(streams);
  for (int s = 0; s < streams; ++s) {
    synthesis[s].R = NextAutocorrelation<kSynthesisOrder>(
        warm.synthesisWindow, SynthesisWindow, kSynthesisWindowDecay, gathered.samples.data());
    gain[s].R = NextAutocorrelation<kGainPredictorOrder>(
        warm.gainWindow, GainWindow, kGainWindowDecay, gathered.logGains.data());
    weighting[s].R = NextAutocorrelation<kWeightingOrder>(
        weightingWindow, WeightingWindow, kWeightingWindowDecay, gathered.samples.data());
    synthesisOf[s] = &synthesis[s];
    gainOf[s] = &gain[s];
    weightingOf[s] = &weighting[s];
  }
  for (auto _ : state) {
    for (int first = 0; first < streams; first += kStreamsPerGroup) {
      SolvePredictors(synthesisOf.data() + first, gainOf.data() + first, weightingOf.data() + first,
                      std::min(kStreamsPerGroup, streams - first));
    }
    benchmark::DoNotOptimize(synthesis.data());
    benchmark::DoNotOptimize(gain.data());
    benchmark::DoNotOptimize(weighting.data());
  }
  state.SetItemsProcessed(state.iterations() * streams);
}
BENCHMARK(BM_SolveEncoderPredictorsStreams)->ArgName("streams")->Arg(1)->Arg(16)->Arg(64);

void BM_PredictGain(benchmark::State& state) {
  const BackwardAdaptationState& warm = WarmDecoder().adaptation;
  for (auto _ : state) {
    benchmark::DoNotOptimize(PredictGain(warm.logGains, warm.GainPredictorCoefficients));
  }
}
BENCHMARK(BM_PredictGain);

void BM_UpdateLogGains(benchmark::State& state) {
  LogGainState logGains = WarmDecoder().adaptation.logGains;
  const float excitation[kVectorSize] = {310.5f, -120.25f, 48.0f, -902.75f, 15.5f};
  int slot = 0;
  for (auto _ : state) {
    UpdateLogGains(logGains, excitation, slot);
    slot = (slot + 1) % kHistorySlots;
    benchmark::DoNotOptimize(logGains);
  }
}
BENCHMARK(BM_UpdateLogGains);

// The gain steps of one vector for a group of streams, as the decoder takes
// them: prediction from the memories in lanes, the gain-scaled codevectors
// and their log-gains recorded; items are stream-vectors.
void BM_GainStepsStreams(benchmark::State& state) {
  const int streams = static_cast<int>(state.range(0));
  std::vector<LogGainState> logGains(streams, WarmDecoder().adaptation.logGains);
  const GainCoefficientSet& g = WarmDecoder().adaptation.GainPredictorCoefficients;
  GainMemoryLanes lanes{};
  std::vector<LogGainState*> states(streams);
  std::vector<const GainCoefficientSet*> coefficients(streams, &g);
  for (int s = 0; s < streams; ++s) {
    states[s] = &logGains[s];
    EnterGainMemory(logGains[s], s, lanes);
  }
  const std::vector<uint8_t> coded = RandomFrames(1);
  FrameCodewords codewords;
  UnpackFrame(codewords, coded.data());
  std::vector<Codeword> codeword(streams);
  std::vector<float> sigma(streams), excitation(static_cast<size_t>(streams) * kVectorSize);
  std::vector<float*> e(streams);
  std::vector<int> slots(streams);
  for (int s = 0; s < streams; ++s) e[s] = excitation.data() + s * kVectorSize;
  int v = 0;
  for (auto _ : state) {
    for (int s = 0; s < streams; ++s) {
      codeword[s] = codewords[(v + s) % kVectorsPerFrame];
      slots[s] = (v + s) % kHistorySlots;
    }
    PredictGain(lanes, coefficients.data(), sigma.data(), streams);
    GainScaledCodevectors(codeword.data(), sigma.data(), e.data(), streams);
    UpdateLogGains(states.data(), lanes, e.data(), slots.data(), streams);
    v = (v + 1) % kVectorsPerFrame;
    benchmark::DoNotOptimize(excitation.data());
  }
  state.SetItemsProcessed(state.iterations() * streams);
}
BENCHMARK(BM_GainStepsStreams)->ArgName("streams")->Arg(1)->Arg(4)->Arg(16);

// One whole adaptation of the decoder: gathering, synthesis and gain
// analyses with their solvers and expansions.
void BM_DecoderAdaptation(benchmark::State& state) {
  DecoderState decoder = WarmDecoder();
  for (auto _ : state) {
    decoder.adaptation.VectorPhase = 1;  // due at every call
    decoder.adaptation.AdaptationToggle = 0;
    AdaptationCycle(decoder);
    benchmark::DoNotOptimize(decoder);
  }
}
BENCHMARK(BM_DecoderAdaptation);

// The guard that every entry takes, alone: with the host in the codec's
// environment (two register reads) and with the host rounding upward (the
// registers written on the way in and out).
void BM_FloatEnvironmentGuard(benchmark::State& state) {
  std::fenv_t host;
  std::fegetenv(&host);
  if (state.range(0) == 1) std::fesetround(FE_UPWARD);
  for (auto _ : state) {
    const FloatEnvironmentGuard floatEnvironment;
    benchmark::ClobberMemory();
  }
  std::fesetenv(&host);
}
BENCHMARK(BM_FloatEnvironmentGuard)->ArgName("host_rounds_upward")->Arg(0)->Arg(1);

// Several streams' windows at once, one stream per lane (the reconstruction
// stands in for the weighting analysis's input, and for the log-gains).
template <typename Window>
void RunHybridWindows(benchmark::State& state, const std::array<float, Window::kLength>& table,
                      double decay) {
  const int count = static_cast<int>(state.range(0));
  const GatheredHistory gathered = WarmGathered();
  std::vector<Window> windows(count);
  std::vector<std::array<float, Window::kOrder + 1>> R(count);
  std::vector<Window*> windowOf;
  std::vector<const float*> values;
  std::vector<std::array<float, Window::kOrder + 1>*> ROf;
  for (int s = 0; s < count; ++s) {
    windowOf.push_back(&windows[s]);
    values.push_back(gathered.samples.data());
    ROf.push_back(&R[s]);
  }
  for (int i = 0; i < 3; ++i) {
    HybridWindows(windowOf.data(), values.data(), count, decay, table, ROf.data());
  }
  for (auto _ : state) {
    HybridWindows(windowOf.data(), values.data(), count, decay, table, ROf.data());
    benchmark::DoNotOptimize(R.data());
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_HybridWindowsSynthesis(benchmark::State& state) {
  RunHybridWindows<SynthesisWindowState>(state, SynthesisWindow, kSynthesisWindowDecay);
}
void BM_HybridWindowsGain(benchmark::State& state) {
  RunHybridWindows<GainWindowState>(state, GainWindow, kGainWindowDecay);
}
void BM_HybridWindowsWeighting(benchmark::State& state) {
  RunHybridWindows<WeightingWindowState>(state, WeightingWindow, kWeightingWindowDecay);
}
BENCHMARK(BM_HybridWindowsSynthesis)->ArgName("streams")->Arg(1)->Arg(4)->Arg(16);
BENCHMARK(BM_HybridWindowsGain)->ArgName("streams")->Arg(1)->Arg(4)->Arg(16);
BENCHMARK(BM_HybridWindowsWeighting)->ArgName("streams")->Arg(1)->Arg(4)->Arg(16);

}  // namespace
}  // namespace quorvel::bench
