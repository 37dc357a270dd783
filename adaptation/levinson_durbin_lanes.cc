// Several streams' Levinson-Durbin solves side by side in lanes, each lane
// computing exactly what its solve alone (levinson_durbin.cc) computes. The
// design, which every kernel below follows:
// - One solve per lane of the compiler's vectors, lanes side by side in
//   memory, so that the streams' independent chains of additions and
//   divisions share each instruction. A lane's operations are exactly those
//   of its solve alone, in the same order and with the same roundings; a
//   lane that fails keeps computing on whatever it holds and its
//   coefficients are not used. Lanes past the count repeat stream 0; their
//   results are dropped.
// - One register of lanes, a quad of streams, still leaves each step's
//   inner sum a chain of dependent additions, one per term. Up to
//   kQuadsPerGroup quads (a group's 16 streams) therefore step together,
//   their inner sums interleaved term by term, so that four chains are in
//   flight at once.
#include "adaptation/levinson_durbin_lanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "adaptation/adaptation_cycle.h"
#include "processor/instruction_set.h"
#include "processor/vector_lanes.h"

namespace quorvel {
namespace {

constexpr int kMaxOrder = kSynthesisOrder;

// How the lanes store a coefficient of the symmetric update in single
// precision.
//
// ConvertingRows converts to single and back, as the solve alone does,
// with the coefficients, the sums and the error at their own scale.
template <typename Rows>
struct ConvertingRows : Rows {
  using Wide = typename Rows::Wide;
  static constexpr bool kScaled = false;
  static constexpr double kScale = 1.0;

  [[gnu::always_inline]] static void RoundCoefficient(Wide& stored, const Wide& value) {
    Rows::RoundToSingle(stored, value);
  }
  template <typename... Solves>
  [[gnu::always_inline]] static int StartRange(const Solves&...) {
    return 0;
  }
  template <typename... Solves>
  [[gnu::always_inline]] static bool InRange(int, const Solves&...) {
    return true;
  }
};

#if defined(QUORVEL_HAVE_AVX2_KERNELS)

// The conversions take most of the update's time; SplittingAvx2Rows
// rounds with three operations of the arithmetic units instead: c = x
// (2^29 + 1), then c - (c - x) is x rounded to nearest (ties to even) at
// 24 significant bits, which is its single-precision value wherever single
// precision has 24 bits, i.e. from its least normal magnitude 2^-126 up.
// The top of the range is never reached by a lane that counts: a lane that
// passes a step has had every |k| at most about 1 (its error would have
// turned negative otherwise), which keeps its coefficients below 2^37; the
// values of the step at which a lane fails are not used.
//
// To see the smaller magnitudes, the coefficients, the sums and the error
// are kept scaled by 2^-896, which takes single precision's least normal
// magnitude to double precision's; R and k keep their own scale, so every
// product and quotient comes out at the scale it is stored at. Scaling by
// a power of two changes no rounding while every result stays normal, so a
// lane computes exactly as alone unless some value falls below 2^-1022
// (below 2^-126 at its own scale): a result there that is not exact
// raises the underflow flag, and an exact one, once used, the
// denormal-operand flag. The solve clears both flags and reads them at the
// end; if either was raised the caller solves again by conversions.
// (Values of lanes that fail or repeat stream 0 can raise them too, which
// costs only the second solve.)
struct SplittingAvx2Rows : Avx2RowsOfFour {
  static constexpr bool kScaled = true;
  static constexpr double kScale = 0x1p-896;
  static constexpr unsigned kSubnormalFlags = 0x0012;  // MXCSR: denormal operand, underflow

  [[gnu::always_inline]] static void RoundCoefficient(Wide& stored, const Wide& value) {
    const Wide c = value * 536870913.0;
    stored = c - (c - value);
  }

  // The barriers make the solves' state memory that the flags' reads could
  // see, so that no arithmetic of the solve moves across them.
  template <typename... Solves>
  __attribute__((target("avx2"))) static inline unsigned StartRange(const Solves&... solves) {
    (Barrier(&solves), ...);
    const unsigned before = _mm_getcsr();
    if (before & kSubnormalFlags) _mm_setcsr(before & ~kSubnormalFlags);
    (Barrier(&solves), ...);
    return before;
  }
  // Puts back the flags that were raised before StartRange.
  template <typename... Solves>
  __attribute__((target("avx2"))) static inline bool InRange(unsigned before,
                                                             const Solves&... solves) {
    (Barrier(&solves), ...);
    const unsigned after = _mm_getcsr();
    if ((before & kSubnormalFlags) & ~after) _mm_setcsr(after | (before & kSubnormalFlags));
    (Barrier(&solves), ...);
    return (after & kSubnormalFlags) == 0;
  }
  static inline void Barrier(const void* state) {
    __asm__ __volatile__("" : : "r"(state) : "memory");
  }

  // Whether whatever runs the code keeps the two flags at all (an emulator
  // may not: valgrind does not); without them the split form is never
  // used. Asked once: an inexact result below 2^-1022 and a product of a
  // subnormal must raise both.
  static bool FlagsKept() {
    static const bool kept = [] {
      volatile double operands[3] = {0x1.0000001p-1000, 0x1p-70, 0x1p-1070};
      volatile double results[2];
      const unsigned before = _mm_getcsr();
      _mm_setcsr(before & ~kSubnormalFlags);
      __asm__ __volatile__("" : : : "memory");
      results[0] = operands[0] * operands[1];
      results[1] = operands[2] * operands[1];
      static_cast<void>(results);
      __asm__ __volatile__("" : : : "memory");
      const unsigned after = _mm_getcsr();
      _mm_setcsr(after | (before & kSubnormalFlags));
      return (after & kSubnormalFlags) == kSubnormalFlags;
    }();
    return kept;
  }
};

#endif  // QUORVEL_HAVE_AVX2_KERNELS

// One kind of solve in Rows lanes, each row of lanes one vector. R is
// widened to double once (exactly); the coefficients are stored in single
// precision as each is formed.
template <int Count>
struct LaneTypes;

template <>
struct LaneTypes<kLanesPerRegister> {
  using Wide = PlainRowsOfFour::Wide;
  using Narrow = PlainRowsOfFour::Narrow;
  typedef int64_t Mask __attribute__((vector_size(8 * kLanesPerRegister)));
};

template <typename Rows, int Order = kMaxOrder>
struct LaneSolves {
  using Wide = typename LaneTypes<Rows::kCount>::Wide;
  using Narrow = typename LaneTypes<Rows::kCount>::Narrow;
  using Mask = typename LaneTypes<Rows::kCount>::Mask;  // all ones in a lane still solving

  int M;
  Wide R[Order + 1];
  // The coefficients, each rounded to single as it is stored and kept
  // widened (exactly, at Rows::kScale), so that the sums read them without
  // a conversion. Step i reads the coefficients of step i-1 and writes its
  // own to the other buffer: after step i they are in a[i & 1].
  Wide a[2][Order + 1];
  Wide E;
  Wide sum;  // the next step's inner sum
  Mask solving;
  Wide zero;
  Wide one;
  Wide scale;  // of the coefficients, the sums and the error (Rows::kScale)

  // The lanes that may start: R[0] positive, R[M] neither exactly 0 nor NaN.
  void StartSolving() {
    const Wide last = R[M];
    solving = (R[0] > zero) & ~((last == zero) | (last != last));
  }

  // x at the scale of the coefficients.
  [[gnu::always_inline]] void Scale(Wide& x) const {
    if constexpr (Rows::kScaled) x = x * scale;
  }
  // A coefficient from the scale of the coefficients back to its own.
  [[gnu::always_inline]] static void Unscale(Wide& x) {
    if constexpr (Rows::kScaled) x = x * (1.0 / Rows::kScale);
  }
  // The coefficients after step i.
  [[gnu::always_inline]] Wide* After(int i) { return a[i & 1]; }
  [[gnu::always_inline]] const Wide* After(int i) const { return a[i & 1]; }
  // A reflection coefficient as the coefficient a_i.
  [[gnu::always_inline]] void StoreReflection(Wide& stored, const Wide& k) const {
    Rows::RoundToSingle(stored, k);
    Scale(stored);
  }
  // A coefficient of the symmetric update.
  [[gnu::always_inline]] static void StoreCoefficient(Wide& stored, const Wide& value) {
    Rows::RoundCoefficient(stored, value);
  }
};

// Whether any lane of Q quads is still solving.
template <int Q, typename Rows, int Order>
[[gnu::always_inline]] inline bool AnySolving(const LaneSolves<Rows, Order>* s) {
  typename LaneSolves<Rows>::Mask any = s[0].solving;
  for (int q = 1; q < Q; ++q) any |= s[q].solving;
  return Rows::AnyLane(any);
}

// Lane l takes R[l] (lanes past `count` repeat R[0]).
template <typename Rows, int Order>
[[gnu::always_inline]] inline void LoadLanes(LaneSolves<Rows, Order>& s, const float* const* R,
                                             int M, int count) {
  s.M = M;
  const float* lanes[Rows::kCount];
  for (int l = 0; l < Rows::kCount; ++l) lanes[l] = R[l < count ? l : 0];
  Rows::WidenRows(lanes, M + 1, s.R);
  for (int l = 0; l < Rows::kCount; ++l) {
    s.a[0][0][l] = 1.0;
    s.a[1][0][l] = 1.0;
    s.zero[l] = 0.0;
    s.one[l] = 1.0;
    s.scale[l] = Rows::kScale;
  }
}

// Step i's inner sum for Q quads at once, term by term:
// sum[q] starts from Kind::Begin and takes each term a_j R_(i-j), j = 1 ..
// i-1, in increasing j, as the solve alone adds them. Only a kind's first
// step forms its sums here; each later step's come from the update before.
template <typename Kind, int Q, typename Rows, typename Wide = typename LaneSolves<Rows>::Wide,
          int Order>
[[gnu::always_inline]] inline void InnerSums(LaneSolves<Rows, Order>* s, int i, Wide* sum) {
#pragma GCC unroll 4
  for (int q = 0; q < Q; ++q) Kind::Begin(s[q], i, sum[q]);
  for (int j = 1; j < i; ++j) {
#pragma GCC unroll 4
    for (int q = 0; q < Q; ++q) {
      Kind::Add(sum[q], s[q].After(i - 1)[j] * s[q].R[i - j]);
    }
  }
}

// Error update E + k s; rejects an error that is not positive. Steps 2..M.
struct ShortKind {
  static constexpr int kFirstStep = 2;

  template <typename Rows, int Order>
  [[gnu::always_inline]] static void Start(LaneSolves<Rows, Order>& s) {
    using Wide = typename LaneSolves<Rows>::Wide;
    const Wide k = -(s.R[1] / s.R[0]);
    s.StoreReflection(s.After(1)[1], k);
    Wide R1 = s.R[1];
    Wide R0 = s.R[0];
    s.Scale(R1);
    s.Scale(R0);
    s.E = k * R1 + R0;
    s.StartSolving();
    s.solving &= s.E > s.zero;
  }

  // The inner sum: R_i + a_1 R_(i-1) + .. + a_(i-1) R_1.
  template <typename Rows, typename Wide = typename LaneSolves<Rows>::Wide, int Order>
  [[gnu::always_inline]] static void Begin(const LaneSolves<Rows, Order>& s, int i, Wide& sum) {
    sum = s.R[i];
    s.Scale(sum);
  }
  template <typename Wide>
  [[gnu::always_inline]] static void Add(Wide& sum, const Wide& term) {
    sum = sum + term;
  }

  // The reflection coefficient, stored as a_i, and the error update.
  template <typename Rows, typename Wide = typename LaneSolves<Rows>::Wide, int Order>
  [[gnu::always_inline]] static void Reflect(LaneSolves<Rows, Order>& s, int i, const Wide& sum,
                                             Wide& k) {
    k = -(sum / s.E);
    s.StoreReflection(s.After(i)[i], k);
    s.E = s.E + k * sum;
    s.solving &= s.E > s.zero;
  }
};

// Error update E (1 - k^2); accepts an error of exactly 0 after the last
// step. Steps 1..M.
struct LongKind {
  static constexpr int kFirstStep = 1;

  template <typename Rows, int Order>
  [[gnu::always_inline]] static void Start(LaneSolves<Rows, Order>& s) {
    s.E = s.R[0];
    s.Scale(s.E);
    s.StartSolving();
  }

  // The inner sum: -R_i - a_1 R_(i-1) - .. - a_(i-1) R_1.
  template <typename Rows, typename Wide = typename LaneSolves<Rows>::Wide, int Order>
  [[gnu::always_inline]] static void Begin(const LaneSolves<Rows, Order>& s, int i, Wide& sum) {
    sum = -s.R[i];
    s.Scale(sum);
  }
  template <typename Wide>
  [[gnu::always_inline]] static void Add(Wide& sum, const Wide& term) {
    sum = sum - term;
  }

  template <typename Rows, typename Wide = typename LaneSolves<Rows>::Wide, int Order>
  [[gnu::always_inline]] static void Reflect(LaneSolves<Rows, Order>& s, int i, const Wide& v,
                                             Wide& k) {
    // An error of 0 reached in the previous step ends the solve here.
    s.solving &= s.E != s.zero;
    k = v / s.E;
    s.StoreReflection(s.After(i)[i], k);
    s.E = s.E * (s.one - k * k);
    s.solving &= ~((s.E < s.zero) | (s.E != s.E));
  }
};

// Step i's symmetric update of Q quads, each with its own
// reflection coefficient k[q]: every a_j, j = 1 .. i-1, becomes
// a_j + k a_(i-j), computed from the values before the update and stored in
// single precision (for even i the middle coefficient is its own partner).
// The update reads step i-1's buffer and writes step i's, so one pass in
// increasing j forms the low and the high half alike, and the quads
// share it.
//
// With NextSums the pass also forms step i+1's inner sums, next[q]: each
// new a_j takes its term a_j R_(i+1-j) as it is formed, which is the order
// in which the solve alone adds them, and a_i's term comes last. The chain
// of additions thus runs alongside the pass instead of after it, and the
// next division waits only for the pass. Without them (the last step) the
// pass stores the final coefficients back at their own scale, ready to be
// narrowed.
template <typename Kind, bool NextSums, int Q, typename Rows,
          typename Wide = typename LaneSolves<Rows>::Wide, int Order>
[[gnu::always_inline]] inline void SymmetricUpdates(LaneSolves<Rows, Order>* s, int i,
                                                    const Wide* k, Wide* next) {
  if (NextSums) {
#pragma GCC unroll 4
    for (int q = 0; q < Q; ++q) Kind::Begin(s[q], i + 1, next[q]);
  }
  // The buffers as indices rather than pointers, so that the quads'
  // rows stay at fixed distances from one address.
  const int before = (i - 1) & 1;
  const int after = i & 1;
  for (int j = 1; j < i; ++j) {
#pragma GCC unroll 4
    for (int q = 0; q < Q; ++q) {
      Wide stored;
      s[q].StoreCoefficient(stored, s[q].a[before][j] + k[q] * s[q].a[before][i - j]);
      if (NextSums) {
        s[q].a[after][j] = stored;
        Kind::Add(next[q], stored * s[q].R[i + 1 - j]);
      } else {
        s[q].Unscale(stored);
        s[q].a[after][j] = stored;
      }
    }
  }
#pragma GCC unroll 4
  for (int q = 0; q < Q; ++q) {
    if (NextSums) {
      Kind::Add(next[q], s[q].a[after][i] * s[q].R[1]);
    } else {
      s[q].Unscale(s[q].a[after][i]);
    }
  }
}

// Step i of Q quads of one kind, when the kind has a step i
// and some lane of them is still solving.
template <typename Kind, int Q, typename Rows, int Order>
[[gnu::always_inline]] inline void StepIfDue(LaneSolves<Rows, Order>* s, int i) {
  using Wide = typename LaneSolves<Rows>::Wide;
  if (i < Kind::kFirstStep || i > s[0].M || !AnySolving<Q>(s)) return;
  Wide k[Q];
#pragma GCC unroll 4
  for (int q = 0; q < Q; ++q) Kind::Reflect(s[q], i, s[q].sum, k[q]);
  Wide next[Q];
  if (i == s[0].M) {
    SymmetricUpdates<Kind, false, Q>(s, i, k, next);
    return;
  }
  SymmetricUpdates<Kind, true, Q>(s, i, k, next);
#pragma GCC unroll 4
  for (int q = 0; q < Q; ++q) s[q].sum = next[q];
}

// Writes the coefficients of the first `count` lanes and returns which
// solved.
template <typename Rows, int Order>
[[gnu::always_inline]] inline void StoreLanes(LaneSolves<Rows, Order>& s, float* const* a,
                                              bool* solved, int count) {
  for (int l = 0; l < count; ++l) solved[l] = s.solving[l] != 0;
  Rows::NarrowColumns(s.After(s.M), s.M + 1, a, count);
}

// Up to kStreamsPerGroup solves of order `longOrder` (the synthesis
// predictor, Long) and zero to two sets of order-10 solves (Short), stepped
// side by side: every solve's step 1, then every solve's step 2, and so on.
struct SolveGroup {
  const float* longR[kStreamsPerGroup];
  float* longA[kStreamsPerGroup];
  bool* longSolved;
  int longOrder;
  int shortGroups;
  const float* shortR[2][kStreamsPerGroup];
  float* shortA[2][kStreamsPerGroup];
  bool* shortSolved[2];
  int shortOrder;
  int count;
  SolverLanesSpace* space;
};

// The solves of one kind in Q quads: quad q takes streams 4q .. 4q+3.
template <typename Kind, int Q, typename Rows, int Order>
[[gnu::always_inline]] inline void LoadQuads(LaneSolves<Rows, Order>* s, const float* const* R,
                                             int M, int count) {
  for (int q = 0; q < Q; ++q) {
    constexpr int kCount = Rows::kCount;
    const int first = q * kCount < count ? q * kCount : 0;
    const int inQuad = count - first < kCount ? count - first : kCount;
    LoadLanes(s[q], R + first, M, inQuad);
    Kind::Start(s[q]);
    InnerSums<Kind, 1>(&s[q], Kind::kFirstStep, &s[q].sum);
  }
}

template <int Q, typename Rows, int Order>
[[gnu::always_inline]] inline void StoreQuads(LaneSolves<Rows, Order>* s, float* const* a,
                                              bool* solved, int count) {
  constexpr int kCount = Rows::kCount;
  for (int q = 0; q < Q && q * kCount < count; ++q) {
    const int inQuad = count - q * kCount < kCount ? count - q * kCount : kCount;
    StoreLanes(s[q], a + q * kCount, solved + q * kCount, inQuad);
  }
}

// Returns false, having written nothing, when the lanes' arithmetic left
// the range in which Rows computes exactly (Rows::InRange).
template <int Q, typename Rows>
[[gnu::always_inline]] inline bool SolveLanes(const SolveGroup& group) {
  static_assert(kGainPredictorOrder == kWeightingOrder, "one order for the short solves");
  struct Solves {
    LaneSolves<Rows> longSolves[Q];
    LaneSolves<Rows, kGainPredictorOrder> shortSolves[2][Q];
  };
  static_assert(
      sizeof(Solves) <= sizeof(SolverLanesSpace) && alignof(Solves) <= alignof(SolverLanesSpace),
      "the solves fit their space");
  Solves& solves = *new (group.space->bytes) Solves;
  auto& longSolves = solves.longSolves;
  auto& shortSolves = solves.shortSolves;
  [[maybe_unused]] const auto range = Rows::StartRange(longSolves, shortSolves);
  LoadQuads<LongKind, Q>(longSolves, group.longR, group.longOrder, group.count);
  for (int set = 0; set < group.shortGroups; ++set) {
    LoadQuads<ShortKind, Q>(shortSolves[set], group.shortR[set], group.shortOrder, group.count);
  }
  const int steps = std::max(group.longOrder, group.shortOrder);
  for (int i = 1; i <= steps; ++i) {
    StepIfDue<LongKind, Q>(longSolves, i);
    for (int set = 0; set < group.shortGroups; ++set) {
      StepIfDue<ShortKind, Q>(shortSolves[set], i);
    }
  }
  if (!Rows::InRange(range, longSolves, shortSolves)) return false;
  StoreQuads<Q>(longSolves, group.longA, group.longSolved, group.count);
  for (int set = 0; set < group.shortGroups; ++set) {
    StoreQuads<Q>(shortSolves[set], group.shortA[set], group.shortSolved[set], group.count);
  }
  return true;
}

#if defined(QUORVEL_HAVE_AVX2_KERNELS)
template <int Q>
__attribute__((target("avx2"))) bool SolveSplittingAvx2(const SolveGroup& group) {
  return SolveLanes<Q, SplittingAvx2Rows>(group);
}

// Kept apart so that the split form, which nearly always stands, stays
// compact.
template <int Q>
__attribute__((target("avx2"), noinline)) void SolveConvertingAvx2(const SolveGroup& group) {
  SolveLanes<Q, ConvertingRows<Avx2RowsOfFour>>(group);
}
#endif

// In as many quads as the group's streams fill.
void SolveMany(const SolveGroup& group) {
  static_assert(kQuadsPerGroup == 4, "one count of quads up to four");
  switch (ActiveInstructionSet()) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
    case InstructionSet::kAvx2:
      return WithCount<1, 2, 3, 4>(QuadsOf(group.count), [&](auto quads) {
        // Where the split rounding cannot vouch for its result (the flags
        // are not kept, or a value fell below its range), conversions solve.
        if (!SplittingAvx2Rows::FlagsKept() || !SolveSplittingAvx2<quads()>(group)) {
          SolveConvertingAvx2<quads()>(group);
        }
      });
#endif
    default:
      return WithCount<1, 2, 3, 4>(QuadsOf(group.count), [&](auto quads) {
        SolveLanes<quads(), ConvertingRows<PlainRowsOfFour>>(group);
      });
  }
}

// The solves of `count` streams (1..kStreamsPerGroup) as one group.
void SolveStreams(SynthesisPrediction* const* synthesis, Order10Prediction* const* gain,
                  Order10Prediction* const* weighting, int count, SolverLanesSpace& space) {
  SolveGroup group{};
  group.count = count;
  group.space = &space;
  group.longOrder = kSynthesisOrder;
  group.shortOrder = kGainPredictorOrder;
  group.shortGroups = weighting != nullptr ? 2 : 1;
  bool longSolved[kStreamsPerGroup];
  bool shortSolved[2][kStreamsPerGroup];
  group.longSolved = longSolved;
  group.shortSolved[0] = shortSolved[0];
  group.shortSolved[1] = shortSolved[1];
  for (int s = 0; s < count; ++s) {
    group.longR[s] = synthesis[s]->R.data();
    group.longA[s] = synthesis[s]->a.data();
    group.shortR[0][s] = gain[s]->R.data();
    group.shortA[0][s] = gain[s]->a.data();
    if (weighting != nullptr) {
      group.shortR[1][s] = weighting[s]->R.data();
      group.shortA[1][s] = weighting[s]->a.data();
    }
  }
  SolveMany(group);
  for (int s = 0; s < count; ++s) {
    synthesis[s]->solved = longSolved[s];
    gain[s]->solved = shortSolved[0][s];
    if (weighting != nullptr) weighting[s]->solved = shortSolved[1][s];
  }
}

}  // namespace

void SolvePredictors(SynthesisPrediction* const* synthesis, Order10Prediction* const* gain,
                     Order10Prediction* const* weighting, int count, SolverLanesSpace& space) {
  for (int s = 0; s < count; s += kStreamsPerGroup) {
    SolveStreams(synthesis + s, gain + s, weighting == nullptr ? nullptr : weighting + s,
                 std::min(kStreamsPerGroup, count - s), space);
  }
}

void SolvePredictors(SynthesisPrediction* const* synthesis, Order10Prediction* const* gain,
                     int count, SolverLanesSpace& space) {
  SolvePredictors(synthesis, gain, nullptr, count, space);
}

void SolvePredictors(SynthesisPrediction* const* synthesis, Order10Prediction* const* gain,
                     int count) {
  SolverLanesSpace space;
  SolvePredictors(synthesis, gain, nullptr, count, space);
}

void SolvePredictors(SynthesisPrediction* const* synthesis, Order10Prediction* const* gain,
                     Order10Prediction* const* weighting, int count) {
  SolverLanesSpace space;
  SolvePredictors(synthesis, gain, weighting, count, space);
}

}  // namespace quorvel
