/*
 * Turns samples into little-endian bytes for an OutputFile, after a 44-byte header when WAV is
 * asked for. The header goes out in the constructor with its sizes unknown, because the sample
 * count is settled only at the end. Write adds up that count, and Finish, called after the last
 * Write, puts a header with the real sizes over the first.
 */
#include "tools/pcm_writer.h"

#include <cstring>

#include "tools/tool_error.h"

namespace quorvel::tool {
namespace {

constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;

void PutLe(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

std::array<uint8_t, kWavHeaderBytes> WavHeader(uint32_t sampleRate, uint32_t dataBytes) {
  constexpr uint32_t kChannels = 1;
  constexpr uint32_t kBytesPerSample = 2;
  std::array<uint8_t, kWavHeaderBytes> h{};
  std::memcpy(&h[0], "RIFF", 4);
  // The RIFF size leaves out its own tag and size field, so 44 - 8 = 36 is added: 320 data bytes
  // give 356. The unknown mark is passed through, since adding 36 would wrap it to 35.
  PutLe(&h[4], dataBytes == kUnknownSize ? kUnknownSize : dataBytes + 36, 4);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  PutLe(&h[16], 16, 4);  // size of the fmt chunk
  PutLe(&h[20], 1, 2);   // integer PCM
  PutLe(&h[22], kChannels, 2);
  PutLe(&h[24], sampleRate, 4);
  PutLe(&h[28], sampleRate * kChannels * kBytesPerSample, 4);  // bytes per second
  PutLe(&h[32], kChannels * kBytesPerSample, 2);               // bytes per frame
  PutLe(&h[34], 8 * kBytesPerSample, 2);                       // bits per sample
  std::memcpy(&h[36], "data", 4);
  PutLe(&h[40], dataBytes, 4);
  return h;
}

PcmWriter::PcmWriter(OutputFile& output, bool wav, uint32_t sampleRate)
    : output_(output), wav_(wav), sampleRate_(sampleRate) {
  if (wav_) {
    const auto header = WavHeader(sampleRate_, kUnknownSize);
    output_.Write(header.data(), header.size());
  }
}

void PcmWriter::Write(const int16_t* pcm, size_t count) {
  // Little-endian on every host.
  bytes_.resize(count * 2);
  for (size_t i = 0; i < count; ++i) {
    const auto value = static_cast<uint16_t>(pcm[i]);
    bytes_[2 * i] = static_cast<uint8_t>(value);
    bytes_[2 * i + 1] = static_cast<uint8_t>(value >> 8);
  }
  output_.Write(bytes_.data(), bytes_.size());
  samples_ += count;
}

void PcmWriter::Finish() {
  if (!wav_) return;
  const uint64_t dataBytes = samples_ * 2;
  // Keeps dataBytes + 36 within 32 bits. Tested before seekable(), so an overlong WAV fails on a
  // pipe too.
  if (dataBytes > kUnknownSize - 36) {
    throw ToolError(ExitStatus::kOutput, output_.name(),
                    "more than 4 GiB of samples, more than a WAV file can hold");
  }
  if (!output_.seekable()) return;
  const auto header = WavHeader(sampleRate_, static_cast<uint32_t>(dataBytes));
  output_.Rewrite(0, header.data(), header.size());
}

}  // namespace quorvel::tool
