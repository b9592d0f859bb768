// Dense direct linear solver: iteration matrix M = I - gamma*J in dense form, LU with
// partial pivoting, Jacobian reuse across steps, and its state serialisation.
#include "integrator/CVDense.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <sundials/sundials_dense.h>

#include "integrator/CVodeInternal.h"
#include "platform/CLocale.h"

namespace {

// Solves the linear systems of the integrator's Newton iteration with a dense LU factorisation.
// CVDense attaches a record and fills the integrator's function slots, through which
// initialisation, setup, solve and release are reached. Setup evaluates or reuses the Jacobian,
// forms the iteration matrix in M and factors it in place; the solve step relies on those factors
// and pivots, so a setup has to come first. The unfactored Jacobian is kept separately, so a
// changed gamma costs only a new factorisation. Size, write and read of a snapshot share one
// routine and thus one layout.
constexpr const char* kModule = "CVDENSE";
constexpr const char* kMsgMemNull = "Integrator memory is NULL.";
constexpr const char* kMsgLmemNull = "CVDENSE memory is NULL.";
// Relative change of gamma below which a convergence failure is put down to an outdated Jacobian.
constexpr double kGammaChangeForBadJ = 0.2;

// The attached solver's record when it is this solver's, else NULL.
CVDenseMemory* DenseOf(IntegratorMemory* mem) {
  // The solve pointer serves as the type tag: the untyped data pointer may be cast only when this
  // solver filled the slots.
  if (mem->linearSolve != CVDenseLinSolve) return nullptr;
  return static_cast<CVDenseMemory*>(mem->linearSolverData);
}

// Reports and returns -1/-2 when the integrator or this solver's record is absent.
int Lookup(IntegratorMemory* mem, const char* fn, CVDenseMemory** dense) {
  if (mem == nullptr) {
    CVReportError(nullptr, CVDENSE_MEM_NULL, kModule, fn, kMsgMemNull);
    return CVDENSE_MEM_NULL;
  }
  *dense = DenseOf(mem);
  if (*dense == nullptr) {
    CVReportError(mem, CVDENSE_LMEM_NULL, kModule, fn, kMsgLmemNull);
    return CVDENSE_LMEM_NULL;
  }
  return CVDENSE_SUCCESS;
}

// Accepts a partly built record, because CVDense calls it when one of its allocations failed.
void FreeRecord(CVDenseMemory* dense) {
  if (dense == nullptr) return;
  if (dense->M != nullptr) SUNDlsMat_DestroyMat(dense->M);
  if (dense->savedJacobian != nullptr) SUNDlsMat_DestroyMat(dense->savedJacobian);
  if (dense->pivots != nullptr) SUNDlsMat_DestroyArray(dense->pivots);
  std::free(dense);
}

// Clears functions and data together, so no slot can be called with a record that is gone, and
// DenseOf then reports that no dense solver is attached.
void DetachSlots(IntegratorMemory* mem) {
  mem->linearInit = nullptr;
  mem->linearSetup = nullptr;
  mem->linearSolve = nullptr;
  mem->linearFree = nullptr;
  mem->linearSolverData = nullptr;
  mem->setupPresent = 0;
  mem->lsWriteState = nullptr;
  mem->lsReadState = nullptr;
  mem->lsStateSize = nullptr;
}

void TraceMatrix(IntegratorMemory* mem, const char* titleFormat, const char* typeLine,
                 SUNDlsMat matrix) {
  if (!mem->traceJacobianMatrices || mem->traceFunction == nullptr) return;
  // Room requested in front of the table for the type line: "Type: der(F,x)\n" has 15 characters,
  // so prefix is 16 and 15 bytes are copied, without the terminator.
  const int prefix = static_cast<int>(std::strlen(typeLine)) + 1;
  char* text = CVFormatMatrixTable(mem, matrix, prefix);
  if (text == nullptr) return;
  std::memcpy(text, typeLine, prefix - 1);
  char title[96];
  SnprintfC(title, sizeof title, titleFormat, mem->tcur);
  mem->traceFunction(title, text, mem->traceData);
  std::free(text);
}

// Copies the bytes because a position in the snapshot need not be aligned for an int.
int ReadInt(const char* p) {
  int v = 0;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

int CVDense(IntegratorMemory* mem, int n) {
  constexpr const char* fn = "CVDense";
  if (mem == nullptr) {
    CVReportError(nullptr, CVDENSE_MEM_NULL, kModule, fn, kMsgMemNull);
    return CVDENSE_MEM_NULL;
  }
  // Either vector serves as a sample for the checks below. If both are null, only n < 1 can be
  // rejected.
  N_Vector like = mem->ewt != nullptr ? mem->ewt : mem->history[0];
  // Setting the array pointer is required too, because the difference Jacobian redirects a work
  // vector onto matrix columns.
  if (like != nullptr &&
      (like->ops->nvgetarraypointer == nullptr || like->ops->nvsetarraypointer == nullptr)) {
    CVReportError(mem, CVDENSE_ILL_INPUT, kModule, fn,
                  "A required vector operation is not implemented.");
    return CVDENSE_ILL_INPUT;
  }
  // The matrix must match the integrator's vectors, or the Jacobian would write past them.
  if (n < 1 || (like != nullptr && N_VGetLength(like) != n)) {
    CVReportError(mem, CVDENSE_ILL_INPUT, kModule, fn, "Illegal value for n.");
    return CVDENSE_ILL_INPUT;
  }
  // The old solver must be released before its slots are cleared, since linearFree finds its
  // record through them. Rejected arguments return earlier and keep the old solver; a failed
  // allocation below leaves none attached.
  if (mem->linearFree != nullptr) mem->linearFree(mem);
  DetachSlots(mem);

  auto* dense = static_cast<CVDenseMemory*>(std::calloc(1, sizeof(CVDenseMemory)));
  if (dense != nullptr) {
    dense->M = SUNDlsMat_NewDenseMat(n, n);
    dense->savedJacobian = SUNDlsMat_NewDenseMat(n, n);
    dense->pivots = SUNDlsMat_NewIndexArray(n);
  }
  if (dense == nullptr || dense->M == nullptr || dense->savedJacobian == nullptr ||
      dense->pivots == nullptr) {
    FreeRecord(dense);
    CVReportError(mem, CVDENSE_MEM_FAIL, kModule, fn, "A memory request failed.");
    return CVDENSE_MEM_FAIL;
  }
  // No uninitialised bytes in a snapshot: zero matrices, identity pivots.
  SUNDlsMat_SetToZero(dense->M);
  SUNDlsMat_SetToZero(dense->savedJacobian);
  // An entry equal to its own row means no exchange, which also satisfies the range check made
  // when a snapshot is read.
  for (int i = 0; i < n; ++i) dense->pivots[i] = i;
  dense->n = n;
  dense->jacobianFunction = CVDenseDifferenceJacobian;
  // The difference Jacobian expects the integrator memory as its data, unlike a user's function,
  // which gets the user's pointer.
  dense->jacobianData = mem;
  dense->lastFlag = 0;
  dense->NumDecomp = 0;
  dense->NumElim = 0;

  mem->linearInit = CVDenseLinInit;
  mem->linearSetup = CVDenseSetup;
  mem->linearSolve = CVDenseLinSolve;
  mem->linearFree = CVDenseLinFree;
  mem->setupPresent = 1;
  mem->linearSolverData = dense;
  mem->lsWriteState = CVDenseWriteState;
  mem->lsReadState = CVDenseReadState;
  mem->lsStateSize = CVDenseStateSize;
  return CVDENSE_SUCCESS;
}

int CVDenseSetJacFn(IntegratorMemory* mem, CVDenseJacFn jac, void* data) {
  CVDenseMemory* dense = nullptr;
  const int r = Lookup(mem, "CVDenseSetJacFn", &dense);
  if (r != 0) return r;
  dense->jacobianFunction = jac;
  // With a null function the old data stays; CVDenseLinInit then replaces both with the difference
  // Jacobian and its data, so an initialisation has to come before the next setup.
  if (jac != nullptr) dense->jacobianData = data;
  return CVDENSE_SUCCESS;
}

// Counts two n by n matrices and one pivot array: n = 3 gives 18 reals and 3 integers.
int CVDenseGetWorkSpace(IntegratorMemory* mem, int* lenrwLS, int* leniwLS) {
  CVDenseMemory* dense = nullptr;
  const int r = Lookup(mem, "CVDenseGetWorkSpace", &dense);
  if (r != 0) return r;
  *lenrwLS = 2 * dense->n * dense->n;
  *leniwLS = dense->n;
  return CVDENSE_SUCCESS;
}

// Generates a getter that reports errors under its own name and leaves *out untouched when Lookup
// fails.
#define CVDENSE_GETTER(name, field)                \
  int name(IntegratorMemory* mem, int* out) {      \
    CVDenseMemory* dense = nullptr;                \
    const int r = Lookup(mem, #name, &dense);      \
    if (r != 0) return r;                          \
    *out = dense->field;                           \
    return CVDENSE_SUCCESS;                        \
  }

CVDENSE_GETTER(CVDenseGetNumJacEvals, NumJacEvals)
CVDENSE_GETTER(CVDenseGetNumRhsEvals, NumRhsEvals)
CVDENSE_GETTER(CVDenseGetLastFlag, lastFlag)
CVDENSE_GETTER(CVDenseGetNumDecomp, NumDecomp)
CVDENSE_GETTER(CVDenseGetNumElim, NumElim)

char* CVDenseFlagName(int flag) {
  const char* name = "NONE";
  switch (flag) {
    case CVDENSE_SUCCESS: name = "CVDENSE_SUCCESS"; break;
    case CVDENSE_MEM_NULL: name = "CVDENSE_MEM_NULL"; break;
    case CVDENSE_LMEM_NULL: name = "CVDENSE_LMEM_NULL"; break;
    case CVDENSE_ILL_INPUT: name = "CVDENSE_ILL_INPUT"; break;
    case CVDENSE_MEM_FAIL: name = "CVDENSE_MEM_FAIL"; break;
    case CVDENSE_JACFUNC_UNRECVR: name = "CVDENSE_JACFUNC_UNRECVR"; break;
    case CVDENSE_JACFUNC_RECVR: name = "CVDENSE_JACFUNC_RECVR"; break;
    default: break;
  }
  // The caller owns the text and must release it with free. The longest name has 23 characters, so
  // 30 bytes suffice.
  char* text = static_cast<char*>(std::malloc(30));
  if (text != nullptr) std::strcpy(text, name);
  return text;
}

// Resets the evaluation counters and the age of the Jacobian; NumDecomp and NumElim keep their
// values, as only CVDense zeroes them.
int CVDenseLinInit(IntegratorMemory* mem) {
  auto* dense = static_cast<CVDenseMemory*>(mem->linearSolverData);
  dense->NumJacEvals = 0;
  dense->NumRhsEvals = 0;
  dense->lastJacobianStep = 0;
  dense->lastFlag = 0;
  if (dense->jacobianFunction == nullptr) {
    dense->jacobianFunction = CVDenseDifferenceJacobian;
    dense->jacobianData = mem;
  }
  return 0;
}

int CVDenseSetup(IntegratorMemory* mem, int convfail, N_Vector ypred, N_Vector fpred, int* jcur,
                 N_Vector tmp1, N_Vector tmp2, N_Vector tmp3) {
  auto* dense = static_cast<CVDenseMemory*>(mem->linearSolverData);
  // Relative change of gamma since the last setup: 0.011 after 0.01 gives 0.1. A zero gammaAtSetup
  // gives 0 instead of a division by zero.
  const double dgamma =
      mem->gammaAtSetup != 0.0 ? std::fabs(mem->gamma / mem->gammaAtSetup - 1.0) : 0.0;
  // A Jacobian is renewed at the first step, when too old, or after a failure that gamma does not
  // explain. With lastJacobianStep 10 and a maximum of 50 it is reused up to step 60 and renewed
  // at 61. After CV_FAIL_BAD_J, a gamma change of 0.1 renews it, while 0.5 leads only to a new
  // factorisation.
  const bool newJacobian = mem->numSteps == 0 ||
                           mem->numSteps > dense->lastJacobianStep + mem->maxStepsBetweenJac ||
                           (convfail == CV_FAIL_BAD_J && dgamma < kGammaChangeForBadJ) ||
                           convfail == CV_FAIL_OTHER;
  if (newJacobian) {
    dense->NumJacEvals++;
    dense->lastJacobianStep = mem->numSteps;
    *jcur = 1;
    // M still holds the factors of the last setup; zeroing it lets a Jacobian function write only
    // the nonzero entries.
    SUNDlsMat_SetToZero(dense->M);
    const int r = dense->jacobianFunction(dense->n, dense->M, mem->tcur, ypred, fpred,
                                          dense->jacobianData, tmp1, tmp2, tmp3);
    if (r < 0) {
      CVReportError(mem, CVDENSE_JACFUNC_UNRECVR, kModule, "CVDenseSetup",
                    "The Jacobian routine failed in an unrecoverable manner.");
      dense->lastFlag = CVDENSE_JACFUNC_UNRECVR;
      return -1;
    }
    if (r > 0) {
      dense->lastFlag = CVDENSE_JACFUNC_RECVR;
      return 1;
    }
    // Saved before scaling and factoring, which both overwrite M.
    SUNDlsMat_DenseCopy(dense->M, dense->savedJacobian);
    TraceMatrix(mem, "Computation of Jacobian at t = %.17g:", "Type: der(F,x)\n",
                dense->savedJacobian);
  } else {
    *jcur = 0;
    SUNDlsMat_DenseCopy(dense->savedJacobian, dense->M);
  }
  // Scaling and adding the identity turn J into I - gamma*J: with gamma 0.1, an entry 2 becomes
  // 0.8 on the diagonal and -0.2 elsewhere.
  SUNDlsMat_DenseScale(-mem->gamma, dense->M);
  SUNDlsMat_AddIdentity(dense->M);
  TraceMatrix(mem, "Computation of iteration matrix at t = %.17g:",
              "Type: I - gamma * der(F,x)\n", dense->M);
  // Returns 0, or the one-based column of the first zero pivot. A singular matrix is thus a
  // recoverable failure, and lastFlag keeps the column.
  const sunindextype ier = SUNDlsMat_DenseGETRF(dense->M, dense->pivots);
  dense->NumDecomp++;
  dense->lastFlag = static_cast<int>(ier);
  return ier > 0 ? 1 : 0;
}

int CVDenseLinSolve(IntegratorMemory* mem, N_Vector b, N_Vector, N_Vector, N_Vector) {
  auto* dense = static_cast<CVDenseMemory*>(mem->linearSolverData);
  // The solution overwrites the right-hand side in b.
  SUNDlsMat_DenseGETRS(dense->M, dense->pivots, N_VGetArrayPointer(b));
  dense->NumElim++;
  // The factors may belong to an older gamma. For BDF the correction is scaled to make up for it:
  // a ratio of 1.5 gives 2 / 2.5 = 0.8.
  if (mem->lmm == CV_BDF && mem->gammaRatio != 1.0)
    N_VScale(2.0 / (1.0 + mem->gammaRatio), b, b);
  dense->lastFlag = 0;
  return 0;
}

void CVDenseLinFree(IntegratorMemory* mem) {
  FreeRecord(static_cast<CVDenseMemory*>(mem->linearSolverData));
  DetachSlots(mem);
}

// Approximates J column by column with forward differences, at the cost of one right-hand side
// call per state. Its result is that of the last call, so the caller can tell recoverable from
// unrecoverable failures.
int CVDenseDifferenceJacobian(int N, SUNDlsMat J, double, N_Vector y, N_Vector fy, void* jacData,
                              N_Vector tmp1, N_Vector tmp2, N_Vector) {
  auto* mem = static_cast<IntegratorMemory*>(jacData);
  auto* dense = static_cast<CVDenseMemory*>(mem->linearSolverData);
  const double srur = std::sqrt(mem->unitRoundoff);
  const double fnorm = N_VWrmsNorm(fy, mem->ewt);
  // Lower bound for the increments, scaled by the size of fy. A zero norm would give zero
  // increments and a division by zero, so 1.0 is used instead.
  const double minInc = fnorm != 0.0
                            ? 1000.0 * std::fabs(mem->h) * mem->unitRoundoff * N * fnorm
                            : 1.0;
  double* tmp2Data = N_VGetArrayPointer(tmp2);
  double* yData = N_VGetArrayPointer(y);
  const double* ewtData = N_VGetArrayPointer(mem->ewt);
  int r = 0;
  for (int j = 0; j < N; ++j) {
    // Lets tmp2 share the storage of column j, so its own array pointer has to be put back after
    // the loop.
    N_VSetArrayPointer(SUNDLS_DENSE_COL(J, j), tmp2);
    const double saved = yData[j];
    // The increment follows the size of the state but does not fall below the weighted minimum, so
    // a state of 0 is still perturbed.
    const double inc = std::fmax(srur * std::fabs(saved), minInc / ewtData[j]);
    yData[j] += inc;
    r = mem->f(mem->tcur, y, tmp1, mem->rhsData);
    dense->NumRhsEvals++;
    // The prediction is restored also when the evaluation failed.
    yData[j] = saved;
    // Leaves the loop instead of returning, so that tmp2 gets its own array back below.
    if (r != 0) break;
    const double* f1 = N_VGetArrayPointer(tmp1);
    const double* f0 = N_VGetArrayPointer(fy);
    double* column = SUNDLS_DENSE_COL(J, j);
    for (int i = 0; i < N; ++i) column[i] = (f1[i] - f0[i]) / inc;
  }
  N_VSetArrayPointer(tmp2Data, tmp2);
  return r;
}

int CVDenseSerialize(int mode, CVDenseMemory* dense, char** cursor, std::size_t available) {
  // Without a record the size is 0, and reading and writing succeed without moving the cursor.
  if (dense == nullptr) return 0;
  const int n = dense->n;
  // Dimension, M, n pivots, saved Jacobian and five counters of 4 bytes each. For n = 2 that is 4
  // + 8 + 20 = 32 bytes plus the two matrices. A change here must be made in the write and read
  // branches as well.
  const int size = 4 + DenseMatrixSize(dense->M) + 4 * n + DenseMatrixSize(dense->savedJacobian) + 20;
  if (mode == CV_STATE_SIZE) return size;
  if (cursor == nullptr || *cursor == nullptr) return mode == CV_STATE_READ ? CVDENSE_ILL_INPUT : 0;
  char* p = *cursor;
  // Available is not examined when writing, so the caller must provide as many bytes as the size
  // mode reports.
  if (mode == CV_STATE_WRITE) {
    std::memcpy(p, &dense->n, 4);
    p += 4;
    WriteDenseMatrix(&p, dense->M);
    for (int i = 0; i < n; ++i) {
      // Narrowed to int so that the layout does not depend on the width of sunindextype.
      const int pivot = static_cast<int>(dense->pivots[i]);
      std::memcpy(p, &pivot, 4);
      p += 4;
    }
    WriteDenseMatrix(&p, dense->savedJacobian);
    const int counters[5] = {dense->lastJacobianStep, dense->NumJacEvals, dense->NumRhsEvals,
                             dense->NumDecomp, dense->NumElim};
    std::memcpy(p, counters, sizeof counters);
    p += sizeof counters;
    *cursor = p;
    return 0;
  }
  if (mode != CV_STATE_READ) return 0;
  // Check everything first: total length, dimension, both matrix shapes, every pivot.
  if (available < static_cast<std::size_t>(size)) return CVDENSE_ILL_INPUT;
  if (ReadInt(p) != n) return CVDENSE_ILL_INPUT;
  const char* m = p + 4;
  if (ReadInt(m) != n || ReadInt(m + 4) != n) return CVDENSE_ILL_INPUT;
  const char* piv = m + DenseMatrixSize(dense->M);
  for (int i = 0; i < n; ++i) {
    const int pivot = ReadInt(piv + 4 * i);
    // Partial pivoting picks row i or one below it, so a valid entry lies between i and n - 1. A
    // larger one would make the solve step index past b.
    if (pivot < i || pivot >= n) return CVDENSE_ILL_INPUT;
  }
  const char* saved = piv + 4 * n;
  if (ReadInt(saved) != n || ReadInt(saved + 4) != n) return CVDENSE_ILL_INPUT;

  // Up to here nothing was changed, so a snapshot rejected by the checks above leaves both the
  // record and the cursor as they were.
  p += 4;
  ReadDenseMatrix(&p, dense->M, available - 4);
  for (int i = 0; i < n; ++i) {
    dense->pivots[i] = ReadInt(p);
    p += 4;
  }
  ReadDenseMatrix(&p, dense->savedJacobian, static_cast<std::size_t>(DenseMatrixSize(dense->savedJacobian)));
  int counters[5];
  std::memcpy(counters, p, sizeof counters);
  p += sizeof counters;
  // The order must match the counters array of the write branch.
  dense->lastJacobianStep = counters[0];
  dense->NumJacEvals = counters[1];
  dense->NumRhsEvals = counters[2];
  dense->NumDecomp = counters[3];
  dense->NumElim = counters[4];
  *cursor = p;
  return 0;
}

int CVDenseWriteState(void* data, char** cursor) {
  return CVDenseSerialize(CV_STATE_WRITE, static_cast<CVDenseMemory*>(data), cursor, 0);
}

int CVDenseReadState(void* data, char** cursor, std::size_t available) {
  return CVDenseSerialize(CV_STATE_READ, static_cast<CVDenseMemory*>(data), cursor, available);
}

// The null cursor is fine here, because the size mode returns before the cursor is looked at.
int CVDenseStateSize(void* data) {
  return CVDenseSerialize(CV_STATE_SIZE, static_cast<CVDenseMemory*>(data), nullptr, 0);
}
