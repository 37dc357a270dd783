// The search's candidate loop and the energy table in SIMD lanes of
// consecutive shapes, with the same results as the shape-by-shape forms
// (codebook_search.cc), and the dispatch.
//
// Which shape wins. The shape-by-shape loop keeps the best distortion
// rounded to single precision and takes a candidate when its distortion d,
// in double, is strictly below that float. Let m be the least of 1e31f and
// every d rounded to single. The best never falls below m, since rounding
// keeps order. If m < 1e31f, the first shape whose rounded d is m always
// replaces the best, because everything kept before it was a float above
// m. From then on the best is m, and exactly the shapes with d below m
// replace it (each rounds to m again). So: when some d is below m, the last
// such shape wins; otherwise the first shape whose rounded d is m; when m is
// 1e31f and no d is below it, the starting codeword 0 stands. Every shape
// with d below m rounds to m, so none comes before that first one. The lane
// forms compute every d as the loop does and then apply this rule; since
// rounding keeps order, m is also the least d, rounded.
//
// Gain choice in lanes. With E >= 0 the three threshold tests are nested
// (the thresholds rise, so |c| above E times the third implies above E
// times the second, and so on), so picking the level
// of the highest test passed equals counting the tests passed. The negative
// levels are the positive ones negated, and negation is exact, so
// gainLevelsDoubled[4 + k] * c equals gainLevelsDoubled[k] * |c| for c < 0.
// The lanes therefore use |c| alone, and their sums may start from the
// first product instead of 0.0: that changes at most the sign of a zero
// sum, which neither |c| nor the winner's sign test c < 0 can see. The
// energies square their partial sums, with the same effect.
#include <cmath>
#include <cstring>

#include "encoder/codebook_search.h"
#include "processor/instruction_set.h"

#if defined(QUORVEL_HAVE_SSE2_KERNELS)
#include <immintrin.h>

#include "processor/vector_lanes.h"
#endif

namespace quorvel {
namespace {

#if defined(QUORVEL_HAVE_SSE2_KERNELS)

// ShapeCodebook column by column, widened to double (exactly): entry
// [i][j] is sample i of shape j, so one load reads a sample of consecutive
// shapes.
struct ShapeColumns {
  alignas(32) double sample[kVectorSize][kShapeCount];
};

ShapeColumns MakeShapeColumns() {
  ShapeColumns columns;
  for (int j = 0; j < kShapeCount; ++j) {
    for (int i = 0; i < kVectorSize; ++i) columns.sample[i][j] = ShapeCodebook[j][i];
  }
  return columns;
}

// ShapeCodebook is constant-initialised, so it is complete before this runs.
const ShapeColumns kShapeColumns = MakeShapeColumns();

// Two consecutive floats, widened.
__m128d LoadPair(const float* values) {
  return _mm_cvtps_pd(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(values)));
}

#if !defined(__EMSCRIPTEN__)
// mask ? b : a, lane by lane.
__m128d Select(__m128d mask, __m128d a, __m128d b) {
  return _mm_or_pd(_mm_and_pd(mask, b), _mm_andnot_pd(mask, a));
}
#endif

#if defined(__EMSCRIPTEN__)
// The level of the highest of three nested tests passed (each mask all ones
// or all zeros per lane, and a lane passes a test only if it passed the one
// below): level 0's bits with the change to each next level applied per
// test passed, an and and an xor each, where WebAssembly's select costs
// three instructions. The bits are those of the level chosen, exactly.
[[gnu::always_inline]] inline __m128d NestedLevel(__m128d above1, __m128d above2, __m128d above3,
                                                  const float* levels) {
  const __m128d l0 = _mm_set1_pd(levels[0]);
  const __m128d l1 = _mm_set1_pd(levels[1]);
  const __m128d l2 = _mm_set1_pd(levels[2]);
  const __m128d l3 = _mm_set1_pd(levels[3]);
  const __m128d step1 = _mm_and_pd(above1, _mm_xor_pd(l0, l1));
  const __m128d step2 = _mm_and_pd(above2, _mm_xor_pd(l1, l2));
  const __m128d step3 = _mm_and_pd(above3, _mm_xor_pd(l2, l3));
  return _mm_xor_pd(_mm_xor_pd(l0, step1), _mm_xor_pd(step2, step3));
}
#endif

// The correlation of the target p with shapes 0..searchSize-1, W shapes at
// a time, each lane one shape: s0 p0 + .. + s4 p4 in that order, rounded
// to single.
template <int W>
[[gnu::always_inline]] inline void CorrelateAtWidth(const float* p, int searchSize,
                                                    float* correlation) {
  using Doubles = typename VectorLanes<W>::Doubles;
  using Floats = typename VectorLanes<W>::Floats;
  Doubles pi[kVectorSize];
#pragma GCC unroll 5
  for (int i = 0; i < kVectorSize; ++i) {
    for (int l = 0; l < W; ++l) pi[i][l] = p[i];
  }
  for (int j = 0; j < searchSize; j += W) {
    Doubles s;
    std::memcpy(&s, &kShapeColumns.sample[0][j], sizeof s);
    Doubles sum = s * pi[0];
#pragma GCC unroll 4
    for (int i = 1; i < kVectorSize; ++i) {
      std::memcpy(&s, &kShapeColumns.sample[i][j], sizeof s);
      sum = sum + s * pi[i];
    }
    const Floats single = __builtin_convertvector(sum, Floats);
    std::memcpy(&correlation[j], &single, sizeof single);
  }
}

// The lane forms first correlate every shape with the target, then form
// every distortion: two loops of short dependency chains run faster than one
// of long ones. They return the winning shape, or -1 when the starting value
// stands, and leave every shape's correlation in `correlation`; the
// codeword is formed outside them, so that no wide-register code hands over
// to narrow code without clearing the upper halves. (Kept out of line:
// inlined, the compiler no longer sees that the scans read only the
// distortions that the loop wrote.)
__attribute__((noinline)) int SearchSse2(const float* p, const EnergyTable& E, int searchSize,
                                         float* correlation) {
  const GainCodebookTables& gains = GainCodebook;
  const __m128d t1 = _mm_set1_pd(gains.gainThresholds[0]);
  const __m128d t2 = _mm_set1_pd(gains.gainThresholds[1]);
  const __m128d t3 = _mm_set1_pd(gains.gainThresholds[2]);
  const __m128d signBit = _mm_set1_pd(-0.0);
  alignas(16) double distortion[kShapeCount];
  __m128d least = _mm_set1_pd(kStartingDistortion);
  CorrelateAtWidth<2>(p, searchSize, correlation);
  for (int j = 0; j < searchSize; j += 2) {
    const __m128d magnitude = _mm_andnot_pd(signBit, LoadPair(&correlation[j]));
    const __m128d energy = LoadPair(&E[j]);
    const __m128d above1 = _mm_cmpgt_pd(magnitude, _mm_mul_pd(energy, t1));
    const __m128d above2 = _mm_cmpgt_pd(magnitude, _mm_mul_pd(energy, t2));
    const __m128d above3 = _mm_cmpgt_pd(magnitude, _mm_mul_pd(energy, t3));
#if defined(__EMSCRIPTEN__)
    const __m128d squared = NestedLevel(above1, above2, above3, gains.gainLevelsSquared.data());
    const __m128d doubled = NestedLevel(above1, above2, above3, gains.gainLevelsDoubled.data());
#else
    __m128d squared = _mm_set1_pd(gains.gainLevelsSquared[0]);
    squared = Select(above1, squared, _mm_set1_pd(gains.gainLevelsSquared[1]));
    squared = Select(above2, squared, _mm_set1_pd(gains.gainLevelsSquared[2]));
    squared = Select(above3, squared, _mm_set1_pd(gains.gainLevelsSquared[3]));
    __m128d doubled = _mm_set1_pd(gains.gainLevelsDoubled[0]);
    doubled = Select(above1, doubled, _mm_set1_pd(gains.gainLevelsDoubled[1]));
    doubled = Select(above2, doubled, _mm_set1_pd(gains.gainLevelsDoubled[2]));
    doubled = Select(above3, doubled, _mm_set1_pd(gains.gainLevelsDoubled[3]));
#endif
    const __m128d d = _mm_sub_pd(_mm_mul_pd(energy, squared), _mm_mul_pd(doubled, magnitude));
    _mm_store_pd(&distortion[j], d);
    least = _mm_min_pd(d, least);  // a NaN candidate keeps `least`
  }
  least = _mm_min_pd(least, _mm_unpackhi_pd(least, least));
  const float m = static_cast<float>(_mm_cvtsd_f64(least));
#if defined(__EMSCRIPTEN__)
  // Only one of the rule's two cases can hold, and the least d tells which,
  // as in the AVX2 form: one scan where the form below takes two.
  if (_mm_cvtsd_f64(least) < m) {
    const __m128d bound = _mm_set1_pd(m);
    for (int j = searchSize - 2;; j -= 2) {
      const int below = _mm_movemask_pd(_mm_cmplt_pd(_mm_load_pd(&distortion[j]), bound));
      if (below != 0) return j + (below >> 1);
    }
  }
  if (m == kStartingDistortion) return -1;
  const __m128 rounded = _mm_set1_ps(m);
  for (int j = 0;; j += 2) {
    const __m128 r = _mm_cvtpd_ps(_mm_load_pd(&distortion[j]));
    const int equal = _mm_movemask_ps(_mm_cmpeq_ps(r, rounded)) & 3;
    if (equal != 0) return j + ((equal & 1) ^ 1);
  }
#else
  const __m128d bound = _mm_set1_pd(m);
  const __m128 rounded = _mm_set1_ps(m);

  // The first shape whose d rounds to m (none when m is the starting value),
  // then the last one after it whose d is below m.
  int first = -1;
  if (m != kStartingDistortion) {
    for (int j = 0; first < 0; j += 2) {
      const __m128 r = _mm_cvtpd_ps(_mm_load_pd(&distortion[j]));
      const int equal = _mm_movemask_ps(_mm_cmpeq_ps(r, rounded)) & 3;
      if (equal != 0) first = j + ((equal & 1) ^ 1);
    }
  }
  for (int j = searchSize - 2; j + 1 > first; j -= 2) {
    const int below = _mm_movemask_pd(_mm_cmplt_pd(_mm_load_pd(&distortion[j]), bound));
    if (below != 0) {
      const int last = j + (below >> 1);
      return last > first ? last : first;
    }
  }
  return first;
#endif
}

// The energies of W consecutive shapes at a time, each lane one shape:
// f[k] = h0 s[k] + h1 s[k-1] + .. + hk s[0] and f0^2 + .. + f4^2, added in
// those orders as the shape-by-shape loop adds them. Two groups of W are
// formed step by step together, so that each group's long chains of sums
// wait behind the other's independent steps. With kUnitLead, h0 is
// 1, whose products are the samples themselves: the filters in cascade are
// monic, so every impulse response the encoder forms starts with 1.
template <int W, bool kUnitLead>
[[gnu::always_inline]] inline void EnergiesAtWidth(const ImpulseResponseSet& h, EnergyTable& E) {
  using Doubles = typename VectorLanes<W>::Doubles;
  using Floats = typename VectorLanes<W>::Floats;
  Doubles hk[kVectorSize];
#pragma GCC unroll 5
  for (int k = 0; k < kVectorSize; ++k) {
    for (int l = 0; l < W; ++l) hk[k][l] = h[k];
  }
  constexpr int kGroups = 2;
  for (int j = 0; j < kShapeCount; j += kGroups * W) {
    Doubles s[kGroups][kVectorSize];
#pragma GCC unroll 5
    for (int i = 0; i < kVectorSize; ++i) {
#pragma GCC unroll 2
      for (int g = 0; g < kGroups; ++g)
        std::memcpy(&s[g][i], &kShapeColumns.sample[i][j + g * W], sizeof(Doubles));
    }
    Doubles energy[kGroups];
#pragma GCC unroll 2
    for (int g = 0; g < kGroups; ++g) {
      const Doubles f0 = kUnitLead ? s[g][0] : hk[0] * s[g][0];
      energy[g] = f0 * f0;
    }
#pragma GCC unroll 4
    for (int k = 1; k < kVectorSize; ++k) {
      Doubles f[kGroups];
#pragma GCC unroll 2
      for (int g = 0; g < kGroups; ++g) f[g] = kUnitLead ? s[g][k] : hk[0] * s[g][k];
#pragma GCC unroll 4
      for (int i = 1; i <= k; ++i) {
#pragma GCC unroll 2
        for (int g = 0; g < kGroups; ++g) f[g] = f[g] + hk[i] * s[g][k - i];
      }
#pragma GCC unroll 2
      for (int g = 0; g < kGroups; ++g) energy[g] = energy[g] + f[g] * f[g];
    }
#pragma GCC unroll 2
    for (int g = 0; g < kGroups; ++g) {
      const Floats single = __builtin_convertvector(energy[g], Floats);
      std::memcpy(&E[j + g * W], &single, sizeof single);
    }
  }
}

void EnergiesSse2(const ImpulseResponseSet& h, EnergyTable& E) {
  if (h[0] == 1.0f) return EnergiesAtWidth<2, true>(h, E);
  EnergiesAtWidth<2, false>(h, E);
}

#if defined(QUORVEL_HAVE_AVX2_KERNELS)

using Doubles4 = VectorLanes<4>::Doubles;

__attribute__((target("avx2"))) int SearchAvx2(const float* p, const EnergyTable& E, int searchSize,
                                               float* correlation) {
  const GainCodebookTables& gains = GainCodebook;
  const __m256d t1 = _mm256_set1_pd(gains.gainThresholds[0]);
  const __m256d t2 = _mm256_set1_pd(gains.gainThresholds[1]);
  const __m256d t3 = _mm256_set1_pd(gains.gainThresholds[2]);
  const Doubles4 squared0 = _mm256_set1_pd(gains.gainLevelsSquared[0]);
  const Doubles4 squared1 = _mm256_set1_pd(gains.gainLevelsSquared[1]);
  const Doubles4 squared2 = _mm256_set1_pd(gains.gainLevelsSquared[2]);
  const Doubles4 squared3 = _mm256_set1_pd(gains.gainLevelsSquared[3]);
  const Doubles4 doubled0 = _mm256_set1_pd(gains.gainLevelsDoubled[0]);
  const Doubles4 doubled1 = _mm256_set1_pd(gains.gainLevelsDoubled[1]);
  const Doubles4 doubled2 = _mm256_set1_pd(gains.gainLevelsDoubled[2]);
  const Doubles4 doubled3 = _mm256_set1_pd(gains.gainLevelsDoubled[3]);
  const __m256d signBit = _mm256_set1_pd(-0.0);
  alignas(32) double distortion[kShapeCount];
  __m256d least = _mm256_set1_pd(kStartingDistortion);
  CorrelateAtWidth<4>(p, searchSize, correlation);
  for (int j = 0; j < searchSize; j += 4) {
    const __m256d magnitude =
        _mm256_andnot_pd(signBit, _mm256_cvtps_pd(_mm_loadu_ps(&correlation[j])));
    const __m256d energy = _mm256_cvtps_pd(_mm_loadu_ps(&E[j]));
    // Compared and selected as the compiler's vectors: each selection by a
    // comparison's mask is then one blend, where GCC makes a blend by
    // _mm256_blendv_pd test the mask's sign bits again first.
    const auto above1 = Doubles4(magnitude) > Doubles4(_mm256_mul_pd(energy, t1));
    const auto above2 = Doubles4(magnitude) > Doubles4(_mm256_mul_pd(energy, t2));
    const auto above3 = Doubles4(magnitude) > Doubles4(_mm256_mul_pd(energy, t3));
    const Doubles4 squared = above3 ? squared3 : above2 ? squared2 : above1 ? squared1 : squared0;
    const Doubles4 doubled = above3 ? doubled3 : above2 ? doubled2 : above1 ? doubled1 : doubled0;
    const __m256d d =
        _mm256_sub_pd(_mm256_mul_pd(energy, squared), _mm256_mul_pd(doubled, magnitude));
    _mm256_store_pd(&distortion[j], d);
    least = _mm256_min_pd(d, least);  // a NaN candidate keeps `least`
  }
  __m128d half = _mm_min_pd(_mm256_castpd256_pd128(least), _mm256_extractf128_pd(least, 1));
  half = _mm_min_pd(half, _mm_unpackhi_pd(half, half));
  const double leastDistortion = _mm_cvtsd_f64(half);
  const float m = static_cast<float>(leastDistortion);

  // Only one of the rule's two cases can hold, and the least d tells which.
  if (leastDistortion < m) {
    const __m256d bound = _mm256_set1_pd(m);
    for (int j = searchSize - 4;; j -= 4) {
      const int below =
          _mm256_movemask_pd(_mm256_cmp_pd(_mm256_load_pd(&distortion[j]), bound, _CMP_LT_OQ));
      if (below != 0) return j + 31 - __builtin_clz(below);
    }
  }
  if (m == kStartingDistortion) return -1;
  const __m128 rounded = _mm_set1_ps(m);
  for (int j = 0;; j += 4) {
    const __m128 r = _mm256_cvtpd_ps(_mm256_load_pd(&distortion[j]));
    const int equal = _mm_movemask_ps(_mm_cmpeq_ps(r, rounded));
    if (equal != 0) return j + __builtin_ctz(equal);
  }
}

__attribute__((target("avx2"))) void EnergiesAvx2(const ImpulseResponseSet& h, EnergyTable& E) {
  if (h[0] == 1.0f) return EnergiesAtWidth<4, true>(h, E);
  EnergiesAtWidth<4, false>(h, E);
}

#endif  // QUORVEL_HAVE_AVX2_KERNELS

// The lane forms take whole groups of 4 shapes.
bool InLaneGroups(int searchSize) { return searchSize % 4 == 0 && searchSize <= kShapeCount; }

// The codeword of a lane form's winner; its gain is picked again, shape by
// shape. Shapes that fill no whole groups of four take the shape-by-shape
// loop.
template <int (*LaneForm)(const float*, const EnergyTable&, int, float*)>
Codeword SearchWith(const float* p, const EnergyTable& E, int searchSize) {
  if (!InLaneGroups(searchSize)) return SearchCodebookPlain(p, E, searchSize);
  float correlation[kShapeCount];
  const int shape = LaneForm(p, E, searchSize, correlation);
  if (shape < 0) return MakeCodeword(0, 0);
  return MakeCodeword(shape, PickGain(correlation[shape], E[shape]));
}

#endif  // QUORVEL_HAVE_SSE2_KERNELS

}  // namespace

Codeword SearchCodebook(const float* p, const EnergyTable& E, int shapes) {
  switch (ActiveInstructionSet()) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
    case InstructionSet::kAvx2:
      return SearchWith<SearchAvx2>(p, E, shapes);
#endif
#if defined(QUORVEL_HAVE_SSE2_KERNELS)
    case InstructionSet::kSse2:
      return SearchWith<SearchSse2>(p, E, shapes);
#endif
    default:
      return SearchCodebookPlain(p, E, shapes);
  }
}

namespace {

// The searches of `count` targets, each with `Search`.
template <Codeword (*Search)(const float*, const EnergyTable&, int)>
void SearchEach(const float* const* p, const EnergyTable* const* E, int shapes, Codeword* codewords,
                int count) {
  for (int s = 0; s < count; ++s) codewords[s] = Search(p[s], *E[s], shapes);
}

}  // namespace

void SearchCodebooks(const float* const* p, const EnergyTable* const* E, int shapes,
                     Codeword* codewords, int count) {
  switch (ActiveInstructionSet()) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
    case InstructionSet::kAvx2:
      return SearchEach<SearchWith<SearchAvx2>>(p, E, shapes, codewords, count);
#endif
#if defined(QUORVEL_HAVE_SSE2_KERNELS)
    case InstructionSet::kSse2:
      return SearchEach<SearchWith<SearchSse2>>(p, E, shapes, codewords, count);
#endif
    default:
      return SearchEach<SearchCodebookPlain>(p, E, shapes, codewords, count);
  }
}

void ComputeCodevectorEnergies(const ImpulseResponseSet& h, EnergyTable& E) {
  switch (ActiveInstructionSet()) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
    case InstructionSet::kAvx2:
      return EnergiesAvx2(h, E);
#endif
#if defined(QUORVEL_HAVE_SSE2_KERNELS)
    case InstructionSet::kSse2:
      return EnergiesSse2(h, E);
#endif
    default:
      return ComputeCodevectorEnergiesPlain(h, E);
  }
}

}  // namespace quorvel
