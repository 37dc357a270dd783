/*
 * Turns 16-bit mono samples into a WAV, raw or libsndfile-encoded output. The path first selects a
 * format, the constructor then writes a provisional WAV header or opens a libsndfile handle on the
 * output's descriptor, and each write adds to a sample count. Finish uses that count to replace
 * the WAV header, or closes the libsndfile handle. It has to run after the last write and before
 * the output's Commit, because both endings still write to the open file.
 */
#include "convert/pcm_writer.h"

#include <cstring>

#include "convert/audio_input.h"
#include "convert/little_endian.h"
#include "convert/tool_error.h"

namespace quorvel::tool {
namespace {

constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;

}  // namespace

std::array<uint8_t, kWavHeaderBytes> WavHeader(uint32_t sampleRate, uint32_t dataBytes) {
  constexpr uint32_t kChannels = 1;
  constexpr uint32_t kBytesPerSample = 2;
  std::array<uint8_t, kWavHeaderBytes> h{};
  std::memcpy(&h[0], "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes, so it is the data plus 44 - 8 = 36: 16000
  // bytes of samples give 16036. The unknown size is passed through unchanged, since adding 36 to
  // it would wrap around to 35.
  StoreLittleEndian(&h[4], dataBytes == kUnknownSize ? kUnknownSize : dataBytes + 36, 4);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  StoreLittleEndian(&h[16], 16, 4);  // size of the fmt chunk
  StoreLittleEndian(&h[20], 1, 2);   // integer PCM
  StoreLittleEndian(&h[22], kChannels, 2);
  StoreLittleEndian(&h[24], sampleRate, 4);
  StoreLittleEndian(&h[28], sampleRate * kChannels * kBytesPerSample, 4);  // bytes per second
  StoreLittleEndian(&h[32], kChannels * kBytesPerSample, 2);               // bytes per frame
  StoreLittleEndian(&h[34], 8 * kBytesPerSample, 2);                       // bits per sample
  std::memcpy(&h[36], "data", 4);
  StoreLittleEndian(&h[40], dataBytes, 4);
  return h;
}

PcmFormat PcmFormatFor(const std::string& path, bool wavToStdout) {
  using Kind = PcmFormat::Kind;
  // Stdout has no extension to go by, so the flag decides; for any other path the flag is ignored.
  if (path == "-")
    return wavToStdout ? PcmFormat{Kind::kWav, 0, "WAV"} : PcmFormat{Kind::kRaw, 0, "raw"};
  // clang-format off
  static const struct {
    const char* extension;
    Kind kind;
    int sndfileFormat;
    const char* name;
  } kFormats[] = {
      {"",     Kind::kWav,     0,                                   "WAV"},
      {"wav",  Kind::kWav,     0,                                   "WAV"},
      {"raw",  Kind::kRaw,     0,                                   "raw"},
      {"pcm",  Kind::kRaw,     0,                                   "raw"},
      {"s16",  Kind::kRaw,     0,                                   "raw"},
      {"flac", Kind::kSndfile, SF_FORMAT_FLAC | SF_FORMAT_PCM_16,   "FLAC"},
      {"ogg",  Kind::kSndfile, SF_FORMAT_OGG | SF_FORMAT_VORBIS,    "Ogg Vorbis"},
      {"oga",  Kind::kSndfile, SF_FORMAT_OGG | SF_FORMAT_VORBIS,    "Ogg Vorbis"},
      {"opus", Kind::kSndfile, SF_FORMAT_OGG | SF_FORMAT_OPUS,      "Ogg Opus"},
      {"aif",  Kind::kSndfile, SF_FORMAT_AIFF | SF_FORMAT_PCM_16,   "AIFF"},
      {"aiff", Kind::kSndfile, SF_FORMAT_AIFF | SF_FORMAT_PCM_16,   "AIFF"},
      {"au",   Kind::kSndfile, SF_FORMAT_AU | SF_FORMAT_PCM_16,     "AU"},
      {"snd",  Kind::kSndfile, SF_FORMAT_AU | SF_FORMAT_PCM_16,     "AU"},
      {"caf",  Kind::kSndfile, SF_FORMAT_CAF | SF_FORMAT_PCM_16,    "CAF"},
      {"w64",  Kind::kSndfile, SF_FORMAT_W64 | SF_FORMAT_PCM_16,    "W64"},
  };
  // clang-format on
  const std::string extension = LowerExtension(path);
  // The match is exact, and the empty first entry is what gives a name without an extension WAV.
  for (const auto& format : kFormats) {
    if (extension == format.extension)
      return PcmFormat{format.kind, format.sndfileFormat, format.name};
  }
  throw ToolError(ExitStatus::kUsage, DisplayName(path, true),
                  "no format the tool writes is called '." + extension +
                      "'; name the output .wav, .flac, .ogg, .opus, .aiff, .au, .caf, .w64 or "
                      ".raw");
}

PcmWriter::PcmWriter(OutputFile& output, const PcmFormat& format, uint32_t sampleRate)
    : output_(output), format_(format), sampleRate_(sampleRate) {
  if (format_.kind == PcmFormat::Kind::kWav) {
    // The sizes are unknown until Finish, so this header already has the form that a pipe will
    // keep.
    const auto header = WavHeader(sampleRate_, kUnknownSize);
    output_.Write(header.data(), header.size());
  } else if (format_.kind == PcmFormat::Kind::kSndfile) {
    // libsndfile goes back to its headers as it pleases: only into a file
    // of its own, the temporary file that Commit moves into place.
    if (output_.temporaryPath().empty()) {
      Fail("cannot write " + format_.name + " to a pipe or a device; give a file name");
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(sampleRate_);
    info.channels = 1;
    info.format = format_.sndfileFormat;
    output_.Flush();
    // SF_FALSE leaves the descriptor open when libsndfile closes its handle, because the
    // OutputFile still needs it for Commit.
    sndfile_.reset(sf_open_fd(output_.fd(), SFM_WRITE, &info, SF_FALSE));
    // A failed open leaves no handle to ask, so the error is read with a null one.
    if (!sndfile_) Fail("cannot write " + format_.name + ": " + sf_strerror(nullptr));
  }
}

void PcmWriter::Fail(const std::string& what) const {
  throw ToolError(ExitStatus::kOutput, output_.name(), what);
}

void PcmWriter::Write(const int16_t* pcm, size_t count) {
  if (sndfile_) {
    // A short count means failure, and the samples are then not added to the total.
    if (sf_write_short(sndfile_.get(), pcm, static_cast<sf_count_t>(count)) !=
        static_cast<sf_count_t>(count)) {
      Fail(std::string("write failed: ") + sf_strerror(sndfile_.get()));
    }
    samples_ += count;
    return;
  }
  // Little-endian on every host: a little-endian host's samples are already
  // those bytes.
  if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
    output_.Write(pcm, count * 2);
  } else {
    // The buffer is a member so that its storage is reused from one call to the next.
    bytes_.resize(count * 2);
    for (size_t i = 0; i < count; ++i) StoreSample(&bytes_[2 * i], pcm[i]);
    output_.Write(bytes_.data(), bytes_.size());
  }
  samples_ += count;
}

void PcmWriter::Finish() {
  // Releasing the handle first keeps the destructor from closing it a second time, and lets the
  // result of the close be checked here.
  if (sndfile_) {
    // Closing writes the last pieces and the final headers.
    if (sf_close(sndfile_.release()) != 0) Fail("write failed: cannot finish the file");
    return;
  }
  if (format_.kind != PcmFormat::Kind::kWav) return;
  const uint64_t dataBytes = samples_ * 2;
  // The limit leaves room for the 36 header bytes. The largest even size accepted is 4294967258,
  // whose RIFF size is 4294967294, one below the unknown marker. The test comes before the
  // seekable one, so an overlong WAV on a pipe fails too.
  if (dataBytes > kUnknownSize - 36) {
    Fail("more than 4 GiB of samples, more than a WAV file can hold");
  }
  if (!output_.seekable()) return;
  const auto header = WavHeader(sampleRate_, static_cast<uint32_t>(dataBytes));
  // The new header has the same 44 bytes as the first, so the samples behind it stay where they
  // are.
  output_.Rewrite(0, header.data(), header.size());
}

}  // namespace quorvel::tool
