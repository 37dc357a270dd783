// Log-gain computation, gain prediction and their two tables.
#include "adaptation/gain_prediction.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel {
namespace {

struct LogGainCase {
  float samples[5];
  double decibels;
  float stored;
};

const LogGainCase kLogGainCases[] = {
    {{0, 0, 0, 0, 0}, 0.0, -32.0f},
    {{1, 1, 1, 1, 1}, 0.0, -32.0f},
    {{3, 4, 0, 0, 0}, 6.989699840545654, -25.010299682617188f},
    {{10, 0, 0, 0, 0}, 13.010299921035767, -18.989700317382812f},
    {{10, 10, 10, 10, 10}, 20.0, -12.0f},
    {{100, 0, 0, 0, 0}, 33.01029992103577, 1.0102999210357666f},
};

class LogGainTest : public testing::TestWithParam<LogGainCase> {};

TEST_P(LogGainTest, ComputesAndStoresOffsetLogGain) {
  const LogGainCase& c = GetParam();
  EXPECT_NEAR(ComputeLogGain(c.samples), c.decibels, 1e-12);
  LogGainState state;
  ResetLogGains(state);
  UpdateLogGains(state, c.samples, 3);
  EXPECT_EQ(state.LogGainHistory[3], c.stored);
  EXPECT_EQ(state.GainPredictorMemory[9], c.stored);
  EXPECT_EQ(state.GainPredictorMemory[8], -32.0f);
}

INSTANTIATE_TEST_SUITE_P(Vectors, LogGainTest, testing::ValuesIn(kLogGainCases));

struct PredictionCase {
  const char* name;
  float g1;             // other coefficients zero
  float newestLogGain;  // the rest of the memory at -32
  float gain;
};

const PredictionCase kPredictionCases[] = {
    {"after_reset", -1.0f, -32.0f, 1.0f},
    {"repeat_previous", -1.0f, -18.989700317382812f, 4.466835975646973f},
    {"no_prediction", 0.0f, -32.0f, 39.81071853637695f},
    {"below_zero_db", -1.0f, -40.0f, 1.0f},
    {"above_sixty_db", -1.0f, 40.0f, 1000.0f},
    {"exactly_sixty_db", -1.0f, 28.0f, 1000.0f},
};

class PredictGainTest : public testing::TestWithParam<PredictionCase> {};

TEST_P(PredictGainTest, PredictsLinearGain) {
  const PredictionCase& c = GetParam();
  LogGainState state;
  ResetLogGains(state);
  state.GainPredictorMemory[9] = c.newestLogGain;
  GainCoefficientSet coefficients{};
  coefficients[0] = 1.0f;
  coefficients[1] = c.g1;
  EXPECT_EQ(PredictGain(state, coefficients), c.gain);
}

INSTANTIATE_TEST_SUITE_P(Cases, PredictGainTest, testing::ValuesIn(kPredictionCases),
                         [](const testing::TestParamInfo<PredictionCase>& info) {
                           return info.param.name;
                         });

TEST(GainPredictionTest, HistoriesAgreeAfterEightVectors) {
  LogGainState state;
  ResetLogGains(state);
  for (int v = 0; v < 8; ++v) {
    const float samples[5] = {static_cast<float>(10 * (v + 1)), 0, 0, 0, 0};
    UpdateLogGains(state, samples, (v + 1) % 12);  // slots 1..8 as from a new codec
  }
  // Read from the slot after the newest: 4 entries of -32, then the 8 values.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(state.LogGainHistory[(9 + i) % 12], -32.0f);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(state.GainPredictorMemory[i], -32.0f);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(state.LogGainHistory[1 + i], state.GainPredictorMemory[2 + i]);
    EXPECT_GT(state.GainPredictorMemory[2 + i], -32.0f);
  }
}

TEST(GainTablesTest, ListedEntries) {
  const auto& db = DecibelTable();
  EXPECT_EQ(db[0], 0.0f);
  EXPECT_EQ(db[1], 0.036041f);
  EXPECT_EQ(db[480], 6.9897f);
  EXPECT_EQ(db[1080], 10.0f);
  const auto& lin = LinearGainTable();
  EXPECT_EQ(lin[0], 1.0f);
  EXPECT_EQ(lin[1], 1.005773f);
  EXPECT_EQ(lin[400], 10.0f);
  EXPECT_EQ(lin[640], 39.81071853637695f);
  EXPECT_EQ(lin[800], 100.0f);
  EXPECT_EQ(lin[1200], 1000.0f);
}

// The tables are built at start-up with the platform's log10 and pow. No
// exact value lies near a rounding boundary of the six-decimal grid, so a
// last-place difference between math libraries cannot change an entry, and
// every platform builds the same tables.
TEST(GainTablesTest, SixDecimalRoundingIsFarFromTies) {
  for (int j = 0; j < kDecibelTableSize; ++j) {
    const double scaled = 1e7 * std::log10((120.0 + j) / 120.0);
    const double fraction = scaled - std::floor(scaled);
    EXPECT_GT(std::fabs(fraction - 0.5), 1e-6) << "decibel entry " << j;
  }
  for (int k = 0; k < kLinearGainTableSize; ++k) {
    const double scaled = 1e6 * std::pow(10.0, k / 400.0);
    const double fraction = scaled - std::floor(scaled);
    EXPECT_GT(std::fabs(fraction - 0.5), 1e-6 * std::max(1.0, scaled * 1e-9))
        << "linear entry " << k;
  }
}

}  // namespace
}  // namespace quorvel
