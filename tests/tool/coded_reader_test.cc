// Reading the coded stream: whole frames in order from a file or from a
// pipe that delivers bytes in odd pieces, and the count of bytes that make
// no whole frame.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "convert/coded_stream.h"
#include "convert/signatures.h"
#include "convert/tool_error.h"
#include "tests/tool/tool_test_files.h"

namespace quorvel::tool {
namespace {

using testing::ScratchDir;
using testing::WriteBytes;

// Feeds CodedReader byte streams of chosen lengths, from files and from a pipe standing in for
// stdin, and checks that whole 38-byte frames come back in order. Numbered makes the bytes and
// ReadAll drains the reader, after which the trailing count is compared with what was left over.
// The last suite covers paths the constructor must refuse by throwing a ToolError.
constexpr size_t kFrame = 38;

// The step of 7 shares no factor with 256, so values repeat only after 256 bytes: 3, 10, 17 and so
// on, with index 36 giving 255 and index 37 wrapping to 6. A frame that is shifted, swapped or
// repeated therefore shows up in a comparison.
std::vector<uint8_t> Numbered(size_t count) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

// Everything a reader hands out, asking for up to `perCall` frames a time.
std::vector<uint8_t> ReadAll(CodedReader& reader, size_t perCall, std::vector<size_t>& counts) {
  std::vector<uint8_t> all;
  std::vector<uint8_t> buffer(perCall * kFrame);
  // A return of zero ends the loop. The result counts frames, not bytes, and the last call may
  // fill only part of the buffer, so just got * kFrame bytes are copied.
  while (const size_t got = reader.ReadFrames(buffer.data(), perCall)) {
    counts.push_back(got);
    all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<long>(got * kFrame));
  }
  return all;
}

struct Stream {
  const char* name;
  friend void PrintTo(const Stream& row, std::ostream* os) { *os << row.name; }
  size_t bytes;
  size_t perCall;
  // Frames returned by each successful call; the closing zero is not recorded.
  std::vector<size_t> counts;
  size_t trailing;
};

class CodedReaderOnAFile : public ::testing::TestWithParam<Stream> {};

TEST_P(CodedReaderOnAFile, HandsOutWholeFramesInOrderAndCountsTheRest) {
  const Stream& row = GetParam();
  ScratchDir dir;
  const std::vector<uint8_t> bytes = Numbered(row.bytes);
  WriteBytes(dir / "in.qvl", bytes);
  CodedReader reader(dir / "in.qvl", kFrame);
  // The size is in bytes and includes those that make no whole frame.
  EXPECT_EQ(reader.size(), static_cast<int64_t>(row.bytes));
  std::vector<size_t> counts;
  const std::vector<uint8_t> frames = ReadAll(reader, row.perCall, counts);
  EXPECT_EQ(counts, row.counts);
  // Read only after ReadAll has reached the end, when the remainder is known.
  EXPECT_EQ(reader.trailingBytes(), row.trailing);
  EXPECT_TRUE(std::equal(frames.begin(), frames.end(), bytes.begin()));
  // The comparison above covers just the frames handed out, so this sum proves that no byte went
  // missing.
  EXPECT_EQ(frames.size() + row.trailing, row.bytes);
}

// ChunksOfTwo has 5 * 38 + 37 = 227 bytes: calls for two frames return 2, 2 and 1, and 37 bytes
// remain, one short of a sixth frame.
INSTANTIATE_TEST_SUITE_P(Lengths, CodedReaderOnAFile,
                         ::testing::Values(Stream{"OneFrame", kFrame, 50, {1}, 0},
                                           Stream{"ShortOfAFrame", kFrame - 1, 50, {}, kFrame - 1},
                                           Stream{"OneByteOver", 3 * kFrame + 1, 50, {3}, 1},
                                           Stream{"ChunksOfTwo", 5 * kFrame + 37, 2, {2, 2, 1}, 37},
                                           Stream{"ExactChunks", 4 * kFrame, 2, {2, 2}, 0}),
                         [](const ::testing::TestParamInfo<Stream>& info) {
                           return info.param.name;
                         });

TEST(CodedReader, ReassemblesFramesFromAPipeThatDribbles) {
  // Bytes arrive one to five at a time; frames come out whole and in order.
  const std::vector<uint8_t> bytes = Numbered(7 * kFrame + 11);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::thread writer([&] {
    size_t at = 0;
    // Piece sizes cycle through 1, 2, 3, 4, 5 and start again; the last piece is cut to the bytes
    // left.
    for (size_t piece = 1; at < bytes.size(); piece = piece % 5 + 1) {
      const size_t n = std::min(piece, bytes.size() - at);
      if (write(ends[1], bytes.data() + at, n) != static_cast<ssize_t>(n)) break;
      at += n;
      std::this_thread::yield();
    }
    // Closing the write end is what gives the reader its end of input; while it stays open, the
    // reader would wait for more.
    close(ends[1]);
  });
  // The reader takes the pipe as its stdin.
  const int savedStdin = dup(STDIN_FILENO);
  // Stdin is process-wide, so the original is saved first and put back afterwards for later tests.
  // Once duplicated, the pipe's own read descriptor is no longer needed.
  dup2(ends[0], STDIN_FILENO);
  close(ends[0]);
  std::vector<uint8_t> frames;
  size_t trailing = 0;
  std::vector<uint8_t> head;
  {
    // The inner scope destroys the reader before stdin is restored.
    CodedReader reader("-", kFrame);
    EXPECT_EQ(reader.name(), "stdin");
    EXPECT_EQ(reader.size(), -1);
    std::vector<size_t> counts;
    frames = ReadAll(reader, 4, counts);
    trailing = reader.trailingBytes();
    // The first bytes must still be available after all frames have been read, although a pipe
    // cannot be rewound.
    head = reader.head();
  }
  writer.join();
  dup2(savedStdin, STDIN_FILENO);
  close(savedStdin);
  EXPECT_EQ(frames.size(), 7 * kFrame);
  EXPECT_TRUE(std::equal(frames.begin(), frames.end(), bytes.begin()));
  EXPECT_EQ(trailing, 11u);
  EXPECT_EQ(head, std::vector<uint8_t>(bytes.begin(), bytes.begin() + kSignatureBytes));
}

struct Unreadable {
  const char* name;
  friend void PrintTo(const Unreadable& row, std::ostream* os) { *os << row.name; }
  std::string file;  // in the scratch folder
  std::string problem;
};

class CodedReaderRefuses : public ::testing::TestWithParam<Unreadable> {};

TEST_P(CodedReaderRefuses, WithAnInputProblem) {
  ScratchDir dir;
  // Each case gets the same folder, holding an empty file and a directory; missing.qvl is
  // deliberately never created.
  WriteBytes(dir / "empty.qvl", {});
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
  const std::string path = dir / GetParam().file;
  try {
    // The refusal must come from the constructor, before any frame is asked for.
    CodedReader reader(path, kFrame);
    FAIL() << "opened";
  } catch (const ToolError& error) {
    EXPECT_EQ(error.status(), ExitStatus::kInput);
    EXPECT_EQ(error.Message(), "quorvel: " + path + ": " + GetParam().problem);
  }
}

// Empty input is refused on opening, unlike the 37-byte stream above, which opens and reports its
// bytes as trailing.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodedReaderRefuses,
    ::testing::Values(Unreadable{"Missing", "missing.qvl",
                                 "cannot open: No such file or directory"},
                      Unreadable{"Empty", "empty.qvl", "empty input: no bytes"},
                      Unreadable{"ADirectory", "folder", "is a directory, not a coded stream"}),
    [](const ::testing::TestParamInfo<Unreadable>& info) { return info.param.name; });

}  // namespace
}  // namespace quorvel::tool
