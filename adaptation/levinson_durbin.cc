// The two Levinson-Durbin solvers compute the same recursion; they differ in
// the error update (which changes only rounding) and in whether an error of
// exactly zero ends the solve.
#include "adaptation/levinson_durbin.h"

#include <cmath>

namespace quorvel {
namespace {

// a[j] and a[i-j] both move with the reflection coefficient k, computed from
// the values before the update and stored in single precision. For even i
// the middle coefficient is its own partner.
void SymmetricUpdate(float* a, int i, double k) {
  for (int j = 1; j <= i / 2; ++j) {
    const double t1 = a[j] + k * a[i - j];
    const double t2 = a[i - j] + k * a[j];
    a[i - j] = static_cast<float>(t2);
    a[j] = static_cast<float>(t1);
  }
}

bool Positive(double value) { return value > 0.0; }  // false for NaN too

}  // namespace

bool LevinsonDurbinShort(const float* R, float* a, int M) {
  if (!Positive(R[0])) return false;
  if (R[M] == 0.0f || std::isnan(R[M])) return false;

  a[0] = 1.0f;
  double k = -(static_cast<double>(R[1]) / R[0]);
  a[1] = static_cast<float>(k);
  double E = k * R[1] + R[0];
  if (!Positive(E)) return false;

  for (int i = 2; i <= M; ++i) {
    double s = R[i];
    for (int j = 1; j < i; ++j) s += static_cast<double>(a[j]) * R[i - j];
    k = -(s / E);
    a[i] = static_cast<float>(k);
    SymmetricUpdate(a, i, k);
    E = E + k * s;
    if (!Positive(E)) return false;
  }
  return true;
}

bool LevinsonDurbinLong(const float* R, float* a, int M) {
  if (R[M] == 0.0f || std::isnan(R[M])) return false;
  if (!Positive(R[0])) return false;

  a[0] = 1.0f;
  double E = R[0];
  for (int i = 1; i <= M; ++i) {
    double v = -static_cast<double>(R[i]);
    for (int j = 1; j < i; ++j) v -= static_cast<double>(a[j]) * R[i - j];
    if (E == 0.0) return false;  // reached in the previous step
    const double k = v / E;
    a[i] = static_cast<float>(k);
    SymmetricUpdate(a, i, k);
    E = E * (1.0 - k * k);
    if (E < 0.0 || std::isnan(E)) return false;
  }
  return true;
}

void BandwidthExpansion(const float* src, float* dst, int M, const float* factors) {
  for (int i = 1; i <= M; ++i) dst[i] = src[i] * factors[i];
}

void BandwidthExpansionPair(const float* src, float* dstZeros, float* dstPoles, int M,
                            const float* zeroFactors, const float* poleFactors) {
  BandwidthExpansion(src, dstZeros, M, zeroFactors);
  BandwidthExpansion(src, dstPoles, M, poleFactors);
}

constexpr ShortFactorTable GainBandwidthFactors = {
    16384 / 16384.0f, 14848 / 16384.0f, 13456 / 16384.0f, 12195 / 16384.0f,
    11051 / 16384.0f, 10015 / 16384.0f, 9076 / 16384.0f,  8225 / 16384.0f,
    7454 / 16384.0f,  6755 / 16384.0f,  6122 / 16384.0f,
};

}  // namespace quorvel
