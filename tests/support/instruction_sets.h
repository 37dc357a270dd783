// What the tests that compare instruction-set paths share: the sets this
// processor runs, and a float's bit pattern (signs of zero and NaN payloads
// included) for exact comparisons.
#ifndef QUORVEL_TESTS_SUPPORT_INSTRUCTION_SETS_H
#define QUORVEL_TESTS_SUPPORT_INSTRUCTION_SETS_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "processor/instruction_set.h"

namespace quorvel::testing_support {

// Every set from scalar up to the widest this build and processor run.
inline std::vector<InstructionSet> SupportedInstructionSets() {
  std::vector<InstructionSet> sets;
  for (int set = 0; set <= static_cast<int>(SupportedInstructionSet()); ++set) {
    sets.push_back(static_cast<InstructionSet>(set));
  }
  return sets;
}

inline uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace quorvel::testing_support

#endif  // QUORVEL_TESTS_SUPPORT_INSTRUCTION_SETS_H
