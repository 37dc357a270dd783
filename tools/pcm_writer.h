// The decoder's output as a file: 16-bit mono PCM at 8000 Hz, in a
// canonical 44-byte WAV header or raw (little-endian, no header).
#ifndef QUORVEL_TOOLS_PCM_WRITER_H
#define QUORVEL_TOOLS_PCM_WRITER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/output_file.h"

namespace quorvel::tool {

inline constexpr size_t kWavHeaderBytes = 44;

// The header of a 16-bit mono WAV file at `sampleRate` holding `dataBytes`
// bytes of samples. A `dataBytes` of 0xFFFFFFFF says "size unknown" (a WAV
// written to a pipe); the RIFF size then reads 0xFFFFFFFF as well.
std::array<uint8_t, kWavHeaderBytes> WavHeader(uint32_t sampleRate, uint32_t dataBytes);

class PcmWriter {
 public:
  // Writes into `output`, which outlives the writer.
  PcmWriter(OutputFile& output, bool wav, uint32_t sampleRate);

  void Write(const int16_t* pcm, size_t count);
  // Sets the WAV header's sizes where the output allows it; a pipe keeps
  // the "unknown" sizes. Throws ToolError (kOutput) when the data passed
  // the 4 GiB that a WAV header can count.
  void Finish();

  uint64_t samplesWritten() const { return samples_; }

 private:
  OutputFile& output_;
  bool wav_;
  uint32_t sampleRate_;
  uint64_t samples_ = 0;
  std::vector<uint8_t> bytes_;
};

}  // namespace quorvel::tool

#endif  // QUORVEL_TOOLS_PCM_WRITER_H
