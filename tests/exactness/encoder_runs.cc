/*
 * Feeds a test signal to the encoder one frame at a time and reduces the result to two hashes. The
 * templates in the lower half each choose a signal and a rate, and all pass through EncodeRun,
 * which reads the group width, sets up the streams and does the coding. The codec states there are
 * static and are reset at the start of a run, so runs must follow one another and never overlap.
 */
#include "tests/exactness/encoder_runs.h"

#include <cstdint>
#include <string>

#include "decoder/decoder.h"
#include "encoder/encoder.h"
#include "tests/exactness/integer_signals.h"
#include "tests/support/test_signals.h"

namespace quorvel {
namespace {

// The hash depends on the order of the calls, so adding, dropping or moving a field here changes
// the state digest of every encoder run and calls for newly recorded values.
uint64_t EncoderStateDigest(const EncoderState& state) {
  Digest d;
  auto add = [&d](const auto& values) { d.AddFloats(values.data(), values.size()); };
  add(state.WeightingZeroFactors);
  add(state.WeightingPoleFactors);
  add(state.weightingWindow.buffer);
  add(state.weightingWindow.recursive);
  add(state.InputWeightingMemory.input);
  add(state.InputWeightingMemory.output);
  add(state.SynthesisMemory);
  add(state.ReconstructionWeightingMemory.input);
  add(state.ReconstructionWeightingMemory.output);
  add(state.WeightingNumerator);
  add(state.WeightingDenominator);
  add(state.CodevectorEnergies);
  add(state.ImpulseResponse);
  add(state.stagedGainPredictorCoefficients.values);
  add(state.stagedWeightingNumerator.values);
  add(state.stagedWeightingDenominator.values);
  add(state.stagedCodevectorEnergies.values);
  add(state.stagedImpulseResponse.values);
  add(state.frontEnd.InputHistory);
  const BackwardAdaptationState& a = state.adaptation;
  add(a.SampleHistory);
  add(a.logGains.GainPredictorMemory);
  add(a.logGains.LogGainHistory);
  d.AddInt32(a.historySlot);
  d.AddInt32(a.VectorPhase);
  d.AddInt32(a.AdaptationToggle);
  add(a.SynthesisCoefficients);
  add(a.synthesisWindow.buffer);
  add(a.synthesisWindow.recursive);
  add(a.GainPredictorCoefficients);
  add(a.gainWindow.buffer);
  add(a.gainWindow.recursive);
  return d.value();
}

// In a group, the companions encode full-scale noise at the input rates in
// turn, the run's encoder last.
RunDigests EncodeRun(const std::vector<int16_t>& input, int32_t rate) {
  constexpr int32_t kCompanionRates[] = {44100, 8000, 22050, 11025};
  // 882 samples, a fiftieth of a second at the highest companion rate. The fill loop below writes
  // perFrame[s] samples into a row unchecked, so a companion's frame must not be longer than this.
  constexpr int kMostSamples = 44100 / 50;
  // One run at a time; kept off the stack.
  static EncoderState encoders[kStreamsPerGroup];
  static int16_t companionInput[kStreamsPerGroup][kMostSamples];
  static uint8_t coded[kStreamsPerGroup][kFrameBytes];
  static DecoderState decoder;
  const int width = RunGroupWidth();
  uint32_t perFrame[kStreamsPerGroup] = {};
  EncoderState* group[kStreamsPerGroup];
  const int16_t* inputOf[kStreamsPerGroup];
  uint8_t* codedOf[kStreamsPerGroup];
  for (int s = 0; s < width; ++s) {
    // The array is static and still holds the previous run's state; without this reset the digests
    // would depend on which runs came before.
    encoders[s] = EncoderState{};
    uint32_t frameBytes = 0;
    // With a width of 7, streams 0 to 5 get 44100, 8000, 22050, 11025, 44100 and 8000 Hz, and
    // stream 6 gets the run's own rate. With a width of 1 the single stream is also the last, so
    // it gets the run's rate.
    const int32_t streamRate = s + 1 < width ? kCompanionRates[s % 4] : rate;
    InitEncoder(encoders[s], streamRate, perFrame[s], frameBytes);
    group[s] = &encoders[s];
    inputOf[s] = companionInput[s];
    codedOf[s] = coded[s];
  }
  EncoderState& encoder = encoders[width - 1];
  const uint32_t runPerFrame = perFrame[width - 1];
  decoder = DecoderState{};
  InitDecoder(decoder);
  Random companions(0xc0de);
  Digest output;
  int16_t pcm[kFrameSamples];
  // Whole frames only: samples left over at the end are not coded. A frame length still at its
  // initial 0 skips the loop, which could otherwise never advance.
  for (size_t at = 0; runPerFrame > 0 && at + runPerFrame <= input.size(); at += runPerFrame) {
    for (int s = 0; s + 1 < width; ++s) {
      for (uint32_t i = 0; i < perFrame[s]; ++i) {
        // The top 16 bits of each draw become one sample, covering the whole int16_t range.
        companionInput[s][i] = static_cast<int16_t>(companions.Next() >> 48);
      }
    }
    // Only this pointer moves through the input; the companions' pointers stay on their buffers,
    // which are refilled for each frame.
    inputOf[width - 1] = &input[at];
    if (width == 1) {
      EncodeFrame(encoder, &input[at], coded[0]);
    } else {
      EncodeFrames(group, inputOf, codedOf, nullptr, width);
    }
    // Coded bytes and decoded PCM alternate in one hash, frame by frame, so a difference in either
    // changes the output digest. With a width of 1 this row is coded[0].
    output.Add(coded[width - 1], kFrameBytes);
    DecodeFrame(decoder, coded[width - 1], pcm);
    output.AddPcm(pcm, kFrameSamples);
  }
  // Both values are taken before the buffers are released below, because the state digest still
  // reads the encoder's fields.
  const RunDigests digests = {output.value(), EncoderStateDigest(encoder)};
  for (int s = 0; s < width; ++s) FreeEncoderBuffers(encoders[s]);
  return digests;
}

std::vector<int16_t> Speech(uint32_t rate) {
  using testing_support::DataPath;
  using testing_support::ReadWav;
  // This rate needs a clip of its own: 44100 / 8000 is not a whole number, and the integer
  // division below would give a step of 5.
  if (rate == 8000) return ReadWav(DataPath("speech_8000.wav")).samples;
  // 11025 and 22050 Hz: every fourth or second sample of the 44100 Hz clip.
  const std::vector<int16_t> full = ReadWav(DataPath("speech_44100.wav")).samples;
  // 4 for 11025 Hz, 2 for 22050 Hz and 1 for 44100 Hz, where the clip is copied whole.
  const size_t step = 44100 / rate;
  std::vector<int16_t> out;
  for (size_t i = 0; i < full.size(); i += step) out.push_back(full[i]);
  return out;
}

// The rate is a template parameter so that each instantiation is a plain function without
// arguments, as ExactnessRun::run requires.
template <uint32_t Rate>
RunDigests EncodeSpeech() {
  return EncodeRun(Speech(Rate), Rate);
}

// One minute of full-scale noise: the search, the gain limits and the
// reconstruction limit all work hard.
template <uint32_t Rate>
RunDigests EncodeNoise() {
  return EncodeRun(testing_support::Noise(Rate * 60, Rate), Rate);
}

// Twenty seconds of steady tones.
template <uint32_t Rate>
RunDigests EncodeTones() {
  return EncodeRun(SteadyTones(Rate, 20), Rate);
}

// Twenty seconds of varied stretches, speech voices read from the 44100 Hz
// clip. The seeds are ones on which a build that fuses multiplies and adds
// diverges within 20 s at most rates.
template <uint32_t Rate, uint64_t Seed>
RunDigests EncodeVaried() {
  using testing_support::DataPath;
  using testing_support::ReadWav;
  // Each instantiation has its own static copy, read from the file on its first call.
  static const std::vector<int16_t> speech = ReadWav(DataPath("speech_44100.wav")).samples;
  return EncodeRun(VariedInput(Rate, 20, Seed, speech), Rate);
}

}  // namespace

const std::vector<ExactnessRun>& EncoderRuns() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::vector<ExactnessRun> runs = {
      {"encode_speech_8000", EncodeSpeech<8000>},
      {"encode_speech_11025", EncodeSpeech<11025>},
      {"encode_speech_22050", EncodeSpeech<22050>},
      {"encode_speech_44100", EncodeSpeech<44100>},
      {"encode_noise_8000", EncodeNoise<8000>},
      {"encode_noise_11025", EncodeNoise<11025>},
      {"encode_noise_22050", EncodeNoise<22050>},
      {"encode_noise_44100", EncodeNoise<44100>},
      {"encode_tones_8000", EncodeTones<8000>},
      {"encode_tones_11025", EncodeTones<11025>},
      {"encode_tones_22050", EncodeTones<22050>},
      {"encode_tones_44100", EncodeTones<44100>},
      {"encode_varied_8000", EncodeVaried<8000, 56>},
      {"encode_varied_11025", EncodeVaried<11025, 40>},
      {"encode_varied_22050", EncodeVaried<22050, 40>},
      {"encode_varied_44100", EncodeVaried<44100, 40>},
  };
  return runs;
}

}  // namespace quorvel
