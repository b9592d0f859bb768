// Stability-limit detection: the flags of the root estimate and a run with it on.
#include "cvode_fixture.h"
#include "integrator/CVodeInternal.h"

using namespace cvtest;

namespace {

// Columns following s_i = background + c (1 / rr)^i, row 1 the newest.
void Fill(double s[6][4], double rr, double background) {
  for (int k = 1; k <= 3; ++k)
    for (int i = 1; i <= 5; ++i) s[i][k] = background * k + (1.0 + k) * std::pow(1.0 / rr, i);
}

}  // namespace

TEST(CVodeStability, DetectionFlags) {
  double s[6][4] = {};
  int flag = 0;
  double root = 0;
  Fill(s, 0.5, 0.0);
  EXPECT_EQ(CVDetectStabilityLimit(s, &flag, &root), 1);
  EXPECT_DOUBLE_EQ(root, 0.5);
  Fill(s, 0.99, 0.0);
  EXPECT_EQ(CVDetectStabilityLimit(s, &flag, &root), 4);  // near the boundary
  Fill(s, 0.5, 0.0);
  s[3][2] = 1e-12 * s[1][2];
  EXPECT_EQ(CVDetectStabilityLimit(s, &flag, &root), -1);  // a vanishing norm
  Fill(s, 0.5, 0.0);
  for (int i = 1; i <= 5; ++i) s[i][3] = 3.0 * std::pow(1.0 / 0.6, i);  // another root
  EXPECT_EQ(CVDetectStabilityLimit(s, &flag, &root), -3);
  Fill(s, 0.5, 0.0);
  s[2][3] *= 1.01;  // one column's ratios scatter
  EXPECT_EQ(CVDetectStabilityLimit(s, &flag, &root), -2);
}

TEST(CVodeStability, RunWithDetectionOn) {
  Context ctx;
  Integrator in;
  N_Vector y = ctx.Vector({2.0, 0.0});
  ASSERT_EQ(in.Setup(
                [](double, N_Vector y, N_Vector ydot, void*) {
                  NV_Ith_S(ydot, 0) = NV_Ith_S(y, 1);
                  NV_Ith_S(ydot, 1) = 100.0 * (1.0 - NV_Ith_S(y, 0) * NV_Ith_S(y, 0)) * NV_Ith_S(y, 1) -
                                      NV_Ith_S(y, 0);
                  return 0;
                },
                0.0, y, 1e-6, 1e-8),
            0);
  ASSERT_EQ(CVodeSetStabLimDet(in.mem, 1), 0);
  CVodeSetMaxNumSteps(in.mem, 100000);
  double t = 0;
  ASSERT_EQ(CVode(in.mem, 300.0, y, &t, CV_NORMAL), CV_SUCCESS) << in.LastText();
  int reds = -1;
  CVodeGetNumStabLimOrderReds(in.mem, &reds);
  EXPECT_GE(reds, 0);
  EXPECT_EQ(reds, in.mem->numStabLimOrderReds);
}
