// One internal step: prediction, method coefficients, corrector, local error test,
// failure reactions, completion and the choice of the next step size and order.
#include <algorithm>
#include <cmath>

#include "integrator/CVode.h"
#include "integrator/CVodeInternal.h"

namespace {

// A step within a millionth of hmin counts as being at hmin, so rounding left by a rescale cannot
// hide that no further cut is possible.
constexpr double kHminSlack = 1.000001;
constexpr double kSmallStep = 1e-10;        // failure limits count only below this |h|
constexpr double kConvFailRatio = 0.25;
constexpr double kErrFailMinRatio = 0.1;
constexpr double kErrFailMaxRatio = 0.2;
constexpr int kErrFailsBeforeOrderDrop = 3;
constexpr int kOrderWaitAfterRestart = 10;
// These three multiply the error norms before the ratios are formed. The larger factor for raising
// the order demands a clearer gain there: at equal norms and similar roots the higher order gives
// the smaller ratio.
constexpr double kBiasSame = 6.0;
constexpr double kBiasLower = 6.0;
constexpr double kBiasHigher = 10.0;
// Keeps the ratios finite: an error norm of 0 gives 1 / 1e-6 = 1e6, which CVChooseNextStep then
// limits by maxStepRatio.
constexpr double kRatioEps = 1e-6;
constexpr double kMinRatioChange = 1.5;
constexpr double kMaxStepRatio = 5.0;

constexpr int kRetry = 1;

// S(n, a, k) = sum_{i=0..n} (-1)^i a[i] / (i + k); 0 for n < 0.
double AlternatingSum(int n, const double* a, int k) {
  if (n < 0) return 0.0;
  double sum = 0.0, sign = 1.0;
  // For k = 1 this is the integral over [-1, 0] of the polynomial with coefficients a. With a =
  // {1, 1} it gives 1 - 1/2 = 0.5.
  for (int i = 0; i <= n; ++i) {
    sum += sign * (a[i] / (i + k));
    sign = -sign;
  }
  return sum;
}

// Runs only after the error test passed. It commits the predicted history by adding the
// correction, and counts orderWait down towards the next order decision in CVChooseNextStep.
void CompleteStep(IntegratorMemory* mem) {
  const int q = mem->order;
  mem->numSteps++;
  mem->stabilityCount++;
  mem->hu = mem->h;
  mem->lastOrder = q;
  for (int i = q; i >= 2; --i) mem->stepHistory[i] = mem->stepHistory[i - 1];
  // At order 1 the shift above does nothing, yet the previous step is still needed:
  // CVChooseNextStep divides by stepHistory[2] when it weighs order 2.
  if (q == 1 && mem->numSteps > 1) mem->stepHistory[2] = mem->stepHistory[1];
  mem->stepHistory[1] = mem->h;
  for (int j = 0; j <= q; ++j)
    N_VLinearSum(mem->methodCoefficients[j], mem->correction, 1.0, mem->history[j],
                 mem->history[j]);
  mem->orderWait--;
  // "<" rather than "!=": after CVodeSetMaxOrd lowered maxord below q, history[maxord]
  // is a live Nordsieck vector and must not be overwritten.
  if (mem->orderWait == 1 && q < mem->maxord) {
    // This correction is kept one step ahead of the order decision, which compares it with the
    // next one to estimate the error at order q + 1. The slot is free because order q uses only
    // history[0..q].
    N_VScale(1.0, mem->correction, mem->history[mem->maxord]);
    mem->savedTestQuantity5 = mem->testQuantities[5];
    mem->savedCorrectionIndex = mem->maxord;
  }
}

}  // namespace

// Multiplies the history by the Pascal triangle matrix in place, using additions alone. For q = 2,
// history[0] becomes z0 + z1 + z2 and history[1] becomes z1 + 2 z2. CVRestore depends on this
// exact loop order.
void CVPredict(IntegratorMemory* mem) {
  mem->tcur += mem->h;
  // Rounding could carry the time just past tstop; multiplying by h makes the comparison work in
  // both directions of integration.
  if (mem->stopActive && (mem->tcur - mem->tstop) * mem->h > 0.0) mem->tcur = mem->tstop;
  const int q = mem->order;
  for (int k = 1; k <= q; ++k)
    for (int j = q; j >= k; --j)
      N_VLinearSum(1.0, mem->history[j - 1], 1.0, mem->history[j], mem->history[j - 1]);
}

// Undoes CVPredict with the same loops and subtraction. The time is taken from the saved value,
// since subtracting h would be wrong after the clip to tstop and could leave a rounding error.
void CVRestore(IntegratorMemory* mem, double savedTime) {
  mem->tcur = savedTime;
  const int q = mem->order;
  for (int k = 1; k <= q; ++k)
    for (int j = q; j >= k; --j)
      N_VLinearSum(1.0, mem->history[j - 1], -1.0, mem->history[j], mem->history[j - 1]);
}

// history[j] carries a factor h^j, so it is multiplied by eta^j: with eta = 0.5, history[2]
// shrinks to a quarter. The order must already be the new one, and the stability count restarts
// because its samples assume a constant step.
void CVRescale(IntegratorMemory* mem, double eta) {
  double factor = eta;
  for (int j = 1; j <= mem->order; ++j) {
    N_VScale(factor, mem->history[j], mem->history[j]);
    factor *= eta;
  }
  mem->h = mem->historyStep * eta;
  mem->reportedStep = mem->historyStep = mem->h;
  mem->stabilityCount = 0;
}

// Prepares the history for order + delta, where delta is 1 or -1. It reads the old order and
// historyLength, so callers update those afterwards. methodCoefficients serves as scratch space
// here and is rebuilt after the next prediction.
void CVAdjustOrder(IntegratorMemory* mem, int delta) {
  const int q = mem->order;
  // Going from order 2 to 1 needs no correction: only history[2] and above would change, and that
  // vector is dropped.
  if (q == 2 && delta != 1) return;
  double* l = mem->methodCoefficients;
  const double* tau = mem->stepHistory;
  if (mem->lmm == CV_ADAMS) {
    if (delta == 1) {
      N_VConst(0.0, mem->history[mem->historyLength]);
      return;
    }
    for (int i = 0; i <= mem->maxord; ++i) l[i] = 0.0;
    l[1] = 1.0;
    double hsum = 0.0;
    for (int j = 1; j <= q - 2; ++j) {
      hsum += tau[j];
      const double xi = hsum / mem->historyStep;
      for (int i = j + 1; i >= 1; --i) l[i] = l[i] * xi + l[i - 1];
    }
    for (int j = 1; j <= q - 2; ++j) l[j + 1] = q * (l[j] / (j + 1));
    for (int j = 2; j < q; ++j) N_VLinearSum(-l[j], mem->history[q], 1.0, mem->history[j], mem->history[j]);
    return;
  }
  if (delta == -1) {
    for (int i = 0; i <= mem->maxord; ++i) l[i] = 0.0;
    l[2] = 1.0;
    double hsum = 0.0;
    // Builds the polynomial x^2 times the product of (x + xi_j), whose multiple of history[q] is
    // removed from the lower vectors. For q = 3 and equal steps l[2] ends as 1, so history[2]
    // loses one history[3].
    for (int j = 1; j <= q - 2; ++j) {
      hsum += tau[j];
      const double xi = hsum / mem->historyStep;
      for (int i = j + 2; i >= 2; --i) l[i] = l[i] * xi + l[i - 1];
    }
    for (int j = 2; j < q; ++j) N_VLinearSum(-l[j], mem->history[q], 1.0, mem->history[j], mem->history[j]);
    return;
  }
  if (delta == 1) {
    for (int i = 0; i <= mem->maxord; ++i) l[i] = 0.0;
    l[2] = 1.0;
    double alpha1 = 1.0, prod = 1.0, xiold = 1.0, alpha0 = -1.0;
    double hsum = mem->historyStep;
    for (int j = 1; j <= q - 1; ++j) {
      hsum += tau[j + 1];
      const double xi = hsum / mem->historyStep;
      prod *= xi;
      alpha0 -= 1.0 / (j + 1);
      alpha1 += 1.0 / xi;
      for (int i = j + 2; i >= 2; --i) l[i] = l[i] * xiold + l[i - 1];
      xiold = xi;
    }
    const double a1 = (-alpha0 - alpha1) / prod;
    // The new highest vector comes from the saved correction, so savedCorrectionIndex must point
    // at a vector CompleteStep or CVChooseNextStep has filled.
    N_VScale(a1, mem->history[mem->savedCorrectionIndex], mem->history[mem->historyLength]);
    for (int j = 2; j <= q; ++j)
      N_VLinearSum(l[j], mem->history[mem->historyLength], 1.0, mem->history[j], mem->history[j]);
  }
}

void CVSetAdamsCoefficients(IntegratorMemory* mem) {
  const int q = mem->order;
  double* l = mem->methodCoefficients;
  double* tq = mem->testQuantities;
  const double* tau = mem->stepHistory;
  const double h = mem->h;
  if (q == 1) {
    l[0] = l[1] = tq[1] = tq[5] = 1.0;
    tq[2] = 2.0;
    tq[3] = 12.0;
    tq[4] = mem->nonlinConvCoef * tq[2];
    return;
  }
  double m[CV_HISTORY_SIZE + 1];
  m[0] = 1.0;
  for (int i = 1; i <= q; ++i) m[i] = 0.0;
  double hsum = h;
  for (int j = 1; j <= q - 1; ++j) {
    // tq[1] and tq[3] are needed only by the order decision, which follows the step that starts
    // with orderWait at 1. Here m still belongs to the lower order, so tq[1] must be taken before
    // the last update.
    if (j == q - 1 && mem->orderWait == 1) tq[1] = m[q - 2] / (q * AlternatingSum(q - 2, m, 2));
    for (int i = j; i >= 1; --i) m[i] += m[i - 1] * h / hsum;
    hsum += tau[j];
  }
  const double M0 = AlternatingSum(q - 1, m, 1);
  const double M1 = AlternatingSum(q - 1, m, 2);
  l[0] = 1.0;
  // For q = 2 and equal steps m = {1, 1}, M0 = 1/2 and M1 = 1/6, so l = {1, 2, 1} and tq[2] = 2 *
  // 0.5 * 6 = 6.
  for (int i = 1; i <= q; ++i) l[i] = (m[i - 1] / i) / M0;
  const double xi = hsum / h;
  tq[2] = xi * M0 / M1;
  tq[5] = xi / l[q];
  if (mem->orderWait == 1) {
    for (int i = q; i >= 1; --i) m[i] += m[i - 1] / xi;
    tq[3] = mem->historyLength * M0 / AlternatingSum(q, m, 2);
  }
  tq[4] = mem->nonlinConvCoef * tq[2];
}

// Builds l as a product of linear factors, one for each past step, with the last factor chosen to
// give the leading BDF coefficient. For q = 2 and equal steps xiStarInv = 0.5, l = {1, 1.5, 0.5}
// and tq[2] = 4.5, so gamma is h / 1.5.
void CVSetBdfCoefficients(IntegratorMemory* mem) {
  const int q = mem->order;
  double* l = mem->methodCoefficients;
  double* tq = mem->testQuantities;
  const double* tau = mem->stepHistory;
  const double h = mem->h;
  l[0] = l[1] = 1.0;
  for (int i = 2; i <= q; ++i) l[i] = 0.0;
  double xiInv = 1.0, xiStarInv = 1.0, alpha0 = -1.0, alpha0Hat = -1.0, hsum = h;
  if (q > 1) {
    for (int j = 2; j <= q - 1; ++j) {
      hsum += tau[j - 1];
      xiInv = h / hsum;
      alpha0 -= 1.0 / j;
      for (int i = j; i >= 1; --i) l[i] += l[i - 1] * xiInv;
    }
    alpha0 -= 1.0 / q;
    xiStarInv = -l[1] - alpha0;
    // A zero here would also make l[q] zero and leave 0 / 0 in the error constants below.
    if (xiStarInv == 0.0) xiStarInv = 1e-4;
    hsum += tau[q - 1];
    xiInv = h / hsum;
    alpha0Hat = -l[1] - xiInv;
    for (int i = q; i >= 1; --i) l[i] += l[i - 1] * xiStarInv;
  }
  const double A1 = 1.0 - alpha0Hat + alpha0;
  const double A2 = 1.0 + q * A1;
  tq[2] = std::fabs(alpha0 * (A2 / A1));
  tq[5] = std::fabs(A2 / (l[q] * xiInv / xiStarInv));
  if (mem->orderWait == 1) {
    const double Cq = xiStarInv / l[q];
    const double A3 = alpha0 + 1.0 / q;
    const double A4 = alpha0Hat + xiInv;
    tq[1] = std::fabs((A3 / (1.0 - A4 + A3)) / Cq);
    hsum += tau[q];
    xiInv = h / hsum;
    const double A5 = alpha0 - 1.0 / (q + 1);
    const double A6 = alpha0Hat - xiInv;
    tq[3] = std::fabs((A2 / (1.0 - A6 + A5)) * xiInv * (q + 2) * A5);
  }
  tq[4] = mem->nonlinConvCoef * tq[2];
}

// The prediction is undone before any return, so the caller gets the history of the last accepted
// step even on a fatal failure. Recoverable failures cut the step to a quarter and return kRetry.
int CVNonlinFailureAction(IntegratorMemory* mem, int corrector, double savedTime, int* ncf) {
  mem->numConvFails++;
  CVRestore(mem, savedTime);
  if (corrector == CV_LSETUP_FAIL || corrector == CV_LSOLVE_FAIL || corrector == CV_RHSFUNC_FAIL)
    return corrector;
  (*ncf)++;
  mem->maxStepRatio = 1.0;
  const double absh = std::fabs(mem->h);
  if (absh <= mem->hmin * kHminSlack || (*ncf >= mem->maxConvFails && absh < kSmallStep))
    return corrector == CV_CORR_CONV_FAIL ? CV_CONV_FAILURE : CV_REPTD_RHSFUNC_ERR;
  const double eta = std::max(kConvFailRatio, mem->hmin / absh);
  // The reduced step no longer changes the time in double precision, so further retries could not
  // move the evaluation point.
  if (corrector == CV_CORR_RHS_RECVR &&
      mem->lastReturnedTime + eta * mem->h == mem->lastReturnedTime)
    return CV_REPTD_RHSFUNC_ERR;
  CVRescale(mem, eta);
  CVTraceConvergenceFailure(mem, mem->tcur);
  return kRetry;
}

// Returns 1 when the step passes, 0 when it must be retried with the state already rescaled, and
// otherwise an error code. A NaN norm fails the comparison and is treated as a failed step.
int CVLocalErrorTest(IntegratorMemory* mem, double savedTime, int* nef, double* dsmOut) {
  const double dsm = mem->correctionNorm / mem->testQuantities[2];
  *dsmOut = dsm;
  if (dsm <= 1.0) return 1;
  const double failedTime = mem->tcur;
  const double oldStep = mem->h;
  const int oldOrder = mem->order;
  mem->numErrTestFails++;
  (*nef)++;
  CVRestore(mem, savedTime);
  const double absh = std::fabs(mem->h);
  if (absh <= mem->hmin * kHminSlack || (*nef >= mem->maxErrTestFails && absh < kSmallStep))
    return CV_ERR_FAILURE;
  mem->maxStepRatio = 1.0;
  if (*nef <= kErrFailsBeforeOrderDrop) {
    // The error scales as h^(q+1), hence the root. With dsm = 2 and historyLength 3, the ratio is
    // 1 / 12^(1/3), about 0.44; from the second failure on it is capped at 0.2.
    double eta = 1.0 / (std::pow(kBiasSame * dsm, 1.0 / mem->historyLength) + kRatioEps);
    eta = std::max(kErrFailMinRatio, std::max(eta, mem->hmin / absh));
    if (*nef >= 2) eta = std::min(eta, kErrFailMaxRatio);
    CVRescale(mem, eta);
  } else if (mem->order > 1) {
    const double eta = std::max(kErrFailMinRatio, mem->hmin / absh);
    CVAdjustOrder(mem, -1);
    // The old order equals the new historyLength, so this assignment must come before the
    // decrement, and CVRescale after it.
    mem->historyLength = mem->orderWait = mem->order;
    mem->order--;
    CVRescale(mem, eta);
  } else {
    const double eta = std::max(kErrFailMinRatio, mem->hmin / absh);
    // At order 1 the derivative itself is suspect, so history[1] is rebuilt from a fresh
    // evaluation at the restored time instead of being rescaled.
    mem->h *= eta;
    mem->reportedStep = mem->historyStep = mem->h;
    mem->orderWait = kOrderWaitAfterRestart;
    mem->stabilityCount = 0;
    const int r = mem->f(mem->tcur, mem->history[0], mem->workVector, mem->rhsData);
    mem->numRhsEvals++;
    if (r < 0) return CV_RHSFUNC_FAIL;
    if (r > 0) return CV_UNREC_RHSFUNC_ERR;
    N_VScale(mem->h, mem->workVector, mem->history[1]);
  }
  CVTraceErrorTestFailure(mem, failedTime, oldStep, mem->h, oldOrder, mem->order);
  return 0;
}

void CVChooseNextStep(IntegratorMemory* mem, double dsm) {
  const int q = mem->order;
  // A ratio of 1 marks a failure during this step: no growth is allowed, and the order decision
  // waits at least two more steps.
  if (mem->maxStepRatio == 1.0) {
    mem->orderWait = std::max(mem->orderWait, 2);
    mem->newOrder = q;
    mem->newStep = mem->h;
    mem->stepRatio = 1.0;
    return;
  }
  mem->stepRatioSame = 1.0 / (std::pow(kBiasSame * dsm, 1.0 / mem->historyLength) + kRatioEps);
  double eta;
  if (mem->orderWait != 0) {
    eta = mem->stepRatioSame;
    mem->newOrder = q;
  } else {
    mem->orderWait = 2;
    mem->stepRatioLower = 0.0;
    if (q >= 2) {
      const double dn = N_VWrmsNorm(mem->history[q], mem->ewt) / mem->testQuantities[1];
      mem->stepRatioLower = 1.0 / (std::pow(kBiasLower * dn, 1.0 / q) + kRatioEps);
    }
    mem->stepRatioHigher = 0.0;
    if (q < mem->maxord) {
      // Scales the saved correction for the change in step size and error constant, so that the
      // difference from the current one estimates the next higher derivative.
      const double c = (mem->testQuantities[5] / mem->savedTestQuantity5) *
                       std::pow(mem->h / mem->stepHistory[2], mem->historyLength);
      N_VLinearSum(-c, mem->history[mem->maxord], 1.0, mem->correction, mem->workVector);
      const double up = N_VWrmsNorm(mem->workVector, mem->ewt) / mem->testQuantities[3];
      mem->stepRatioHigher =
          1.0 / (std::pow(kBiasHigher * up, 1.0 / (mem->historyLength + 1)) + kRatioEps);
    }
    const double m = std::max(mem->stepRatioSame, std::max(mem->stepRatioLower, mem->stepRatioHigher));
    if (m < kMinRatioChange) {
      eta = 1.0;
      mem->newOrder = q;
    } else if (m == mem->stepRatioSame) {
      eta = mem->stepRatioSame;
      mem->newOrder = q;
    } else if (m == mem->stepRatioLower) {
      eta = mem->stepRatioLower;
      mem->newOrder = q - 1;
    } else {
      eta = mem->stepRatioHigher;
      mem->newOrder = q + 1;
      // CVAdjustOrder builds the new BDF vector from this slot, so it must hold the newest
      // correction, not the one saved a step earlier.
      if (mem->lmm == CV_BDF) N_VScale(1.0, mem->correction, mem->history[mem->maxord]);
    }
  }
  if (eta < kMinRatioChange) {
    eta = 1.0;
    mem->newStep = mem->h;
  } else {
    eta = std::min(eta, mem->maxStepRatio);
    // Limits the new step to the maximum size. With h = 1, hmaxInverse = 0.5 and eta = 4 the
    // divisor is 2, giving a step of 2; hmaxInverse = 0 sets no limit.
    eta = eta / std::max(1.0, std::fabs(mem->h) * mem->hmaxInverse * eta);
    mem->newStep = mem->h * eta;
    if (mem->newOrder < q) mem->stabilityCount = 0;
  }
  mem->stepRatio = eta;
}

// Applies the step and order chosen last time, then repeats prediction, coefficients, corrector
// and error test until a step passes or a failure is final. Both failure handlers restore the
// history first, so each pass predicts from the last accepted state.
int CVAttemptStep(IntegratorMemory* mem) {
  const double savedTime = mem->tcur;
  int nef = 0, ncf = 0;
  int attemptFlag = CV_FIRST_CALL;
  if (mem->numSteps > 0 && mem->newStep != mem->h) {
    if (mem->newOrder != mem->order) {
      CVAdjustOrder(mem, mem->newOrder - mem->order);
      mem->order = mem->newOrder;
      mem->historyLength = mem->orderWait = mem->order + 1;
    }
    CVRescale(mem, mem->stepRatio);
  }
  double dsm = 0.0;
  for (;;) {
    CVPredict(mem);
    if (mem->lmm == CV_ADAMS)
      CVSetAdamsCoefficients(mem);
    else
      CVSetBdfCoefficients(mem);
    mem->inverseL1 = 1.0 / mem->methodCoefficients[1];
    mem->gamma = mem->h * mem->inverseL1;
    if (mem->numSteps == 0) {
      mem->gammaAtSetup = mem->gamma;
      mem->gammaRatio = 1.0;
    } else {
      mem->gammaRatio = mem->gamma / mem->gammaAtSetup;
    }
    const int corrector =
        mem->iter == CV_FUNCTIONAL ? CVFixedPointSolve(mem) : CVNewtonSolve(mem, attemptFlag);
    if (corrector != 0) {
      const int action = CVNonlinFailureAction(mem, corrector, savedTime, &ncf);
      if (action != kRetry) return action;
      attemptFlag = CV_PREV_CONV_FAIL;
      continue;
    }
    const int test = CVLocalErrorTest(mem, savedTime, &nef, &dsm);
    if (test == 1) break;
    if (test < 0) return test;
    attemptFlag = CV_PREV_ERR_FAIL;
  }
  const double usedStep = mem->h;
  const int usedOrder = mem->order;
  CompleteStep(mem);
  CVChooseNextStep(mem, dsm);
  CVTraceValidStep(mem, mem->tcur, usedStep, usedOrder);
  // Must follow CVChooseNextStep, whose choice it may override, and precede the reset of
  // maxStepRatio, which it uses to bound its own ratio.
  if (mem->stabLimDet) CVStabilityLimitDetect(mem);
  mem->maxStepRatio = kMaxStepRatio;
  // Turns the correction into the local error estimate. This comes last because the history update
  // and the order decision need it unscaled.
  N_VScale(1.0 / mem->testQuantities[2], mem->correction, mem->correction);
  return 0;
}
