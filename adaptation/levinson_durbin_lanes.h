// Several streams' solves at once, their recursions side by side in
// lanes.
#ifndef QUORVEL_ADAPTATION_LEVINSON_DURBIN_LANES_H
#define QUORVEL_ADAPTATION_LEVINSON_DURBIN_LANES_H

#include <cstddef>

#include "adaptation/levinson_durbin.h"

namespace quorvel {

// Room for the lanes in which the recursions of a group's solves run
// (25 KB): kept in a group's instance, so that a many-stream call's stack
// holds none of it. The solves leave nothing in it between calls.
constexpr size_t kSolverLanesBytes = 25 * 1024;
struct SolverLanesSpace {
  alignas(64) unsigned char bytes[kSolverLanesBytes];
};

// The same for `count` streams at once: stream s solves synthesis[s] with
// gain[s] (and weighting[s]). The streams' recursions run side by side, a
// step of each at a time, so their serial chains overlap; each stream's
// results are exactly those of its solve alone. The lanes live in `space`;
// the forms without it keep them on the stack.
void SolvePredictors(SynthesisPrediction* const* synthesis, Order10Prediction* const* gain,
                     int count, SolverLanesSpace& space);
void SolvePredictors(SynthesisPrediction* const* synthesis, Order10Prediction* const* gain,
                     Order10Prediction* const* weighting, int count, SolverLanesSpace& space);
void SolvePredictors(SynthesisPrediction* const* synthesis, Order10Prediction* const* gain,
                     int count);
void SolvePredictors(SynthesisPrediction* const* synthesis, Order10Prediction* const* gain,
                     Order10Prediction* const* weighting, int count);

}  // namespace quorvel

#endif  // QUORVEL_ADAPTATION_LEVINSON_DURBIN_LANES_H
