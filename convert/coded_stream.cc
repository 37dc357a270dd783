/*
 * Cuts a byte stream from a file or stdin into frames of a fixed size, whatever amounts read
 * returns. ReadFrames puts the tail carried from the previous call at the front of the buffer,
 * reads on behind it and saves the new tail. Once ended_ is set, carried_ stays as the count of
 * leftover bytes.
 */
#include "convert/coded_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "convert/signatures.h"
#include "convert/tool_error.h"

namespace quorvel::tool {

CodedReader::CodedReader(const std::string& path, size_t frameBytes)
    : name_(DisplayName(path, false)), frameBytes_(frameBytes), carry_(frameBytes) {
  if (path == "-") {
    fd_ = STDIN_FILENO;
  } else {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
      throw ToolError(ExitStatus::kInput, name_, "cannot open: " + ErrnoText(errno), errno);
    ownsFd_ = true;
  }
  struct stat status {};
  if (fstat(fd_, &status) != 0) {
    throw ToolError(ExitStatus::kInput, name_, "cannot open: " + ErrnoText(errno), errno);
  }
  if (S_ISDIR(status.st_mode)) {
    throw ToolError(ExitStatus::kInput, name_, "is a directory, not a coded stream");
  }
  if (S_ISREG(status.st_mode)) {
    // Stdin may already be partly read, so only the rest counts: 380 bytes at offset 38 leave 342.
    const off_t here = path == "-" ? lseek(fd_, 0, SEEK_CUR) : 0;
    size_ = status.st_size - (here > 0 ? here : 0);
    if (size_ == 0) throw ToolError(ExitStatus::kInput, name_, "empty input: no bytes");
  }
}

CodedReader::~CodedReader() {
  if (ownsFd_) close(fd_);
}

size_t CodedReader::ReadFrames(uint8_t* frames, size_t maxFrames) {
  if (ended_ || maxFrames == 0) return 0;
  const size_t capacity = maxFrames * frameBytes_;
  // carried_ is always less than one frame, so it fits once maxFrames is at least 1.
  std::memcpy(frames, carry_.data(), carried_);
  size_t have = carried_;
  // A regular file fills the whole buffer; a pipe stops at the first whole frame.
  while (have < frameBytes_ || (size_ >= 0 && have < capacity)) {
    const ssize_t got = read(fd_, frames + have, capacity - have);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw ToolError(ExitStatus::kInput, name_, "read failed: " + ErrnoText(errno));
    }
    if (got == 0) {
      ended_ = true;
      break;
    }
    have += static_cast<size_t>(got);
    // Only the first call can be short of a signature here, and its buffer
    // starts at the start of the stream.
    if (head_.size() < kSignatureBytes) {
      head_.assign(frames, frames + std::min(kSignatureBytes, have));
    }
  }
  // With 38-byte frames, 60 bytes give one whole frame and carry 22 to the next call.
  const size_t whole = have / frameBytes_;
  carried_ = have - whole * frameBytes_;
  std::memcpy(carry_.data(), frames + whole * frameBytes_, carried_);
  return whole;
}

}  // namespace quorvel::tool
