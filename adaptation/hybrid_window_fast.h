// Several hybrid-window analyses of one kind at once, one analysis per
// vector lane, so that their chains of additions run side by side; each
// gives exactly what HybridWindow (hybrid_window.h) gives it alone.
#ifndef QUORVEL_ADAPTATION_HYBRID_WINDOW_FAST_H
#define QUORVEL_ADAPTATION_HYBRID_WINDOW_FAST_H

#include <array>

#include "adaptation/hybrid_window.h"

namespace quorvel {

// Analysis s slides newValues[s] into *states[s] and writes *R[s].
template <int M, int L, int N>
void HybridWindows(HybridWindowState<M, L, N>* const* states, const float* const* newValues,
                   int count, double decay, const std::array<float, M + L + N>& window,
                   std::array<float, M + 1>* const* R);

}  // namespace quorvel

#endif  // QUORVEL_ADAPTATION_HYBRID_WINDOW_FAST_H
