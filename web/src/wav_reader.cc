/*
 * Parses a RIFF/WAVE image in memory and turns ranges of its frames into mono doubles. ParseWav
 * walks the chunks, has ReadFormat check and store the format, and then records where the samples
 * lie without copying them. ReadMono relies on that filled WavFile, so it may run only after
 * ParseWav returned kOk and while the byte buffer is still alive.
 */
#include "web/src/wav_reader.h"

#include <cstring>

#include "convert/rate_converter.h"
#include "convert/sample_conversion.h"

namespace quorvel::web {
namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// The fixed tail of the sub-format GUID that an extensible fmt chunk
// carries after its 16-bit format code.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t Load32(const uint8_t* p) {
  // Each byte is widened before its shift, because a plain byte promotes to signed int and a top
  // byte of 0x80 or more would reach the sign bit.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The fmt chunk's sample format, or kUnsupported.
WavStatus ReadFormat(const uint8_t* fmt, size_t size, WavFile& wav) {
  if (size < 16) return WavStatus::kBrokenChunk;
  uint16_t tag = Load16(fmt);
  // The fields are stored before they are checked, so a refused file can leave them partly filled.
  wav.channels = Load16(fmt + 2);
  wav.sampleRate = Load32(fmt + 4);
  wav.bitsPerSample = Load16(fmt + 14);
  if (tag == kFormatExtensible) {
    // The real format code sits at offset 24 and the 14-byte tail at 26 to 39, hence the minimum
    // of 40.
    if (size < 40) return WavStatus::kBrokenChunk;
    if (std::memcmp(fmt + 26, kSubFormatTail, sizeof kSubFormatTail) != 0) {
      return WavStatus::kUnsupported;
    }
    tag = Load16(fmt + 24);
  }
  if (tag == kFormatPcm) {
    const uint32_t b = wav.bitsPerSample;
    if (b != 8 && b != 16 && b != 24 && b != 32) return WavStatus::kUnsupported;
  } else if (tag == kFormatFloat) {
    if (wav.bitsPerSample != 32 && wav.bitsPerSample != 64) return WavStatus::kUnsupported;
    wav.isFloat = true;
  } else {
    return WavStatus::kUnsupported;
  }
  if (wav.channels == 0) return WavStatus::kNoChannels;
  if (wav.sampleRate == 0 || wav.sampleRate > tool::kMaxConvertedInputRate) {
    return WavStatus::kRate;
  }
  return WavStatus::kOk;
}

// One sample on the normalised scale. The divisions are by powers of two,
// so every integer sample is exact in double.
double Sample(const WavFile& wav, const uint8_t* p) {
  if (wav.isFloat) {
    if (wav.bitsPerSample == 32) {
      const uint32_t bits = Load32(p);
      float value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
    const uint64_t bits = Load32(p) | static_cast<uint64_t>(Load32(p + 4)) << 32;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  switch (wav.bitsPerSample) {
    case 8:
      return (static_cast<int>(p[0]) - 128) / 128.0;
    case 16:
      return static_cast<int16_t>(Load16(p)) / 32768.0;
    case 24: {
      // The three bytes go into the top of the word so that the sign bit lands in bit 31; dividing
      // by 256 is then exact. Bytes FF FF FF give -256, then -1.
      const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 |
                                                 static_cast<uint32_t>(p[1]) << 16 |
                                                 static_cast<uint32_t>(p[2]) << 24) /
                            256;
      return value / 8388608.0;
    }
    // Only 32-bit integers get here, as ReadFormat refuses other widths.
    default:
      return static_cast<int32_t>(Load32(p)) / 2147483648.0;
  }
}

}  // namespace

WavStatus ParseWav(const uint8_t* bytes, size_t size, WavFile& wav) {
  if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) {
    return WavStatus::kNotWav;
  }
  bool haveFormat = false;
  size_t at = 12;
  // A full 8-byte header must fit, which also keeps the subtraction for `available` from wrapping.
  while (at + 8 <= size) {
    const uint8_t* chunk = bytes + at;
    const size_t declared = Load32(chunk + 4);
    const size_t body = at + 8;
    const size_t available = size - body;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (declared > available) return WavStatus::kBrokenChunk;
      const WavStatus status = ReadFormat(bytes + body, declared, wav);
      if (status != WavStatus::kOk) return status;
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) return WavStatus::kNoData;
      // Never zero, since ReadFormat has refused 0 channels and widths under 8 bits.
      const size_t frameBytes = wav.channels * (wav.bitsPerSample / 8);
      const size_t length = declared < available ? declared : available;
      // A trailing partial frame is dropped: 10 bytes of 16-bit stereo make 2 frames.
      wav.frames = length / frameBytes;
      wav.data = bytes + body;
      return wav.frames == 0 ? WavStatus::kEmpty : WavStatus::kOk;
    }
    // Chunks are padded to an even length.
    if (declared > available) break;
    // With a body at 20 and 5 bytes declared, the next header is at 26.
    at = body + declared + (declared & 1);
  }
  return haveFormat ? WavStatus::kNoData : WavStatus::kNotWav;
}

// The caller keeps first + count within wav.frames.
void ReadMono(const WavFile& wav, size_t first, size_t count, double* scratch, double* mono) {
  const size_t sampleBytes = wav.bitsPerSample / 8;
  const uint8_t* p = wav.data + first * wav.channels * sampleBytes;
  for (size_t i = 0; i < count * wav.channels; ++i) scratch[i] = Sample(wav, p + i * sampleBytes);
  tool::MixToMono(scratch, count, static_cast<int>(wav.channels), mono);
}

}  // namespace quorvel::web
