// Byte order of the library's byte streams: little-endian whatever the
// host. The helpers must not depend on how the host lays a value out in
// memory; the constant evaluations below have no memory layout at all, so
// they give what a big-endian host computes, and the table shows the same
// bytes at run time beside the host's own layout.
#include "frame/byte_order.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ostream>
#include <string>

namespace quorvel {
namespace {

constexpr std::array<uint8_t, 4> Stored(uint32_t value, int count) {
  std::array<uint8_t, 4> bytes{};
  StoreLittleEndian(bytes.data(), value, count);
  return bytes;
}

constexpr std::array<uint8_t, 2> StoredSample(int16_t sample) {
  std::array<uint8_t, 2> bytes{};
  StoreSample(bytes.data(), sample);
  return bytes;
}

template <size_t N>
constexpr bool Same(const std::array<uint8_t, N>& a, const std::array<uint8_t, N>& b) {
  for (size_t i = 0; i < N; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// As a big-endian host evaluates them.
static_assert(Same(Stored(0x12345678, 4), {0x78, 0x56, 0x34, 0x12}));
static_assert(Same(Stored(0x12345678, 2), {0x78, 0x56, 0x00, 0x00}));
static_assert(Same(StoredSample(-2), {0xFE, 0xFF}));
static_assert(LoadLittleEndian(Stored(0x12345678, 4).data(), 4) == 0x12345678);
static_assert(LoadSample(StoredSample(-32768).data()) == -32768);

struct ByteOrderCase {
  const char* name;
  uint32_t value;
  int count;
  std::array<uint8_t, 4> bytes;  // the first `count` as stored, then zeros
};

void PrintTo(const ByteOrderCase& c, std::ostream* out) { *out << c.name; }

// clang-format off
const ByteOrderCase kCases[] = {
    {"OneByte",          0x000000A5u, 1, {0xA5, 0x00, 0x00, 0x00}},
    {"SampleRate",       8000u,       4, {0x40, 0x1F, 0x00, 0x00}},
    {"FrameBits",        304u,        4, {0x30, 0x01, 0x00, 0x00}},
    {"SixteenBits",      0xBEEFu,     2, {0xEF, 0xBE, 0x00, 0x00}},
    {"EveryByteDiffers", 0x12345678u, 4, {0x78, 0x56, 0x34, 0x12}},
    {"AllOnes",          0xFFFFFFFFu, 4, {0xFF, 0xFF, 0xFF, 0xFF}},
};
// clang-format on

class ByteOrderTest : public testing::TestWithParam<ByteOrderCase> {};

TEST_P(ByteOrderTest, StoresLeastSignificantFirstAndLoadsItBack) {
  const ByteOrderCase& c = GetParam();
  std::array<uint8_t, 4> bytes{};
  StoreLittleEndian(bytes.data(), c.value, c.count);
  EXPECT_EQ(bytes, c.bytes);
  EXPECT_EQ(LoadLittleEndian(c.bytes.data(), c.count), c.value);
}

// The host's own layout of the value as a 32-bit number: the same bytes on
// a little-endian host, reversed on a big-endian one. The stored bytes
// never follow it.
TEST_P(ByteOrderTest, IgnoresTheHostsLayout) {
  const ByteOrderCase& c = GetParam();
  std::array<uint8_t, 4> host;
  std::memcpy(host.data(), &c.value, sizeof c.value);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  const std::array<uint8_t, 4> layout = {c.bytes[3], c.bytes[2], c.bytes[1], c.bytes[0]};
#else
  const std::array<uint8_t, 4> layout = c.bytes;
#endif
  EXPECT_EQ(host, layout);
}

INSTANTIATE_TEST_SUITE_P(Values, ByteOrderTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ByteOrderCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(SampleByteOrderTest, SamplesRoundTripThroughTwoBytesInTwosComplement) {
  for (int value = -32768; value <= 32767; ++value) {
    const auto sample = static_cast<int16_t>(value);
    std::array<uint8_t, 2> bytes{};
    StoreSample(bytes.data(), sample);
    ASSERT_EQ(bytes[0], static_cast<uint8_t>(value & 0xFF)) << value;
    ASSERT_EQ(bytes[1], static_cast<uint8_t>((value >> 8) & 0xFF)) << value;
    ASSERT_EQ(LoadSample(bytes.data()), sample) << value;
  }
}

}  // namespace
}  // namespace quorvel
