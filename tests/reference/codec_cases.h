// The inputs on which every target must reproduce the native x86-64 Linux
// build byte for byte, and the one way every side drives the codec over
// them. The native build's make_expected writes <name>.input (the bytes fed
// to the codec) and <name>.expected (what its libquorvel.so made of them)
// for every case; a cross-built libquorvel.so, or quorvel.dll under Wine,
// is fed each input and compared.
#ifndef QUORVEL_TESTS_REFERENCE_CODEC_CASES_H
#define QUORVEL_TESTS_REFERENCE_CODEC_CASES_H

#include <cstdint>
#include <optional>
#include <vector>

#include "api/quorvel.h"
#include "frame/byte_order.h"
#include "tests/api/host_environment.h"

namespace quorvel::test {

using Bytes = std::vector<uint8_t>;

enum class CodecInput {
  kRandomFrames,   // 100 000 pseudo-random coded frames
  kEncodedSpeech,  // the native build's coding of speech_8000.wav
  kSpeech8000,     // the samples of speech_8000.wav
  kSpeech44100,    // the samples of speech_44100.wav, at whatever rate the case says
  kNoise,          // full-scale pseudo-random samples
};

struct CodecCase {
  const char* name;
  bool encode;          // false: decode
  uint32_t sampleRate;  // the encoder's input rate; 8000 for decoding
  CodecInput input;
};

inline constexpr CodecCase kCodecCases[] = {
    {"encode_speech_8000", true, 8000, CodecInput::kSpeech8000},
    {"encode_speech_11025", true, 11025, CodecInput::kSpeech44100},
    {"encode_speech_22050", true, 22050, CodecInput::kSpeech44100},
    {"encode_speech_44100", true, 44100, CodecInput::kSpeech44100},
    {"encode_noise_8000", true, 8000, CodecInput::kNoise},
    {"encode_noise_44100", true, 44100, CodecInput::kNoise},
    {"decode_random_frames", false, 8000, CodecInput::kRandomFrames},
    {"decode_encoded_speech", false, 8000, CodecInput::kEncodedSpeech},
};

// Runs one case over `input` as a host would (samples little-endian in
// `input` and in the result, in the host's order in the codec's calls): decoding `chunkBytes` at a
// time (all at once for 0) and passing an unfinished frame on at the front
// of the next call, or encoding every whole frame of input samples. None
// when the codec refuses to start.
inline std::optional<Bytes> RunCodec(const QuorvelFunctions& qv, const CodecCase& c,
                                     const Bytes& input, size_t chunkBytes = 0) {
  QVHandle codec = nullptr;
  qv.OpenCodec2(&codec, 0);
  if (codec == nullptr) return std::nullopt;
  std::optional<Bytes> output;
  if (c.encode) {
    QVEncoderSetup setup = {0, 0, {c.sampleRate, 16, 1}};
    if (qv.InitEncoder(codec, &setup) == QV_OK) {
      const size_t frameInputBytes = setup.inputSamplesPerFrame * 2;
      const size_t frames = input.size() / frameInputBytes;
      std::vector<int16_t> samples(setup.inputSamplesPerFrame);
      output.emplace(frames * setup.frameBytes);
      for (size_t f = 0; f < frames; ++f) {
        const uint8_t* frameInput = input.data() + f * frameInputBytes;
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = LoadSample(frameInput + 2 * i);
        qv.Encode(codec, samples.data(), output->data() + f * setup.frameBytes);
      }
      qv.FreeEncoder(codec);
    }
  } else {
    const QVAudioFormat format = {8000, 16, 1};
    if (qv.InitDecoder(codec, &format) == QV_OK) {
      if (chunkBytes == 0) chunkBytes = input.size();
      output.emplace();
      Bytes pending;
      for (size_t at = 0; at < input.size(); at += chunkBytes) {
        const size_t end = std::min(input.size(), at + chunkBytes);
        pending.insert(pending.end(), input.begin() + at, input.begin() + end);
        std::vector<int16_t> pcm(pending.size() / QV_FRAME_BYTES * QV_FRAME_SAMPLES + 1);
        uint32_t pcmBytes = 0;
        qv.Decode(codec, pending.data(), static_cast<uint32_t>(pending.size()), pcm.data(),
                  &pcmBytes, 0);
        const size_t written = output->size();
        output->resize(written + pcmBytes);
        for (size_t i = 0; i < pcmBytes / 2; ++i) {
          StoreSample(output->data() + written + 2 * i, pcm[i]);
        }
        pending.erase(pending.begin(),
                      pending.begin() + pcmBytes / QV_FRAME_PCM_BYTES * QV_FRAME_BYTES);
      }
      qv.FreeDecoder(codec);
    }
  }
  qv.CloseCodec(codec);
  return output;
}

}  // namespace quorvel::test

#endif  // QUORVEL_TESTS_REFERENCE_CODEC_CASES_H
