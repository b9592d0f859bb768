// Step attempt: failure limits that count only below |h| = 1e-10, the reactions to
// repeated error-test failures, and recoverable right-hand-side failures.
#include <cstring>

#include "cvode_fixture.h"
#include "platform/CLocale.h"
#include "integrator/CVodeInternal.h"

using namespace cvtest;

namespace {

// y' = a huge jump right after the start, a function of t alone: the corrector converges
// at once and the error test fails at every step size.
int Erratic(double t, N_Vector, N_Vector ydot, void*) {
  NV_Ith_S(ydot, 0) = t > 0.0 ? 1e10 : -1e10;
  return 0;
}

std::vector<double> Copy(N_Vector v) {
  return std::vector<double>(NV_DATA_S(v), NV_DATA_S(v) + NV_LENGTH_S(v));
}

}  // namespace

TEST(CVodeStep, ErrorTestLimitCountsOnlyBelowTinySteps) {
  Context ctx;
  Integrator in;
  N_Vector y = ctx.Vector({0.0});
  ASSERT_EQ(in.Setup(Erratic, 0.0, y, 1e-6, 1e-8), 0);
  CVodeSetMaxErrTestFails(in.mem, 12);
  CVodeSetInitStep(in.mem, 1e3);
  double t = 0;
  EXPECT_EQ(CVode(in.mem, 1e6, y, &t, CV_NORMAL), CV_ERR_FAILURE);
  EXPECT_GT(in.mem->numErrTestFails, 12);  // larger steps kept shrinking past the limit
  EXPECT_LT(std::fabs(in.mem->h), 1e-10);
  EXPECT_EQ(in.mem->numSteps, 0);
  EXPECT_EQ(t, 0.0);
  char expected[160];
  SnprintfC(expected, sizeof expected,
                "At t = %lg and h = %lg, the error test failed repeatedly or with |h| = hmin.", 0.0,
                in.mem->h);
  EXPECT_EQ(in.LastText(), expected);

  // With a minimum step the failure comes as soon as the step sits at hmin.
  Integrator limited;
  N_Vector z = ctx.Vector({0.0});
  ASSERT_EQ(limited.Setup(Erratic, 0.0, z, 1e-6, 1e-8), 0);
  CVodeSetInitStep(limited.mem, 1e-3);
  CVodeSetMinStep(limited.mem, 1e-5);
  EXPECT_EQ(CVode(limited.mem, 1e6, z, &t, CV_NORMAL), CV_ERR_FAILURE);
  EXPECT_LE(limited.mem->numErrTestFails, 4);
  EXPECT_NEAR(limited.mem->h, 1e-5, 1e-20);
}

TEST(CVodeStep, FourthErrorTestFailureAtOrderOneRestartsFromTheRightHandSide) {
  Context ctx;
  Integrator in;
  N_Vector y = ctx.Vector({1.0});
  ASSERT_EQ(in.Setup(Decay, 0.0, y, 1e-6, 1e-10), 0);
  double t = 0;
  ASSERT_EQ(CVode(in.mem, 1.0, y, &t, CV_ONE_STEP), CV_SUCCESS);
  IntegratorMemory* m = in.mem;
  ASSERT_EQ(m->order, 1);
  const double saved = m->tcur, h = m->h;
  CVPredict(m);
  m->correctionNorm = 1e6 * m->testQuantities[2];
  int nef = 3;
  double dsm = 0;
  const int rhs = m->numRhsEvals;
  EXPECT_EQ(CVLocalErrorTest(m, saved, &nef, &dsm), 0);
  EXPECT_EQ(nef, 4);
  EXPECT_EQ(m->order, 1);
  EXPECT_EQ(m->orderWait, 10);
  EXPECT_EQ(m->h, 0.1 * h);
  EXPECT_EQ(m->numRhsEvals, rhs + 1);
  EXPECT_EQ(m->tcur, saved);
  EXPECT_NEAR(NV_Ith_S(m->history[1], 0), -m->h * NV_Ith_S(m->history[0], 0), 1e-18);
  EXPECT_EQ(m->maxStepRatio, 1.0);
}

TEST(CVodeStep, FourthErrorTestFailureLowersTheOrder) {
  Context ctx;
  for (int targetOrder : {2, 3}) {
    Integrator in;
    N_Vector y = ctx.Vector({1.0, 0.5, 0.0});
    ASSERT_EQ(in.Setup(Robertson, 0.0, y, 1e-8, 1e-12), 0);
    double t = 0;
    while (in.mem->order != targetOrder || in.mem->newOrder != targetOrder)
      ASSERT_EQ(CVode(in.mem, 1e3, y, &t, CV_ONE_STEP), CV_SUCCESS);
    IntegratorMemory* m = in.mem;
    std::vector<std::vector<double>> before;
    for (int j = 0; j <= targetOrder; ++j) before.push_back(Copy(m->history[j]));
    const double saved = m->tcur, h = m->h;
    CVPredict(m);
    m->correctionNorm = 1e6 * m->testQuantities[2];
    int nef = 3;
    double dsm = 0;
    EXPECT_EQ(CVLocalErrorTest(m, saved, &nef, &dsm), 0);
    EXPECT_EQ(m->order, targetOrder - 1);
    EXPECT_EQ(m->historyLength, targetOrder);
    EXPECT_EQ(m->orderWait, targetOrder);
    const double eta = m->h / h;
    EXPECT_DOUBLE_EQ(eta, 0.1);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(NV_Ith_S(m->history[0], i), before[0][i], 1e-15);
      if (targetOrder == 2) {
        // No adjustment from order 2: the restored history, only rescaled.
        EXPECT_NEAR(NV_Ith_S(m->history[1], i), eta * before[1][i], 1e-15 * std::fabs(before[1][i]) + 1e-300);
      }
    }
    if (targetOrder == 3) {
      bool adjusted = false;
      for (int i = 0; i < 3; ++i)
        adjusted |= std::fabs(NV_Ith_S(m->history[2], i) - eta * eta * before[2][i]) >
                    1e-12 * std::fabs(before[2][i]);
      EXPECT_TRUE(adjusted);
    }
    // The integration goes on from there.
    EXPECT_EQ(CVode(in.mem, 1e3, y, &t, CV_ONE_STEP), CV_SUCCESS);
  }
}

TEST(CVodeStep, RecoverableRightHandSideFailuresShrinkTheStepThenFail) {
  Context ctx;
  Integrator in;
  N_Vector y = ctx.Vector({1.0});
  ASSERT_EQ(in.Setup(
                [](double t, N_Vector y, N_Vector ydot, void*) {
                  NV_Ith_S(ydot, 0) = -NV_Ith_S(y, 0);
                  return t > 0.5 ? 1 : 0;
                },
                0.0, y, 1e-6, 1e-10),
            0);
  // One-step mode: the last returned time follows the steps, and a reduced step that
  // would not move it ends the attempt.
  double t = 0;
  int flag, calls = 0;
  while ((flag = CVode(in.mem, 2.0, y, &t, CV_ONE_STEP)) == CV_SUCCESS) ASSERT_LT(++calls, 100000);
  EXPECT_EQ(flag, CV_REPTD_RHSFUNC_ERR);
  EXPECT_LE(in.mem->tcur, 0.5);
  EXPECT_GT(in.mem->tcur, 0.5 - 1e-6);
  EXPECT_EQ(t, in.mem->tcur);
  char expected[128];
  SnprintfC(expected, sizeof expected,
                "At t = %lg repeated recoverable right-hand side function errors.", in.mem->tcur);
  EXPECT_EQ(in.LastText(), expected);
  EXPECT_GT(in.mem->numConvFails, 0);
}

TEST(CVodeStep, CoefficientsAtOrderOne) {
  Context ctx;
  for (int lmm : {CV_BDF, CV_ADAMS}) {
    Integrator in(lmm, lmm, 5);
    N_Vector y = ctx.Vector({1.0});
    ASSERT_EQ(in.Setup(Decay, 0.0, y, 1e-6, 1e-10), 0);
    IntegratorMemory* m = in.mem;
    m->h = 0.1;
    m->order = 1;
    m->orderWait = 2;
    if (lmm == CV_BDF)
      CVSetBdfCoefficients(m);
    else
      CVSetAdamsCoefficients(m);
    EXPECT_EQ(m->methodCoefficients[0], 1.0);
    EXPECT_EQ(m->methodCoefficients[1], 1.0);
    EXPECT_EQ(m->testQuantities[2], 2.0);
    EXPECT_DOUBLE_EQ(m->testQuantities[4], 0.2);
    if (lmm == CV_ADAMS) {
      EXPECT_EQ(m->testQuantities[3], 12.0);
    }
  }
  // BDF order 2 with equal steps: l = (1, 3/2, 1/2), the classic BDF2 corrector.
  Integrator in;
  N_Vector y = ctx.Vector({1.0});
  ASSERT_EQ(in.Setup(Decay, 0.0, y, 1e-6, 1e-10), 0);
  IntegratorMemory* m = in.mem;
  m->h = 0.1;
  m->order = 2;
  m->orderWait = 3;
  m->stepHistory[1] = 0.1;
  CVSetBdfCoefficients(m);
  EXPECT_DOUBLE_EQ(m->methodCoefficients[1], 1.5);
  EXPECT_DOUBLE_EQ(m->methodCoefficients[2], 0.5);
}
