#pragma once
// LU factorisation with row pivoting that interchanges a zero pivot column with
// the next column that still has a nonzero entry, and the solves built on it.
// LAPACK calling style: every argument by reference, column-major matrices,
// 1-based pivots, results through the arguments; the functions return 0.

#include <cstdint>

using lu_int = std::int32_t;

int ColumnPivotedLU_Unblocked(const lu_int* m, const lu_int* n, double* a, const lu_int* lda, lu_int* ipiv,
                              lu_int* jpiv, lu_int* info);
int ColumnPivotedLU(const lu_int* m, const lu_int* n, double* a, const lu_int* lda, lu_int* ipiv, lu_int* jpiv,
                    lu_int* info);
int ColumnPivotedLU_SwapColumns(const lu_int* nrows, double* a, const lu_int* lda, const lu_int* k1,
                                const lu_int* k2, const lu_int* jpiv);
// info on entry: the factorisation's info (0 plain path, else singular-tolerant path).
int ColumnPivotedLU_Solve(const char* trans, const lu_int* n, const lu_int* nrhs, const double* a, const lu_int* lda,
                          const lu_int* ipiv, const lu_int* jpiv, double* b, const lu_int* ldb, lu_int* info);
int SingularTriangularSolve(const char* side, const char* uplo, const char* transa, const char* diag,
                            const lu_int* m, const lu_int* n, const double* alpha, const double* a,
                            const lu_int* lda, double* b, const lu_int* ldb, lu_int* info);
int RankDeficientLU_Solve(const lu_int* m, const lu_int* n, const double* a, const lu_int* ipiv, const lu_int* jpiv,
                          double* b, lu_int* info, double* nullBasis, double* nullBasisCopy, double* rhsCopy,
                          double* work, lu_int* jpvt, const double* tol);

// Prints the reference argument-error line on standard output.
void ReportIllegalLapackArgument(const char* routine, int argument);
