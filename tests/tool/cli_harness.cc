/*
 * Runs programs for tests in two ways. The shell route exports the tool, sox and data paths, runs
 * one script to its end and collects exit code, stdout and stderr through files. The process route
 * forks the tool with pipes on stdin and stdout, and a thread gathers its stderr when that is a
 * terminal. A tool that reads to the end of its input ends only after the test closes stdin, so
 * waiting for it before that would hang.
 */
#include "tests/tool/cli_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/tool/tool_test_files.h"

namespace quorvel::tool::testing {
namespace {

void ExportPaths() {
  setenv("QUORVEL", QUORVEL_TOOL_PATH, 1);
  setenv("SOX", QUORVEL_SOX_PATH, 1);
  setenv("DATA", QUORVEL_TEST_DATA_DIR, 1);
}

// Single quotes stop the shell from expanding anything; a quote inside closes them, is escaped and
// reopens them, so it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

ShellResult RunShell(const std::string& command, const std::string& folder) {
  ExportPaths();
  ScratchDir logs;
  // The braces make the redirections cover the whole command, not just the last part of a list,
  // and the newline ends it so that the closing brace is recognised. With && nothing runs when the
  // folder can't be entered.
  const std::string script = "cd " + Quoted(folder) + " && { " + command + "\n} >" +
                             Quoted(logs / "out") + " 2>" + Quoted(logs / "err");
  const int status = std::system(script.c_str());
  ShellResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadText(logs / "out");
  result.err = ReadText(logs / "err");
  return result;
}

void Sox(const std::string& arguments, const std::string& folder) {
  const ShellResult result = RunShell("\"$SOX\" " + arguments, folder);
  ASSERT_EQ(result.exitCode, 0) << "sox " << arguments << "\n" << result.err;
}

ToolProcess::ToolProcess(const std::vector<std::string>& arguments, const std::string& folder,
                         Stderr stderrTo) {
  int in[2];
  int out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return;
  int terminalChild = -1;
  if (stderrTo == Stderr::kTerminal &&
      openpty(&terminal_, &terminalChild, nullptr, nullptr, nullptr) != 0) {
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    if (terminalChild >= 0) {
      dup2(terminalChild, STDERR_FILENO);
    } else {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
    }
    // The child must drop its inherited copy of the stdin pipe's write end, or it would never see
    // end of input after the test closes its own.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    if (chdir(folder.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    std::string tool = QUORVEL_TOOL_PATH;
    argv.push_back(tool.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(tool.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  // With the parent's copy of the write end gone, stdout can report end of file once the tool
  // exits.
  close(out[1]);
  if (terminalChild >= 0) {
    close(terminalChild);
    // Reading fails once the tool, the last holder of the terminal, exits.
    terminalReader_ = std::thread([this] {
      char chunk[4096];
      for (;;) {
        const ssize_t n = read(terminal_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        terminalText_.append(chunk, static_cast<size_t>(n));
      }
    });
  }
  stdin_ = in[1];
  stdout_ = out[0];
  // A test that stops writing early must not die of SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
}

ToolProcess::~ToolProcess() {
  CloseStdin();
  if (stdout_ >= 0) close(stdout_);
  // A tool still running is killed and reaped first: the terminal reader leaves its loop when the
  // tool's end of the terminal closes, so joining earlier could block.
  if (pid_ > 0 && !waited_) {
    kill(pid_, SIGKILL);
    Wait();
  }
  if (terminalReader_.joinable()) terminalReader_.join();
  if (terminal_ >= 0) close(terminal_);
}

bool ToolProcess::Write(const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(stdin_, bytes.data() + done, bytes.size() - done);
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

void ToolProcess::CloseStdin() {
  if (stdin_ >= 0) close(stdin_);
  stdin_ = -1;
}

std::vector<uint8_t> ToolProcess::ReadStdout(size_t count, int seconds) {
  std::vector<uint8_t> got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (got.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{stdout_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    uint8_t chunk[4096];
    // Takes no more than was asked for: with 300 of 320 bytes in hand it reads at most 20 and
    // leaves the rest for the next call.
    const ssize_t n = read(stdout_, chunk, std::min(sizeof chunk, count - got.size()));
    if (n <= 0) break;
    got.insert(got.end(), chunk, chunk + n);
  }
  return got;
}

std::string ToolProcess::TerminalOutput() {
  Wait();
  if (terminalReader_.joinable()) terminalReader_.join();
  return terminalText_;
}

int ToolProcess::Wait() {
  // A child can be reaped only once; later calls return the stored status, which lets
  // TerminalOutput, a test and the destructor each call this.
  if (!waited_ && pid_ > 0) {
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
  }
  return status_;
}

bool WaitFor(const std::function<bool()>& predicate, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace quorvel::tool::testing
