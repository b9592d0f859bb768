/*
 * Runs the square block solver on small systems with known outcomes and checks end state,
 * iteration count, unknowns and messages. A typical test builds a context and a block, sets the
 * options and lets RunBlock call the solver with a residual function until it hands back an
 * Outcome. Bounds are written into the block before Options is called, because limitSteps is
 * expected to be set right after that call. Three tests do without RunBlock: they fill in state,
 * residuals and matrix fields themselves and call the solver or CheckDampedStep directly, which
 * exposes single state transitions.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "nonlinear/BlockHarness.h"
#include "nonlinear/BlockMessageTable.h"

using namespace nltest;

namespace {

// Searches for a fragment because the messages carry step numbers and damping factors that the
// tests leave open. An empty list gives false.
bool AnyContains(const std::vector<std::string>& messages, const std::string& part) {
  for (auto& m : messages)
    if (m.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(SquareBlockSolver, SolvesTheTableOfSystems) {
  struct Case {
    const char* name;
    int n;
    Residuals f;
    std::vector<double> x0, expected;
    // Handed to Options: 0 selects LU and 1 least squares, while the -1 of later tests starts with
    // LU and permits one switch to least squares.
    int linSolv;
    int state;
    int iterations;  // with the prediction off, accepted steps and limit checks both count
  };
  std::vector<Case> cases = {
      {"scalar cubic", 1, [](const double* x, double* f) { f[0] = x[0] * x[0] * x[0] - 2 * x[0] - 5; }, {2.0},
       {2.0945514815423265}, 0, BlockConverged, 3},
      {"circle and line", 2,
       [](const double* x, double* f) {
         f[0] = x[0] * x[0] + x[1] * x[1] - 4;
         f[1] = x[0] - x[1];
       },
       {1.0, 0.5}, {std::sqrt(2.0), std::sqrt(2.0)}, 0, BlockConverged, 9},
      {"circle and line, least squares", 2,
       [](const double* x, double* f) {
         f[0] = x[0] * x[0] + x[1] * x[1] - 4;
         f[1] = x[0] - x[1];
       },
       {1.0, 0.5}, {std::sqrt(2.0), std::sqrt(2.0)}, 1, BlockConverged, 9},
      {"diverging scalar start", 1, [](const double* x, double* f) { f[0] = std::cbrt(x[0]) - 1.0; }, {8.0}, {1.0},
       0, BlockConverged, 2},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ContextHolder ctx;
    BlockUnderTest blk(c.n, c.n, {"x", "y"});
    blk.Options(1e-10, c.linSolv);
    Outcome out = RunBlock(blk.b, ctx.context.get(), &SolveNonlinearBlock, c.f, c.x0);
    EXPECT_EQ(out.state, c.state);
    EXPECT_EQ(out.iteration, c.iterations);
    for (int i = 0; i < c.n; ++i) EXPECT_NEAR(out.x[i], c.expected[i], 1e-8);
    EXPECT_TRUE(ctx.Messages().empty()) << (ctx.Messages().empty() ? "" : ctx.Messages().back());
  }
}

// At x = 8 the residual is 1 and the slope 1/12, so a full Newton step of 12 lands on -4, where
// the residual is about -2.59. The magnitude has grown but the sign has changed, which gives the
// scalar search an interval around the root at 1.
TEST(SquareBlockSolver, DivergingScalarStartUsesTheBracketSearch) {
  ContextHolder ctx;
  BlockUnderTest blk(1, 1, {"x"});
  blk.Options(1e-10, 0);
  Outcome out =
      RunBlock(blk.b, ctx.context.get(), &SolveNonlinearBlock, [](const double* x, double* f) { f[0] = std::cbrt(x[0]) - 1.0; }, {8.0});
  EXPECT_EQ(out.state, BlockConverged);
  EXPECT_EQ(blk.b->scalarMode, 2);
  EXPECT_NEAR(out.x[0], 1.0, 1e-9);
}

// The second equation is twice the first, so the Jacobian is singular while a whole line of
// solutions exists. Just the sum x + y is determined, which is why the test checks the sum and not
// the two values.
TEST(SquareBlockSolver, ConsistentSingularPairConverges) {
  ContextHolder ctx;
  BlockUnderTest blk(2, 2, {"x", "y"});
  blk.Options(1e-10, 0);
  Outcome out = RunBlock(blk.b, ctx.context.get(), &SolveNonlinearBlock,
                         [](const double* x, double* f) {
                           f[0] = x[0] + x[1] - 2;
                           f[1] = 2 * x[0] + 2 * x[1] - 4;
                         },
                         {0.0, 0.0});
  EXPECT_EQ(out.state, BlockConverged);
  EXPECT_NEAR(out.x[0] + out.x[1], 2.0, 1e-12);
  EXPECT_TRUE(ctx.Messages().empty());
}

// Both rows of the Jacobian are (1, 1), but the residual at the origin is (-2, -3). No step can
// remove both parts, so neither LU nor the least squares solver can succeed.
TEST(SquareBlockSolver, InconsistentSingularPairFails) {
  ContextHolder ctx;
  BlockUnderTest blk(2, 2, {"x", "y"});
  blk.Options(1e-10, -1);
  Outcome out = RunBlock(blk.b, ctx.context.get(), &SolveNonlinearBlock,
                         [](const double* x, double* f) {
                           f[0] = x[0] + x[1] - 2;
                           f[1] = x[0] + x[1] - 3;
                         },
                         {0.0, 0.0});
  EXPECT_EQ(out.state, BlockFailed);
  EXPECT_EQ(blk.b->solverSwitch, -1);  // switched once to least squares
  EXPECT_EQ(blk.b->useQR, 1);
  auto messages = ctx.Messages();
  ASSERT_FALSE(messages.empty());
  // The step number stands between the two fragments, so they are looked up separately.
  EXPECT_TRUE(AnyContains(messages, "Problem during solving system of equations for x, y.\nAfter "));
  EXPECT_TRUE(AnyContains(messages, "steps residual is not in the image of the Jacobian."));
}

// From x = 8 the residual is ln 8 - 1 = 1.0794 and the slope 1/8, so the full step is 8.6355 and
// would end at -0.6355. That is below the bound of 0.001 and outside the domain of the logarithm,
// hence the step must be shortened before the residuals are evaluated again.
TEST(SquareBlockSolver, BoundedUnknownStepIsShortened) {
  ContextHolder ctx;
  BlockUnderTest blk(2, 2, {"x", "y"});
  blk.b->hasLower[0] = 1;
  blk.b->lower[0] = 0.001;
  blk.Options(1e-10, 0);
  EXPECT_EQ(blk.b->limitSteps, 1);
  Outcome out = RunBlock(blk.b, ctx.context.get(), &SolveNonlinearBlock,
                         [](const double* x, double* f) {
                           f[0] = std::log(x[0]) - 1.0;
                           f[1] = x[1] - x[0];
                         },
                         {8.0, 8.0});
  EXPECT_EQ(out.state, BlockConverged);
  EXPECT_NEAR(out.x[0], std::exp(1.0), 1e-9);
  auto messages = ctx.Messages();
  ASSERT_FALSE(messages.empty());
  // The first limited step; its number counts the iteration increment of the
  // prediction-off mode.
  EXPECT_EQ(messages.front().rfind("Step 2: The value -0.635", 0), 0u) << messages.front();
  EXPECT_TRUE(AnyContains(messages, " is below the minimum (0.001) of x (Damping factor: "));
}

// No Jacobian is supplied, so convergence has to follow from the zero residuals alone.
TEST(SquareBlockSolver, ZeroResidualConvergesWithoutAStep) {
  ContextHolder ctx;
  BlockUnderTest blk(2, 2, {"x", "y"});
  blk.Options(1e-10, 0);
  blk.b->state = BlockNewtonStep;
  blk.b->residuals[0] = blk.b->residuals[1] = 0.0;
  SolveNonlinearBlock(blk.b, ctx.context.get());
  EXPECT_EQ(blk.b->state, BlockConverged);
  EXPECT_EQ(blk.b->stepResult, 0);
}

TEST(SquareBlockSolver, DampedStepTestFollowsTheEventMode) {
  for (int eventMode : {0, 1}) {
    ContextHolder ctx;
    ctx.context->eventMode = static_cast<std::uint8_t>(eventMode);
    BlockUnderTest blk(2, 2, {"x", "y"});
    EquationBlock* b = blk.b;
    // Identity Jacobian, factorised; a trial point whose simplified step is 0.8 of the step.
    b->jacobian[0] = b->jacobian[3] = 1.0;
    // Pivots count from 1, so 1 and 2 mean that no rows were interchanged.
    b->rowPivots[0] = 1;
    b->rowPivots[1] = 2;
    b->rowScales[0] = b->rowScales[1] = b->columnScales[0] = b->columnScales[1] = 1.0;
    b->step[0] = b->step[1] = 1.0;
    b->stepNorm = 1.0;
    b->residuals[0] = b->residuals[1] = 0.8;
    b->damping = 1.0;
    b->tolerance = 1e-10;
    b->state = BlockTrialPoint;
    const std::int32_t result = CheckDampedStep(b, 2, ctx.context.get());
    if (eventMode == 0) {
      EXPECT_EQ(result, 5);  // 0.8 > 1 - 1/4
      EXPECT_EQ(b->damping, 0.5);
      EXPECT_EQ(b->state, BlockTrialPointAgain);
      EXPECT_EQ(b->dampingReduced, 1);
    } else {
      EXPECT_EQ(result, 1);  // plain decrease
      EXPECT_EQ(b->previousStepNorm, 1.0);
    }
  }
}

// The start is far enough away that two steps cannot reach the root near 1.414: even full Newton
// steps give x = y = 125.04 and then about 62.5. The first limit hit has to be reported and also
// uses up the one permitted change of solver.
TEST(SquareBlockSolver, IterationLimitSwitchesOnceThenReports) {
  ContextHolder ctx;
  BlockUnderTest blk(2, 2, {"x", "y"});
  blk.Options(1e-12, -1);
  blk.b->maxIterations = 2;
  RunBlock(blk.b, ctx.context.get(), &SolveNonlinearBlock,
           [](const double* x, double* f) {
             f[0] = x[0] * x[0] + x[1] * x[1] - 4;
             f[1] = x[0] - x[1];
           },
           {100.0, -50.0}, 400);
  EXPECT_EQ(blk.b->useQR, 1);
  EXPECT_EQ(blk.b->solverSwitch, -1);
  auto messages = ctx.Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), "Problem during solving system of equations for x, y.\nMore than 2 steps.");
}

TEST(SquareBlockSolver, BracketSearchGrowsTheStepAndGivesUpAtTheFiftiethTrial) {
  // x^2 + 1 has no root: every trial keeps the sign, so the search never brackets.
  struct Case {
    // Phase 0 ends with a message and a raised retry count and stays in the bracket search. Phase
    // -1 moves on to phase 1 and asks for a restart without reporting anything.
    int phase;
    int finalPhase, finalState, finalMode;
    bool message;
  };
  for (Case c : {Case{0, 0, BlockBracketSearch, 1, true}, Case{-1, 1, BlockRestart, 1, false}}) {
    SCOPED_TRACE(c.phase);
    ContextHolder ctx;
    BlockUnderTest blk(1, 1, {"x"});
    blk.Options(1e-10, 0);
    EquationBlock* b = blk.b;
    b->phase = c.phase;
    b->scalarMode = 1;
    b->state = BlockNewtonStep;
    b->x[0] = 1.0;
    b->residuals[0] = 2.0;
    b->jacobian[0] = 2.0;
    SolveNonlinearBlock(b, ctx.context.get());
    ASSERT_EQ(b->state, BlockBracketSearch);
    ASSERT_EQ(b->iteration, 1);
    double previousStep = b->step[0];
    EXPECT_EQ(previousStep, 1.0);
    int calls = 0;
    // The iteration bound is needed beside the state test, because in phase 0 the state is still
    // BlockBracketSearch after the search has given up.
    while (b->state == BlockBracketSearch && b->iteration < 50) {
      const double previousF = b->residuals[0];
      // The test plays the caller here: it subtracts the proposed step and evaluates the residual
      // at the new point before calling again.
      b->x[0] -= b->step[0];
      b->residuals[0] = b->x[0] * b->x[0] + 1.0;
      SolveNonlinearBlock(b, ctx.context.get());
      ++calls;
      if (b->state != BlockBracketSearch || b->iteration >= 50) break;
      // Growing towards the smaller residual, turning back otherwise.
      const double factor = std::fabs(previousF) > std::fabs(b->residuals[0]) ? 2.6 : -1.6;
      EXPECT_DOUBLE_EQ(b->step[0], factor * previousStep) << "trial " << calls;
      previousStep = b->step[0];
    }
    EXPECT_EQ(calls, 49);  // with the trial of the start call, the 50th trial ends the search
    EXPECT_EQ(b->phase, c.finalPhase);
    EXPECT_EQ(b->state, c.finalState);
    EXPECT_EQ(b->scalarMode, c.finalMode);
    EXPECT_EQ(AnyContains(ctx.Messages(), "Problem during solving equation for x.\nAn initial bracket for the root "
                                          "of equation could not be found."),
              c.message);
    EXPECT_EQ(b->retry, c.message ? 1 : 0);
  }
}
