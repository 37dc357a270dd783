#include "convert/stdin_relay.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "convert/fd_io.h"
#include "convert/tool_error.h"

namespace quorvel::tool {

// Owned jointly by the relay object and its thread, so that a thread still
// blocked on stdin when the tool gives up can be left behind safely.
struct StdinRelay::Shared {
  std::vector<uint8_t> head;
  int source = STDIN_FILENO;
  bool ownsSource = false;
  int writeEnd = -1;
  std::atomic<bool> finished{false};
  std::thread thread;
};

StdinRelay::StdinRelay(size_t headBytes) : StdinRelay(headBytes, STDIN_FILENO, "stdin") {}

StdinRelay::StdinRelay(size_t headBytes, int source, const std::string& name)
    : head_(headBytes), source_(source), ownsSource_(source != STDIN_FILENO) {
  const ssize_t got = ReadFully(source_, head_.data(), head_.size());
  if (got < 0) {
    const int error = errno;
    if (ownsSource_) close(source_);
    throw ToolError(ExitStatus::kInput, name, "cannot read: " + ErrnoText(error), error);
  }
  head_.resize(static_cast<size_t>(got));
}

int StdinRelay::Start() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    throw ToolError(ExitStatus::kInput, "stdin", "cannot make a pipe: " + ErrnoText(errno));
  }
  shared_ = std::make_shared<Shared>();
  shared_->head = head_;
  shared_->source = source_;
  shared_->ownsSource = ownsSource_;
  ownsSource_ = false;  // the thread's now
  shared_->writeEnd = ends[1];
  std::shared_ptr<Shared> shared = shared_;
  shared_->thread = std::thread([shared] {
    // A reader that stops early closes its end: this thread then gets EPIPE
    // from write instead of the whole process being killed by SIGPIPE.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    if (WriteFully(shared->writeEnd, shared->head.data(), shared->head.size())) {
      uint8_t chunk[16384];
      for (;;) {
        const ssize_t got = read(shared->source, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (!WriteFully(shared->writeEnd, chunk, static_cast<size_t>(got))) break;
      }
    }
    // Nothing blocks from here on, so the owner may join.
    shared->finished = true;
    close(shared->writeEnd);
    if (shared->ownsSource) close(shared->source);
  });
  return ends[0];
}

StdinRelay::~StdinRelay() {
  if (ownsSource_) close(source_);
  if (!shared_) return;
  // The reader has closed its end by now. A thread that is done, or that
  // fails its next write, ends by itself; one still waiting on a silent
  // stdin is left to end with the process.
  if (shared_->finished) {
    shared_->thread.join();
  } else {
    shared_->thread.detach();
  }
}

}  // namespace quorvel::tool
