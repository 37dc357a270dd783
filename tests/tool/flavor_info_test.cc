// `quorvel info`: property bytes as a person reads them. The reader is a
// table here, so the formatting is checked apart from the library.
#include "tools/flavor_info.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quorvel::tool {
namespace {

std::vector<uint8_t> Text(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// The values the codec's flavor answers with.
std::map<uint16_t, std::vector<uint8_t>> CodecProperties() {
  return {{0, Text("15.2 Kbps Voice")},
          {1, {0x80, 0x70, 0x00, 0x00}},
          {2, {0x01, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x10, 0x00, 0x01, 0x00}},
          {3, {0x01, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x10, 0x00, 0x01, 0x00}},
          {4, Text("For speech over 28 Kbps modem connections and higher.")},
          {5, {0x02, 0x00}},
          {6, {0x26, 0x00, 0x00, 0x00}},
          {7, Text("Quorvel 2.0")},
          {19, {0xA0, 0x0F, 0x00, 0x00}},
          {20, {0x30, 0x01, 0x00, 0x00}}};
}

PropertyReader From(const std::map<uint16_t, std::vector<uint8_t>>& table) {
  return [table](uint16_t id) -> std::optional<std::vector<uint8_t>> {
    const auto found = table.find(id);
    if (found == table.end()) return std::nullopt;
    return found->second;
  };
}

TEST(DescribeFlavor, ReadsEveryPropertyOfTheCodecsFlavor) {
  EXPECT_EQ(DescribeFlavor(From(CodecProperties()), 1),
            "Flavor 0 of 1\n"
            "   0  name                \"15.2 Kbps Voice\"\n"
            "   1  value               28800\n"
            "   2  format              8000 Hz, 16-bit, 1 channel (tag 1)\n"
            "   3  format              8000 Hz, 16-bit, 1 channel (tag 1)\n"
            "   4  description         \"For speech over 28 Kbps modem connections and higher.\"\n"
            "   5  value               2\n"
            "   6  frame size          38 bytes\n"
            "   7  label               \"Quorvel 2.0\"\n"
            "   8  (no value)\n"
            "   9  (no value)\n"
            "  10  (no value)\n"
            "  11  (no value)\n"
            "  12  (no value)\n"
            "  13  (no value)\n"
            "  14  (no value)\n"
            "  15  (no value)\n"
            "  16  (no value)\n"
            "  17  (no value)\n"
            "  18  (no value)\n"
            "  19  value               4000\n"
            "  20  frame size in bits  304 bits\n"
            "Bitrate: 15.2 kbit/s (304 bits every 20 ms)\n");
}

TEST(DescribeFlavor, TheBitrateFollowsTheFrameBitsAndTheRate) {
  auto table = CodecProperties();
  table[20] = {0x40, 0x01, 0x00, 0x00};                                     // 320 bits
  table[2] = {0x01, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x10, 0x00, 0x02, 0x00};  // 16000 Hz, stereo
  const std::string report = DescribeFlavor(From(table), 1);
  EXPECT_NE(report.find("   2  format              16000 Hz, 16-bit, 2 channels (tag 1)\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("Bitrate: 32.0 kbit/s (320 bits every 10 ms)\n"), std::string::npos)
      << report;
}

TEST(DescribeFlavor, OddValuesShowAsBytesAndMissingOnesDropTheBitrate) {
  auto table = CodecProperties();
  table.erase(20);
  table[5] = {0xDE, 0xAD, 0xBE};
  table[0] = {'N', 'o', 'Z', 'e', 'r', 'o'};  // a text without its terminator
  const std::string report = DescribeFlavor(From(table), 3);
  EXPECT_EQ(report.rfind("Flavor 0 of 3\n", 0), 0u);
  EXPECT_NE(report.find("   0  name                \"NoZero\"\n"), std::string::npos) << report;
  EXPECT_NE(report.find("   5  value               DE AD BE\n"), std::string::npos) << report;
  EXPECT_NE(report.find("  20  (no value)\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("Bitrate"), std::string::npos) << report;
}

}  // namespace
}  // namespace quorvel::tool
