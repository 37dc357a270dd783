// Whole reads and writes on file descriptors, retried across signals and
// short transfers: the pieces under the tool's pipes and files.
#ifndef QUORVEL_CONVERT_FD_IO_H
#define QUORVEL_CONVERT_FD_IO_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace quorvel::tool {

// Writes all `size` bytes; false on an error, with errno set.
bool WriteFully(int fd, const uint8_t* data, size_t size);

// Reads until `size` bytes or the end of the input; the count, or -1 on an
// error, with errno set.
ssize_t ReadFully(int fd, uint8_t* data, size_t size);

}  // namespace quorvel::tool

#endif  // QUORVEL_CONVERT_FD_IO_H
