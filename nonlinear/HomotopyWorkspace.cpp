/*
 * Provides the storage, the norms and the model evaluation on which the path continuation runs.
 * InitHomotopy clears the workspace, checks the shape, and then either allocates the arrays and
 * lends the residual and Jacobian buffers to the model workspace, or refuses with a stored
 * warning. EvaluateHomotopySystem attaches those buffers again before it calls the model, so
 * results land in the homotopy workspace. The norm functions share one overflow-resistant kernel
 * and differ in how they fetch and weight an element. FreeHomotopy detaches the lent buffers and
 * releases everything, and relies on the clearing done at set-up.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nonlinear/EquationBlock.h"
#include "nonlinear/Homotopy.h"
#include "nonlinear/LapackBindings.h"
#include "driver/ModelInterface.h"
#include "driver/SimulationInstance.h"
#include "runtime/MemoryPool.h"
#include "runtime/RuntimeContext.h"

namespace {

// Gives zero-filled storage that Release must free. A null result can mean an empty array as well
// as a failed allocation.
template <typename T>
T* Zeroed(std::int64_t count) {
  if (count <= 0) return nullptr;
  return static_cast<T*>(std::calloc(static_cast<std::size_t>(count), sizeof(T)));
}

// Takes the pointer by reference and nulls it, so a second release of the same field does nothing.
// The cast strips const for arrays of constant elements; for an array of strings the strings
// themselves are not freed.
template <typename T>
void Release(T*& p) {
  std::free(const_cast<void*>(static_cast<const void*>(p)));
  p = nullptr;
}

// Euclidean norm with scaling by the largest magnitude.
template <typename Element>
double ScaledEuclidean(std::int32_t count, Element element) {
  // Dividing by the largest magnitude keeps the squares from overflowing or vanishing. For
  // elements 3 and 4, top is 4, the sum is 0.5625 + 1 = 1.5625, and 4 * 1.25 gives 5.
  double top = 0.0;
  for (std::int32_t i = 0; i < count; ++i) top = std::max(top, std::fabs(element(i)));
  // Covers an empty vector as well as an all-zero one, and avoids dividing zero by zero below.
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
  // The working step limits start equal to minStep and maxStep above, so a changed default has to
  // be changed in both places.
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

// Sizes the arrays for a full decomposition: job "A" asks for all m columns of U and all n rows of
// V transposed, hence the two square arrays. The products are formed in 64 bits.
void CreateSvdArrays(HomotopyWorkspace* h, std::int32_t n, std::int32_t m) {
  h->svdU = Zeroed<double>(static_cast<std::int64_t>(m) * m);
  h->singularValues = Zeroed<double>(std::min(m, n));
  h->svdVt = Zeroed<double>(static_cast<std::int64_t>(n) * n);
  // Workspace query; the leading dimensions are at least 1 so that the query
  // itself is legal for a model without residuals.
  const lapack_int lm = m, ln = n, ld = std::max(1, m), query = -1;
  lapack_int info = 0;
  double dummy = 0.0, result = 0.0;
  // With a work length of -1, dgesvd_ computes nothing and writes the best work length into result
  // as a double; the matrix arguments are not read, so dummies suffice.
  dgesvd_("A", "A", &lm, &ln, &dummy, &ld, &dummy, &dummy, &ld, &dummy, &ln, &result, &query, &info, 1, 1);
  h->svdWorkLength = std::max<std::int32_t>(1, static_cast<std::int32_t>(result));
  h->svdWork = Zeroed<double>(h->svdWorkLength);
}

// With all flags zero, no variable counts as bounded, and BoundsActive stays false until anyBounds
// is set.
void CreateVariableBounds(VariableBounds* b, std::int32_t n) {
  b->min = Zeroed<double>(n);
  b->max = Zeroed<double>(n);
  b->auxValues = Zeroed<double>(n);
  b->hasMin = Zeroed<std::int16_t>(n);
  b->hasMax = Zeroed<std::int16_t>(n);
  b->names = Zeroed<const char*>(n);
  b->anyBounds = 0;
}

// Frees the arrays but not the structure itself, which FreeHomotopy releases afterwards.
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
  // This pointer aliases the jacobian freed above, so it is cleared and not freed a second time.
  h->leastSquares.a = nullptr;
  h->leastSquares.b = nullptr;
}

double WeightedNorm(const double* x, const double* w, std::int32_t count) {
  return ScaledEuclidean(count, [&](std::int32_t i) { return x[i] * w[i]; });
}

// The offset applies to the values alone: values[start + i] is paired with w[i].
double WeightedNormAt(const double* values, const double* w, std::int32_t count, std::int32_t start) {
  return ScaledEuclidean(count, [&](std::int32_t i) { return values[start + i] * w[i]; });
}

// As WeightedNormAt, but each value is read through a pointer, for variables that do not lie
// contiguously.
double WeightedNormIndirect(double* const* pointers, const double* w, std::int32_t count, std::int32_t start) {
  return ScaledEuclidean(count, [&](std::int32_t i) { return *pointers[start + i] * w[i]; });
}

namespace {
// A zero absolute tolerance at a zero reference would divide by zero; the
// weight then takes this positive floor.
constexpr double kToleranceFloor = 2.220446049250313e-16;
// Combines both tolerances into one allowed deviation: a reference of -2 with relTol 1e-6 and
// absTol 1e-6 gives 3e-6.
inline double ToleranceScale(const HomotopySettings* s, double reference) {
  const double t = std::fabs(reference) * s->relTol + s->absTol;
  return t > 0.0 ? t : kToleranceFloor;
}
}  // namespace

// Measures x in units of the allowed deviation. The sum is not divided by count, so four entries
// that each sit exactly at their tolerance give 2, not 1. The offset applies to reference, not to
// x.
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

// The weight enters twice, once for each vector, which matches WeightedNorm: with y equal to x the
// result is the square of that norm.
double WeightedDotProduct(const double* x, const double* y, const double* w, std::int32_t count) {
  double s = 0.0;
  for (std::int32_t i = 0; i < count; ++i) s += y[i] * x[i] * w[i] * w[i];
  return s;
}

// Divides in place without testing the divisor, so y must hold no zeros.
void DivideVectors(double* x, const double* y, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) x[i] = x[i] / y[i];
}

// Set-up, release and the model evaluation of the continuation.

void CreateHomotopyWorkspace(PartitionInstance* partition, ModelWorkspace* /*workspace*/, HomotopyWorkspace* h,
                             std::int32_t index, std::int32_t end, std::int32_t m) {
  const std::int32_t n = end - index;
  h->index = index;
  h->m = m;
  h->n = static_cast<std::uint32_t>(n);
  h->end = end;
  h->zeroCrossingCount = partition != nullptr ? std::max(0, partition->sizes.nZeroCrossings) : 0;
  // The two correction vectors below get the larger of both dimensions, so they can hold either m
  // residuals or n variables.
  const std::int32_t k = std::max(m, n);
  h->residuals = Zeroed<double>(m);
  h->step = Zeroed<double>(n);
  // Covers the variables from 0 up to end, not just the n that belong to the continuation.
  h->savedReals = Zeroed<double>(end);
  h->tangent = Zeroed<double>(n);
  h->startTangent = Zeroed<double>(n);
  h->kernelCoefficients = Zeroed<double>(n);
  h->newTangent = Zeroed<double>(n);
  h->jacobian = Zeroed<double>(static_cast<std::int64_t>(m) * n);
  CreateSvdArrays(h, n, m);
  h->startPoint = Zeroed<double>(n);
  h->gaussNewtonStep = Zeroed<double>(n);
  h->pinvTemp = Zeroed<double>(n);
  h->baseResiduals = Zeroed<double>(m);
  h->weights = Zeroed<double>(n);
  h->weightFloor = Zeroed<double>(n);
  h->rangeLow = Zeroed<double>(n);
  h->rangeHigh = Zeroed<double>(n);
  // Neutral start values: unit weights leave the norms unscaled, and each variable gets the range
  // -1 to 1.
  for (std::int32_t i = 0; i < n; ++i) {
    h->weights[i] = 1.0;
    h->rangeHigh[i] = 1.0;
    h->rangeLow[i] = -1.0;
    h->weightFloor[i] = 2.220446049250313e-16;
  }
  h->boundsDamping = 1.0;
  h->simplifiedStep = Zeroed<double>(k);
  h->stepDifference = Zeroed<double>(k);
  // The least-squares solver works directly on the jacobian allocated above and does not own it.
  // The dimensions must be in place before the set-up call, and lwork is read only after it to
  // size the work array.
  h->leastSquares.a = h->jacobian;
  h->leastSquares.m = m;
  h->leastSquares.n = n;
  h->leastSquares.ldb = n;
  LeastSquaresSolver_Setup(&h->leastSquares);
  h->leastSquares.workArray = Zeroed<double>(h->leastSquares.lwork);
  h->leastSquares.jpvt = Zeroed<std::int32_t>(n);
  h->zcAccepted = Zeroed<double>(h->zeroCrossingCount);
  h->zcLast = Zeroed<double>(h->zeroCrossingCount);
  h->zcCurrent = Zeroed<double>(h->zeroCrossingCount);
  h->eventStartPoint = Zeroed<double>(n);
}

namespace {
void StoreRefusal(RuntimeContext* context, std::int32_t m, std::int32_t n) {
  char text[300];
  std::snprintf(text, sizeof text,
                "Error: The homotopy cannot be set up with %d residuals for %d homotopy variables (at most one "
                "residual per variable).\n",
                static_cast<int>(m), static_cast<int>(n));
  StoreWarning(text, context);
}
}  // namespace

// Returns 0 when the continuation is ready and 1 when the shape is refused. With index 3 and end 6
// there are three variables, so m = 3 is accepted and m = 4 is refused.
std::int32_t InitHomotopy(PartitionInstance* partition, ModelWorkspace* workspace, HomotopyWorkspace* h,
                          HomotopySettings* settings, std::int32_t index, std::int32_t end, std::int32_t m,
                          double absTol, double relTol) {
  std::memset(h, 0, sizeof(*h));
  SetHomotopyDefaults(settings, absTol, relTol);
  const std::int32_t n = end - index;
  std::int32_t result = 0;
  if (index < 0 || n < 1 || m < 0 || m > n) {
    // More residuals than variables would overrun the n-sized arrays of the
    // continuation: the shape is refused, the plain computation still runs.
    h->index = index;
    h->m = m;
    h->end = end;
    // On this path n stays zero and the other arrays stay null from the memset, so FreeHomotopy
    // still works on a refused workspace.
    h->refused = 1;
    // The caller copies the variables into savedReals after the set-up.
    h->savedReals = Zeroed<double>(end);
    StoreRefusal(partition != nullptr ? &partition->context : nullptr, m, n);
    result = 1;
  } else {
    CreateHomotopyWorkspace(partition, workspace, h, index, end, m);
    if (workspace != nullptr) {
      // The model workspace holds the bounds until FreeHomotopy releases them. If this allocation
      // fails, the pointer stays null, which BoundsActive reads as no bounds.
      auto* bounds = static_cast<VariableBounds*>(std::calloc(1, sizeof(VariableBounds)));
      if (bounds != nullptr) CreateVariableBounds(bounds, n);
      workspace->variableBounds = bounds;
      // The model may write residuals already in the plain computation.
      workspace->residuals = h->residuals;
      workspace->jacobian = h->jacobian;
    }
  }
  // The first variable is the one Lambda reads. It becomes 1 on the refused path too; the index
  // test keeps the write inside the variable array.
  if (partition != nullptr && partition->iterationReals != nullptr && index >= 0 &&
      index < std::max(partition->sizes.nIterationReals, end))
    partition->iterationReals[index] = 1.0;
  return result;
}

// The bounds belong to the model workspace and are freed here, while residuals and jacobian are
// borrowed from h. They are nulled so that the model workspace keeps no pointer into arrays freed
// at the end.
void FreeHomotopy(ModelWorkspace* workspace, HomotopyWorkspace* h) {
  if (workspace != nullptr) {
    if (workspace->variableBounds != nullptr) {
      FreeVariableBounds(workspace->variableBounds, static_cast<std::int32_t>(h->n));
      std::free(workspace->variableBounds);
    }
    workspace->variableBounds = nullptr;
    workspace->residuals = nullptr;
    workspace->jacobian = nullptr;
  }
  FreeHomotopyWorkspace(h);
}

void EvaluateHomotopySystem(PartitionInstance* partition, ModelWorkspace* workspace, HomotopyWorkspace* h,
                            ModelInterface* modelInterfaces) {
  workspace->residuals = h->residuals;
  workspace->jacobian = h->jacobian;
  PartitionHandle handle{0, partition, nullptr, nullptr, partition};
  // Without a model function the call is skipped, and residuals and jacobian keep their earlier
  // contents.
  if (modelInterfaces != nullptr && modelInterfaces[0].ComputeConsistentInitialValues != nullptr)
    (void)modelInterfaces[0].ComputeConsistentInitialValues(&handle, workspace);
  // Resets the memory used during the call, so nothing placed in callMemory may be used after this
  // point.
  MemResetContext(&workspace->callMemory);
}

double ScaledStepLength(PartitionInstance* partition, HomotopyWorkspace* h) {
  const double* v = partition->iterationReals + h->index;
  return ScaledEuclidean(static_cast<std::int32_t>(h->n),
                         [&](std::int32_t i) { return (v[i] - h->startPoint[i]) * h->weights[i]; });
}

// The target must hold nZeroCrossings doubles, the size used for the zc arrays at set-up. With no
// crossings or a null pointer it is left unchanged.
void SaveZeroCrossingValues(PartitionInstance* partition, void* /*ignored*/, double* target) {
  const std::int32_t count = std::max(0, partition->sizes.nZeroCrossings);
  if (count > 0 && partition->zeroCrossings.values != nullptr && target != nullptr)
    std::memcpy(target, partition->zeroCrossings.values, sizeof(double) * count);
}
