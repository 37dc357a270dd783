// The functions the WebAssembly module exports to its JavaScript package:
// streams over the library's exported codec functions (the Python module's
// EncoderStream and DecoderStream), the flavor properties, the segmental
// SNR the quorvel tool reports, and WAV files read and converted to 8000 Hz
// exactly as the tool converts them. JavaScript checks every argument
// before it calls in, so nothing here throws: each function documents what
// it expects.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "api/quorvel.h"
#include "convert/rate_converter.h"
#include "convert/sample_conversion.h"
#include "python/src/codec_streams.h"
#include "tools/segmental_snr.h"
#include "web/src/wav_reader.h"

#define QVW_EXPORT extern "C" __attribute__((used, visibility("default")))

using quorvel::python::DecoderStream;
using quorvel::python::EncoderStream;

namespace {

// The rate the tool converts every other input rate to, the codec's own.
constexpr uint32_t kConvertedRate = 8000;
// Input frames converted at a time: the tool's own block.
constexpr size_t kBlockFrames = 1024;

// What qvw_read_wav hands back: 16-bit mono samples at 8000 Hz, owned by
// the caller (qvw_free), and what the file held.
struct WavPcm {
  int16_t* samples;
  uint32_t count;
  uint32_t sourceRate;
  uint32_t channels;
  uint32_t bitsPerSample;
  uint32_t isFloat;
};

void ConvertWav(const quorvel::web::WavFile& wav, std::vector<int16_t>& pcm) {
  std::vector<double> scratch(kBlockFrames * wav.channels);
  std::vector<double> mono(kBlockFrames);
  std::vector<double> converted;
  // The rate was checked by ParseWav, so the converter cannot refuse it.
  const bool convert = wav.sampleRate != kConvertedRate;
  quorvel::tool::RateConverter converter(convert ? wav.sampleRate : kConvertedRate, kConvertedRate,
                                         "");
  pcm.reserve(
      static_cast<size_t>(static_cast<double>(wav.frames) * kConvertedRate / wav.sampleRate) + 2);
  auto deliver = [&pcm](const double* samples, size_t count) {
    for (size_t i = 0; i < count; ++i) pcm.push_back(quorvel::tool::ToPcm16(samples[i]));
  };
  for (size_t first = 0; first < wav.frames; first += kBlockFrames) {
    const size_t count = std::min(kBlockFrames, wav.frames - first);
    quorvel::web::ReadMono(wav, first, count, scratch.data(), mono.data());
    if (!convert) {
      deliver(mono.data(), count);
      continue;
    }
    converted.clear();
    converter.Process(mono.data(), count, converted);
    deliver(converted.data(), converted.size());
  }
  if (convert) {
    converted.clear();
    converter.Flush(converted);
    deliver(converted.data(), converted.size());
  }
}

}  // namespace

QVW_EXPORT void* qvw_alloc(size_t bytes) { return std::malloc(bytes); }
QVW_EXPORT void qvw_free(void* memory) { std::free(memory); }

// A rate of kInputRates only.
QVW_EXPORT EncoderStream* qvw_encoder_new(uint32_t rate) {
  if (!quorvel::python::IsInputRate(rate)) return nullptr;
  return new (std::nothrow) EncoderStream(rate);
}
QVW_EXPORT void qvw_encoder_delete(EncoderStream* encoder) { delete encoder; }
QVW_EXPORT uint32_t qvw_encoder_frame_input(const EncoderStream* encoder) {
  return encoder->frameInput();
}
QVW_EXPORT size_t qvw_encoder_pending(const EncoderStream* encoder) { return encoder->pending(); }
// `frames` has room for (pending + count) / frameInput frames.
QVW_EXPORT size_t qvw_encoder_encode_i16(EncoderStream* encoder, const int16_t* samples,
                                         size_t count, uint8_t* frames) {
  return encoder->Encode(samples, count, frames);
}
QVW_EXPORT size_t qvw_encoder_encode_f32(EncoderStream* encoder, const float* samples, size_t count,
                                         uint8_t* frames) {
  return encoder->Encode(samples, count, frames);
}
QVW_EXPORT size_t qvw_encoder_flush(EncoderStream* encoder, uint8_t* frame) {
  return encoder->Flush(frame);
}

QVW_EXPORT DecoderStream* qvw_decoder_new() { return new (std::nothrow) DecoderStream(); }
QVW_EXPORT void qvw_decoder_delete(DecoderStream* decoder) { delete decoder; }
QVW_EXPORT size_t qvw_decoder_pending(const DecoderStream* decoder) { return decoder->pending(); }
// `pcm` has room for (pending + bytes) / 38 × 160 samples.
QVW_EXPORT size_t qvw_decoder_decode(DecoderStream* decoder, const uint8_t* data, size_t bytes,
                                     int16_t* pcm) {
  return decoder->Decode(data, bytes, pcm);
}
// Between whole frames only (nothing pending).
QVW_EXPORT void qvw_decoder_conceal(DecoderStream* decoder, size_t frames, int16_t* pcm) {
  decoder->Conceal(frames, pcm);
}

// The value of property `id` and its size, or null with size 0; valid until
// the next call.
QVW_EXPORT const void* qvw_property(uint16_t id, uint16_t* size) {
  return QVGetFlavorProperty(nullptr, 0, id, size);
}

// The segmental SNR in dB of `decoded` against the codec's input `input`
// (NaN when every segment is silent).
QVW_EXPORT double qvw_segmental_snr(const int16_t* input, const int16_t* decoded, size_t count) {
  quorvel::tool::SegmentalSnr snr;
  snr.Add(input, decoded, count);
  return snr.MeanDb();
}

// Reads the WAV file `bytes` and converts it to 16-bit mono at 8000 Hz as
// `quorvel encode` does; fills `out` and returns 0, or a WavStatus.
QVW_EXPORT int32_t qvw_read_wav(const uint8_t* bytes, size_t size, WavPcm* out) {
  quorvel::web::WavFile wav;
  quorvel::web::WavStatus status = quorvel::web::ParseWav(bytes, size, wav);
  if (status != quorvel::web::WavStatus::kOk) return static_cast<int32_t>(status);
  std::vector<int16_t> pcm;
  ConvertWav(wav, pcm);
  out->samples = static_cast<int16_t*>(std::malloc(pcm.size() * sizeof(int16_t) + 1));
  if (out->samples == nullptr) return static_cast<int32_t>(quorvel::web::WavStatus::kOutOfMemory);
  std::copy(pcm.begin(), pcm.end(), out->samples);
  out->count = static_cast<uint32_t>(pcm.size());
  out->sourceRate = wav.sampleRate;
  out->channels = wav.channels;
  out->bitsPerSample = wav.bitsPerSample;
  out->isFloat = wav.isFloat ? 1 : 0;
  return 0;
}
