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

// `text` as it may go to a terminal: control characters (a newline that
// would split a one-line message, the escape that starts a terminal
// command) and bytes that are not UTF-8 are written as \n, \t, \r or
// \xHH; everything else is left as it is.
std::string PrintableText(const std::string& text);

// Thrown by the tool's pieces and caught once, in RunTool, which prints
// "quorvel: <file>: <problem>" (or "quorvel: <problem>" without a file).
class ToolError : public std::runtime_error {
 public:
  // `error` is the errno behind the problem, when there is one.
  ToolError(ExitStatus status, std::string file, const std::string& problem, int error = 0)
      : std::runtime_error(problem), status_(status), file_(std::move(file)), error_(error) {}

  ExitStatus status() const { return status_; }
  const std::string& file() const { return file_; }
  std::string problem() const { return what(); }
  // The errno behind the problem (EMFILE, EPIPE, ...), or 0.
  int error() const { return error_; }

  // The one-line message main prints, its control characters escaped.
  std::string Message() const {
    return "quorvel: " + PrintableText(file_.empty() ? problem() : file_ + ": " + problem());
  }

 private:
  ExitStatus status_;
  std::string file_;
  int error_;
};

// The text of errno, for messages such as "cannot open: No such file or
// directory".
std::string ErrnoText(int error);

// The name a message uses for a path: "-" reads better as stdin or stdout.
std::string DisplayName(const std::string& path, bool isOutput);

}  // namespace quorvel::tool

#endif  // QUORVEL_CONVERT_TOOL_ERROR_H
