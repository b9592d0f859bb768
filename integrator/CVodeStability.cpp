// Stability-limit detection for BDF orders 3 and above (off unless CVodeSetStabLimDet):
// from the scaled norms of the last five steps it estimates the dominant characteristic
// root and lowers the order when that root approaches the stability boundary.
#include <algorithm>
#include <cmath>

#include "integrator/CVode.h"
#include "integrator/CVodeInternal.h"

namespace {

constexpr double kTiny = 1e-10;
constexpr double kRatioVarianceSmall = 1e-8;
constexpr double kRatioVarianceLarge = 2.5e-7;
constexpr double kRatioDeviation = 5e-4;
constexpr double kRootMax = 100.0;
constexpr double kResidualOk = 1e-3;
constexpr double kCest1Max = 4.0;
constexpr double kRootAgreement = 0.01;
constexpr double kNearBoundary = 0.98;

// q_k(r) = qc5 r^4 + qc4 r^3 + qc2 r + qc1 (no quadratic term).
struct Quartic {
  double c5, c4, c2, c1;
  double At(double r) const { return ((c5 * r + c4) * r * r + c2) * r + c1; }
  double Slope(double r) const { return (4.0 * c5 * r + 3.0 * c4) * r * r + c2; }
};

}  // namespace

// s[i][k], i = 1..5 (1 newest), k = 1..3; returns the flag (negative: no estimate).
// The model of every column is s_i = sigma^2 + c rho^i: rho is the ratio of an older to
// a newer norm, and the root rr = 1 / rho the ratio of a newer to an older one (the
// ratios s_i / s_(i+1)); rr near 1 means the dominant mode hardly decays.
int CVDetectStabilityLimit(const double (*s)[4], int* flagOut, double* rootOut) {
  double smax[4] = {0, 0, 0, 0}, smin[4] = {0, 0, 0, 0};
  double rav[4] = {0, 0, 0, 0}, vrat[4] = {0, 0, 0, 0};
  Quartic qc[4];
  for (int k = 1; k <= 3; ++k) {
    smax[k] = smin[k] = s[1][k];
    for (int i = 2; i <= 5; ++i) {
      smax[k] = std::max(smax[k], s[i][k]);
      smin[k] = std::min(smin[k], s[i][k]);
    }
    if (smin[k] < kTiny * smax[k]) return -1;
    double ratios[4];
    for (int i = 1; i <= 4; ++i) ratios[i - 1] = s[i][k] / s[i + 1][k];
    rav[k] = (ratios[0] + ratios[1] + ratios[2] + ratios[3]) / 4.0;
    for (double r : ratios) vrat[k] += (r - rav[k]) * (r - rav[k]);
    vrat[k] /= 4.0;
    qc[k] = {s[1][k] * s[3][k] - s[2][k] * s[2][k], s[2][k] * s[3][k] - s[1][k] * s[4][k],
             s[2][k] * s[5][k] - s[3][k] * s[4][k], s[4][k] * s[4][k] - s[3][k] * s[5][k]};
  }
  const double vmin = std::min({vrat[1], vrat[2], vrat[3]});
  const double vmax = std::max({vrat[1], vrat[2], vrat[3]});
  int flag = 0;
  double rr = 0.0;
  if (vmin < kRatioVarianceSmall) {
    // Nearly constant ratios: the root is their mean.
    if (vmax > kRatioVarianceLarge) return -2;
    rr = (rav[1] + rav[2] + rav[3]) / 3.0;
    for (int k = 1; k <= 3; ++k)
      if (std::fabs(rav[k] - rr) > kRatioDeviation) return -3;
    flag = 1;
  } else {
    // Eliminate the quartic and cubic terms of the three quartics: a linear equation.
    int pivot = 1;
    for (int k = 2; k <= 3; ++k)
      if (std::fabs(qc[k].c5) > std::fabs(qc[pivot].c5)) pivot = k;
    if (std::fabs(qc[pivot].c5) < kTiny * smax[pivot] * smax[pivot]) return -4;
    double a[2][3];  // rows: c4, c2, c1 after the first elimination
    int row = 0, first = 0;
    for (int k = 1; k <= 3; ++k) {
      if (k == pivot) continue;
      if (row == 0) first = k;
      const double f = qc[k].c5 / qc[pivot].c5;
      a[row][0] = qc[k].c4 - f * qc[pivot].c4;
      a[row][1] = qc[k].c2 - f * qc[pivot].c2;
      a[row][2] = qc[k].c1 - f * qc[pivot].c1;
      ++row;
    }
    int p2 = std::fabs(a[0][0]) >= std::fabs(a[1][0]) ? 0 : 1;
    const int scaleColumn = p2 == 0 ? first : 6 - pivot - first;
    if (std::fabs(a[p2][0]) < kTiny * smax[scaleColumn] * smax[scaleColumn]) return -4;
    const int o = 1 - p2;
    const double f = a[o][0] / a[p2][0];
    const double lin = a[o][1] - f * a[p2][1];
    const double con = a[o][2] - f * a[p2][2];
    if (std::fabs(lin) < kTiny * smax[pivot] * smax[pivot]) return -4;
    double rho = -con / lin;
    if (rho == 0.0 || 1.0 / rho < kTiny || 1.0 / rho > kRootMax) return -5;
    auto residual = [&](double r) {
      double worst = 0.0;
      for (int k = 1; k <= 3; ++k) worst = std::max(worst, std::fabs(qc[k].At(r)) / (smax[k] * smax[k]));
      return worst;
    };
    double best = residual(rho);
    if (best < kResidualOk) {
      flag = 2;
    } else {
      // Newton corrections on each quartic; keep the candidate with the smallest residual.
      for (int it = 0; it < 3 && best >= kResidualOk; ++it) {
        double candidate = rho, candidateResidual = best;
        for (int k = 1; k <= 3; ++k) {
          const double slope = qc[k].Slope(rho);
          if (slope == 0.0) continue;
          const double r = rho - qc[k].At(rho) / slope;
          const double res = residual(r);
          if (res < candidateResidual) {
            candidate = r;
            candidateResidual = res;
          }
        }
        rho = candidate;
        best = candidateResidual;
      }
      if (best >= kResidualOk || rho == 0.0) return -6;
      flag = 3;
    }
    rr = 1.0 / rho;
  }
  const double rho = 1.0 / rr;
  // Verification against the model of every column: the signal at row 3 (sigma^2 =
  // s_3 + corr, corr taking off the constant part) and the root once more from it.
  double background[4] = {0, 0, 0, 0}, sigma2[4] = {0, 0, 0, 0};
  for (int k = 1; k <= 3; ++k) {
    const double rd1b = s[3][k] - s[4][k];
    if (std::fabs(rd1b) < kTiny * smax[k]) return -7;
    const double cest1 = rho * rho * (s[1][k] - s[2][k]) / rd1b;
    if (cest1 < kTiny || cest1 > kCest1Max) return -7;
    const double denominator = 1.0 - rho;
    if (std::fabs(denominator) < kTiny) return -8;
    const double corr = rd1b / denominator - s[3][k];
    sigma2[k] = s[3][k] + corr;
    background[k] = -corr;
  }
  if (sigma2[2] < kTiny * smax[2]) return -8;
  for (int k = 1; k <= 3; ++k) {
    const double high = s[1][k] - background[k];
    if (std::fabs(high) < kTiny * smax[k]) return -8;
    const double again = (s[2][k] - background[k]) / high;  // rho once more
    if (again == 0.0 || std::fabs(1.0 / again - rr) > kRootAgreement) return -9;
  }
  if (rr > kNearBoundary) flag += 3;
  *flagOut = flag;
  *rootOut = rr;
  return flag;
}

void CVStabilityLimitDetect(IntegratorMemory* mem) {
  const int q = mem->order;
  if (q >= 3) {
    for (int i = 5; i >= 2; --i)
      for (int k = 1; k <= 3; ++k) mem->stabilityData[i][k] = mem->stabilityData[i - 1][k];
    double factorial = 1.0;
    for (int i = 2; i <= q - 1; ++i) factorial *= i;
    const double a = factorial * N_VWrmsNorm(mem->history[q - 1], mem->ewt);
    const double b = factorial * q * N_VWrmsNorm(mem->history[q], mem->ewt);
    const double c = factorial * q * (q + 1) * mem->correctionNorm / mem->testQuantities[5];
    mem->stabilityData[1][1] = a * a;
    mem->stabilityData[1][2] = b * b;
    mem->stabilityData[1][3] = c * c;
  }
  if (mem->newOrder < q) {
    mem->stabilityCount = 0;
    return;
  }
  if (q < 3 || mem->stabilityCount < q + 5) return;
  int flag = 0;
  double rr = 0.0;
  if (CVDetectStabilityLimit(mem->stabilityData, &flag, &rr) <= 3) return;
  mem->newOrder = q - 1;
  double eta = std::min(mem->stepRatioLower, mem->maxStepRatio);
  eta = eta / std::max(1.0, std::fabs(mem->h) * mem->hmaxInverse * eta);
  mem->stepRatio = eta;
  mem->newStep = mem->h * eta;
  mem->numStabLimOrderReds++;
}
