// Integration loop: CVode, interpolation, message reporting, the first step size and
// the report of failed steps.
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "integrator/CVode.h"
#include "integrator/CVodeInternal.h"
#include "platform/CLocale.h"

namespace {

// Carries an integration from the current time towards tout in internal steps and returns the
// solution by interpolation. CVode checks its arguments, then either prepares the record (numSteps
// still 0) or first tries to answer from the step already taken, and after that loops over
// weights, limits, CVAttemptStep, root search and exit tests. history[0] is the solution at tcur
// and history[j] the j-th derivative times h^j / j!, which CVodeGetDky evaluates within the last
// step. lastReturnedTime links successive calls: tcur may lie beyond what the caller has seen.
// Messages go through CVReportError to the record's handler.
constexpr const char* kModule = "CVODE";
constexpr const char* kFn = "CVode";
constexpr const char* kMsgTstopBehind =
    "tstop is behind current t = %lgin the direction of integration.";
constexpr const char* kMsgRootFail =
    "At t = %lg, the rootfinding routine failed in an unrecoverable manner.";

// Hands out the end of the last completed step without interpolating. lastReturnedTime must move
// together with *tret, because the next CVode call compares it with tcur to decide whether this
// point is still owed to the caller.
void ReturnCurrentState(IntegratorMemory* mem, N_Vector yout, double* tret) {
  *tret = mem->lastReturnedTime = mem->tcur;
  N_VScale(1.0, mem->history[0], yout);
}

// Limit the next step so that it never passes the stop time. Called only when tstop is
// more than troundoff away, so the cut step is never zero and always moves t.
void LimitStepToStop(IntegratorMemory* mem) {
  // Multiplying by h makes one test serve both directions. With tcur = 0.9, newStep = 0.3, h = 0.2
  // and tstop = 1 the product is 0.2 * 0.2 > 0, so newStep becomes just under 0.1 and stepRatio
  // just under 0.5.
  if ((mem->tcur + mem->newStep - mem->tstop) * mem->h > 0.0) {
    // The factor shortens the step by a few roundoffs, so that tcur + newStep does not round to a
    // value beyond tstop. The small gap left is absorbed by the troundoff test that recognises the
    // stop time.
    mem->newStep = (mem->tstop - mem->tcur) * (1.0 - 4.0 * mem->unitRoundoff);
    mem->stepRatio = mem->newStep / mem->h;
  }
}

// The built-in weights with every absolute tolerance a normal number (so that no
// weight overflows) bound every |y_i| * ewt_i by 1 / reltol, a few roundings more,
// also for subnormal y_i, and so the weighted norm of y: with a relative tolerance
// far above the unit roundoff "too much accuracy" cannot happen and the norm that
// would show it is not computed. NaN or infinite states make that norm NaN, which
// does not fail the test either.
constexpr double kReltolAlwaysReachable = 1e-12;

bool AccuracyAlwaysReachable(IntegratorMemory* mem) {
  // The bound holds only for this record's own default weights, hence the test of both function
  // and data. The negated comparison also turns away a NaN reltol.
  if (mem->ewtFunction != CVDefaultErrorWeights || mem->ewtData != mem ||
      !(mem->reltol >= kReltolAlwaysReachable))
    return false;
  return CVAbsoluteTolerancesAtLeast(mem, DBL_MIN);
}

// Prepares the first step and returns CV_SUCCESS, CV_TSTOP_RETURN when tstop coincides with the
// start, or an error already reported. The order matters: the weights and the derivative at the
// start must exist before CVInitialStepSize, and history[1] may be scaled only after the last
// change to h.
int FirstCall(IntegratorMemory* mem, double tout) {
  int r = CVInitialSetup(mem);
  if (r != 0) return r;
  if (mem->traceFunction != nullptr && !mem->traceBuffersAllocated) {
    if (CVAllocTraceBuffers(mem) != 0) {
      CVReportError(mem, CV_MEM_FAIL, kModule, kFn, "A memory request failed.");
      return CV_MEM_FAIL;
    }
  }
  // history[1] holds the plain derivative y' from here until it is multiplied by h below;
  // CVInitialStepSize relies on the unscaled form.
  r = mem->f(mem->tcur, mem->history[0], mem->history[1], mem->rhsData);
  mem->numRhsEvals++;
  if (r < 0) {
    CVReportError(mem, CV_RHSFUNC_FAIL, kModule, kFn,
                  "At t = %lg, the right-hand side routine failed in an unrecoverable manner.",
                  mem->tcur);
    return CV_RHSFUNC_FAIL;
  }
  if (r > 0) {
    CVReportError(mem, CV_FIRST_RHSFUNC_ERR, kModule, kFn,
                  "The right-hand side routine failed at the first call.");
    return CV_FIRST_RHSFUNC_ERR;
  }
  mem->h = mem->initialStep;
  // A step given by the user must point towards tout. A zero step means none was given and leads
  // to the estimate.
  if (mem->h != 0.0 && (tout - mem->tcur) * mem->h < 0.0)
    return CVIllegalInput(mem, kFn, "h0 and tout - t0 inconsistent.");
  if (mem->h == 0.0) {
    r = CVInitialStepSize(mem, tout);
    // An estimate of zero (a distance to tout below the smallest number, or an
    // unbounded derivative) cannot start the integration.
    if (r == 0 && mem->h == 0.0) r = CV_TOO_CLOSE;
    if (r != 0) return CVReportStepFailure(mem, r);
  }
  // hmaxInverse = 0 stands for no upper limit, since rh is then 0. With h = 0.5 and hmaxInverse =
  // 10, rh is 5 and h becomes 0.1. The lower limit is applied afterwards and so wins if the two
  // conflict; both factors are positive and keep the sign of h.
  const double rh = std::fabs(mem->h) * mem->hmaxInverse;
  if (rh > 1.0) mem->h /= rh;
  if (std::fabs(mem->h) < mem->hmin) mem->h *= mem->hmin / std::fabs(mem->h);
  bool stopReached = false;
  if (mem->stopActive) {
    if ((mem->tstop - mem->tcur) * mem->h < 0.0) {
      CVReportError(mem, CV_ILL_INPUT, kModule, kFn, kMsgTstopBehind, mem->tcur);
      return CV_ILL_INPUT;
    }
    // A stop time at the start (within roundoff, as for later calls) is reached
    // already: cutting the step to it would give a step of size zero or below
    // roundoff, and every later step would keep that size.
    const double troundoff =
        100.0 * mem->unitRoundoff * (std::fabs(mem->tcur) + std::fabs(mem->h));
    if (std::fabs(mem->tcur - mem->tstop) <= troundoff)
      stopReached = true;
    else if ((mem->tcur + mem->h - mem->tstop) * mem->h > 0.0)
      mem->h = (mem->tstop - mem->tcur) * (1.0 - 4.0 * mem->unitRoundoff);
  }
  mem->historyStep = mem->actualInitStep = mem->newStep = mem->h;
  // Turns y' into h * y', the scaled form that the interpolation expects, using the final h after
  // all limits.
  N_VScale(mem->h, mem->history[1], mem->history[1]);
  // No step and no root check: numSteps stays 0 and the next call starts afresh.
  if (stopReached) return CV_TSTOP_RETURN;
  if (mem->numRootFunctions > 0) {
    if (CVRcheck1(mem) != 0) {
      CVReportError(mem, CV_RTFUNC_FAIL, kModule, "CVRcheck1", kMsgRootFail, mem->tcur);
      return CV_RTFUNC_FAIL;
    }
  }
  return CV_SUCCESS;
}

}  // namespace

// Without a record there is no handler, and the format is printed to stderr as it stands, so
// callers passing null must use text without conversions. With a record the message is formatted
// into a fixed buffer of 256 characters and given to the handler; a null handler silences it.
void CVReportError(IntegratorMemory* mem, int code, const char* module, const char* function,
                   const char* format, ...) {
  if (mem == nullptr) {
    std::fprintf(stderr, "\n[%s ERROR]  %s\n  ", module, function);
    std::fprintf(stderr, "%s", format);
    std::fprintf(stderr, "\n\n");
    return;
  }
  char message[256];
  va_list args;
  va_start(args, format);
  VsnprintfC(message, sizeof message, format, args);
  va_end(args);
  if (mem->errorHandler != nullptr)
    mem->errorHandler(code, module, function, message, mem->errorHandlerData);
}

bool CVNoRecord(IntegratorMemory* mem, const char* function) {
  if (mem != nullptr) return false;
  CVReportError(nullptr, CV_MEM_NULL, kModule, function, "cvode_mem = NULL illegal.");
  return true;
}

// Reads the record, so CVNoRecord has to come first at every entry point.
bool CVNotAllocated(IntegratorMemory* mem, const char* function) {
  if (mem->mallocDone) return false;
  CVReportError(mem, CV_NO_MALLOC, kModule, function, "Attempt to call before CVodeMalloc.");
  return true;
}

int CVIllegalInput(IntegratorMemory* mem, const char* function, const char* message) {
  // The message is passed as an argument of "%s", so a percent sign in it is not taken for a
  // conversion.
  CVReportError(mem, CV_ILL_INPUT, kModule, function, "%s", message);
  return CV_ILL_INPUT;
}

// Expects the record itself as data, which is how CVodeCreate installs it. A null errorFile
// discards the message; otherwise the stream is flushed each time so that the text is visible even
// if the program ends abruptly.
void CVDefaultErrorHandler(int code, const char* module, const char* function, char* message,
                           void* data) {
  auto* mem = static_cast<IntegratorMemory*>(data);
  if (mem == nullptr || mem->errorFile == nullptr) return;
  const char* type = code == CV_WARNING ? "WARNING" : "ERROR";
  std::fprintf(mem->errorFile, "\n[%s %s]  %s\n", module, type, function);
  std::fprintf(mem->errorFile, "  %s\n\n", message);
  std::fflush(mem->errorFile);
}

// Turns a failure code of the first step or of CVAttemptStep into its message and returns the same
// code, so a caller can report and return in one expression. Codes not listed pass through without
// a message.
int CVReportStepFailure(IntegratorMemory* mem, int code) {
  const double t = mem->tcur, h = mem->h;
  switch (code) {
    case CV_ERR_FAILURE:
      CVReportError(mem, code, kModule, kFn,
                    "At t = %lg and h = %lg, the error test failed repeatedly or with |h| = hmin.",
                    t, h);
      break;
    case CV_CONV_FAILURE:
      CVReportError(mem, code, kModule, kFn,
                    "At t = %lg and h = %lg, the corrector convergence test failed repeatedly or "
                    "with |h| = hmin.",
                    t, h);
      break;
    case CV_LSETUP_FAIL:
      CVReportError(mem, code, kModule, kFn,
                    "At t = %lg, the setup routine failed in an unrecoverable manner.", t);
      break;
    case CV_LSOLVE_FAIL:
      CVReportError(mem, code, kModule, kFn,
                    "At t = %lg, the solve routine failed in an unrecoverable manner.", t);
      break;
    case CV_RHSFUNC_FAIL:
      CVReportError(mem, code, kModule, kFn,
                    "At t = %lg, the right-hand side routine failed in an unrecoverable manner.", t);
      break;
    case CV_REPTD_RHSFUNC_ERR:
      CVReportError(mem, code, kModule, kFn,
                    "At t = %lg repeated recoverable right-hand side function errors.", t);
      break;
    case CV_UNREC_RHSFUNC_ERR:
      CVReportError(mem, code, kModule, kFn,
                    "At t = %lg, the right-hand side failed in a recoverable manner, but no "
                    "recovery is possible.",
                    t);
      break;
    case CV_RTFUNC_FAIL:
      CVReportError(mem, code, kModule, kFn, kMsgRootFail, t);
      break;
    case CV_TOO_CLOSE:
      CVReportError(mem, code, kModule, kFn, "tout too close to t0 to start integration.");
      break;
    default:
      break;
  }
  return code;
}

// Looks for h such that h * h / 2 times the weighted norm of y'' is about 1, estimating y'' from a
// trial Euler step. The result carries the sign of tout - tcur and its size lies between hlb and
// hub, unless these bounds cross. It needs ewt and the unscaled y' in history[1], and overwrites
// correction, workVector and yCurrent.
int CVInitialStepSize(IntegratorMemory* mem, double tout) {
  const double uround = mem->unitRoundoff;
  const double tdiff = tout - mem->tcur;
  if (tdiff == 0.0) return CV_TOO_CLOSE;
  const double sign = tdiff > 0.0 ? 1.0 : -1.0;
  const double tdist = std::fabs(tdiff);
  const double tround = uround * std::fmax(std::fabs(mem->tcur), std::fabs(tout));
  // A distance below two roundoffs of the larger time cannot be resolved into steps. This also
  // guarantees that tdist is well above zero for the bounds that follow.
  if (tdist < 2.0 * tround) return CV_TOO_CLOSE;

  // For t0 = 0 and tout = 1, tround is about 2.2e-16 and hlb about 2.2e-14. If hub stays at 0.1,
  // the first guess is their geometric mean, about 4.7e-8.
  const double hlb = 100.0 * tround;
  N_VAbs(mem->history[0], mem->correction);
  mem->ewtFunction(mem->history[0], mem->workVector, mem->ewtData);
  // Inverting the weights gives back the tolerance of each component. The upper bound then keeps h
  // * |y'| within 0.1 * |y| plus that tolerance. For y = 1, y' = 5 and tolerance 1e-4, hubInv is 5
  // / 0.1001, about 50, so hub drops from 0.1 to about 0.02.
  N_VInv(mem->workVector, mem->workVector);
  N_VLinearSum(0.1, mem->correction, 1.0, mem->workVector, mem->workVector);
  N_VAbs(mem->history[1], mem->correction);
  N_VDiv(mem->correction, mem->workVector, mem->workVector);
  const double hubInv = N_VMaxNorm(mem->workVector);
  double hub = 0.1 * tdist;
  // When y' is zero, hubInv is zero too; the test then fails and the division is not reached.
  if (hub * hubInv > 1.0) hub = 1.0 / hubInv;

  double hg = std::sqrt(hlb * hub);
  // The bounds have crossed, so there is no range to search; their geometric mean is taken without
  // any trial evaluation.
  if (hub < hlb) {
    mem->h = sign * hg;
    return CV_SUCCESS;
  }

  // hs remembers the last step size whose trial evaluation succeeded, as a fallback for the later
  // passes.
  double hnew = hg, hs = hg;
  bool previousAccepted = false;
  for (int pass = 1; pass <= 4; ++pass) {
    bool feasible = false;
    double hgs = 0.0;
    // A recoverable failure of the right-hand side shrinks the trial step to a fifth, for at most
    // four tries in a pass; a negative result ends the search at once.
    for (int attempt = 0; attempt < 4; ++attempt) {
      hgs = sign * hg;
      N_VLinearSum(1.0, mem->history[0], hgs, mem->history[1], mem->yCurrent);
      const int r = mem->f(mem->tcur + hgs, mem->yCurrent, mem->workVector, mem->rhsData);
      mem->numRhsEvals++;
      if (r < 0) return CV_RHSFUNC_FAIL;
      if (r == 0) {
        feasible = true;
        break;
      }
      hg *= 0.2;
    }
    // In the first two passes there is no well-tested size to fall back on, so the failure is
    // returned. In later passes the size that worked in the pass before is used instead.
    if (!feasible) {
      if (pass <= 2) return CV_REPTD_RHSFUNC_ERR;
      hnew = hs;
      break;
    }
    N_VLinearSum(1.0, mem->workVector, -1.0, mem->history[1], mem->workVector);
    // The difference quotient (f(t + hgs, y + hgs * y') - y') / hgs approximates y''. It divides
    // by the signed step, so it is right for backward integration as well.
    N_VScale(1.0 / hgs, mem->workVector, mem->workVector);
    const double yddnrm = N_VWrmsNorm(mem->workVector, mem->ewt);
    hs = hg;
    // An accepted proposal is used only after this further pass has evaluated f with it, possibly
    // shrinking it. The fourth pass ends the search whether or not the sizes have settled.
    if (previousAccepted || pass == 4) {
      hnew = hg;
      break;
    }
    // If even hub would keep h * h / 2 * yddnrm at or below 1, y'' gives no useful limit and the
    // guess moves halfway towards hub on a logarithmic scale. Otherwise the equation is solved:
    // yddnrm = 800 and hub = 0.1 give 8 > 2, hence sqrt(2 / 800) = 0.05.
    double proposal = (yddnrm * hub * hub > 2.0) ? std::sqrt(2.0 / yddnrm) : std::sqrt(hg * hub);
    const double hrat = proposal / hg;
    bool accept = hrat > 0.5 && hrat < 2.0;
    // From the second pass on, a jump to more than twice the size is not followed, as y'' may be
    // lost in cancellation; the current size is kept and counts as accepted.
    if (pass >= 2 && hrat > 2.0) {
      proposal = hg;
      accept = true;
    }
    previousAccepted = accept;
    hg = proposal;
    hnew = hg;
  }
  // Half of the estimate is used as a margin, then it is brought back into the bounds, which are
  // in order here because the crossed case has returned.
  double h0 = 0.5 * hnew;
  if (h0 < hlb) h0 = hlb;
  if (h0 > hub) h0 = hub;
  mem->h = sign * h0;
  return CV_SUCCESS;
}

// Returns at tout in the normal tasks and after one step in the one-step tasks; a root or an
// active stop time may end either one earlier. yout is more than an output: it also serves as
// yCurrent, the work vector of the call, so it must not alias a vector of the record.
int CVode(IntegratorMemory* mem, double tout, N_Vector yout, double* tret, int itask) {
  if (CVNoRecord(mem, kFn)) return CV_MEM_NULL;
  if (CVNotAllocated(mem, kFn)) return CV_NO_MALLOC;
  mem->yCurrent = yout;
  if (yout == nullptr) return CVIllegalInput(mem, kFn, "yout = NULL illegal.");
  if (tret == nullptr) return CVIllegalInput(mem, kFn, "tret = NULL illegal.");
  if ((itask == CV_NORMAL_TSTOP || itask == CV_ONE_STEP_TSTOP) && !mem->tstopSet)
    return CVIllegalInput(mem, kFn,
                          "itask = CV_NORMAL_TSTOP or itask = CV_ONE_STEP_TSTOP but tstop was not set.");
  if (itask < CV_NORMAL || itask > CV_ONE_STEP_TSTOP)
    return CVIllegalInput(mem, kFn, "Illegal value for itask.");
  // The root search reads the caller's sign array; without one it cannot run.
  if (mem->numRootFunctions > 0 && mem->rootSigns == nullptr)
    return CVIllegalInput(mem, kFn,
                          "Root functions are set but no root sign array was given (CVodeSetRootSigns).");
  // The stop time counts only for the task of this call; a tstop set earlier is ignored by
  // CV_NORMAL and CV_ONE_STEP.
  mem->stopActive = (itask == CV_NORMAL_TSTOP || itask == CV_ONE_STEP_TSTOP) ? 1 : 0;
  const bool normalTask = itask == CV_NORMAL || itask == CV_NORMAL_TSTOP;
  mem->taskCopy = normalTask ? CV_NORMAL : CV_ONE_STEP;
  if (normalTask) mem->toutCopy = tout;

  if (mem->numSteps == 0) {
    int r = FirstCall(mem, tout);
    if (r == CV_TSTOP_RETURN) {
      // The interpolant of the start, at tstop.
      const double s = (mem->tstop - mem->tcur) / mem->h;
      // history[1] is h * y' here, so s * history[1] equals (tstop - tcur) * y', a first-order
      // move from the start to tstop.
      N_VLinearSum(1.0, mem->history[0], s, mem->history[1], yout);
      *tret = mem->lastReturnedTime = mem->tstop;
      return CV_TSTOP_RETURN;
    }
    if (r != 0) return r;
  } else {
    // Times closer than this count as equal. For tcur = 10 and h = 0.1 it is about 2.2e-13.
    double troundoff = 100.0 * mem->unitRoundoff * (std::fabs(mem->tcur) + std::fabs(mem->h));
    if (mem->numRootFunctions > 0) {
      // Read before rootFoundLast is cleared below, because the one-step case still needs to know
      // how the previous call ended.
      const int rootWasLast = mem->rootFoundLast;
      // The last step went past the point returned, so the stretch up to tcur may hold further
      // roots. They must be reported before that stretch is skipped or a new step is taken.
      if (std::fabs(mem->tcur - mem->lastReturnedTime) > troundoff) {
        const int rc = CVRcheck3(mem, false);
        if (rc == 1) {
          mem->rootFoundLast = 1;
          *tret = mem->lastReturnedTime = mem->rootLow;
          return CV_ROOT_RETURN;
        }
        if (rc < 0) {
          CVReportError(mem, CV_RTFUNC_FAIL, kModule, "CVRcheck3", kMsgRootFail, mem->rootLow);
          return CV_RTFUNC_FAIL;
        }
        mem->rootFoundLast = 0;
        // After a root return in one-step mode the caller has not yet seen the end of that step;
        // it is delivered now without taking another one.
        if (rootWasLast == 1 && !normalTask) {
          ReturnCurrentState(mem, yout, tret);
          return CV_SUCCESS;
        }
      }
    }
    // The caller may have moved tstop between calls, so its side is checked again before anything
    // is cut to it.
    if (mem->stopActive && (mem->tstop - mem->tcur) * mem->h < 0.0) {
      CVReportError(mem, CV_ILL_INPUT, kModule, kFn, kMsgTstopBehind, mem->tcur);
      return CV_ILL_INPUT;
    }
    // The last step already covers tout, so the answer is interpolated and no step is taken.
    // Interpolation can still fail, when tout lies before the start of that step.
    if (normalTask && (mem->tcur - tout) * mem->h >= 0.0) {
      *tret = mem->lastReturnedTime = tout;
      if (CVodeGetDky(mem, tout, 0, yout) != 0) {
        CVReportError(mem, CV_ILL_INPUT, kModule, kFn,
                      "Trouble interpolating at tout = %lg. tout too far back in direction of "
                      "integration",
                      tout);
        return CV_ILL_INPUT;
      }
      return CV_SUCCESS;
    }
    if (!normalTask && std::fabs(mem->tcur - mem->lastReturnedTime) > troundoff) {
      ReturnCurrentState(mem, yout, tret);
      return CV_SUCCESS;
    }
    // If tcur is already at tstop the solution is returned there; otherwise the pending step is
    // cut before the loop, since tstop may be new to this call.
    if (mem->stopActive) {
      if (std::fabs(mem->tcur - mem->tstop) <= troundoff) {
        if (CVodeGetDky(mem, mem->tstop, 0, yout) != 0) {
          CVReportError(mem, CV_ILL_INPUT, kModule, kFn, kMsgTstopBehind, mem->tcur);
          return CV_ILL_INPUT;
        }
        *tret = mem->lastReturnedTime = mem->tstop;
        return CV_TSTOP_RETURN;
      }
      LimitStepToStop(mem);
    }
  }

  // Step loop.
  for (int nstloc = 0;; ++nstloc) {
    // These values stand if the loop is left through an error or a root. The tout and one-step
    // exits replace them with the size and order planned for the next step.
    mem->reportedStep = mem->h;
    mem->reportedOrder = mem->order;
    // The weights of the very first step were set by CVInitialSetup; later ones must follow the
    // current solution.
    if (mem->numSteps > 0) {
      if (mem->ewtFunction(mem->history[0], mem->ewt, mem->ewtData) != 0) {
        if (mem->itol == CV_WF)
          CVReportError(mem, CV_ILL_INPUT, kModule, kFn,
                        "At t = %lg, the user-provide EwtSet function failed.", mem->tcur);
        else
          CVReportError(mem, CV_ILL_INPUT, kModule, kFn,
                        "At t = %lg, a component of ewt has become <= 0.", mem->tcur);
        ReturnCurrentState(mem, yout, tret);
        return CV_ILL_INPUT;
      }
    }
    // nstloc counts the steps of this call alone, so a caller who gets CV_TOO_MUCH_WORK can call
    // again and has the full allowance once more.
    if (nstloc >= mem->mxstep) {
      CVReportError(mem, CV_TOO_MUCH_WORK, kModule, kFn,
                    "At t = %lg, mxstep steps taken before reaching tout.", mem->tcur);
      ReturnCurrentState(mem, yout, tret);
      return CV_TOO_MUCH_WORK;
    }
    // A value above 1 means that the tolerances ask for less than the roundoff of y. With reltol =
    // 1e-17, zero abstol and nonzero y the norm is 1e17 and the factor about 22; twice that is
    // left in the record as the amount by which to loosen the tolerances.
    mem->tolScaleFactor =
        AccuracyAlwaysReachable(mem) ? 0.0 : mem->unitRoundoff * N_VWrmsNorm(mem->history[0], mem->ewt);
    if (mem->tolScaleFactor > 1.0) {
      CVReportError(mem, CV_TOO_MUCH_ACC, kModule, kFn, "At t = %lg, too much accuracy requested.",
                    mem->tcur);
      ReturnCurrentState(mem, yout, tret);
      mem->tolScaleFactor *= 2.0;
      return CV_TOO_MUCH_ACC;
    }
    mem->tolScaleFactor = 1.0;
    // The step is too small to change t. This is only a warning and the step is still tried. With
    // mxhnil = 10 the first ten cases are reported, the tenth followed by the closing notice; zero
    // or a negative value silences both.
    if (mem->tcur + mem->h == mem->tcur) {
      mem->numHnilWarnings++;
      if (mem->mxhnil >= 0) {
        if (mem->numHnilWarnings <= mem->mxhnil)
          CVReportError(mem, CV_WARNING, kModule, kFn,
                        "Internal t = %lg and h = %lg are such that t + h = t on the next step. "
                        "The solver will continue anyway.",
                        mem->tcur, mem->h);
        if (mem->numHnilWarnings == mem->mxhnil)
          CVReportError(mem, CV_WARNING, kModule, kFn,
                        "The above warning has been issued mxhnil times and will not be issued "
                        "again for this problem.");
      }
    }
    int r = CVAttemptStep(mem);
    if (r != 0) {
      CVReportStepFailure(mem, r);
      ReturnCurrentState(mem, yout, tret);
      return r;
    }
    if (mem->numRootFunctions > 0) {
      // Every way out of this loop writes yout, so the step's end need not be
      // copied there for the root functions.
      const int rc = CVRcheck3(mem, true);
      if (rc == 1) {
        mem->rootFoundLast = 1;
        *tret = mem->lastReturnedTime = mem->rootLow;
        return CV_ROOT_RETURN;
      }
      if (rc < 0) {
        CVReportError(mem, CV_RTFUNC_FAIL, kModule, "CVRcheck3", kMsgRootFail, mem->rootLow);
        return CV_RTFUNC_FAIL;
      }
    }
    // Tested after the roots, so that a root found in the step is returned first, and before
    // tstop, so that a tout equal to tstop gives CV_SUCCESS.
    if (normalTask && (mem->tcur - tout) * mem->h >= 0.0) {
      *tret = mem->lastReturnedTime = tout;
      // The loop goes on only while tcur is short of tout, so tout lies inside the step just taken
      // and the interpolation is within its range.
      CVodeGetDky(mem, tout, 0, yout);
      mem->reportedOrder = mem->newOrder;
      mem->reportedStep = mem->newStep;
      return CV_SUCCESS;
    }
    if (mem->stopActive) {
      const double troundoff =
          100.0 * mem->unitRoundoff * (std::fabs(mem->tcur) + std::fabs(mem->h));
      if (std::fabs(mem->tcur - mem->tstop) <= troundoff) {
        CVodeGetDky(mem, mem->tstop, 0, yout);
        *tret = mem->lastReturnedTime = mem->tstop;
        return CV_TSTOP_RETURN;
      }
      // Cuts the step planned for the next pass or the next call, so that it ends at tstop.
      LimitStepToStop(mem);
    }
    if (!normalTask) {
      ReturnCurrentState(mem, yout, tret);
      mem->reportedOrder = mem->newOrder;
      mem->reportedStep = mem->newStep;
      return CV_SUCCESS;
    }
  }
}

// Evaluates the k-th derivative of the interpolating polynomial at t by Horner's rule, for t
// within the last step and k up to the current order. Before the first step hu is 0, which leaves
// only t = tcur, give or take the roundoff allowance.
int CVodeGetDky(IntegratorMemory* mem, double t, int k, N_Vector dky) {
  constexpr const char* fn = "CVodeGetDky";
  if (CVNoRecord(mem, fn)) return CV_MEM_NULL;
  if (dky == nullptr) {
    CVReportError(mem, CV_BAD_DKY, kModule, fn, "dky = NULL illegal.");
    return CV_BAD_DKY;
  }
  if (k < 0 || k > mem->order) {
    CVReportError(mem, CV_BAD_K, kModule, fn, "Illegal value for k.");
    return CV_BAD_K;
  }
  // The allowance takes the sign of hu, so that it widens the interval at both ends in either
  // direction. The product test below is positive exactly when t lies outside.
  double tfuzz = 100.0 * mem->unitRoundoff * (std::fabs(mem->tcur) + std::fabs(mem->hu));
  if (mem->hu < 0.0) tfuzz = -tfuzz;
  const double tp = mem->tcur - mem->hu - tfuzz;
  const double tn1 = mem->tcur + tfuzz;
  if ((t - tp) * (t - tn1) > 0.0) {
    CVReportError(mem, CV_BAD_T, kModule, fn,
                  "Illegal value for t.t = %lg is not between tcur - hu = %lg and tcur = %lg.", t,
                  mem->tcur - mem->hu, mem->tcur);
    return CV_BAD_T;
  }
  const double s = mem->h != 0.0 ? (t - mem->tcur) / mem->h : 1.0;
  for (int j = mem->order; j >= k; --j) {
    double c = 1.0;
    // c is j * (j - 1) * ... * (j - k + 1), the factor from differentiating s^j k times; for j = 3
    // and k = 2 it is 6. For k = 0 the loop is empty and c stays 1.
    for (int i = j; i >= j - k + 1; --i) c *= i;
    if (j == mem->order)
      N_VScale(c, mem->history[j], dky);
    else
      N_VLinearSum(c, mem->history[j], s, dky, dky);
  }
  // The sum is a derivative with respect to s = (t - tcur) / h, so h^k is divided out. For order 2
  // and k = 1 the result is (history[1] + 2 * s * history[2]) / h.
  if (k > 0) {
    double hk = 1.0;
    for (int i = 0; i < k; ++i) hk *= mem->h;
    N_VScale(1.0 / hk, dky, dky);
  }
  return CV_SUCCESS;
}
