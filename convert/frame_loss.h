// Which frames of a coded stream count as lost, for decoding with frame
// loss concealment: a list of frame indices and ranges (decode --lost), or
// a seeded random draw of a percentage of frames (roundtrip --loss).
#ifndef QUORVEL_CONVERT_FRAME_LOSS_H
#define QUORVEL_CONVERT_FRAME_LOSS_H

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::tool {

// Frames first..last, 0-based, both included.
struct FrameRange {
  uint64_t first = 0;
  uint64_t last = 0;
};

// A list such as "3,17-18,40": indices and ranges in any order, merged and
// sorted. Throws ToolError with ExitStatus::kUsage for junk, an empty item
// or a range that runs backwards.
std::vector<FrameRange> ParseFrameList(const std::string& text);

// The ranges sorted, with those that overlap or touch joined.
std::vector<FrameRange> MergeFrameRanges(std::vector<FrameRange> ranges);

// The frames a file lists, one frame or range per line ("17" or "17-18";
// blank lines are skipped), merged and sorted: a trace too long for one
// argument. Throws ToolError naming the file: kInput when it cannot be
// read, kUsage for a line that is not a frame or a range.
std::vector<FrameRange> ReadFrameListFile(const std::string& path);

// A repeatable stream of independent draws, one per frame: the same
// percentage and seed give the same frames on every machine.
class RandomLoss {
 public:
  RandomLoss(double percent, uint64_t seed);
  // Whether the next frame is lost.
  bool NextLost();

 private:
  uint64_t state_;
  uint64_t threshold_;  // a draw below it is a loss
};

// Answers frame by frame, in increasing order, whether a frame is lost.
class FrameLoss {
 public:
  FrameLoss() = default;  // nothing lost
  explicit FrameLoss(std::vector<FrameRange> ranges);
  FrameLoss(double percent, uint64_t seed);

  bool Lost(uint64_t frame);
  uint64_t lostCount() const { return lost_; }

 private:
  std::vector<FrameRange> ranges_;
  size_t next_ = 0;
  bool random_ = false;
  RandomLoss draw_{0.0, 0};
  uint64_t lost_ = 0;
};

}  // namespace quorvel::tool

#endif  // QUORVEL_CONVERT_FRAME_LOSS_H
