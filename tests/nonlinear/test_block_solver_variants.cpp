/*
 * Exercises the two variants of the block solver: the least squares form for blocks whose equation
 * and unknown counts differ, and the mapped form, where a selection map decides which candidate is
 * solved for. The rectangular tests go through RunBlock as the square ones do. For the mapped form
 * the MappedBlock fixture acts as the calling code: it evaluates the residual at the candidates,
 * calls the solver and reacts to the state left in the block until the block has converged and
 * passed a final check, or has failed.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "nonlinear/BlockHarness.h"
#include "nonlinear/BlockMessageTable.h"
#include "nonlinear/LapackBindings.h"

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
  // The third equation vanishes at the solution (1, 1), but its linearisation disagrees elsewhere.
  // At (2, 0.5) the first two rows ask for a step of (1, -0.5), for which the third gives 8
  // against a residual of 6, so this system is run with least squares.
  auto tall = [](const double* x, double* f) {
    f[0] = x[0] + x[1] - 2;
    f[1] = x[0] - x[1];
    f[2] = 2 * x[0] * x[0] - 2;
  };
  // The LU path needs a consistent linearisation in every step.
  auto tallLinear = [](const double* x, double* f) {
    f[0] = x[0] + x[1] - 2;
    f[1] = x[0] - x[1];
    // This row is the sum of the first two, which keeps the three equations consistent at every
    // point.
    f[2] = 2 * x[0] - 2;
  };
  // The zero first column needs the column pivoting of every factorisation,
  // not only of the first (stale pivots would fix the columns in place).
  auto zeroFirstColumn = [](const double* x, double* f) {
    f[0] = x[1] * x[1] - 1;
    f[1] = x[2] * x[2] - 4;
  };
  std::vector<Case> cases = {
      {"underdetermined, LU", 1, 2, circle, {1.0, 1.0}, 0},
      {"underdetermined, zero first column, least squares", 2, 3, zeroFirstColumn, {0.0, 3.0, 3.0}, 1},
      {"underdetermined, least squares", 1, 2, circle, {1.0, 1.0}, 1},
      {"overdetermined consistent, LU", 3, 2, tallLinear, {2.0, 0.5}, 0},
      {"overdetermined consistent, least squares", 3, 2, tall, {2.0, 0.5}, 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ContextHolder ctx;
    BlockUnderTest blk(c.m, c.n, {"x", "y", "z"});
    blk.Options(1e-10, c.linSolv);
    Outcome out = RunBlock(blk.b, ctx.context.get(), &SolveNonlinearBlockLeastSquares, c.f, c.x0);
    EXPECT_EQ(out.state, BlockConverged);
    // The residuals are checked instead of the unknowns, since an underdetermined system has many
    // solutions and the end point depends on the path.
    std::vector<double> r(c.m);
    c.f(out.x.data(), r.data());
    for (double v : r) EXPECT_NEAR(v, 0.0, 1e-9);
    // The streamed text is evaluated only when the assertion fails, so back() is not called on an
    // empty list.
    EXPECT_TRUE(ctx.Messages().empty()) << ctx.Messages().back();
  }
}

// The equations ask for x = 1 and x = 1 + 1e-9. The gap cannot be closed but lies under the
// tolerance of 1e-8, so the block converges and still leaves a message, which counts equations
// from 1.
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

// The residual at the start is -2.1, and the smallest step that removes it adds 1.05 to both
// unknowns, taking x to 1.95 and past its maximum of 1. The update of x is then set to zero: x
// keeps 0.9 exactly, and y takes the whole 2.1.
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

namespace {

// An index-mapped block of candidates (x, y) with one equation; pair (1, 2).
struct MappedBlock {
  // The pointers b and map.entries refer to the vectors of this fixture, so these must not be
  // resized after construction.
  std::vector<EquationBlock> storage{1};
  // Zero sizes mark the block as index-mapped, and its dimensions come from the pair instead.
  EquationBlockDescriptor descriptor{0, 0, 0, 0, 0, 0, 0, 0};
  // The second number is the count of candidates and the difference is the count of equations,
  // here 2 - 1 = 1.
  std::vector<std::int32_t> pairs{1, 2};
  // In the runs below the candidate whose entry is 0 is solved for, and the other keeps its value.
  // At the start that is x.
  std::vector<std::int32_t> entries{0, 1};
  SelectionMap map{nullptr, 0, 0};
  EquationBlock* b = nullptr;
  const char* names[2] = {"x", "y"};
  MappedBlock() {
    std::int32_t columns = 0;
    CreateEquationBlocks(storage.data(), 1, &descriptor, &columns, pairs.data(), nullptr);
    b = &storage[0];
    b->names[0] = names[0];
    b->names[1] = names[1];
    b->allColumns = 1;
    b->maxIterations = 30;
    b->blockMode = "initialization";
    SetEquationBlockOptions(1, b, 1e-10, 0, 0);
    map.entries = entries.data();
  }
  ~MappedBlock() { FreeEquationBlocks(storage.data(), 1); }

  // The calling code of a mapped block: the solver writes every point itself.
  int Run(RuntimeContext* ctx, const Residuals& f, std::vector<double> x0) {
    for (int k = 0; k < 2; ++k) b->candidateUnknowns[k] = x0[k];
    b->state = BlockJacobianColumns;
    // Column -1 means that the Jacobian pass has yet to start, so the first call supplies the
    // residual at the base point.
    b->currentColumn = -1;
    b->damping = 1.0;
    // Convergence has to be reported twice: the first report leads to a final check with a fresh
    // residual, and the second ends the loop.
    bool checked = false;
    for (int calls = 0; calls < 2000; ++calls) {
      if (b->state == BlockConverged) {
        if (checked) break;
        checked = true;
        b->state = BlockFinalCheck;
      }
      if (b->state == BlockFailed) break;
      if (b->state == BlockRestart) {
        b->state = BlockJacobianColumns;
        b->currentColumn = -1;
      }
      // Increments are renewed just at the start of a Jacobian pass, so they stay fixed while its
      // columns are formed. The floor of 1 keeps them from vanishing at zero; a candidate of 1.9
      // gets about 2.83e-8.
      if (b->state == BlockJacobianColumns && b->currentColumn == -1)
        for (int k = 0; k < 2; ++k) b->increments[k] = 1.4901161193847656e-08 * std::max(1.0, std::fabs(b->candidateUnknowns[k]));
      // Recording the point from which a Newton step starts is the caller's duty.
      if (b->state == BlockNewtonStep)
        for (int k = 0; k < 2; ++k) b->savedUnknowns[k] = b->candidateUnknowns[k];
      double r = 0;
      f(b->candidateUnknowns, &r);
      b->residuals[0] = r;
      SolveNonlinearBlockMapped(b, &map, ctx);
    }
    return b->state;
  }
};

const Residuals kCircle = [](const double* x, double* f) { f[0] = x[0] * x[0] + x[1] * x[1] - 4; };

}  // namespace

// A rival column must beat the current one by a margin: 0.5 percent is too little, 2 percent is
// enough. A current entry of zero loses even to 1e-300.
TEST(MappedBlockSolver, PreferenceForTheCurrentSelection) {
  MappedBlock blk;
  struct Case {
    double jx, jy;
    int pending;
  };
  for (Case c : {Case{1.0, 1.005, 0}, Case{1.0, 1.02, 1}, Case{0.0, 1e-300, 1}}) {
    blk.b->mappedJacobian[0] = c.jx;
    blk.b->mappedJacobian[1] = c.jy;
    SelectPivotColumnsPreferCurrent(blk.b, &blk.map, 1, 2);
    EXPECT_EQ(blk.map.reselectPending, c.pending) << c.jy;
  }
}

// At (1, 1.9) the Jacobian is (2, 3.8), so y would be the better pivot. Without an event iteration
// the change is just flagged, and x is still solved for, giving the root of 4 - 3.61, about
// 0.6245.
TEST(MappedBlockSolver, ReselectionOutsideAnEventIterationOnlyFlagsIt) {
  ContextHolder ctx;
  MappedBlock blk;
  EXPECT_EQ(blk.b->unknownCount, 2);
  EXPECT_EQ(blk.b->equationCount, 1);
  EXPECT_EQ(blk.Run(ctx.context.get(), kCircle, {1.0, 1.9}), BlockConverged);
  EXPECT_EQ(ctx.context->stateSelectionChanged, 1);
  EXPECT_EQ(ctx.context->discreteEventFlag, 0);
  EXPECT_EQ(blk.entries[0], 0);  // x stays selected
  EXPECT_NEAR(blk.b->candidateUnknowns[0], std::sqrt(4 - 1.9 * 1.9), 1e-10);
  EXPECT_EQ(blk.b->candidateUnknowns[1], 1.9);
}

TEST(MappedBlockSolver, ReselectionDuringAnEventIterationInstallsTheNewSelection) {
  ContextHolder ctx;
  // This must be set before the run. It lets the same start exchange the two entries, so x stays
  // at 1 and y moves to the root of 3.
  ctx.context->eventIterationActive = 1;
  MappedBlock blk;
  EXPECT_EQ(blk.Run(ctx.context.get(), kCircle, {1.0, 1.9}), BlockConverged);
  EXPECT_EQ(ctx.context->discreteEventFlag, 1);
  EXPECT_EQ(blk.entries[1], 0);  // y selected now
  EXPECT_EQ(blk.entries[0], 1);
  EXPECT_EQ(blk.b->candidateUnknowns[0], 1.0);
  EXPECT_NEAR(blk.b->candidateUnknowns[1], std::sqrt(3.0), 1e-10);
}

TEST(MappedBlockSolver, BlockWithoutEquationsConvergesWithoutAnEmptyLinearSystem) {
  // Pair (2, 2): two candidates, both selected by the pair, no equation left.
  std::vector<EquationBlock> storage(1);
  EquationBlockDescriptor descriptor{0, 0, 0, 0, 0, 0, 0, 0};
  std::int32_t pairs[] = {2, 2}, columns = 0, entries[] = {0, 1};
  ASSERT_EQ(CreateEquationBlocks(storage.data(), 1, &descriptor, &columns, pairs, nullptr), 0);
  EquationBlock* b = &storage[0];
  SetEquationBlockOptions(1, b, 1e-10, 0, 0);
  b->maxIterations = 10;
  b->blockMode = "initialization";
  SelectionMap map{entries, 0, 0};
  ContextHolder ctx;
  // The counter runs on across tests, so the value from before the call is kept for comparison. A
  // linear solve of order zero would show up here or as a line on standard output.
  const long reports = gb::lapack::IllegalArgumentCount();
  testing::internal::CaptureStdout();
  b->state = BlockNewtonStep;
  SolveNonlinearBlockMapped(b, &map, ctx.context.get());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(b->state, BlockConverged);
  EXPECT_EQ(out, "");
  EXPECT_EQ(gb::lapack::IllegalArgumentCount(), reports);
  FreeEquationBlocks(storage.data(), 1);
}
