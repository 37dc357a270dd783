// Scratch folders and small file helpers for the tool's tests.
#ifndef QUORVEL_TESTS_TOOL_TOOL_TEST_FILES_H
#define QUORVEL_TESTS_TOOL_TOOL_TEST_FILES_H

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::tool::testing {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Names in the folder, hidden ones included, sorted.
  std::vector<std::string> List() const;

 private:
  std::string path_;
};

// Names in `folder`, hidden ones included, sorted; none when it is missing.
std::vector<std::string> Names(const std::string& folder);

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);
bool Exists(const std::string& path);

// 16-bit samples as little-endian bytes, and back.
std::vector<uint8_t> PcmBytes(const std::vector<int16_t>& samples);
std::vector<int16_t> PcmSamples(const std::vector<uint8_t>& bytes);

}  // namespace quorvel::tool::testing

#endif  // QUORVEL_TESTS_TOOL_TOOL_TEST_FILES_H
