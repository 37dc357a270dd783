// Running the built quorvel tool from tests: through the shell, for
// pipelines, or as a child process whose stdin and stdout the test holds.
#ifndef QUORVEL_TESTS_TOOL_CLI_HARNESS_H
#define QUORVEL_TESTS_TOOL_CLI_HARNESS_H

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::tool::testing {

struct ShellResult {
  int exitCode = -1;  // -1 when killed by a signal
  std::string out;
  std::string err;
};

// Runs `command` with /bin/sh in `folder`. $QUORVEL is the tool, $SOX is
// sox and $DATA the bundled clips' folder.
ShellResult RunShell(const std::string& command, const std::string& folder);

// Runs sox with `arguments` in `folder`; fails the test when sox fails.
void Sox(const std::string& arguments, const std::string& folder);

// The tool as a child process: the test writes its stdin, reads its stdout
// and may send it signals.
class ToolProcess {
 public:
  enum class Stderr { kDiscard, kTerminal };

  ToolProcess(const std::vector<std::string>& arguments, const std::string& folder,
              Stderr stderrTo = Stderr::kDiscard);
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Writes to the tool's stdin; false when it is gone.
  bool Write(const std::vector<uint8_t>& bytes);
  void CloseStdin();
  // Reads exactly `count` bytes of stdout, waiting up to `seconds`; returns
  // what arrived.
  std::vector<uint8_t> ReadStdout(size_t count, int seconds);
  // Everything the tool wrote to its terminal stderr (Stderr::kTerminal);
  // waits for the tool to end.
  std::string TerminalOutput();
  // Waits for the tool to end; the raw waitpid status.
  int Wait();

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  int terminal_ = -1;
  std::thread terminalReader_;  // drains the terminal so the tool never blocks on it
  std::string terminalText_;
  bool waited_ = false;
  int status_ = 0;
};

// Polls until `predicate` holds or `seconds` pass.
bool WaitFor(const std::function<bool()>& predicate, int seconds);

}  // namespace quorvel::tool::testing

#endif  // QUORVEL_TESTS_TOOL_CLI_HARNESS_H
