// The instruction set a benchmark runs on, given as one of its arguments:
// 0 the plain loops (what builds without vector kernels run), 1 SSE2, 2 AVX2.
#ifndef QUORVEL_BENCH_CHOSEN_SET_H
#define QUORVEL_BENCH_CHOSEN_SET_H

#include <benchmark/benchmark.h>

#include "processor/instruction_set.h"

namespace quorvel::bench {

// Selects the set of argument `argument`, or skips the benchmark when this
// processor lacks it. Restores the widest set when destroyed.
class ChosenSet {
 public:
  ChosenSet(benchmark::State& state, int argument)
      : set_(static_cast<InstructionSet>(state.range(argument))) {
    if (set_ > SupportedInstructionSet()) state.SkipWithError("instruction set not supported here");
    SelectInstructionSet(set_);
    state.SetLabel(InstructionSetName(set_));
  }
  ~ChosenSet() { SelectInstructionSet(SupportedInstructionSet()); }
  ChosenSet(const ChosenSet&) = delete;
  ChosenSet& operator=(const ChosenSet&) = delete;
  InstructionSet set() const { return set_; }
  bool supported() const { return set_ <= SupportedInstructionSet(); }

 private:
  InstructionSet set_;
};

}  // namespace quorvel::bench

#endif  // QUORVEL_BENCH_CHOSEN_SET_H
