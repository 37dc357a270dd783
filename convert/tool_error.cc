#include "convert/tool_error.h"

#include <cstring>

namespace quorvel::tool {

std::string ErrnoText(int error) { return std::strerror(error); }

std::string DisplayName(const std::string& path, bool isOutput) {
  if (path != "-") return path;
  return isOutput ? "stdout" : "stdin";
}

}  // namespace quorvel::tool
