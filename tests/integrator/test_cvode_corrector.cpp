// The Newton corrector's own features (constant components, damped retry, extended
// iteration) and the fixed-point iteration's limit.
#include "cvode_fixture.h"
#include "integrator/CVodeInternal.h"

using namespace cvtest;

namespace {

// A scalar record after one step, with the linear solve replaced by a scripted update.
struct Scripted {
  Context ctx;
  Integrator in;
  N_Vector y;
  static inline std::vector<double> updates;
  static inline size_t next = 0;
  static inline std::vector<int> setups;
  static int Solve(IntegratorMemory*, N_Vector b, N_Vector, N_Vector, N_Vector) {
    NV_Ith_S(b, 0) = next < updates.size() ? updates[next++] : updates.back();
    return 0;
  }
  static int Setup(IntegratorMemory*, int convfail, N_Vector, N_Vector, int* jcur, N_Vector,
                   N_Vector, N_Vector) {
    setups.push_back(convfail);
    *jcur = 1;
    return 0;
  }
  static int Zero(double, N_Vector, N_Vector ydot, void*) {
    NV_Ith_S(ydot, 0) = 0.0;
    return 0;
  }
  Scripted() {
    y = ctx.Vector({1.0});
    EXPECT_EQ(in.Setup(Decay, 0.0, y, 1e-4, 1e-8), 0);
    double t = 0;
    EXPECT_EQ(CVode(in.mem, 1.0, y, &t, CV_ONE_STEP), CV_SUCCESS);
    IntegratorMemory* m = in.mem;
    m->linearSolve = Solve;
    m->linearSetup = Setup;
    m->f = Zero;
    N_VConst(1.0, m->ewt);
    N_VConst(1.0, m->history[1]);  // not a constant component
    m->convergenceRate = 1.0;
    m->dampedRetry = 0;
    m->jacobianCurrent = 1;
    updates.clear();
    next = 0;
    setups.clear();
  }
  // tq[4] and tq[2] from the wanted dcon of an update of size 1 and its error-test ratio.
  void Quantities(double dconOfUnit, double ratioOfUnit) {
    in.mem->testQuantities[4] = 1.0 / dconOfUnit;
    in.mem->testQuantities[2] = 1.0 / ratioOfUnit;
  }
};

}  // namespace

TEST(CVodeCorrector, DampedRetryWindow) {
  struct Case {
    double ratio;
    int result;
  };
  // Converged at once (dcon 0.5): a ratio strictly inside (1, 1.5) asks for the retry.
  const Case cases[] = {{1.2, CV_CORR_RETRY}, {1.0, 0}, {1.5, 0}, {0.9, 0}, {1.6, 0}};
  for (const Case& c : cases) {
    Scripted s;
    s.Quantities(0.5, c.ratio);
    Scripted::updates = {1.0};
    EXPECT_EQ(CVNewtonCorrector(s.in.mem), c.result) << c.ratio;
    EXPECT_EQ(s.in.mem->dampedRetry, c.result == CV_CORR_RETRY ? 1 : 0);
    EXPECT_EQ(s.in.mem->correctionNorm, 1.0);
  }
  // The redone corrector halves its updates and its result is final.
  Scripted s;
  s.Quantities(0.5, 2.4);  // the halved update still has ratio 1.2
  s.in.mem->dampedRetry = 1;
  Scripted::updates = {1.0};
  EXPECT_EQ(CVNewtonCorrector(s.in.mem), 0);
  EXPECT_EQ(s.in.mem->correctionNorm, 0.5);
  EXPECT_EQ(s.in.mem->dampedRetry, 0);
  EXPECT_EQ(s.in.mem->jacobianCurrent, 0);
}

TEST(CVodeCorrector, RetryGoesThroughAFreshSetupWithStaleJacobianFlag) {
  Scripted s;
  IntegratorMemory* m = s.in.mem;
  s.Quantities(0.5, 1.2);
  m->lastSetupStep = m->numSteps;
  m->gammaRatio = 1.0;
  Scripted::updates = {1.0, 1.0};
  const int iters = m->numNonlinIters, rhs = m->numRhsEvals;
  EXPECT_EQ(CVNewtonSolve(m, CV_FIRST_CALL), 0);
  EXPECT_EQ(Scripted::setups, std::vector<int>({CV_FAIL_BAD_J}));
  EXPECT_EQ(m->numNonlinIters - iters, 2);
  EXPECT_EQ(m->numRhsEvals - rhs, 2);  // a fresh evaluation at the prediction for the redo
  EXPECT_EQ(m->correctionNorm, 0.5);
}

TEST(CVodeCorrector, SetupDueRules) {
  struct Case {
    int flag, stepsSinceSetup;
    double gammaRatio;
    bool due;
    int convfail;
  };
  const Case cases[] = {
      {CV_FIRST_CALL, 1, 1.0, false, 0},  {CV_FIRST_CALL, 20, 1.0, true, 0},
      {CV_FIRST_CALL, 19, 1.31, true, 0}, {CV_FIRST_CALL, 19, 0.75, false, 0},
      {CV_PREV_CONV_FAIL, 1, 1.0, true, 2}, {CV_PREV_ERR_FAIL, 1, 1.0, true, 0},
  };
  for (const Case& c : cases) {
    Scripted s;
    IntegratorMemory* m = s.in.mem;
    s.Quantities(0.5, 0.5);
    m->numSteps = 40;
    m->lastSetupStep = 40 - c.stepsSinceSetup;
    m->gammaRatio = c.gammaRatio;
    Scripted::updates = {1.0};
    EXPECT_EQ(CVNewtonSolve(m, c.flag), 0);
    EXPECT_EQ(Scripted::setups.size(), c.due ? 1u : 0u) << c.flag << " " << c.stepsSinceSetup;
    if (c.due) {
      EXPECT_EQ(Scripted::setups[0], c.convfail);
      EXPECT_EQ(m->lastSetupStep, 40);
      EXPECT_EQ(m->gammaRatio, 1.0);
    }
  }
}

TEST(CVodeCorrector, IterationGoesOnNearConvergenceUpToFiveIterations) {
  struct Case {
    double dcon;
    int solves;
  };
  // Constant updates: rate 1, dcon fixed. Below 1.1 the iteration passes the limit of 3.
  const Case cases[] = {{1.05, 5}, {1.2, 3}};
  for (const Case& c : cases) {
    Scripted s;
    s.Quantities(c.dcon, 0.5);
    Scripted::updates = {1.0};
    const int iters = s.in.mem->numNonlinIters;
    EXPECT_EQ(CVNewtonCorrector(s.in.mem), CV_CORR_CONV_FAIL);
    EXPECT_EQ(s.in.mem->numNonlinIters - iters, c.solves) << c.dcon;
    EXPECT_EQ(s.in.mem->correctorIterations, c.solves - 1);
  }
  // Divergence (update more than doubling) stops at the second iteration when dcon >= 1.1.
  Scripted s;
  s.Quantities(2.0, 0.5);
  Scripted::updates = {1.0, 3.0};
  const int iters = s.in.mem->numNonlinIters;
  EXPECT_EQ(CVNewtonCorrector(s.in.mem), CV_CORR_CONV_FAIL);
  EXPECT_EQ(s.in.mem->numNonlinIters - iters, 2);
  // With stale Jacobian data and a set-up operation the stop becomes a retry.
  Scripted stale;
  stale.Quantities(2.0, 0.5);
  stale.in.mem->jacobianCurrent = 0;
  Scripted::updates = {1.0, 3.0};
  EXPECT_EQ(CVNewtonCorrector(stale.in.mem), CV_CORR_RETRY);
}

TEST(CVodeCorrector, ConstantStatesKeepTheirPredictedValue) {
  struct Case {
    double perturbation;
    bool stays;
  };
  const Case cases[] = {{1e-20, true}, {1e-10, false}};
  for (const Case& c : cases) {
    static double added;
    added = c.perturbation;
    Context ctx;
    Integrator in;
    N_Vector y = ctx.Vector({1.0, 0.0});
    ASSERT_EQ(in.Setup(
                  [](double, N_Vector y, N_Vector ydot, void*) {
                    NV_Ith_S(ydot, 0) = -NV_Ith_S(y, 0);
                    NV_Ith_S(ydot, 1) = 0.0;
                    return 0;
                  },
                  0.0, y, 1e-6, 1e-10),
              0);
    in.mem->linearSolve = [](IntegratorMemory* m, N_Vector b, N_Vector w, N_Vector yc, N_Vector fc) {
      const int r = CVDenseLinSolve(m, b, w, yc, fc);
      NV_Ith_S(b, 1) += added;
      return r;
    };
    double t = 0;
    ASSERT_EQ(CVode(in.mem, 1.0, y, &t, CV_NORMAL), CV_SUCCESS) << in.LastText();
    EXPECT_EQ(NV_Ith_S(y, 1) == 0.0, c.stays) << c.perturbation;
    EXPECT_NEAR(NV_Ith_S(y, 0), std::exp(-1.0), 1e-5);
  }
}

TEST(CVodeCorrector, FixedPointStopsAtTheIterationLimit) {
  Context ctx;
  Integrator in(CV_ADAMS, CV_FUNCTIONAL, 12);
  N_Vector y = ctx.Vector({1.0});
  ASSERT_EQ(in.Setup(Decay, 0.0, y, 1e-4, 1e-8, false), 0);
  double t = 0;
  ASSERT_EQ(CVode(in.mem, 1.0, y, &t, CV_ONE_STEP), CV_SUCCESS);
  IntegratorMemory* m = in.mem;
  m->testQuantities[4] = 1e-30;  // never converged; a contracting iteration does not diverge
  const int iters = m->numNonlinIters;
  EXPECT_EQ(CVFixedPointSolve(m), CV_CORR_CONV_FAIL);
  EXPECT_EQ(m->numNonlinIters - iters, m->maxNonlinIters);
}
