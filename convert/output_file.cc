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
#include <chrono>
#include <csignal>
#include <cstdio>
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
// A file is named by its folder's descriptor and its name there, so that
// it is removed (or moved into place) in its folder even when the folder
// itself has been moved or renamed meanwhile.
struct TemporaryFiles {
  std::mutex mutex;
  std::list<TemporaryName> paths;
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
    for (const TemporaryName& file : files.paths) unlinkat(file.folder, file.name.c_str(), 0);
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

// Creates ".BASE.XXXXXX" in `folder`, exclusively, with `mode` as the
// kernel applies the umask to it (the umask is never read: reading it
// means setting it, which races with every other thread creating files).
// Returns the descriptor and sets `name`, or -1 with errno set.
int CreateTemporary(int folder, const std::string& base, mode_t mode, std::string& name) {
  static std::atomic<uint64_t> counter{0};
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint64_t seed =
        static_cast<uint64_t>(getpid()) << 32 ^ counter.fetch_add(1) ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) *
            0x9e3779b97f4a7c15ull;
    name = "." + base + ".";
    for (int i = 0; i < 6; ++i) {
      name += kLetters[seed % (sizeof kLetters - 1)];
      seed /= sizeof kLetters - 1;
    }
    const int fd = openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Where writing `path` puts the bytes: `path` itself, or, through any
// number of symbolic links, the file they name, which need not exist yet
// (a dangling link gets its target created and stays a link).
std::string FollowLinks(const std::string& path) {
  std::string at = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat status {};
    if (lstat(at.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return at;
    char target[PATH_MAX];
    const ssize_t length = readlink(at.c_str(), target, sizeof target - 1);
    if (length <= 0) return at;
    const std::string next(target, static_cast<size_t>(length));
    const size_t slash = at.find_last_of('/');
    at = next[0] == '/' || slash == std::string::npos ? next : at.substr(0, slash + 1) + next;
  }
  return at;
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

void EndOfAClosedPipe() {
  std::fflush(stderr);
  signal(SIGPIPE, SIG_DFL);
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &pipeSignal, nullptr);
  raise(SIGPIPE);
  _exit(128 + SIGPIPE);  // not reached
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

  // A name is followed through symbolic links, so a link stays a link and
  // the file it names gets the new contents (is created, when it names none).
  finalPath_ = path;
  struct stat status {};
  mode_t mode = 0666;  // less the umask, for a new file
  bool replacing = false;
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
    replacing = true;
  } else {
    const int error = errno;
    finalPath_ = FollowLinks(path);
    struct stat link {};
    // A loop of links names no file: nothing to create, and no link in it
    // is replaced by one.
    if (error == ELOOP || (lstat(finalPath_.c_str(), &link) == 0 && S_ISLNK(link.st_mode))) {
      Fail("cannot create", ELOOP);
    }
  }

  const size_t slash = finalPath_.find_last_of('/');
  // ".name.XXXXXX" beside the final file: same folder, same file system,
  // so the rename at the end is atomic.
  const std::string folder = slash == std::string::npos ? "." : finalPath_.substr(0, slash + 1);
  finalName_ = finalPath_.substr(slash == std::string::npos ? 0 : slash + 1);
  folderFd_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folderFd_ < 0) Fail("cannot create", errno);
  // The list's entry is made before the file, so that listing the file
  // cannot fail once it exists.
  std::list<TemporaryName> entry{TemporaryName{folderFd_, std::string(finalName_.size() + 8, ' ')}};
  TemporaryFiles& files = Temporaries();
  {
    const std::lock_guard<std::mutex> lock(files.mutex);
    std::string name;
    // A file being replaced is made private first and given its mode
    // below: its old mode may be stricter than the umask allows.
    fd_ = CreateTemporary(folderFd_, finalName_, replacing ? 0600 : mode, name);
    if (fd_ < 0) {
      const int error = errno;
      close(folderFd_);
      folderFd_ = -1;
      Fail("cannot create", error);
    }
    std::copy(name.begin(), name.end(), entry.front().name.begin());
    temporaryPath_ = (slash == std::string::npos ? "" : folder) + name;
    AtEvent(TemporaryEvent::kCreated, temporaryPath_);
    listed_ = entry.begin();
    files.paths.splice(files.paths.end(), entry);
  }
  ownsFd_ = true;
  if (replacing) fchmod(fd_, mode);
  seekable_ = true;
}

OutputFile::~OutputFile() {
  if (ownsFd_ && fd_ >= 0) close(fd_);
  if (!temporaryPath_.empty()) {
    TemporaryFiles& files = Temporaries();
    const std::lock_guard<std::mutex> lock(files.mutex);
    unlinkat(folderFd_, listed_->name.c_str(), 0);
    AtEvent(TemporaryEvent::kRemoved, temporaryPath_);
    files.paths.erase(listed_);
  }
  if (folderFd_ >= 0) close(folderFd_);
}

void OutputFile::Fail(const std::string& what, int error) const {
  throw ToolError(ExitStatus::kOutput, name_, what + ": " + ErrnoText(error), error);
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
    if (renameat(folderFd_, listed_->name.c_str(), folderFd_, finalName_.c_str()) != 0) {
      Fail("cannot move into place", errno);
    }
    AtEvent(TemporaryEvent::kMovedIntoPlace, temporaryPath_);
    files.paths.erase(listed_);
  }
  temporaryPath_.clear();
}

}  // namespace quorvel::tool
