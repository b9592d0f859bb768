// Rectangular equation blocks solved in the least-squares sense, with unknowns
// frozen at their bounds.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "nonlinear/BlockSolverCommon.h"
#include "nonlinear/ColumnPivotedLU.h"

using namespace gb::blocks;

namespace {

// Hands the block's own Jacobian to the least-squares solver without copying it. The right-hand
// side carries m values in and n values out, so ldb is the larger: 3 for two equations and three
// unknowns.
void FactorLeastSquares(EquationBlock* b, std::int32_t m, std::int32_t n) {
  LeastSquaresSolver& ls = b->leastSquares;
  ls.a = b->jacobian;
  ls.m = m;
  ls.n = n;
  ls.ldb = std::max(m, n);
  // Stale pivots would fix leading columns of the factorisation.
  std::fill(ls.jpvt, ls.jpvt + n, 0);
  LeastSquaresSolver_Factor(&ls);
}

// Solves for the right-hand side in `rhs` (m values, padded to n) with the
// current factorisation; returns the inconsistency info of the LU solve.
std::int32_t SolveWithFactorisation(EquationBlock* b, std::int32_t m, std::int32_t n, double* rhs,
                                    RankDeficientWorkspace* rw) {
  // The QR path reports no inconsistency, so a positive info in NewtonStep comes from the LU path
  // alone.
  if (b->useQR) {
    LeastSquaresSolveInto(b, rhs, n);
    return 0;
  }
  lu_int mm = m, nn = n, info = 0;
  RankDeficientLU_Solve(&mm, &nn, b->jacobian, b->rowPivots, b->columnPivots, rhs, &info, rw->nullBasis,
                        rw->nullBasisCopy, rw->rhsCopy, rw->work, rw->jpvt, &b->luTolerance);
  return info;
}

// Clears the step over the larger dimension, because the same array also serves as the m-sized
// right-hand side.
void ZeroStepAndRequestJacobian(EquationBlock* b, RuntimeContext* context) {
  std::fill(b->step, b->step + std::max(b->equationCount, b->unknownCount), 0.0);
  RequestJacobian(b, context, true);
}

// Limits the step at the bounds; when that froze unknowns and enough stay free,
// the step is dropped for a new Jacobian (returns true).
bool FreezeAtBounds(EquationBlock* b, RuntimeContext* context, std::int32_t m, std::int32_t n) {
  const std::int32_t frozen = LimitNewtonStepLeastSquares(b, n, context);
  // The remaining free unknowns must at least match the equations. With m = 2 and n = 4, one
  // frozen unknown leaves three and a new Jacobian is requested; three frozen leave one, and the
  // limited step is kept.
  if (frozen > 0 && n - b->fixedCount >= m) {
    ZeroStepAndRequestJacobian(b, context);
    return true;
  }
  return false;
}

// Computes one Newton step from the current residuals and Jacobian, then picks the next state:
// converged, final check, trial point or a new Jacobian. Unknowns frozen by an earlier pass are
// taken out first.
void NewtonStep(EquationBlock* b, RuntimeContext* context) {
  const std::int32_t m = b->equationCount, n = b->unknownCount, k = std::max(m, n);
  // The Jacobian is stored by columns, so unknown u owns entries u * m up to (u + 1) * m: for m =
  // 3 and u = 2, entries 6 to 8. Zeroing them removes the influence of the frozen unknown on the
  // linear system.
  for (std::int32_t f = 0; f < b->fixedCount; ++f) {
    const std::int32_t u = b->fixedList[f];
    std::fill(b->jacobian + static_cast<std::ptrdiff_t>(u) * m, b->jacobian + static_cast<std::ptrdiff_t>(u + 1) * m,
              0.0);
    char text[500];
    std::snprintf(text, sizeof text,
                  "Problem during solving system of equations for %s.\nStep %i: The Newton update is set to zero.",
                  (b->names != nullptr && b->names[u] != nullptr) ? b->names[u] : "", b->iteration + 1);
    StoreWarning(text, context);
  }
  if (ScaledRmsNorm(b->residuals, m) == 0.0) {
    Converge(b);
    return;
  }
  // Cleared before the solve, because the tests below and in TrialPoint read it as the outcome of
  // this step.
  SetBlockSolveInfo(context, 0);
  b->dampingReduced = 0;
  std::fill(b->step, b->step + k, 0.0);
  std::copy(b->residuals, b->residuals + m, b->step);
  std::int32_t info = 0;
  if (b->useQR) {
    FactorLeastSquares(b, m, n);
    info = SolveWithFactorisation(b, m, n, b->step, b->rankWorkspace);
  } else {
    // The LU tolerance grows with the largest weighted row sum, residual included: a sum of 1000
    // gives 1e-12, above the starting value of about 4.4e-13. This must run before the
    // factorisation overwrites the Jacobian.
    double tol = 4.44089209850063e-13;
    for (std::int32_t i = 0; i < m; ++i) {
      double sum = std::fabs(b->residuals[i]);
      for (std::int32_t j = 0; j < n; ++j)
        sum += std::fabs(b->jacobian[static_cast<std::ptrdiff_t>(j) * m + i] * b->toleranceWeights[j]);
      tol = std::max(tol, 1e-15 * sum);
    }
    b->luTolerance = tol;
    lu_int mm = m, nn = n, factorInfo = 0;
    ColumnPivotedLU(&mm, &nn, b->jacobian, &mm, b->rowPivots, b->columnPivots, &factorInfo);
    info = SolveWithFactorisation(b, m, n, b->step, b->rankWorkspace);
  }
  if (info > 0 && ReportInconsistentSystem(b, context, info, m, n)) return;
  if (BlockSolveInfo(context) == 0) {
    b->stepNorm = ScaledRmsNorm(b->step, n);
    // A short step alone does not prove a solution, since a least-squares step can vanish while
    // the residual does not. The final check therefore tests the residual itself.
    if (b->stepNorm < b->tolerance) {
      if (b->limitSteps && FreezeAtBounds(b, context, m, n)) return;
      b->state = BlockFinalCheckLeastSquares;
      return;
    }
    PredictDamping(b, n, nullptr);
    if (CountNewtonIteration(b, context, n)) return;
  }
  b->state = BlockTrialPoint;
  if (b->limitSteps && FreezeAtBounds(b, context, m, n)) return;
  // Reached when no new Jacobian was requested for frozen unknowns. On the early returns the list
  // is kept, so that the next NewtonStep can zero those columns.
  b->fixedCount = 0;
}

// Judges the point reached with the damped step. A failed evaluation is retried with a new
// Jacobian while restarts are allowed and the iteration is at most 20; otherwise a small residual
// is accepted with a warning, or the linear solver is switched, or the failure is reported.
void TrialPoint(EquationBlock* b, RuntimeContext* context) {
  const std::int32_t m = b->equationCount, n = b->unknownCount;
  if (b->damping >= b->minDamping) {
    if (BlockSolveInfo(context) < 1) {
      b->stepResult = CheckDampedStepLeastSquares(b, m, n, context, b->rankWorkspace);
      // Only a result of 1 goes on to the next iteration with a new Jacobian below; for other
      // results the state is left as the check set it.
      if (b->stepResult != 1) return;
    } else if (b->restartOnFailure == 0 || b->iteration > 20) {
      if (ScaledRmsNorm(b->residuals, m) < b->tolerance) {
        char text[500];
        std::snprintf(text, sizeof text, "Equation %d failed. However, residual norm is less than the block tolerance.",
                      BlockSolveInfo(context));
        StoreWarning(text, context);
        Converge(b);
      } else if (b->solverSwitch == 1) {
        SwitchLinearSolver(b);
      } else {
        b->messages->ReportResidualNotInImage(b, context, n);
      }
      return;
    } else {
      if (b->phase == -1) {
        RestartInFinalPhase(b, context);
        return;
      }
      b->previousStepNorm = b->trialStepNorm = 1e35;
      b->stepResult = 1;
    }
    std::fill(b->step, b->step + std::max(m, n), 0.0);
    b->iteration += 1;
    RequestJacobian(b, context, true);
    return;
  }
  DampingBelowMinimum(b, context, n, m);
}

// Scales the Jacobian columns and then the rows before measuring the residual. A norm equal to the
// tolerance still counts as converged.
void FinalCheck(EquationBlock* b, RuntimeContext* context) {
  const std::int32_t m = b->equationCount, n = b->unknownCount;
  ScaleJacobianColumns(b->jacobian, b->x, b->columnScales, m, n);
  EquilibrateJacobianRows(b->jacobian, b->residuals, b->rowScales, m, n);
  if (ScaledRmsNorm(b->residuals, m) <= b->tolerance) {
    Converge(b);
  } else if (b->solverSwitch == 1) {
    SwitchLinearSolver(b);
  } else {
    b->messages->ReportResidualNotInImage(b, context, n);
  }
}

}  // namespace

std::int32_t LimitNewtonStepLeastSquares(EquationBlock* b, std::int32_t n, RuntimeContext* context) {
  double a = 1.0;
  bool border = false;
  // Keeps the list free of duplicates and no longer than the number of unknowns.
  auto freeze = [&](std::int32_t i) {
    for (std::int32_t f = 0; f < b->fixedCount; ++f)
      if (b->fixedList[f] == i) return;
    if (b->fixedCount < b->unknownCount) b->fixedList[b->fixedCount++] = i;
  };
  b->boundsDamping = a;
  for (std::int32_t i = 0; i < n; ++i) {
    if (LimitStepAtBounds(b, context, i, -1, b->hasLower[i], b->hasUpper[i], b->x[i], b->step[i], a)) freeze(i);
    // A factor of zero leaves no room to move, so the border is reported and 0 is returned, which
    // keeps FreezeAtBounds from requesting a Jacobian.
    if (a == 0.0) {
      b->boundsDamping = a;
      b->messages->ReportBorderExceeded(b, context, i);
      border = true;
      break;
    }
  }
  b->boundsDamping = a;
  if (border) return 0;
  // Frozen unknowns are reported only if the step was really shortened, the solve succeeded and
  // there is more than one unknown.
  return (n > 1 && BlockSolveInfo(context) == 0 && b->boundsDamping < 1.0) ? b->fixedCount : 0;
}

// Solves again with the new residuals but the old factorisation, and compares that trial step with
// the Newton step to accept the point, raise the damping factor or retry with a smaller one.
std::int32_t CheckDampedStepLeastSquares(EquationBlock* b, std::int32_t m, std::int32_t n, RuntimeContext* context,
                                         RankDeficientWorkspace* workspace) {
  (void)context;
  const double lambda = b->damping;
  if (n == 1) {
    const std::int32_t k = b->singleEquation;
    const double j = b->jacobian[k];
    b->trialStep[0] = j != 0.0 ? b->residuals[k] / j : 0.0;
  } else {
    std::fill(b->trialStep, b->trialStep + std::max(m, n), 0.0);
    std::copy(b->residuals, b->residuals + m, b->trialStep);
    SolveWithFactorisation(b, m, n, b->trialStep, workspace);
  }
  b->trialStepNorm = ScaledRmsNorm(b->trialStep, n);
  // For a linear system the trial step is (1 - lambda) times the step, so this difference is zero:
  // lambda 0.25 and step 4 give a trial step of 3, and -3 + 3 = 0. What remains measures the
  // nonlinearity.
  for (std::int32_t i = 0; i < n; ++i) b->stepDifference[i] = (lambda - 1.0) * b->step[i] + b->trialStep[i];
  const double a = ScaledRmsNorm(b->stepDifference, n);
  const double half = 0.5 * b->stepNorm * lambda * lambda;
  // Estimates the next damping factor: with stepNorm 1, lambda 0.5 and a = 0.25, half is 0.125 and
  // mu is 0.5. The 1e35 cap avoids dividing by a vanishing difference.
  const double mu = (a * 1e35 <= half) ? 1e35 : half / a;
  if (b->stepNorm <= b->trialStepNorm) return RetryWithLessDamping(b, lambda, mu);
  const double predicted = std::min(1.0, mu);
  // Direct convergence needs a full step and a first trial; BlockTrialPointAgain does not qualify.
  if (lambda == 1.0 && predicted == 1.0 && b->state == BlockTrialPoint && b->trialStepNorm <= b->tolerance) {
    b->state = BlockConverged;
    return 0;
  }
  return RaiseDampingOrAccept(b, lambda, predicted);
}

// Advances the block by one state per call; the next call continues from the stored state.
void SolveNonlinearBlockLeastSquares(EquationBlock* b, RuntimeContext* context) {
  // On a requested retry the damping factor is halved, for example from 0.5 to 0.25, before the
  // state runs. Below minDamping the failure is reported and no state runs.
  if (b->retry) {
    b->damping *= 0.5;
    if (b->damping < b->minDamping) {
      b->messages->ReportDampingTooSmall(b, context, b->unknownCount);
      return;
    }
    b->retry = 0;
    b->stepSign = -1.0;
  } else {
    b->stepSign = 1.0;
  }
  switch (b->state) {
    case BlockJacobianColumns:
      JacobianColumnStep(b, context);
      return;
    case BlockStopped:
    case BlockStoppedOther:
      b->stepResult = 0;
      return;
    case BlockNewtonStep:
      NewtonStep(b, context);
      return;
    case BlockTrialPoint:
    case BlockTrialPointAgain:
      TrialPoint(b, context);
      return;
    // This variant does no last correction, so a block arriving in either state is taken as
    // converged.
    case BlockLastCorrection:
    case BlockLastCorrectionTrial:
      Converge(b);
      return;
    // Moves to the least-squares state first, so a later call stays in this variant.
    case BlockFinalCheck:
      b->state = BlockFinalCheckLeastSquares;
      FinalCheck(b, context);
      return;
    case BlockFinalCheckLeastSquares:
      FinalCheck(b, context);
      return;
    default:
      return;
  }
}
