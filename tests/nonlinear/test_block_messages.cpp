/*
 * Checks the message table of a block by its exact texts, reported through b->messages and read
 * back from the context's message store. The steps build on each other: the iteration, names and
 * messages set earlier still hold for the later reports.
 */
#include <gtest/gtest.h>

#include <string>

#include "nonlinear/BlockHarness.h"
#include "nonlinear/BlockMessageTable.h"

using namespace nltest;

TEST(BlockMessageTable, TextsCutsDuplicatesAndRetry) {
  ContextHolder ctx;
  RuntimeContext* c = ctx.context.get();
  BlockUnderTest blk(2, 2, {"x", "y"});
  EquationBlock* b = blk.b;
  const BlockMessageTable& t = *b->messages;
  // The texts count from one, so iteration 2 reads as "After 3 steps" and "Step 3".
  b->iteration = 2;
  b->step[0] = 0.25;
  b->stepNorm = 0.5;

  // A count of 1 selects the single-equation wording with step[0]; a count of 2 selects the system
  // wording with stepNorm.
  EXPECT_EQ(t.ReportDampingTooSmall(b, c, 1), 0);
  EXPECT_EQ(ctx.Messages().back(),
            "Problem during solving equation for x.\nAfter 3 steps lambda is too small lambda (S = "
            "0.25).");
  EXPECT_EQ(b->retry, 1);
  EXPECT_EQ(b->stepResult, 0);
  EXPECT_EQ(t.ReportDampingTooSmall(b, c, 2), 0);
  EXPECT_EQ(ctx.Messages().back(),
            "Problem during solving system of equations for x, y.\nAfter 3 steps lambda is too small (||S|| = "
            "0.5).");
  // The same message again is dropped.
  EXPECT_EQ(t.ReportDampingTooSmall(b, c, 2), 1);
  EXPECT_EQ(ctx.Messages().size(), 2u);

  c->blockSolveInfo = 2;
  t.ReportEquationNotInImage(b, c, 2, 2, 2);
  EXPECT_EQ(ctx.Messages().back(),
            "Problem during solving system of equations for x, y.\nStep 3: Residual is not in the image of the "
            "2*2-Jacobian: Equation 2");
  b->maxIterations = 7;
  t.ReportTooManySteps(b, c, 1);
  EXPECT_EQ(ctx.Messages().back(), "Problem during solving system of equations for x.\nMore than 7 steps.");

  // Cut at the local buffers: 399 characters for slot 0.
  std::string longName(600, 'n');
  b->names[1] = longName.c_str();
  t.ReportBorderExceeded(b, c, 1);
  EXPECT_EQ(ctx.Messages().back().size(), 399u);
  // A full step would lead from 1 to 1 - 3 = -2, below the lower bound 0; the long name makes this
  // text run into its cut at 499 characters.
  b->x[1] = 1.0;
  b->step[1] = 3.0;
  b->lower[1] = 0.0;
  t.ReportStepBelowMinimum(b, c, 1);
  EXPECT_EQ(ctx.Messages().back().size(), 499u);

  t.SetEvaluationMode(c, "jacobian");
  EXPECT_STREQ(c->evaluationMode, "jacobian");
}
