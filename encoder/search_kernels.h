// The codebook search and the codevector energies in one form per
// instruction set. The lane-parallel forms compute the independent sums of
// several shapes side by side, each sum in its own order, and choose the
// same codeword as the shape-by-shape loop, bit for bit and tie for tie.
#ifndef QUORVEL_ENCODER_SEARCH_KERNELS_H
#define QUORVEL_ENCODER_SEARCH_KERNELS_H

#include "encoder/codebook_search.h"
#include "processor/instruction_set.h"

namespace quorvel {

// SearchCodebook on `set` (or the widest supported set below it).
Codeword SearchCodebookWith(InstructionSet set, const float* p, const EnergyTable& E,
                            int searchSize);

// ComputeCodevectorEnergies on `set` (or the widest supported set below it).
void ComputeCodevectorEnergiesWith(InstructionSet set, const ImpulseResponseSet& h, EnergyTable& E);

}  // namespace quorvel

#endif  // QUORVEL_ENCODER_SEARCH_KERNELS_H
