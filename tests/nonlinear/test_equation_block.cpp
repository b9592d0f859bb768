/*
 * Checks how equation block records are created from descriptors, configured, reset and released,
 * together with the small numeric and naming helpers. The Blocks fixture ties creation and release
 * together, so most tests just read or change fields in between. The last test calls the creation
 * function directly with an allocator that fails on demand, to show who owns the memory when
 * creation stops halfway.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "nonlinear/BlockMessageTable.h"
#include "nonlinear/EquationBlock.h"

namespace {

struct Blocks {
  // Must stay ahead of descriptors: members are initialised in order of declaration, and this one
  // reads the size of d before d is moved away.
  std::vector<EquationBlock> blocks;
  std::vector<EquationBlockDescriptor> descriptors;
  explicit Blocks(std::vector<EquationBlockDescriptor> d, std::vector<std::int32_t> columns,
                  std::vector<std::int32_t> pairs = {})
      : blocks(d.size()), descriptors(std::move(d)) {
    // A fatal assertion cannot be used in a constructor, so a failed creation is recorded and the
    // test goes on.
    EXPECT_EQ(CreateEquationBlocks(blocks.data(), static_cast<std::int32_t>(blocks.size()), descriptors.data(),
                                   columns.data(), pairs.empty() ? nullptr : pairs.data(), nullptr),
              0);
  }
  ~Blocks() { FreeEquationBlocks(blocks.data(), static_cast<std::int32_t>(blocks.size())); }
};

}  // namespace

TEST(EquationBlock, CreationFromDescriptors) {
  // The column numbers form one stream that the blocks consume in turn, a count followed by that
  // many entries: 2 with 1, 0, then 0 with nothing, then 3 with 0, 1, 2. The pair goes to the
  // block whose descriptor is all zero.
  Blocks b({{2, 2, 3, 4, 5, 6, -1, 1}, {0, 0, 0, 0, 0, 0, 0, 0}, {1, 3, 0, 0, 0, 0, -1, 0}}, {2, 1, 0, 0, 3, 0, 1, 2},
           {1, 3});
  const EquationBlock& plain = b.blocks[0];
  EXPECT_EQ(plain.messages, &DefaultBlockMessageTable);
  EXPECT_EQ(plain.equationCount, 2);
  EXPECT_EQ(plain.unknownCount, 2);
  EXPECT_EQ(plain.columnCount, 2);
  EXPECT_EQ(plain.columnList[0], 1);
  EXPECT_EQ(plain.columnList[1], 0);
  EXPECT_EQ(plain.minDamping, 1e-8);
  EXPECT_EQ(plain.dampingPredictionOff, 1);
  EXPECT_EQ(plain.restartOnFailure, 1);
  // The least squares solver works on the same memory as the Jacobian, so whatever it writes there
  // changes the Jacobian too.
  EXPECT_EQ(plain.leastSquares.a, plain.jacobian);
  EXPECT_EQ(plain.leastSquares.ldb, 2);
  EXPECT_NE(plain.leastSquares.workArray, nullptr);
  EXPECT_EQ(plain.rankWorkspace->nullBasis, nullptr);  // no free columns
  // Index-mapped block from pair (1, 3): three candidates, two equations.
  const EquationBlock& mapped = b.blocks[1];
  EXPECT_EQ(mapped.unknownCount, 3);
  EXPECT_EQ(mapped.equationCount, 2);
  EXPECT_EQ(mapped.columnCount, 0);
  EXPECT_EQ(mapped.columnList[0], -1);
  EXPECT_NE(mapped.mappedJacobian, nullptr);
  // A rectangular block gets the free-column workspace.
  const EquationBlock& wide = b.blocks[2];
  EXPECT_EQ(wide.columnCount, 3);
  EXPECT_EQ(wide.columnList[2], 2);
  EXPECT_NE(wide.rankWorkspace->nullBasis, nullptr);
  // The right-hand side needs room for the larger dimension, here 3 unknowns against 1 equation.
  EXPECT_EQ(wide.leastSquares.ldb, 3);
}

TEST(EquationBlock, OptionsAndReset) {
  Blocks b({{3, 3, 0, 0, 0, 2, -1, 0}}, {0});
  EquationBlock& blk = b.blocks[0];
  // The bound has to be present before the options are set, as limitSteps is derived from it in
  // that call.
  blk.hasLower[0] = 1;
  SetEquationBlockOptions(1, &blk, 1e-7, -1, 0);
  EXPECT_EQ(blk.tolerance, 1e-7);
  EXPECT_EQ(blk.solverSwitch, 1);
  EXPECT_EQ(blk.useQR, 0);
  EXPECT_EQ(blk.limitSteps, 1);
  SetEquationBlockOptions(1, &blk, 1e-6, 1, 1);
  EXPECT_EQ(blk.solverSwitch, 0);
  EXPECT_EQ(blk.useQR, 1);
  EXPECT_EQ(blk.limitSteps, 0);  // bounds ignored
  blk.callerReals3[0] = blk.callerReals3[1] = 5.0;
  blk.resetWord = 77;
  ResetEquationBlocks(1, &blk, b.descriptors.data());
  EXPECT_EQ(blk.callerReals3[0], 0.0);
  EXPECT_EQ(blk.callerReals3[1], 0.0);
  EXPECT_EQ(blk.resetWord, 0);
  SetEquationBlockOptions(0, nullptr, 1e-7, 0, 0);  // a model without blocks
}

TEST(EquationBlock, NormsAndNames) {
  const double v[] = {3, 4};
  const double z[] = {0, 0};
  const double w[] = {0.5, 2};
  EXPECT_DOUBLE_EQ(ScaledRmsNorm(v, 2), std::sqrt(12.5));
  EXPECT_EQ(ScaledRmsNorm(z, 2), 0.0);
  EXPECT_EQ(ScaledRmsNorm(v, 0), 0.0);
  // The components are divided by their weights before squaring: 3 / 0.5 = 6 and 4 / 2 = 2.
  EXPECT_DOUBLE_EQ(ScaledNorm(v, w, 2), std::sqrt((36.0 + 4.0) / 2));
  // The square of 1e300 overflows a double, so the norm must scale the values before it squares
  // them.
  const double big[] = {1e300, 1e300};
  EXPECT_DOUBLE_EQ(ScaledRmsNorm(big, 2), 1e300);
  EXPECT_EQ(DotProduct(v, w, 2), 9.5);

  Blocks b({{3, 3, 0, 0, 0, 0, -1, 0}}, {0});
  EquationBlock& blk = b.blocks[0];
  const char* names[] = {"a", "b", "c"};
  for (int i = 0; i < 3; ++i) blk.names[i] = names[i];
  char out[1000] = {0};
  JoinVariableNames(&blk, out, 3);
  EXPECT_STREQ(out, "a, b, c");
  std::string longName(600, 'x');
  // The block stores the bare pointer, so longName has to outlive its use.
  blk.names[1] = longName.c_str();
  blk.names[2] = longName.c_str();
  char out2[1000] = {0};
  JoinVariableNames(&blk, out2, 3);
  EXPECT_EQ(std::string(out2), "a, " + longName);  // the third would reach 1000
}

TEST(EquationBlock, SnapToRange) {
  // A value a rounding error outside the range is moved to the bound and accepted. One clearly
  // outside, such as 0.5, is refused with 0.
  double v = 1.0 - 1e-16;
  EXPECT_EQ(SnapToRange(&v, 1.0, 2.0), 1);
  EXPECT_EQ(v, 1.0);
  v = 0.5;
  EXPECT_EQ(SnapToRange(&v, 1.0, 2.0), 0);
  v = 1.5;
  EXPECT_EQ(SnapToRange(&v, 1.0, 2.0), 1);
  EXPECT_EQ(v, 1.5);
  v = 2.0 + 2e-15;
  EXPECT_EQ(SnapToRange(&v, 1.0, 2.0), 1);
  EXPECT_EQ(v, 2.0);
}

namespace {
// The number of allocations still granted. It is global because the allocator is passed as a plain
// function pointer, and it drops with every request, so the difference from the start value counts
// the calls.
int g_allocationsLeft = 0;
void* FailingCalloc(std::size_t count, std::size_t size) {
  if (g_allocationsLeft-- <= 0) return nullptr;
  return std::calloc(count, size);
}
}  // namespace

TEST(EquationBlock, CreationOwnsEveryFieldOfTheRecords) {
  const EquationBlockDescriptor d[] = {{2, 2, 0, 0, 0, 0, -1, 0}, {1, 2, 0, 0, 0, 0, -1, 0}, {2, 2, 0, 0, 0, 0, -1, 0}};
  const std::int32_t columns[] = {0, 0, 0};
  // The allocations of the first block alone, so that a later failure falls in the second.
  std::vector<EquationBlock> one(1);
  g_allocationsLeft = 1000;
  ASSERT_EQ(CreateEquationBlocks(one.data(), 1, d, columns, nullptr, &FailingCalloc), 0);
  FreeEquationBlocks(one.data(), 1);
  const int firstBlock = 1000 - g_allocationsLeft;
  // With three more than the first block uses, the fourth request of the second block fails, when
  // one record is complete and the next is half built.
  for (int left : {1000, firstBlock + 3}) {  // all allocations succeed; one fails in the second block
    SCOPED_TRACE(left);
    // Record memory as a caller may hand it over: not cleared.
    std::vector<unsigned char> memory(3 * sizeof(EquationBlock), 0xA5);
    auto* blocks = reinterpret_cast<EquationBlock*>(memory.data());
    g_allocationsLeft = left;
    const std::int32_t rc = CreateEquationBlocks(blocks, 3, d, columns, nullptr, &FailingCalloc);
    EXPECT_EQ(rc, left == 1000 ? 0 : 1);
    if (rc == 0) {
      EXPECT_EQ(blocks[0].mappedJacobian, nullptr);  // a plain block has no pair arrays
      EXPECT_EQ(blocks[2].candidateUnknowns, nullptr);
      FreeEquationBlocks(blocks, 3);
    } else {
      // The built records were released; the third was never touched.
      EXPECT_EQ(blocks[0].x, nullptr);
      EXPECT_EQ(memory[3 * sizeof(EquationBlock) - 1], 0xA5);
    }
  }
}
