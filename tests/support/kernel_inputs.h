// Inputs for the tests that hold each fast form of a block against its
// plain form: the kinds of values that stress a reordered or vectorised
// sum, the instruction sets and group sizes to run, and a filter or signal
// of a given kind.
#ifndef QUORVEL_TESTS_SUPPORT_KERNEL_INPUTS_H
#define QUORVEL_TESTS_SUPPORT_KERNEL_INPUTS_H

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "adaptation/adaptation.h"
#include "adaptation/adaptation_cycle.h"
#include "processor/instruction_set.h"
#include "tests/support/instruction_sets.h"

namespace quorvel::testing_support {

enum class ValueKind {
  kRandom,       // values across the whole range of the codec
  kCancelling,   // sums that nearly cancel, where a reordered sum rounds apart
  kLarge,        // values near the largest the codec stores, and beyond
  kTiny,         // values of a few units of the least normal float
  kSignedZeros,  // zeros of both signs among the values
  kNotFinite,    // a NaN or an infinity among the values
};

inline const char* ValueKindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::kRandom:
      return "Random";
    case ValueKind::kCancelling:
      return "Cancelling";
    case ValueKind::kLarge:
      return "Large";
    case ValueKind::kTiny:
      return "Tiny";
    case ValueKind::kSignedZeros:
      return "SignedZeros";
    case ValueKind::kNotFinite:
      return "NotFinite";
  }
  return "Unknown";
}

inline const std::vector<ValueKind>& AllValueKinds() {
  static const std::vector<ValueKind> kinds = {ValueKind::kRandom,      ValueKind::kCancelling,
                                               ValueKind::kLarge,       ValueKind::kTiny,
                                               ValueKind::kSignedZeros, ValueKind::kNotFinite};
  return kinds;
}

// Group sizes: one stream, every count that leaves a quad (four streams'
// lanes) part empty, whole quads, and more than one group.
inline const std::vector<int>& GroupSizes() {
  static const std::vector<int> sizes = {1, 2, 3, 4, 5, 8, 13, 16, 17};
  return sizes;
}

// One case of a block's table: the kind of values, the instruction set and
// the group size.
using KernelCase = std::tuple<ValueKind, InstructionSet, int>;

inline std::string KernelCaseName(const KernelCase& c) {
  return std::string(ValueKindName(std::get<0>(c))) + "_" + InstructionSetName(std::get<1>(c)) +
         "_" + std::to_string(std::get<2>(c));
}

// A signal of `n` values of the kind, about `scale` in magnitude.
inline void FillValues(ValueKind kind, std::mt19937& random, float scale, float* x, int n) {
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int i = 0; i < n; ++i) x[i] = scale * unit(random);
  switch (kind) {
    case ValueKind::kRandom:
    case ValueKind::kCancelling:
      break;
    case ValueKind::kLarge:
      for (int i = 0; i < n; ++i) x[i] *= (random() % 4 == 0) ? 1.0e6f : 1.0f;
      break;
    case ValueKind::kTiny:
      for (int i = 0; i < n; ++i) x[i] = std::numeric_limits<float>::min() * 4.0f * unit(random);
      break;
    case ValueKind::kSignedZeros:
      for (int i = 0; i < n; ++i) {
        if (random() % 2) x[i] = (random() % 2) ? 0.0f : -0.0f;
      }
      break;
    case ValueKind::kNotFinite:
      x[random() % n] = (random() % 2) ? std::numeric_limits<float>::quiet_NaN()
                                       : -std::numeric_limits<float>::infinity();
      break;
  }
}

// A stable-looking predictor polynomial 1 + c1 z^-1 + .. + cM z^-M of the
// kind (the zeros and non-finite kinds put theirs among the coefficients).
template <int M>
CoefficientSet<M> MakeCoefficients(ValueKind kind, std::mt19937& random) {
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  CoefficientSet<M> c{};
  c[0] = 1.0f;
  for (int i = 1; i <= M; ++i) c[i] = 1.8f * unit(random) * std::pow(0.9f, static_cast<float>(i));
  if (kind == ValueKind::kSignedZeros || kind == ValueKind::kNotFinite) {
    for (int i = 1; i <= M; ++i) {
      if (random() % 3 == 0) c[i] = (random() % 2) ? 0.0f : -0.0f;
    }
  }
  if (kind == ValueKind::kLarge) c[1 + random() % M] *= 1.0e3f;
  return c;
}

// Whether a fast form's value is the plain form's: the same bits, signs of
// zero included, or NaN for NaN. Which of two NaN operands an addition
// passes on is the compiler's choice of operand order, in the plain form as
// in any other, and no NaN reaches the codec's output (the reconstruction
// starts from finite values and stays within its limits).
inline bool SameValue(float actual, float expected) {
  if (std::isnan(expected)) return std::isnan(actual);
  return FloatBits(actual) == FloatBits(expected);
}

// Every combination of the kinds, the sets this processor runs and the
// group sizes.
inline std::vector<KernelCase> KernelCases() {
  std::vector<KernelCase> cases;
  for (ValueKind kind : AllValueKinds()) {
    for (InstructionSet set : SupportedInstructionSets()) {
      for (int size : GroupSizes()) cases.emplace_back(kind, set, size);
    }
  }
  return cases;
}

// A test over the table: selects the case's set and gives the widest back.
class KernelCaseTest : public testing::TestWithParam<KernelCase> {
 protected:
  void SetUp() override { ASSERT_EQ(SelectInstructionSet(set()), set()); }
  void TearDown() override { SelectInstructionSet(SupportedInstructionSet()); }
  ValueKind kind() const { return std::get<0>(GetParam()); }
  InstructionSet set() const { return std::get<1>(GetParam()); }
  int count() const { return std::get<2>(GetParam()); }
  // A generator of its own per case, so that a failing case repeats alone.
  std::mt19937 Random() const {
    return std::mt19937(1000u * static_cast<unsigned>(kind()) +
                        100u * static_cast<unsigned>(set()) + static_cast<unsigned>(count()));
  }
};

#define QUORVEL_KERNEL_CASES(Suite)                                                              \
  INSTANTIATE_TEST_SUITE_P(Table, Suite, testing::ValuesIn(testing_support::KernelCases()),      \
                           [](const testing::TestParamInfo<testing_support::KernelCase>& info) { \
                             return testing_support::KernelCaseName(info.param);                 \
                           })

}  // namespace quorvel::testing_support

#endif  // QUORVEL_TESTS_SUPPORT_KERNEL_INPUTS_H
