#include "convert/frame_loss.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "convert/tool_error.h"

namespace quorvel::tool {
namespace {

[[noreturn]] void Fail(const std::string& problem) {
  throw ToolError(ExitStatus::kUsage, "", "--lost: " + problem);
}

uint64_t ParseIndex(const std::string& text, const std::string& item) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    Fail("'" + item + "' is not a frame number or a range such as 17-18");
  }
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  if (errno != 0) Fail("frame number " + text + " is too large");
  return value;
}

}  // namespace

std::vector<FrameRange> ParseFrameList(const std::string& text) {
  std::vector<FrameRange> ranges;
  size_t at = 0;
  for (;;) {
    const size_t comma = text.find(',', at);
    const std::string item = text.substr(at, comma == std::string::npos ? comma : comma - at);
    if (item.empty()) Fail("empty item in '" + text + "'; give frame numbers such as 3,17-18,40");
    const size_t dash = item.find('-');
    FrameRange range;
    range.first = ParseIndex(item.substr(0, dash), item);
    range.last = dash == std::string::npos ? range.first : ParseIndex(item.substr(dash + 1), item);
    if (range.last < range.first) Fail("the range " + item + " runs backwards");
    ranges.push_back(range);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  std::sort(ranges.begin(), ranges.end(),
            [](const FrameRange& a, const FrameRange& b) { return a.first < b.first; });
  std::vector<FrameRange> merged;
  for (const FrameRange& range : ranges) {
    if (!merged.empty() && range.first <= merged.back().last + 1) {
      merged.back().last = std::max(merged.back().last, range.last);
    } else {
      merged.push_back(range);
    }
  }
  return merged;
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
  return (z >> 11) < threshold_;
}

FrameLoss::FrameLoss(std::vector<FrameRange> ranges) : ranges_(std::move(ranges)) {}

FrameLoss::FrameLoss(double percent, uint64_t seed) : random_(true), draw_(percent, seed) {}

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
