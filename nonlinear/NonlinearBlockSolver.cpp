// Damped Newton solver for square equation blocks, by reverse communication.
#include <algorithm>
#include <cmath>

#include "nonlinear/BlockSolverCommon.h"
#include "nonlinear/ColumnPivotedLU.h"
#include "nonlinear/LapackBindings.h"

using namespace gb::blocks;

namespace {
// Lower limit for the divisor in row scaling: 1 / 2.2e-308 is about 4.5e307 and still finite,
// while the reciprocal of a subnormal such as 1e-310 would overflow to infinity.
constexpr double kSmallestNormal = 2.2250738585072014e-308;
}  // namespace

namespace gb::blocks {

// Solves J*dx = step in place with the factorisation chosen by useQR; returns
// the solve's inconsistency info (0 when consistent).
std::int32_t NewtonLinearSolve(EquationBlock* b, RuntimeContext* context, std::int32_t n) {
  if (n < 1) return 0;  // an empty system would be an illegal LAPACK argument
  if (b->useQR) {
    // The solver works directly on the block's arrays, so the Jacobian is replaced by its factors
    // and b->step by the solution. Work space, jpvt and ldb must have been prepared before.
    LeastSquaresSolver& ls = b->leastSquares;
    ls.a = b->jacobian;
    ls.b = b->step;
    ls.m = n;
    ls.n = n;
    // dgeqp3_ moves columns with a nonzero entry to the front, so pivots left from the last
    // factorisation would restrict the new choice.
    std::fill(ls.jpvt, ls.jpvt + n, 0);
    LeastSquaresSolver_Factor(&ls);
    LeastSquaresSolver_SolveOrZero(&ls, n);
    // This path reports no inconsistency: a rank-deficient matrix gives the minimum-norm
    // least-squares step, and rank 0 a zero step.
    return 0;
  }
  lu_int nn = n, info = 0;
  ColumnPivotedLU(&nn, &nn, b->jacobian, &nn, b->rowPivots, b->columnPivots, &info);
  const lu_int one = 1;
  if (info > 0) {
    // The negative value records a singular factorisation: SimplifiedSolve sees it as nonzero and
    // takes the column-pivoted solve, while the trial point functions see it as below 1 and still
    // run the damping test.
    SetBlockSolveInfo(context, -info);
    lu_int solveInfo = info;
    ColumnPivotedLU_Solve("N", &nn, &one, b->jacobian, &nn, b->rowPivots, b->columnPivots, b->step, &nn, &solveInfo);
    // An inconsistent system with only part of the columns in use sets retry, which the next
    // solver call handles before anything else.
    if (solveInfo != 0 && b->allColumns == 0) b->retry = 1;
    return solveInfo;
  }
  lapack_int lapackInfo = 0;
  // dgetrs_ knows row exchanges only, so this branch relies on info 0 meaning that no columns were
  // exchanged.
  dgetrs_("N", &nn, &one, b->jacobian, &nn, b->rowPivots, b->step, &nn, &lapackInfo, 1);
  return 0;
}

// Solves with the factorisation of the current iteration into `out`.
void SimplifiedSolve(EquationBlock* b, RuntimeContext* context, std::int32_t n, double* out) {
  // Reuses the factors that NewtonLinearSolve left in b->jacobian, so the branch taken here must
  // match the one taken there and the array must not change in between.
  if (n < 1) return;
  if (b->useQR) {
    LeastSquaresSolveInto(b, out, n);
    return;
  }
  lu_int nn = n;
  const lu_int one = 1;
  if (BlockSolveInfo(context) != 0) {
    lu_int info = 1;
    ColumnPivotedLU_Solve("N", &nn, &one, b->jacobian, &nn, b->rowPivots, b->columnPivots, out, &nn, &info);
  } else {
    lapack_int info = 0;
    dgetrs_("N", &nn, &one, b->jacobian, &nn, b->rowPivots, out, &nn, &info, 1);
  }
}

}  // namespace gb::blocks

namespace {

// Computes the Newton step of a system and leaves it in b->step; the unknowns themselves are not
// written here. An exactly zero residual converges before any scaling or factorisation.
void SystemNewtonStep(EquationBlock* b, RuntimeContext* context) {
  const std::int32_t n = b->equationCount;
  double* f = b->residuals;
  if (ScaledRmsNorm(f, n) == 0.0) {
    Converge(b);
    return;
  }
  SetBlockSolveInfo(context, 0);
  b->dampingReduced = 0;
  // The column scales come first because the row factors are taken from the column-scaled matrix.
  // Both sets are kept, as CheckDampedStep needs them for the simplified step.
  ScaleJacobianColumns(b->jacobian, b->x, b->columnScales, n, n);
  EquilibrateJacobianRows(b->jacobian, f, b->rowScales, n, n);
  std::copy(f, f + n, b->step);
  const std::int32_t info = NewtonLinearSolve(b, context, n);
  // Measured in scaled units, so the tolerance is relative to the size of the unknowns; the step
  // is converted back right after.
  b->stepNorm = ScaledRmsNorm(b->step, n);
  for (std::int32_t i = 0; i < n; ++i) b->step[i] *= b->columnScales[i];

  if (info >= 1) {
    if (ReportInconsistentSystem(b, context, info, n, n)) return;
  } else {
    // A consistent solve goes on to the convergence test.
    if (b->stepNorm < b->tolerance) {
      if (b->stepNorm > 0.0 && !IsValidStepMode(b)) {
        // The small step stays in b->step as a last correction, and the next call converges
        // without testing it.
        b->state = BlockLastCorrection;
        if (b->limitSteps) LimitNewtonStep(b, n, context);
      } else {
        Converge(b);
      }
      return;
    }
    PredictDamping(b, n, b->columnScales);
    if (CountNewtonIteration(b, context, n)) return;
  }
  if (b->limitSteps) LimitNewtonStep(b, n, context);
  b->state = BlockTrialPoint;
}

// Judges the residuals at the trial point. The step is accepted only with result 1, after which a
// new iteration starts with a fresh Jacobian.
void SystemTrialPoint(EquationBlock* b, RuntimeContext* context) {
  const std::int32_t n = b->equationCount;
  if (b->damping >= b->minDamping) {
    if (BlockSolveInfo(context) < 1) {
      b->stepResult = CheckDampedStep(b, n, context);
      if (b->stepResult != 1) return;
    } else if (InconsistentTrialPoint(b, context, n)) {
      return;
    }
    // The accepted step must not be applied a second time, hence the zeros before the Jacobian is
    // requested.
    std::fill(b->step, b->step + n, 0.0);
    b->iteration += 1;
    RequestJacobian(b, context, true);
    return;
  }
  DampingBelowMinimum(b, context, n, n);
}

// The next point of the scalar solver: limited and handed to the calling code.
void ScalarNextPoint(EquationBlock* b, RuntimeContext* context) {
  if (b->limitSteps) LimitNewtonStep(b, 1, context);
}

// Newton's method kept inside a bracket, with bisection as the fallback. bracketHigh holds a point
// with positive residual and bracketLow one with a residual of zero or less, whichever of the two
// is larger.
void ScalarSafeguardedNewton(EquationBlock* b, RuntimeContext* context) {
  double& x = b->x[0];
  const double f = b->residuals[0];
  const double j = b->jacobian[0];
  double dx = b->scalarStep;
  if ((std::fabs(x) + 1.0) * 1e-16 >= std::fabs(dx)) {
    Converge(b);
    return;
  }
  if (f > 0.0)
    b->bracketHigh = x;
  else
    b->bracketLow = x;
  // The Newton target lies inside the bracket when f is between these two products. For x*x - 2 at
  // x = 2 with bracket ends 2 and 0, f = 2 lies between 0 and 8, and the target is 2 - 2/4 = 1.5.
  const double lh = (x - b->bracketHigh) * j;
  const double ll = (x - b->bracketLow) * j;
  // The last condition also rejects a Newton step longer than half the step before, which forces
  // the steps to shrink.
  if ((f >= lh && f >= ll) || (f <= lh && f <= ll) || std::fabs(2.0 * f) > std::fabs(j * b->previousScalarStep)) {
    b->previousScalarStep = dx;
    dx = 0.5 * (b->bracketLow - b->bracketHigh);
    // The unknown is moved to bracketLow so that x - dx is the midpoint: low 0 and high 2 give dx
    // = -1, x = 0 and the next point 1.
    x = 0.5 * (b->bracketLow + b->bracketHigh) + dx;
  } else {
    b->previousScalarStep = dx;
    dx = f / j;
  }
  // A step lost in rounding cannot improve x any more.
  if (x - dx == x) {
    Converge(b);
    return;
  }
  b->scalarStep = dx;
  b->step[0] = dx;
  ScalarNextPoint(b, context);
  if (HasColumns(b)) {
    b->state = BlockScalarJacobian;
    // Column -1 makes the next column step store the base residual; afterwards ScalarStep in mode
    // 2 reads BlockNewtonStep as BlockScalarStep and returns here.
    b->currentColumn = -1;
  } else {
    b->state = BlockScalarStep;
    b->messages->SetEvaluationMode(context, b->blockMode);
  }
}

// The scalar block's scales: the unknown by max(|x|, 1), the equation by the
// scaled derivative (1 when that is zero).
void SetScalarScales(EquationBlock* b, double x, double j) {
  // For x = 200 and j = 0.5 the scales are 200 and 1 / 100 = 0.01.
  b->columnScales[0] = std::max(std::fabs(x), 1.0);
  const double scaled = std::fabs(j * b->columnScales[0]);
  b->rowScales[0] = scaled != 0.0 ? 1.0 / scaled : 1.0;
}

// Gives up plain Newton and asks for a bracket search; the iteration count restarts because the
// search has its own limit.
void ScalarRestartWithBracket(EquationBlock* b) {
  b->scalarMode = 1;
  b->state = BlockRestart;
  b->damping = 1.0;
  b->iteration = 0;
}

// Solves one equation in three modes: 0 is plain Newton, 1 prepares a bracket search, and 2 runs
// that search and then the safeguarded iteration. The states common to all modes are handled
// first, so their order before the mode branches matters.
void ScalarStep(EquationBlock* b, RuntimeContext* context) {
  double& x = b->x[0];
  const double f = b->residuals[0];
  const double j = b->jacobian[0];
  const double tol = b->tolerance;
  std::uint16_t state = b->state;
  if (state == BlockLastCorrection || state == BlockLastCorrectionTrial) {
    Converge(b);
    return;
  }
  if (b->scalarMode == 2 && state == BlockNewtonStep) state = BlockScalarStep;

  // The final residual check (the same in every scalar mode).
  if (state == BlockFinalCheck) {
    // The stored scale may stem from an earlier point, so a failure is checked again with fresh
    // ones. With tol = 1e-6 and f = 1e-4, scale 1 fails the limit 1e-5, but j = 100 at x = 1 gives
    // scale 0.01 and passes.
    if (std::fabs(f) * b->rowScales[0] > 10.0 * tol) {
      SetScalarScales(b, x, j);
      if (std::fabs(f) * b->rowScales[0] > 10.0 * tol) {
        if (b->restartOnFailure) {
          b->state = BlockNewtonStep;
        } else {
          b->messages->ReportResidualNotInImage(b, context, 1);
          b->state = BlockFailed;
        }
        return;
      }
    }
    Converge(b);
    return;
  }

  if (state == BlockBracketSearch) {
    b->iteration += 1;
    const double dx = b->step[0];
    // A sign change between neighbouring points completes the bracket. The new point goes to the
    // end that matches its sign, as ScalarSafeguardedNewton expects, and an older point fills the
    // other end.
    if ((f > 0.0 && b->previousResidual < 0.0) || (f < 0.0 && b->previousResidual > 0.0)) {
      if (f > 0.0) {
        const double oldHigh = b->bracketHigh;
        b->bracketHigh = x;
        b->bracketLow = oldHigh;
      } else {
        const double oldLow = b->bracketLow;
        b->bracketLow = x;
        b->bracketHigh = oldLow;
      }
      // Taking the full bracket width as the previous step lets the first Newton step be up to
      // half as long as the bracket.
      b->previousScalarStep = std::fabs(b->bracketLow - b->bracketHigh);
      b->scalarStep = dx;
      ScalarSafeguardedNewton(b, context);
      return;
    }
    if (b->iteration >= 50) {
      // The first search to run out of its 50 tries sets phase to 1 and restarts; the second one
      // reports the failure.
      if (b->phase == -1) {
        b->phase = 1;
        ScalarRestartWithBracket(b);
      } else {
        b->messages->ReportNoInitialBracket(b, context);
        b->scalarMode = 1;
      }
      return;
    }
    double next = dx;
    // While the residual shrinks the search runs on with a longer step; otherwise it turns round.
    // A step of 1 becomes 2.6 or -1.6, and the latter passes the former point by 0.6.
    if (std::fabs(b->previousResidual) > std::fabs(f)) {
      b->bracketHigh = x;
      next = 2.6 * dx;
    } else {
      b->bracketLow = x;
      next = -1.6 * dx;
    }
    b->previousResidual = f;
    b->step[0] = next;
    ScalarNextPoint(b, context);
    return;
  }

  if (b->scalarMode == 1) {
    if (state != BlockNewtonStep) return;
    // The first search step has a minimum length, which also replaces a Newton step that a zero
    // derivative rules out: x = 3 and tol = 1e-6 give 4e-6.
    const double least = (std::fabs(x) + 1.0) * tol;
    double dx = j != 0.0 ? f / j : least;
    if (std::fabs(dx) < least) dx = least;
    b->bracketHigh = b->bracketLow = x;
    b->previousResidual = f;
    b->iteration += 1;
    b->state = BlockBracketSearch;
    b->scalarMode = 2;
    b->scalarStep = dx;
    b->step[0] = dx;
    ScalarNextPoint(b, context);
    return;
  }

  if (b->scalarMode == 2) {
    if (state == BlockScalarStep) ScalarSafeguardedNewton(b, context);
    return;
  }

  // scalarMode 0: Newton.
  if (state == BlockNewtonStep) {
    // This state only prepares scales and damping; the step itself is computed on the next call,
    // in BlockScalarStep.
    if (f == 0.0) {
      Converge(b);
      return;
    }
    SetScalarScales(b, x, j);
    b->damping = 1.0;
    b->state = BlockScalarStep;
    return;
  }
  if (state == BlockScalarStep) {
    if (j != 0.0) {
      const double dx = f / j;
      b->step[0] = dx;
      b->stepNorm = std::fabs(dx);
      if ((std::fabs(x) + 1.0) * tol > std::fabs(dx)) {
        if (x - dx != x && b->stepNorm > 0.0 && !IsValidStepMode(b)) {
          b->state = BlockLastCorrection;
          if (b->limitSteps) LimitNewtonStep(b, 1, context);
        } else {
          Converge(b);
        }
        return;
      }
      b->iteration += 1;
      // Plain Newton gets ten iterations before the slower but more robust bracket search takes
      // over.
      if (b->iteration <= 10) {
        ScalarNextPoint(b, context);
        if (!HasColumns(b)) b->messages->SetEvaluationMode(context, b->blockMode);
        return;
      }
      ScalarRestartWithBracket(b);
      return;
    }
    // Without a derivative there is no Newton step, so the block is either solved already or needs
    // a bracket.
    if (f == 0.0) {
      Converge(b);
      return;
    }
    ScalarRestartWithBracket(b);
    return;
  }
}

}  // namespace

void ScaleJacobianColumns(double* jacobian, const double* x, double* columnScales, std::int32_t rows,
                          std::int32_t columns) {
  for (std::int32_t j = 0; j < columns; ++j) ScaleJacobianColumn(jacobian, j, rows, x[j], columnScales);
}

// Same scaling as ScaleJacobianColumns, for unknowns that are reached through one pointer each
// instead of a contiguous array.
void ScaleJacobianColumnsIndirect(double* jacobian, double* const* x, double* columnScales, std::int32_t rows,
                                  std::int32_t columns) {
  for (std::int32_t j = 0; j < columns; ++j) ScaleJacobianColumn(jacobian, j, rows, *x[j], columnScales);
}

// Divides each row and its residual by the row's largest magnitude, which leaves the solution
// unchanged: row {2, -4} with f = 8 becomes {0.5, -1} with f = 2 and scale 0.25. A zero row keeps
// its residual and scale 1.
void EquilibrateJacobianRows(double* jacobian, double* f, double* rowScales, std::int32_t rows,
                             std::int32_t columns) {
  for (std::int32_t i = 0; i < rows; ++i) {
    double big = 0.0;
    for (std::int32_t j = 0; j < columns; ++j)
      big = std::max(big, std::fabs(jacobian[static_cast<std::ptrdiff_t>(j) * rows + i]));
    if (big > 0.0) {
      const double r = 1.0 / std::max(big, kSmallestNormal);
      for (std::int32_t j = 0; j < columns; ++j) jacobian[static_cast<std::ptrdiff_t>(j) * rows + i] *= r;
      f[i] *= r;
      rowScales[i] = r;
    } else {
      rowScales[i] = 1.0;
    }
  }
}

std::int32_t SwitchBlockLinearSolver(EquationBlock* b) {
  SwitchLinearSolver(b);
  // The new state is returned, so the caller has to store it.
  return BlockRestart;
}

// Finite differences by column as in the mapped variant, but the displacement is handed over
// through b->step and x is not touched. Clearing the step on each call ensures that only one
// unknown is displaced at a time.
void JacobianColumnStep(EquationBlock* b, RuntimeContext* context) {
  const std::int32_t m = b->equationCount, n = b->unknownCount;
  b->messages->SetEvaluationMode(context, "jacobian");
  std::fill(b->step, b->step + std::max(m, n), 0.0);
  if (b->currentColumn >= 0) {
    const std::int32_t c = b->allColumns ? b->currentColumn : b->columnList[b->currentColumn];
    double* col = b->jacobian + static_cast<std::ptrdiff_t>(c) * m;
    for (std::int32_t i = 0; i < m; ++i) col[i] = (b->residuals[i] - b->baseResiduals[i]) / b->increment;
  } else {
    std::copy(b->residuals, b->residuals + m, b->baseResiduals);
  }
  b->currentColumn += 1;
  const bool more = b->allColumns ? b->currentColumn < n : b->currentColumn < b->columnCount;
  if (more) {
    const std::int32_t c = b->allColumns ? b->currentColumn : b->columnList[b->currentColumn];
    b->increment = b->increments[c];
    // Steps are subtracted from the unknowns, so the negative sign gives x + increment.
    b->step[c] = -b->increment;
    b->state = BlockJacobianColumns;
    return;
  }
  b->state = BlockNewtonStep;
  b->messages->SetEvaluationMode(context, b->blockMode);
}

// Tests a damped step by the simplified Newton step, which combines the new residuals with the old
// factorisation. The result tells the caller how to go on: 0 is converged, 4 asks for a last
// correction, and the helpers supply the other values.
std::int32_t CheckDampedStep(EquationBlock* b, std::int32_t n, RuntimeContext* context) {
  const double lambda = b->damping;
  double a = 0.0;
  if (n == 1) {
    const double s = b->columnScales[0];
    // For a single equation NewtonStepMapped leaves the Jacobian unscaled and unfactorised, so a
    // plain division is enough.
    b->trialStep[0] = b->residuals[0] / b->jacobian[0];
    b->trialStepNorm = std::fabs(b->trialStep[0]);
    a = std::fabs((lambda - 1.0) * b->step[0] + b->trialStep[0] * s) / s;
  } else {
    // The factors belong to the row-scaled system, so the new residuals need the same row scales
    // before the solve.
    for (std::int32_t i = 0; i < n; ++i) b->trialStep[i] = b->residuals[i] * b->rowScales[i];
    SimplifiedSolve(b, context, n, b->trialStep);
    b->trialStepNorm = ScaledRmsNorm(b->trialStep, n);
    for (std::int32_t i = 0; i < n; ++i) {
      b->trialStep[i] *= b->columnScales[i];
      b->stepDifference[i] = (lambda - 1.0) * b->step[i] + b->trialStep[i];
    }
    a = ScaledNorm(b->stepDifference, b->columnScales, n);
  }
  const double half = 0.5 * b->stepNorm * lambda * lambda;
  // Estimates the damping that the nonlinearity allows: stepNorm 1, lambda 0.5 and a = 0.25 give
  // 0.125 / 0.25 = 0.5. The cap also avoids a division by zero when a vanishes.
  const double mu = (a * 1e35 <= half) ? 1e35 : half / a;
  const std::int32_t eventMode = EventMode(context);
  bool failed = false;
  // Mode 0 demands a clear decrease, to 0.75 of the step norm for lambda 1 and 0.875 for lambda
  // 0.5. Mode 1 accepts any decrease, and other modes skip the test.
  if (eventMode == 0)
    failed = b->trialStepNorm / b->stepNorm > 1.0 - lambda / 4.0;
  else if (eventMode == 1)
    failed = b->trialStepNorm >= b->stepNorm;
  if (failed) return RetryWithLessDamping(b, lambda, mu);
  const double predicted = std::min(1.0, mu);
  // Only a full, undamped step may end the iteration, because a short one can look small without
  // being near the solution.
  if (lambda == 1.0 && predicted == 1.0 && b->state == BlockTrialPoint && b->trialStepNorm <= b->tolerance) {
    if (b->trialStepNorm > 0.0 && !IsValidStepMode(b)) {
      b->state = BlockLastCorrectionTrial;
      return 4;
    }
    b->state = BlockConverged;
    return 0;
  }
  return RaiseDampingOrAccept(b, lambda, predicted);
}

// Shortens the whole step by a single factor so that its direction is kept. A null bounds array
// means that no unknown has that bound.
void LimitNewtonStep(EquationBlock* b, std::int32_t n, RuntimeContext* context) {
  double a = 1.0;
  b->boundsDamping = a;
  for (std::int32_t i = 0; i < n; ++i) {
    LimitStepAtBounds(b, context, i, -1, b->hasLower != nullptr && b->hasLower[i],
                      b->hasUpper != nullptr && b->hasUpper[i], b->x[i], b->step[i], a);
    if (a == 0.0) {
      b->boundsDamping = a;
      b->messages->ReportBorderExceeded(b, context, i);
      break;
    }
  }
  b->boundsDamping = a;
}

// Runs one state per call and returns to the caller for the next evaluation. Retries come first,
// then the states shared by scalar blocks and systems, and only then does a single equation branch
// off to ScalarStep.
void SolveNonlinearBlock(EquationBlock* b, RuntimeContext* context) {
  const std::int32_t n = b->equationCount;
  if (b->retry) {
    // Plain scalar Newton has no damping to reduce, so a retry moves it to the bracket search with
    // a new Jacobian.
    if (n == 1 && b->scalarMode == 0) {
      b->scalarMode = 1;
      RequestJacobian(b, context, false);
      return;
    }
    b->damping *= 0.5;
    if (b->damping < b->minDamping) {
      b->messages->ReportDampingTooSmall(b, context, n);
      return;
    }
    b->retry = 0;
    b->stepSign = -1.0;
    // Unlike the mapped solver, a retry returns here without running the state, so the caller
    // first evaluates again with the halved damping.
    return;
  }
  b->stepSign = 1.0;
  if (n == 1) b->damping = 1.0;
  switch (b->state) {
    case BlockJacobianColumns:
      JacobianColumnStep(b, context);
      return;
    case BlockStopped:
    case BlockStoppedOther:
      b->stepResult = 0;
      return;
    default:
      break;
  }
  if (n == 1) {
    ScalarStep(b, context);
    return;
  }
  switch (b->state) {
    case BlockNewtonStep:
      SystemNewtonStep(b, context);
      return;
    case BlockTrialPoint:
    case BlockTrialPointAgain:
      SystemTrialPoint(b, context);
      return;
    case BlockLastCorrection:
    case BlockLastCorrectionTrial:
      Converge(b);
      return;
    case BlockFinalCheck:
      FinalResidualCheck(b, context);
      return;
    default:
      return;
  }
}
