// Integrator record: creation, allocation, re-initialisation, release, tolerances
// and the first-call set-up.
#include <cmath>
#include <cstdlib>
#include <limits>

#include "integrator/CVode.h"
#include "integrator/CVodeInternal.h"

namespace {

// Creates, fills, restarts and releases the integrator record and supplies its default error
// weights. CVodeCreate sets options only; CVodeMalloc clones all vectors from y0 and sets
// mallocDone, which CVodeReInit and CVodeSetTolerances require. Arguments are checked before the
// record is changed, then tolerances, start values and counters are stored through shared helpers.
// CVInitialSetup runs when the integration starts and computes the first weights. The record owns
// its vectors, including a copy of a vector abstol, and counts their storage in the workspace
// totals.
constexpr const char* kModule = "CVODE";
constexpr const char* kMsgMemFail = "A memory request failed.";
constexpr const char* kMsgBadItol =
    "Illegal value for itol. The legal values are CV_SS, CV_SV, and CV_WF.";
constexpr const char* kMsgAbstolNull = "abstol = NULL illegal.";
constexpr const char* kMsgBadReltol = "reltol < 0 illegal.";
constexpr const char* kMsgBadAbstol = "abstol has negative component(s) (illegal).";

// Checks the table of y0, from which all vectors of the record are cloned, so that a missing
// operation shows up here and not as a null call in the middle of a step. nvspace is not required;
// CVodeMalloc tests it separately.
bool HasRequiredOperations(N_Vector v) {
  const N_Vector_Ops ops = v->ops;
  return ops != nullptr && ops->nvclone && ops->nvdestroy && ops->nvlinearsum && ops->nvconst &&
         ops->nvprod && ops->nvdiv && ops->nvscale && ops->nvabs && ops->nvinv && ops->nvaddconst &&
         ops->nvmaxnorm && ops->nvwrmsnorm && ops->nvmin;
}

// A clone whose data is zeroed, so that no image ever carries uninitialised bytes.
N_Vector ZeroClone(N_Vector like) {
  N_Vector v = N_VClone(like);
  if (v != nullptr) N_VConst(0.0, v);
  return v;
}

// Takes the pointer by reference and clears it, so that releasing twice, or releasing a record
// only partly allocated, does no harm.
void DestroyVector(N_Vector& v) {
  if (v != nullptr) N_VDestroy(v);
  v = nullptr;
}

// Checks shared by CVodeMalloc, CVodeReInit (without the operation check) and
// CVodeSetTolerances for the tolerance arguments; returns 0 or CV_ILL_INPUT.
int CheckTolerances(IntegratorMemory* mem, const char* fn, int itol, double reltol, void* abstol) {
  // With CV_WF the weights come from the user's function and abstol is not read, so it may be
  // null. For the other kinds abstol is a double* or an N_Vector depending on itol, and the null
  // test must precede the cast and read.
  if (itol != CV_SS && itol != CV_SV) return 0;
  if (abstol == nullptr) return CVIllegalInput(mem, fn, kMsgAbstolNull);
  if (reltol < 0.0) return CVIllegalInput(mem, fn, kMsgBadReltol);
  const bool negative = itol == CV_SS ? *static_cast<double*>(abstol) < 0.0
                                      : N_VMin(static_cast<N_Vector>(abstol)) < 0.0;
  if (negative) return CVIllegalInput(mem, fn, kMsgBadAbstol);
  return 0;
}

int CheckInitArguments(IntegratorMemory* mem, const char* fn, CVRhsFn f, N_Vector y0, int itol,
                       double reltol, void* abstol, bool checkOperations) {
  if (y0 == nullptr) return CVIllegalInput(mem, fn, "y0 = NULL illegal.");
  // Limits itol to its legal range before CheckTolerances, which lets every kind other than CV_SS
  // and CV_SV pass unchecked.
  if (itol < CV_SS || itol > CV_WF) return CVIllegalInput(mem, fn, kMsgBadItol);
  if (f == nullptr) return CVIllegalInput(mem, fn, "f = NULL illegal.");
  if (checkOperations && !HasRequiredOperations(y0))
    return CVIllegalInput(mem, fn, "A required vector operation is not implemented.");
  return CheckTolerances(mem, fn, itol, reltol, abstol);
}

// For CV_SV the values are copied, so the record's own vector must exist already: CVodeMalloc
// allocates it, the other callers use MatchVectorAbstol. The caller may change or free its abstol
// afterwards.
void StoreTolerances(IntegratorMemory* mem, int itol, double reltol, void* abstol) {
  mem->reltol = reltol;
  mem->itol = itol;
  // The default weights are in place from here on, so that a record restored from an
  // image (which skips the first-call set-up) has them too.
  if (itol != CV_WF) {
    mem->ewtFunction = CVDefaultErrorWeights;
    mem->ewtData = mem;
  }
  if (itol == CV_SS) mem->scalarAbstol = *static_cast<double*>(abstol);
  if (itol == CV_SV) N_VScale(1.0, static_cast<N_Vector>(abstol), mem->vectorAbstol);
  // The cached minimum belongs to the old tolerances. Left in place, it could let
  // CVDefaultErrorWeights skip its test for zero weights.
  mem->vectorAbstolMinimumKnown = 0;
}

void AddVectorWords(IntegratorMemory* mem, int count) {
  mem->realWorkspace += count * mem->vectorRealWords;
  mem->intWorkspace += count * mem->vectorIntWords;
}

// Works on complete and on partly built records. The workspace totals are reduced only when
// mallocDone is set, because CVodeMalloc adds the words after all allocations have succeeded; a
// failed allocation has nothing to take back.
void ReleaseVectors(IntegratorMemory* mem) {
  DestroyVector(mem->ewt);
  DestroyVector(mem->correction);
  DestroyVector(mem->workVector);
  DestroyVector(mem->rhsVector);
  // Starts at the four fixed vectors released above; history vectors are counted one by one, since
  // their number depends on the maxord in force when they were allocated.
  int released = 4;
  for (int j = 0; j < CV_HISTORY_SIZE; ++j) {
    if (mem->history[j] != nullptr) ++released;
    DestroyVector(mem->history[j]);
  }
  if (mem->vectorAbstolAllocated) {
    DestroyVector(mem->vectorAbstol);
    mem->vectorAbstolAllocated = 0;
    ++released;
  }
  if (mem->mallocDone) AddVectorWords(mem, -released);
}

// Gives the record its own absolute-tolerance vector (shaped like `like`) when
// it needs one and releases it when not; false when the allocation failed.
bool MatchVectorAbstol(IntegratorMemory* mem, bool needed, N_Vector like) {
  mem->vectorAbstolMinimumKnown = 0;
  // If need and allocation already agree nothing is done and the vector is reused. `like` is read
  // only when a vector has to be created, so a caller that needs none may pass null.
  if (!needed && mem->vectorAbstolAllocated) {
    DestroyVector(mem->vectorAbstol);
    AddVectorWords(mem, -1);
    mem->vectorAbstolAllocated = 0;
  } else if (needed && !mem->vectorAbstolAllocated) {
    mem->vectorAbstol = ZeroClone(like);
    if (mem->vectorAbstol == nullptr) return false;
    AddVectorWords(mem, 1);
    mem->vectorAbstolAllocated = 1;
  }
  return true;
}

// Start values of a new integration shared by CVodeMalloc and CVodeReInit.
void ResetIntegrationStart(IntegratorMemory* mem, CVRhsFn f, double t0, N_Vector y0) {
  mem->f = f;
  mem->tcur = t0;
  // A new integration starts at order 1, which uses two history vectors: the solution, copied
  // here, and the scaled derivative, filled by the first CVode call.
  mem->order = 1;
  mem->historyLength = 2;
  mem->orderWait = 2;
  mem->maxStepRatio = 5.0;
  mem->lastOrder = 0;
  mem->hu = 0.0;
  mem->tolScaleFactor = 1.0;
  N_VScale(1.0, y0, mem->history[0]);
}

// Setting numSteps to 0 does more than clear a statistic: CVode takes it as the sign to run its
// first-call preparation again. keepErrTestFails, used by CVodeReInit, lets the count of error
// test failures run on.
void ZeroCounters(IntegratorMemory* mem, bool keepErrTestFails) {
  mem->numSteps = 0;
  mem->numRhsEvals = 0;
  mem->numConvFails = 0;
  if (!keepErrTestFails) mem->numErrTestFails = 0;
  mem->numNonlinIters = 0;
  mem->numLinSolvSetups = 0;
  mem->numHnilWarnings = 0;
  mem->lastSetupStep = 0;
  mem->stabilityCount = 0;
  mem->numStabLimOrderReds = 0;
  mem->numRootEvals = 0;
  mem->actualInitStep = 0.0;
  mem->reportedStep = 0.0;
  mem->reportedOrder = 0;
  for (int i = 0; i <= 4; ++i)
    for (int k = 0; k <= 2; ++k) mem->stabilityData[i][k] = 0.0;
}

}  // namespace

// Returns a record with default options but no vectors, or null after a report to stderr. Whoever
// calls it owns the record and ends it with CVodeDestroy; CVodeMalloc has to follow before CVode
// can run.
IntegratorMemory* CVodeCreate(int lmm, int iter, int maxord) {
  constexpr const char* fn = "CVodeCreate";
  if (lmm != CV_ADAMS && lmm != CV_BDF) {
    CVReportError(nullptr, CV_ILL_INPUT, kModule, fn,
                  "Illegal value for lmm. The legal values are CV_ADAMS and CV_BDF.");
    return nullptr;
  }
  if (iter != CV_FUNCTIONAL && iter != CV_NEWTON) {
    CVReportError(nullptr, CV_ILL_INPUT, kModule, fn,
                  "Illegal value for iter. The legal values are CV_FUNCTIONAL and CV_NEWTON.");
    return nullptr;
  }
  // The order limit depends on the method: 12 is legal for CV_ADAMS but refused for CV_BDF, where
  // 5 is the highest.
  const int limit = lmm == CV_BDF ? CV_MAX_ORDER_BDF : CV_MAX_ORDER_ADAMS;
  if (maxord < 1 || maxord > limit) {
    CVReportError(nullptr, CV_ILL_INPUT, kModule, fn,
                  "Illegal value for maxord. The legal values are 1 to 5 for CV_BDF and 1 to 12 "
                  "for CV_ADAMS.");
    return nullptr;
  }
  // The zero fill matters: all vector pointers and solver hooks start as null, which the release
  // code relies on if the record is destroyed before CVodeMalloc.
  auto* mem = static_cast<IntegratorMemory*>(std::calloc(1, sizeof(IntegratorMemory)));
  if (mem == nullptr) {
    CVReportError(nullptr, CV_MEM_FAIL, kModule, fn, "Allocation of cvode_mem failed.");
    return nullptr;
  }
  // This is 2^-52, the gap between 1 and the next double; the time comparisons and the accuracy
  // test are scaled by it.
  mem->unitRoundoff = 2.220446049250313e-16;
  mem->lmm = lmm;
  mem->iter = iter;
  mem->maxord = maxord;
  mem->maxordAllocated = maxord;
  mem->f = nullptr;
  mem->rhsData = nullptr;
  mem->ewtFunction = nullptr;
  mem->ewtData = nullptr;
  mem->tstopSet = 0;
  mem->initialStep = 0.0;
  mem->nonlinConvCoef = 0.1;
  mem->mxstep = 500;
  mem->maxNonlinIters = 3;
  mem->mxhnil = 10;
  mem->maxErrTestFails = 7;
  mem->maxConvFails = 10;
  mem->maxStepsBetweenJac = 50;
  mem->hmin = 0.0;
  // The limit is stored as an inverse, so that 0 means no largest step and no special case is
  // needed.
  mem->hmaxInverse = 0.0;
  mem->realWorkspace = 89;
  mem->intWorkspace = 40;
  mem->errorHandler = CVDefaultErrorHandler;
  // The default handler finds errorFile through this pointer, so handler and data belong together.
  mem->errorHandlerData = mem;
  mem->errorFile = stderr;
  mem->stabLimDet = 0;
  mem->rootFunction = nullptr;
  mem->numRootFunctions = 0;
  mem->rootData = nullptr;
  mem->rootFoundLast = 1;
  mem->numActiveRoots = 0;
  mem->hysteresis = 0;
  mem->epsilon = 1e-11;
  mem->taskCopy = CV_NORMAL;
  CVClearTrace(mem);
  mem->vectorAbstolAllocated = 0;
  mem->mallocDone = 0;
  return mem;
}

// Allocates the vectors and sets the start of the integration. It may be called again on the same
// record, for instance with a problem of another size; the earlier vectors and linear solver are
// then released. A bad argument is refused before anything is released, so the previous allocation
// survives it.
int CVodeMalloc(IntegratorMemory* mem, CVRhsFn f, double t0, N_Vector y0, int itol, double reltol,
                void* abstol) {
  constexpr const char* fn = "CVodeMalloc";
  if (CVNoRecord(mem, fn)) return CV_MEM_NULL;
  int r = CheckInitArguments(mem, fn, f, y0, itol, reltol, abstol, true);
  if (r != 0) return r;

  // A repeated allocation releases the previous one first.
  if (mem->mallocDone) {
    // Must run before the per-vector word counts are replaced below, because it subtracts the old
    // vectors at their old size. mallocDone is cleared so that a failure further down leaves the
    // record marked as unallocated.
    ReleaseVectors(mem);
    mem->mallocDone = 0;
  }

  sunindextype lrw = 0, liw = 0;
  if (y0->ops->nvspace != nullptr) {
    N_VSpace(y0, &lrw, &liw);
  }
  mem->vectorRealWords = static_cast<int>(lrw);
  mem->vectorIntWords = static_cast<int>(liw);

  // Each allocation is tried only while the earlier ones have succeeded. After the first failure
  // the rest stay null and ReleaseVectors frees what exists.
  bool ok = (mem->ewt = ZeroClone(y0)) != nullptr;
  ok = ok && (mem->correction = ZeroClone(y0)) != nullptr;
  ok = ok && (mem->workVector = ZeroClone(y0)) != nullptr;
  ok = ok && (mem->rhsVector = ZeroClone(y0)) != nullptr;
  for (int j = 0; ok && j <= mem->maxord; ++j) ok = (mem->history[j] = ZeroClone(y0)) != nullptr;
  if (ok && itol == CV_SV) {
    ok = (mem->vectorAbstol = ZeroClone(y0)) != nullptr;
    mem->vectorAbstolAllocated = ok ? 1 : 0;
  }
  if (!ok) {
    ReleaseVectors(mem);
    CVReportError(mem, CV_MEM_FAIL, kModule, fn, "%s", kMsgMemFail);
    return CV_MEM_FAIL;
  }
  // Four work vectors plus history[0] to history[maxord] make maxord + 5; for maxord = 5 that is
  // 10. A vector abstol is counted separately.
  AddVectorWords(mem, mem->maxord + 5);
  if (mem->vectorAbstolAllocated) AddVectorWords(mem, 1);
  mem->maxordAllocated = mem->maxord;

  StoreTolerances(mem, itol, reltol, abstol);
  ResetIntegrationStart(mem, f, t0, y0);
  mem->lastReturnedTime = t0;
  // A solver attached to the previous allocation is released, not orphaned.
  if (mem->linearFree != nullptr) mem->linearFree(mem);
  mem->linearInit = nullptr;
  mem->linearSetup = nullptr;
  mem->linearSolve = nullptr;
  mem->linearFree = nullptr;
  mem->linearSolverData = nullptr;
  ZeroCounters(mem, false);
  mem->mallocDone = 1;
  mem->dampedRetry = 0;
  return CV_SUCCESS;
}

// Restarts with a new problem of the same size while keeping the vectors, the attached linear
// solver, the root functions and the options. Only the abstol vector may be created or released,
// to match the new itol. y0 must have the shape given to CVodeMalloc, since it is copied into the
// existing history[0].
int CVodeReInit(IntegratorMemory* mem, CVRhsFn f, double t0, N_Vector y0, int itol, double reltol,
                void* abstol) {
  constexpr const char* fn = "CVodeReInit";
  if (CVNoRecord(mem, fn)) return CV_MEM_NULL;
  if (CVNotAllocated(mem, fn)) return CV_NO_MALLOC;
  int r = CheckInitArguments(mem, fn, f, y0, itol, reltol, abstol, false);
  if (r != 0) return r;

  // Comes before StoreTolerances, which writes into this vector. If it fails, f, the time, the
  // solution and the counters are still those of the previous problem.
  if (!MatchVectorAbstol(mem, itol == CV_SV, y0)) {
    CVReportError(mem, CV_MEM_FAIL, kModule, fn, "%s", kMsgMemFail);
    return CV_MEM_FAIL;
  }
  StoreTolerances(mem, itol, reltol, abstol);
  ResetIntegrationStart(mem, f, t0, y0);
  ZeroCounters(mem, true);
  return CV_SUCCESS;
}

// Accepts a null argument or an already cleared pointer and sets the caller's pointer to null, so
// a second call does nothing. Everything that is reached through the record is released before the
// record itself.
void CVodeDestroy(IntegratorMemory** memPtr) {
  if (memPtr == nullptr || *memPtr == nullptr) return;
  IntegratorMemory* mem = *memPtr;
  ReleaseVectors(mem);
  // The linear solver is released whatever the iteration kind: an Adams integrator can
  // carry one too, and it must not leak.
  if (mem->linearFree != nullptr) mem->linearFree(mem);
  mem->linearFree = nullptr;
  mem->linearSolverData = nullptr;
  CVFreeRootArrays(mem);
  CVFreeTraceBuffers(mem);
  std::free(mem);
  *memPtr = nullptr;
}

// Changes the tolerances in the middle of an integration; history, step size and counters are
// untouched. The new weights take effect when CVode next computes ewt. CV_WF is refused here,
// because a user function is set through CVodeSetEwtFn.
int CVodeSetTolerances(IntegratorMemory* mem, int itol, double reltol, void* abstol) {
  constexpr const char* fn = "CVodeSetTolerances";
  if (CVNoRecord(mem, fn)) return CV_MEM_NULL;
  if (CVNotAllocated(mem, fn)) return CV_NO_MALLOC;
  if (itol != CV_SS && itol != CV_SV) return CVIllegalInput(mem, fn, kMsgBadItol);
  int r = CheckTolerances(mem, fn, itol, reltol, abstol);
  if (r != 0) return r;
  // ewt serves as the pattern for the new vector, as there is no y0 here; it exists because the
  // record is known to be allocated.
  if (!MatchVectorAbstol(mem, itol == CV_SV, mem->ewt)) {
    CVReportError(mem, CV_MEM_FAIL, kModule, fn, "%s", kMsgMemFail);
    return CV_MEM_FAIL;
  }
  StoreTolerances(mem, itol, reltol, abstol);
  mem->ewtFunction = CVDefaultErrorWeights;
  mem->ewtData = mem;
  return CV_SUCCESS;
}

int CVodeSetEwtFn(IntegratorMemory* mem, CVEwtFn efun, void* data) {
  if (CVNoRecord(mem, "CVodeSetEwtFn")) return CV_MEM_NULL;
  // User weights make the stored abstol vector useless, so it is released. Nothing can fail, as no
  // vector is requested.
  MatchVectorAbstol(mem, false, nullptr);
  mem->ewtFunction = efun;
  mem->itol = CV_WF;
  mem->ewtData = data;
  return CV_SUCCESS;
}

// Scans the vector once and then answers from the cached minimum until the tolerances are stored
// again, since it is called for each step. For entries 1e-6, 0 and 1e-8 the minimum is 0, so any
// positive bound fails.
bool CVAbsoluteTolerancesAtLeast(IntegratorMemory* mem, double bound) {
  if (mem->itol == CV_SS) return mem->scalarAbstol >= bound;
  if (mem->itol != CV_SV || mem->vectorAbstol == nullptr) return false;
  if (!mem->vectorAbstolMinimumKnown) {
    const double* a = N_VGetArrayPointer(mem->vectorAbstol);
    const sunindextype n = N_VGetLength(mem->vectorAbstol);
    // Starting from infinity makes an empty vector satisfy every finite bound. A NaN entry ends
    // the scan and becomes the minimum, and each comparison with it is then false.
    double m = HUGE_VAL;
    for (sunindextype i = 0; i < n; ++i) {
      if (std::isnan(a[i])) {
        m = a[i];
        break;
      }
      if (a[i] < m) m = a[i];
    }
    mem->vectorAbstolMinimum = m;
    mem->vectorAbstolMinimumKnown = 1;
  }
  return mem->vectorAbstolMinimum >= bound;
}

// Sets ewt_i = 1 / (reltol * |y_i| + abstol_i); for y = 2, reltol = 1e-4 and abstol = 1e-6 that is
// 1 / 2.01e-4, about 4975. Returns -1 and leaves ewt unwritten when a denominator is not positive.
// The sums are built in workVector, so its contents are lost; ewt may be workVector itself, as in
// CVInitialStepSize.
int CVDefaultErrorWeights(N_Vector y, N_Vector ewt, void* data) {
  auto* mem = static_cast<IntegratorMemory*>(data);
  N_Vector w = mem->workVector;
  switch (mem->itol) {
    case CV_SS:
      N_VAbs(y, w);
      N_VScale(mem->reltol, w, w);
      N_VAddConst(w, mem->scalarAbstol, w);
      break;
    case CV_SV:
      N_VAbs(y, w);
      N_VLinearSum(mem->reltol, w, 1.0, mem->vectorAbstol, w);
      break;
    default:
      return 0;
  }
  // reltol * |y| + abstol is at least abstol (or NaN): with every absolute
  // tolerance above zero and reltol not negative no weight can fail the test.
  const bool positive =
      mem->reltol >= 0.0 && CVAbsoluteTolerancesAtLeast(mem, std::numeric_limits<double>::denorm_min());
  // The scan for the minimum is needed only when some abstol may be zero: a component with y_i = 0
  // would then be inverted to infinity.
  if (!positive && N_VMin(w) <= 0.0) return -1;
  N_VInv(w, ewt);
  return 0;
}

// Runs at the start of an integration, where the weights depend on the initial solution and the
// linear solver must already be attached. The weights are computed before linearInit is called.
int CVInitialSetup(IntegratorMemory* mem) {
  constexpr const char* fn = "CVInitialSetup";
  if (mem->itol == CV_WF) {
    if (mem->ewtFunction == nullptr)
      return CVIllegalInput(mem, fn, "itol = CV_WF but no EwtSet function was provided.");
  } else {
    mem->ewtFunction = CVDefaultErrorWeights;
    mem->ewtData = mem;
  }
  if (mem->ewtFunction(mem->history[0], mem->ewt, mem->ewtData) != 0) {
    if (mem->itol == CV_WF)
      CVReportError(mem, CV_ILL_INPUT, kModule, fn, "The user-provide EwtSet function failed.");
    else
      CVReportError(mem, CV_ILL_INPUT, kModule, fn,
                    "Initial ewt has component(s) equal to zero (illegal).");
    return CV_ILL_INPUT;
  }
  // Functional iteration needs no linear solver, so the hooks are checked for Newton only.
  // linearSolve is mandatory, while a null linearInit means that there is nothing to prepare.
  if (mem->iter == CV_NEWTON) {
    if (mem->linearSolve == nullptr)
      return CVIllegalInput(mem, fn, "The linear solver's solve routine is NULL.");
    if (mem->linearInit != nullptr && mem->linearInit(mem) != 0) {
      CVReportError(mem, CV_LINIT_FAIL, kModule, fn, "The linear solver's init routine failed.");
      return CV_LINIT_FAIL;
    }
  }
  return CV_SUCCESS;
}
