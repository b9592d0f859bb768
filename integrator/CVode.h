// The system's own variable-order, variable-step BDF/Adams integrator in Nordsieck
// form: the IntegratorMemory record, its codes and the CVode* operations.
// Only SUNDIALS' serial N_Vector comes from the dependency; every CVode* function
// here is this unit's own.
#pragma once

#include <cstddef>
#include <cstdio>

#include <sundials/sundials_direct.h>
#include <sundials/sundials_nvector.h>

// ---- method, iteration, tolerance and task codes ----
constexpr int CV_ADAMS = 1;
constexpr int CV_BDF = 2;

constexpr int CV_FUNCTIONAL = 1;
constexpr int CV_NEWTON = 2;

constexpr int CV_SS = 1;
constexpr int CV_SV = 2;
constexpr int CV_WF = 3;

constexpr int CV_NORMAL = 1;
constexpr int CV_ONE_STEP = 2;
constexpr int CV_NORMAL_TSTOP = 3;
constexpr int CV_ONE_STEP_TSTOP = 4;

// ---- result codes ----
constexpr int CV_SUCCESS = 0;
constexpr int CV_TSTOP_RETURN = 1;
constexpr int CV_ROOT_RETURN = 2;
constexpr int CV_WARNING = 99;

constexpr int CV_TOO_MUCH_WORK = -1;
constexpr int CV_TOO_MUCH_ACC = -2;
constexpr int CV_ERR_FAILURE = -3;
constexpr int CV_CONV_FAILURE = -4;
constexpr int CV_LINIT_FAIL = -5;
constexpr int CV_LSETUP_FAIL = -6;
constexpr int CV_LSOLVE_FAIL = -7;
constexpr int CV_RHSFUNC_FAIL = -8;
constexpr int CV_FIRST_RHSFUNC_ERR = -9;
constexpr int CV_REPTD_RHSFUNC_ERR = -10;
constexpr int CV_UNREC_RHSFUNC_ERR = -11;
constexpr int CV_RTFUNC_FAIL = -12;
constexpr int CV_MEM_FAIL = -20;
constexpr int CV_MEM_NULL = -21;
constexpr int CV_ILL_INPUT = -22;
constexpr int CV_NO_MALLOC = -23;
constexpr int CV_BAD_K = -24;
constexpr int CV_BAD_T = -25;
constexpr int CV_BAD_DKY = -26;
constexpr int CV_TOO_CLOSE = -27;

// ---- sizes and limits ----
constexpr int CV_HISTORY_SIZE = 13;       // Nordsieck vectors: orders up to 12
constexpr int CV_MAX_ORDER_ADAMS = 12;
constexpr int CV_MAX_ORDER_BDF = 5;       // BDF above order 5 is not zero-stable
constexpr int CV_TRACE_SWITCHES = 14;

// Serialisation modes of CVodeSerialize.
constexpr int CV_STATE_WRITE = 0;
constexpr int CV_STATE_READ = 1;
constexpr int CV_STATE_SIZE = 2;

// Attempt flags of the Newton corrector.
constexpr int CV_FIRST_CALL = 6;
constexpr int CV_PREV_CONV_FAIL = 7;
constexpr int CV_PREV_ERR_FAIL = 8;

// convfail argument of the linear-solver set-up.
constexpr int CV_NO_FAILURES = 0;
constexpr int CV_FAIL_BAD_J = 1;
constexpr int CV_FAIL_OTHER = 2;

struct IntegratorMemory;

// ---- callbacks ----
// Right-hand side: 0 success, < 0 unrecoverable, > 0 recoverable.
using CVRhsFn = int (*)(double t, N_Vector y, N_Vector ydot, void* rhsData);
// Error weights: 0 success.
using CVEwtFn = int (*)(N_Vector y, N_Vector ewt, void* ewtData);
// Root functions: mode 0 evaluate into gout; mode 1 search starts / new upper end;
// mode 2 search ended (t = 0, y and gout absent in modes 1 and 2).
using CVRootFn = int (*)(double t, N_Vector y, double* gout, void* rootData, int mode);
// Receives every message of the integrator and its linear solvers.
using CVErrHandlerFn = void (*)(int code, const char* module, const char* function, char* message,
                                void* data);
// Receives each iteration trace report.
using CVTraceFn = int (*)(const char* title, const char* text, void* traceData);

// Linear-solver slots.
using CVLinInitFn = int (*)(IntegratorMemory* mem);
using CVLinSetupFn = int (*)(IntegratorMemory* mem, int convfail, N_Vector ypred, N_Vector fpred,
                             int* jacobianCurrent, N_Vector tmp1, N_Vector tmp2, N_Vector tmp3);
using CVLinSolveFn = int (*)(IntegratorMemory* mem, N_Vector b, N_Vector weight, N_Vector ycur,
                             N_Vector fcur);
using CVLinFreeFn = void (*)(IntegratorMemory* mem);

// Serialisation hooks (linear solver and owner). The cursor is advanced by the bytes
// written or read. The reader takes outside bytes: it is given how many bytes remain
// after the cursor, checks everything before it changes anything, and returns 0 on
// success or a negative value when the image does not fit the record (the cursor is
// then left where it was).
using CVStateWriteFn = int (*)(void* data, char** cursor);
using CVStateReadFn = int (*)(void* data, char** cursor, std::size_t available);
using CVStateSizeFn = int (*)(void* data);

// The integrator record ("cvode_mem"). Fields in the documented order.
struct IntegratorMemory {
  double unitRoundoff;
  CVRhsFn f;
  void* rhsData;
  int lmm;
  int iter;
  int itol;
  double reltol;
  double scalarAbstol;
  N_Vector vectorAbstol;
  CVEwtFn ewtFunction;
  void* ewtData;
  N_Vector history[CV_HISTORY_SIZE];
  N_Vector ewt;
  N_Vector yCurrent;
  N_Vector correction;
  N_Vector workVector;
  N_Vector rhsVector;
  int tstopSet;
  int stopActive;
  double tstop;
  int order;
  int newOrder;
  int reportedOrder;
  int orderWait;
  int historyLength;
  double initialStep;
  double h;
  double newStep;
  double reportedStep;
  double stepRatio;
  double historyStep;
  double tcur;
  double lastReturnedTime;
  double stepHistory[CV_HISTORY_SIZE + 1];
  double testQuantities[6];
  double methodCoefficients[CV_HISTORY_SIZE];
  double inverseL1;
  double gamma;
  double gammaAtSetup;
  double gammaRatio;
  double convergenceRate;
  double correctionNorm;
  double nonlinConvCoef;
  int correctorIterations;
  int maxord;
  int mxstep;
  int maxNonlinIters;
  int mxhnil;
  int maxErrTestFails;
  int maxConvFails;
  int maxStepsBetweenJac;
  double hmin;
  double hmaxInverse;
  double maxStepRatio;
  int numSteps;
  int numRhsEvals;
  int numConvFails;
  int numErrTestFails;
  int numNonlinIters;
  int numLinSolvSetups;
  int numHnilWarnings;
  double stepRatioLower;
  double stepRatioSame;
  double stepRatioHigher;
  int vectorRealWords;
  int vectorIntWords;
  int realWorkspace;
  int intWorkspace;
  CVLinInitFn linearInit;
  CVLinSetupFn linearSetup;
  CVLinSolveFn linearSolve;
  CVLinFreeFn linearFree;
  void* linearSolverData;
  int lastOrder;
  int lastSetupStep;
  double actualInitStep;
  double hu;
  double savedTestQuantity5;
  int jacobianCurrent;
  double tolScaleFactor;
  int maxordAllocated;
  int savedCorrectionIndex;
  int setupPresent;
  int dampedRetry;
  int vectorAbstolAllocated;
  // The smallest entry of vectorAbstol (NaN when one is NaN) while known is 1;
  // whatever writes the tolerances sets known to 0.
  double vectorAbstolMinimum;
  int vectorAbstolMinimumKnown;
  int mallocDone;
  CVErrHandlerFn errorHandler;
  void* errorHandlerData;
  FILE* errorFile;
  int stabLimDet;
  double stabilityData[6][4];
  int stabilityCount;
  int numStabLimOrderReds;
  CVRootFn rootFunction;
  int numRootFunctions;
  void* rootData;
  int* rootsFound;
  double rootLow;
  double rootHigh;
  double rootTime;
  double* gLow;
  double* gHigh;
  double* gRoot;
  double toutCopy;
  double rootTolerance;
  int taskCopy;
  int rootFoundLast;
  int numRootEvals;
  int* activeRoots;
  int numActiveRoots;
  int* rootSigns;
  int* signsAtHigh;
  int* rootCounters;
  double quadraticPoints[3][2];  // P0, P1, P2: (time, value)
  int hysteresis;
  double epsilon;
  // iteration traces
  CVTraceFn traceFunction;
  void* traceData;
  int traceIterationResiduals;
  int traceIterationStates;
  int traceIterationDerivatives;
  int traceIterationNewtonUpdates;
  int traceJacobianMatrices;
  int traceValidSteps;
  int traceCorrectorResiduals;
  int traceCorrectorStates;
  int traceCorrectorDerivatives;
  int traceInvalidSteps;
  int traceFailedResiduals;
  int traceFailedStates;
  int traceFailedDerivatives;
  int traceFailedNewtonUpdates;
  double* stateTrace;
  double* derivativeTrace;
  double* residualTrace;
  double* newtonUpdateTrace;
  int traceLength;
  const char** stateNames;
  const char** derivativeNames;
  int stateNameWidth;
  int derivativeNameWidth;
  int traceBuffersAllocated;
  // serialisation hooks
  CVStateWriteFn lsWriteState;
  CVStateReadFn lsReadState;
  CVStateSizeFn lsStateSize;
  CVStateWriteFn userWriteState;
  CVStateReadFn userReadState;
  CVStateSizeFn userStateSize;
  void* userStateData;
};

// ---- memory, set-up and tolerances ----
IntegratorMemory* CVodeCreate(int lmm, int iter, int maxord);
int CVodeMalloc(IntegratorMemory* mem, CVRhsFn f, double t0, N_Vector y0, int itol, double reltol,
                void* abstol);
int CVodeReInit(IntegratorMemory* mem, CVRhsFn f, double t0, N_Vector y0, int itol, double reltol,
                void* abstol);
void CVodeDestroy(IntegratorMemory** mem);
int CVodeSetTolerances(IntegratorMemory* mem, int itol, double reltol, void* abstol);
int CVodeSetEwtFn(IntegratorMemory* mem, CVEwtFn efun, void* data);
int CVDefaultErrorWeights(N_Vector y, N_Vector ewt, void* mem);
int CVInitialSetup(IntegratorMemory* mem);

// ---- integration loop ----
int CVode(IntegratorMemory* mem, double tout, N_Vector yout, double* tret, int itask);
int CVodeGetDky(IntegratorMemory* mem, double t, int k, N_Vector dky);
void CVReportError(IntegratorMemory* mem, int code, const char* module, const char* function,
                   const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 5, 6)))
#endif
    ;
void CVDefaultErrorHandler(int code, const char* module, const char* function, char* message,
                           void* data);
int CVInitialStepSize(IntegratorMemory* mem, double tout);
int CVReportStepFailure(IntegratorMemory* mem, int code);

// ---- root finding ----
int CVodeRootInit(IntegratorMemory* mem, int count, CVRootFn g, void* data);
int CVodeSetRootSigns(IntegratorMemory* mem, int* signs);
int CVodeSetRootValues(IntegratorMemory* mem, const double* values);
int CVodeSetHysteresis(IntegratorMemory* mem, int hysteresis);
int CVodeSetEpsilon(IntegratorMemory* mem, double epsilon);
int CVodeGetNumRootLocations(IntegratorMemory* mem);

// ---- optional inputs ----
int CVodeSetErrFile(IntegratorMemory* mem, FILE* errfp);
int CVodeSetErrHandlerFn(IntegratorMemory* mem, CVErrHandlerFn ehfun, void* data);
int CVodeSetFdata(IntegratorMemory* mem, void* data);
int CVodeSetInitStep(IntegratorMemory* mem, double hin);
int CVodeSetIterType(IntegratorMemory* mem, int iter);
int CVodeSetMaxConvFails(IntegratorMemory* mem, int maxncf);
int CVodeSetMaxErrTestFails(IntegratorMemory* mem, int maxnef);
int CVodeSetMaxHnilWarns(IntegratorMemory* mem, int mxhnil);
int CVodeSetMaxNonlinIters(IntegratorMemory* mem, int maxcor);
int CVodeSetMaxNumSteps(IntegratorMemory* mem, int mxsteps);
int CVodeSetMaxOrd(IntegratorMemory* mem, int maxord);
int CVodeSetMaxStep(IntegratorMemory* mem, double hmax);
int CVodeSetMinStep(IntegratorMemory* mem, double hmin);
int CVodeSetMaxStepsBetweenJac(IntegratorMemory* mem, int maxsteps);
int CVodeSetNonlinConvCoef(IntegratorMemory* mem, double coef);
int CVodeSetStabLimDet(IntegratorMemory* mem, int stldet);
int CVodeSetStopTime(IntegratorMemory* mem, double tstop);
int CVodeSetUserSerialization(IntegratorMemory* mem, CVStateWriteFn write, CVStateReadFn read,
                              CVStateSizeFn size, void* data);

// ---- optional outputs ----
int CVodeGetActualInitStep(IntegratorMemory* mem, double* hinused);
int CVodeGetCurrentOrder(IntegratorMemory* mem, int* qcur);
int CVodeGetCurrentStep(IntegratorMemory* mem, double* hcur);
int CVodeGetCurrentTime(IntegratorMemory* mem, double* tcur);
int CVodeGetErrWeights(IntegratorMemory* mem, N_Vector eweight);
int CVodeGetEstLocalErrors(IntegratorMemory* mem, N_Vector ele);
int CVodeGetIntegratorStats(IntegratorMemory* mem, int* nsteps, int* nfevals, int* nlinsetups,
                            int* netfails, int* qlast, int* qcur, double* hinused, double* hlast,
                            double* hcur, double* tcur);
int CVodeGetLastOrder(IntegratorMemory* mem, int* qlast);
int CVodeGetLastStep(IntegratorMemory* mem, double* hlast);
int CVodeGetNonlinSolvStats(IntegratorMemory* mem, int* nniters, int* nncfails);
int CVodeGetNumErrTestFails(IntegratorMemory* mem, int* netfails);
int CVodeGetNumGEvals(IntegratorMemory* mem, int* ngevals);
int CVodeGetNumLinSolvSetups(IntegratorMemory* mem, int* nlinsetups);
int CVodeGetNumNonlinSolvConvFails(IntegratorMemory* mem, int* nncfails);
int CVodeGetNumNonlinSolvIters(IntegratorMemory* mem, int* nniters);
int CVodeGetNumRhsEvals(IntegratorMemory* mem, int* nfevals);
int CVodeGetNumStabLimOrderReds(IntegratorMemory* mem, int* nslred);
int CVodeGetNumSteps(IntegratorMemory* mem, int* nsteps);
int CVodeGetRootInfo(IntegratorMemory* mem, int* rootsfound);
int CVodeGetRootCounters(IntegratorMemory* mem, int* counters);
int CVodeGetTolScaleFactor(IntegratorMemory* mem, double* tolsfac);
int CVodeGetWorkSpace(IntegratorMemory* mem, int* lenrw, int* leniw);
// Newly allocated name of a result code ("NONE" for unknown codes); the caller frees it.
char* CVodeFlagName(int flag);

// ---- state serialisation ----
// mode 0 writes at *cursor, mode 1 reads from it (at most `available` bytes; the image is
// checked against the record before anything changes), mode 2 returns the exact size.
// Modes 0 and 1 return the bytes written or read and advance the cursor by them; a read
// image that does not fit the record (configuration, lengths, counts, indices, non-finite
// steps, or too few bytes) gives CV_ILL_INPUT and changes nothing. A longer buffer is read
// only as far as the image goes: callers compare the count with their own length.
// An absent record gives 0; a record before CVodeMalloc writes nothing and refuses reads.
int CVodeSerialize(int mode, IntegratorMemory* mem, char** cursor, std::size_t available);
int CVodeWriteState(IntegratorMemory* mem, char** cursor);
int CVodeReadState(IntegratorMemory* mem, char** cursor, std::size_t available);
int CVodeStateSize(IntegratorMemory* mem);

// Vector and dense-matrix images: a length L then L doubles; rows, columns, then the
// column-major data. The readers check the stored sizes against the target and return
// a negative value (changing nothing, cursor kept) when they differ or the bytes run out;
// otherwise the bytes consumed.
int WriteSerialVector(char** cursor, N_Vector v);
int ReadSerialVector(char** cursor, N_Vector v, std::size_t available);
int WriteDenseMatrix(char** cursor, SUNDlsMat matrix);
int ReadDenseMatrix(char** cursor, SUNDlsMat matrix, std::size_t available);
int SerialVectorSize(N_Vector v);
int DenseMatrixSize(SUNDlsMat matrix);
