// Optional inputs and outputs: the CVodeSet* and CVodeGet* operations and CVodeFlagName.
#include <cstdlib>
#include <cstring>

#include "integrator/CVode.h"
#include "integrator/CVodeInternal.h"

namespace {

// Scaling by 1.0 is how the vector library copies one vector into another. A null on either side
// skips the copy, so the getters built on this still return CV_SUCCESS and leave the caller's
// vector untouched.
void CopyVector(N_Vector from, N_Vector to) {
  if (from != nullptr && to != nullptr) N_VScale(1.0, from, to);
}

}  // namespace

// Returns from the function it is expanded in, and expects a variable called mem there. The
// do/while wrapper makes it one statement that takes a semicolon. It has to come before the first
// use of mem, since the code after it dereferences the record.
#define CV_REQUIRE_RECORD(fn)                    \
  do {                                           \
    if (CVNoRecord(mem, fn)) return CV_MEM_NULL; \
  } while (0)

// A setter that only stores its argument in one field of the record.
#define CV_SETTER(name, type, field)            \
  int name(IntegratorMemory* mem, type value) { \
    CV_REQUIRE_RECORD(#name);                   \
    mem->field = value;                         \
    return CV_SUCCESS;                          \
  }

// The first macro argument becomes both the function name and the string handed to CVNoRecord. The
// value is stored as given, with no range check, so an option that has illegal values needs a
// written-out setter such as CVodeSetMaxNumSteps.
CV_SETTER(CVodeSetErrFile, FILE*, errorFile)

int CVodeSetErrHandlerFn(IntegratorMemory* mem, CVErrHandlerFn ehfun, void* data) {
  CV_REQUIRE_RECORD("CVodeSetErrHandlerFn");
  // Handler and data are replaced together, so a new handler is never paired with the data of the
  // previous one.
  mem->errorHandler = ehfun;
  mem->errorHandlerData = data;
  return CV_SUCCESS;
}

CV_SETTER(CVodeSetFdata, void*, rhsData)
CV_SETTER(CVodeSetInitStep, double, initialStep)

int CVodeSetIterType(IntegratorMemory* mem, int iter) {
  CV_REQUIRE_RECORD("CVodeSetIterType");
  // The check comes before the store, so a rejected value leaves the previous iteration type in
  // force.
  if (iter != CV_FUNCTIONAL && iter != CV_NEWTON)
    return CVIllegalInput(mem, "CVodeSetIterType",
                          "Illegal value for iter. The legal values are CV_FUNCTIONAL and CV_NEWTON.");
  mem->iter = iter;
  return CV_SUCCESS;
}

CV_SETTER(CVodeSetMaxConvFails, int, maxConvFails)
CV_SETTER(CVodeSetMaxErrTestFails, int, maxErrTestFails)
CV_SETTER(CVodeSetMaxHnilWarns, int, mxhnil)

int CVodeSetMaxNonlinIters(IntegratorMemory* mem, int maxcor) {
  CV_REQUIRE_RECORD("CVodeSetMaxNonlinIters");
  // The trace buffers hold max(maxNonlinIters, 5) rows; more rows than they have
  // switches tracing off until they are allocated again.
  const int rows = maxcor > 5 ? maxcor : 5;
  // The row count of the existing buffers is inferred from the old limit, so this must be read
  // before maxNonlinIters is overwritten. Going from 3 to 5 compares 5 with 5 and keeps the
  // buffers; going from 3 to 7 compares 7 with 5 and frees them.
  const int allocated = mem->maxNonlinIters > 5 ? mem->maxNonlinIters : 5;
  if (mem->traceBuffersAllocated && rows > allocated) CVFreeTraceBuffers(mem);
  mem->maxNonlinIters = maxcor;
  return CV_SUCCESS;
}

int CVodeSetMaxNumSteps(IntegratorMemory* mem, int mxsteps) {
  CV_REQUIRE_RECORD("CVodeSetMaxNumSteps");
  if (mxsteps < 0) return CVIllegalInput(mem, "CVodeSetMaxNumSteps", "mxsteps < 0 illegal.");
  // Zero selects the default of 500 steps, so it can't be used to forbid stepping; negative values
  // were rejected above.
  mem->mxstep = mxsteps == 0 ? 500 : mxsteps;
  return CV_SUCCESS;
}

int CVodeSetMaxOrd(IntegratorMemory* mem, int maxord) {
  constexpr const char* fn = "CVodeSetMaxOrd";
  CV_REQUIRE_RECORD(fn);
  if (maxord <= 0) return CVIllegalInput(mem, fn, "maxord <= 0 illegal.");
  // The order may be lowered and raised again, but only up to maxordAllocated. This call allocates
  // nothing, so a higher order would have no storage behind it.
  if (maxord > mem->maxordAllocated)
    return CVIllegalInput(mem, fn, "Illegal attempt to increase maximum method order.");
  // Only CV_BDF needs a limit of its own here; for the other method the allocated order is the
  // only upper bound tested.
  if (mem->lmm == CV_BDF && maxord > CV_MAX_ORDER_BDF)
    return CVIllegalInput(mem, fn,
                          "Illegal value for maxord. The legal values are 1 to 5 for CV_BDF and 1 to 12 "
                          "for CV_ADAMS.");
  mem->maxord = maxord;
  return CV_SUCCESS;
}

int CVodeSetMaxStep(IntegratorMemory* mem, double hmax) {
  constexpr const char* fn = "CVodeSetMaxStep";
  CV_REQUIRE_RECORD(fn);
  if (hmax < 0.0) return CVIllegalInput(mem, fn, "hmax < 0 illegal.");
  // The limit is kept as a reciprocal so that "no limit" is simply 0: hmax = 0 stores 0 and avoids
  // a division by zero, while hmax = 0.05 stores 20.
  const double inverse = hmax == 0.0 ? 0.0 : 1.0 / hmax;
  // This is hmin > hmax in reciprocal form. With hmin = 0.1 and hmax = 0.05 the product is 20 *
  // 0.1 = 2, which is rejected; with no upper limit the product is 0 and passes.
  if (inverse * mem->hmin > 1.0) return CVIllegalInput(mem, fn, "Inconsistent step size limits: hmin > hmax.");
  mem->hmaxInverse = inverse;
  return CV_SUCCESS;
}

int CVodeSetMinStep(IntegratorMemory* mem, double hmin) {
  constexpr const char* fn = "CVodeSetMinStep";
  CV_REQUIRE_RECORD(fn);
  if (hmin < 0.0) return CVIllegalInput(mem, fn, "hmin < 0 illegal.");
  // The same test as in CVodeSetMaxStep, against the limit stored now, so the order of the two
  // calls matters. With hmax = 1, moving to hmin = 2 and hmax = 5 works only if the maximum is
  // raised first, because 2 * 1 > 1 fails here.
  if (hmin * mem->hmaxInverse > 1.0)
    return CVIllegalInput(mem, fn, "Inconsistent step size limits: hmin > hmax.");
  mem->hmin = hmin;
  return CV_SUCCESS;
}

// No record check, as documented for this setter; a NULL record is simply ignored.
int CVodeSetMaxStepsBetweenJac(IntegratorMemory* mem, int maxsteps) {
  if (mem == nullptr) return CV_MEM_NULL;
  mem->maxStepsBetweenJac = maxsteps;
  return CV_SUCCESS;
}

CV_SETTER(CVodeSetNonlinConvCoef, double, nonlinConvCoef)

int CVodeSetStabLimDet(IntegratorMemory* mem, int stldet) {
  CV_REQUIRE_RECORD("CVodeSetStabLimDet");
  // Switching detection off is accepted for either method; only switching it on requires CV_BDF.
  if (stldet != 0 && mem->lmm != CV_BDF)
    return CVIllegalInput(mem, "CVodeSetStabLimDet",
                          "Attempt to use stability limit detection with the CV_ADAMS method illegal.");
  mem->stabLimDet = stldet;
  return CV_SUCCESS;
}

int CVodeSetStopTime(IntegratorMemory* mem, double tstop) {
  CV_REQUIRE_RECORD("CVodeSetStopTime");
  mem->tstop = tstop;
  // A separate flag marks the stop time as present, because every double, 0 included, is a
  // possible value of tstop.
  mem->tstopSet = 1;
  return CV_SUCCESS;
}

int CVodeSetUserSerialization(IntegratorMemory* mem, CVStateWriteFn write, CVStateReadFn read,
                              CVStateSizeFn size, void* data) {
  CV_REQUIRE_RECORD("CVodeSetUserSerialization");
  // The three callbacks and their data pointer are stored as one set, without a null check, so
  // each call replaces the whole set.
  mem->userWriteState = write;
  mem->userReadState = read;
  mem->userStateSize = size;
  mem->userStateData = data;
  return CV_SUCCESS;
}

// ---- getters ----

#define CV_GETTER(name, type, expr)            \
  int name(IntegratorMemory* mem, type* out) { \
    CV_REQUIRE_RECORD(#name);                  \
    *out = (expr);                             \
    return CV_SUCCESS;                         \
  }

// The expression is evaluated after the record check, so it may use mem freely. The out pointer is
// written without a test and must be valid. CVodeGetNumStabLimOrderReds reports 0 while detection
// is off, whatever its counter holds.
CV_GETTER(CVodeGetActualInitStep, double, mem->actualInitStep)
CV_GETTER(CVodeGetCurrentOrder, int, mem->reportedOrder)
CV_GETTER(CVodeGetCurrentStep, double, mem->reportedStep)
CV_GETTER(CVodeGetCurrentTime, double, mem->tcur)
CV_GETTER(CVodeGetLastOrder, int, mem->lastOrder)
CV_GETTER(CVodeGetLastStep, double, mem->hu)
CV_GETTER(CVodeGetNumGEvals, int, mem->numRootEvals)
CV_GETTER(CVodeGetNumLinSolvSetups, int, mem->numLinSolvSetups)
CV_GETTER(CVodeGetNumNonlinSolvConvFails, int, mem->numConvFails)
CV_GETTER(CVodeGetNumNonlinSolvIters, int, mem->numNonlinIters)
CV_GETTER(CVodeGetNumRhsEvals, int, mem->numRhsEvals)
CV_GETTER(CVodeGetNumStabLimOrderReds, int, mem->stabLimDet ? mem->numStabLimOrderReds : 0)
CV_GETTER(CVodeGetNumSteps, int, mem->numSteps)
CV_GETTER(CVodeGetTolScaleFactor, double, mem->tolScaleFactor)

int CVodeGetErrWeights(IntegratorMemory* mem, N_Vector eweight) {
  CV_REQUIRE_RECORD("CVodeGetErrWeights");
  CopyVector(mem->ewt, eweight);
  return CV_SUCCESS;
}

int CVodeGetEstLocalErrors(IntegratorMemory* mem, N_Vector ele) {
  CV_REQUIRE_RECORD("CVodeGetEstLocalErrors");
  CopyVector(mem->correction, ele);
  return CV_SUCCESS;
}

int CVodeGetIntegratorStats(IntegratorMemory* mem, int* nsteps, int* nfevals, int* nlinsetups,
                            int* netfails, int* qlast, int* qcur, double* hinused, double* hlast,
                            double* hcur, double* tcur) {
  // On a null record none of the ten outputs is written. Otherwise all ten are, so each pointer
  // must be valid; there is no way to skip one.
  CV_REQUIRE_RECORD("CVodeGetIntegratorStats");
  *nsteps = mem->numSteps;
  *nfevals = mem->numRhsEvals;
  *nlinsetups = mem->numLinSolvSetups;
  *netfails = mem->numErrTestFails;
  *qlast = mem->lastOrder;
  *qcur = mem->reportedOrder;
  *hinused = mem->actualInitStep;
  *hlast = mem->hu;
  *hcur = mem->reportedStep;
  *tcur = mem->tcur;
  return CV_SUCCESS;
}

int CVodeGetNonlinSolvStats(IntegratorMemory* mem, int* nniters, int* nncfails) {
  CV_REQUIRE_RECORD("CVodeGetNonlinSolvStats");
  *nniters = mem->numNonlinIters;
  *nncfails = mem->numConvFails;
  return CV_SUCCESS;
}

int CVodeGetNumErrTestFails(IntegratorMemory* mem, int* netfails) {
  CV_REQUIRE_RECORD("CVodeGetNumErrTestFails");
  *netfails = mem->numErrTestFails;
  // Reading restarts the count, so each call gives the failures counted since the previous one.
  // CVodeGetIntegratorStats reads the same field without clearing it and therefore sees the
  // restarted count.
  mem->numErrTestFails = 0;
  return CV_SUCCESS;
}

int CVodeGetRootInfo(IntegratorMemory* mem, int* rootsfound) {
  CV_REQUIRE_RECORD("CVodeGetRootInfo");
  // The caller's array needs one entry for each registered root function; with none registered
  // nothing is written.
  for (int i = 0; i < mem->numRootFunctions; ++i) rootsfound[i] = mem->rootsFound[i];
  return CV_SUCCESS;
}

int CVodeGetRootCounters(IntegratorMemory* mem, int* counters) {
  CV_REQUIRE_RECORD("CVodeGetRootInfo");
  // CVLocateRoot increments these counters. They start at zero when CVodeRootInit allocates them
  // and carry on if it is called again with the same count, which keeps the arrays.
  for (int i = 0; i < mem->numRootFunctions; ++i) counters[i] = mem->rootCounters[i];
  return CV_SUCCESS;
}

int CVodeGetWorkSpace(IntegratorMemory* mem, int* lenrw, int* leniw) {
  CV_REQUIRE_RECORD("CVodeGetWorkSpace");
  *lenrw = mem->realWorkspace;
  *leniw = mem->intWorkspace;
  return CV_SUCCESS;
}

char* CVodeFlagName(int flag) {
  // Flags that match no case below are reported with this text.
  const char* name = "NONE";
  switch (flag) {
    case CV_SUCCESS: name = "CV_SUCCESS"; break;
    case CV_TSTOP_RETURN: name = "CV_TSTOP_RETURN"; break;
    case CV_ROOT_RETURN: name = "CV_ROOT_RETURN"; break;
    case CV_TOO_MUCH_WORK: name = "CV_TOO_MUCH_WORK"; break;
    case CV_TOO_MUCH_ACC: name = "CV_TOO_MUCH_ACC"; break;
    case CV_ERR_FAILURE: name = "CV_ERR_FAILURE"; break;
    case CV_CONV_FAILURE: name = "CV_CONV_FAILURE"; break;
    case CV_LINIT_FAIL: name = "CV_LINIT_FAIL"; break;
    case CV_LSETUP_FAIL: name = "CV_LSETUP_FAIL"; break;
    case CV_LSOLVE_FAIL: name = "CV_LSOLVE_FAIL"; break;
    case CV_RHSFUNC_FAIL: name = "CV_RHSFUNC_FAIL"; break;
    case CV_FIRST_RHSFUNC_ERR: name = "CV_FIRST_RHSFUNC_ERR"; break;
    case CV_REPTD_RHSFUNC_ERR: name = "CV_REPTD_RHSFUNC_ERR"; break;
    case CV_UNREC_RHSFUNC_ERR: name = "CV_UNREC_RHSFUNC_ERR"; break;
    case CV_RTFUNC_FAIL: name = "CV_RTFUNC_FAIL"; break;
    case CV_MEM_FAIL: name = "CV_MEM_FAIL"; break;
    case CV_MEM_NULL: name = "CV_MEM_NULL"; break;
    case CV_ILL_INPUT: name = "CV_ILL_INPUT"; break;
    case CV_NO_MALLOC: name = "CV_NO_MALLOC"; break;
    case CV_BAD_K: name = "CV_BAD_K"; break;
    case CV_BAD_T: name = "CV_BAD_T"; break;
    case CV_BAD_DKY: name = "CV_BAD_DKY"; break;
    case CV_TOO_CLOSE: name = "CV_TOO_CLOSE"; break;
    default: break;
  }
  // The text is a fresh heap copy that the caller must release with free, and it is null if the
  // allocation fails. The longest names, such as CV_FIRST_RHSFUNC_ERR, take 20 characters plus the
  // terminator, so a new name must stay within 23 characters or the size must grow.
  char* text = static_cast<char*>(std::malloc(24));
  if (text != nullptr) std::strcpy(text, name);
  return text;
}
