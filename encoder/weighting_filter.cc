// The weighting filter's runs, several side by side. Each output is a
// fixed-order chain of 20 double terms, and the feedback of y makes the 5
// outputs of a vector one long serial chain; independent chains (a
// stream's two paths, and those of the other streams) are therefore
// computed together: one stream per SIMD lane, and several sub-blocks of
// lanes interleaved term by term. Every lane performs exactly the
// operations of the run alone, in its order, so each run's outputs are the
// same on every instruction set and whatever runs share its registers.
#include "encoder/weighting_filter.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "processor/instruction_set.h"
#include "processor/vector_lanes.h"

namespace quorvel {
namespace {

// What lanes past the group's count take in.
constexpr float kNoInput[kVectorSize] = {};

// W lanes of a block in one value: plain doubles for one lane, else the
// compiler's vectors of W doubles.
template <int W>
struct Lanes {
  using Doubles = typename VectorLanes<W>::Doubles;
  using Floats = typename VectorLanes<W>::Floats;
  [[gnu::always_inline]] static void Load(Doubles& v, const LaneRow& row, int first) {
    std::memcpy(&v, &row.lane[first], sizeof v);
  }
  [[gnu::always_inline]] static void Store(LaneRow& row, int first, const Doubles& v) {
    std::memcpy(&row.lane[first], &v, sizeof v);
  }
  [[gnu::always_inline]] static float Get(const Doubles& v, int lane) {
    return static_cast<float>(v[lane]);
  }
  // Each lane rounded to single and widened back, as a stored output is.
  [[gnu::always_inline]] static void Round(const Doubles& sum, Doubles& y) {
    y = __builtin_convertvector(__builtin_convertvector(sum, Floats), Doubles);
  }
};

template <>
struct Lanes<1> {
  using Doubles = double;
  static void Load(double& v, const LaneRow& row, int first) { v = row.lane[first]; }
  static void Store(LaneRow& row, int first, double v) { row.lane[first] = v; }
  static float Get(double v, int) { return static_cast<float>(v); }
  static void Round(double sum, double& y) { y = static_cast<float>(sum); }
};

// The lanes of `v` from value i of each of W arrays, built in registers
// and written whole.
template <typename Doubles, size_t... L>
[[gnu::always_inline]] inline void MakeLanesOf(Doubles& v, const float* const* sources, int i,
                                               std::index_sequence<L...>) {
  v = Doubles{static_cast<double>(sources[L][i])...};
}

template <int W, typename Doubles>
[[gnu::always_inline]] inline void MakeLanes(Doubles& v, const float* const* sources, int i) {
  MakeLanesOf(v, sources, i, std::make_index_sequence<W>());
}

// The per-stream arrays of the W lanes from `lane` on; lanes past the
// group's count read kNoInput.
template <int W>
[[gnu::always_inline]] inline void SourcesOf(const float* const* arrays, int lane, int count,
                                             const float* (&sources)[W]) {
#pragma GCC unroll 4
  for (int l = 0; l < W; ++l) {
    sources[l] = W == 1 || lane + l < count ? arrays[lane + l] : kNoInput;
  }
}

// A sub-block of W lanes of a block: row r of the block read and written at
// the sub-block's lanes, the kernels' loads and stores going straight to the
// block.
struct SubBlock {
  double* at;  // the sub-block's first lane in the block's first row

  template <typename Doubles>
  [[gnu::always_inline]] void Load(Doubles& v, int row) const {
    std::memcpy(&v, at + kWeightingBlockLanes * row, sizeof v);
  }
  template <typename Doubles>
  [[gnu::always_inline]] void Store(int row, const Doubles& v) const {
    std::memcpy(at + kWeightingBlockLanes * row, &v, sizeof v);
  }
};

// The sub-block of the W lanes from `lane` on.
inline SubBlock SubBlockAt(WeightingLanes& lanes, int lane) {
  return {&lanes.blocks[lane / kWeightingBlockLanes].N[0].lane[lane % kWeightingBlockLanes]};
}

// The rows of a block, counted in LaneRows from its start.
constexpr int kNRow = 0;
constexpr int kDRow = kNRow + kWeightingOrder + 1;
constexpr int kInputRow = kDRow + kWeightingOrder + 1;
constexpr int kOutputRow = kInputRow + kWeightingPaths * kWeightingOrder;
static_assert(sizeof(WeightingLaneBlock) ==
                  (kOutputRow + kWeightingPaths * kWeightingOrder) * sizeof(LaneRow),
              "the block is its rows and nothing else");

// Term i of output k of chain c: N_i x(t-i) added, or with Output D_i
// y(t-i) subtracted; values before the vector come from the path's memory,
// later ones from the vector's own, `within`.
template <bool Output, int C, int Paths, typename Doubles>
[[gnu::always_inline]] inline void Term(Doubles& sum, const SubBlock& b, int c, int k, int i,
                                        const Doubles (&within)[C][kVectorSize]) {
  Doubles coefficient;
  Doubles past;
  b.Load(coefficient, (Output ? kDRow : kNRow) + i);
  if (i <= k) {
    past = within[c][k - i];
  } else {
    b.Load(past, (Output ? kOutputRow : kInputRow) + (c % Paths + 1) * kWeightingOrder + k - i);
  }
  if (Output) {
    sum = sum - coefficient * past;
  } else {
    sum = sum + coefficient * past;
  }
}

// The 5 outputs of C chains side by side, each lane's sum in its own order:
// output k is x(t) + N1 x(t-1) + .. + N10 x(t-10) - D1 y(t-1) - .. - D10
// y(t-10), rounded to single. Chain c runs path c % Paths of sub-block c /
// Paths on the vector x[c]. With memory, the values before the vector come
// from the path's memory. Without, only the terms within the vector enter:
// a zero memory adds no terms at all, not zero-valued ones, which could
// turn a -0 sum into +0. Lane vectors interleave the chains term by term;
// plain doubles take them output by output, which suits the scheduling of
// scalar code better.
template <int W, int C, int Paths, bool Memory, typename Doubles>
[[gnu::always_inline]] inline void RunChains(const SubBlock (&sub)[C / Paths],
                                             const Doubles (&x)[C][kVectorSize],
                                             Doubles (&y)[C][kVectorSize]) {
#pragma GCC unroll 5
  for (int k = 0; k < kVectorSize; ++k) {
    const int terms = Memory ? kWeightingOrder : k;
    Doubles sum[C];
    if (W == 1) {
#pragma GCC unroll 8
      for (int c = 0; c < C; ++c) {
        sum[c] = x[c][k];
#pragma GCC unroll 10
        for (int i = 1; i <= terms; ++i) Term<false, C, Paths>(sum[c], sub[c / Paths], c, k, i, x);
#pragma GCC unroll 10
        for (int i = 1; i <= terms; ++i) {
          Term<true, C, Paths>(sum[c], sub[c / Paths], c, k, i, y);
        }
        Lanes<W>::Round(sum[c], y[c][k]);
      }
    } else {
#pragma GCC unroll 8
      for (int c = 0; c < C; ++c) sum[c] = x[c][k];
#pragma GCC unroll 10
      for (int i = 1; i <= terms; ++i) {
#pragma GCC unroll 8
        for (int c = 0; c < C; ++c) Term<false, C, Paths>(sum[c], sub[c / Paths], c, k, i, x);
      }
#pragma GCC unroll 10
      for (int i = 1; i <= terms; ++i) {
#pragma GCC unroll 8
        for (int c = 0; c < C; ++c) {
          Term<true, C, Paths>(sum[c], sub[c / Paths], c, k, i, y);
        }
      }
#pragma GCC unroll 8
      for (int c = 0; c < C; ++c) Lanes<W>::Round(sum[c], y[c][k]);
    }
  }
}

// Path `path` of a sub-block's memory moved on by a vector: the 5 newest
// inputs become x, the 5 newest outputs y.
template <typename Doubles>
[[gnu::always_inline]] inline void MoveOn(const SubBlock& b, int path,
                                          const Doubles (&x)[kVectorSize],
                                          const Doubles (&y)[kVectorSize]) {
  const int input = kInputRow + path * kWeightingOrder;
  const int output = kOutputRow + path * kWeightingOrder;
#pragma GCC unroll 5
  for (int k = 0; k < kVectorSize; ++k) {
    Doubles v;
    b.Load(v, input + kVectorSize + k);
    b.Store(input + k, v);
    b.Load(v, output + kVectorSize + k);
    b.Store(output + k, v);
  }
#pragma GCC unroll 5
  for (int k = 0; k < kVectorSize; ++k) {
    b.Store(input + kVectorSize + k, x[k]);
    b.Store(output + kVectorSize + k, y[k]);
  }
}

// Both paths of B sub-blocks of W lanes, from lane `first` on, through one
// vector: chain 2b + p is path p of sub-block b.
template <int W, int B>
[[gnu::always_inline]] inline void FilterSubBlocks(
    WeightingLanes& lanes, int first, const float* const (&x)[kWeightingPaths][kStreamGroup],
    float* const (&y)[kWeightingPaths][kStreamGroup]) {
  using L = Lanes<W>;
  using Doubles = typename L::Doubles;
  constexpr int kChains = kWeightingPaths * B;
  SubBlock sub[B];
#pragma GCC unroll 4
  for (int b = 0; b < B; ++b) sub[b] = SubBlockAt(lanes, first + b * W);
  Doubles in[kChains][kVectorSize];
  Doubles out[kChains][kVectorSize];
#pragma GCC unroll 4
  for (int b = 0; b < B; ++b) {
#pragma GCC unroll 2
    for (int p = 0; p < kWeightingPaths; ++p) {
      const float* sources[W];
      SourcesOf<W>(x[p], first + b * W, lanes.count, sources);
#pragma GCC unroll 5
      for (int k = 0; k < kVectorSize; ++k)
        MakeLanes<W>(in[kWeightingPaths * b + p][k], sources, k);
    }
  }
  RunChains<W, kChains, kWeightingPaths, true>(sub, in, out);
#pragma GCC unroll 4
  for (int b = 0; b < B; ++b) {
    const int lane = first + b * W;
    MoveOn(sub[b], kInputPath, in[kWeightingPaths * b + kInputPath],
           out[kWeightingPaths * b + kInputPath]);
#pragma GCC unroll 2
    for (int p = 0; p < kWeightingPaths; ++p) {
#pragma GCC unroll 4
      for (int l = 0; l < W; ++l) {
        if (W > 1 && lane + l >= lanes.count) break;
#pragma GCC unroll 5
        for (int k = 0; k < kVectorSize; ++k) {
          y[p][lane + l][k] = L::Get(out[kWeightingPaths * b + p][k], l);
        }
      }
    }
  }
}

// The reconstruction path of B sub-blocks of W lanes, from lane `first`
// on, moved on by one vector.
template <int W, int B>
[[gnu::always_inline]] inline void AdvanceSubBlocks(WeightingLanes& lanes, int first,
                                                    const float* const* x, const float* const* z,
                                                    const float* const* r) {
  using L = Lanes<W>;
  using Doubles = typename L::Doubles;
  SubBlock sub[B];
#pragma GCC unroll 4
  for (int b = 0; b < B; ++b) sub[b] = SubBlockAt(lanes, first + b * W);
  Doubles in[B][kVectorSize];
  Doubles out[B][kVectorSize];
#pragma GCC unroll 4
  for (int b = 0; b < B; ++b) {
    const float* sources[W];
    SourcesOf<W>(x, first + b * W, lanes.count, sources);
#pragma GCC unroll 5
    for (int k = 0; k < kVectorSize; ++k) MakeLanes<W>(in[b][k], sources, k);
  }
  RunChains<W, B, 1, false>(sub, in, out);
#pragma GCC unroll 4
  for (int b = 0; b < B; ++b) {
    const int lane = first + b * W;
    const float* zeroInput[W];
    const float* limited[W];
    SourcesOf<W>(z, lane, lanes.count, zeroInput);
    SourcesOf<W>(r, lane, lanes.count, limited);
    Doubles samples[kVectorSize];
    Doubles outputs[kVectorSize];
#pragma GCC unroll 5
    for (int k = 0; k < kVectorSize; ++k) {
      Doubles zk;
      MakeLanes<W>(samples[k], limited, k);
      MakeLanes<W>(zk, zeroInput, k);
      // z and the zero-state output are singles: their sum in double,
      // rounded once to single, is their single-precision sum.
      L::Round(zk + out[b][k], outputs[k]);
    }
    MoveOn(sub[b], kReconstructionPath, samples, outputs);
  }
}

template <int W, int B>
void FilterPlain(WeightingLanes& lanes, int first,
                 const float* const (&x)[kWeightingPaths][kStreamGroup],
                 float* const (&y)[kWeightingPaths][kStreamGroup]) {
  FilterSubBlocks<W, B>(lanes, first, x, y);
}

template <int W, int B>
void AdvancePlain(WeightingLanes& lanes, int first, const float* const* x, const float* const* z,
                  const float* const* r) {
  AdvanceSubBlocks<W, B>(lanes, first, x, z, r);
}

#if defined(QUORVEL_HAVE_AVX2_KERNELS)

template <int B>
__attribute__((target("avx2"))) void FilterAvx2(
    WeightingLanes& lanes, int first, const float* const (&x)[kWeightingPaths][kStreamGroup],
    float* const (&y)[kWeightingPaths][kStreamGroup]) {
  FilterSubBlocks<4, B>(lanes, first, x, y);
}

template <int B>
__attribute__((target("avx2"))) void AdvanceAvx2(WeightingLanes& lanes, int first,
                                                 const float* const* x, const float* const* z,
                                                 const float* const* r) {
  AdvanceSubBlocks<4, B>(lanes, first, x, z, r);
}

#endif  // QUORVEL_HAVE_AVX2_KERNELS

// The group's lanes in chunks of up to 4 sub-blocks of W lanes: run(first
// lane, sub-blocks) with 4, 2 or 1 sub-blocks. Lanes of vectors past the
// count compute zeros, so 3 sub-blocks go as 4; plain doubles take no lane
// past the count.
template <int W, typename Run>
void InChunks(int count, Run run) {
  const int units = (count + W - 1) / W;
  for (int u = 0; u < units;) {
    const int left = units - u;
    const int chunk = left >= 4 || (left == 3 && W > 1) ? 4 : left >= 2 ? 2 : 1;
    run(u * W, chunk);
    u += chunk;
  }
}

// The width a group's kernels take: a lone stream runs in plain doubles.
InstructionSet SetFor(int count) {
  return count == 1 ? InstructionSet::kScalar : ActiveInstructionSet();
}

}  // namespace

void ClearWeightingLanes(WeightingLanes& lanes, int count) {
  std::memset(static_cast<void*>(lanes.blocks), 0, sizeof lanes.blocks);
  lanes.count = count;
}

void SetLaneFilter(WeightingLanes& lanes, int s, const WeightingCoefficientSet& N,
                   const WeightingCoefficientSet& D) {
  WeightingLaneBlock& block = lanes.blocks[s / kWeightingBlockLanes];
  const int l = s % kWeightingBlockLanes;
  for (int i = 0; i <= kWeightingOrder; ++i) {
    block.N[i].lane[l] = N[i];
    block.D[i].lane[l] = D[i];
  }
}

void SetLaneMemory(WeightingLanes& lanes, int s, WeightingPath path, const PoleZeroMemory& memory) {
  WeightingLaneBlock& block = lanes.blocks[s / kWeightingBlockLanes];
  const int l = s % kWeightingBlockLanes;
  for (int i = 0; i < kWeightingOrder; ++i) {
    block.input[path][kWeightingOrder - 1 - i].lane[l] = memory.input[i];
    block.output[path][kWeightingOrder - 1 - i].lane[l] = memory.output[i];
  }
}

void GetLaneMemory(const WeightingLanes& lanes, int s, WeightingPath path, PoleZeroMemory& memory) {
  const WeightingLaneBlock& block = lanes.blocks[s / kWeightingBlockLanes];
  const int l = s % kWeightingBlockLanes;
  for (int i = 0; i < kWeightingOrder; ++i) {
    memory.input[i] = static_cast<float>(block.input[path][kWeightingOrder - 1 - i].lane[l]);
    memory.output[i] = static_cast<float>(block.output[path][kWeightingOrder - 1 - i].lane[l]);
  }
}

void WeightingFilterLanes(WeightingLanes& lanes,
                          const float* const (&x)[kWeightingPaths][kStreamGroup],
                          float* const (&y)[kWeightingPaths][kStreamGroup]) {
  switch (SetFor(lanes.count)) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
    case InstructionSet::kAvx2:
      InChunks<4>(lanes.count, [&](int first, int blocks) {
        if (blocks == 4) {
          FilterAvx2<4>(lanes, first, x, y);
        } else if (blocks == 2) {
          FilterAvx2<2>(lanes, first, x, y);
        } else {
          FilterAvx2<1>(lanes, first, x, y);
        }
      });
      return;
#endif
#if defined(QUORVEL_HAVE_SSE2_KERNELS)
    case InstructionSet::kSse2:
      InChunks<2>(lanes.count, [&](int first, int blocks) {
        if (blocks == 4) {
          FilterPlain<2, 4>(lanes, first, x, y);
        } else if (blocks == 2) {
          FilterPlain<2, 2>(lanes, first, x, y);
        } else {
          FilterPlain<2, 1>(lanes, first, x, y);
        }
      });
      return;
#endif
    default:
      InChunks<1>(lanes.count, [&](int first, int blocks) {
        if (blocks == 4) {
          FilterPlain<1, 4>(lanes, first, x, y);
        } else if (blocks == 2) {
          FilterPlain<1, 2>(lanes, first, x, y);
        } else {
          FilterPlain<1, 1>(lanes, first, x, y);
        }
      });
      return;
  }
}

void AdvanceReconstructionLanes(WeightingLanes& lanes, const float* const* x, const float* const* z,
                                const float* const* r) {
  switch (SetFor(lanes.count)) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
    case InstructionSet::kAvx2:
      InChunks<4>(lanes.count, [&](int first, int blocks) {
        if (blocks == 4) {
          AdvanceAvx2<4>(lanes, first, x, z, r);
        } else if (blocks == 2) {
          AdvanceAvx2<2>(lanes, first, x, z, r);
        } else {
          AdvanceAvx2<1>(lanes, first, x, z, r);
        }
      });
      return;
#endif
#if defined(QUORVEL_HAVE_SSE2_KERNELS)
    case InstructionSet::kSse2:
      InChunks<2>(lanes.count, [&](int first, int blocks) {
        if (blocks == 4) {
          AdvancePlain<2, 4>(lanes, first, x, z, r);
        } else if (blocks == 2) {
          AdvancePlain<2, 2>(lanes, first, x, z, r);
        } else {
          AdvancePlain<2, 1>(lanes, first, x, z, r);
        }
      });
      return;
#endif
    default:
      InChunks<1>(lanes.count, [&](int first, int blocks) {
        if (blocks == 4) {
          AdvancePlain<1, 4>(lanes, first, x, z, r);
        } else if (blocks == 2) {
          AdvancePlain<1, 2>(lanes, first, x, z, r);
        } else {
          AdvancePlain<1, 1>(lanes, first, x, z, r);
        }
      });
      return;
  }
}

// One run alone in lane 0 of a block of its own.
void WeightingFilterVector(const WeightingCoefficientSet& N, const WeightingCoefficientSet& D,
                           const PoleZeroMemory& memory, const float* x, float* y) {
  WeightingLanes lanes;
  lanes.count = 1;
  SetLaneFilter(lanes, 0, N, D);
  SetLaneMemory(lanes, 0, kInputPath, memory);
  const SubBlock sub[1] = {SubBlockAt(lanes, 0)};
  double in[1][kVectorSize];
  double out[1][kVectorSize];
  for (int k = 0; k < kVectorSize; ++k) in[0][k] = x[k];
  RunChains<1, 1, 1, true>(sub, in, out);
  for (int k = 0; k < kVectorSize; ++k) y[k] = static_cast<float>(out[0][k]);
}

void WeightingZeroState(const WeightingCoefficientSet& N, const WeightingCoefficientSet& D,
                        const float* x, float* y) {
  WeightingLanes lanes;
  lanes.count = 1;
  SetLaneFilter(lanes, 0, N, D);
  const SubBlock sub[1] = {SubBlockAt(lanes, 0)};
  double in[1][kVectorSize];
  double out[1][kVectorSize];
  for (int k = 0; k < kVectorSize; ++k) in[0][k] = x[k];
  RunChains<1, 1, 1, false>(sub, in, out);
  for (int k = 0; k < kVectorSize; ++k) y[k] = static_cast<float>(out[0][k]);
}

void AdvanceMemory(PoleZeroMemory& memory, const float* x, const float* y) {
  for (int i = kWeightingOrder - 1; i >= kVectorSize; --i) {
    memory.input[i] = memory.input[i - kVectorSize];
    memory.output[i] = memory.output[i - kVectorSize];
  }
  for (int k = 0; k < kVectorSize; ++k) {
    memory.input[kVectorSize - 1 - k] = x[k];
    memory.output[kVectorSize - 1 - k] = y[k];
  }
}

}  // namespace quorvel
