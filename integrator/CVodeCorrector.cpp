// Nonlinear corrector: modified Newton iteration with the damped retry and the
// extended iteration near convergence, and the fixed-point iteration of Adams.
#include <algorithm>
#include <cmath>

#include "integrator/CVode.h"
#include "integrator/CVodeInternal.h"

namespace {

// Finds the correction to the predicted state history[0] that satisfies the implicit equation of
// the current step. CVNewtonSolve evaluates the right-hand side at the prediction, renews the
// linear-solver set-up when it is due and zeroes the correction before CVNewtonCorrector iterates;
// a CV_CORR_RETRY from there brings it round again with a forced set-up. CVFixedPointSolve needs
// no linear solver and reports its failures directly. Both work through the record's correction,
// workVector and yCurrent, and rely on h or gamma, inverseL1, ewt and testQuantities being set for
// the step beforehand.
constexpr double kRateDamping = 0.3;
constexpr double kDivergence = 2.0;
constexpr double kRetryWindowHigh = 1.5;
constexpr double kRetryDamping = 0.5;
constexpr double kExtendedDcon = 1.1;
constexpr int kExtendedIterations = 5;
constexpr int kSetupAge = 20;
constexpr double kGammaChange = 0.3;

// A retry is worth it only while the Jacobian in use is an old one; once the set-up has marked it
// current, the same failure goes back to the caller, so the loop in CVNewtonSolve does not repeat
// it.
int StaleOr(IntegratorMemory* mem, int otherwise) {
  return (mem->jacobianCurrent == 0 && mem->setupPresent == 1) ? CV_CORR_RETRY : otherwise;
}

// Components of constant states: derivative exactly 0 and the whole history exactly 0.
void ZeroConstantComponents(IntegratorMemory* mem, N_Vector b) {
  double* bd = N_VGetArrayPointer(b);
  const double* fd = N_VGetArrayPointer(mem->rhsVector);
  const sunindextype n = N_VGetLength(b);
  const int q = mem->order;
  const double uround = mem->unitRoundoff;
  // The history arrays once, not once per candidate component.
  const double* history[CV_HISTORY_SIZE];
  // Shifted by one: slot 0 holds history[1], since history[0] is the predicted value itself and
  // may be nonzero for a constant state.
  for (int j = 1; j <= q; ++j) history[j - 1] = N_VGetArrayPointer(mem->history[j]);
  for (sunindextype i = 0; i < n; ++i) {
    if (!(fd[i] == 0.0 && std::fabs(bd[i]) < uround)) continue;
    bool constant = true;
    for (int j = 0; j < q && constant; ++j) constant = history[j][i] == 0.0;
    if (constant) bd[i] = 0.0;
  }
}

}  // namespace

int CVNewtonSolve(IntegratorMemory* mem, int attemptFlag) {
  bool setupDue = false;
  if (mem->setupPresent) {
    // For example, a set-up made at step 40 is renewed at step 60, or sooner if gammaRatio reaches
    // 1.35, which is 0.35 away from 1.
    setupDue = attemptFlag == CV_PREV_CONV_FAIL || attemptFlag == CV_PREV_ERR_FAIL ||
               mem->numSteps == 0 || mem->numSteps >= mem->lastSetupStep + kSetupAge ||
               std::fabs(mem->gammaRatio - 1.0) > kGammaChange;
  } else {
    mem->convergenceRate = 1.0;
  }
  int convfail = (attemptFlag == CV_FIRST_CALL || attemptFlag == CV_PREV_ERR_FAIL) ? CV_NO_FAILURES
                                                                                  : CV_FAIL_OTHER;
  for (;;) {
    // Evaluated again on a retry too, because the corrector overwrites rhsVector with values at
    // later iterates.
    int r = mem->f(mem->tcur, mem->history[0], mem->rhsVector, mem->rhsData);
    mem->numRhsEvals++;
    if (r < 0) return CV_RHSFUNC_FAIL;
    if (r > 0) return CV_CORR_RHS_RECVR;
    if (setupDue) {
      // The last three vectors are lent as scratch space, so correction may be zeroed only after
      // this call.
      r = mem->linearSetup(mem, convfail, mem->history[0], mem->rhsVector, &mem->jacobianCurrent,
                           mem->correction, mem->yCurrent, mem->workVector);
      mem->numLinSolvSetups++;
      mem->gammaAtSetup = mem->gamma;
      mem->lastSetupStep = mem->numSteps;
      mem->convergenceRate = 1.0;
      mem->gammaRatio = 1.0;
      if (r < 0) return CV_LSETUP_FAIL;
      if (r > 0) return CV_CORR_CONV_FAIL;
      setupDue = false;
    }
    N_VConst(0.0, mem->correction);
    // Neither linear solver reads the iterate it is given, and the corrector
    // writes yCurrent before any evaluation: only the trace shows this copy.
    if (mem->traceFunction != nullptr && mem->traceBuffersAllocated)
      N_VScale(1.0, mem->history[0], mem->yCurrent);
    r = CVNewtonCorrector(mem);
    if (r != CV_CORR_RETRY) return r;
    setupDue = true;
    convfail = CV_FAIL_BAD_J;
  }
}

int CVNewtonCorrector(IntegratorMemory* mem) {
  mem->correctorIterations = 0;
  int m = 0;
  double delp = 0.0;
  const bool tracing = mem->traceFunction != nullptr && mem->traceBuffersAllocated;
  for (;;) {
    N_VLinearSum(mem->inverseL1, mem->history[1], 1.0, mem->correction, mem->workVector);
    // workVector now holds the residual gamma*f - (inverseL1*history[1] + correction); linearSolve
    // replaces it in place with the Newton update.
    N_VLinearSum(mem->gamma, mem->rhsVector, -1.0, mem->workVector, mem->workVector);
    if (tracing) {
      CVTraceIterationRow(mem, mem->stateTrace, m, mem->yCurrent);
      CVTraceIterationRow(mem, mem->derivativeTrace, m, mem->rhsVector);
      CVTraceIterationRow(mem, mem->residualTrace, m, mem->workVector);
    }
    int r = mem->linearSolve(mem, mem->workVector, mem->ewt, mem->yCurrent, mem->rhsVector);
    mem->numNonlinIters++;
    if (r < 0) return CV_LSOLVE_FAIL;
    if (tracing) CVTraceIterationRow(mem, mem->newtonUpdateTrace, m, mem->workVector);
    if (r > 0) return StaleOr(mem, CV_CORR_CONV_FAIL);

    ZeroConstantComponents(mem, mem->workVector);
    if (mem->dampedRetry == 1) N_VScale(kRetryDamping, mem->workVector, mem->workVector);

    const double del = N_VWrmsNorm(mem->workVector, mem->ewt);
    N_VLinearSum(1.0, mem->correction, 1.0, mem->workVector, mem->correction);
    N_VLinearSum(1.0, mem->history[0], 1.0, mem->correction, mem->yCurrent);
    // delp is set only after a first pass, hence the guard. With an old rate of 1, del 0.02 and
    // delp 0.1, the rate becomes max(0.3, 0.2) = 0.3.
    if (m > 0) mem->convergenceRate = std::max(kRateDamping * mem->convergenceRate, del / delp);
    const double dcon = del * std::min(1.0, mem->convergenceRate) / mem->testQuantities[4];
    if (dcon <= 1.0) {
      mem->correctionNorm = m == 0 ? del : N_VWrmsNorm(mem->correction, mem->ewt);
      const double ratio = mem->correctionNorm / mem->testQuantities[2];
      // A converged correction slightly over testQuantities[2] is solved once more with halved
      // updates: a ratio of 1.2 retries, 1.6 does not. With dampedRetry already 1 the result is
      // accepted, so this cannot loop.
      if (ratio > 1.0 && ratio < kRetryWindowHigh && mem->dampedRetry == 0) {
        mem->dampedRetry = 1;
        return CV_CORR_RETRY;
      }
      mem->dampedRetry = 0;
      // Marks the Jacobian as old from here on, which lets a failure in a later step ask for a
      // fresh one through StaleOr.
      mem->jacobianCurrent = 0;
      if (tracing) CVTraceIterationRow(mem, mem->stateTrace, m + 1, mem->yCurrent);
      return CV_CORR_CONVERGED;
    }
    m++;
    mem->correctorIterations = m;
    // Reaching the limit or diverging does not end the iteration while dcon is below 1.1. With
    // maxNonlinIters 3, a dcon of 1.05 goes on until m is 5, whereas 1.2 stops at 3. A NaN dcon
    // fails both comparisons and is ended by the counts.
    if ((m >= mem->maxNonlinIters || (m >= 2 && del > kDivergence * delp)) &&
        (dcon >= kExtendedDcon || m >= kExtendedIterations)) {
      mem->dampedRetry = 0;
      mem->correctorIterations = m - 1;
      return StaleOr(mem, CV_CORR_CONV_FAIL);
    }
    delp = del;
    r = mem->f(mem->tcur, mem->yCurrent, mem->rhsVector, mem->rhsData);
    mem->numRhsEvals++;
    if (r < 0) return CV_RHSFUNC_FAIL;
    if (r > 0) return StaleOr(mem, CV_CORR_RHS_RECVR);
  }
}

int CVFixedPointSolve(IntegratorMemory* mem) {
  mem->convergenceRate = 1.0;
  int m = 0;
  int r = mem->f(mem->tcur, mem->history[0], mem->workVector, mem->rhsData);
  mem->numRhsEvals++;
  if (r < 0) return CV_RHSFUNC_FAIL;
  if (r > 0) return CV_CORR_RHS_RECVR;
  N_VConst(0.0, mem->correction);
  double delp = 0.0;
  for (;;) {
    mem->numNonlinIters++;
    // workVector enters as f and becomes the complete new correction inverseL1*(h*f - history[1]),
    // not an increment as in the Newton iteration.
    N_VLinearSum(mem->h, mem->workVector, -1.0, mem->history[1], mem->workVector);
    N_VScale(mem->inverseL1, mem->workVector, mem->workVector);
    N_VLinearSum(1.0, mem->history[0], 1.0, mem->workVector, mem->yCurrent);
    // correction briefly holds new minus old so that del measures the change, then takes the new
    // value: from 0.5 to 0.6 it is 0.1 for the norm and 0.6 afterwards.
    N_VLinearSum(1.0, mem->workVector, -1.0, mem->correction, mem->correction);
    const double del = N_VWrmsNorm(mem->correction, mem->ewt);
    N_VScale(1.0, mem->workVector, mem->correction);
    if (m > 0) mem->convergenceRate = std::max(kRateDamping * mem->convergenceRate, del / delp);
    const double dcon = del * std::min(1.0, mem->convergenceRate) / mem->testQuantities[4];
    if (dcon <= 1.0) {
      mem->correctionNorm = m == 0 ? del : N_VWrmsNorm(mem->correction, mem->ewt);
      return CV_CORR_CONVERGED;
    }
    m++;
    // Unlike the Newton corrector, this grants no extra iterations near convergence.
    if (m == mem->maxNonlinIters || (m >= 2 && del > kDivergence * delp)) return CV_CORR_CONV_FAIL;
    delp = del;
    r = mem->f(mem->tcur, mem->yCurrent, mem->workVector, mem->rhsData);
    mem->numRhsEvals++;
    if (r < 0) return CV_RHSFUNC_FAIL;
    if (r > 0) return CV_CORR_RHS_RECVR;
  }
}
