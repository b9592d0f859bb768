// Optional inputs and outputs: setter checks and messages, getters, counters.
#include "cvode_fixture.h"

using namespace cvtest;

TEST(CVodeOptions, SetterChecks) {
  Integrator in;
  IntegratorMemory* m = in.mem;
  struct Case {
    int result;
    const char* text;
  };
  // The setters run while the table is being filled. Braced initialisers are evaluated from left
  // to right, so the messages arrive in the order of the rows and can be compared by index.
  const Case cases[] = {
      {CVodeSetIterType(m, 3),
       "Illegal value for iter. The legal values are CV_FUNCTIONAL and CV_NEWTON."},
      {CVodeSetMaxNumSteps(m, -1), "mxsteps < 0 illegal."},
      {CVodeSetMaxOrd(m, 0), "maxord <= 0 illegal."},
      {CVodeSetMaxOrd(m, 6), "Illegal attempt to increase maximum method order."},
      {CVodeSetMaxStep(m, -1.0), "hmax < 0 illegal."},
      {CVodeSetMinStep(m, -1.0), "hmin < 0 illegal."},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, CV_ILL_INPUT) << c.text;
  ASSERT_EQ(in.messages.size(), 6u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(in.messages[i].text, cases[i].text);
  EXPECT_EQ(in.messages[2].function, "CVodeSetMaxOrd");

  // Zero does not mean no steps: it restores the default limit of 500.
  EXPECT_EQ(CVodeSetMaxNumSteps(m, 0), 0);
  EXPECT_EQ(m->mxstep, 500);
  EXPECT_EQ(CVodeSetMaxNumSteps(m, 7), 0);
  EXPECT_EQ(m->mxstep, 7);
  EXPECT_EQ(CVodeSetMaxOrd(m, 3), 0);
  EXPECT_EQ(m->maxord, 3);
  // Lowering the maximum order leaves the allocated order at 5, because the history vectors
  // already exist.
  EXPECT_EQ(m->maxordAllocated, 5);
  EXPECT_EQ(CVodeSetMaxStep(m, 0.01), 0);
  // The upper limit is kept as its inverse, so 0.01 becomes 100 and an inverse of zero means no
  // limit.
  EXPECT_EQ(m->hmaxInverse, 100.0);
  // 0.1 * 100 = 10 is above 1, so this minimum exceeds the maximum step and is refused. 0.001 *
  // 100 = 0.1 fits. A refused call leaves both stored limits unchanged.
  EXPECT_EQ(CVodeSetMinStep(m, 0.1), CV_ILL_INPUT);
  EXPECT_EQ(in.LastText(), "Inconsistent step size limits: hmin > hmax.");
  EXPECT_EQ(m->hmin, 0.0);
  EXPECT_EQ(CVodeSetMinStep(m, 0.001), 0);
  EXPECT_EQ(CVodeSetMaxStep(m, 0.0001), CV_ILL_INPUT);
  EXPECT_EQ(m->hmaxInverse, 100.0);
  // Zero removes the upper limit, so it does not conflict with the minimum of 0.001 still in
  // force.
  EXPECT_EQ(CVodeSetMaxStep(m, 0.0), 0);
  EXPECT_EQ(m->hmaxInverse, 0.0);

  Integrator adams(CV_ADAMS, CV_FUNCTIONAL, 12);
  EXPECT_EQ(CVodeSetStabLimDet(adams.mem, 1), CV_ILL_INPUT);
  EXPECT_EQ(adams.LastText(),
            "Attempt to use stability limit detection with the CV_ADAMS method illegal.");
  EXPECT_EQ(CVodeSetStabLimDet(m, 1), 0);

  // Plain stores.
  int data = 0;
  EXPECT_EQ(CVodeSetFdata(m, &data), 0);
  EXPECT_EQ(m->rhsData, &data);
  EXPECT_EQ(CVodeSetInitStep(m, 1e-3), 0);
  EXPECT_EQ(m->initialStep, 1e-3);
  EXPECT_EQ(CVodeSetMaxConvFails(m, 4), 0);
  EXPECT_EQ(CVodeSetMaxErrTestFails(m, 12), 0);
  EXPECT_EQ(CVodeSetMaxHnilWarns(m, -1), 0);
  EXPECT_EQ(CVodeSetMaxNonlinIters(m, 5), 0);
  EXPECT_EQ(CVodeSetMaxStepsBetweenJac(m, 20), 0);
  EXPECT_EQ(CVodeSetNonlinConvCoef(m, 0.2), 0);
  EXPECT_EQ(CVodeSetStopTime(m, 2.5), 0);
  EXPECT_EQ(m->maxConvFails, 4);
  EXPECT_EQ(m->maxErrTestFails, 12);
  EXPECT_EQ(m->mxhnil, -1);
  EXPECT_EQ(m->maxNonlinIters, 5);
  EXPECT_EQ(m->maxStepsBetweenJac, 20);
  EXPECT_EQ(m->nonlinConvCoef, 0.2);
  EXPECT_EQ(m->tstop, 2.5);
  // Any number can be a stop time, so a separate flag has to tell whether one was given.
  EXPECT_EQ(m->tstopSet, 1);
}

TEST(CVodeOptions, EveryOperationRefusesAMissingRecord) {
  double d = 0;
  int i = 0;
  // Without a record there is no handler to collect the reports, so stderr is captured while all
  // the calls in the array initialiser run.
  testing::internal::CaptureStderr();
  const int results[] = {
      CVodeSetErrFile(nullptr, nullptr),   CVodeSetErrHandlerFn(nullptr, nullptr, nullptr),
      CVodeSetFdata(nullptr, nullptr),     CVodeSetInitStep(nullptr, 0),
      CVodeSetMaxOrd(nullptr, 2),          CVodeSetMaxStep(nullptr, 1),
      CVodeSetStopTime(nullptr, 1),        CVodeGetNumSteps(nullptr, &i),
      CVodeGetLastStep(nullptr, &d),       CVodeGetNumErrTestFails(nullptr, &i),
      CVodeGetRootCounters(nullptr, &i),   CVodeSetEwtFn(nullptr, nullptr, nullptr),
      CVodeSetTolerances(nullptr, 1, 1, &d),
  };
  const std::string err = testing::internal::GetCapturedStderr();
  for (int r : results) EXPECT_EQ(r, CV_MEM_NULL);
  EXPECT_NE(err.find("\n[CVODE ERROR]  CVodeGetNumSteps\n  cvode_mem = NULL illegal.\n\n"),
            std::string::npos);
  // The counters getter reports under the name of the root-information getter.
  EXPECT_NE(err.find("[CVODE ERROR]  CVodeGetRootInfo\n"), std::string::npos);
}

TEST(CVodeOptions, GettersAfterARun) {
  Context ctx;
  Integrator in;
  N_Vector y = ctx.Vector({1.0, 0.0, 0.0});
  ASSERT_EQ(in.Setup(Robertson, 0.0, y, 1e-4, 1e-8), 0);
  double t = 0;
  ASSERT_EQ(CVode(in.mem, 10.0, y, &t, CV_NORMAL), CV_SUCCESS);
  int nsteps, nfevals, nlinsetups, netfails, qlast, qcur;
  double hinused, hlast, hcur, tcur;
  ASSERT_EQ(CVodeGetIntegratorStats(in.mem, &nsteps, &nfevals, &nlinsetups, &netfails, &qlast,
                                    &qcur, &hinused, &hlast, &hcur, &tcur),
            0);
  EXPECT_EQ(nsteps, in.mem->numSteps);
  EXPECT_EQ(nfevals, in.mem->numRhsEvals);
  EXPECT_EQ(nlinsetups, in.mem->numLinSolvSetups);
  EXPECT_EQ(qlast, in.mem->lastOrder);
  // Two pairs must not be mixed up: qlast and hlast describe the step just taken, qcur and hcur
  // the one to be tried next.
  EXPECT_EQ(qcur, in.mem->newOrder);
  EXPECT_EQ(hinused, in.mem->actualInitStep);
  EXPECT_EQ(hlast, in.mem->hu);
  EXPECT_EQ(hcur, in.mem->newStep);
  EXPECT_EQ(tcur, in.mem->tcur);
  // The run went past tout = 10 to the end of its last step, and y was interpolated back to 10.
  EXPECT_GT(tcur, 10.0);
  int fails = -1;
  // The order of the reads matters. The statistics call returns the count without clearing it, so
  // the first read here still matches netfails and only the second gives 0.
  CVodeGetNumErrTestFails(in.mem, &fails);
  EXPECT_EQ(fails, netfails);
  CVodeGetNumErrTestFails(in.mem, &fails);
  EXPECT_EQ(fails, 0);  // read and cleared
  int iters, convFails;
  CVodeGetNonlinSolvStats(in.mem, &iters, &convFails);
  EXPECT_EQ(iters, in.mem->numNonlinIters);
  int reds = -1;
  CVodeGetNumStabLimOrderReds(in.mem, &reds);
  EXPECT_EQ(reds, 0);
  N_Vector w = ctx.Vector({0, 0, 0});
  CVodeGetErrWeights(in.mem, w);
  EXPECT_EQ(NV_Ith_S(w, 1), NV_Ith_S(in.mem->ewt, 1));
  CVodeGetEstLocalErrors(in.mem, w);
  EXPECT_EQ(NV_Ith_S(w, 2), NV_Ith_S(in.mem->correction, 2));
  int lenrw = 0, leniw = 0;
  CVodeGetWorkSpace(in.mem, &lenrw, &leniw);
  // The maximum order of 5 gives 10 vectors of 3 reals, so the totals are 119 and 50. Nothing is
  // added for the linear solver that Setup attached.
  EXPECT_EQ(lenrw, 89 + 10 * 3);
  EXPECT_EQ(leniw, 40 + 10);
}

TEST(CVodeOptions, LoweringTheMaximumOrderMidRunIsSafe) {
  Context ctx;
  Integrator in;
  N_Vector y = ctx.Vector({1.0, 0.0, 0.0});
  // Very tight tolerances drive the order up, so that the loop below reaches order 5 and the
  // history is full when the limit is lowered.
  ASSERT_EQ(in.Setup(Robertson, 0.0, y, 1e-8, 1e-14), 0);
  CVodeSetMaxNumSteps(in.mem, 100000);
  double t = 0;
  while (in.mem->order < 5) ASSERT_EQ(CVode(in.mem, 1e4, y, &t, CV_ONE_STEP), CV_SUCCESS);
  // The record still runs at order 5 when the limit drops to 2, so the next call has to carry on
  // from a history longer than the new limit.
  ASSERT_EQ(CVodeSetMaxOrd(in.mem, 2), 0);
  ASSERT_EQ(CVode(in.mem, 1e4, y, &t, CV_NORMAL), CV_SUCCESS) << in.LastText();
  // The reaction system conserves the sum of its components, so the result can be checked without
  // a reference solution: the sum has to stay at its initial 1.
  EXPECT_NEAR(NV_Ith_S(y, 0) + NV_Ith_S(y, 1) + NV_Ith_S(y, 2), 1.0, 1e-6);
  EXPECT_LE(in.mem->newOrder, 5);
}
