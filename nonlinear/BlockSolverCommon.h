#pragma once
// Helpers shared by the square, rectangular and index-mapped block solvers.

#include <cmath>
#include <cstddef>
#include <cstring>

#include "nonlinear/BlockMessageTable.h"
#include "nonlinear/EquationBlock.h"
#include "runtime/RuntimeContext.h"

namespace gb::blocks {

inline bool IsValidStepMode(const EquationBlock* b) {
  return b->blockMode != nullptr && std::strcmp(b->blockMode, "validStep") == 0;
}

inline bool HasColumns(const EquationBlock* b) { return b->columnCount > 0 || b->allColumns != 0; }

// A new Jacobian: by columns when there are any, else a Newton step at once.
inline void RequestJacobian(EquationBlock* b, RuntimeContext* context, bool setMode) {
  if (HasColumns(b)) {
    b->state = BlockJacobianColumns;
    b->currentColumn = -1;
  } else {
    b->state = BlockNewtonStep;
    if (setMode) b->messages->SetEvaluationMode(context, b->blockMode);
  }
}

// The preliminary phase failed: go on in the final phase from the start.
inline void RestartInFinalPhase(EquationBlock* b, RuntimeContext* context) {
  b->phase = 1;
  RequestJacobian(b, context, false);
  b->iteration = 0;
  b->damping = 1.0;
}

// Switch once between the LU and least squares; the caller restarts the block.
inline void SwitchLinearSolver(EquationBlock* b) {
  b->solverSwitch = -1;
  b->dampingPredictionOff = 0;
  b->useQR = b->useQR ? 0 : 1;
  b->damping = 1.0;
  b->iteration = 0;
  b->state = BlockRestart;
  b->retry = 0;
}

// Scales Jacobian column j by the magnitude of its unknown's value when that
// exceeds 1, and records the scale.
inline void ScaleJacobianColumn(double* jacobian, std::int32_t j, std::int32_t rows, double value,
                                double* columnScales) {
  const double s = std::fabs(value);
  if (s > 1.0) {
    double* col = jacobian + static_cast<std::ptrdiff_t>(j) * rows;
    for (std::int32_t i = 0; i < rows; ++i) col[i] *= s;
    columnScales[j] = s;
  } else {
    columnScales[j] = 1.0;
  }
}

inline void Converge(EquationBlock* b) {
  b->stepResult = 0;
  b->state = BlockConverged;
}

// Solves into rhs (n values) with the current least-squares factorisation, zero
// without rank; the solver's right-hand side is the step again afterwards.
inline void LeastSquaresSolveInto(EquationBlock* b, double* rhs, std::int32_t n) {
  LeastSquaresSolver& ls = b->leastSquares;
  ls.b = rhs;
  LeastSquaresSolver_SolveOrZero(&ls, n);
  ls.b = b->step;
}

// Newton system of the square solvers: solves J*dx = step in place with the LU
// or least squares (useQR); returns the inconsistency info of the solve.
std::int32_t NewtonLinearSolve(EquationBlock* b, RuntimeContext* context, std::int32_t n);
// Solves with the factorisation of the current iteration into `out`.
void SimplifiedSolve(EquationBlock* b, RuntimeContext* context, std::int32_t n, double* out);

// A Newton system with no consistent solution (info >= 1, m x n): reported,
// and the linear solver switched where the block allows it; returns true when
// it was switched and the step ends here.
bool ReportInconsistentSystem(EquationBlock* b, RuntimeContext* context, std::int32_t info, std::int32_t m,
                              std::int32_t n);
// Damping predicted from the change of the Newton step since the last trial
// point, measured with `weights` (nullptr: unweighted).
void PredictDamping(EquationBlock* b, std::int32_t n, const double* weights);
// Counts a Newton iteration against the limit; returns true when the step ends
// here (restart in the final phase, solver switch or too many steps).
bool CountNewtonIteration(EquationBlock* b, RuntimeContext* context, std::int32_t count);
// A trial point after an inconsistent solve; returns true when the step ends
// here, else the trial is taken with the step norms reset.
bool InconsistentTrialPoint(EquationBlock* b, RuntimeContext* context, std::int32_t count);
// The damping fell below its minimum: restart in the final phase, switch the
// linear solver, give up, or go on without damping prediction.
void DampingBelowMinimum(EquationBlock* b, RuntimeContext* context, std::int32_t count, std::int32_t rows);
// A damped trial that did not reduce the step enough: the damping at most
// halves (to the prediction mu when smaller), not below its minimum unless it
// was there already; returns 5 (trial again).
std::int32_t RetryWithLessDamping(EquationBlock* b, double lambda, double mu);
// A damped trial that passed: again with the predicted damping when that is
// four times larger and the damping was not reduced in this step (5), else
// the step is accepted (1).
std::int32_t RaiseDampingOrAccept(EquationBlock* b, double lambda, double predicted);
// The scaled residual check after the last correction of a square block.
void FinalResidualCheck(EquationBlock* b, RuntimeContext* context);
// Keeps x - a*dx off the bounds k of one unknown: a full step across a bound
// cuts a to half the way there (reported for the unknown, or for the mapped
// candidate k with its step entry when mappedEntry >= 0), then a shrinks
// tenfold until the point is off the bound. Returns true when a full step
// crossed a bound.
bool LimitStepAtBounds(EquationBlock* b, RuntimeContext* context, std::int32_t k, std::int32_t mappedEntry,
                       bool hasLower, bool hasUpper, double x, double dx, double& a);

inline std::int32_t BlockSolveInfo(const RuntimeContext* c) { return c != nullptr ? c->blockSolveInfo : 0; }
inline void SetBlockSolveInfo(RuntimeContext* c, std::int32_t v) {
  if (c != nullptr) c->blockSolveInfo = v;
}
inline std::int32_t EventMode(const RuntimeContext* c) { return c != nullptr ? c->eventMode : 0; }

}  // namespace gb::blocks
