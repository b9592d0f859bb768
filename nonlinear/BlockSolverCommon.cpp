// Steps of the damped Newton iteration that the square, rectangular and
// index-mapped block solvers take alike.
#include "nonlinear/BlockSolverCommon.h"

#include <algorithm>
#include <cmath>

namespace gb::blocks {

// The info goes into the context first because ReportEquationNotInImage prints it from there.
// Switching needs solverSwitch == 1, and SwitchLinearSolver sets it to -1, so a second
// inconsistent system does not switch back.
bool ReportInconsistentSystem(EquationBlock* b, RuntimeContext* context, std::int32_t info, std::int32_t m,
                              std::int32_t n) {
  SetBlockSolveInfo(context, info);
  if (b->phase == 1 || b->dampingPredictionOff) {
    b->messages->ReportResidualNotInImage(b, context, n);
    return false;
  }
  b->messages->ReportEquationNotInImage(b, context, m, n, n);
  if (b->solverSwitch != 1) return false;
  SwitchLinearSolver(b);
  return true;
}

// Works only after the first iteration, outside phase 1 and while prediction is on; otherwise
// damping stays as it is. A step that barely changed gives a small d and so a large damping,
// limited to minDamping..1. With norms 2 (previous), 1 (trial) and 2 (current), damping 0.5 and d
// = 1, the result is 2 * 1 * 0.5 / (1 * 2) = 0.5. An unchanged step gives 1 without dividing by
// zero.
void PredictDamping(EquationBlock* b, std::int32_t n, const double* weights) {
  if (!(b->iteration > 0 && b->phase != 1 && b->dampingPredictionOff == 0)) return;
  for (std::int32_t i = 0; i < n; ++i) b->stepDifference[i] = b->trialStep[i] - b->step[i];
  const double d =
      weights != nullptr ? ScaledNorm(b->stepDifference, weights, n) : ScaledRmsNorm(b->stepDifference, n);
  b->damping = d == 0.0 ? 1.0
                        : std::max(b->minDamping, std::min(1.0, b->previousStepNorm * b->trialStepNorm * b->damping /
                                                                    (d * b->stepNorm)));
}

// The limit itself is still allowed: with maxIterations 50, iteration 51 is the first to act.
bool CountNewtonIteration(EquationBlock* b, RuntimeContext* context, std::int32_t count) {
  if (b->phase == 1 || b->dampingPredictionOff) b->iteration += 1;
  if (b->iteration <= b->maxIterations) return false;
  if (b->phase == -1) {
    RestartInFinalPhase(b, context);
    return true;
  }
  if (b->dampingPredictionOff) {
    if (b->solverSwitch == 1)
      SwitchLinearSolver(b);
    else
      b->messages->ReportTooManySteps(b, context, count);
    return true;
  }
  // First overrun with prediction on: the count starts again at full damping without prediction,
  // and the current step carries on.
  b->dampingPredictionOff = 1;
  b->iteration = 0;
  b->damping = 1.0;
  return false;
}

// Inconsistent trials are tolerated up to iteration 20; beyond that the linear solver is switched
// or the failure reported.
bool InconsistentTrialPoint(EquationBlock* b, RuntimeContext* context, std::int32_t count) {
  if (b->phase == -1) {
    RestartInFinalPhase(b, context);
    return true;
  }
  if (b->iteration > 20) {
    if (b->solverSwitch == 1)
      SwitchLinearSolver(b);
    else
      b->messages->ReportResidualNotInImage(b, context, count);
    return true;
  }
  b->previousStepNorm = b->trialStepNorm = 1e35;
  b->stepResult = 1;
  return false;
}

void DampingBelowMinimum(EquationBlock* b, RuntimeContext* context, std::int32_t count, std::int32_t rows) {
  if (b->phase == -1) {
    RestartInFinalPhase(b, context);
  } else if (b->solverSwitch == 1) {
    SwitchLinearSolver(b);
  } else if (b->dampingPredictionOff) {
    b->messages->ReportDampingTooSmall(b, context, count);
    // Must follow the report, since the default reporter sets retry to 1; a residual already
    // within tolerance withdraws that request.
    if (ScaledRmsNorm(b->residuals, rows) <= b->tolerance) b->retry = 0;
  } else {
    b->dampingPredictionOff = 1;
    b->damping = 1.0;
    b->iteration = 0;
    b->state = BlockRestart;
  }
}

// Uses the root mean square of the row-scaled residuals and accepts up to 100 times the tolerance,
// so 1e-6 admits 1e-4. An empty block has norm 0. A NaN norm fails the comparison and is treated
// as not converged.
void FinalResidualCheck(EquationBlock* b, RuntimeContext* context) {
  const std::int32_t n = b->equationCount;
  double sum = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    const double r = b->residuals[i] * b->rowScales[i];
    sum += r * r;
  }
  const double norm = n > 0 ? std::sqrt(sum / n) : 0.0;
  if (norm <= 100.0 * b->tolerance) {
    Converge(b);
  } else if (!b->restartOnFailure) {
    b->messages->ReportResidualNotInImage(b, context, n);
    b->state = BlockFailed;
  } else {
    RequestJacobian(b, context, true);
  }
}

// With minDamping 0.01, lambda 0.015 and mu 0.4 the half, 0.0075, is raised to 0.01. From lambda
// 0.01 the next value is 0.005, below the minimum. Setting dampingReduced keeps
// RaiseDampingOrAccept from raising the factor again.
std::int32_t RetryWithLessDamping(EquationBlock* b, double lambda, double mu) {
  double next = std::min(mu, lambda / 2.0);
  if (lambda > b->minDamping && next < b->minDamping) next = b->minDamping;
  b->damping = next;
  b->state = BlockTrialPointAgain;
  b->dampingReduced = 1;
  return 5;
}

std::int32_t RaiseDampingOrAccept(EquationBlock* b, double lambda, double predicted) {
  if (predicted >= 4.0 * lambda && b->dampingReduced == 0) {
    b->damping = predicted;
    b->state = BlockTrialPointAgain;
    return 5;
  }
  // Kept for the next PredictDamping, which compares the new step with this one.
  b->previousStepNorm = b->stepNorm;
  return 1;
}

// The factor a is carried in and out, so over several calls the smallest limit wins. For x = 4,
// upper bound 6 and dx = -8 the full step reaches 12; a becomes 0.5 * (4 - 6) / -8 = 0.125 and the
// point 5.
bool LimitStepAtBounds(EquationBlock* b, RuntimeContext* context, std::int32_t k, std::int32_t mappedEntry,
                       bool hasLower, bool hasUpper, double x, double dx, double& a) {
  bool crossed = false;
  if (hasLower) {
    const double lo = b->lower[k];
    if (lo >= x - dx && dx != 0.0) {
      a = std::min(a, 0.5 * (x - lo) / dx);
      // Stored before reporting because the default ReportDampingReduced prints boundsDamping
      // rather than an argument.
      b->boundsDamping = a;
      if (mappedEntry < 0)
        b->messages->ReportStepBelowMinimum(b, context, k);
      else
        b->messages->ReportMappedStepBelowMinimum(b, context, k, mappedEntry);
      crossed = true;
    }
    while (lo >= x - a * dx && a != 0.0) {
      a = a / 10.0;
      b->boundsDamping = a;
      b->messages->ReportDampingReduced(b, context, k);
    }
  }
  if (hasUpper) {
    const double hi = b->upper[k];
    if (hi <= x - dx && dx != 0.0) {
      a = std::min(a, 0.5 * (x - hi) / dx);
      b->boundsDamping = a;
      if (mappedEntry < 0)
        b->messages->ReportStepAboveMaximum(b, context, k);
      else
        b->messages->ReportMappedStepAboveMaximum(b, context, k, mappedEntry);
      crossed = true;
    }
    while (hi <= x - a * dx && a != 0.0) {
      a = a / 10.0;
      b->boundsDamping = a;
      b->messages->ReportDampingReduced(b, context, k);
    }
  }
  return crossed;
}

}  // namespace gb::blocks
