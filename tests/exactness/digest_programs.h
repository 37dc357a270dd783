// Running a digest program (digest_main.cc built against one copy of the
// core) from a test, and reading its lines.
#ifndef QUORVEL_TESTS_EXACTNESS_DIGEST_PROGRAMS_H
#define QUORVEL_TESTS_EXACTNESS_DIGEST_PROGRAMS_H

#include <cstdio>
#include <map>
#include <string>

namespace quorvel::testing_support {

// Runs `command` and maps each run name to its digests; empty when the
// program fails.
inline std::map<std::string, std::string> ReadDigests(const std::string& command) {
  std::map<std::string, std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return lines;
  char line[256];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    const auto space = text.find(' ');
    if (space != std::string::npos) lines[text.substr(0, space)] = text.substr(space + 1);
  }
  const int status = pclose(pipe);
  if (status != 0) lines.clear();
  return lines;
}

}  // namespace quorvel::testing_support

#endif  // QUORVEL_TESTS_EXACTNESS_DIGEST_PROGRAMS_H
