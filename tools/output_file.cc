#include "tools/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "tools/fd_io.h"
#include "tools/tool_error.h"

namespace quorvel::tool {
namespace {

constexpr size_t kBufferBytes = 1 << 16;

// The temporary files a signal handler removes: one per output being
// written, several at once in the batch form. A slot is claimed (1), filled
// and then shown to the handler (2); the handler only reads.
constexpr int kTemporarySlots = 256;
struct TemporarySlot {
  char path[PATH_MAX];
  std::atomic<int> state{0};
};
TemporarySlot gTemporaries[kTemporarySlots];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

int RememberTemporary(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int slot = 0; slot < kTemporarySlots; ++slot) {
    int expected = 0;
    if (!gTemporaries[slot].state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(gTemporaries[slot].path, path.c_str(), path.size() + 1);
    gTemporaries[slot].state.store(2);
    return slot;
  }
  return -1;  // more outputs at once than slots: this one is not cleaned up on a signal
}

void ForgetTemporary(int& slot) {
  if (slot >= 0) gTemporaries[slot].state.store(0);
  slot = -1;
}

extern "C" void RemoveTemporaryAndDie(int signalNumber) {
  for (TemporarySlot& slot : gTemporaries) {
    if (slot.state.load() == 2) unlink(slot.path);
  }
  // Die of the same signal, so the caller sees what happened.
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

mode_t CreationMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The file behind `path`, or behind the standard descriptor `fd` for "-".
bool Identify(const std::string& path, int fd, struct stat& status) {
  return path == "-" ? fstat(fd, &status) == 0 : stat(path.c_str(), &status) == 0;
}

}  // namespace

void RefuseOutputOverInput(const std::string& input, const std::string& output) {
  struct stat in {};
  struct stat out {};
  if (output.empty() || !Identify(input, STDIN_FILENO, in) ||
      !Identify(output, STDOUT_FILENO, out)) {
    return;
  }
  if (S_ISREG(in.st_mode) && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
    throw ToolError(ExitStatus::kUsage, DisplayName(input, false), "output is the input file");
  }
}

void InstallOutputCleanup() {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    action.sa_handler = RemoveTemporaryAndDie;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
  }
  signal(SIGPIPE, SIG_IGN);
}

OutputFile::OutputFile(const std::string& path) : name_(DisplayName(path, true)) {
  if (path == "-") {
    fd_ = STDOUT_FILENO;
    struct stat status {};
    const int flags = fcntl(fd_, F_GETFL);
    if (fstat(fd_, &status) != 0 || flags < 0) Fail("cannot write", errno);
    if (S_ISREG(status.st_mode) && (flags & O_APPEND) == 0) {
      const off_t here = lseek(fd_, 0, SEEK_CUR);
      seekable_ = here >= 0;
      start_ = seekable_ ? static_cast<uint64_t>(here) : 0;
    }
    flushEachWrite_ = !S_ISREG(status.st_mode);
    return;
  }

  // An existing name is followed through symbolic links, so a link stays a
  // link and its target gets the new contents.
  finalPath_ = path;
  struct stat status {};
  mode_t mode = CreationMode();
  if (stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) {
      throw ToolError(ExitStatus::kOutput, name_, "is a directory");
    }
    if (!S_ISREG(status.st_mode)) {
      // A pipe or a device: there is nothing to rename, write it directly.
      fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd_ < 0) Fail("cannot open", errno);
      ownsFd_ = true;
      flushEachWrite_ = true;
      return;
    }
    if (access(path.c_str(), W_OK) != 0) Fail("cannot replace", errno);
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr) finalPath_ = resolved;
    mode = status.st_mode & 07777;
  }

  const size_t slash = finalPath_.find_last_of('/');
  // ".name.XXXXXX" beside the final file: same folder, same file system,
  // so the rename at the end is atomic.
  const std::string folder = slash == std::string::npos ? "" : finalPath_.substr(0, slash + 1);
  const std::string base = finalPath_.substr(folder.size());
  const std::string pattern = folder + "." + base + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) Fail("cannot create", errno);
  ownsFd_ = true;
  temporaryPath_ = name.data();
  temporarySlot_ = RememberTemporary(temporaryPath_);
  fchmod(fd_, mode);
  seekable_ = true;
}

OutputFile::~OutputFile() {
  if (ownsFd_ && fd_ >= 0) close(fd_);
  if (!temporaryPath_.empty()) {
    unlink(temporaryPath_.c_str());
    ForgetTemporary(temporarySlot_);
  }
}

void OutputFile::Fail(const std::string& what, int error) const {
  throw ToolError(ExitStatus::kOutput, name_, what + ": " + ErrnoText(error));
}

void OutputFile::Write(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (flushEachWrite_) {
    if (!WriteFully(fd_, bytes, size)) Fail("write failed", errno);
    return;
  }
  buffer_.insert(buffer_.end(), bytes, bytes + size);
  if (buffer_.size() >= kBufferBytes) Flush();
}

void OutputFile::Flush() {
  if (buffer_.empty()) return;
  if (!WriteFully(fd_, buffer_.data(), buffer_.size())) Fail("write failed", errno);
  buffer_.clear();
}

void OutputFile::Rewrite(uint64_t offset, const void* data, size_t size) {
  Flush();
  const auto* bytes = static_cast<const uint8_t*>(data);
  auto at = static_cast<off_t>(start_ + offset);
  while (size > 0) {
    const ssize_t put = pwrite(fd_, bytes, size, at);
    if (put < 0) {
      if (errno == EINTR) continue;
      Fail("write failed", errno);
    }
    bytes += put;
    at += put;
    size -= static_cast<size_t>(put);
  }
}

void OutputFile::Commit() {
  Flush();
  if (temporaryPath_.empty()) return;
  const int fd = fd_;
  fd_ = -1;
  // Delayed write errors (a full disk on a network file system) show here.
  if (close(fd) != 0) Fail("write failed", errno);
  if (rename(temporaryPath_.c_str(), finalPath_.c_str()) != 0) {
    Fail("cannot move into place", errno);
  }
  temporaryPath_.clear();
  ForgetTemporary(temporarySlot_);
}

}  // namespace quorvel::tool
