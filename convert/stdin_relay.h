// Standard input that is looked at before it is read. The tool peeks at the
// first bytes of stdin to see what kind of file it starts like; the bytes it
// took are then handed on, followed by the rest of stdin, through a pipe of
// its own, so libsndfile sees an ordinary pipe from the first byte.
#ifndef QUORVEL_CONVERT_STDIN_RELAY_H
#define QUORVEL_CONVERT_STDIN_RELAY_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::tool {

class StdinRelay {
 public:
  // Reads up to `headBytes` from stdin (fewer only at end of input).
  // Throws ToolError (kInput) when stdin cannot be read.
  explicit StdinRelay(size_t headBytes);
  // The same for `source`, a descriptor the relay takes over and closes
  // (a character device, which libsndfile would take for an empty file);
  // `name` is the input's name in messages.
  StdinRelay(size_t headBytes, int source, const std::string& name);
  ~StdinRelay();
  StdinRelay(const StdinRelay&) = delete;
  StdinRelay& operator=(const StdinRelay&) = delete;

  const std::vector<uint8_t>& head() const { return head_; }

  // Starts handing on the head and the rest of stdin; returns the read end
  // of the pipe, which the caller owns and closes. Call once.
  int Start();

 private:
  struct Shared;
  std::vector<uint8_t> head_;
  int source_;
  bool ownsSource_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace quorvel::tool

#endif  // QUORVEL_CONVERT_STDIN_RELAY_H
