// The tool's rate converter: its output pinned bit for bit, so that every
// target whose arithmetic differs in a single rounding fails here; its
// length; and the same samples however the input is cut into pieces.
#include "convert/rate_converter.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "convert/tool_error.h"

namespace quorvel::tool {
namespace {

// Two seconds of a deterministic test signal made with integer arithmetic
// only (no library maths): a sawtooth sweeping up in pitch plus white
// noise, near full scale.
std::vector<double> TestSignal(uint32_t rate) {
  std::vector<double> samples(2 * rate);
  uint32_t noise = 12345;
  uint64_t phase = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    phase += 100 + i * 3000 / samples.size();  // 100 to 3100 steps of 1/rate
    noise = noise * 1664525u + 1013904223u;
    const double saw = static_cast<double>(phase % rate) / rate - 0.5;
    const double white = static_cast<double>(noise >> 8) / 16777216.0 - 0.5;
    samples[i] = 1.2 * saw + 0.5 * white;
  }
  return samples;
}

std::vector<double> Convert(uint32_t rate, const std::vector<double>& input, size_t piece) {
  RateConverter converter(rate, 8000, "in.wav");
  std::vector<double> output;
  for (size_t at = 0; at < input.size(); at += piece) {
    converter.Process(input.data() + at, std::min(piece, input.size() - at), output);
  }
  converter.Flush(output);
  return output;
}

// FNV-1a over the bytes of each double, least significant first.
std::string Digest(const std::vector<double>& samples) {
  uint64_t hash = 14695981039346656037u;
  for (double sample : samples) {
    uint64_t bits = 0;
    std::memcpy(&bits, &sample, sizeof bits);
    for (int byte = 0; byte < 8; ++byte) {
      hash ^= (bits >> (8 * byte)) & 0xFF;
      hash *= 1099511628211u;
    }
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, hash);
  return text;
}

struct Pinned {
  uint32_t rate;
  const char* digest;
  friend void PrintTo(const Pinned& row, std::ostream* os) { *os << row.rate << " Hz"; }
};

class RateConverterOutput : public ::testing::TestWithParam<Pinned> {};

TEST_P(RateConverterOutput, IsTheSameBytesOnEveryTarget) {
  const Pinned& row = GetParam();
  const std::vector<double> output = Convert(row.rate, TestSignal(row.rate), 4096);
  EXPECT_EQ(Digest(output), row.digest) << row.rate << " Hz";
}

TEST_P(RateConverterOutput, LastsAsLongAsTheInputHoweverItIsCut) {
  const uint32_t rate = GetParam().rate;
  const std::vector<double> input = TestSignal(rate);
  const std::vector<double> whole = Convert(rate, input, input.size());
  // ceil(count * 8000 / rate) samples: two seconds exactly.
  EXPECT_EQ(whole.size(), 16000u);
  for (size_t piece : {1u, 7u, 160u, 1103u}) {
    EXPECT_EQ(Convert(rate, input, piece), whole) << piece << " samples at a time";
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rates, RateConverterOutput, ::testing::Values(
    Pinned{6000,   "e85d70b4590b5aba"},
    Pinned{11025,  "0c3e62e7ced6e70d"},
    Pinned{12000,  "d062b1a876a180bd"},
    Pinned{16000,  "0ceaded6774da97c"},
    Pinned{22050,  "60e431b65aca0e37"},
    Pinned{44100,  "8b3ebe1159fed7f9"},
    Pinned{48000,  "3b14c373a76335d0"},
    Pinned{96000,  "2a1fb6f5e6339627"},
    Pinned{8001,   "44fd50fcf3f285c8"},
    Pinned{44101,  "91678b66e467a136"}),
    [](const ::testing::TestParamInfo<Pinned>& info) {
      return "Hz" + std::to_string(info.param.rate);
    });
// clang-format on

TEST(RateConverter, RefusesRatesItCannotTake) {
  for (uint32_t rate : {0u, kMaxConvertedInputRate + 1}) {
    try {
      RateConverter converter(rate, 8000, "in.wav");
      ADD_FAILURE() << rate << " Hz was taken";
    } catch (const ToolError& error) {
      EXPECT_EQ(error.status(), ExitStatus::kInput);
      EXPECT_EQ(error.Message(), "quorvel: in.wav: cannot convert the sample rate: " +
                                     std::to_string(rate) + " Hz is not from 1 to 1000000 Hz");
    }
  }
}

}  // namespace
}  // namespace quorvel::tool
