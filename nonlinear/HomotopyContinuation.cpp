// Path following of the homotopy from lambdaHomotopy = 0 to 1.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/SampleTimes.h"
#include "nonlinear/HomotopyInternal.h"

using namespace gb::homotopy;

namespace {

constexpr const char* kStartFails =
    "Error: Cannot compute consistent initial values of the start point of the curve for lambdaHomotopy=0.0.\n";
constexpr const char* kStopFails = "Error: Homotopy fails at the stop point of the curve for lambdaHomotopy=1.0.\n";
// Takes the unsigned step limit first and lambda second. Seventeen significant digits are enough
// to read the printed double back unchanged.
constexpr const char* kMaxSteps = "Error: Homotopy fails after %u steps (lambdaHomotopy=%-.17g).\n";

// The model's own evaluation, with the links as they stand.
std::int32_t EvaluateModel(PartitionInstance* p, ModelWorkspace* w, ModelInterface* mi) {
  PartitionHandle handle{0, p, nullptr, nullptr, p};
  std::int32_t result = 0;
  // Without a callback the result stays 0 and counts as success; HomotopyInitialization treats
  // only values above 0 as failure.
  if (mi != nullptr && mi[0].ComputeConsistentInitialValues != nullptr)
    result = mi[0].ComputeConsistentInitialValues(&handle, w);
  MemResetContext(&w->callMemory);
  return result;
}

// Clock inference of models with several partitions; false ends the continuation.
bool RunClockInferenceIfNeeded(PartitionInstance* p, ModelWorkspace* w, ModelInterface* mi) {
  PartitionHandle handle{0, p, nullptr, nullptr, p};
  if (GetPartitionCount(&handle) <= 1) return true;
  if (mi[0].ClockInferencePrologue != nullptr) mi[0].ClockInferencePrologue(&handle, w);
  // Only -3 stops the continuation. The epilogue is then skipped, and HomotopyInitialization
  // returns 1 without adding a message of its own.
  if (RunClockInference(&handle, w) == -3) return false;
  if (mi[0].ClockInferenceEpilogue != nullptr) mi[0].ClockInferenceEpilogue(&handle, w);
  return true;
}

// Freezes the start of a step. Predictor rebuilds each trial from startPoint and startTangent, so
// a shortened step begins at the same place, and HandleEventsOnPath returns to startPoint when
// events do not settle. secondOrder is cleared because this step has no accepted end point to
// interpolate to yet.
void BeginStepBookkeeping(PartitionInstance* p, HomotopyWorkspace* h, HomotopySettings* s) {
  const std::int32_t n = Count(h);
  std::memcpy(h->startPoint, Variables(p, h), sizeof(double) * n);
  std::memcpy(h->startTangent, h->tangent, sizeof(double) * n);
  h->previousKernelDimension = h->kernelDimension;
  s->secondOrder = 0;
}

}  // namespace

double AngleBetweenTangents(const double* a, const double* b, const double* w, std::int32_t count) {
  double s = 0.0;
  for (std::int32_t i = 0; i < count; ++i) s += b[i] * a[i] * w[i] * w[i];
  const double c = WeightedNorm(a, w, count) * WeightedNorm(b, w, count);
  // Rounding can bring |s| up to c or beyond, where acos would give NaN or lose its meaning. Such
  // vectors are taken as parallel (0) or opposed (pi) by the sign of s.
  if (c >= 2.2250738585072014e-308 && c > std::fabs(s)) return std::acos(s / c);
  return s <= -c ? 3.14159265358979323846 : 0.0;
}

void CalcAngleTangents(HomotopyWorkspace* h, HomotopySettings* s) {
  // A kernel of dimension 1 fixes the tangent up to its sign, so one angle describes the bend
  // between the start of the step and here. HomotopyStep and CheckCorrector compare that angle
  // with maxAngle.
  if (h->kernelDimension == 1 && h->previousKernelDimension == 1) {
    s->tangentAngle = AngleBetweenTangents(h->tangent, h->startTangent, h->weights, Count(h));
  } else {
    std::printf("dim_factor > 1. Extend CalcAngleTangents.\n");
    std::fflush(stdout);
  }
}

// Replaces the current point by one on a parabola that leaves startPoint along startTangent and
// ends at the point now in v. sParam = 0 gives startPoint, 1 gives the old v, and values above 1
// extrapolate. v must therefore still hold a corrected point on entry.
void SecondOrderPredictor(PartitionInstance* p, ModelWorkspace* /*w*/, HomotopyWorkspace* h, std::int32_t component,
                          double sParam) {
  const std::int32_t n = Count(h);
  double* v = Variables(p, h);
  const double* t = h->startTangent;
  const double* wt = h->weights;
  const double c = WeightedNorm(t, wt, n);
  for (std::int32_t i = 0; i < n; ++i) v[i] = v[i] - h->startPoint[i];
  const double e = WeightedNorm(v, wt, n);
  const double e2 = e * e;
  double proj = 0.0;
  for (std::int32_t i = 0; i < n; ++i) proj += v[i] * t[i] * wt[i] * wt[i];
  proj /= c;
  double hv = 0.0, g = 0.0;
  // Without a component, mu = e2 / (2 * proj) puts the middle control point equally far from both
  // ends. With a component, mu makes that component grow linearly in sParam: from 0.9 to 1.05,
  // sParam = 2/3 gives exactly 1.0.
  if (component < 0) {
    hv = e2;
    g = proj;
  } else {
    hv = wt[component] * wt[component] * v[component];
    g = wt[component] * wt[component] * t[component] / c;
  }
  double mu = std::sqrt(std::fabs(2.0 * (e2 - proj * proj))) + proj / 2.0;
  // The middle control point from the component rule; g = 0 would divide by zero.
  if (g != 0.0 && std::fabs(hv / 2.0) <= std::fabs(mu * g)) mu = hv / (2.0 * g);
  for (std::int32_t i = 0; i < n; ++i) {
    const double d = v[i];
    // The tangent is the derivative of the curve in the next statement with respect to sParam, so
    // it is not normalised. The old difference is kept in d because v[i] is overwritten.
    h->tangent[i] = 2.0 * mu * (1.0 - 2.0 * sParam) * t[i] / c + 2.0 * sParam * d;
    v[i] = sParam * sParam * d + h->startPoint[i] + 2.0 * mu * sParam * (1.0 - sParam) * t[i] / c;
  }
}

// Moves from startPoint by length. With component < 0, length is a weighted distance; otherwise it
// multiplies the raw tangent, so that a chosen component can hit a target. secondOrder is used up
// by the call: a further trial is linear unless another corrected point sets it again.
void Predictor(PartitionInstance* p, ModelWorkspace* w, HomotopyWorkspace* h, HomotopySettings* s,
               std::int32_t component, double length) {
  const std::int32_t n = Count(h);
  double* v = Variables(p, h);
  if (s->secondOrder != 0) {
    double sParam = 0.0;
    if (component >= 0) {
      const double d = v[component] - h->startPoint[component];
      if (d < kEpsilon) {
        StoreFormatted(p, kZeroTangent, h->startPoint[component]);
        sParam = length * h->startTangent[component] * kTwoPow52;
      } else {
        sParam = length * h->startTangent[component] / d;
      }
    } else {
      // The share of the accepted step to keep: if that step measures 0.2 and length is 0.1,
      // sParam is 0.5.
      sParam = length / ScaledStepLength(p, h);
    }
    SecondOrderPredictor(p, w, h, component, sParam);
    s->secondOrder = 0;
    return;
  }
  const double norm = WeightedNorm(h->startTangent, h->weights, n);
  if (norm < kEpsilon) StoreFormatted(p, kZeroTangent, h->startPoint[0]);
  const bool normalise = norm >= kEpsilon && component < 0;
  for (std::int32_t i = 0; i < n; ++i)
    v[i] = normalise ? h->startPoint[i] + length * h->startTangent[i] / norm
                     : h->startPoint[i] + length * h->startTangent[i];
  std::memcpy(h->tangent, h->startTangent, sizeof(double) * n);
  s->secondOrder = 0;
}

// Widens the recorded range of each variable that left it and lowers its weight to match. Index 0,
// lambda, keeps its weight. The step is converted to the new weights, so the same physical move is
// still made.
void UpdateVariableScaling(PartitionInstance* p, ModelWorkspace* /*w*/, HomotopyWorkspace* h, HomotopySettings* s) {
  const std::int32_t n = Count(h);
  const double* v = Variables(p, h);
  std::vector<double> remembered(static_cast<std::size_t>(n), 0.0);
  bool stepRemembered = false, anyChanged = false;
  for (std::int32_t i = 1; i < n; ++i) {
    bool changed = false;
    if (v[i] > h->rangeHigh[i]) {
      // The range grows past the new value, so that small further growth does not rescale again:
      // with low 0, v 12 and rangeWidening 1.5 the new high is 18.
      h->rangeHigh[i] = (v[i] - h->rangeLow[i]) * s->rangeWidening + h->rangeLow[i];
      changed = true;
    } else if (v[i] < h->rangeLow[i]) {
      h->rangeLow[i] = (v[i] - h->rangeHigh[i]) * s->rangeWidening + h->rangeHigh[i];
      changed = true;
    }
    if (!changed) continue;
    const double width = h->rangeHigh[i] - h->rangeLow[i];
    if (width * h->weights[i] <= 1.0) continue;
    // The step vector must be taken before the first weight changes, because stepSize is a length
    // in the old weights. Later variables in the loop reuse it.
    if (!stepRemembered) {
      const double norm = WeightedNorm(h->tangent, h->weights, n);
      if (norm < kEpsilon) {
        StoreFormatted(p, kZeroTangent, v[0]);
        for (std::int32_t k = 0; k < n; ++k) remembered[k] = h->tangent[k] * s->stepSize * kTwoPow52;
      } else {
        for (std::int32_t k = 0; k < n; ++k) remembered[k] = h->tangent[k] * s->stepSize / norm;
      }
      stepRemembered = true;
    }
    h->weights[i] = std::max(1.0 / width, h->weightFloor[i]);
    anyChanged = true;
  }
  if (anyChanged) {
    s->stepSize = WeightedNorm(remembered.data(), h->weights, n);
    // Lower weights make the same move measure shorter. Without this, the converted step could
    // fall below the minimum at once and HomotopyStep would try no predictor.
    s->currentMinStep = std::min(s->minStep, s->stepSize);
  }
}

void UpdateStepSize(PartitionInstance* p, ModelWorkspace* /*w*/, HomotopyWorkspace* h, HomotopySettings* s) {
  const double lambda = Lambda(p, h);
  // A sharper bend gives a larger divisor. With stepReduction 0.5, angle/reference 0.8 and step
  // 0.1 the next step is 0.125; a ratio of 2 would halve it to 0.05. stepReduction bounds the
  // growth, here to a factor of 2.
  s->stepFactor = std::max(s->stepFactor, s->tangentAngle / s->angleReference);
  const double t0 = h->tangent[0] / WeightedNorm(h->tangent, h->weights, Count(h));
  if (s->stepSize < s->currentMaxStep * s->stepFactor)
    s->stepSize = std::max(s->minStep, s->stepSize / s->stepFactor);
  else
    s->stepSize = std::min(s->currentMaxStep, s->stepSize / s->stepReduction);
  // Aims a little past the end instead of far beyond it: lambda 0.9, t0 0.5 and endOvershoot 1.1
  // give a step of 0.22 and a predicted lambda of 1.01. For lambda below 1 the condition implies
  // t0 > 0.
  if (s->stepSize * t0 + lambda > 1.0) s->stepSize = std::max(s->minStep, (1.0 - lambda) * s->endOvershoot / t0);
}

void BeginStep(PartitionInstance* p, ModelWorkspace* /*w*/, HomotopyWorkspace* h, HomotopySettings* s) {
  BeginStepBookkeeping(p, h, s);
}

// Makes one accepted step and returns 0, or returns 1 when the path cannot go on. The inner loop
// shortens the step until corrector and angle agree; the outer loop repeats it when events ask for
// a shorter one. BeginStepBookkeeping must have run before.
std::int32_t HomotopyStep(PartitionInstance* p, ModelWorkspace* w, HomotopyWorkspace* h, HomotopySettings* s,
                          ModelInterface* mi) {
  s->stepFactor = s->stepReduction;
  std::int32_t rc = 0;
  for (std::uint32_t attempt = 0;; ++attempt) {
    // attempt counts from 0, so maxRetries = 3 allows four passes.
    if (attempt > s->maxRetries) {
      StoreFormatted(p,
                     "Error: The maximal number of %u retries (with reduced step size) after a repeated calculation "
                     "of the current point has been exceeded in a homotopy step for lambdaHomotopy=%-.17g.\n",
                     s->maxRetries, Lambda(p, h));
      return 1;
    }
    s->eventLimited = 0;
    while (s->stepSize >= s->currentMinStep) {
      Predictor(p, w, h, s, -1, s->stepSize);
      const std::int32_t check = CheckCorrector(p, w, h, s, mi);
      if (check == 1) return 1;
      if (check == 0) {
        // The point is now on the path, so if only the angle is too large, the next shorter trial
        // can interpolate between the start and this point. After check 2 the flag stays 0 and the
        // trial is linear.
        s->secondOrder = 1;
        if (!TangentAtCurrentPoint(p, w, h, s, mi)) return 1;
        if (s->tangentAngle <= s->maxAngle) break;
      }
      s->stepSize = s->stepSize * s->stepReduction;
      s->eventLimited = 0;
    }
    // No trial succeeded above the minimum. Instead of giving up, the full corrector works from
    // wherever v stands, and only its failure ends the path.
    if (s->stepSize < s->currentMinStep) {
      if (GaussNewtonCorrector(p, w, h, s, mi) != 0) return 1;
      s->secondOrder = 1;
    }
    s->eventLimited = 0;
    rc = HandleEventsOnPath(p, w, h, s, mi);
    if (rc < 0) {
      // HandleEventsOnPath has put v back to the accepted point, so with secondOrder still set the
      // shorter trial interpolates towards it.
      s->stepSize = std::max(s->minStep, 0.99 * s->stepSize);
      s->eventLimited = 1;
      continue;
    }
    if (s->eventLimited == 0) break;
  }
  // Events handled on the way may have changed the equations, so the old step length says little
  // and growth restarts from initialStep.
  if (rc > 0)
    s->stepSize = s->initialStep;
  else if (s->stepSize < s->currentMinStep)
    s->stepSize = s->minStep;
  else
    UpdateStepSize(p, w, h, s);
  return 0;
}

// Solves the model at lambda 0, follows the curve until lambda reaches 1 within tolerance, then
// solves it again at exactly 1. Returns 0 on success and 1 on failure. On entry savedReals must
// hold the starting values; the correctors later overwrite it as scratch space.
std::int32_t HomotopyInitialization(PartitionInstance* p, ModelWorkspace* w, HomotopyWorkspace* h,
                                    HomotopySettings* s, ModelInterface* mi) {
  RuntimeContext* ctx = &p->context;
  if (h->refused || h->n == 0 || p->iterationReals == nullptr) {
    StoreFormatted(p,
                   "Error: The homotopy cannot be set up with %d residuals for %d homotopy variables (at most one "
                   "residual per variable).\n",
                   static_cast<int>(h->m), static_cast<int>(h->end - h->index));
    return 1;
  }
  const std::int32_t n = Count(h);
  double* v = Variables(p, h);
  std::vector<double> pathStart(static_cast<std::size_t>(n)), pathTangent(static_cast<std::size_t>(n));
  auto fail = [&](const char* text) {
    if (text != nullptr) StoreText(p, text);
    return 1;
  };

  if (h->end > 0) std::memcpy(p->iterationReals, h->savedReals, sizeof(double) * h->end);
  s->stepSize = s->initialStep;
  s->currentMinStep = s->minStep;
  s->currentMaxStep = s->maxStep;
  v[0] = 0.0;
  // ComputeTangent turns its result towards the tangent held here, so this entry favours rising
  // lambda at the start.
  h->tangent[0] = 1.0;
  ctx->homotopyPhase = 1;
  s->secondOrder = 0;
  ctx->homotopyRunning = 1;

  if (EvaluateModel(p, w, mi) > 0) return fail(kStartFails);
  if (!RunClockInferenceIfNeeded(p, w, mi)) return 1;
  ctx->eventMode = 0;
  // HandleEventsOnPath compares signs against zcLast, so it must be filled first.
  SaveZeroCrossingValues(p, nullptr, h->zcLast);
  if (HandleEventsOnPath(p, w, h, s, mi) < 0) return fail(kStartFails);
  // The event handling may run a corrector that moves lambda like the other variables, so 0 is set
  // again.
  v[0] = 0.0;
  ctx->homotopyRunning = 0;
  ctx->homotopyPhase = 2;
  UpdateVariableScaling(p, w, h, s);
  if (ComputeTangent(p, w, h, s, mi) != 0) return fail("Error: Tangent computation fails for lambdaHomotopy=0.0.\n");
  // Kept apart from h->startPoint, which each step overwrites, for the one restart in the opposite
  // direction.
  std::memcpy(pathStart.data(), v, sizeof(double) * n);
  std::memcpy(pathTangent.data(), h->tangent, sizeof(double) * n);

  s->stepSize = std::min(s->stepSize, s->currentMaxStep);
  double lambdaPrevious = v[0];
  std::uint32_t steps = 0;
  bool turned = false;
  if (s->maxSteps > 0) {
    for (;;) {
      BeginStepBookkeeping(p, h, s);
      steps += 1;
      // ComputeTangent lowers this limit near variable bounds; each step begins again with the
      // full one.
      s->currentMaxStep = s->maxStep;
      if (HomotopyStep(p, w, h, s, mi) != 0) return 1;
      double lambda = v[0];
      // The tolerance grows with the last move: from 0.8 to 0.999 with endToleranceRel 0.01 it is
      // about 0.002, so the end counts as reached.
      if (lambda >= 1.0 - (s->endToleranceRel * std::fabs(lambda - lambdaPrevious) + s->endToleranceAbs)) break;
      // A curve has two directions. If the first leads lambda below the limit, the path restarts
      // once from its beginning with the tangent reversed; a second time is an error.
      if (lambda < s->wrongDirectionLimit) {
        if (turned) return fail("Error: The embedding path goes in the wrong embedding parameter direction.");
        turned = true;
        std::memcpy(v, pathStart.data(), sizeof(double) * n);
        for (std::int32_t i = 0; i < n; ++i) h->tangent[i] = -pathTangent[i];
        lambda = v[0];
      }
      if (s->stepSize < s->minStep) {
        StoreFormatted(p, "Error: The step size %g is smaller than the minimal step size %g.", s->stepSize,
                       s->minStep);
        return 1;
      }
      UpdateVariableScaling(p, w, h, s);
      if (steps >= s->maxSteps) {
        StoreFormatted(p, kMaxSteps, s->maxSteps, lambda);
        return 1;
      }
      lambdaPrevious = lambda;
    }
    if (h->startTangent[0] == 0.0)
      StoreFormatted(p, kZeroTangent, h->startPoint[0]);
    else
      Predictor(p, w, h, s, 0, (1.0 - h->startPoint[0]) / h->startTangent[0]);
  }
  // Also covers maxSteps = 0, where the loop is skipped.
  if (steps >= s->maxSteps) {
    StoreFormatted(p, kMaxSteps, s->maxSteps, v[0]);
    return 1;
  }

  // Makes the end point the start of a last step without movement, so that the event handling
  // below has a point to return to.
  BeginStepBookkeeping(p, h, s);
  // Keeps the direction in which lambda was travelling, so ComputeTangent orients the final
  // tangent the same way.
  const double sign = h->startTangent[0] < 0.0 ? -1.0 : 1.0;
  for (std::int32_t i = 0; i < n; ++i) h->tangent[i] = 0.0;
  h->tangent[0] = sign;
  v[0] = 1.0;
  ctx->homotopyPhase = 0;
  ctx->eventMode = 1;
  if (EvaluateModel(p, w, mi) > 0) return fail(kStopFails);
  if (!RunClockInferenceIfNeeded(p, w, mi)) return 1;
  const std::int32_t events = HandleEventsOnPath(p, w, h, s, mi);
  // Event passes leave eventMode at 0, so it is set again.
  ctx->eventMode = 1;
  if (events < 0) return fail(kStopFails);
  if (ComputeTangent(p, w, h, s, mi) != 0) return fail("Error: Tangent computation fails for lambdaHomotopy=1.0.\n");
  // ComputeTangent leaves the phase at 2 through NumericalJacobian.
  ctx->homotopyPhase = 0;
  return 0;
}
