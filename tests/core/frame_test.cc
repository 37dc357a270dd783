// Frame packing against known layouts, and round trips both ways.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "frame/frame_bitstream.h"

namespace quorvel {
namespace {

using Bytes = std::vector<uint8_t>;

// The same pair is checked in both directions, so each codeword must fit its width and bytes must
// hold a full 38-byte frame.
struct PackCase {
  const char* name;
  FrameCodewords codewords;
  Bytes bytes;
};

// Fills each codeword's whole width, 511 for 9 bits and 1023 for 10, so no bit of the frame may
// stay clear.
FrameCodewords AllMax() {
  FrameCodewords c;
  for (int i = 0; i < kVectorsPerFrame; ++i)
    c[i] = static_cast<Codeword>((1 << CodewordWidth(i)) - 1);
  return c;
}

// Each position holds a different value, so swapped or shifted codewords show up.
FrameCodewords Ramp() {
  FrameCodewords c;
  for (int i = 0; i < kVectorsPerFrame; ++i) c[i] = static_cast<Codeword>(i);
  return c;
}

Bytes WithPrefix(Bytes prefix, int total, uint8_t fill = 0) {
  prefix.resize(total, fill);
  return prefix;
}

// The last codeword is 10 bits wide and takes bits 294 to 303: the top two bits of byte 36 (0xC0)
// and all of byte 37.
Bytes LastCodewordMax() {
  Bytes b(36, 0);
  b.push_back(0xC0);
  b.push_back(0xFF);
  return b;
}

// In "straddling", 341 fills bits 0 to 8, so its top bit lands in byte 1. 682 follows from bit 9
// and leaves its top three bits, 5, in byte 2. 240 starts at bit 19: 240 << 3 is 0x780, which
// gives 0x85 with that 5, then 0x07.
const PackCase kPackCases[] = {
    {"zeros", FrameCodewords{}, Bytes(38, 0)},
    {"all_max", AllMax(), Bytes(38, 0xFF)},
    {"straddling", FrameCodewords{341, 682, 240}, WithPrefix({0x55, 0x55, 0x85, 0x07}, 38)},
    {"last_codeword",
     [] {
       FrameCodewords c{};
       c[31] = 1023;
       return c;
     }(),
     LastCodewordMax()},
    {"ramp", Ramp(), {0x00, 0x02, 0x10, 0x30, 0x00, 0x81, 0x02, 0x0C, 0x1C, 0x80, 0x20, 0x01, 0x05,
                      0x0B, 0x30, 0x68, 0xC0, 0xC1, 0x03, 0x10, 0x22, 0x90, 0x30, 0x01, 0x85, 0x0A,
                      0x2C, 0x5C, 0x80, 0x21, 0x03, 0x0D, 0x1B, 0x70, 0xE8, 0xC0, 0xC3, 0x07}},
};

class PackFrameTest : public testing::TestWithParam<PackCase> {};

TEST_P(PackFrameTest, PacksAndUnpacksKnownLayout) {
  const PackCase& c = GetParam();
  ASSERT_EQ(c.bytes.size(), 38u);
  // One guard byte after the frame: packing writes 38 bytes and no more.
  Bytes packed(39, 0xA5);
  PackFrame(packed.data(), c.codewords);
  EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 38), c.bytes);
  EXPECT_EQ(packed[38], 0xA5);

  // Starting from all ones shows that unpacking replaces the whole element; a leftover high bit
  // would break the comparison.
  FrameCodewords unpacked;
  unpacked.fill(0xFFFF);
  UnpackFrame(unpacked, c.bytes.data());
  EXPECT_EQ(unpacked, c.codewords);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PackFrameTest, testing::ValuesIn(kPackCases),
                         [](const testing::TestParamInfo<PackCase>& info) {
                           return info.param.name;
                         });

// Equivalent definition of the layout: bit start(i) + b of the frame is bit b
// of codeword i, bit n of the frame being bit n mod 8 of byte n / 8.
TEST(FrameBitstreamTest, MatchesBitNumberingForRandomFrames) {
  std::mt19937 rng(2026);
  for (int trial = 0; trial < 2000; ++trial) {
    Bytes frame(38);
    for (auto& b : frame) b = static_cast<uint8_t>(rng());
    FrameCodewords codewords;
    UnpackFrame(codewords, frame.data());
    int start = 0;
    for (int i = 0; i < kVectorsPerFrame; ++i) {
      uint32_t expected = 0;
      for (int b = 0; b < CodewordWidth(i); ++b) {
        // For codeword 1, start is 9, so its bit 0 is bit 1 of byte 1.
        const int n = start + b;
        expected |= static_cast<uint32_t>((frame[n / 8] >> (n % 8)) & 1) << b;
      }
      ASSERT_EQ(codewords[i], expected) << "codeword " << i;
      start += CodewordWidth(i);
    }
    Bytes repacked(38);
    PackFrame(repacked.data(), codewords);
    // Holds for arbitrary bytes only because the codeword widths add up to all 304 bits, with no
    // padding to lose.
    ASSERT_EQ(repacked, frame);
  }
}

TEST(FrameBitstreamTest, InRangeCodewordsSurvivePackAndUnpack) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 2000; ++trial) {
    FrameCodewords codewords;
    for (int i = 0; i < kVectorsPerFrame; ++i) {
      // The modulo keeps the value within its width; 512 in a 9-bit codeword could not come back.
      codewords[i] = static_cast<Codeword>(rng() % (1u << CodewordWidth(i)));
    }
    Bytes frame(38);
    PackFrame(frame.data(), codewords);
    FrameCodewords back;
    UnpackFrame(back, frame.data());
    ASSERT_EQ(back, codewords);
  }
}

}  // namespace
}  // namespace quorvel
