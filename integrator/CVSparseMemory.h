// Record of the sparse linear solver: the iteration matrix in row-compressed
// form, its saved Jacobian, the recorded elimination code and the maps that
// the grouped difference-quotient Jacobian writes through.
#pragma once

#include <cstddef>

#include <sundials/sundials_nvector.h>

#include "integrator/SparseLU.h"

// Jacobian function of the sparse solver: writes the values of the record's M.
using CVSparseJacFn = int (*)(int N, double t, N_Vector y, N_Vector fy, void* jacData, N_Vector tmp1, N_Vector tmp2,
                              N_Vector tmp3);

struct CVSparseMemory {
    SparseMatrix M;              // iteration matrix; after a decomposition its LU factors with fill-ins
    SparseMatrix savedJacobian;  // structure without fill-ins, values of the last Jacobian
    LequSparseCode code;
    double* x;            // solution of the last solve
    double* b;            // right-hand side of the last solve
    int* map;             // value positions of M in column order, pattern elements only
    int* colstart;        // start of each column in map
    int* diagPos;         // value position of each row's diagonal
    int* addedDiagPos;    // positions of diagonals added to the pattern, ascending; [0] = -1 until built
    int addedDiagCount;
    int NumDecomp;
    int NumElim;
    int NumCodeGen;
    int NumJacEvals;
    int NumRhsEvals;
    int lastJacobianStep;
    void* jacobianData;
    int n;
    CVSparseJacFn jacobianFunction;
    int lastFlag;
};

// CVSparse return flags.
constexpr int CVSPARSE_SUCCESS = 0;
constexpr int CVSPARSE_MEM_NULL = -1;
constexpr int CVSPARSE_SMEM_NULL = -2;
constexpr int CVSPARSE_ILL_INPUT = -3;
constexpr int CVSPARSE_MEM_FAIL = -4;
constexpr int CVSPARSE_JACFUNC_UNRECVR = -5;
constexpr int CVSPARSE_JACFUNC_RECVR = -6;

// Allocates the record's arrays for dimension n (matrices, code defaults, maps);
// 0, or -4 when an allocation failed (nothing is left allocated then).
int CVSparseAllocRecordArrays(CVSparseMemory* s, int n);
// Frees the matrices, code lists and arrays of the record (not the record).
void CVSparseFreeRecordArrays(CVSparseMemory* s);

// Column map of M's structure (0, or -4 when its scratch array cannot be had)
// and the copy of the structure into savedJacobian.
int CVSparseBuildColumnMap(CVSparseMemory* s);
void CVSparseCopyStructure(CVSparseMemory* s);

// "row\tcolumn\tvalue\n" then one line per element, cut to the capacity;
// returns the text length.
int SparseMatrixToText(const SparseMatrix* M, char* text, size_t capacity);
