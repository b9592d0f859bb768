/*
 * Integrates scalar decay and the stiff Robertson system, each in a single normal-mode call, and
 * checks the first component at the end time.
 */
#include "cvode_fixture.h"

using namespace cvtest;

TEST(CVodeSmoke, DecayAndRobertson) {
  Context ctx;
  {
    Integrator in;
    N_Vector y = ctx.Vector({1.0});
    ASSERT_EQ(in.Setup(Decay, 0.0, y, 1e-8, 1e-10), 0);
    double t = 0;
    ASSERT_EQ(CVode(in.mem, 2.0, y, &t, CV_NORMAL), CV_SUCCESS);
    EXPECT_EQ(t, 2.0);
    EXPECT_NEAR(NV_Ith_S(y, 0), std::exp(-2.0), 1e-7);
  }
  {
    Integrator in;
    N_Vector y = ctx.Vector({1.0, 0.0, 0.0});
    ASSERT_EQ(in.Setup(Robertson, 0.0, y, 1e-4, 1e-8), 0);
    // One call covers the whole span to 4e5, so the per-call step limit must admit every step.
    in.mem->mxstep = 100000;
    double t = 0;
    ASSERT_EQ(CVode(in.mem, 4e5, y, &t, CV_NORMAL), CV_SUCCESS) << in.LastText();
    // The margin is absolute: 1e-4 on 4.93e-3 allows about 2 percent.
    EXPECT_NEAR(NV_Ith_S(y, 0), 4.93e-3, 1e-4);
    printf("steps %d rhs %d\n", in.mem->numSteps, in.mem->numRhsEvals);
  }
}
