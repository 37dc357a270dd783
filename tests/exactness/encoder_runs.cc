#include "tests/exactness/encoder_runs.h"

#include <cstdint>
#include <string>

#include "decoder/decoder.h"
#include "encoder/encoder.h"
#include "tests/exactness/integer_signals.h"
#include "tests/support/test_signals.h"

namespace quorvel {
namespace {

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

RunDigests EncodeRun(const std::vector<int16_t>& input, int32_t rate) {
  static EncoderState encoder;  // one run at a time; kept off the stack
  static DecoderState decoder;
  encoder = EncoderState{};
  decoder = DecoderState{};
  uint32_t perFrame = 0, frameBytes = 0;
  InitEncoder(encoder, rate, perFrame, frameBytes);
  InitDecoder(decoder);
  Digest output;
  uint8_t frame[kFrameBytes];
  int16_t pcm[kFrameSamples];
  for (size_t at = 0; perFrame > 0 && at + perFrame <= input.size(); at += perFrame) {
    EncodeFrame(encoder, &input[at], frame);
    output.Add(frame, kFrameBytes);
    DecodeFrame(decoder, frame, pcm);
    output.AddPcm(pcm, kFrameSamples);
  }
  const RunDigests digests = {output.value(), EncoderStateDigest(encoder)};
  FreeEncoderBuffers(encoder);
  return digests;
}

std::vector<int16_t> Speech(uint32_t rate) {
  using testing_support::DataPath;
  using testing_support::ReadWav;
  if (rate == 8000) return ReadWav(DataPath("speech_8000.wav")).samples;
  // 11025 and 22050 Hz: every fourth or second sample of the 44100 Hz clip.
  const std::vector<int16_t> full = ReadWav(DataPath("speech_44100.wav")).samples;
  const size_t step = 44100 / rate;
  std::vector<int16_t> out;
  for (size_t i = 0; i < full.size(); i += step) out.push_back(full[i]);
  return out;
}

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
  static const std::vector<int16_t> speech = ReadWav(DataPath("speech_44100.wav")).samples;
  return EncodeRun(VariedInput(Rate, 20, Seed, speech), Rate);
}

}  // namespace

const std::vector<ExactnessRun>& EncoderRuns() {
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
