// Encoder runs for the exactness checks: each encodes a fixed input from a
// new encoder, digests the coded bytes, decodes them from a new decoder and
// folds in that PCM too, and digests the encoder's final state.
#ifndef QUORVEL_TESTS_EXACTNESS_ENCODER_RUNS_H
#define QUORVEL_TESTS_EXACTNESS_ENCODER_RUNS_H

#include <vector>

#include "tests/exactness/exactness_runs.h"

namespace quorvel {

const std::vector<ExactnessRun>& EncoderRuns();

}  // namespace quorvel

#endif  // QUORVEL_TESTS_EXACTNESS_ENCODER_RUNS_H
