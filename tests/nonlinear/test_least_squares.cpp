/*
 * Checks the least-squares solver on small systems with known solutions, and the handler for
 * illegal LAPACK arguments. Owner holds the arrays and follows the order the solver needs: sizes
 * and pointers, Setup to learn the work length, the work arrays, then Factor, which overwrites the
 * matrix. Solve can then run repeatedly on the kept factors. Where no solution is tabulated,
 * results are judged by their residual, their norm or the normal equations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "nonlinear/LapackBindings.h"
#include "nonlinear/LeastSquaresSolver.h"
#include "nonlinear/MatrixHelpers.h"

using nltest::FromRows;
using nltest::Matrix;

namespace {

// Owns the arrays of one solver record, as the equation blocks and the homotopy do.
struct Owner {
  Matrix a;
  std::vector<double> b, work;
  std::vector<std::int32_t> jpvt;
  // Holds raw pointers into the vectors above, which must not be resized once the constructor has
  // linked them.
  LeastSquaresSolver s{};

  explicit Owner(const Matrix& matrix) : a(matrix) {
    s.m = a.rows;
    s.n = a.cols;
    s.a = a.data();
    // b takes m values in and gives n values back, so it needs the larger count: 6 for a 3 x 6
    // matrix.
    s.ldb = std::max(a.rows, a.cols);
    b.assign(s.ldb, 0.0);
    s.b = b.data();
    // Has to run before the work array is allocated, because it sets lwork.
    LeastSquaresSolver_Setup(&s);
    work.assign(s.lwork, 0.0);
    // At least one element, so the pointer stays valid for a matrix without columns.
    jpvt.assign(std::max(1, a.cols), 0);
    s.workArray = work.data();
    s.jpvt = jpvt.data();
    LeastSquaresSolver_Factor(&s);
  }

  std::vector<double> Solve(const std::vector<double>& rhs) {
    // Clears the whole array, since for n > m the previous solution reaches past the new
    // right-hand side.
    std::fill(b.begin(), b.end(), 0.0);
    std::copy(rhs.begin(), rhs.end(), b.begin());
    // With rank zero the minimum-norm solution is the zero vector, and the solver is not called.
    if (s.rank == 0) return std::vector<double>(a.cols, 0.0);
    LeastSquaresSolver_Solve(&s);
    return std::vector<double>(b.begin(), b.begin() + a.cols);
  }
};

// A^T (A x - b): zero at the least-squares solution.
std::vector<double> NormalResidual(const Matrix& a, const std::vector<double>& x, const std::vector<double>& b) {
  auto r = nltest::Multiply(a, x);
  for (size_t i = 0; i < r.size(); ++i) r[i] -= b[i];
  std::vector<double> g(a.cols, 0.0);
  for (int j = 0; j < a.cols; ++j)
    for (int i = 0; i < a.rows; ++i) g[j] += a(i, j) * r[i];
  return g;
}

}  // namespace

TEST(LeastSquaresSolver, SetupFixesConstantsAndWorkspace) {
  Owner o(FromRows(2, 3, {1, 0, 0, 0, 1, 0}));
  EXPECT_EQ(o.s.rcond, 2.220446049250313e-16);
  // Safe minimum over precision is about 2.2e-308 / 2.2e-16 = 1e-292, and its inverse 1e292. The
  // matrices near 1e-300 and 1e300 in SolutionTable lie outside this range.
  EXPECT_EQ(o.s.smallNumber, dlamch_("S", 1) / dlamch_("P", 1));
  EXPECT_EQ(o.s.bigNumber, 1.0 / o.s.smallNumber);
  EXPECT_GE(o.s.lwork, 2 + 4 * 3 + 6);  // min(m,n) + (n+1)*nb + 2n with nb >= 1
}

TEST(LeastSquaresSolver, SolutionTable) {
  struct Case {
    const char* name;
    Matrix a;
    std::vector<double> b, x;  // x: the expected minimum-norm least-squares solution
    int rank;
  };
  // Two rows show the choice of solution. The inconsistent one asks for x = 1, 2 and 6 at once and
  // gets the mean 3. With equal columns only y + z = 2 is fixed, and the shortest answer splits it
  // into 1 and 1.
  std::vector<Case> cases = {
      {"square", FromRows(2, 2, {2, 1, 1, 3}), {3, 5}, {0.8, 1.4}, 2},
      {"m < n full row rank", FromRows(1, 2, {1, 1}), {2}, {1, 1}, 1},
      {"m > n consistent", FromRows(3, 2, {1, 0, 0, 1, 1, 1}), {1, 2, 3}, {1, 2}, 2},
      {"m > n inconsistent", FromRows(3, 1, {1, 1, 1}), {1, 2, 6}, {3}, 1},
      {"equal columns", FromRows(3, 3, {1, 0, 0, 0, 1, 1, 0, 0, 0}), {1, 2, 0}, {1, 1, 1}, 2},
      {"tiny matrix", FromRows(2, 2, {2e-300, 1e-300, 1e-300, 3e-300}), {3, 5}, {0.8e300, 1.4e300}, 2},
      {"huge matrix", FromRows(2, 2, {2e300, 1e300, 1e300, 3e300}), {3e300, 5e300}, {0.8, 1.4}, 2},
      {"tiny right-hand side", FromRows(2, 2, {2, 1, 1, 3}), {3e-300, 5e-300}, {0.8e-300, 1.4e-300}, 2},
      {"huge right-hand side", FromRows(2, 2, {2, 1, 1, 3}), {3e300, 5e300}, {0.8e300, 1.4e300}, 2},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Owner o(c.a);
    EXPECT_EQ(o.s.rank, c.rank);
    auto x = o.Solve(c.b);
    // The quotient makes the tolerance relative, which is needed for values near 1e300 and 1e-300.
    // No expected entry may therefore be zero.
    for (size_t i = 0; i < c.x.size(); ++i) EXPECT_NEAR(x[i] / c.x[i], 1.0, 1e-12) << i;
  }
}

TEST(LeastSquaresSolver, UnderdeterminedGivesMinimumNorm) {
  uint32_t seed = 5;
  Matrix a(3, 6);
  for (auto& v : a.v) v = nltest::Pseudo(seed);
  std::vector<double> b = {1, -2, 0.5};
  Owner o(a);
  ASSERT_EQ(o.s.rank, 3);
  auto x = o.Solve(b);
  auto r = nltest::Multiply(a, x);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], b[i], 1e-13);
  // Minimum norm: x lies in the row space, so adding a null-space vector only grows it.
  for (int trial = 0; trial < 3; ++trial) {
    std::vector<double> z(6);
    for (auto& v : z) v = nltest::Pseudo(seed);
    // Project z onto the null space by one more solve: z - A^+ A z.
    auto az = nltest::Multiply(a, z);
    auto p = o.Solve(az);
    // z - p is orthogonal to the row space, so x + (z - p) solves the same system and its squared
    // norm is larger by that of z - p.
    for (int i = 0; i < 6; ++i) z[i] = x[i] + (z[i] - p[i]);
    EXPECT_GT(nltest::Norm2(z), nltest::Norm2(x));
  }
}

TEST(LeastSquaresSolver, InconsistentOverdeterminedSatisfiesNormalEquations) {
  // The columns are orthogonal with squared length 3, so the solution is (5/3, 6/3), and it leaves
  // a nonzero residual.
  Matrix a = FromRows(4, 2, {1, 0, 0, 1, 1, 1, 1, -1});
  std::vector<double> b = {1, 2, 4, 0};
  Owner o(a);
  auto x = o.Solve(b);
  for (double g : NormalResidual(a, x, b)) EXPECT_NEAR(g, 0.0, 1e-13);
}

TEST(LeastSquaresSolver, ZeroMatrixHasRankZero) {
  Owner o(Matrix(3, 2));
  EXPECT_EQ(o.s.rank, 0);
  EXPECT_EQ(o.s.normA, 0.0);
  // A zero norm must not be scaled, as the factor would need a division by zero.
  EXPECT_EQ(o.s.scaling, 0);
}

TEST(LeastSquaresSolver, RepeatedSolvesReuseTheFactorisation) {
  Owner o(FromRows(3, 3, {4, 1, 0, 1, 3, 1, 0, 1, 2}));
  auto x1 = o.Solve({1, 2, 3});
  auto x2 = o.Solve({0, 1, 0});
  auto x3 = o.Solve({1, 2, 3});
  // Compared exactly: the solve in between must leave the factors unchanged to the last bit.
  EXPECT_EQ(x1, x3);
  auto r = nltest::Multiply(o.a, x2);  // o.a is factorised; check against a fresh copy
  (void)r;
  Matrix a = FromRows(3, 3, {4, 1, 0, 1, 3, 1, 0, 1, 2});
  auto r2 = nltest::Multiply(a, x2);
  EXPECT_NEAR(r2[0], 0, 1e-14);
  EXPECT_NEAR(r2[1], 1, 1e-14);
  EXPECT_NEAR(r2[2], 0, 1e-14);
}

TEST(LeastSquaresSolver, NoIllegalArgumentReachesLapack) {
  const long before = gb::lapack::IllegalArgumentCount();
  // LAPACK wants a leading dimension of at least 1 even for zero rows, so the 0 x 3 and 3 x 0
  // sizes test the limits of the arguments.
  for (auto [m, n] : std::vector<std::pair<int, int>>{{1, 1}, {1, 5}, {5, 1}, {0, 3}, {3, 0}, {7, 7}}) {
    Matrix a(m, n);
    uint32_t seed = 1;
    for (auto& v : a.v) v = nltest::Pseudo(seed);
    Owner o(a);
    std::vector<double> b(m, 1.0);
    o.Solve(b);
  }
  EXPECT_EQ(gb::lapack::IllegalArgumentCount(), before);
}

TEST(LapackBindings, IllegalArgumentIsReportedAndReturns) {
  // A deliberately illegal call: the reference handler would stop the process.
  const long before = gb::lapack::IllegalArgumentCount();
  // m is the first parameter of the routine, hence number 1 in the text and info = -1.
  lapack_int m = -1, n = 1, lda = 1, info = 0;
  double a = 0;
  lapack_int ipiv = 0;
  testing::internal::CaptureStdout();
  dgetrf_(&m, &n, &a, &lda, &ipiv, &info);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "** On entry to DGETRF, parameter number  1 had an illegal value\n");
  EXPECT_EQ(info, -1);
  EXPECT_EQ(gb::lapack::IllegalArgumentCount(), before + 1);
}
