// Jacobian, tangent, correctors and events on the homotopy path.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "driver/ValueStores.h"
#include "nonlinear/EquationBlock.h"
#include "nonlinear/HomotopyInternal.h"
#include "nonlinear/LapackBindings.h"

using namespace gb::homotopy;

namespace {

void SaveReals(PartitionInstance* p, HomotopyWorkspace* h) {
  if (h->end > 0) std::memcpy(h->savedReals, p->iterationReals, sizeof(double) * h->end);
}
void RestoreReals(PartitionInstance* p, HomotopyWorkspace* h) {
  if (h->end > 0) std::memcpy(p->iterationReals, h->savedReals, sizeof(double) * h->end);
}

// An evaluation in event mode that may change discrete values, followed by the
// new pre values.
void EventPass(PartitionInstance* p, ModelWorkspace* w, HomotopyWorkspace* h, ModelInterface* mi) {
  p->context.eventMode = 1;
  EvaluateHomotopySystem(p, w, h, mi);
  // Stored after the evaluation, so the pre values hold the outcome of this pass.
  StorePreValues(p, w);
  p->context.eventMode = 0;
}

// step = -pinv * residuals, shortened by the variable bounds when they apply.
void BoundedCorrection(PartitionInstance* p, ModelWorkspace* w, HomotopyWorkspace* h) {
  const std::int32_t n = Count(h);
  PseudoInverseSolve(h, h->residuals, h->step);
  for (std::int32_t i = 0; i < n; ++i) h->step[i] = -h->step[i];
  if (BoundsActive(w)) {
    DampByVariableBounds(p, w, h, h->step);
    for (std::int32_t i = 0; i < n; ++i) h->step[i] *= h->boundsDamping;
  }
}

}  // namespace

// Forward differences, one column per variable including lambda, stored by columns. h->residuals
// must already belong to the current point, since it serves as the base value. savedReals is
// overwritten, and the phase is left at 2.
void NumericalJacobian(PartitionInstance* p, ModelWorkspace* w, HomotopyWorkspace* h, HomotopySettings* s,
                       ModelInterface* mi) {
  const std::int32_t n = Count(h), m = h->m;
  double* v = Variables(p, h);
  SaveReals(p, h);
  if (m > 0) std::memcpy(h->baseResiduals, h->residuals, sizeof(double) * m);
  for (std::int32_t i = 0; i < n; ++i) {
    const double x = v[i];
    // The increment follows the size of the variable within limits: x = 1 with a tiny absTol gives
    // about 1.5e-8, while x = 1e6 would give 0.0149 and is cut to 0.001.
    double delta = std::max(std::fabs(x) * 1.4901161193847656e-08, s->absTol);
    if (delta > 0.001) delta = 0.001;
    // A zero absolute tolerance at a zero variable would give no increment.
    if (!(delta > 0.0)) delta = 1.4901161193847656e-08;
    v[i] = x + delta;
    EvaluateHomotopySystem(p, w, h, mi);
    double* column = h->jacobian + static_cast<std::ptrdiff_t>(i) * m;
    for (std::int32_t r = 0; r < m; ++r) column[r] = (h->residuals[r] - h->baseResiduals[r]) / delta;
    v[i] = h->savedReals[h->index + i];
  }
  // Restores all saved reals, including those before h->index, and evaluates once more so that the
  // residuals belong to the unperturbed point again.
  RestoreReals(p, h);
  p->context.homotopyPhase = 3;
  EvaluateHomotopySystem(p, w, h, mi);
  p->context.homotopyPhase = 2;
}

// Returns the LAPACK info value: 0 for success, negative for a bad argument, positive for no
// convergence. The -6 below names the leading dimension argument of the Jacobian. DGESVD destroys
// the Jacobian, so a new decomposition needs a new NumericalJacobian.
std::int32_t JacobianSvdInfo(HomotopyWorkspace* h) {
  const lapack_int m = h->m, n = Count(h);
  // DGESVD rejects leading dimensions of 0: a system without residuals is
  // reported as a failed decomposition without calling it.
  if (m < 1 || n < 1) return -6;
  std::fill(h->svdWork, h->svdWork + h->svdWorkLength, 0.0);
  lapack_int info = 0, lwork = h->svdWorkLength;
  // The two trailing 1s are the hidden lengths of the Fortran character arguments.
  dgesvd_("A", "A", &m, &n, h->jacobian, &m, h->singularValues, h->svdU, &m, h->svdVt, &n, h->svdWork, &lwork, &info,
          1, 1);
  return info;
}

// Sets h->rank, on which PseudoInverseSolve and the kernel in ComputeTangent depend. Returns 1 if
// the decomposition fails or the rank equals the number of variables, because then no direction is
// left for a curve.
std::int32_t JacobianSvd(PartitionInstance* p, ModelWorkspace* /*w*/, HomotopyWorkspace* h) {
  const double lambda = Lambda(p, h);
  if (JacobianSvdInfo(h) != 0) {
    StoreFormatted(p, "Error: SVD decomposition fails for lambdaHomotopy = %-.17g.\n", lambda);
    return 1;
  }
  const std::int32_t n = Count(h);
  if (h->singularValues[0] == 0.0) {
    h->rank = 0;
  } else {
    // Singular values come in descending order, so the count drops from the small end. For 4, 1
    // and 1e-15 the threshold is about 8.9e-15 and the rank is 2.
    std::int32_t k = std::min(h->m, n);
    while (k > 0 && h->singularValues[0] * 2.220446049250313e-15 > h->singularValues[k - 1]) --k;
    h->rank = k;
  }
  if (h->rank >= n) {
    StoreFormatted(p, "Error: Kernel of the Jacobian does not exist for lambdaHomotopy = %-.17g.\n", lambda);
    return 1;
  }
  return 0;
}

// Computes V * inverse(S) * transpose(U) * rhs with the last SVD. The result has no part in the
// kernel, so a correction does not slide along the curve. rhs and out must not overlap, because
// out is cleared before rhs is read.
void PseudoInverseSolve(HomotopyWorkspace* h, const double* rhs, double* out) {
  const std::int32_t n = Count(h), m = h->m;
  for (std::int32_t i = 0; i < h->rank; ++i) h->pinvTemp[i] = 0.0;
  for (std::int32_t i = 0; i < n; ++i) out[i] = 0.0;
  for (std::int32_t i = 0; i < m; ++i) {
    double sum = 0.0;
    for (std::int32_t j = 0; j < m; ++j) sum += h->svdU[static_cast<std::ptrdiff_t>(i) * m + j] * rhs[j];
    h->pinvTemp[i] = sum;
  }
  for (std::int32_t i = 0; i < h->rank; ++i) h->pinvTemp[i] = h->pinvTemp[i] / h->singularValues[i];
  // Directions beyond the rank are dropped; dividing by their tiny or zero singular values would
  // blow up the result.
  for (std::int32_t i = h->rank; i < n; ++i) h->pinvTemp[i] = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    double sum = 0.0;
    for (std::int32_t k = 0; k < n; ++k) sum += h->svdVt[static_cast<std::ptrdiff_t>(i) * n + k] * h->pinvTemp[k];
    out[i] = sum;
  }
}

// Finds the curve direction at the current point and leaves the matching SVD in h for the
// correctors. It may also lower currentMaxStep near variable bounds. Like NumericalJacobian, it
// needs current residuals.
std::int32_t ComputeTangent(PartitionInstance* p, ModelWorkspace* w, HomotopyWorkspace* h, HomotopySettings* s,
                            ModelInterface* mi) {
  const std::int32_t n = Count(h);
  NumericalJacobian(p, w, h, s, mi);
  if (JacobianSvd(p, w, h) != 0) return 1;
  const std::int32_t kd = n - h->rank;
  h->kernelDimension = kd;
  auto kernel = [&](std::int32_t j, std::int32_t i) {  // component i of kernel vector j (0-based)
    return h->svdVt[static_cast<std::ptrdiff_t>(i) * n + (h->rank + j)];
  };
  // The lambda entries of the kernel vectors serve as their coefficients, which projects the
  // lambda axis onto the kernel. With several kernel vectors this picks the direction in which
  // lambda changes most.
  for (std::int32_t j = 0; j < kd; ++j) h->kernelCoefficients[j] = kernel(j, 0);
  const double a = ScaledRmsNorm(h->kernelCoefficients, kd);
  if (a != 0.0) {
    for (std::int32_t i = 0; i < n; ++i) {
      double sum = 0.0;
      for (std::int32_t j = 0; j < kd; ++j) sum += h->kernelCoefficients[j] * kernel(j, i);
      h->newTangent[i] = sum / a;
    }
  } else {
    // No kernel vector moves lambda, so the vectors are taken in turn, each twice in a row. For kd
    // = 2, selectors 0 to 3 give vectors 0, 0, 1, 1 and then start over.
    const std::int32_t j = static_cast<std::int32_t>(s->kernelSelector / 2);
    for (std::int32_t i = 0; i < n; ++i) h->newTangent[i] = kernel(j, i);
    s->kernelSelector += 1;
    if (static_cast<std::int32_t>(s->kernelSelector / 2) >= kd) s->kernelSelector = 0;
  }
  // Scaled so that the bounds check sees a step of maximal size. The division by the norm further
  // down removes the factor again.
  for (std::int32_t i = 0; i < n; ++i) h->newTangent[i] *= s->maxStep;
  // Both signs lie in the kernel. Following the previous tangent keeps the path moving forward,
  // even through a fold where lambda starts to fall.
  if (DotProduct(h->tangent, h->newTangent, n) < 0.0)
    for (std::int32_t i = 0; i < n; ++i) h->newTangent[i] = -h->newTangent[i];
  if (BoundsActive(w)) DampByVariableBounds(p, w, h, h->newTangent);
  const double norm = WeightedNorm(h->newTangent, h->weights, n);
  for (std::int32_t i = 0; i < n; ++i) h->tangent[i] = h->newTangent[i] / norm;
  // With maxStep 0.5 and a damping of 0.1, steps are limited to 0.05 so that variables stay within
  // their bounds. A limit below minStep ends the path.
  const double limited = s->maxStep * h->boundsDamping;
  s->currentMaxStep = std::max(s->minStep, std::min(limited, s->currentMaxStep));
  if (limited < s->minStep) {
    StoreFormatted(p,
                   "The in order to avoid exceeding the limits suggested step size %g is smaller than the minimal "
                   "step size %g. \n",
                   limited, s->minStep);
    return 1;
  }
  return 0;
}

// Returns 0 when the predicted point was brought onto the path, 1 when the path must end and 2
// when a shorter step should be tried. Cheap corrections with one SVD come first; a full Newton
// iteration follows only if they shrink but do not finish.
std::int32_t CheckCorrector(PartitionInstance* p, ModelWorkspace* w, HomotopyWorkspace* h, HomotopySettings* s,
                            ModelInterface* mi) {
  const std::int32_t n = Count(h);
  double* v = Variables(p, h);
  if (!TangentAtCurrentPoint(p, w, h, s, mi)) return 1;
  if (s->tangentAngle > s->maxAngle) return 2;

  BoundedCorrection(p, w, h);
  for (std::int32_t i = 0; i < n; ++i) v[i] += h->step[i];
  const double b = WeightedNorm(h->step, h->weights, n);
  // On this early success the residuals still belong to the point before the correction, so the
  // caller must evaluate again before using them.
  if (b < WeightedNormAt(p->iterationReals, h->weights, n, h->index) * s->relTol + s->absTol) return 0;
  if (b > s->maxFirstCorrection) return 2;

  EvaluateHomotopySystem(p, w, h, mi);
  BoundedCorrection(p, w, h);
  for (std::int32_t i = 0; i < n; ++i) v[i] += h->step[i];
  const double b2 = WeightedNorm(h->step, h->weights, n);
  if (b2 < WeightedNormAt(p->iterationReals, h->weights, n, h->index) * s->relTol + s->absTol) return 0;
  // Slow shrinking means the prediction was too far off: with b = 0.1 and contraction 0.5, a
  // second correction of 0.08 asks for a shorter step.
  if (b2 > b * s->contraction) return 2;

  // DampedNewtonCorrector takes the residuals as it finds them, so they must be renewed after the
  // last move. Its failure becomes 2, since a shorter step may still work.
  EvaluateHomotopySystem(p, w, h, mi);
  return DampedNewtonCorrector(p, w, h, s, mi, 1) == 0 ? 0 : 2;
}

std::int32_t CheckCorrectorWithPseudoInverse(PartitionInstance* p, ModelWorkspace* w, HomotopyWorkspace* h,
                                             HomotopySettings* s, ModelInterface* mi) {
  if (!TangentAtCurrentPoint(p, w, h, s, mi)) return 1;
  if (s->tangentAngle > s->maxAngle) return 2;
  // Kind 2 is also the value returned on failure, which here means that a shorter step should be
  // tried.
  return DampedNewtonCorrector(p, w, h, s, mi, 2);
}

std::int32_t CorrectWithLeastSquares(PartitionInstance* p, ModelWorkspace* w, HomotopyWorkspace* h,
                                     HomotopySettings* s, ModelInterface* mi) {
  EvaluateHomotopySystem(p, w, h, mi);
  return DampedNewtonCorrector(p, w, h, s, mi, 1);
}

// Newton iteration with adaptive damping; returns 0 on convergence and kind on failure. Kind 1
// factors a new Jacobian for each step, while kind 2 keeps the SVD already in h. Residuals must be
// current on entry. Steps are subtracted, unlike those of BoundedCorrection, which are negated and
// added.
std::int32_t DampedNewtonCorrector(PartitionInstance* p, ModelWorkspace* w, HomotopyWorkspace* h,
                                   HomotopySettings* s, ModelInterface* mi, std::int32_t kind) {
  const std::int32_t n = Count(h), m = h->m;
  double* v = Variables(p, h);
  LeastSquaresSolver& ls = h->leastSquares;
  double damping = 0.1;
  std::uint32_t trials = 0;
  for (;;) {
    // New step.
    if (kind == 1) {
      NumericalJacobian(p, w, h, s, mi);
      std::fill(h->step, h->step + n, 0.0);
      for (std::int32_t j = 0; j < m; ++j) h->step[j] = h->residuals[j];
      std::fill(ls.jpvt, ls.jpvt + n, 0);
      ls.a = h->jacobian;
      ls.b = h->step;
      ls.m = m;
      ls.n = n;
      // step holds the m residuals on entry and the n unknowns after the solve, so it is
      // dimensioned by n.
      ls.ldb = n;
      LeastSquaresSolver_Factor(&ls);
      LeastSquaresSolver_SolveOrZero(&ls, n);
    } else {
      PseudoInverseSolve(h, h->residuals, h->step);
    }
    h->stepNorm = ScaledRmsNorm(h->step, n);
    if (h->stepNorm < 1e-7) return 0;
    // Predicts the damping from how far the simplified step missed the new one. Norms 1 and 0.5,
    // damping 0.1, d = 0.25 and a new norm of 0.4 give 0.5. With kind 2 both steps come from the
    // same SVD and residuals, so d is 0 and the full step follows.
    if (trials > 0) {
      for (std::int32_t i = 0; i < n; ++i) h->stepDifference[i] = h->simplifiedStep[i] - h->step[i];
      const double d = ScaledRmsNorm(h->stepDifference, n);
      damping = d == 0.0 ? 1.0
                         : std::max(1e-8, std::min(1.0, h->acceptedStepNorm * h->simplifiedStepNorm * damping /
                                                            (d * h->stepNorm)));
    }
    SaveReals(p, h);
    // Trials with this step.
    for (;;) {
      // Counts trials, not steps, so repeated damping changes also use up maxIterations.
      if (trials >= s->maxIterations) {
        StoreFormatted(p, "Error: No convergence after %u steps for lambdaHomotopy=%-.17g.\n", s->maxIterations,
                       Lambda(p, h));
        return kind;
      }
      trials += 1;
      if (damping < 1e-8) {
        StoreFormatted(p, "Error: No convergence (damping) for lambdaHomotopy=%-.17g.\n", Lambda(p, h));
        return kind;
      }
      for (std::int32_t i = 0; i < n; ++i) v[i] -= damping * h->step[i];
      EvaluateHomotopySystem(p, w, h, mi);
      std::fill(h->simplifiedStep, h->simplifiedStep + n, 0.0);
      if (kind == 1) {
        // The simplified step reuses the factors of the current step with the new residuals and so
        // costs no further Jacobian.
        for (std::int32_t j = 0; j < m; ++j) h->simplifiedStep[j] = h->residuals[j];
        ls.b = h->simplifiedStep;
        LeastSquaresSolver_SolveOrZero(&ls, n);
      } else {
        PseudoInverseSolve(h, h->residuals, h->simplifiedStep);
      }
      h->simplifiedStepNorm = ScaledRmsNorm(h->simplifiedStep, n);
      // For linear equations a damped step leaves (1 - damping) of the residuals, so this
      // difference is 0. What remains measures the nonlinearity.
      for (std::int32_t i = 0; i < n; ++i) h->stepDifference[i] = h->simplifiedStep[i] - (1.0 - damping) * h->step[i];
      const double g = ScaledRmsNorm(h->stepDifference, n);
      const double half = 0.5 * h->stepNorm * damping * damping;
      // Suggests the next damping: stepNorm 1, damping 0.5 and g = 0.1 give 0.125 / 0.1 = 1.25.
      // The cap also avoids a division by g = 0.
      const double mu = g * 1e35 > half ? half / g : 1e35;
      if (h->simplifiedStepNorm >= h->stepNorm) {
        const double previous = damping;
        damping = std::min(mu, 0.5 * damping);
        // Allows one last trial at exactly 1e-8: 1.5e-8 would halve to 0.75e-8 and is raised. If
        // that trial fails too, the next value is lower and the damping check above ends the
        // iteration.
        if (damping < 1e-8 && previous > 1e-8) damping = 1e-8;
        h->dampingRetried = 1;
        RestoreReals(p, h);
        continue;
      }
      if (damping == 1.0 && mu >= 1.0) {
        if (h->simplifiedStepNorm <= 1e-7) return 0;
      } else if (std::min(1.0, mu) >= 4.0 * damping && h->dampingRetried == 0) {
        damping = std::min(1.0, mu);
        h->dampingRetried = 1;
        RestoreReals(p, h);
        continue;
      }
      break;  // accepted
    }
    h->acceptedStepNorm = h->stepNorm;
    h->dampingRetried = 0;
  }
}

// Size of the correction that would follow from the current residuals, still with the SVD of the
// base point. It writes to its own array because LineSearch needs h->step for further trials.
double GaussNewtonDirection(PartitionInstance* p, ModelWorkspace* /*w*/, HomotopyWorkspace* h, HomotopySettings* s) {
  const std::int32_t n = Count(h);
  std::fill(h->gaussNewtonStep, h->gaussNewtonStep + n, 0.0);
  PseudoInverseSolve(h, h->residuals, h->gaussNewtonStep);
  for (std::int32_t i = 0; i < n; ++i) h->gaussNewtonStep[i] = -h->gaussNewtonStep[i];
  return ToleranceWeightedNorm(s, h->gaussNewtonStep, p->iterationReals, n, h->index);
}

// Tries at most three factors for h->step and returns the size of the following correction at the
// last one. The reals are put back, so the caller must apply lineSearchFactor itself. The
// residuals stay those of the last trial, which is the point the caller then moves to.
double LineSearch(PartitionInstance* p, ModelWorkspace* w, HomotopyWorkspace* h, HomotopySettings* s,
                  ModelInterface* mi) {
  const std::int32_t n = Count(h);
  double* v = Variables(p, h);
  SaveReals(p, h);
  auto trial = [&](double alpha) {
    for (std::int32_t i = 0; i < n; ++i) v[i] = h->savedReals[h->index + i] + alpha * h->step[i];
    EvaluateHomotopySystem(p, w, h, mi);
    const double e = GaussNewtonDirection(p, w, h, s);
    RestoreReals(p, h);
    return e;
  };
  h->lineSearchFactor = 1.0;
  const double e1 = trial(1.0);
  const double e0 = ToleranceWeightedNorm(s, h->step, p->iterationReals, n, h->index);
  if (e0 * s->contraction >= e1) return e1;
  // The first guess falls as the full step gets worse: e0 = 1 and e1 = 2 give 0.25, within
  // minLineSearchFactor and 0.7.
  double alpha = std::min(0.7, std::max(s->minLineSearchFactor, 0.5 * e0 / e1));
  h->lineSearchFactor = alpha;
  const double e2 = trial(alpha);
  if (e0 * s->contraction >= e2) return e2;
  // q makes the cubic (1 - a) * e0 + q * a^2 * (1 - a) + a^3 * e1 pass through e2 at the tried
  // alpha; it already meets e0 at 0 and e1 at 1.
  const double q = (e2 - (1.0 - alpha) * e0 - alpha * alpha * alpha * e1) / (alpha * alpha * (1.0 - alpha));
  const double r = -q / (3.0 * (e1 - q));
  const double t = r + std::sqrt(r * r + e0);
  // The third factor is at most 0.7 times the second, so 0.25 becomes 0.175 or less. Its result is
  // used without a further comparison.
  alpha = std::min(0.7 * alpha, std::max(s->minLineSearchFactor * alpha, std::min(t, s->maxLineSearchFactor * alpha)));
  h->lineSearchFactor = alpha;
  return trial(alpha);
}

// Full Gauss-Newton iteration with a new Jacobian and SVD each round. It serves as the last resort
// of HomotopyStep and settles the point after event passes. All variables may move, lambda
// included.
std::int32_t GaussNewtonCorrector(PartitionInstance* p, ModelWorkspace* w, HomotopyWorkspace* h,
                                  HomotopySettings* s, ModelInterface* mi) {
  const std::int32_t n = Count(h);
  double* v = Variables(p, h);
  EvaluateHomotopySystem(p, w, h, mi);
  double ratioPrevious = 1.0, normPrevious = 1.0, factorPrevious = 0.0;
  for (std::uint32_t it = 0; it < s->maxIterations; ++it) {
    NumericalJacobian(p, w, h, s, mi);
    if (JacobianSvd(p, w, h) != 0) return 1;
    BoundedCorrection(p, w, h);
    const double e = LineSearch(p, w, h, s, mi);
    // The residuals already belong to this new point, as the last trial of LineSearch evaluated
    // it. NumericalJacobian in the next round relies on that.
    for (std::int32_t i = 0; i < n; ++i) v[i] += h->lineSearchFactor * h->step[i];
    const double ratio = e / normPrevious;
    if (e <= s->gaussNewtonTolerance) return 0;
    // Accepts before the tolerance is met when two full steps in a row shrink ever faster: sizes
    // 0.5 and then 0.1 give ratios 0.5 and 0.2. factorPrevious starts at 0, so the first round
    // cannot pass.
    if (h->lineSearchFactor == 1.0 && factorPrevious == 1.0 && ratioPrevious < 1.0 && e <= 1.0 &&
        (ratioPrevious <= kEpsilon || ratioPrevious > ratio))
      return 0;
    ratioPrevious = ratio;
    normPrevious = e;
    factorPrevious = h->lineSearchFactor;
  }
  StoreFormatted(p, "Error: No convergence after %u steps for lambdaHomotopy=%-.17g.\n", s->maxIterations,
                 Lambda(p, h));
  return 1;
}

// Like BoundedCorrection, but for a right side and target given by the caller. The two must not
// overlap, as PseudoInverseSolve clears the target first.
void NewtonDirection(PartitionInstance* p, ModelWorkspace* w, HomotopyWorkspace* h, const double* rhs,
                     double* direction, std::int32_t applyBounds) {
  const std::int32_t n = Count(h);
  PseudoInverseSolve(h, rhs, direction);
  for (std::int32_t i = 0; i < n; ++i) direction[i] = -direction[i];
  if (applyBounds && BoundsActive(w)) {
    DampByVariableBounds(p, w, h, direction);
    for (std::int32_t i = 0; i < n; ++i) direction[i] *= h->boundsDamping;
  }
}

// normOut is written in both cases. The comparison is strict, so a zero correction with a zero
// tolerance does not count as converged.
std::int32_t IsConverged(PartitionInstance* p, HomotopySettings* s, const double* correction, const double* weights,
                         std::int32_t count, std::int32_t start, double* normOut) {
  *normOut = WeightedNorm(correction, weights, count);
  return *normOut < WeightedNormAt(p->iterationReals, weights, count, start) * s->relTol + s->absTol ? 1 : 0;
}

// Finds one factor in h->boundsDamping that keeps the whole step d inside the bounds. d itself is
// not changed: correctors multiply it by the factor, while ComputeTangent shortens the step limit
// instead. Index 0, lambda, is not checked.
void DampByVariableBounds(PartitionInstance* p, ModelWorkspace* w, HomotopyWorkspace* h, const double* d) {
  h->boundsDamping = 1.0;
  const std::int32_t n = Count(h);
  if (n < 2 || w->variableBounds == nullptr) return;
  const VariableBounds* b = w->variableBounds;
  const double* v = Variables(p, h);
  double& damping = h->boundsDamping;
  for (std::int32_t i = 1; i < n; ++i) {
    const double x = v[i];
    const char* name = (b->names != nullptr && b->names[i] != nullptr) ? b->names[i] : "";
    if (b->hasMin[i] && b->min[i] >= x + d[i]) {
      if (d[i] != 0.0) {
        // Stops halfway to the bound: x = 3, minimum 1 and d = -4 give 0.25, so the variable moves
        // to 2.
        const double factor = 0.5 * (b->min[i] - x) / d[i];
        damping = std::min(damping, factor);
        StoreFormatted(p,
                       "The value %-.17g is below the minimum (%-.17g) of the Embedding state %s (Damping factor: "
                       "%-.17g).",
                       x + d[i], b->min[i], name, factor);
      }
      // Needed when the halfway factor does not help, for example when x already lies beyond the
      // bound. Repeated division ends by underflow to 0, which also ends the loop.
      while (b->min[i] >= damping * d[i] + x && damping != 0.0) {
        damping = damping / 10.0;
        StoreFormatted(p, "Reducing the damping factor to %-.17g because of the DAE state %s.", damping, name);
      }
    }
    if (b->hasMax[i] && b->max[i] <= x + d[i]) {
      if (d[i] != 0.0) {
        const double factor = 0.5 * (b->max[i] - x) / d[i];
        damping = std::min(damping, factor);
        StoreFormatted(p,
                       "The value %-.17g exceeds the maximum (%-.17g) of the DAE state %s (Damping factor: %-.17g).",
                       x + d[i], b->max[i], name, factor);
      }
      while (damping * d[i] + x >= b->max[i] && damping != 0.0) {
        damping = damping / 10.0;
        StoreFormatted(p, "Reducing the damping factor to %-.17g because of the DAE state %s.", damping, name);
      }
    }
    if (damping == 0.0) {
      StoreFormatted(p, "DAE state %s exceeds a border.", name);
      break;
    }
  }
}

// Reports a sign change since the last call and then makes the current values the reference, so a
// second call at the same point reports none. zcCurrent stays filled for LimitStepAtEvent.
std::int32_t ZeroCrossingSignsChanged(PartitionInstance* p, ModelWorkspace* /*w*/, HomotopyWorkspace* h) {
  SaveZeroCrossingValues(p, nullptr, h->zcCurrent);
  std::int32_t changed = 0;
  for (std::int32_t j = 0; j < h->zeroCrossingCount; ++j) {
    const double c = h->zcCurrent[j], l = h->zcLast[j];
    // Leaving exactly 0 counts as a change, but arriving at 0 does not: 0.3 to 0 is quiet, and the
    // move from 0 to -0.1 is then reported.
    if ((c < 0.0 && l >= 0.0) || (c > 0.0 && l <= 0.0)) changed = 1;
  }
  if (h->zeroCrossingCount > 0) std::memcpy(h->zcLast, h->zcCurrent, sizeof(double) * h->zeroCrossingCount);
  return changed;
}

// Returns 1 when the point stands without an event and 0 after an event pass. Kind 0 also shortens
// the step, kind 1 only checks, kind 2 goes back to the accepted crossing values, and other kinds
// accept the current ones.
std::int32_t LimitStepAtEvent(PartitionInstance* p, ModelWorkspace* w, HomotopyWorkspace* h, HomotopySettings* s,
                              ModelInterface* mi, std::int32_t kind) {
  if (kind == 0) {
    if (!ZeroCrossingSignsChanged(p, w, h)) {
      SaveZeroCrossingValues(p, nullptr, h->zcAccepted);
      return 1;
    }
    double c = 1.0;
    for (std::int32_t j = 0; j < h->zeroCrossingCount; ++j) {
      const double a = h->zcAccepted[j], b = h->zcCurrent[j];
      // Estimates by a straight line where the first crossing lies: 0.3 to -0.1 gives 0.75 of the
      // way. The factor 0.9 then keeps a repeated step short of it, at 0.675.
      if ((a < 0.0 && b > 0.0) || (a > 0.0 && b < 0.0)) c = std::min(c, std::fabs(a / (a - b)));
    }
    const double f = c < 1.0 ? 0.9 * c : 0.99;
    if (f > 0.0) {
      s->eventLimited = 1;
      s->stepSize = std::max(s->minStep, std::min(0.99 * s->stepSize, f * ScaledStepLength(p, h)));
    }
    EventPass(p, w, h, mi);
    return 0;
  }
  if (kind == 1) {
    if (ZeroCrossingSignsChanged(p, w, h)) {
      EventPass(p, w, h, mi);
      return 0;
    }
    SaveZeroCrossingValues(p, nullptr, h->zcAccepted);
    return 1;
  }
  if (kind == 2) {
    if (h->zeroCrossingCount > 0) std::memcpy(h->zcLast, h->zcAccepted, sizeof(double) * h->zeroCrossingCount);
    EventPass(p, w, h, mi);
    return 0;
  }
  SaveZeroCrossingValues(p, nullptr, h->zcAccepted);
  return 1;
}

// Returns 0 without an event, the number of passes once the discrete values settle, or -1 if they
// do not. After each pass the equations may differ, so the point is corrected before the signs are
// checked again.
std::int32_t HandleEventsOnPath(PartitionInstance* p, ModelWorkspace* w, HomotopyWorkspace* h, HomotopySettings* s,
                                ModelInterface* mi) {
  if (LimitStepAtEvent(p, w, h, s, mi, 0) == 1) return 0;
  const std::int32_t n = Count(h);
  double* v = Variables(p, h);
  std::memcpy(h->eventStartPoint, v, sizeof(double) * n);
  // LimitStepAtEvent has already made the first pass, so maxEventPasses = 5 leaves at most four
  // corrections here.
  std::int32_t passes = 1;
  while (passes < s->maxEventPasses) {
    s->eventLimited = 0;
    if (GaussNewtonCorrector(p, w, h, s, mi) != 0) {
      s->eventLimited = 1;
      break;
    }
    if (!ZeroCrossingSignsChanged(p, w, h)) {
      SaveZeroCrossingValues(p, nullptr, h->zcAccepted);
      s->stepSize = s->initialStep;
      s->eventLimited = 0;
      return passes;
    }
    EventPass(p, w, h, mi);
    passes += 1;
  }
  // The passes did not settle: back to the discrete values of the step's start.
  std::memcpy(v, h->startPoint, sizeof(double) * n);
  // The sign checks have moved zcLast on, so it returns to the last accepted values before the
  // pass at the start point.
  if (h->zeroCrossingCount > 0) std::memcpy(h->zcLast, h->zcAccepted, sizeof(double) * h->zeroCrossingCount);
  EventPass(p, w, h, mi);
  // HomotopyStep interpolates its shorter trial towards this point, so it must be back in v after
  // the pass.
  std::memcpy(v, h->eventStartPoint, sizeof(double) * n);
  return -1;
}
