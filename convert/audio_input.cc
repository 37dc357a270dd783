/*
 * Opens a path or stdin through libsndfile and hands out its frames as mono doubles or as 16-bit
 * samples. The constructor picks OpenFile or OpenStdin, and both end in OpenDescriptor, which
 * fills info_ for the read methods. Piped stdin and devices go through a StdinRelay, whose head is
 * copied before Start supplies the descriptor that libsndfile reads. Regular files have their
 * first bytes looked at in place and then pass RequireSamples, which makes frames() known.
 * ReadMono and ReadPcm16 advance the same handle, so a frame taken by one is not seen by the
 * other.
 */
#include "convert/audio_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>

#include "convert/sample_conversion.h"
#include "convert/signatures.h"
#include "convert/stdin_relay.h"
#include "convert/tool_error.h"

namespace quorvel::tool {

std::string LowerExtension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  // A slash after the last dot means that the dot belongs to a directory: "a.d/clip" gives "",
  // while "a.d/clip.WAV" goes on to give "wav".
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return "";
  std::string extension = path.substr(dot + 1);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

bool NamesRawPcm(const std::string& path) {
  const std::string extension = LowerExtension(path);
  return extension == "raw" || extension == "pcm" || extension == "s16";
}

AudioInput::AudioInput(const std::string& path, uint32_t rawRate)
    : name_(DisplayName(path, false)) {
  if (path == "-") {
    OpenStdin(rawRate);
  } else {
    OpenFile(path, rawRate);
  }
}

AudioInput::~AudioInput() = default;

std::string AudioInput::signature() const { return SignatureOf(head_.data(), head_.size()); }

AudioInput::Descriptor::~Descriptor() {
  if (fd >= 0) close(fd);
}

void AudioInput::OpenFile(const std::string& path, uint32_t rawRate) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    throw ToolError(ExitStatus::kInput, name_, "cannot open: " + ErrnoText(errno), errno);
  }
  // A directory can be opened read-only, so the open below would not catch this case.
  if (S_ISDIR(status.st_mode)) {
    throw ToolError(ExitStatus::kInput, name_, "is a directory, not an audio file");
  }
  // On a FIFO this waits until a writer has opened the other end.
  owned_.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (owned_.fd < 0) {
    throw ToolError(ExitStatus::kInput, name_, "cannot open: " + ErrnoText(errno), errno);
  }
  const bool raw = rawRate != 0 || NamesRawPcm(path);
  if (!S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode) && !S_ISSOCK(status.st_mode)) {
    // A device has no length that libsndfile could trust (it would read
    // none): its bytes are handed on through a pipe, as stdin's are.
    const int device = owned_.fd;
    // From here owned_ no longer closes the device. The slot is reused for the descriptor that
    // Start returns, which is the one closed on destruction.
    owned_.fd = -1;
    relay_ = std::make_unique<StdinRelay>(kSignatureBytes, device, name_);
    head_ = relay_->head();
    if (head_.empty()) throw ToolError(ExitStatus::kInput, name_, "empty input: no bytes");
    owned_.fd = relay_->Start();
    OpenDescriptor(owned_.fd, raw, rawRate, "not an audio stream libsndfile can read from a pipe",
                   raw ? "" : "for raw 16-bit PCM give --raw-rate R");
    return;
  }
  if (S_ISREG(status.st_mode) && status.st_size == 0) {
    throw ToolError(ExitStatus::kInput, name_, "empty input: the file has no bytes");
  }
  // pread leaves the file offset at 0, so libsndfile still starts at the first byte. A failed read
  // is not an error here: it leaves head_ empty. A FIFO is left out because pread cannot work on
  // it.
  if (S_ISREG(status.st_mode)) {
    head_.resize(kSignatureBytes);
    const ssize_t got = pread(owned_.fd, head_.data(), head_.size(), 0);
    head_.resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  OpenDescriptor(owned_.fd, raw, rawRate, "not an audio file that libsndfile reads", "");
  // A FIFO skips this, so framesKnown_ stays false and frames() returns -1.
  if (S_ISREG(status.st_mode)) RequireSamples();
}

void AudioInput::OpenStdin(uint32_t rawRate) {
  // Without --raw-rate nothing is guessed: bytes that libsndfile cannot
  // read (MP3, a coded stream, text) would be coded as loud noise.
  const bool raw = rawRate != 0;
  struct stat status {};
  if (fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
    // A file behind stdin can be looked at without taking anything from it,
    // and libsndfile may seek in it as in any file.
    head_.resize(kSignatureBytes);
    // Another reader of the same open file may have moved the offset. At offset 100 the head
    // starts with byte 100, and a file already read to its end gives 0 bytes and counts as empty.
    const off_t here = lseek(STDIN_FILENO, 0, SEEK_CUR);
    const ssize_t got = pread(STDIN_FILENO, head_.data(), head_.size(), here < 0 ? 0 : here);
    if (got < 0) throw ToolError(ExitStatus::kInput, name_, "cannot read: " + ErrnoText(errno));
    if (got == 0) throw ToolError(ExitStatus::kInput, name_, "empty input: no bytes");
    head_.resize(static_cast<size_t>(got));
    // owned_ stays at -1 on this path, so the destructor leaves stdin open.
    OpenDescriptor(STDIN_FILENO, raw, rawRate, "not an audio stream that libsndfile reads",
                   "for raw 16-bit PCM give --raw-rate R");
    RequireSamples();
    return;
  }
  relay_ = std::make_unique<StdinRelay>(kSignatureBytes);
  head_ = relay_->head();
  if (head_.empty()) throw ToolError(ExitStatus::kInput, name_, "empty input: no bytes");
  // With --raw-rate the bytes are taken as PCM whatever they look like, so the signature matters
  // only without it.
  if (!raw && signature() == "a FLAC") {
    // libsndfile's FLAC reader needs to seek.
    throw ToolError(ExitStatus::kInput, name_,
                    "FLAC cannot be read from a pipe; give the file name, or send WAV "
                    "(sox IN.flac -t wav - | quorvel encode - OUT)");
  }
  owned_.fd = relay_->Start();
  OpenDescriptor(owned_.fd, raw, rawRate, "not an audio stream libsndfile can read from a pipe",
                 "give the file name, or --raw-rate R for raw 16-bit PCM");
}

void AudioInput::RequireSamples() {
  framesKnown_ = true;
  FindPromisedFrames();
  // A file can have bytes and still hold no frames, such as a WAV that is only a header, so the
  // earlier size tests do not cover this.
  if (info_.frames == 0) throw ToolError(ExitStatus::kInput, name_, "empty input: no samples");
}

void AudioInput::OpenDescriptor(int fd, bool raw, uint32_t rawRate, const std::string& refusal,
                                const std::string& hint) {
  raw_ = raw;
  // libsndfile expects a zeroed format when it is to read the header itself. Raw PCM has no
  // header, so rate, channels and format must all be given.
  info_ = SF_INFO{};
  if (raw) {
    info_.samplerate = static_cast<int>(rawRate != 0 ? rawRate : kDefaultRawRate);
    info_.channels = 1;
    info_.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
  }
  // libsndfile gets a duplicate of its own to close: when it refuses the
  // input it closes the descriptor it was given even when told not to, and
  // ours, closed again later, could by then be another thread's file.
  const int duplicate = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0) {
    throw ToolError(ExitStatus::kInput, name_, "cannot open: " + ErrnoText(errno), errno);
  }
  // SF_TRUE makes sf_close close the duplicate. Both descriptors share one file offset, so reads
  // through libsndfile move the position of fd too.
  file_.reset(sf_open_fd(duplicate, SFM_READ, &info_, SF_TRUE));
  if (!file_) {
    throw ToolError(ExitStatus::kInput, name_,
                    refusal + " (" + std::string(sf_strerror(nullptr)) + ")" +
                        (hint.empty() ? "" : "; " + hint));
  }
  // ReadMono sizes its buffer from the channel count and sampleRate() casts to unsigned, so both
  // values must be positive from here on.
  if (info_.channels < 1 || info_.samplerate < 1) {
    throw ToolError(ExitStatus::kInput, name_, "no channels or no sample rate in the header");
  }
}

void AudioInput::FindPromisedFrames() {
  // Unless a log line below says otherwise, the promise equals the frames present, so a complete
  // file shows no difference.
  promisedFrames_ = info_.frames;
  if (raw_ || info_.frames <= 0) return;
  std::string log(4096, '\0');
  sf_command(file_.get(), SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
  for (size_t at = 0; at < log.size() && log[at] != '\0';) {
    // find gives npos for a last line without a newline; min turns that into the end of the log,
    // and the loop then stops.
    const size_t end = std::min(log.find('\n', at), log.size());
    const std::string line = log.substr(at, end - at);
    at = end + 1;
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    const std::string chunk = line.substr(first, 6);
    long long promised = 0;
    long long present = 0;
    if ((chunk == "data :" || chunk == "SSND :") &&
        std::sscanf(line.c_str() + first + 6, " %lld (should be %lld)", &promised, &present) == 2 &&
        promised > present && present > 0) {
      // Scaling by the ratio of bytes avoids needing the size of a frame: 4000 frames with "data :
      // 16000 (should be 8000)" give 4000 * 16000 / 8000 = 8000. Doubles keep the product from
      // overflowing an integer.
      promisedFrames_ =
          static_cast<int64_t>(static_cast<double>(info_.frames) * static_cast<double>(promised) /
                               static_cast<double>(present));
    }
  }
}

size_t AudioInput::ReadMono(double* mono, size_t count) {
  // libsndfile counts frames here, not samples: 1024 stereo frames need room for 2048 doubles.
  interleaved_.resize(count * static_cast<size_t>(info_.channels));
  const sf_count_t got =
      sf_readf_double(file_.get(), interleaved_.data(), static_cast<sf_count_t>(count));
  if (got <= 0) {
    // A count of 0 can mean the end or an error, and sf_error tells them apart. It is asked only
    // when nothing was read, so frames that did arrive are still handed out.
    if (sf_error(file_.get()) != SF_ERR_NO_ERROR) {
      throw ToolError(ExitStatus::kInput, name_,
                      std::string("read failed: ") + sf_strerror(file_.get()));
    }
    return 0;
  }
  MixToMono(interleaved_.data(), static_cast<size_t>(got), info_.channels, mono);
  return static_cast<size_t>(got);
}

// The mask drops the container and byte-order bits, so 16-bit WAV, AIFF and raw input all qualify
// if they have one channel.
bool AudioInput::pcm16Mono() const {
  return info_.channels == 1 && (info_.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
}

// Call this only when pcm16Mono() is true: with two channels sf_readf_short would write 2 * count
// samples into pcm.
size_t AudioInput::ReadPcm16(int16_t* pcm, size_t count) {
  const sf_count_t got = sf_readf_short(file_.get(), pcm, static_cast<sf_count_t>(count));
  if (got <= 0) {
    if (sf_error(file_.get()) != SF_ERR_NO_ERROR) {
      throw ToolError(ExitStatus::kInput, name_,
                      std::string("read failed: ") + sf_strerror(file_.get()));
    }
    return 0;
  }
  return static_cast<size_t>(got);
}

}  // namespace quorvel::tool
