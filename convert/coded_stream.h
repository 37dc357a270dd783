// The coded stream as a file: 38-byte frames back to back, no header.
// CodedReader hands out whole frames as they arrive, from a file or a pipe,
// and counts the bytes at the end that make no whole frame.
#ifndef QUORVEL_CONVERT_CODED_STREAM_H
#define QUORVEL_CONVERT_CODED_STREAM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::tool {

class CodedReader {
 public:
  // Opens `path` ("-" is stdin) for frames of `frameBytes` bytes. Throws
  // ToolError (kInput) when it cannot be read, is a directory or is empty.
  CodedReader(const std::string& path, size_t frameBytes);
  ~CodedReader();
  CodedReader(const CodedReader&) = delete;
  CodedReader& operator=(const CodedReader&) = delete;

  const std::string& name() const { return name_; }
  // Bytes in the input, or -1 for a pipe.
  int64_t size() const { return size_; }

  // Reads up to `maxFrames` whole frames into `frames`; returns how many,
  // 0 at the end of the input. On a pipe it returns as soon as one whole
  // frame is there.
  size_t ReadFrames(uint8_t* frames, size_t maxFrames);
  // After the end: the bytes that made no whole frame.
  size_t trailingBytes() const { return carried_; }
  // The first bytes of the input (up to kSignatureBytes), for telling an
  // audio file that was given by mistake; filled by the first ReadFrames.
  const std::vector<uint8_t>& head() const { return head_; }

 private:
  std::string name_;
  int fd_ = -1;
  bool ownsFd_ = false;
  int64_t size_ = -1;
  size_t frameBytes_;
  std::vector<uint8_t> carry_;  // a partial frame waiting for its rest
  size_t carried_ = 0;
  std::vector<uint8_t> head_;
  bool ended_ = false;
};

}  // namespace quorvel::tool

#endif  // QUORVEL_CONVERT_CODED_STREAM_H
