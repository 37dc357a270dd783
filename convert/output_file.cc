#include "convert/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include "convert/fd_io.h"
#include "convert/tool_error.h"

namespace quorvel::tool {
namespace {

constexpr size_t kBufferBytes = 1 << 16;

// The temporary files of the outputs being written, which a stop by a
// signal removes: several at once in the batch form. A file is created and
// listed, or removed or moved into place and taken off the list, under the
// lock; the thread that takes the signals removes what is listed while it
// holds the lock and ends the process without giving it back. So it never
// misses a file that has been created, and never removes a name that is no
// longer ours (a file that someone else has made since).
struct TemporaryFiles {
  std::mutex mutex;
  std::list<std::string> paths;
};

// Never destroyed: the waiting thread may use it until it is joined at exit.
TemporaryFiles& Temporaries() {
  static TemporaryFiles* const files = new TemporaryFiles;
  return *files;
}

TemporaryFileHook gHook = nullptr;

void AtEvent(TemporaryEvent event, const std::string& path) {
  if (gHook != nullptr) gHook(event, path);
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The one thread that takes the stop signals, which every other thread has
// blocked. At a normal exit it is woken and joined, so that no thread
// outlives main.
class StopWaiter {
 public:
  void Start(const sigset_t& signals) { thread_ = std::thread(&StopWaiter::Wait, this, signals); }

  ~StopWaiter() {
    if (!thread_.joinable()) return;
    ending_ = true;
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
  }

 private:
  void Wait(sigset_t signals) {
    int signalNumber = 0;
    while (sigwait(&signals, &signalNumber) != 0) {
    }
    if (ending_) return;
    TemporaryFiles& files = Temporaries();
    files.mutex.lock();  // kept: no output is created or moved from here on
    for (const std::string& path : files.paths) unlink(path.c_str());
    // Die of the same signal, so the caller sees what happened: sent to
    // this thread alone, it ends the process once this thread unblocks it.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    _exit(128 + signalNumber);  // not reached
  }

  std::thread thread_;
  std::atomic<bool> ending_{false};
};
StopWaiter gStopWaiter;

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
  signal(SIGPIPE, SIG_IGN);
  sigset_t stops;
  sigemptyset(&stops);
  for (int signalNumber : kStopSignals) {
    // Not ignored, even when the parent ignored them: an interrupted run
    // always cleans up and dies of the signal.
    signal(signalNumber, SIG_DFL);
    sigaddset(&stops, signalNumber);
  }
  // Blocked before any other thread starts, so every thread inherits the
  // mask and only the waiting thread takes the signals.
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  try {
    gStopWaiter.Start(stops);
  } catch (const std::system_error&) {
    // Without that thread the signals end the tool at once, as by default.
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
  }
}

void SetTemporaryFileHookForTesting(TemporaryFileHook hook) { gHook = hook; }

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
  temporaryPath_ = folder + "." + base + ".XXXXXX";
  // The list's entry is made before the file, so that listing the file
  // cannot fail once it exists.
  std::list<std::string> entry{temporaryPath_};
  TemporaryFiles& files = Temporaries();
  {
    const std::lock_guard<std::mutex> lock(files.mutex);
    fd_ = mkostemp(temporaryPath_.data(), O_CLOEXEC);
    if (fd_ < 0) Fail("cannot create", errno);
    std::copy(temporaryPath_.begin(), temporaryPath_.end(), entry.front().begin());
    AtEvent(TemporaryEvent::kCreated, temporaryPath_);
    listed_ = entry.begin();
    files.paths.splice(files.paths.end(), entry);
  }
  ownsFd_ = true;
  fchmod(fd_, mode);
  seekable_ = true;
}

OutputFile::~OutputFile() {
  if (ownsFd_ && fd_ >= 0) close(fd_);
  if (!temporaryPath_.empty()) {
    TemporaryFiles& files = Temporaries();
    const std::lock_guard<std::mutex> lock(files.mutex);
    unlink(temporaryPath_.c_str());
    AtEvent(TemporaryEvent::kRemoved, temporaryPath_);
    files.paths.erase(listed_);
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
  TemporaryFiles& files = Temporaries();
  {
    const std::lock_guard<std::mutex> lock(files.mutex);
    if (rename(temporaryPath_.c_str(), finalPath_.c_str()) != 0) {
      Fail("cannot move into place", errno);
    }
    AtEvent(TemporaryEvent::kMovedIntoPlace, temporaryPath_);
    files.paths.erase(listed_);
  }
  temporaryPath_.clear();
}

}  // namespace quorvel::tool
