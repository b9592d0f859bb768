// Sparse direct linear solver of the Newton corrector: the iteration matrix
// I - gamma*J in row-compressed form, factored by replaying recorded
// elimination code and regenerated only when a replayed pivot degrades.
#pragma once

#include "integrator/CVSparseMemory.h"
#include "integrator/CVSparseState.h"

struct IntegratorMemory;

int CVSparse(IntegratorMemory* mem, int n);
int CVSparseSetJacFn(IntegratorMemory* mem, CVSparseJacFn jac, void* jacData);
int CVSparseGetNumCodeGen(IntegratorMemory* mem, int* value);
int CVSparseGetNumDecomp(IntegratorMemory* mem, int* value);
int CVSparseGetNumElim(IntegratorMemory* mem, int* value);
int CVSparseGetNumJacEvals(IntegratorMemory* mem, int* value);
int CVSparseGetNumRhsEvals(IntegratorMemory* mem, int* value);
int CVSparseGetLastFlag(IntegratorMemory* mem, int* value);
int CVSparseGetWorkSpace(IntegratorMemory* mem, long* realWords, long* intWords);
// Newly allocated text of at most 30 bytes; the caller frees it.
char* CVSparseFlagName(int flag);

// The linear-solver slots.
int CVSparseLinInit(IntegratorMemory* mem);
int CVSparseSetup(IntegratorMemory* mem, int convfail, N_Vector ypred, N_Vector fpred, int* jcur, N_Vector tmp1,
                  N_Vector tmp2, N_Vector tmp3);
int CVSparseLinSolve(IntegratorMemory* mem, N_Vector b, N_Vector weight, N_Vector ycur, N_Vector fcur);
void CVSparseLinFree(IntegratorMemory* mem);

// Trace table of a sparse matrix in the layout of the dense trace table; the
// first `reserve` bytes are left for the caller's type line. Newly allocated
// text (NULL when the allocation fails); the caller frees it.
void CVSparseFormatMatrixTable(IntegratorMemory* mem, const SparseMatrix* M, char** text, int reserve);
