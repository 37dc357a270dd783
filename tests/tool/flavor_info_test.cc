// `quorvel info`: property bytes as a person reads them. The reader is a
// table here, so the formatting is checked apart from the library.
#include "tools/flavor_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace quorvel::tool {
namespace {

// Feeds DescribeFlavor a fixed table of numbered property values and compares the text it returns.
// Text and CodecProperties build the table, From wraps it as the PropertyReader that is asked for
// a value by id, and later tests change single entries to see which report lines follow. The
// terminating zero that Text adds counts in the Size column, so the 15 characters of "15.2 Kbps
// Voice" are listed as 16 bytes.
std::vector<uint8_t> Text(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// The values the codec's flavor answers with.
std::map<uint16_t, std::vector<uint8_t>> CodecProperties() {
  // Ids 8 to 18 are absent, and the test of the full listing relies on that gap. Numbers are
  // stored low byte first, so 0x80 0x70 0x00 0x00 is 0x7080, or 28800.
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
  // The lambda keeps its own copy of the table, so a reader made from the temporary map of
  // CodecProperties() stays valid after that map is gone.
  return [table](uint16_t id) -> std::optional<std::vector<uint8_t>> {
    const auto found = table.find(id);
    if (found == table.end()) return std::nullopt;
    return found->second;
  };
}

TEST(DescribeFlavor, ShowsEachPropertysBytesAndValueWithoutInventingMeanings) {
  // With the last argument false, the missing ids 8 to 18 get no line. The last line follows from
  // the table: 304 bits in 20 ms make 15.2 kbit/s, and 20 ms is 160 samples at 8000 Hz.
  EXPECT_EQ(DescribeFlavor(From(CodecProperties()), 1, false),
            "The library offers 1 flavor; the properties of flavor 0, numbers little-endian:\n"
            "  Id  Size  Bytes                          Value\n"
            "   0    16  (text)                         flavor name: \"15.2 Kbps Voice\"\n"
            "   1     4  80 70 00 00                    28800\n"
            "   2    10  01 00 40 1F 00 00 10 00 01 00  format record: 1, 8000 Hz, 16 bits, 1 "
            "channel\n"
            "   3    10  01 00 40 1F 00 00 10 00 01 00  format record: 1, 8000 Hz, 16 bits, 1 "
            "channel\n"
            "   4    54  (text)                         description: \"For speech over 28 Kbps "
            "modem connections and higher.\"\n"
            "   5     2  02 00                          2\n"
            "   6     4  26 00 00 00                    bytes per coded frame: 38\n"
            "   7    12  (text)                         label: \"Quorvel 2.0\"\n"
            "  19     4  A0 0F 00 00                    4000\n"
            "  20     4  30 01 00 00                    bits per coded frame: 304\n"
            "Bitrate: 15.2 kbit/s (304 bits every 20 ms)\n");
}

TEST(DescribeFlavor, AllListsThePropertiesWithoutAValueToo) {
  const std::string report = DescribeFlavor(From(CodecProperties()), 1, true);
  for (int id = 8; id <= 18; ++id) {
    char line[32];
    std::snprintf(line, sizeof line, "  %2d     0  (no value)\n", id);
    EXPECT_NE(report.find(line), std::string::npos) << line << report;
  }
  EXPECT_NE(report.find("   7    12  (text)  "), std::string::npos) << report;
}

TEST(DescribeFlavor, TheBitrateFollowsTheFrameBitsAndTheRate) {
  auto table = CodecProperties();
  table[20] = {0x40, 0x01, 0x00, 0x00};                                     // 320 bits
  // Property 3 still says 8000 Hz, so the 10 ms expected below ties the duration to property 2:
  // 160 samples at 16000 Hz. The second channel does not change it.
  table[2] = {0x01, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x10, 0x00, 0x02, 0x00};  // 16000 Hz, stereo
  const std::string report = DescribeFlavor(From(table), 1, false);
  EXPECT_NE(report.find("format record: 1, 16000 Hz, 16 bits, 2 channels\n"), std::string::npos)
      << report;
  EXPECT_NE(report.find("Bitrate: 32.0 kbit/s (320 bits every 10 ms)\n"), std::string::npos)
      << report;
}

TEST(DescribeFlavor, OddValuesShowAsBytesAndMissingOnesDropTheBitrate) {
  auto table = CodecProperties();
  table.erase(20);
  table[5] = {0xDE, 0xAD, 0xBE};
  table[0] = {'N', 'o', 'Z', 'e', 'r', 'o'};  // a text without its terminator
  const std::string report = DescribeFlavor(From(table), 3, true);
  EXPECT_EQ(report.rfind("The library offers 3 flavors; ", 0), 0u) << report;
  EXPECT_NE(report.find("   0     6  (text)                         flavor name: \"NoZero\"\n"),
            std::string::npos)
      << report;
  // Three bytes are not shown as a number: the value column stays blank, but the padding before it
  // is still written.
  EXPECT_NE(report.find("   5     3  DE AD BE                       \n"), std::string::npos)
      << report;
  EXPECT_NE(report.find("  20     0  (no value)\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("Bitrate"), std::string::npos) << report;
}

}  // namespace
}  // namespace quorvel::tool
