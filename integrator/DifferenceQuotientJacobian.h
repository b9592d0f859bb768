// Difference-quotient Jacobians of the partition's right-hand side: one
// evaluation per column (dense), or one per group of structurally
// independent columns (grouped dense, sparse). The Jacobian data is the
// IntegratorMemory.
#pragma once

#include <sundials/sundials_direct.h>
#include <sundials/sundials_nvector.h>

int DenseJacobianCallback(int N, SUNDlsMat J, double t, N_Vector y, N_Vector fy, void* jacData, N_Vector tmp1,
                          N_Vector tmp2, N_Vector tmp3);
int GroupedDenseJacobianCallback(int N, SUNDlsMat J, double t, N_Vector y, N_Vector fy, void* jacData, N_Vector tmp1,
                                 N_Vector tmp2, N_Vector tmp3);
// Writes the value array of the CVSparseMemory matrix.
int SparseJacobianCallback(int N, double t, N_Vector y, N_Vector fy, void* jacData, N_Vector tmp1, N_Vector tmp2,
                           N_Vector tmp3);
