// Several streams' solves at once, their recursions side by side in
// lanes.
#ifndef QUORVEL_ADAPTATION_LEVINSON_DURBIN_LANES_H
#define QUORVEL_ADAPTATION_LEVINSON_DURBIN_LANES_H

#include "adaptation/levinson_durbin.h"

namespace quorvel {

// The same for `count` streams at once: stream s solves synthesis[s] with
// order10[s] (and second[s]). The streams' recursions run side by side, a
// step of each at a time, so their serial chains overlap; each stream's
// results are exactly those of its solve alone.
void SolvePredictors(SynthesisPrediction* const* synthesis, Order10Prediction* const* order10,
                     int count);
void SolvePredictors(SynthesisPrediction* const* synthesis, Order10Prediction* const* first,
                     Order10Prediction* const* second, int count);

}  // namespace quorvel

#endif  // QUORVEL_ADAPTATION_LEVINSON_DURBIN_LANES_H
