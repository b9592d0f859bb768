// Routines shared by the integrator's own files (step, corrector, roots, traces).
// Not part of the client interface; tests reach single routines through it.
#pragma once

#include "integrator/CVode.h"

// Corrector results seen by the step.
constexpr int CV_CORR_CONVERGED = 0;
constexpr int CV_CORR_CONV_FAIL = 4;
constexpr int CV_CORR_RETRY = 5;
constexpr int CV_CORR_RHS_RECVR = 9;

// ---- record checks of the entry points (reported under the function's name) ----
// True, after the report, when the record is missing.
bool CVNoRecord(IntegratorMemory* mem, const char* function);
// True, after the report, when CVodeMalloc has not been called on the record.
bool CVNotAllocated(IntegratorMemory* mem, const char* function);
// Reports an illegal argument of `function` (the message as it stands) and
// returns CV_ILL_INPUT.
int CVIllegalInput(IntegratorMemory* mem, const char* function, const char* message);

// ---- step attempt ----
int CVAttemptStep(IntegratorMemory* mem);
void CVSetAdamsCoefficients(IntegratorMemory* mem);
void CVSetBdfCoefficients(IntegratorMemory* mem);
// Returns 1 when the error test passed (dsm in *dsmOut), else 0 after the failure reaction,
// or a negative code when the step fails.
int CVLocalErrorTest(IntegratorMemory* mem, double savedTime, int* nef, double* dsmOut);
// Reaction to a nonzero corrector result: 1 retry, or the failure code.
int CVNonlinFailureAction(IntegratorMemory* mem, int corrector, double savedTime, int* ncf);
void CVChooseNextStep(IntegratorMemory* mem, double dsm);
void CVStabilityLimitDetect(IntegratorMemory* mem);
// The detection proper on s[i][k] (i = 1..5 newest first, k = 1..3): the flag (1 to 6,
// above 3 near the stability boundary) or a negative code; the root in *root.
int CVDetectStabilityLimit(const double (*s)[4], int* flag, double* root);
void CVPredict(IntegratorMemory* mem);
void CVRestore(IntegratorMemory* mem, double savedTime);
void CVRescale(IntegratorMemory* mem, double eta);
void CVAdjustOrder(IntegratorMemory* mem, int delta);

// ---- corrector ----
int CVNewtonSolve(IntegratorMemory* mem, int attemptFlag);
int CVNewtonCorrector(IntegratorMemory* mem);
int CVFixedPointSolve(IntegratorMemory* mem);

// ---- roots ----
int CVRcheck1(IntegratorMemory* mem);   // 0 or CV_RTFUNC_FAIL
// 0 no root, 1 root, CV_RTFUNC_FAIL. With stepEndUnread the caller overwrites
// yCurrent on every path after a 0, and the step's end is evaluated in place.
int CVRcheck3(IntegratorMemory* mem, bool stepEndUnread);
int CVLocateRoot(IntegratorMemory* mem);
int CVScanRootCrossings(IntegratorMemory* mem, int full);
int CVRootCrossed(int recordedSign, int signAtHigh, double low, double value);
int CVUpdateRootBracket(IntegratorMemory* mem, double t, int* side);
int CVQuadraticRootStep(IntegratorMemory* mem, int lead, int first, double* trial);
int CVSecantRootStep(IntegratorMemory* mem, double alpha, int lead, double* trial);
double CVWeightedRootStep(IntegratorMemory* mem, double alpha);
int CVEvaluateRoots(IntegratorMemory* mem, double t, double* gout);
double CVRootToleranceFor(double tcur, double h);
void CVFreeRootArrays(IntegratorMemory* mem);

// ---- traces ----
void CVClearTrace(IntegratorMemory* mem);
int CVAllocTraceBuffers(IntegratorMemory* mem);
void CVFreeTraceBuffers(IntegratorMemory* mem);
char* CVFormatIterationTable(IntegratorMemory* mem, const double* values, int kind);
char* CVFormatVectorTable(IntegratorMemory* mem, const double* buffer, int kind);
char* CVFormatMatrixTable(IntegratorMemory* mem, SUNDlsMat matrix, int prefixRoom);
void CVTraceIterationRow(IntegratorMemory* mem, double* buffer, int row, N_Vector v);
void CVTraceConvergenceFailure(IntegratorMemory* mem, double t);
void CVTraceErrorTestFailure(IntegratorMemory* mem, double t, double oldStep, double newStep,
                             int oldOrder, int newOrder);
void CVTraceValidStep(IntegratorMemory* mem, double t, double oldStep, int oldOrder);

// sign(x): +1, -1, or 0 (also for NaN).
// Whether the absolute tolerances, scalar or vector, are all at least bound (NaN
// never is); false for user weights. The vector's smallest entry is kept in the
// record until the tolerances are written again.
bool CVAbsoluteTolerancesAtLeast(IntegratorMemory* mem, double bound);

inline int CVSign(double x) { return x > 0.0 ? 1 : (x < 0.0 ? -1 : 0); }
