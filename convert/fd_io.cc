/*
 * Loops over read and write until the whole count has moved, resuming after partial transfers and
 * calls interrupted by a signal.
 */
#include "convert/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace quorvel::tool {

bool WriteFully(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t put = write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

ssize_t ReadFully(int fd, uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = read(fd, data + done, size - done);
    // Zero means the end of the input, so the caller gets a short count instead of an error.
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace quorvel::tool
