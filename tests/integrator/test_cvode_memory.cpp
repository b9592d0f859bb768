// Creation, allocation, re-initialisation, tolerances and the first-call set-up.
#include <vector>

#include "cvode_fixture.h"

using namespace cvtest;

// A refused creation leaves no record whose handler could be used, so the result is null and the
// report goes to stderr.
TEST(CVodeCreate, RefusesIllegalArgumentsWithTheNoRecordReport) {
  struct Case {
    int lmm, iter, maxord;
    const char* text;
  };
  // The legal order depends on the method: at most 5 for CV_BDF and 12 for CV_ADAMS. 6 and 13 are
  // the first values above each limit and 0 the first below.
  const Case cases[] = {
      {3, 2, 5, "Illegal value for lmm. The legal values are CV_ADAMS and CV_BDF."},
      {2, 0, 5, "Illegal value for iter. The legal values are CV_FUNCTIONAL and CV_NEWTON."},
      {2, 2, 6, "Illegal value for maxord."},
      {1, 1, 13, "Illegal value for maxord."},
      {1, 1, 0, "Illegal value for maxord."},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    IntegratorMemory* mem = CVodeCreate(c.lmm, c.iter, c.maxord);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(mem, nullptr);
    // The frame of the report is checked at both ends and the text is searched for between them.
    // The call after the loop spells out one report in full.
    EXPECT_EQ(err.rfind("\n[CVODE ERROR]  CVodeCreate\n  ", 0), 0u) << err;
    EXPECT_NE(err.find(c.text), std::string::npos) << err;
    EXPECT_EQ(err.substr(err.size() - 2), "\n\n");
  }
  testing::internal::CaptureStderr();
  CVodeCreate(3, 2, 5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\n[CVODE ERROR]  CVodeCreate\n  Illegal value for lmm. The legal values are CV_ADAMS "
            "and CV_BDF.\n\n");
}

TEST(CVodeCreate, DefaultsAndHistoryAllocation) {
  Context ctx;
  for (int lmm : {CV_BDF, CV_ADAMS}) {
    const int maxord = lmm == CV_BDF ? 5 : 12;
    // lmm is passed for the iteration type as well. This works because the constants share their
    // values: CV_ADAMS and CV_FUNCTIONAL are 1, CV_BDF and CV_NEWTON are 2.
    Integrator in(lmm, lmm, maxord);
    IntegratorMemory* m = in.mem;
    EXPECT_EQ(m->maxord, maxord);
    EXPECT_EQ(m->maxordAllocated, maxord);
    EXPECT_EQ(m->mxstep, 500);
    EXPECT_EQ(m->maxNonlinIters, 3);
    EXPECT_EQ(m->mxhnil, 10);
    EXPECT_EQ(m->maxErrTestFails, 7);
    EXPECT_EQ(m->maxConvFails, 10);
    EXPECT_EQ(m->maxStepsBetweenJac, 50);
    EXPECT_DOUBLE_EQ(m->nonlinConvCoef, 0.1);
    EXPECT_EQ(m->realWorkspace, 89);
    EXPECT_EQ(m->intWorkspace, 40);
    EXPECT_EQ(m->rootFoundLast, 1);
    EXPECT_EQ(m->numActiveRoots, 0);
    EXPECT_EQ(m->epsilon, 1e-11);
    EXPECT_EQ(m->unitRoundoff, 2.220446049250313e-16);
    EXPECT_EQ(m->traceFunction, nullptr);
    N_Vector y = ctx.Vector({1.0, 2.0});
    ASSERT_EQ(in.Setup(Decay, 0.0, y, 1e-4, 1e-6, false), 0);
    // A history of maximum order q needs the vectors 0 to q: 6 for CV_BDF and 13 for CV_ADAMS. The
    // slots above have to stay null.
    for (int j = 0; j < CV_HISTORY_SIZE; ++j) EXPECT_EQ(m->history[j] != nullptr, j <= maxord) << j;
    EXPECT_EQ(m->maxStepRatio, 5.0);
    EXPECT_EQ(m->orderWait, 2);
    EXPECT_EQ(m->historyLength, 2);
    // (maxord + 5) vectors of 2 reals and 1 integer each.
    EXPECT_EQ(m->realWorkspace, 89 + (maxord + 5) * 2);
    // For CV_BDF this makes 89 + 10 * 2 = 109 reals and 40 + 10 = 50 integers; for CV_ADAMS 123
    // and 57.
    EXPECT_EQ(m->intWorkspace, 40 + (maxord + 5) * 1);
  }
}

TEST(CVodeMalloc, ArgumentChecksInOrder) {
  Context ctx;
  N_Vector y = ctx.Vector({1.0, 0.0});
  // Only the second component is negative, so a check that looks at the first one alone would let
  // it through.
  N_Vector badAbstol = ctx.Vector({1e-6, -1e-6});
  double atol = 1e-6, negative = -1.0;
  // abstol is an untyped pointer because its meaning follows itol: a double for CV_SS, a vector
  // for CV_SV.
  struct Case {
    CVRhsFn f;
    N_Vector y0;
    int itol;
    double reltol;
    void* abstol;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {Decay, nullptr, CV_SS, 1e-4, &atol, CV_ILL_INPUT, "y0 = NULL illegal."},
      {Decay, y, 4, 1e-4, &atol, CV_ILL_INPUT,
       "Illegal value for itol. The legal values are CV_SS, CV_SV, and CV_WF."},
      {nullptr, y, CV_SS, 1e-4, &atol, CV_ILL_INPUT, "f = NULL illegal."},
      {Decay, y, CV_SS, 1e-4, nullptr, CV_ILL_INPUT, "abstol = NULL illegal."},
      {Decay, y, CV_SS, -1.0, &atol, CV_ILL_INPUT, "reltol < 0 illegal."},
      {Decay, y, CV_SS, 1e-4, &negative, CV_ILL_INPUT, "abstol has negative component(s) (illegal)."},
      {Decay, y, CV_SV, 1e-4, badAbstol, CV_ILL_INPUT,
       "abstol has negative component(s) (illegal)."},
  };
  // Each case gets a new integrator, because the checks after the call prove that a refused
  // allocation left the record as it was: no weights, no history and mallocDone still 0.
  for (const Case& c : cases) {
    Integrator in;
    EXPECT_EQ(CVodeMalloc(in.mem, c.f, 0.0, c.y0, c.itol, c.reltol, c.abstol), c.code);
    EXPECT_EQ(in.LastText(), c.text);
    EXPECT_EQ(in.messages.back().function, "CVodeMalloc");
    EXPECT_EQ(in.mem->ewt, nullptr);
    EXPECT_EQ(in.mem->history[0], nullptr);
    EXPECT_EQ(in.mem->mallocDone, 0);
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(CVodeMalloc(nullptr, Decay, 0.0, y, CV_SS, 1e-4, &atol), CV_MEM_NULL);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cvode_mem = NULL illegal."),
            std::string::npos);
  // itol 3 does not read abstol.
  Integrator wf;
  EXPECT_EQ(CVodeMalloc(wf.mem, Decay, 0.0, y, CV_WF, 1e-4, nullptr), 0);
}

TEST(CVodeMalloc, RequiresTheVectorOperations) {
  Context ctx;
  N_Vector y = ctx.Vector({1.0});
  // The operation is removed from a clone, not from y. The tolerance is a plain scalar here, so
  // the call is refused for the missing operation itself, whether or not these tolerances would
  // need it.
  N_Vector crippled = N_VClone(y);
  crippled->ops->nvmin = nullptr;
  Integrator in;
  double atol = 1e-6;
  EXPECT_EQ(CVodeMalloc(in.mem, Decay, 0.0, crippled, CV_SS, 1e-4, &atol), CV_ILL_INPUT);
  EXPECT_EQ(in.LastText(), "A required vector operation is not implemented.");
  // The clone was not made through the context, so the test destroys it itself.
  N_VDestroy(crippled);
}

TEST(CVodeTolerances, SettersAndReInit) {
  Context ctx;
  N_Vector y = ctx.Vector({1.0, 2.0});
  N_Vector av = ctx.Vector({1e-6, 1e-8});
  double atol = 1e-6;
  {
    Integrator in;
    EXPECT_EQ(CVodeSetTolerances(in.mem, CV_SS, 1e-4, &atol), CV_NO_MALLOC);
    EXPECT_EQ(in.LastText(), "Attempt to call before CVodeMalloc.");
    EXPECT_EQ(CVodeReInit(in.mem, Decay, 0.0, y, CV_SS, 1e-4, &atol), CV_NO_MALLOC);
  }
  Integrator in;
  ASSERT_EQ(in.Setup(Decay, 0.0, y, 1e-4, 1e-6, false), 0);
  const int rw = in.mem->realWorkspace;
  // This setter takes only CV_SS and CV_SV; weights from a user function are chosen through
  // CVodeSetEwtFn further down.
  EXPECT_EQ(CVodeSetTolerances(in.mem, CV_WF, 1e-4, &atol), CV_ILL_INPUT);
  EXPECT_EQ(CVodeSetTolerances(in.mem, CV_SV, 1e-4, av), 0);
  EXPECT_EQ(in.mem->vectorAbstolAllocated, 1);
  // The vector tolerance adds its two reals to the workspace count. Going back to a scalar has to
  // release the vector and take the same amount off again.
  EXPECT_EQ(in.mem->realWorkspace, rw + 2);
  EXPECT_EQ(NV_Ith_S(in.mem->vectorAbstol, 1), 1e-8);
  EXPECT_EQ(CVodeSetTolerances(in.mem, CV_SS, 1e-4, &atol), 0);
  EXPECT_EQ(in.mem->vectorAbstolAllocated, 0);
  EXPECT_EQ(in.mem->vectorAbstol, nullptr);
  EXPECT_EQ(in.mem->realWorkspace, rw);
  // ReInit switches the tolerance storage, keeps unread error-test failures.
  in.mem->numErrTestFails = 3;
  in.mem->numSteps = 17;
  EXPECT_EQ(CVodeReInit(in.mem, Decay, 1.0, y, CV_SV, 1e-4, av), 0);
  EXPECT_EQ(in.mem->vectorAbstolAllocated, 1);
  EXPECT_EQ(in.mem->numErrTestFails, 3);
  EXPECT_EQ(in.mem->numSteps, 0);
  EXPECT_EQ(in.mem->tcur, 1.0);
  // A null weight function is accepted here and still selects CV_WF, which also releases the
  // vector tolerance. The missing function is reported only by the first call of CVode.
  EXPECT_EQ(CVodeSetEwtFn(in.mem, nullptr, nullptr), 0);
  EXPECT_EQ(in.mem->itol, CV_WF);
  EXPECT_EQ(in.mem->vectorAbstolAllocated, 0);
}

TEST(CVodeInitialSetup, ErrorWeightAndLinearSolverChecks) {
  Context ctx;
  double t = 0;
  {
    // A zero absolute tolerance with a zero state component.
    Integrator in;
    N_Vector y = ctx.Vector({1.0, 0.0});
    // The second component gives 1e-4 * 0 + 0 = 0, which has no reciprocal to use as a weight. The
    // first alone would pass.
    ASSERT_EQ(in.Setup(Decay, 0.0, y, 1e-4, 0.0), 0);
    EXPECT_EQ(CVode(in.mem, 1.0, y, &t, CV_NORMAL), CV_ILL_INPUT);
    EXPECT_EQ(in.LastText(), "Initial ewt has component(s) equal to zero (illegal).");
  }
  {
    Integrator in;
    N_Vector y = ctx.Vector({1.0});
    // Setup attaches no linear solver here, and the lack of one is noticed only when the first
    // integration call prepares the run.
    ASSERT_EQ(in.Setup(Decay, 0.0, y, 1e-4, 1e-6, false), 0);
    EXPECT_EQ(CVode(in.mem, 1.0, y, &t, CV_NORMAL), CV_ILL_INPUT);
    EXPECT_EQ(in.LastText(), "The linear solver's solve routine is NULL.");
  }
  {
    Integrator in;
    N_Vector y = ctx.Vector({1.0});
    ASSERT_EQ(in.Setup(Decay, 0.0, y, 1e-4, 1e-6), 0);
    // Replaces the init routine after Setup has attached a solver, so the solver is complete and
    // only its initialisation fails.
    in.mem->linearInit = [](IntegratorMemory*) { return 1; };
    EXPECT_EQ(CVode(in.mem, 1.0, y, &t, CV_NORMAL), CV_LINIT_FAIL);
    EXPECT_EQ(in.LastText(), "The linear solver's init routine failed.");
  }
  {
    Integrator in;
    N_Vector y = ctx.Vector({1.0});
    ASSERT_EQ(in.Setup(Decay, 0.0, y, 1e-4, 1e-6), 0);
    CVodeSetEwtFn(in.mem, nullptr, nullptr);
    EXPECT_EQ(CVode(in.mem, 1.0, y, &t, CV_NORMAL), CV_ILL_INPUT);
    EXPECT_EQ(in.LastText(), "itol = CV_WF but no EwtSet function was provided.");
    // The same record is used again after the refused call. The first-call checks run once more,
    // and this time they find a function, but one that reports failure.
    CVodeSetEwtFn(in.mem, [](N_Vector, N_Vector, void*) { return 1; }, nullptr);
    EXPECT_EQ(CVode(in.mem, 1.0, y, &t, CV_NORMAL), CV_ILL_INPUT);
    EXPECT_EQ(in.LastText(), "The user-provide EwtSet function failed.");
  }
}

// The built-in weights fail exactly where some reltol * |y_i| + abstol_i is not
// above zero, with scalar and with vector tolerances, also for a negative
// relative tolerance that only a record written by hand can hold.
TEST(CVodeInitialSetup, BuiltInWeightsFailOnlyWhereAToleranceSumIsNotPositive) {
  Context ctx;
  // The number of absolute tolerances picks the branch below: one value is passed as CV_SS, more
  // as CV_SV.
  struct Case {
    double reltol;
    std::vector<double> y, abstol;  // one abstol: scalar tolerance
    int expected;
  } cases[] = {
      {1e-6, {0.0, -0.0, 3.0}, {1e-8, 1e-8, 1e-8}, 0},
      {1e-6, {0.0, 2.0, 3.0}, {1e-8, 0.0, 1e-8}, 0},
      {1e-6, {1.0, 0.0, 3.0}, {1e-8, 0.0, 1e-8}, -1},
      {0.0, {1.0, 2.0}, {0.0, 1e-3}, -1},
      {1e-6, {0.0, 5.0}, {1e-300}, 0},
      {1e-6, {-0.0, 5.0}, {0.0}, -1},
      {-1.0, {1.0, 2.0}, {1e-3, 1e-3}, -1},
      {-1.0, {1.0, 2.0}, {1e-3}, -1},
  };
  for (const Case& k : cases) {
    Integrator in;
    N_Vector y = ctx.Vector(k.y);
    if (k.abstol.size() == 1) {
      double a = k.abstol[0];
      ASSERT_EQ(CVodeMalloc(in.mem, Decay, 0.0, y, CV_SS, 1e-6, &a), 0);
    } else {
      N_Vector a = ctx.Vector(k.abstol);
      ASSERT_EQ(CVodeMalloc(in.mem, Decay, 0.0, y, CV_SV, 1e-6, a), 0);
    }
    // CVodeMalloc refuses a negative relative tolerance, so each case is allocated with 1e-6 and
    // the value under test is written into the record afterwards.
    in.mem->reltol = k.reltol;
    EXPECT_EQ(CVDefaultErrorWeights(y, in.mem->ewt, in.mem), k.expected)
        << "reltol " << k.reltol << " y[0] " << k.y[0] << " abstol[0] " << k.abstol[0];
  }
  // New tolerances are seen at once, after positive ones were checked.
  Integrator in;
  // The first component is zero, so its sum is the absolute tolerance alone and the result depends
  // on nothing but the tolerances in force. Both ways of replacing them are tried, from positive
  // to zero and back.
  N_Vector y = ctx.Vector({0.0, 1.0});
  N_Vector positive = ctx.Vector({1e-8, 1e-8}), withZero = ctx.Vector({0.0, 1e-8});
  ASSERT_EQ(CVodeMalloc(in.mem, Decay, 0.0, y, CV_SV, 1e-6, positive), 0);
  EXPECT_EQ(CVDefaultErrorWeights(y, in.mem->ewt, in.mem), 0);
  ASSERT_EQ(CVodeSetTolerances(in.mem, CV_SV, 1e-6, withZero), 0);
  EXPECT_EQ(CVDefaultErrorWeights(y, in.mem->ewt, in.mem), -1);
  ASSERT_EQ(CVodeReInit(in.mem, Decay, 0.0, y, CV_SV, 1e-6, positive), 0);
  EXPECT_EQ(CVDefaultErrorWeights(y, in.mem->ewt, in.mem), 0);
}

TEST(CVodeDestroy, ReleasesEverythingAndClearsThePointer) {
  Context ctx;
  N_Vector y = ctx.Vector({1.0, 2.0});
  IntegratorMemory* mem = CVodeCreate(CV_ADAMS, CV_FUNCTIONAL, 12);
  double atol = 1e-6;
  ASSERT_EQ(CVodeMalloc(mem, Decay, 0.0, y, CV_SS, 1e-4, &atol), 0);
  // A linear solver on an Adams integrator is released too (no leak under the sanitizer).
  ASSERT_EQ(CVDense(mem, 2), 0);
  int signs[2];
  CVodeRootInit(mem, 2, [](double, N_Vector, double*, void*, int) { return 0; }, nullptr);
  CVodeSetRootSigns(mem, signs);
  // The function takes the address of the pointer so that it can clear it. The two calls after it,
  // with a cleared pointer and with a null address, have to do nothing.
  CVodeDestroy(&mem);
  EXPECT_EQ(mem, nullptr);
  CVodeDestroy(&mem);
  CVodeDestroy(nullptr);
}
