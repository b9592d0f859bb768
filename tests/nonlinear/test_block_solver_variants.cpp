#include <gtest/gtest.h>

#include <cmath>

#include "nonlinear/BlockHarness.h"
#include "nonlinear/BlockMessageTable.h"

using namespace nltest;

namespace {
bool AnyContains(const std::vector<std::string>& messages, const std::string& part) {
  for (auto& m : messages)
    if (m.find(part) != std::string::npos) return true;
  return false;
}
}  // namespace

TEST(LeastSquaresBlockSolver, RectangularSystems) {
  struct Case {
    const char* name;
    int m, n;
    Residuals f;
    std::vector<double> x0;
    int linSolv;
  };
  auto circle = [](const double* x, double* f) { f[0] = x[0] * x[0] + x[1] * x[1] - 4; };
  auto tall = [](const double* x, double* f) {
    f[0] = x[0] + x[1] - 2;
    f[1] = x[0] - x[1];
    f[2] = 2 * x[0] * x[0] - 2;
  };
  // The LU path needs a consistent linearisation in every step.
  auto tallLinear = [](const double* x, double* f) {
    f[0] = x[0] + x[1] - 2;
    f[1] = x[0] - x[1];
    f[2] = 2 * x[0] - 2;
  };
  std::vector<Case> cases = {
      {"underdetermined, LU", 1, 2, circle, {1.0, 1.0}, 0},
      {"underdetermined, least squares", 1, 2, circle, {1.0, 1.0}, 1},
      {"overdetermined consistent, LU", 3, 2, tallLinear, {2.0, 0.5}, 0},
      {"overdetermined consistent, least squares", 3, 2, tall, {2.0, 0.5}, 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ContextHolder ctx;
    BlockUnderTest blk(c.m, c.n, {"x", "y"});
    blk.Options(1e-10, c.linSolv);
    Outcome out = RunBlock(blk.b, ctx.context.get(), &SolveNonlinearBlockLeastSquares, c.f, c.x0);
    EXPECT_EQ(out.state, BlockConverged);
    std::vector<double> r(c.m);
    c.f(out.x.data(), r.data());
    for (double v : r) EXPECT_NEAR(v, 0.0, 1e-9);
    EXPECT_TRUE(ctx.Messages().empty()) << ctx.Messages().back();
  }
}

TEST(LeastSquaresBlockSolver, InconsistentBelowToleranceConverges) {
  ContextHolder ctx;
  BlockUnderTest blk(2, 1, {"x"});
  blk.Options(1e-8, 0);
  Outcome out = RunBlock(blk.b, ctx.context.get(), &SolveNonlinearBlockLeastSquares,
                         [](const double* x, double* f) {
                           f[0] = x[0] - 1;
                           f[1] = x[0] - 1 - 1e-9;
                         },
                         {3.0});
  EXPECT_EQ(out.state, BlockConverged);
  EXPECT_NEAR(out.x[0], 1.0, 1e-8);
  EXPECT_TRUE(AnyContains(ctx.Messages(),
                          "Equation 2 failed. However, residual norm is less than the block tolerance."));
}

TEST(LeastSquaresBlockSolver, UnknownFrozenAtItsBoundLeavesTheOthersFree) {
  ContextHolder ctx;
  BlockUnderTest blk(1, 2, {"x", "y"});
  blk.b->hasUpper[0] = 1;
  blk.b->upper[0] = 1.0;
  blk.Options(1e-10, 0);
  Outcome out = RunBlock(blk.b, ctx.context.get(), &SolveNonlinearBlockLeastSquares,
                         [](const double* x, double* f) { f[0] = x[0] + x[1] - 3; }, {0.9, 0.0});
  EXPECT_EQ(out.state, BlockConverged);
  EXPECT_DOUBLE_EQ(out.x[0], 0.9);
  EXPECT_NEAR(out.x[1], 2.1, 1e-12);
  auto messages = ctx.Messages();
  EXPECT_TRUE(AnyContains(messages, " exceeds the maximum (1) of x (Damping factor: "));
  EXPECT_TRUE(AnyContains(messages, "Problem during solving system of equations for x.\nStep "));
  EXPECT_TRUE(AnyContains(messages, ": The Newton update is set to zero."));
}
