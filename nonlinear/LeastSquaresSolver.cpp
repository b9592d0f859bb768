/*
 * Solves dense, possibly rank-deficient least-squares problems through LAPACK. Setup derives the
 * scaling limits and the work length from m and n, Factor overwrites a with a column-pivoted
 * orthogonal factorisation and finds its rank, and Solve replaces b by the solution. The phases
 * share a, jpvt, rank, the scaling record and workArray, whose first two stretches of minMN
 * entries hold Householder scalars, so none of these may change between Factor and the solves that
 * use it.
 */
#include "nonlinear/LeastSquaresSolver.h"

#include <algorithm>
#include <cmath>

#include "nonlinear/LapackBindings.h"

namespace {
const lapack_int kOne = 1;
const lapack_int kZero = 0;
}  // namespace

void LeastSquaresSolver_Setup(LeastSquaresSolver* s) {
  s->rcond = 2.220446049250313e-16;
  // With the double precision constants of dlamch_, smallNumber is about 1e-292 and bigNumber
  // about 1e292.
  s->smallNumber = dlamch_("S", 1) / dlamch_("P", 1);
  s->bigNumber = 1.0 / s->smallNumber;
  const lapack_int ispec = 1, none = -1;
  const lapack_int m = std::max(s->m, 0), n = std::max(s->n, 0);
  lapack_int nb = ilaenv_(&ispec, "DGEQRF", " ", &m, &n, &none, &none, 6, 1);
  nb = std::max(nb, ilaenv_(&ispec, "DGERQF", " ", &m, &n, &none, &none, 6, 1));
  nb = std::max(nb, ilaenv_(&ispec, "DORMQR", " ", &m, &n, &kOne, &none, 6, 1));
  nb = std::max(nb, ilaenv_(&ispec, "DORMRQ", " ", &m, &n, &kOne, &none, 6, 1));
  // The largest of the four block sizes counts: m = n = 10 and nb = 32 give 10 + 11 * 32 + 20 =
  // 382.
  s->lwork = std::min(m, n) + (n + 1) * nb + 2 * n;
}

void LeastSquaresSolver_Factor(LeastSquaresSolver* s) {
  const lapack_int m = s->m, n = s->n;
  s->minMN = std::min(m, n);
  s->rzScalars = s->workArray + s->minMN;
  s->tailWork = s->workArray + 2 * s->minMN;
  s->scaling = 0;
  if (m <= 0 || n <= 0) {
    // Nothing to factorise: an empty matrix has rank 0.
    s->normA = 0.0;
    s->rank = 0;
    return;
  }
  lapack_int info = 0;
  s->normA = dlange_("M", &m, &n, s->a, &m, s->workArray, 1);
  // Scaling moves the largest entry to the limit it crossed; normA keeps the old size so that
  // Solve can undo it.
  if (s->normA > 0.0 && s->normA < s->smallNumber) {
    dlascl_("G", &kZero, &kZero, &s->normA, &s->smallNumber, &m, &n, s->a, &m, &info, 1);
    s->scaling = 1;
  } else if (s->normA > s->bigNumber) {
    dlascl_("G", &kZero, &kZero, &s->normA, &s->bigNumber, &m, &n, s->a, &m, &info, 1);
    s->scaling = 2;
  } else if (s->normA == 0.0) {
    s->rank = 0;
    return;
  }
  lapack_int qrWork = s->lwork - s->minMN;
  // The QR scalars fill the front of workArray and the scratch space starts right behind them,
  // hence the length reduced by minMN.
  dgeqp3_(&m, &n, s->a, &m, s->jpvt, s->workArray, s->rzScalars, &qrWork, &info);

  // Numerical rank by incremental condition estimation of the leading triangle.
  double* xmin = s->rzScalars;
  // Both estimate vectors borrow space that dtzrzf_ overwrites, so the rank must be settled before
  // that call.
  double* xmax = s->tailWork;
  xmin[0] = 1.0;
  xmax[0] = 1.0;
  double smax = std::fabs(s->a[0]);
  double smin = smax;
  s->rank = 1;
  const lapack_int job2 = 2;
  while (s->rank < s->minMN) {
    const lapack_int i = s->rank + 1;
    const double* column = s->a + static_cast<std::ptrdiff_t>(i - 1) * m;
    const double gamma = column[i - 1];
    double sminpr = 0.0, s1 = 0.0, c1 = 0.0, smaxpr = 0.0, s2 = 0.0, c2 = 0.0;
    dlaic1_(&job2, &s->rank, xmin, &smin, column, &gamma, &sminpr, &s1, &c1);
    dlaic1_(&kOne, &s->rank, xmax, &smax, column, &gamma, &smaxpr, &s2, &c2);
    // A diagonal of 1 and 1e-17 gives 1 * 2.2e-16 > 1e-17, so the loop ends with rank 1.
    if (smaxpr * s->rcond > sminpr) break;
    for (lapack_int k = 0; k < s->rank; ++k) {
      xmin[k] *= s1;
      xmax[k] *= s2;
    }
    xmin[s->rank] = c1;
    xmax[s->rank] = c2;
    smin = sminpr;
    smax = smaxpr;
    s->rank += 1;
  }
  if (s->rank < n) {
    lapack_int rzWork = s->lwork - 2 * s->minMN;
    dtzrzf_(&s->rank, &n, s->a, &m, s->rzScalars, s->tailWork, &rzWork, &info);
  }
}

void LeastSquaresSolver_Solve(LeastSquaresSolver* s) {
  const lapack_int m = s->m, n = s->n, ldb = s->ldb;
  if (s->rank < 1 || m <= 0 || n <= 0) return;
  lapack_int info = 0;
  double normB = dlange_("M", &m, &kOne, s->b, &ldb, s->workArray, 1);
  int bScaling = 0;
  if (normB > 0.0 && normB < s->smallNumber) {
    dlascl_("G", &kZero, &kZero, &normB, &s->smallNumber, &m, &kOne, s->b, &ldb, &info, 1);
    bScaling = 1;
  } else if (normB > s->bigNumber) {
    dlascl_("G", &kZero, &kZero, &normB, &s->bigNumber, &m, &kOne, s->b, &ldb, &info, 1);
    bScaling = 2;
  }
  lapack_int tailLength = s->lwork - 2 * s->minMN;
  dormqr_("Left", "Transpose", &m, &kOne, &s->minMN, s->a, &m, s->workArray, s->b, &ldb, s->tailWork, &tailLength,
          &info, 4, 9);
  const double one = 1.0;
  dtrsm_("Left", "Upper", "No transpose", "Non-unit", &s->rank, &kOne, &one, s->a, &m, s->b, &ldb, 4, 5, 12, 8);
  // Zeroing the components beyond the rank, before the orthogonal back-transformation, is what
  // makes the solution the one of minimum norm.
  for (lapack_int i = s->rank; i < n; ++i) s->b[i] = 0.0;
  if (s->rank < n) {
    lapack_int l = n - s->rank;
    dormrz_("Left", "Transpose", &n, &kOne, &s->rank, &l, s->a, &m, s->rzScalars, s->b, &ldb, s->tailWork,
            &tailLength, &info, 4, 9);
  }
  // Undoes the column pivoting; jpvt is 1-based, so jpvt[0] = 3 sends b[0] to unknown 2.
  for (lapack_int i = 0; i < n; ++i) s->tailWork[s->jpvt[i] - 1] = s->b[i];
  dcopy_(&n, s->tailWork, &kOne, s->b, &kOne);
  // The solution varies inversely with the matrix, so the matrix factor is applied again here,
  // while the factor of b is reversed below.
  if (s->scaling == 1)
    dlascl_("G", &kZero, &kZero, &s->normA, &s->smallNumber, &n, &kOne, s->b, &ldb, &info, 1);
  else if (s->scaling == 2)
    dlascl_("G", &kZero, &kZero, &s->normA, &s->bigNumber, &n, &kOne, s->b, &ldb, &info, 1);
  if (bScaling == 1)
    dlascl_("G", &kZero, &kZero, &s->smallNumber, &normB, &n, &kOne, s->b, &ldb, &info, 1);
  else if (bScaling == 2)
    dlascl_("G", &kZero, &kZero, &s->bigNumber, &normB, &n, &kOne, s->b, &ldb, &info, 1);
}

void LeastSquaresSolver_SolveOrZero(LeastSquaresSolver* s, std::int32_t n) {
  if (s->rank > 0)
    LeastSquaresSolver_Solve(s);
  else
    std::fill(s->b, s->b + n, 0.0);
}
