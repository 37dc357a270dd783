/*
 * Decides which frames of a stream are treated as lost. Lists from an argument or a file go
 * through one item parser, with a callback that words and throws the error, and are then merged
 * into sorted, disjoint ranges. FrameLoss walks those ranges, or draws from RandomLoss, answering
 * for one frame at a time.
 */
#include "convert/frame_loss.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "convert/tool_error.h"

namespace quorvel::tool {
namespace {

using FailFunction = std::function<void(const std::string& problem)>;  // throws

uint64_t ParseIndex(const std::string& text, const std::string& item, const FailFunction& fail) {
  // Only digits get through, since strtoull itself would accept leading spaces and a sign. In
  // 1-2-3 the part after the first dash is 2-3, so that is refused here too.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    fail("'" + item + "' is not a frame number or a range such as 17-18");
  }
  // strtoull reports overflow through errno and leaves it alone on success, so an old value must
  // be cleared first.
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  if (errno != 0) fail("frame number " + text + " is too large");
  return value;
}

// Appends the items of `text` ("3,17-18,40") to `ranges`.
void ParseItems(const std::string& text, const FailFunction& fail,
                std::vector<FrameRange>& ranges) {
  size_t at = 0;
  for (;;) {
    const size_t comma = text.find(',', at);
    const std::string item = text.substr(at, comma == std::string::npos ? comma : comma - at);
    // A trailing comma puts at on the end of the text, where substr gives an empty item, so that
    // is refused as well.
    if (item.empty()) fail("empty item in '" + text + "'; give frame numbers such as 3,17-18,40");
    const size_t dash = item.find('-');
    FrameRange range;
    range.first = ParseIndex(item.substr(0, dash), item, fail);
    range.last =
        dash == std::string::npos ? range.first : ParseIndex(item.substr(dash + 1), item, fail);
    if (range.last < range.first) fail("the range " + item + " runs backwards");
    ranges.push_back(range);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
}

}  // namespace

std::vector<FrameRange> ParseFrameList(const std::string& text) {
  std::vector<FrameRange> ranges;
  ParseItems(
      text,
      [](const std::string& problem) {
        throw ToolError(ExitStatus::kUsage, "", "--lost: " + problem);
      },
      ranges);
  return MergeFrameRanges(std::move(ranges));
}

std::vector<FrameRange> MergeFrameRanges(std::vector<FrameRange> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const FrameRange& a, const FrameRange& b) { return a.first < b.first; });
  std::vector<FrameRange> merged;
  for (const FrameRange& range : ranges) {
    // Touching ranges join too: 3-5 and 6-8 become 3-8. The larger end is kept because a range may
    // lie inside the one before, as 2-3 does in 1-10.
    if (!merged.empty() && range.first <= merged.back().last + 1) {
      merged.back().last = std::max(merged.back().last, range.last);
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

std::vector<FrameRange> ReadFrameListFile(const std::string& path) {
  const std::string& name = path;
  std::FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) {
    throw ToolError(ExitStatus::kInput, name, "--lost-file: cannot open: " + ErrnoText(errno),
                    errno);
  }
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, &std::fclose);
  std::vector<FrameRange> ranges;
  std::string line;
  uint64_t number = 0;
  for (int c = 0; c != EOF;) {
    line.clear();
    while ((c = std::fgetc(file)) != EOF && c != '\n') line += static_cast<char>(c);
    ++number;
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    const size_t last = line.find_last_not_of(" \t\r");
    ParseItems(
        line.substr(first, last - first + 1),
        [&](const std::string& problem) {
          throw ToolError(ExitStatus::kUsage, name,
                          "--lost-file: line " + std::to_string(number) + ": " + problem);
        },
        ranges);
  }
  if (std::ferror(file)) {
    throw ToolError(ExitStatus::kInput, name, "--lost-file: read failed: " + ErrnoText(errno));
  }
  return MergeFrameRanges(std::move(ranges));
}

RandomLoss::RandomLoss(double percent, uint64_t seed)
    : state_(seed),
      // Draws are 53-bit numbers; P percent of them fall below this.
      threshold_(static_cast<uint64_t>(percent / 100.0 * 9007199254740992.0)) {}

bool RandomLoss::NextLost() {
  // splitmix64: the same sequence everywhere.
  uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  z ^= z >> 31;
  // The top 53 bits are the draw. At 50 percent the threshold is 4503599627370496, half of the
  // range; at 0 no draw falls below it, and at 100 every draw does.
  return (z >> 11) < threshold_;
}

FrameLoss::FrameLoss(std::vector<FrameRange> ranges) : ranges_(std::move(ranges)) {}

FrameLoss::FrameLoss(double percent, uint64_t seed) : random_(true), draw_(percent, seed) {}

// Frames must be asked for in increasing order, since next_ never moves back; the random form
// makes one draw per call, whatever the index. With ranges 3-3 and 17-18, frame 4 moves next_ to
// the second range and is not lost, while 17 is.
bool FrameLoss::Lost(uint64_t frame) {
  bool lost = false;
  if (random_) {
    lost = draw_.NextLost();
  } else {
    while (next_ < ranges_.size() && ranges_[next_].last < frame) ++next_;
    lost = next_ < ranges_.size() && ranges_[next_].first <= frame;
  }
  lost_ += lost;
  return lost;
}

}  // namespace quorvel::tool
