// Inputs for the exactness runs, made from integer arithmetic alone, so
// that every processor, compiler and C library produces the same samples.
#ifndef QUORVEL_TESTS_EXACTNESS_INTEGER_SIGNALS_H
#define QUORVEL_TESTS_EXACTNESS_INTEGER_SIGNALS_H

#include <cstdint>
#include <vector>

namespace quorvel {

// Three steady tones (440, 1130 and 2470 Hz, together at 3/4 of full
// scale): the adaptation's recursions work close to singular, where a
// change in the last bit of a sum shows soonest.
std::vector<int16_t> SteadyTones(uint32_t rate, uint32_t seconds);

// Half-second stretches of tone mixtures, chirps, white and coloured noise,
// speech in several voices and silence, each at its own level: `seconds`
// of input at `rate` from `seed`. `speech` is a clip at 44100 Hz
// that the speech stretches read at several speeds (voices).
std::vector<int16_t> VariedInput(uint32_t rate, uint32_t seconds, uint64_t seed,
                                 const std::vector<int16_t>& speech);

}  // namespace quorvel

#endif  // QUORVEL_TESTS_EXACTNESS_INTEGER_SIGNALS_H
