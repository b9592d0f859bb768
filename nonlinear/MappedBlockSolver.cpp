// Index-mapped equation blocks: the unknowns are selected among candidates
// (dynamic state selection); the solver re-selects them by a pivoting
// elimination and writes the trial points itself.
#include <algorithm>
#include <cmath>
#include <vector>

#include "nonlinear/BlockSolverCommon.h"

using namespace gb::blocks;

namespace {

// Candidate placed at each selection position (selected ones first).
std::vector<std::int32_t> CandidatesByPosition(const SelectionMap* map, std::int32_t candidates) {
  // Inverts the map from candidate to position. Entries outside 0..candidates-1 are ignored, and a
  // position that no candidate claims stays -1.
  std::vector<std::int32_t> at(static_cast<std::size_t>(candidates), -1);
  for (std::int32_t k = 0; k < candidates; ++k) {
    const std::int32_t pos = map->entries[k];
    if (pos >= 0 && pos < candidates) at[pos] = k;
  }
  return at;
}

// Gaussian elimination of the m x f copy with column pivoting by largest
// weighted magnitude; perm receives the candidate order, pivots first.
void EliminateWithColumnPivoting(EquationBlock* b, const SelectionMap* map, std::int32_t candidates,
                                 bool preferCurrent, std::vector<std::int32_t>& perm, bool* differs) {
  // Works on a copy so that mappedJacobian stays intact for the later gathering of columns.
  // Columns are not moved either: perm alone records the exchanges, and rows are taken in their
  // given order.
  const std::int32_t m = b->equationCount;
  double* a = b->mappedJacobianCopy;
  std::copy(b->mappedJacobian, b->mappedJacobian + static_cast<std::ptrdiff_t>(m) * candidates, a);
  perm.resize(static_cast<std::size_t>(candidates));
  for (std::int32_t k = 0; k < candidates; ++k) perm[k] = k;
  auto at = [&](std::int32_t r, std::int32_t c) -> double& { return a[static_cast<std::ptrdiff_t>(c) * m + r]; };
  if (differs != nullptr) *differs = false;
  for (std::int32_t i = 0; i < m && i < candidates; ++i) {
    std::int32_t best = i;
    // Starting below zero makes an all-zero row still pick a candidate, the first one left, so
    // perm remains a complete permutation.
    double bestValue = -1.0;
    for (std::int32_t p = i; p < candidates; ++p) {
      const std::int32_t c = perm[p];
      // The small handicap keeps the current selection on near ties: 1.005 outside the selection
      // counts as 0.995 and loses to a selected 1.0, while 1.02 counts as 1.0098 and wins.
      const double weight = (!preferCurrent || map->entries[c] < m) ? 1.0 : 0.99;
      const double v = weight * std::fabs(at(i, c));
      if (v > bestValue) {
        bestValue = v;
        best = p;
      }
    }
    std::swap(perm[i], perm[best]);
    const std::int32_t pc = perm[i];
    if (differs != nullptr && map->entries[pc] >= m) *differs = true;
    const double pivot = at(i, pc);
    // A zero pivot means that the rest of this row is zero for all remaining candidates, so there
    // is nothing to eliminate with and the division below must be avoided.
    if (pivot == 0.0) continue;
    for (std::int32_t r = i + 1; r < m; ++r) {
      const double factor = at(r, pc) / pivot;
      if (factor == 0.0) continue;
      for (std::int32_t p = i; p < candidates; ++p) at(r, perm[p]) -= factor * at(i, perm[p]);
    }
  }
}

// Moves the selected candidates only; those at position m or above keep their values. The base may
// be candidateUnknowns itself, since each entry is read just before it alone is written.
void ApplyStep(EquationBlock* b, const SelectionMap* map, std::int32_t candidates, const double* base, double factor) {
  const std::int32_t m = b->equationCount;
  for (std::int32_t k = 0; k < candidates; ++k) {
    const std::int32_t j = map->entries[k];
    if (j < m) b->candidateUnknowns[k] = base[k] - factor * b->step[j];
  }
}

// Performs one Newton step: gather the selected columns, solve for the step, then either converge,
// make a last correction or write a damped trial point. The gathering comes first because it fills
// b->jacobian and may change the map that all later calls use.
void NewtonStepMapped(EquationBlock* b, SelectionMap* map, RuntimeContext* context) {
  const std::int32_t candidates = b->unknownCount, m = b->equationCount;
  DenseLuWithPivoting(b, map, context, candidates - m, candidates);
  SetBlockSolveInfo(context, 0);
  b->dampingReduced = 0;
  // No equations: nothing to solve (and no empty system for the LU).
  if (m == 0) {
    Converge(b);
    return;
  }
  std::int32_t info = 0;
  if (m == 1) {
    const double j = b->jacobian[0], f = b->residuals[0];
    b->columnScales[0] = 1.0;
    b->rowScales[0] = 1.0;
    // With a zero derivative no step exists: a residual of up to about 4.4e-13 counts as solved,
    // and a larger one is treated as an inconsistent system.
    if (j == 0.0) {
      b->step[0] = 0.0;
      if (std::fabs(f) > 4.44089209850063e-13) {
        info = 1;
      } else {
        Converge(b);
        return;
      }
    } else {
      b->step[0] = f / j;
    }
    b->stepNorm = std::fabs(b->step[0]);
  } else {
    // Columns are scaled before rows, so that the row factors fit the column-scaled matrix. The
    // residuals are scaled along with the rows and only then copied as the right-hand side.
    ScaleJacobianColumnsMapped(b, map, m, candidates);
    EquilibrateJacobianRows(b->jacobian, b->residuals, b->rowScales, m, m);
    std::copy(b->residuals, b->residuals + m, b->step);
    info = NewtonLinearSolve(b, context, m);
    // The norm is taken while the step is still in scaled units; the loop after it returns the
    // step to the units of the unknowns.
    b->stepNorm = ScaledRmsNorm(b->step, m);
    for (std::int32_t i = 0; i < m; ++i) b->step[i] *= b->columnScales[i];
  }
  if (info >= 1) {
    if (ReportInconsistentSystem(b, context, info, m, m)) return;
  } else {
    if (b->stepNorm < b->tolerance) {
      // A tiny but nonzero step is still applied once, without damping, and the next call then
      // finds BlockLastCorrection and converges.
      if (b->stepNorm > 0.0 && !IsValidStepMode(b)) {
        LimitNewtonStepMapped(b, map, candidates, context);
        ApplyStep(b, map, candidates, b->candidateUnknowns, b->boundsDamping);
        b->state = BlockLastCorrection;
      } else {
        Converge(b);
      }
      return;
    }
    PredictDamping(b, m, b->columnScales);
    if (CountNewtonIteration(b, context, candidates)) return;
  }
  if (b->limitSteps)
    LimitNewtonStepMapped(b, map, candidates, context);
  else
    b->boundsDamping = 1.0;
  // Both factors shorten the step: damping 0.5 and boundsDamping 0.8 move the selected unknowns by
  // 0.4 of it. That is why boundsDamping is reset to 1 when limits are off.
  ApplyStep(b, map, candidates, b->candidateUnknowns, b->damping * b->boundsDamping);
  b->state = BlockTrialPoint;
}

void TrialPointMapped(EquationBlock* b, SelectionMap* map, RuntimeContext* context) {
  const std::int32_t candidates = b->unknownCount, m = b->equationCount;
  if (b->damping >= b->minDamping) {
    if (BlockSolveInfo(context) < 1) {
      // Result 1 alone goes on to the next iteration with a new Jacobian; any other result returns
      // to the caller at once.
      b->stepResult = CheckDampedStepMapped(b, map, m, candidates, context);
      if (b->stepResult != 1) return;
    } else if (InconsistentTrialPoint(b, context, m)) {
      return;
    }
    std::fill(b->step, b->step + std::max(m, candidates), 0.0);
    b->iteration += 1;
    RequestJacobian(b, context, true);
    return;
  }
  DampingBelowMinimum(b, context, m, m);
}

}  // namespace

// Builds the Jacobian of all candidates by finite differences, one column per call. The call with
// currentColumn -1 stores the base residuals; each later one finishes the column displaced before
// and displaces the next.
void JacobianColumnStepMapped(EquationBlock* b, RuntimeContext* context) {
  const std::int32_t m = b->equationCount, candidates = b->unknownCount;
  b->messages->SetEvaluationMode(context, "jacobian");
  if (b->currentColumn >= 0) {
    const std::int32_t c = b->allColumns ? b->currentColumn : b->columnList[b->currentColumn];
    double* col = b->mappedJacobian + static_cast<std::ptrdiff_t>(c) * m;
    // If the residual grows from 3 to 3.000004 for an increment of 1e-6, the entry becomes 4.
    for (std::int32_t i = 0; i < m; ++i) col[i] = (b->residuals[i] - b->baseResiduals[i]) / b->increments[c];
    // Here b->increment holds the saved value of the unknown, not the displacement, so the restore
    // is exact and free of rounding.
    b->candidateUnknowns[c] = b->increment;
  } else {
    std::copy(b->residuals, b->residuals + m, b->baseResiduals);
  }
  b->currentColumn += 1;
  const bool more = b->allColumns ? b->currentColumn < candidates : b->currentColumn < b->columnCount;
  if (more) {
    const std::int32_t c = b->allColumns ? b->currentColumn : b->columnList[b->currentColumn];
    b->increment = b->candidateUnknowns[c];
    b->candidateUnknowns[c] += b->increments[c];
    b->state = BlockJacobianColumns;
    return;
  }
  b->state = BlockNewtonStep;
  b->messages->SetEvaluationMode(context, b->blockMode);
}

// Only tests the selection: the map entries stay as they are, the permutation is dropped, and
// reselectPending tells whether a pivot fell on a candidate that is not selected.
void SelectPivotColumnsPreferCurrent(EquationBlock* b, SelectionMap* map, std::int32_t /*notSelected*/,
                                     std::int32_t candidates) {
  map->reselectPending = 0;
  std::vector<std::int32_t> perm;
  bool differs = false;
  EliminateWithColumnPivoting(b, map, candidates, true, perm, &differs);
  if (differs) map->reselectPending = 1;
}

// Makes the new selection, with no preference for the old one. The map becomes the inverse of
// perm: with m = 1 and perm = {2, 0, 1}, candidate 2 gets position 0 and is selected, while
// candidates 0 and 1 get positions 1 and 2.
void SelectPivotColumns(EquationBlock* b, SelectionMap* map, std::int32_t /*notSelected*/, std::int32_t candidates) {
  std::vector<std::int32_t> perm;
  EliminateWithColumnPivoting(b, map, candidates, false, perm, nullptr);
  if (b->mappedPermutation != nullptr) std::copy(perm.begin(), perm.end(), b->mappedPermutation);
  // Pivot columns become the selection; the rest are listed after them.
  for (std::int32_t p = 0; p < candidates; ++p) map->entries[perm[p]] = p;
  map->selectionDone = 1;
}

// Settles the selection and gathers its columns into the square b->jacobian; the factorisation
// itself happens later in NewtonLinearSolve.
void DenseLuWithPivoting(EquationBlock* b, SelectionMap* map, RuntimeContext* context, std::int32_t notSelected,
                         std::int32_t candidates) {
  const std::int32_t m = b->equationCount;
  const bool eventIteration = context != nullptr && context->eventIterationActive;
  // A change already pending is not tested again during an event iteration, because the test would
  // first clear the flag.
  if (!(map->reselectPending && eventIteration)) SelectPivotColumnsPreferCurrent(b, map, notSelected, candidates);
  if (map->reselectPending) {
    if (eventIteration) {
      SelectPivotColumns(b, map, notSelected, candidates);
      map->reselectPending = 0;
      // Values of every candidate in selection order; the not selected ones
      // keep the values of their unknowns.
      for (std::int32_t k = 0; k < candidates; ++k) b->mappedValues[map->entries[k]] = b->candidateUnknowns[k];
      context->discreteEventFlag = 1;
    } else if (context != nullptr) {
      // Outside an event iteration the selection must not change, so the wish is only signalled
      // and reselectPending stays set for a later call.
      context->stateSelectionChanged = 1;
    }
  }
  // The inverse map is built after any re-selection; column j of the Jacobian must belong to the
  // candidate now at position j.
  const std::vector<std::int32_t> at = CandidatesByPosition(map, candidates);
  for (std::int32_t j = 0; j < m; ++j) {
    const std::int32_t k = at[j];
    double* dest = b->jacobian + static_cast<std::ptrdiff_t>(j) * m;
    // A position without a candidate gets a zero column, as the array would otherwise keep data of
    // an earlier iteration.
    if (k < 0) {
      std::fill(dest, dest + m, 0.0);
      continue;
    }
    std::copy(b->mappedJacobian + static_cast<std::ptrdiff_t>(k) * m,
              b->mappedJacobian + static_cast<std::ptrdiff_t>(k + 1) * m, dest);
  }
}

// The column index is the position j, but the value that sets the scale is that of candidate k;
// the two differ whenever the map is not the identity.
void ScaleJacobianColumnsMapped(EquationBlock* b, SelectionMap* map, std::int32_t rows, std::int32_t count) {
  const std::int32_t m = b->equationCount;
  for (std::int32_t k = 0; k < count; ++k) {
    const std::int32_t j = map->entries[k];
    if (j >= m) continue;
    ScaleJacobianColumn(b->jacobian, j, rows, b->candidateUnknowns[k], b->columnScales);
  }
}

// Finds one common factor for the whole step, which keeps its direction. Bounds and values are
// indexed by candidate k, the step by position j.
void LimitNewtonStepMapped(EquationBlock* b, SelectionMap* map, std::int32_t count, RuntimeContext* context) {
  const std::int32_t m = b->equationCount;
  double a = 1.0;
  b->boundsDamping = a;
  for (std::int32_t k = 0; k < count; ++k) {
    const std::int32_t j = map->entries[k];
    if (j >= m) continue;
    LimitStepAtBounds(b, context, k, j, b->hasLower[k], b->hasUpper[k], b->candidateUnknowns[k], b->step[j], a);
    // A factor of zero leaves no room to move, so the search ends there and the candidate that
    // blocks the step is reported.
    if (a == 0.0) {
      b->boundsDamping = a;
      b->messages->ReportBorderExceeded(b, context, k);
      break;
    }
  }
  b->boundsDamping = a;
}

std::int32_t CheckDampedStepMapped(EquationBlock* b, SelectionMap* map, std::int32_t n, std::int32_t count,
                                   RuntimeContext* context) {
  const std::int32_t result = CheckDampedStep(b, n, context);
  // The trial point is rebuilt from the saved unknowns, because candidateUnknowns already contains
  // the previous trial step and would otherwise move twice.
  if (result == 5) ApplyStep(b, map, count, b->savedUnknowns, b->boundsDamping * b->damping);
  return result;
}

// Carries out one state per call and then returns, so that the caller can evaluate what the new
// state needs. A retry halves the damping first, for example from 0.5 to 0.25, and then still runs
// the current state.
void SolveNonlinearBlockMapped(EquationBlock* b, SelectionMap* map, RuntimeContext* context) {
  if (b->retry) {
    b->damping *= 0.5;
    if (b->damping < b->minDamping) {
      b->messages->ReportDampingTooSmall(b, context, b->equationCount);
      return;
    }
    b->retry = 0;
    b->stepSign = -1.0;
  } else {
    b->stepSign = 1.0;
  }
  switch (b->state) {
    case BlockJacobianColumns:
      JacobianColumnStepMapped(b, context);
      return;
    case BlockStopped:
    case BlockStoppedOther:
      b->stepResult = 0;
      return;
    case BlockNewtonStep:
      NewtonStepMapped(b, map, context);
      return;
    case BlockTrialPoint:
    case BlockTrialPointAgain:
      TrialPointMapped(b, map, context);
      return;
    // NewtonStepMapped has already written the corrected unknowns, so only the convergence is left
    // to record.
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
