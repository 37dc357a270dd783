// Lanes of doubles as the compiler's own vector types, for a kernel written
// once for every register width: templated on the lane count and inlined
// into a function built for an instruction set, it runs in that set's
// registers. The arithmetic is that of the intrinsics (each lane's
// operations in the order written, -ffp-contract=off); only whole vectors
// pass through memory, so no vector crosses a function boundary.
#ifndef QUORVEL_PROCESSOR_VECTOR_LANES_H
#define QUORVEL_PROCESSOR_VECTOR_LANES_H

#include <cstring>

namespace quorvel {

// Doubles: W doubles; Floats: the same lanes in single precision.
template <int W>
struct VectorLanes;

template <>
struct VectorLanes<2> {  // SSE2
  typedef double Doubles __attribute__((vector_size(16)));
  typedef float Floats __attribute__((vector_size(8)));
};

template <>
struct VectorLanes<4> {  // AVX2
  typedef double Doubles __attribute__((vector_size(32)));
  typedef float Floats __attribute__((vector_size(16)));
};

}  // namespace quorvel

#endif  // QUORVEL_PROCESSOR_VECTOR_LANES_H
