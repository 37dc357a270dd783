// A PCM WAV file held in memory, read as the quorvel tool reads audio
// files: each sample on the normalised scale (full scale 1.0: integer
// samples divided by 2^(bits-1), 8-bit ones unsigned around 128; float
// samples as they are) and the channels mixed to their mean.
#ifndef QUORVEL_WEB_SRC_WAV_READER_H
#define QUORVEL_WEB_SRC_WAV_READER_H

#include <cstddef>
#include <cstdint>

namespace quorvel::web {

// Why a file was refused. The numbers are part of the module's interface:
// the JavaScript side turns each into its message.
enum class WavStatus : int32_t {
  kOk = 0,
  kNotWav = 1,       // no RIFF/WAVE header
  kBrokenChunk = 2,  // a chunk header runs past the end, or fmt is too short
  kUnsupported = 3,  // not 8/16/24/32-bit integer or 32/64-bit float PCM
  kNoData = 4,       // no fmt or no data chunk
  kEmpty = 5,        // a data chunk without one whole sample frame
  kRate = 6,         // a sample rate of 0 or above the converter's limit
  kNoChannels = 7,   // 0 channels
  kOutOfMemory = 8,
};

struct WavFile {
  uint32_t sampleRate = 0;
  uint32_t channels = 0;
  uint32_t bitsPerSample = 0;
  bool isFloat = false;
  size_t frames = 0;  // whole sample frames in the data chunk, as far as the file goes
  const uint8_t* data = nullptr;
};

// Finds the fmt and data chunks of `bytes`. A data chunk that claims more
// than the file holds is read as far as the file goes.
WavStatus ParseWav(const uint8_t* bytes, size_t size, WavFile& wav);

// Writes frames first .. first + count - 1 of `wav`, mixed to mono, to
// `mono`; `scratch` has room for count × channels samples.
void ReadMono(const WavFile& wav, size_t first, size_t count, double* scratch, double* mono);

}  // namespace quorvel::web

#endif  // QUORVEL_WEB_SRC_WAV_READER_H
