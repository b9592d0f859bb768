// Dense direct linear solver of the integrator's Newton corrector: keeps
// M = I - gamma*J, factors it with partial pivoting (SUNDIALS' small dense routines)
// and solves with the factors. Plugs into the linear-solver and serialisation slots.
#pragma once

#include <cstddef>

#include <sundials/sundials_direct.h>

#include "integrator/CVode.h"

constexpr int CVDENSE_SUCCESS = 0;
constexpr int CVDENSE_MEM_NULL = -1;
constexpr int CVDENSE_LMEM_NULL = -2;
constexpr int CVDENSE_ILL_INPUT = -3;
constexpr int CVDENSE_MEM_FAIL = -4;
constexpr int CVDENSE_JACFUNC_UNRECVR = -5;
constexpr int CVDENSE_JACFUNC_RECVR = -6;

// Jacobian into J (n x n, column-major): 0 success, < 0 unrecoverable, > 0 recoverable.
using CVDenseJacFn = int (*)(int N, SUNDlsMat J, double t, N_Vector y, N_Vector fy, void* jacData,
                             N_Vector tmp1, N_Vector tmp2, N_Vector tmp3);

struct CVDenseMemory {
  int n;
  CVDenseJacFn jacobianFunction;
  SUNDlsMat M;               // iteration matrix, after the set-up its LU factors
  sunindextype* pivots;      // n pivot indices of the factorisation
  SUNDlsMat savedJacobian;   // last computed Jacobian
  int lastJacobianStep;
  int NumJacEvals;
  int NumRhsEvals;           // right-hand-side calls of difference-quotient Jacobians
  void* jacobianData;
  int lastFlag;
  int NumDecomp;
  int NumElim;
};

int CVDense(IntegratorMemory* mem, int n);
int CVDenseSetJacFn(IntegratorMemory* mem, CVDenseJacFn jac, void* data);
int CVDenseGetWorkSpace(IntegratorMemory* mem, int* lenrwLS, int* leniwLS);
int CVDenseGetNumJacEvals(IntegratorMemory* mem, int* njevals);
int CVDenseGetNumRhsEvals(IntegratorMemory* mem, int* nfevalsLS);
int CVDenseGetLastFlag(IntegratorMemory* mem, int* flag);
int CVDenseGetNumDecomp(IntegratorMemory* mem, int* ndecomp);
int CVDenseGetNumElim(IntegratorMemory* mem, int* nelim);
// Newly allocated name of a flag ("NONE" for unknown flags); the caller frees it.
char* CVDenseFlagName(int flag);

// The linear-solver slots.
int CVDenseLinInit(IntegratorMemory* mem);
int CVDenseSetup(IntegratorMemory* mem, int convfail, N_Vector ypred, N_Vector fpred, int* jcur,
                 N_Vector tmp1, N_Vector tmp2, N_Vector tmp3);
int CVDenseLinSolve(IntegratorMemory* mem, N_Vector b, N_Vector weight, N_Vector ycur, N_Vector fcur);
void CVDenseLinFree(IntegratorMemory* mem);

// Default Jacobian: one difference quotient per column. `jacData` is the integrator.
int CVDenseDifferenceJacobian(int N, SUNDlsMat J, double t, N_Vector y, N_Vector fy, void* jacData,
                              N_Vector tmp1, N_Vector tmp2, N_Vector tmp3);

// Serialisation hooks (data = CVDenseMemory).
int CVDenseWriteState(void* data, char** cursor);
int CVDenseReadState(void* data, char** cursor, std::size_t available);
int CVDenseStateSize(void* data);
// mode 0 write, 1 read (bounded by `available`), 2 size.
int CVDenseSerialize(int mode, CVDenseMemory* dense, char** cursor, std::size_t available);
