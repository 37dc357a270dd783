// Fuzz target "tool_input": any bytes as a file handed to the quorvel
// tool, read the three ways the tool reads its input: as audio whose
// format libsndfile recognises, as raw 16-bit PCM at a rate taken from the
// first bytes, and as a coded stream. A file that cannot be read must give
// a one-line ToolError and nothing else; one that can be read must give
// samples at a rate the encoder takes, and whole frames plus a count of
// the bytes left over that add up to the file's size.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "convert/coded_stream.h"
#include "convert/pcm_source.h"
#include "convert/tool_error.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using quorvel::tool::ToolError;

// The input as a file that the readers open by name, kept in memory.
class InputFile {
 public:
  InputFile() : fd_(memfd_create("tool_input", MFD_CLOEXEC)) {
    QV_FUZZ_CHECK(fd_ >= 0);
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~InputFile() { close(fd_); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& Hold(const uint8_t* data, size_t size) {
    QV_FUZZ_CHECK(ftruncate(fd_, 0) == 0);
    for (size_t done = 0; done < size;) {
      const ssize_t wrote = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      QV_FUZZ_CHECK(wrote > 0);
      done += static_cast<size_t>(wrote);
    }
    return path_;
  }

 private:
  int fd_;
  std::string path_;
};

void CheckRefusal(const ToolError& error) {
  QV_FUZZ_CHECK(error.status() == quorvel::tool::ExitStatus::kInput);
  QV_FUZZ_CHECK(!error.problem().empty() && error.Message().find('\n') == std::string::npos);
}

// A header may promise hours of audio at a tiny rate; reading stops after
// this many samples, well past every path of the reader.
constexpr size_t kMaxSamples = 1 << 20;

void ReadAudio(const std::string& path, uint32_t rawRate) {
  try {
    quorvel::tool::PcmSource source(path, rawRate);
    QV_FUZZ_CHECK(quorvel::tool::IsEncoderRate(source.rate()));
    std::vector<int16_t> pcm(880);
    size_t total = 0;
    // Frame-sized reads, as the encoder asks for them.
    const size_t count = source.rate() / 50;
    for (size_t got = count; got == count && total < kMaxSamples; total += got) {
      got = source.Read(pcm.data(), count);
      QV_FUZZ_CHECK(got <= count);
    }
  } catch (const ToolError& error) {
    CheckRefusal(error);
  }
}

void ReadCoded(const std::string& path, size_t size) {
  try {
    quorvel::tool::CodedReader reader(path, 38);
    std::vector<uint8_t> frames(4 * 38);
    size_t whole = 0;
    for (size_t got = 1; got != 0; whole += got) got = reader.ReadFrames(frames.data(), 4);
    QV_FUZZ_CHECK(whole * 38 + reader.trailingBytes() == size);
  } catch (const ToolError& error) {
    CheckRefusal(error);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static InputFile file;
  const std::string& path = file.Hold(data, size);
  ReadAudio(path, 0);
  if (size >= 3) {
    const uint32_t span = quorvel::tool::kMaxRawRate - quorvel::tool::kMinRawRate + 1;
    ReadAudio(path, quorvel::tool::kMinRawRate + (data[0] | data[1] << 8 | data[2] << 16) % span);
  }
  ReadCoded(path, size);
  return 0;
}
