/*
 * Checks an LU factorisation that interchanges columns as well as rows, and the solvers that work
 * on its factors. Factor supplies the packed factors, the pivots counted from 1 and an info value;
 * the tests multiply the factors back together or compare solutions with LAPACK. The info value
 * links the steps: ColumnPivotedLU_Solve receives the one from the factorisation, where a positive
 * number announces a zero pivot, and overwrites it with its own verdict. The rank-deficient solver
 * covers rectangular matrices, and the last test covers the reports for illegal arguments.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "nonlinear/ColumnPivotedLU.h"
#include "nonlinear/LapackBindings.h"
#include "nonlinear/MatrixHelpers.h"
#include <functional>

using nltest::FromRows;
using nltest::Matrix;

namespace {

struct Factored {
  // Holds both factors: U on and above the diagonal, and L below it with its unit diagonal
  // implied.
  Matrix lu;
  std::vector<lu_int> ipiv, jpiv;
  lu_int info = 0;
};

// Factors a copy, so the caller's matrix remains available for comparison. The lower limit of 1 on
// the pivot lengths and lda keeps the arguments valid for an empty matrix.
Factored Factor(const Matrix& a, bool blocked = true) {
  Factored f{a, std::vector<lu_int>(std::max(1, std::min(a.rows, a.cols)), 0),
             std::vector<lu_int>(std::max(1, std::min(a.rows, a.cols)), 0), 0};
  lu_int m = a.rows, n = a.cols, lda = std::max(1, a.rows);
  if (blocked)
    ColumnPivotedLU(&m, &n, f.lu.data(), &lda, f.ipiv.data(), f.jpiv.data(), &f.info);
  else
    ColumnPivotedLU_Unblocked(&m, &n, f.lu.data(), &lda, f.ipiv.data(), f.jpiv.data(), &f.info);
  return f;
}

// Largest entry of |P*A*Q - L*U| relative to max |A|.
double FactorisationError(const Matrix& a, const Factored& f) {
  const int m = a.rows, n = a.cols, k = std::min(m, n);
  Matrix paq = a;
  // Every pivot refers to the matrix as the earlier interchanges left it, so the swaps have to be
  // replayed in ascending order. The same holds for the columns below.
  for (int i = 0; i < k; ++i) {
    const int r = f.ipiv[i] - 1;
    for (int j = 0; j < n; ++j) std::swap(paq(i, j), paq(r, j));
  }
  for (int i = 0; i < k; ++i) {
    const int c = f.jpiv[i] - 1;
    for (int r = 0; r < m; ++r) std::swap(paq(r, i), paq(r, c));
  }
  double err = 0, scale = 0;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0;
      // L ends at column i and U at row j, and neither goes beyond k. For entry (3, 1) of a 4 x 2
      // matrix the sum runs over p = 0 and 1.
      for (int p = 0; p <= std::min({i, j, k - 1}); ++p) {
        const double l = (p == i) ? 1.0 : f.lu(i, p);
        s += l * f.lu(p, j);
      }
      err = std::max(err, std::fabs(s - paq(i, j)));
      scale = std::max(scale, std::fabs(a(i, j)));
    }
  // A zero matrix has no scale to divide by, so its absolute error is returned.
  return scale > 0 ? err / scale : err;
}

Matrix RandomMatrix(int m, int n, uint32_t seed, double scale = 1.0) {
  Matrix a(m, n);
  for (auto& x : a.v) x = scale * nltest::Pseudo(seed);
  return a;
}

}  // namespace

TEST(ColumnPivotedLU, FactorisationTable) {
  struct Case {
    const char* name;
    Matrix a;
    // The two values differ when the blocked search runs out of columns in its panel while the
    // unblocked one can still look further right.
    lu_int infoUnblocked, infoBlocked;
    std::vector<lu_int> jpiv;  // empty: identity expected when the info is 0
  };
  Matrix zeroCol = RandomMatrix(80, 80, 7);
  for (int i = 0; i < 80; ++i) zeroCol(i, 10) = 0.0;  // inside the first panel
  // With 75 columns for 70 rows the unblocked search has spare columns to replace the zero one and
  // ends with info 0, whereas the blocked search cannot leave its panel and reports 64.
  Matrix wide = RandomMatrix(70, 75, 11);
  for (int i = 0; i < 70; ++i) wide(i, 3) = 0.0;
  // In the wide case with a zero first column, step 1 swaps columns 1 and 2. The zero column now
  // stands second, so step 2 swaps it with column 3, which gives the pivots 2 and 3. With equal
  // columns, the second one becomes zero only through the elimination of step 1.
  std::vector<Case> cases = {
      {"square", FromRows(3, 3, {2, 1, 1, 4, -6, 0, -2, 7, 2}), 0, 0, {}},
      {"zero second column", FromRows(3, 3, {1, 0, 2, 3, 0, 4, 5, 0, 7}), 3, 3, {1, 3, 3}},
      {"zero matrix", Matrix(3, 3), 1, 1, {1, 2, 3}},
      {"equal columns", FromRows(3, 3, {1, 1, 2, 2, 2, 1, 4, 4, 3}), 3, 3, {1, 3, 3}},
      {"wide, zero first column", FromRows(2, 4, {0, 1, 2, 3, 0, 4, 5, 6}), 0, 0, {2, 3}},
      {"tall", FromRows(4, 2, {1, 2, 3, 4, 5, 6, 7, 8}), 0, 0, {}},
      {"tiny", RandomMatrix(5, 5, 3, 1e-300), 0, 0, {}},
      {"huge", RandomMatrix(5, 5, 5, 1e300), 0, 0, {}},
      // The blocked search stays within its panel of 64 columns: the zero column
      // moves to the panel's last position and is reported there.
      {"80 x 80, zero column in panel", zeroCol, 80, 64, {}},
      {"70 x 75, zero column in panel", wide, 0, 64, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool blocked : {false, true}) {
      SCOPED_TRACE(blocked ? "blocked" : "unblocked");
      Factored f = Factor(c.a, blocked);
      EXPECT_LE(FactorisationError(c.a, f), 1e-12);
      EXPECT_EQ(f.info, blocked ? c.infoBlocked : c.infoUnblocked);
      const int k = std::min(c.a.rows, c.a.cols);
      for (int i = 0; i < k; ++i) {
        // Pivots are compared where the table lists them. Otherwise the identity is required just
        // for regular square matrices; the remaining cases rely on the reconstruction error.
        if (!c.jpiv.empty()) {
          EXPECT_EQ(f.jpiv[i], c.jpiv[i]) << i;
        } else if (f.info == 0 && c.a.rows == c.a.cols) {
          EXPECT_EQ(f.jpiv[i], i + 1) << i;
        }
      }
    }
  }
}

TEST(ColumnPivotedLU, ZeroColumnInsidePanelIsInterchangedWithinThePanel) {
  Matrix a = RandomMatrix(80, 80, 7);
  for (int i = 0; i < 80; ++i) a(i, 10) = 0.0;
  Factored f = Factor(a, true);
  // Index 10 is column 11 when counted from 1, so the value 12 names its right-hand neighbour.
  EXPECT_EQ(f.jpiv[10], 12);  // next column of the panel takes the zero column's place
  EXPECT_GE(f.info, 1);
  EXPECT_LE(FactorisationError(a, f), 1e-12);
}

// No step finds a pivot, so nothing is interchanged and info names the first step. The unit
// diagonal of L is not stored, which is why the whole array stays zero.
TEST(ColumnPivotedLU, ZeroMatrixGivesUnitLAndZeroU) {
  Factored f = Factor(Matrix(3, 3));
  EXPECT_EQ(f.info, 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(f.ipiv[i], i + 1);
    EXPECT_EQ(f.jpiv[i], i + 1);
  }
  for (double x : f.lu.v) EXPECT_EQ(x, 0.0);
}

// NaN compares unequal to zero, so the column search stops at the first column and no columns are
// swapped. The elimination then carries the NaN into the last entry.
TEST(ColumnPivotedLU, NaNPivotCountsAsNonzero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Matrix a = FromRows(2, 2, {nan, 1, 2, 3});
  Factored f = Factor(a);
  EXPECT_EQ(f.jpiv[0], 1);
  EXPECT_EQ(f.jpiv[1], 2);
  EXPECT_TRUE(std::isnan(f.lu(1, 1)));
}

TEST(ColumnPivotedLU, RegularSolveMatchesReferenceLU) {
  Matrix a = RandomMatrix(6, 6, 42);
  Factored f = Factor(a);
  ASSERT_EQ(f.info, 0);
  // The lower-case letter checks that case is ignored, and for real matrices C means the same as
  // T.
  for (const char* trans : {"N", "t", "C"}) {
    Matrix b = RandomMatrix(6, 2, 9);
    Matrix ref = a;
    Matrix bref = b;
    lu_int n = 6, nrhs = 2, ld = 6, info = 0;
    std::vector<lu_int> piv(6);
    dgetrf_(&n, &n, ref.data(), &ld, piv.data(), &info);
    // The trailing 1 is the length of the character argument, which Fortran compilers expect as a
    // hidden parameter.
    dgetrs_(trans, &n, &nrhs, ref.data(), &ld, piv.data(), bref.data(), &ld, &info, 1);
    // The reference calls have written to info, so the value of the tested factorisation must be
    // put back before its solver reads it.
    info = f.info;
    ColumnPivotedLU_Solve(trans, &n, &nrhs, f.lu.data(), &ld, f.ipiv.data(), f.jpiv.data(), b.data(), &ld, &info);
    EXPECT_EQ(info, 0);
    for (size_t i = 0; i < b.v.size(); ++i) EXPECT_DOUBLE_EQ(b.v[i], bref.v[i]) << trans;
  }
}

TEST(ColumnPivotedLU, SingularSolveTable) {
  // Rank 2: third row = first + second; zero pivot at step 3.
  const Matrix a = FromRows(3, 3, {1, 2, 0, 0, 1, 1, 1, 3, 1});
  struct Case {
    const char* trans;
    std::vector<double> b;
    bool consistent;
  };
  // Without transposition a solution needs b3 = b1 + b2, which holds for (1, 2, 3) but not for (1,
  // 2, 4). The columns satisfy c3 = c2 - 2 c1, so the transposed system needs b3 = b2 - 2 b1: (1,
  // 3, 1) fits, as 3 - 2 = 1, and (1, 2, 3) does not.
  std::vector<Case> cases = {{"N", {1, 2, 3}, true}, {"N", {1, 2, 4}, false}, {"T", {1, 2, 3}, false},
                             {"T", {1, 3, 1}, true}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.trans) + (c.consistent ? " consistent" : " inconsistent"));
    Factored f = Factor(a);
    ASSERT_GT(f.info, 0);
    lu_int n = 3, nrhs = 1, ld = 3, info = f.info;
    std::vector<double> x = c.b;
    ColumnPivotedLU_Solve(c.trans, &n, &nrhs, f.lu.data(), &ld, f.ipiv.data(), f.jpiv.data(), x.data(), &ld,
                          &info);
    if (c.consistent) {
      EXPECT_EQ(info, 0);
      Matrix op = a;
      if (c.trans[0] == 'T')
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) op(i, j) = a(j, i);
      // A singular system has many solutions, so the test multiplies back instead of expecting one
      // particular vector.
      auto r = nltest::Multiply(op, x);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], c.b[i], 1e-12);
    } else {
      EXPECT_GT(info, 0);
    }
  }
}

TEST(SingularTriangularSolve, ThresholdOfInconsistency) {
  // U = [[1, 1], [0, 0]]: the second component of b is the residual itself.
  Matrix u = FromRows(2, 2, {1, 1, 0, 0});
  lu_int m = 2, n = 1, ld = 2, info = -7;
  const double one = 1.0;
  // The first value equals the limit and still counts as consistent; only a larger one is
  // reported, as position 2. In both cases the component is set to zero, so the first one stays 2
  // - 0 = 2.
  for (double r : {4.44089209850063e-13, 1e-12}) {
    std::vector<double> b = {2.0, r};
    SingularTriangularSolve("L", "U", "N", "N", &m, &n, &one, u.data(), &ld, b.data(), &ld, &info);
    EXPECT_EQ(info, r > 4.44089209850063e-13 ? 2 : 0);
    EXPECT_EQ(b[1], 0.0);
    EXPECT_EQ(b[0], 2.0);
  }
  // Transposed: t = b2 - b1 at the zero diagonal.
  std::vector<double> b = {1.0, 1.0 + 1e-9};
  // Here b1 is 1, so t is about 1e-9, well above the limit.
  SingularTriangularSolve("L", "U", "T", "N", &m, &n, &one, u.data(), &ld, b.data(), &ld, &info);
  EXPECT_EQ(info, 2);
  EXPECT_EQ(b[1], 0.0);
  // alpha = 0 clears B.
  const double zero = 0.0;
  b = {3.0, 4.0};
  SingularTriangularSolve("L", "U", "N", "N", &m, &n, &zero, u.data(), &ld, b.data(), &ld, &info);
  EXPECT_EQ(b[0], 0.0);
  EXPECT_EQ(b[1], 0.0);
}

namespace {

struct RankSolve {
  std::vector<double> x;
  lu_int info = 0;
};

RankSolve SolveRankDeficient(const Matrix& a, std::vector<double> rhs, double tol) {
  Factored f = Factor(a);
  const int m = a.rows, n = a.cols;
  // The number of free columns, which sizes the null space arrays and the workspace. It is zero
  // for square and tall matrices, so those arrays keep just one element.
  const int d = std::max(n - m, 0);
  std::vector<double> nb(std::max(1, d * n)), nbc(std::max(1, d * n)), rc(n), work(35 * d + 32);
  std::vector<lu_int> jpvt(std::max(1, d));
  // The vector brings in m right-hand sides and takes back n unknowns, so it needs room for the
  // larger count.
  rhs.resize(std::max(m, n), 0.0);
  lu_int mm = m, nn = n, info = 0;
  RankDeficientLU_Solve(&mm, &nn, f.lu.data(), f.ipiv.data(), f.jpiv.data(), rhs.data(), &info, nb.data(), nbc.data(),
                        rc.data(), work.data(), jpvt.data(), &tol);
  rhs.resize(n);
  return {rhs, info};
}

// Reference solution from dgelsy, which returns the least squares solution of smallest norm. Both
// arguments are copies because the routine overwrites them.
std::vector<double> MinimumNorm(Matrix a, std::vector<double> b) {
  lu_int m = a.rows, n = a.cols, one = 1, ldb = std::max(m, n), rank = 0, info = 0;
  b.resize(ldb, 0.0);
  // Zeros leave dgelsy free to move any column.
  std::vector<lu_int> jpvt(n, 0);
  lu_int lwork = 4 * (m + n) + 64;
  std::vector<double> work(lwork);
  const double rcond = 1e-12;
  dgelsy_(&m, &n, &one, a.data(), &m, b.data(), &ldb, jpvt.data(), &rcond, &rank, work.data(), &lwork, &info);
  b.resize(n);
  return b;
}

}  // namespace

TEST(RankDeficientLU, MinimumNormAndConsistencyTable) {
  struct Case {
    const char* name;
    Matrix a;
    std::vector<double> b;
    lu_int info;
    bool minimumNorm;
  };
  // In the surplus row case the first two rows fix the unknowns at 1 and 2, so the others would
  // need 3 and -1 but hold 4 and 0. The 70 x 72 case goes beyond one panel and has two free
  // columns.
  std::vector<Case> cases = {
      {"m < n full rank", FromRows(2, 4, {1, 2, 0, 1, 0, 1, 3, 1}), {1, 2}, 0, true},
      {"m < n zero first column", FromRows(2, 3, {0, 1, 2, 0, 3, 4}), {5, 6}, 0, true},
      {"wide 70 x 72", RandomMatrix(70, 72, 99), std::vector<double>(70, 1.0), 0, true},
      {"square", FromRows(2, 2, {2, 1, 1, 3}), {3, 5}, 0, true},
      {"m > n consistent", FromRows(3, 2, {1, 0, 0, 1, 1, 1}), {1, 2, 3}, 0, true},
      {"m > n surplus row", FromRows(4, 2, {1, 0, 0, 1, 1, 1, 1, -1}), {1, 2, 4, 0}, 4, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    RankSolve s = SolveRankDeficient(c.a, c.b, 1e-10);
    EXPECT_EQ(s.info, c.info);
    // An inconsistent system has no solution to compare, so the info value is its whole result.
    if (!c.minimumNorm) continue;
    auto r = nltest::Multiply(c.a, s.x);
    for (size_t i = 0; i < c.b.size(); ++i) EXPECT_NEAR(r[i], c.b[i], 1e-10);
    auto ref = MinimumNorm(c.a, c.b);
    for (size_t i = 0; i < ref.size(); ++i) EXPECT_NEAR(s.x[i], ref[i], 1e-9);
  }
}

TEST(RankDeficientLU, ZeroDiagonalInNullSpaceBasisIsNotDividedBy) {
  // A factorisation as the panel-limited search can leave it: U(2,2) = 0 with a
  // nonzero entry to its right.
  std::vector<double> a = {1, 0, 1, 0, 1, 1};  // 2 x 3, columns (1,0) (1,0) (1,1)
  std::vector<lu_int> ipiv = {1, 2}, jpiv = {1, 2};
  // The sizes follow the helper above with one free column: 1 * 3 for the basis arrays and 35 + 32
  // = 67 for the workspace.
  std::vector<double> b = {1, 0, 0}, nb(3), nbc(3), rc(3), work(67);
  std::vector<lu_int> jpvt(1);
  // The starting value of -1 shows that the routine sets info itself on success.
  lu_int m = 2, n = 3, info = -1;
  const double tol = 1e-10;
  RankDeficientLU_Solve(&m, &n, a.data(), ipiv.data(), jpiv.data(), b.data(), &info, nb.data(), nbc.data(), rc.data(),
                        work.data(), jpvt.data(), &tol);
  EXPECT_EQ(info, 0);
  for (double x : b) EXPECT_TRUE(std::isfinite(x));
  for (double x : nb) EXPECT_TRUE(std::isfinite(x));
}

TEST(ColumnPivotedLU, ArgumentErrorsPrintTheReferenceLine) {
  double a[4] = {0};
  lu_int piv[2], jpiv[2], info = 0;
  lu_int m = -1, n = 2, lda = 2;
  testing::internal::CaptureStdout();
  ColumnPivotedLU(&m, &n, a, &lda, piv, jpiv, &info);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "** On entry to DGETRF, parameter number  1 had an illegal value\n");
  EXPECT_EQ(info, -1);

  struct Case {
    std::string expected;
    lu_int info;
    // Wrapping the calls lets routines with different parameter lists share one table.
    std::function<lu_int()> call;
  };
  std::vector<Case> cases = {
      {"** On entry to DGETF2, parameter number  4 had an illegal value\n", -4,
       [&] {
         lu_int mm = 3, nn = 1, ld = 2, inf = 0;
         ColumnPivotedLU_Unblocked(&mm, &nn, a, &ld, piv, jpiv, &inf);
         return inf;
       }},
      {"** On entry to DGETRS, parameter number  1 had an illegal value\n", -1,
       [&] {
         lu_int nn = 1, nr = 1, ld = 1, inf = 0;
         ColumnPivotedLU_Solve("X", &nn, &nr, a, &ld, piv, jpiv, a, &ld, &inf);
         return inf;
       }},
      {"** On entry to DGETRS, parameter number  8 had an illegal value\n", -8,
       [&] {
         lu_int nn = 2, nr = 1, ld = 2, ldb = 1, inf = 0;
         ColumnPivotedLU_Solve("N", &nn, &nr, a, &ld, piv, jpiv, a, &ldb, &inf);
         return inf;
       }},
      {"** On entry to DTRSM , parameter number  9 had an illegal value\n", 9,
       [&] {
         lu_int mm = 1, nn = 2, ld = 1, ldb = 1, inf = 0;
         const double one = 1.0;
         // With side R the triangular matrix has order n = 2, so a leading dimension of 1 is too
         // small. With side L the order would be m = 1 and the same value would do.
         SingularTriangularSolve("R", "U", "N", "N", &mm, &nn, &one, a, &ld, a, &ldb, &inf);
         return inf;
       }},
      {"** On entry to DGETRS, parameter number  2 had an illegal value\n", -2,
       [&] {
         lu_int mm = 1, nn = -3, inf = 0;
         const double tol = 0;
         // One array can stand in for nearly all arguments because the call must return before it
         // touches them; the last loop of the test confirms that a is still zero.
         RankDeficientLU_Solve(&mm, &nn, a, piv, jpiv, a, &inf, a, a, a, a, piv, &tol);
         return inf;
       }},
  };
  for (auto& c : cases) {
    testing::internal::CaptureStdout();
    const lu_int got = c.call();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
    EXPECT_EQ(got, c.info);
  }
  for (double x : a) EXPECT_EQ(x, 0.0);
}
