#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "nonlinear/EquationBlock.h"
#include "nonlinear/Homotopy.h"
#include "nonlinear/LapackBindings.h"

namespace {

template <typename T>
T* Zeroed(std::int64_t count) {
  if (count <= 0) return nullptr;
  return static_cast<T*>(std::calloc(static_cast<std::size_t>(count), sizeof(T)));
}

template <typename T>
void Release(T*& p) {
  std::free(const_cast<void*>(static_cast<const void*>(p)));
  p = nullptr;
}

// Euclidean norm with scaling by the largest magnitude.
template <typename Element>
double ScaledEuclidean(std::int32_t count, Element element) {
  double top = 0.0;
  for (std::int32_t i = 0; i < count; ++i) top = std::max(top, std::fabs(element(i)));
  if (top == 0.0) return 0.0;
  double sum = 0.0;
  for (std::int32_t i = 0; i < count; ++i) {
    const double q = element(i) / top;
    sum += q * q;
  }
  return top * std::sqrt(sum);
}

}  // namespace

void SetHomotopyDefaults(HomotopySettings* s, double absTol, double relTol) {
  s->minStep = 1e-8;
  s->maxStep = 10.0;
  s->initialStep = 0.2;
  s->stepReduction = 0.5;
  s->maxAngle = 0.3;
  s->angleReference = 0.15;
  s->rangeWidening = 2.0;
  s->maxSteps = 1000;
  s->endToleranceAbs = 1e-8;
  s->endToleranceRel = 0.1;
  s->wrongDirectionLimit = -0.5;
  s->endOvershoot = 1.01;
  s->maxRetries = 10;
  s->maxEventPasses = 1000;
  s->tangentAngle = 0.0;
  s->currentMinStep = 1e-8;
  s->currentMaxStep = 10.0;
  s->maxFirstCorrection = 0.1;
  s->contraction = 0.9;
  s->absTol = absTol;
  s->relTol = relTol;
  s->maxIterations = 20;
  s->minLineSearchFactor = 0.1;
  s->maxLineSearchFactor = 0.5;
  s->gaussNewtonTolerance = 1e-5;
  s->kernelSelector = 0;
}

void CreateSvdArrays(HomotopyWorkspace* h, std::int32_t n, std::int32_t m) {
  h->svdU = Zeroed<double>(static_cast<std::int64_t>(m) * m);
  h->singularValues = Zeroed<double>(std::min(m, n));
  h->svdVt = Zeroed<double>(static_cast<std::int64_t>(n) * n);
  // Workspace query; the leading dimensions are at least 1 so that the query
  // itself is legal for a model without residuals.
  const lapack_int lm = m, ln = n, ld = std::max(1, m), query = -1;
  lapack_int info = 0;
  double dummy = 0.0, result = 0.0;
  dgesvd_("A", "A", &lm, &ln, &dummy, &ld, &dummy, &dummy, &ld, &dummy, &ln, &result, &query, &info, 1, 1);
  h->svdWorkLength = std::max<std::int32_t>(1, static_cast<std::int32_t>(result));
  h->svdWork = Zeroed<double>(h->svdWorkLength);
}

void CreateVariableBounds(VariableBounds* b, std::int32_t n) {
  b->min = Zeroed<double>(n);
  b->max = Zeroed<double>(n);
  b->auxValues = Zeroed<double>(n);
  b->hasMin = Zeroed<std::int16_t>(n);
  b->hasMax = Zeroed<std::int16_t>(n);
  b->names = Zeroed<const char*>(n);
  b->anyBounds = 0;
}

void FreeVariableBounds(VariableBounds* b, std::int32_t /*n*/) {
  if (b == nullptr) return;
  Release(b->min);
  Release(b->max);
  Release(b->auxValues);
  Release(b->hasMin);
  Release(b->hasMax);
  Release(b->names);
}

void FreeHomotopyWorkspace(HomotopyWorkspace* h) {
  Release(h->residuals);
  Release(h->step);
  Release(h->savedReals);
  Release(h->tangent);
  Release(h->startTangent);
  Release(h->kernelCoefficients);
  Release(h->newTangent);
  Release(h->jacobian);
  Release(h->svdU);
  Release(h->singularValues);
  Release(h->svdVt);
  Release(h->svdWork);
  Release(h->startPoint);
  Release(h->gaussNewtonStep);
  Release(h->pinvTemp);
  Release(h->baseResiduals);
  Release(h->weights);
  Release(h->weightFloor);
  Release(h->rangeLow);
  Release(h->rangeHigh);
  Release(h->simplifiedStep);
  Release(h->stepDifference);
  Release(h->zcAccepted);
  Release(h->zcLast);
  Release(h->zcCurrent);
  Release(h->eventStartPoint);
  Release(h->leastSquares.workArray);
  Release(h->leastSquares.jpvt);
  h->leastSquares.a = nullptr;
  h->leastSquares.b = nullptr;
}

double WeightedNorm(const double* x, const double* w, std::int32_t count) {
  return ScaledEuclidean(count, [&](std::int32_t i) { return x[i] * w[i]; });
}

double WeightedNormAt(const double* values, const double* w, std::int32_t count, std::int32_t start) {
  return ScaledEuclidean(count, [&](std::int32_t i) { return values[start + i] * w[i]; });
}

double WeightedNormIndirect(double* const* pointers, const double* w, std::int32_t count, std::int32_t start) {
  return ScaledEuclidean(count, [&](std::int32_t i) { return *pointers[start + i] * w[i]; });
}

namespace {
// A zero absolute tolerance at a zero reference would divide by zero; the
// weight then takes this positive floor.
constexpr double kToleranceFloor = 2.220446049250313e-16;
inline double ToleranceScale(const HomotopySettings* s, double reference) {
  const double t = std::fabs(reference) * s->relTol + s->absTol;
  return t > 0.0 ? t : kToleranceFloor;
}
}  // namespace

double ToleranceWeightedNorm(const HomotopySettings* s, const double* x, const double* reference, std::int32_t count,
                             std::int32_t start) {
  return ScaledEuclidean(count, [&](std::int32_t i) { return x[i] / ToleranceScale(s, reference[start + i]); });
}

double ToleranceWeightedNormIndirect(const HomotopySettings* s, const double* x, double* const* pointers,
                                     std::int32_t count, std::int32_t start) {
  return ScaledEuclidean(count, [&](std::int32_t i) { return x[i] / ToleranceScale(s, *pointers[start + i]); });
}

void ScaleVector(double* x, double s, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) x[i] = s * x[i];
}

double WeightedDotProduct(const double* x, const double* y, const double* w, std::int32_t count) {
  double s = 0.0;
  for (std::int32_t i = 0; i < count; ++i) s += y[i] * x[i] * w[i] * w[i];
  return s;
}

void DivideVectors(double* x, const double* y, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) x[i] = x[i] / y[i];
}
