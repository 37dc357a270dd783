// The decoder's output as a file: 16-bit mono PCM at 8000 Hz, in the
// container its name asks for. WAV (a canonical 44-byte header, also on a
// pipe) and raw little-endian samples are written here; FLAC, Ogg Vorbis,
// Ogg Opus, AIFF, AU, CAF and W64 through libsndfile.
#ifndef QUORVEL_CONVERT_PCM_WRITER_H
#define QUORVEL_CONVERT_PCM_WRITER_H

#include <sndfile.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/output_file.h"

namespace quorvel::tool {

inline constexpr size_t kWavHeaderBytes = 44;

// The header of a 16-bit mono WAV file at `sampleRate` holding `dataBytes`
// bytes of samples. A `dataBytes` of 0xFFFFFFFF says "size unknown" (a WAV
// written to a pipe); the RIFF size then reads 0xFFFFFFFF as well.
std::array<uint8_t, kWavHeaderBytes> WavHeader(uint32_t sampleRate, uint32_t dataBytes);

struct PcmFormat {
  enum class Kind { kWav, kRaw, kSndfile };
  Kind kind = Kind::kWav;
  int sndfileFormat = 0;  // libsndfile's container and encoding, for kSndfile
  std::string name;       // "FLAC", as messages call it
};

// The format an output's name asks for: raw for .raw, .pcm and .s16, and
// for stdout ("-") without --wav; .flac, .ogg or .oga (Vorbis), .opus,
// .aif or .aiff, .au or .snd, .caf and .w64 through libsndfile; WAV for
// .wav, for a name without an extension and for stdout with --wav. Throws
// ToolError (kUsage, naming the output) for any other extension.
PcmFormat PcmFormatFor(const std::string& path, bool wavToStdout);

class PcmWriter {
 public:
  // Writes into `output`, which outlives the writer. Throws ToolError
  // (kOutput) when libsndfile cannot write the format there (a pipe).
  PcmWriter(OutputFile& output, const PcmFormat& format, uint32_t sampleRate);

  void Write(const int16_t* pcm, size_t count);
  // Sets the WAV header's sizes where the output allows it; a pipe keeps
  // the "unknown" sizes. Throws ToolError (kOutput) when the data passed
  // the 4 GiB that a WAV header can count, or libsndfile cannot finish.
  void Finish();

  uint64_t samplesWritten() const { return samples_; }

 private:
  struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
  };
  [[noreturn]] void Fail(const std::string& what) const;

  OutputFile& output_;
  PcmFormat format_;
  std::unique_ptr<SNDFILE, SndfileCloser> sndfile_;
  uint32_t sampleRate_;
  uint64_t samples_ = 0;
  std::vector<uint8_t> bytes_;
};

}  // namespace quorvel::tool

#endif  // QUORVEL_CONVERT_PCM_WRITER_H
