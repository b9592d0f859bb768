/*
 * Drives an equation-block solver from a test without a full model. ContextHolder supplies a
 * cleared context, BlockUnderTest a block with its names and limits, and RunBlock passes both to
 * the solver and returns an Outcome. The block carries the dialogue: the solver leaves its request
 * in b->state, RunBlock writes the residuals and calls again. Options go in before RunBlock, which
 * sets no tolerance itself.
 */
#pragma once
// Plays the generated calling code of an equation block: evaluates what the
// block's state asks for, calls the solver again, and forms the iterate from
// step, damping and boundsDamping, until the block converges or fails.

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nonlinear/EquationBlock.h"
#include "runtime/RuntimeContext.h"

namespace nltest {

using Residuals = std::function<void(const double* x, double* f)>;
using Solver = void (*)(EquationBlock*, RuntimeContext*);

struct ContextHolder {
  std::unique_ptr<RuntimeContext> context{new RuntimeContext{}};
  ContextHolder() { ClearMessages(context.get()); }
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    const RuntimeContext* c = context.get();
    // Oldest first.
    for (int k = c->messageCount - 1; k >= 0; --k) {
      // The % operator keeps the sign of the dividend, so adding MessageStoreSize and reducing
      // again brings a negative index back into the ring: with newestMessage 1 and k 3, -2 becomes
      // MessageStoreSize - 2.
      int slot = ((c->newestMessage - k) % MessageStoreSize + MessageStoreSize) % MessageStoreSize;
      out.emplace_back(c->messages[slot].text);
    }
    return out;
  }
};

struct Outcome {
  int state = -1;
  int iteration = 0;
  int calls = 0;
  std::vector<double> x;
};

struct BlockUnderTest {
  std::vector<EquationBlock> storage{1};
  EquationBlockDescriptor descriptor{};
  std::vector<const char*> names;
  EquationBlock* b = nullptr;

  BlockUnderTest(int m, int n, std::vector<const char*> unknownNames) : names(std::move(unknownNames)) {
    descriptor = {m, n, 0, 0, 0, 0, -1, 0};
    std::int32_t columns = 0;
    CreateEquationBlocks(storage.data(), 1, &descriptor, &columns, nullptr, nullptr);
    b = &storage[0];
    // Only the pointers are stored, so the name strings must outlive the block, and unknownNames
    // needs at least n entries.
    for (int i = 0; i < n; ++i) b->names[i] = names[i];
    b->allColumns = 1;
    b->maxIterations = 30;
    b->blockMode = "initialization";
  }
  ~BlockUnderTest() { FreeEquationBlocks(storage.data(), 1); }
  void Options(double tol, int linSolv, int ignoreMinMax = 0) {
    SetEquationBlockOptions(1, b, tol, linSolv, ignoreMinMax);
  }
};

// Runs the reverse-communication loop; one final residual check follows the
// first convergence, as a calling code that verifies its result would do.
inline Outcome RunBlock(EquationBlock* b, RuntimeContext* ctx, Solver solve, const Residuals& f,
                        std::vector<double> x0, int maxCalls = 5000) {
  const int m = b->equationCount, n = b->unknownCount;
  // With one unknown, only SolveNonlinearBlock gets the scalar handling; other solvers get the
  // vector one even then.
  const bool scalar = (solve == &SolveNonlinearBlock) && n == 1;
  std::vector<double> xBase = x0, xe(n), xTrial(n), fv(std::max(m, 1));
  for (int i = 0; i < n; ++i) b->x[i] = x0[i];
  b->state = BlockJacobianColumns;
  b->currentColumn = -1;
  b->damping = 1.0;
  b->boundsDamping = 1.0;
  b->iteration = 0;
  b->retry = 0;
  bool finalChecked = false;
  int previous = -1;
  Outcome out;
  while (out.calls < maxCalls) {
    const int s = b->state;
    // The first convergence is turned into a final check at the same iterate; the next convergence
    // ends the loop, even if iterations came between.
    if (s == BlockConverged) {
      if (finalChecked) break;
      finalChecked = true;
      b->state = BlockFinalCheck;
      continue;
    }
    if (s == BlockFailed) break;
    if (s == BlockRestart || s == BlockScalarJacobian) {
      if (s == BlockScalarJacobian) b->x[0] -= b->boundsDamping * b->step[0];
      b->state = BlockJacobianColumns;
      b->currentColumn = -1;
      continue;
    }
    if (scalar) {
      double& x = b->x[0];
      // BlockScalarStep right after a BlockNewtonStep call in scalarMode 0 keeps x where it is;
      // otherwise it moves x, as BlockBracketSearch does in either case.
      const bool newPoint = s == BlockBracketSearch || (s == BlockScalarStep && !(previous == BlockNewtonStep && b->scalarMode == 0));
      if (s == BlockLastCorrection || newPoint) x = x - b->boundsDamping * b->step[0];
      if (s == BlockScalarStep && newPoint && b->scalarMode == 0) {
        // New point of the Newton phase: the Jacobian there first.
        b->state = BlockJacobianColumns;
        b->currentColumn = -1;
        previous = -1;
        continue;
      }
      xe[0] = (s == BlockJacobianColumns && b->currentColumn >= 0) ? x - b->step[0] : x;
      // The floor of 1.0 keeps the increment from vanishing near x = 0: x = 0.5 gives about
      // 1.49e-8, x = 200 about 2.98e-6.
      if (s == BlockJacobianColumns && b->currentColumn == -1) b->increments[0] = 1.4901161193847656e-08 * std::max(std::fabs(x), 1.0);
      xBase[0] = x;
    } else {
      switch (s) {
        case BlockJacobianColumns:
          if (b->currentColumn == -1)
            for (int i = 0; i < n; ++i) b->increments[i] = 1.4901161193847656e-08 * std::max(std::fabs(xBase[i]), 1.0);
          for (int i = 0; i < n; ++i) xe[i] = b->currentColumn >= 0 ? xBase[i] - b->step[i] : xBase[i];
          break;
        case BlockNewtonStep:
        case BlockFinalCheck:
        case BlockFinalCheckLeastSquares:
          xe = xBase;
          break;
        case BlockTrialPoint:
        case BlockTrialPointAgain:
          // xBase stays put until the solver accepts the trial: base 2, damping 0.5, boundsDamping
          // 1 and step 0.4 give a trial at 1.8.
          for (int i = 0; i < n; ++i) xTrial[i] = xe[i] = xBase[i] - b->damping * b->boundsDamping * b->step[i];
          break;
        case BlockLastCorrection:
          for (int i = 0; i < n; ++i) xBase[i] -= b->boundsDamping * b->step[i];
          xe = xBase;
          break;
        case BlockLastCorrectionTrial:
          for (int i = 0; i < n; ++i) xBase[i] = xTrial[i] - b->trialStep[i];
          xe = xBase;
          break;
        default:
          // A state without a case here returns at once, with out.x left empty.
          out.state = s;
          return out;
      }
      for (int i = 0; i < n; ++i) b->x[i] = xBase[i];
    }
    f(xe.data(), fv.data());
    for (int i = 0; i < m; ++i) b->residuals[i] = fv[i];
    previous = s;
    solve(b, ctx);
    ++out.calls;
    // s still holds the request from before the call. A solver that now asks for a Jacobian or a
    // Newton step, or reports convergence, has accepted the trial point; after another answer
    // xBase stays as it was.
    if (!scalar && (s == BlockTrialPoint || s == BlockTrialPointAgain) &&
        (b->state == BlockJacobianColumns || b->state == BlockNewtonStep || b->state == BlockConverged))
      xBase = xTrial;
    if (b->retry && b->damping < b->minDamping) break;  // the block gave up
  }
  out.state = b->state;
  out.iteration = b->iteration;
  out.x = scalar ? std::vector<double>{b->x[0]} : xBase;
  return out;
}

}  // namespace nltest
