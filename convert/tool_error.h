// Failures of the quorvel tool: what went wrong, with which file, and the
// exit status that tells a calling script which side was at fault.
#ifndef QUORVEL_CONVERT_TOOL_ERROR_H
#define QUORVEL_CONVERT_TOOL_ERROR_H

#include <stdexcept>
#include <string>

namespace quorvel::tool {

// The tool's documented exit statuses.
enum class ExitStatus : int {
  kOk = 0,
  kUsage = 1,   // bad command line
  kInput = 2,   // input missing, unreadable, not audio, empty
  kOutput = 3,  // output cannot be created, written or renamed into place
  kCodec = 4,   // the codec library refused an instance or a format
};

// Thrown by the tool's pieces and caught once, in RunTool, which prints
// "quorvel: <file>: <problem>" (or "quorvel: <problem>" without a file).
class ToolError : public std::runtime_error {
 public:
  ToolError(ExitStatus status, std::string file, const std::string& problem)
      : std::runtime_error(problem), status_(status), file_(std::move(file)) {}

  ExitStatus status() const { return status_; }
  const std::string& file() const { return file_; }
  std::string problem() const { return what(); }

  // The one-line message main prints.
  std::string Message() const {
    return file_.empty() ? "quorvel: " + problem() : "quorvel: " + file_ + ": " + problem();
  }

 private:
  ExitStatus status_;
  std::string file_;
};

// The text of errno, for messages such as "cannot open: No such file or
// directory".
std::string ErrnoText(int error);

// The name a message uses for a path: "-" reads better as stdin or stdout.
std::string DisplayName(const std::string& path, bool isOutput);

}  // namespace quorvel::tool

#endif  // QUORVEL_CONVERT_TOOL_ERROR_H
