#pragma once
// Explicit prototypes of the reference LAPACK and BLAS routines the nonlinear
// solvers use. Fortran calling convention: every argument by reference, 32-bit
// INTEGER, and the hidden length of every CHARACTER argument appended at the end
// (size_t with gfortran). The reference archives are linked statically into the
// unit, so these resolve to the reference implementation only.

#include <cstddef>
#include <cstdint>

using lapack_int = std::int32_t;
using lapack_len = std::size_t;

extern "C" {

// Illegal-argument handler: ours replaces the reference one, which would stop the process.
void xerbla_(const char* srname, const lapack_int* info, lapack_len srname_len);

// BLAS level 1
lapack_int idamax_(const lapack_int* n, const double* x, const lapack_int* incx);
void dswap_(const lapack_int* n, double* x, const lapack_int* incx, double* y, const lapack_int* incy);
void dscal_(const lapack_int* n, const double* alpha, double* x, const lapack_int* incx);
void dcopy_(const lapack_int* n, const double* x, const lapack_int* incx, double* y, const lapack_int* incy);

// BLAS level 2 and 3
void dger_(const lapack_int* m, const lapack_int* n, const double* alpha, const double* x, const lapack_int* incx,
           const double* y, const lapack_int* incy, double* a, const lapack_int* lda);
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const lapack_int* m,
            const lapack_int* n, const double* alpha, const double* a, const lapack_int* lda, double* b,
            const lapack_int* ldb, lapack_len side_len, lapack_len uplo_len, lapack_len transa_len,
            lapack_len diag_len);
void dgemm_(const char* transa, const char* transb, const lapack_int* m, const lapack_int* n, const lapack_int* k,
            const double* alpha, const double* a, const lapack_int* lda, const double* b, const lapack_int* ldb,
            const double* beta, double* c, const lapack_int* ldc, lapack_len transa_len, lapack_len transb_len);

// LAPACK auxiliaries
double dlamch_(const char* cmach, lapack_len cmach_len);
lapack_int ilaenv_(const lapack_int* ispec, const char* name, const char* opts, const lapack_int* n1,
                   const lapack_int* n2, const lapack_int* n3, const lapack_int* n4, lapack_len name_len,
                   lapack_len opts_len);
double dlange_(const char* norm, const lapack_int* m, const lapack_int* n, const double* a, const lapack_int* lda,
               double* work, lapack_len norm_len);
void dlascl_(const char* type, const lapack_int* kl, const lapack_int* ku, const double* cfrom, const double* cto,
             const lapack_int* m, const lapack_int* n, double* a, const lapack_int* lda, lapack_int* info,
             lapack_len type_len);
void dlaswp_(const lapack_int* n, double* a, const lapack_int* lda, const lapack_int* k1, const lapack_int* k2,
             const lapack_int* ipiv, const lapack_int* incx);
void dlaic1_(const lapack_int* job, const lapack_int* j, const double* x, const double* sest, const double* w,
             const double* gamma, double* sestpr, double* s, double* c);

// LAPACK drivers and computational routines
void dgetrf_(const lapack_int* m, const lapack_int* n, double* a, const lapack_int* lda, lapack_int* ipiv,
             lapack_int* info);
void dgetrs_(const char* trans, const lapack_int* n, const lapack_int* nrhs, const double* a, const lapack_int* lda,
             const lapack_int* ipiv, double* b, const lapack_int* ldb, lapack_int* info, lapack_len trans_len);
void dgelsy_(const lapack_int* m, const lapack_int* n, const lapack_int* nrhs, double* a, const lapack_int* lda,
             double* b, const lapack_int* ldb, lapack_int* jpvt, const double* rcond, lapack_int* rank, double* work,
             const lapack_int* lwork, lapack_int* info);
void dgeqp3_(const lapack_int* m, const lapack_int* n, double* a, const lapack_int* lda, lapack_int* jpvt,
             double* tau, double* work, const lapack_int* lwork, lapack_int* info);
void dtzrzf_(const lapack_int* m, const lapack_int* n, double* a, const lapack_int* lda, double* tau, double* work,
             const lapack_int* lwork, lapack_int* info);
void dormqr_(const char* side, const char* trans, const lapack_int* m, const lapack_int* n, const lapack_int* k,
             const double* a, const lapack_int* lda, const double* tau, double* c, const lapack_int* ldc,
             double* work, const lapack_int* lwork, lapack_int* info, lapack_len side_len, lapack_len trans_len);
void dormrz_(const char* side, const char* trans, const lapack_int* m, const lapack_int* n, const lapack_int* k,
             const lapack_int* l, const double* a, const lapack_int* lda, const double* tau, double* c,
             const lapack_int* ldc, double* work, const lapack_int* lwork, lapack_int* info, lapack_len side_len,
             lapack_len trans_len);
void dgesvd_(const char* jobu, const char* jobvt, const lapack_int* m, const lapack_int* n, double* a,
             const lapack_int* lda, double* s, double* u, const lapack_int* ldu, double* vt, const lapack_int* ldvt,
             double* work, const lapack_int* lwork, lapack_int* info, lapack_len jobu_len, lapack_len jobvt_len);

}  // extern "C"

namespace gb::lapack {

// Where the illegal-argument reports of xerbla_ go; the default prints the
// reference text on standard output. Installed by the runtime glue.
using IllegalArgumentReporter = void (*)(const char* routine, int argument);
void SetIllegalArgumentReporter(IllegalArgumentReporter reporter);
// Number of xerbla_ reports since start (tests use it to prove no call site
// passes an illegal argument).
long IllegalArgumentCount();

}  // namespace gb::lapack
