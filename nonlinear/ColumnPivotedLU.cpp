/*
 * Factorises dense column-major matrices as LU with row interchanges and, where a column offers no
 * pivot, column interchanges, and solves with the factors even when they are singular.
 * ColumnPivotedLU works panel by panel through the unblocked routine and leaves the multipliers
 * and U in a, with 1-based interchanges in ipiv and jpiv. The solve routines need those three
 * arrays unchanged. ColumnPivotedLU_Solve handles square systems, and RankDeficientLU_Solve
 * handles rectangular ones, choosing a small-norm solution when there are free unknowns. A
 * positive info from either solve names an equation that could not be satisfied.
 */
#include "nonlinear/ColumnPivotedLU.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "nonlinear/LapackBindings.h"

namespace {

constexpr double kInconsistencyBound = 4.44089209850063e-13;
constexpr double kEpsilon = 2.220446049250313e-16;
// Named constants are needed because the Fortran interface takes its arguments by address.
const lu_int kOne = 1;
const lu_int kMinusOne = -1;

// Indices are 1-based as in LAPACK: with lda 4, element (2,3) is at offset 2 * 4 + 1 = 9. The
// column offset is widened before multiplying so that it does not overflow lu_int.
inline double& At(double* a, lu_int lda, lu_int i, lu_int j) {
  return a[static_cast<std::ptrdiff_t>(j - 1) * lda + (i - 1)];
}
inline double At(const double* a, lu_int lda, lu_int i, lu_int j) {
  return a[static_cast<std::ptrdiff_t>(j - 1) * lda + (i - 1)];
}

inline char Upper(const char* c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(*c))); }
inline bool IsTransCode(const char* c) {
  const char u = Upper(c);
  return u == 'N' || u == 'T' || u == 'C';
}
inline bool IsNotZero(double x) { return !(x == 0.0); }  // NaN counts as nonzero

}  // namespace

// Only prints and returns; the callers stop by themselves and leave the argument number in info.
void ReportIllegalLapackArgument(const char* routine, int argument) {
  std::printf("** On entry to %6s, parameter number %2i had an illegal value\n", routine, argument);
  std::fflush(stdout);
}

namespace {

// Argument check of the m x n factorisations: sets info (0 or minus the first
// illegal argument) and reports an illegal one.
bool IllegalFactorArguments(const char* routine, lu_int m, lu_int n, lu_int lda, lu_int* info) {
  *info = 0;
  // The codes are argument positions, so lda gives -4: the matrix pointer in position 3 is not
  // checked.
  if (m < 0) *info = -1;
  else if (n < 0) *info = -2;
  else if (lda < std::max<lu_int>(1, m)) *info = -4;
  if (*info == 0) return false;
  ReportIllegalLapackArgument(routine, -*info);
  return true;
}

}  // namespace

// Eliminates one column at a time and updates the whole remainder after each. ipiv[j-1] and
// jpiv[j-1] record the row and column exchanged with j at step j; a value equal to j means no
// exchange. info becomes the first step for which no nonzero pivot was found, yet the
// factorisation continues to the end.
int ColumnPivotedLU_Unblocked(const lu_int* m_, const lu_int* n_, double* a, const lu_int* lda_, lu_int* ipiv,
                              lu_int* jpiv, lu_int* info) {
  const lu_int m = *m_, n = *n_, lda = *lda_;
  if (IllegalFactorArguments("DGETF2", m, n, lda, info)) return 0;
  if (m == 0 || n == 0) return 0;
  const lu_int mn = std::min(m, n);
  for (lu_int j = 1; j <= mn; ++j) {
    lu_int len = m - j + 1;
    // idamax_ counts from the start of the searched part: in column 3 a result of 2 means row 4.
    lu_int jp = j - 1 + idamax_(&len, &At(a, lda, j, j), &kOne);
    ipiv[j - 1] = jp;
    jpiv[j - 1] = j;
    bool pivoted = false;
    if (IsNotZero(At(a, lda, jp, j))) {
      if (jp != j) dswap_(&n, &At(a, lda, j, 1), &lda, &At(a, lda, jp, 1), &lda);
      pivoted = true;
    } else {
      // Takes the first later column with a nonzero entry in the remaining rows, not the one with
      // the largest entry. Within that column the largest entry still becomes the pivot.
      for (lu_int k = j + 1; k <= n; ++k) {
        lu_int r = j - 1 + idamax_(&len, &At(a, lda, j, k), &kOne);
        if (IsNotZero(At(a, lda, r, k))) {
          ipiv[j - 1] = r;
          jpiv[j - 1] = k;
          if (r != j) dswap_(&n, &At(a, lda, j, 1), &lda, &At(a, lda, r, 1), &lda);
          // All m rows are exchanged, so the part of U above the pivot moves along with its
          // column.
          dswap_(&m, &At(a, lda, 1, j), &kOne, &At(a, lda, 1, k), &kOne);
          pivoted = true;
          break;
        }
      }
      if (!pivoted && *info <= 0) *info = j;
    }
    if (pivoted && j < m) {
      const double r = 1.0 / At(a, lda, j, j);
      lu_int below = m - j;
      dscal_(&below, &r, &At(a, lda, j + 1, j), &kOne);
    }
    // Also runs without a pivot: column j is then zero below the diagonal, so the update subtracts
    // nothing.
    if (j < mn) {
      lu_int mr = m - j, nr = n - j;
      const double minusOne = -1.0;
      dger_(&mr, &nr, &minusOne, &At(a, lda, j + 1, j), &kOne, &At(a, lda, j, j + 1), &lda,
            &At(a, lda, j + 1, j + 1), &lda);
    }
  }
  return 0;
}

// Applies the interchanges k1..k2 in ascending order to the first nrows rows; entries with jpiv
// equal to their own index are skipped.
int ColumnPivotedLU_SwapColumns(const lu_int* nrows_, double* a, const lu_int* lda_, const lu_int* k1_,
                                const lu_int* k2_, const lu_int* jpiv) {
  const lu_int nrows = *nrows_, lda = *lda_, k1 = *k1_, k2 = *k2_;
  if (nrows <= 0) return 0;
  auto swapRows = [&](lu_int r0, lu_int r1) {
    for (lu_int i = k1; i <= k2; ++i) {
      const lu_int p = jpiv[i - 1];
      if (p == i) continue;
      for (lu_int r = r0; r <= r1; ++r) std::swap(At(a, lda, r, i), At(a, lda, r, p));
    }
  };
  // Each strip of up to 32 rows receives the full sequence of swaps, so the result does not depend
  // on the strips. 70 rows are handled as 1-32, 33-64 and 65-70.
  const lu_int blocks = nrows / 32;
  for (lu_int b = 0; b < blocks; ++b) swapRows(b * 32 + 1, b * 32 + 32);
  if (blocks * 32 < nrows) swapRows(blocks * 32 + 1, nrows);
  return 0;
}

// Blocked form of the same factorisation. The search for a replacement column stays within the
// current panel, so a zero pivot may remain although a later panel still has usable columns.
int ColumnPivotedLU(const lu_int* m_, const lu_int* n_, double* a, const lu_int* lda_, lu_int* ipiv, lu_int* jpiv,
                    lu_int* info) {
  const lu_int m = *m_, n = *n_, lda = *lda_;
  if (IllegalFactorArguments("DGETRF", m, n, lda, info)) return 0;
  if (m == 0 || n == 0) return 0;
  const lu_int mn = std::min(m, n);
  const lu_int ispec = 1;
  const lu_int unused = -1;
  // Query 1 of ilaenv_ asks for the preferred block size; the trailing 6 and 1 are the lengths of
  // the two strings. A size that does not split the matrix leads to the unblocked routine.
  const lu_int nb = ilaenv_(&ispec, "DGETRF", " ", &m, &n, &unused, &unused, 6, 1);
  if (nb <= 1 || nb >= mn) return ColumnPivotedLU_Unblocked(m_, n_, a, lda_, ipiv, jpiv, info);

  for (lu_int j = 1; j <= mn; j += nb) {
    const lu_int jb = std::min(mn - j + 1, nb);
    lu_int rows = m - j + 1;
    lu_int local = 0;
    ColumnPivotedLU_Unblocked(&rows, &jb, &At(a, lda, j, j), &lda, ipiv + (j - 1), jpiv + (j - 1), &local);
    // The panel counts its steps from 1: a failure at local step 2 of a panel starting at column
    // 33 becomes 34. An earlier panel's failure is kept.
    if (*info == 0 && local > 0) *info = local + j - 1;
    const lu_int last = std::min(m, j + jb - 1);
    // Turns the panel's interchanges into whole-matrix indices; the swaps below depend on that.
    for (lu_int i = j; i <= last; ++i) {
      ipiv[i - 1] += j - 1;
      jpiv[i - 1] += j - 1;
    }
    lu_int left = j - 1;
    const lu_int k2 = j + jb - 1;
    // The panel exchanged rows only within its own columns, so the columns to the left have to
    // follow.
    dlaswp_(&left, a, &lda, &j, &k2, ipiv, &kOne);
    // The panel held only rows j to m, so its column swaps are still due in the j - 1 rows above
    // it. Here the count in left stands for rows, in the call before for columns.
    ColumnPivotedLU_SwapColumns(&left, a, &lda, &j, &k2, jpiv);
    if (j + jb <= n) {
      lu_int right = n - j - jb + 1;
      // To the right the order is fixed: first the row swaps, then the triangular solve for this
      // block row of U, then the product subtracted from the rest, which uses that block row.
      dlaswp_(&right, &At(a, lda, 1, j + jb), &lda, &j, &k2, ipiv, &kOne);
      const double one = 1.0;
      dtrsm_("Left", "Lower", "No transpose", "Unit", &jb, &right, &one, &At(a, lda, j, j), &lda,
             &At(a, lda, j, j + jb), &lda, 4, 5, 12, 4);
      if (j + jb <= m) {
        lu_int below = m - j - jb + 1;
        const double minusOne = -1.0;
        dgemm_("No transpose", "No transpose", &below, &right, &jb, &minusOne, &At(a, lda, j + jb, j), &lda,
               &At(a, lda, j, j + jb), &lda, &one, &At(a, lda, j + jb, j + jb), &lda, 12, 12);
      }
    }
  }
  return 0;
}

// Behaves like dtrsm but accepts zero diagonal entries for a left, upper, non-unit matrix; other
// shapes go straight to dtrsm_. A positive info is an argument number after an illegal argument,
// and otherwise the row of an equation that cannot be satisfied.
int SingularTriangularSolve(const char* side, const char* uplo, const char* transa, const char* diag,
                            const lu_int* m_, const lu_int* n_, const double* alpha_, const double* a,
                            const lu_int* lda_, double* b, const lu_int* ldb_, lu_int* info) {
  const lu_int m = *m_, n = *n_, lda = *lda_, ldb = *ldb_;
  const double alpha = *alpha_;
  const char s = Upper(side), u = Upper(uplo), t = Upper(transa), d = Upper(diag);
  const lu_int nrowa = (s == 'L') ? m : n;
  *info = 0;
  if (s != 'L' && s != 'R') *info = 1;
  else if (u != 'U' && u != 'L') *info = 2;
  else if (!IsTransCode(transa)) *info = 3;
  else if (d != 'U' && d != 'N') *info = 4;
  else if (m < 0) *info = 5;
  else if (n < 0) *info = 6;
  else if (lda < std::max<lu_int>(1, nrowa)) *info = 9;
  else if (ldb < std::max<lu_int>(1, m)) *info = 11;
  if (*info != 0) {
    ReportIllegalLapackArgument("DTRSM ", *info);
    return 0;
  }
  if (n == 0) return 0;
  const bool upperLeftNonUnit = s == 'L' && u == 'U' && d == 'N';
  if (!upperLeftNonUnit) {
    // Arguments are checked above exactly as the reference routine checks them.
    char cs = s, cu = u, ct = t, cd = d;
    dtrsm_(&cs, &cu, &ct, &cd, &m, &n, &alpha, a, &lda, b, &ldb, 1, 1, 1, 1);
    return 0;
  }
  if (alpha == 0.0) {
    for (lu_int j = 1; j <= n; ++j)
      for (lu_int i = 1; i <= m; ++i) At(b, ldb, i, j) = 0.0;
    return 0;
  }
  if (t == 'N') {
    for (lu_int j = 1; j <= n; ++j) {
      if (alpha != 1.0)
        for (lu_int i = 1; i <= m; ++i) At(b, ldb, i, j) = alpha * At(b, ldb, i, j);
      for (lu_int k = m; k >= 1; --k) {
        double& bk = At(b, ldb, k, j);
        // A zero right-hand side meets a zero pivot without contradiction, so the entry is skipped
        // before the pivot is looked at.
        if (bk == 0.0) continue;
        // The unknown of a zero pivot is free and is set to 0. A remainder of 1e-14 is dropped as
        // rounding, whereas 1e-3 also records row k. Rows run downwards in number, so the smallest
        // such row of a column remains in info.
        if (At(a, lda, k, k) == 0.0) {
          if (std::fabs(bk) > kInconsistencyBound) *info = k;
          bk = 0.0;
        } else {
          bk = bk / At(a, lda, k, k);
        }
        const double bkv = bk;
        for (lu_int i = 1; i < k; ++i) At(b, ldb, i, j) -= bkv * At(a, lda, i, k);
      }
    }
  } else {
    // Relative threshold for the transposed solve: what is left at a zero pivot is measured
    // against the scaled right-hand side. For m = 100 the factor is about 2.2e-13.
    const double bound = static_cast<double>(10 * m) * kEpsilon;
    for (lu_int j = 1; j <= n; ++j) {
      for (lu_int i = 1; i <= m; ++i) {
        const double scaled = alpha * At(b, ldb, i, j);
        double tv = scaled;
        // Forward substitution: entries 1..i-1 of this column already hold the solution.
        for (lu_int k = 1; k < i; ++k) tv -= At(a, lda, k, i) * At(b, ldb, k, j);
        const double aii = At(a, lda, i, i);
        if (aii == 0.0) {
          if (std::fabs(tv) > std::fabs(scaled) * bound) {
            if (std::fabs(tv) > kInconsistencyBound) *info = i;
            tv = 0.0;
          }
        } else {
          tv = tv / aii;
        }
        At(b, ldb, i, j) = tv;
      }
    }
  }
  return 0;
}

int ColumnPivotedLU_Solve(const char* trans, const lu_int* n_, const lu_int* nrhs_, const double* a,
                          const lu_int* lda_, const lu_int* ipiv, const lu_int* jpiv, double* b, const lu_int* ldb_,
                          lu_int* info) {
  const lu_int n = *n_, nrhs = *nrhs_, lda = *lda_, ldb = *ldb_;
  // info is an input as well: the caller passes the value from the factorisation, and it has to be
  // read before being cleared.
  const bool singular = *info != 0;
  *info = 0;
  if (!IsTransCode(trans)) *info = -1;
  else if (n < 0) *info = -2;
  else if (nrhs < 0) *info = -3;
  else if (lda < std::max<lu_int>(1, n)) *info = -5;
  else if (ldb < std::max<lu_int>(1, n)) *info = -8;
  if (*info != 0) {
    ReportIllegalLapackArgument("DGETRS", -*info);
    return 0;
  }
  if (n == 0 || nrhs == 0) return 0;
  const double one = 1.0;
  if (Upper(trans) == 'N') {
    dlaswp_(&nrhs, b, &ldb, &kOne, &n, ipiv, &kOne);
    dtrsm_("Left", "Lower", "No transpose", "Unit", &n, &nrhs, &one, a, &lda, b, &ldb, 4, 5, 12, 4);
    // Column swaps need no undoing in the regular case. In a square matrix a column that was
    // swapped away for lack of a pivot leaves some later step without one, so info would be
    // nonzero.
    if (!singular) {
      dtrsm_("Left", "Upper", "No transpose", "Non-unit", &n, &nrhs, &one, a, &lda, b, &ldb, 4, 5, 12, 8);
    } else {
      SingularTriangularSolve("Left", "Upper", "No transpose", "Non-unit", &n, &nrhs, &one, a, &lda, b, &ldb,
                              info);
      dlaswp_(&nrhs, b, &ldb, &kOne, &n, jpiv, &kMinusOne);
    }
  } else {
    // The transposed system takes the factors in reverse: column interchanges first, then U, then
    // L, and finally the row interchanges backwards.
    if (singular) {
      dlaswp_(&nrhs, b, &ldb, &kOne, &n, jpiv, &kOne);
      SingularTriangularSolve("Left", "Upper", "Transpose", "Non-unit", &n, &nrhs, &one, a, &lda, b, &ldb, info);
    } else {
      dtrsm_("Left", "Upper", "Transpose", "Non-unit", &n, &nrhs, &one, a, &lda, b, &ldb, 4, 5, 9, 8);
    }
    dtrsm_("Left", "Lower", "Transpose", "Unit", &n, &nrhs, &one, a, &lda, b, &ldb, 4, 5, 9, 4);
    dlaswp_(&nrhs, b, &ldb, &kOne, &n, ipiv, &kMinusOne);
  }
  return 0;
}

// Expects factors stored with leading dimension m and a vector b of max(m, n) entries that is
// overwritten by the solution. For f = n - min(m, n) free unknowns the caller provides n * f
// values for each basis array, n for rhsCopy, f for jpvt and 35 * f + 32 for work.
int RankDeficientLU_Solve(const lu_int* m_, const lu_int* n_, const double* a, const lu_int* ipiv,
                          const lu_int* jpiv, double* b, lu_int* info, double* nullBasis, double* nullBasisCopy,
                          double* rhsCopy, double* work, lu_int* jpvt, const double* tol_) {
  const lu_int m = *m_, n = *n_;
  *info = 0;
  if (m < 0) *info = -1;
  else if (n < 0) *info = -2;
  if (*info != 0) {
    ReportIllegalLapackArgument("DGETRS", -*info);
    return 0;
  }
  if (m == 0 || n == 0) return 0;
  const double tol = *tol_;
  const lu_int lda = m;
  const lu_int k = std::min(m, n);
  const lu_int f = n - k;
  const lu_int ldb = std::max(m, n);

  dlaswp_(&kOne, b, &ldb, &kOne, &k, ipiv, &kOne);
  // Eliminates through all m rows, so the rows beyond k end up holding what the surplus equations
  // leave over; anything above tol there is a contradiction.
  for (lu_int j = 1; j <= k; ++j) {
    const double bj = b[j - 1];
    if (bj == 0.0) continue;
    for (lu_int i = j + 1; i <= m; ++i) b[i - 1] -= bj * At(a, lda, i, j);
  }
  lu_int surplusRow = 0;
  for (lu_int i = k + 1; i <= m; ++i)
    if (std::fabs(b[i - 1]) > tol) surplusRow = i;

  bool markedSingular = false;
  lu_int pivotRow = 0;
  for (lu_int j = k; j >= 1; --j) {
    double& bj = b[j - 1];
    if (bj == 0.0) continue;
    if (At(a, lda, j, j) == 0.0) {
      markedSingular = true;
      if (std::fabs(bj) > tol) pivotRow = j;
      // Without a usable pivot the unknown is set to 0, whether or not the remainder was large
      // enough to be recorded.
      bj = 0.0;
      continue;
    }
    bj = bj / At(a, lda, j, j);
    const double v = bj;
    for (lu_int i = 1; i < j; ++i) b[i - 1] -= v * At(a, lda, i, j);
  }

  // Back substitution gave one solution with the free unknowns at 0; this part removes its share
  // in the null space. For the single equation 2x + 4y = 6 it starts from (3, 0) with basis vector
  // (-2, 1). The fit gives the coefficient -1.2, and subtracting it leaves (0.6, 1.2), the
  // solution of least norm.
  if (!markedSingular && f > 0) {
    for (lu_int j = k + 1; j <= n; ++j) b[j - 1] = 0.0;
    for (lu_int c = 1; c <= f; ++c) {
      double* col = nullBasis + static_cast<std::ptrdiff_t>(c - 1) * n;
      // Basis vector c sets free unknown k + c to 1 and solves U against the negated column k + c
      // for the others.
      for (lu_int i = 1; i <= k; ++i) col[i - 1] = -At(a, lda, i, k + c);
      for (lu_int i = k + 1; i <= n; ++i) col[i - 1] = 0.0;
      col[k + c - 1] = 1.0;
      for (lu_int j = k; j >= 1; --j) {
        double& v = col[j - 1];
        if (v == 0.0) continue;
        // A zero pivot can meet a nonzero entry here after the panel-limited
        // column search; it is treated like the other zero pivots.
        if (At(a, lda, j, j) == 0.0) {
          v = 0.0;
          continue;
        }
        v = v / At(a, lda, j, j);
        const double vv = v;
        for (lu_int i = 1; i < j; ++i) col[i - 1] -= vv * At(a, lda, i, j);
      }
    }
    const std::ptrdiff_t basisLen = static_cast<std::ptrdiff_t>(n) * f;
    // dgelsy_ overwrites both its matrix and its right-hand side, while the original basis and b
    // are needed for the subtraction afterwards.
    std::copy(nullBasis, nullBasis + basisLen, nullBasisCopy);
    std::copy(b, b + n, rhsCopy);
    // Zero entries leave dgelsy_ free to pivot all columns.
    std::fill(jpvt, jpvt + f, 0);
    const lu_int lwork = 35 * f + 32;
    const double rcond = 1e-200;
    lu_int rank = 0, localInfo = 0;
    dgelsy_(&n, &f, &kOne, nullBasisCopy, &n, rhsCopy, &n, jpvt, &rcond, &rank, work, &lwork, &localInfo);
    for (lu_int i = 1; i <= n; ++i) {
      double s = 0.0;
      for (lu_int c = 1; c <= f; ++c) s += nullBasis[static_cast<std::ptrdiff_t>(c - 1) * n + (i - 1)] * rhsCopy[c - 1];
      b[i - 1] -= s;
    }
  }
  // Comes last because solution and basis are in the interchanged column order until here. The
  // swaps are undone in reverse, and a contradiction at a zero pivot takes precedence over one in
  // a surplus row.
  dlaswp_(&kOne, b, &ldb, &kOne, &k, jpiv, &kMinusOne);
  *info = pivotRow != 0 ? pivotRow : surplusRow;
  return 0;
}
