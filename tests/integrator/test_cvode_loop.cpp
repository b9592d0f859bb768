// The integration loop: task handling, stop time, interpolation, first step, step
// control invariants, messages and result codes.
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "cvode_fixture.h"
#include "platform/CLocale.h"

using namespace cvtest;

namespace {
// Spacing of doubles just above 1 (2^-52), the same value the integrator is expected to hold in
// unitRoundoff. The checks on the shortened last step and on the interpolation window must use
// this value, or their bounds would not match the integrator's own.
constexpr double kU = 2.220446049250313e-16;
}

// One integrator serves the whole test, and the order matters: the CV_NO_MALLOC check needs a
// record that Setup has not touched, the argument checks need one that it has.
TEST(CVodeLoop, CallChecksAndMessages) {
  Context ctx;
  N_Vector y = ctx.Vector({1.0});
  double t = 0;
  Integrator in;
  EXPECT_EQ(CVode(in.mem, 1.0, y, &t, CV_NORMAL), CV_NO_MALLOC);
  EXPECT_EQ(in.LastText(), "Attempt to call before CVodeMalloc.");
  ASSERT_EQ(in.Setup(Decay, 0.0, y, 1e-4, 1e-8), 0);
  struct Case {
    N_Vector yout;
    double* tret;
    int itask;
    const char* text;
  };
  // Each row spoils one argument and keeps the rest valid, so the text shows which check refused
  // the call. The third row uses a legal task, but CVodeSetStopTime was not called before it.
  const Case cases[] = {
      {nullptr, &t, CV_NORMAL, "yout = NULL illegal."},
      {y, nullptr, CV_NORMAL, "tret = NULL illegal."},
      {y, &t, CV_ONE_STEP_TSTOP,
       "itask = CV_NORMAL_TSTOP or itask = CV_ONE_STEP_TSTOP but tstop was not set."},
      {y, &t, 5, "Illegal value for itask."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CVode(in.mem, 1.0, c.yout, c.tret, c.itask), CV_ILL_INPUT);
    EXPECT_EQ(in.LastText(), c.text);
    EXPECT_EQ(in.messages.back().module, "CVODE");
    EXPECT_EQ(in.messages.back().function, "CVode");
  }
  // A null record has no handler to collect the message, so this report goes to stderr and is
  // captured there instead of being read from in.messages.
  testing::internal::CaptureStderr();
  EXPECT_EQ(CVode(nullptr, 1.0, y, &t, CV_NORMAL), CV_MEM_NULL);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\n[CVODE ERROR]  CVode\n  cvode_mem = NULL illegal.\n\n");
}

// Each block builds its own integrator and state, because these failures belong to the first call
// and an earlier call would change what the next one meets.
TEST(CVodeLoop, FirstCallFailures) {
  Context ctx;
  double t = 0;
  {
    Integrator in;
    N_Vector y = ctx.Vector({1.0});
    ASSERT_EQ(in.Setup(Decay, 0.0, y, 1e-4, 1e-8), 0);
    // tout equals t0, which leaves neither a direction nor a distance from which to choose a first
    // step.
    EXPECT_EQ(CVode(in.mem, 0.0, y, &t, CV_NORMAL), CV_TOO_CLOSE);
    EXPECT_EQ(in.LastText(), "tout too close to t0 to start integration.");
  }
  {
    Integrator in;
    N_Vector y = ctx.Vector({1.0});
    ASSERT_EQ(in.Setup(Decay, 0.0, y, 1e-4, 1e-8), 0);
    // The step points backwards while tout - t0 = 1 points forwards. The signs disagree, so the
    // call is refused before a step is counted.
    CVodeSetInitStep(in.mem, -0.1);
    EXPECT_EQ(CVode(in.mem, 1.0, y, &t, CV_NORMAL), CV_ILL_INPUT);
    EXPECT_EQ(in.LastText(), "h0 and tout - t0 inconsistent.");
    EXPECT_EQ(in.mem->numSteps, 0);
  }
  {
    Integrator in;
    N_Vector y = ctx.Vector({1.0});
    ASSERT_EQ(in.Setup(Decay, 0.0, y, 1e-4, 1e-8), 0);
    // With t0 = 0 and tout = 1 the integration runs forwards, so a stop time of -1 could never be
    // reached.
    CVodeSetStopTime(in.mem, -1.0);
    EXPECT_EQ(CVode(in.mem, 1.0, y, &t, CV_ONE_STEP_TSTOP), CV_ILL_INPUT);
    EXPECT_EQ(in.LastText(), "tstop is behind current t = 0in the direction of integration.");
  }
  {
    // The distance to tout is so small that the first-step estimate comes out zero.
    Integrator in;
    N_Vector y = ctx.Vector({1.0});
    ASSERT_EQ(in.Setup(Decay, 0.0, y, 1e-4, 1e-8), 0);
    // 1e-320 is subnormal but not zero, so tout differs from t0 here, unlike in the first block,
    // and the call still ends with the same code and text.
    EXPECT_EQ(CVode(in.mem, 1e-320, y, &t, CV_ONE_STEP), CV_TOO_CLOSE);
    EXPECT_EQ(in.LastText(), "tout too close to t0 to start integration.");
    EXPECT_EQ(in.mem->numSteps, 0);
  }
  {
    Integrator in;
    N_Vector y = ctx.Vector({1.0});
    // A positive return means a recoverable failure, which later in a run can be answered with a
    // smaller step. At the very first evaluation there is no step to reduce, so it has its own
    // code.
    ASSERT_EQ(in.Setup([](double, N_Vector, N_Vector, void*) { return 1; }, 0.0, y, 1e-4, 1e-8), 0);
    EXPECT_EQ(CVode(in.mem, 1.0, y, &t, CV_NORMAL), CV_FIRST_RHSFUNC_ERR);
    EXPECT_EQ(in.LastText(), "The right-hand side routine failed at the first call.");
  }
  {
    Integrator in;
    N_Vector y = ctx.Vector({1.0});
    // A negative return is unrecoverable at any time, so even at the first evaluation it gives the
    // general CV_RHSFUNC_FAIL and not the first-call code.
    ASSERT_EQ(in.Setup([](double, N_Vector, N_Vector, void*) { return -1; }, 0.0, y, 1e-4, 1e-8), 0);
    EXPECT_EQ(CVode(in.mem, 1.0, y, &t, CV_NORMAL), CV_RHSFUNC_FAIL);
    EXPECT_EQ(in.LastText(),
              "At t = 0, the right-hand side routine failed in an unrecoverable manner.");
  }
}

TEST(CVodeLoop, WorkAndAccuracyLimitsReturnTheCurrentState) {
  Context ctx;
  double t = 0;
  {
    Integrator in;
    N_Vector y = ctx.Vector({1.0});
    // Tight tolerances and a distant tout make sure that five steps cannot finish the interval.
    ASSERT_EQ(in.Setup(Decay, 0.0, y, 1e-10, 1e-12), 0);
    CVodeSetMaxNumSteps(in.mem, 5);
    EXPECT_EQ(CVode(in.mem, 100.0, y, &t, CV_NORMAL), CV_TOO_MUCH_WORK);
    EXPECT_EQ(in.mem->numSteps, 5);
    // On an early return the caller gets the last internal time and the solution there, not a
    // value at tout. The comparisons are exact because y has to be the zeroth history vector
    // itself, with no interpolation in between.
    EXPECT_EQ(t, in.mem->tcur);
    EXPECT_EQ(NV_Ith_S(y, 0), NV_Ith_S(in.mem->history[0], 0));
    char expected[128];
    // The time reached after five steps is not known beforehand, so the expected text is built
    // from tcur.
    SnprintfC(expected, sizeof expected, "At t = %lg, mxstep steps taken before reaching tout.",
                  in.mem->tcur);
    EXPECT_EQ(in.LastText(), expected);
  }
  {
    Integrator in;
    N_Vector y = ctx.Vector({1.0});
    // With no relative part the weight is 1 / 1e-20 = 1e20. Times y = 1 and the unit roundoff this
    // gives about 2.2e4, far above 1, so the request is refused at t = 0 before any step.
    ASSERT_EQ(in.Setup(Decay, 0.0, y, 0.0, 1e-20), 0);
    EXPECT_EQ(CVode(in.mem, 1.0, y, &t, CV_NORMAL), CV_TOO_MUCH_ACC);
    EXPECT_EQ(in.LastText(), "At t = 0, too much accuracy requested.");
    // The factor tells the caller how much to loosen the tolerances. It has to exceed 2 here,
    // since the accuracy test failed by a wide margin.
    double factor = 0;
    CVodeGetTolScaleFactor(in.mem, &factor);
    EXPECT_GT(factor, 2.0);
  }
}

// The built-in weights keep unit roundoff times the weighted norm of y far below 1
// for any y once the relative tolerance is 1e-12 or more and no absolute tolerance
// is subnormal (the integrator relies on it and skips that norm): huge, subnormal
// and zero components. A subnormal absolute tolerance makes weights overflow, and
// the accuracy test still fails there.
TEST(CVodeLoop, BuiltInWeightsBoundTheAccuracyTest) {
  Context ctx;
  // The smallest positive double. Its reciprocal overflows to infinity, which the last case of
  // this test depends on.
  const double tiny = std::numeric_limits<double>::denorm_min();
  const std::vector<double> ys[] = {
      {1e300, -1e300, 1.0},
      {1e-310, 3 * tiny, tiny},
      {0.0, 2e-308, -4.9e-324},
      {1e-300, 5.0, -1e-320},
  };
  // DBL_MIN is the edge of the claim: it is the smallest normal double, and its reciprocal, about
  // 4.5e307, is still finite.
  for (const double atol : {DBL_MIN, 1e-300, 1e-20}) {
    for (const auto& values : ys) {
      Integrator in;
      N_Vector y = ctx.Vector(values);
      ASSERT_EQ(in.Setup(Decay, 0.0, y, 1e-12, atol), 0);
      // Setup has to come first because it provides the weight vector. The weights are then
      // computed directly, without starting an integration.
      ASSERT_EQ(CVDefaultErrorWeights(y, in.mem->ewt, in.mem), 0);
      // With the weight 1 / (reltol * |y| + atol), the product of |y| and its weight stays at or
      // below 1 / reltol = 1e12. Times the unit roundoff that is at most about 2.2e-4, so 1e-3
      // leaves room for rounding.
      EXPECT_LT(in.mem->unitRoundoff * N_VWrmsNorm(y, in.mem->ewt), 1e-3) << values[0] << " atol " << atol;
    }
  }
  Integrator in;
  N_Vector y = ctx.Vector({1e-310});
  // Here reltol * |y| = 1e-322 and the absolute tolerance is smaller still. Their sum is
  // subnormal, the weight becomes infinite, and so does the norm.
  ASSERT_EQ(in.Setup(Decay, 0.0, y, 1e-12, tiny), 0);
  double t = 0;
  EXPECT_EQ(CVode(in.mem, 1.0, y, &t, CV_NORMAL), CV_TOO_MUCH_ACC);
}

TEST(CVodeLoop, OneStepModeHitsTheStopTimeBitwise) {
  Context ctx;
  Integrator in;
  N_Vector y = ctx.Vector({1.0, 0.5, 2.0});
  ASSERT_EQ(in.Setup(Robertson, 0.0, y, 1e-6, 1e-10), 0);
  // Accumulated steps would hardly land on this value by chance, so the exact comparison below
  // shows that the returned time is tstop itself and not a sum of steps.
  const double tstop = 0.3700000000000001;
  CVodeSetStopTime(in.mem, tstop);
  double t = 0, previous = 0;
  int flag = 0, calls = 0;
  // tout = 10 lies far beyond tstop, so the stop time ends the run. Every call that returns
  // CV_SUCCESS must still be short of it; previous keeps the last such time, from which the length
  // of the final step is checked.
  while ((flag = CVode(in.mem, 10.0, y, &t, CV_ONE_STEP_TSTOP)) == CV_SUCCESS) {
    ASSERT_LT(t, tstop);
    previous = t;
    ASSERT_LT(++calls, 10000);
  }
  ASSERT_EQ(flag, CV_TSTOP_RETURN);
  EXPECT_EQ(t, tstop);  // bitwise
  // The last step was shortened to (tstop - t)(1 - 4u) and never passed tstop.
  EXPECT_NEAR(in.mem->hu, (tstop - previous) * (1.0 - 4.0 * kU), 1e-15 * tstop);
  // The internal time may stay a rounding short of tstop although the returned time equals it. For
  // a last step of 0.1 the factor takes off about 0.1 * 8.9e-16 = 8.9e-17.
  EXPECT_LE(in.mem->tcur, tstop);
  // The returned state is the interpolant at tstop.
  N_Vector dky = ctx.Vector({0, 0, 0});
  CVodeGetDky(in.mem, tstop, 0, dky);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(NV_Ith_S(y, i), NV_Ith_S(dky, i));
  // Calling again at the stop time returns it again without stepping.
  const int steps = in.mem->numSteps;
  EXPECT_EQ(CVode(in.mem, 10.0, y, &t, CV_ONE_STEP_TSTOP), CV_TSTOP_RETURN);
  EXPECT_EQ(in.mem->numSteps, steps);
}

TEST(CVodeLoop, StepControlInvariantsInALoggedRun) {
  Context ctx;
  Integrator in;
  N_Vector y = ctx.Vector({1.0, 0.0, 0.0});
  ASSERT_EQ(in.Setup(Robertson, 0.0, y, 1e-6, 1e-12), 0);
  // The stop time equals tout, so the run ends with CV_TSTOP_RETURN. That final step, which may be
  // shortened to fit, leaves the loop before it is logged and does not disturb the checks.
  CVodeSetStopTime(in.mem, 1e4);
  // One entry for each internal step that returned CV_SUCCESS, filled from the getters right after
  // the call.
  struct Entry {
    double h;
    int q;
    bool failed;  // the step needed retries after error-test or convergence failures
  };
  std::vector<Entry> log;
  double t = 0;
  int flag, convFails = 0;
  while ((flag = CVode(in.mem, 1e4, y, &t, CV_ONE_STEP_TSTOP)) == CV_SUCCESS) {
    Entry e{};
    int errFails = 0, ncf = 0;
    CVodeGetLastStep(in.mem, &e.h);
    CVodeGetLastOrder(in.mem, &e.q);
    CVodeGetNumErrTestFails(in.mem, &errFails);
    CVodeGetNumNonlinSolvConvFails(in.mem, &ncf);
    // The two counters behave differently. Reading the error-test failures clears them, so
    // errFails covers this step alone, while the convergence failures accumulate over the run and
    // have to be compared with the previous total.
    e.failed = errFails > 0 || ncf > convFails;
    convFails = ncf;
    log.push_back(e);
  }
  ASSERT_EQ(flag, CV_TSTOP_RETURN);
  ASSERT_GT(log.size(), 100u);
  // The run length starts at 1 because log[0] is already one step at its order. The other counters
  // record whether the run reached the situations that the loop checks.
  int sameOrderRun = 1, failedSteps = 0, orderFive = 0, checkedRetries = 0;
  for (size_t k = 1; k < log.size(); ++k) {
    // A step may grow at most fivefold from one to the next; the small slack only absorbs the
    // rounding of the quotient.
    EXPECT_LE(log[k].h / log[k - 1].h, 5.0 * (1 + 1e-12)) << k;
    EXPECT_LE(std::abs(log[k].q - log[k - 1].q), 1) << k;
    if (log[k].failed) ++failedSteps;
    if (log[k - 1].failed && !log[k].failed) {
      // After a step that needed retries the next one keeps its size and order.
      EXPECT_EQ(log[k].h, log[k - 1].h) << k;
      EXPECT_EQ(log[k].q, log[k - 1].q) << k;
      ++checkedRetries;
    }
    if (log[k].q != log[k - 1].q) {
      // Orders change only after q + 1 steps at the old order (barring failures).
      if (!log[k].failed) {
        // sameOrderRun counts the steps at the old order up to and including k - 1. For orders 1,
        // 1, 2 it is 2 when the change is seen, just the q + 1 = 2 required. Failed steps are left
        // out because retries can lower the order early.
        EXPECT_GE(sameOrderRun, log[k - 1].q + 1) << k;
      }
      // The step that changed the order is itself the first one at the new order.
      sameOrderRun = 1;
    } else {
      ++sameOrderRun;
    }
    if (log[k].q == 5) ++orderFive;
  }
  // Without these the checks in the loop could pass simply because no step failed, no retry was
  // followed by a clean step, or order five was not reached.
  EXPECT_GT(failedSteps, 0);
  EXPECT_GT(checkedRetries, 0);
  EXPECT_GT(orderFive, 0);
}

TEST(CVodeLoop, InterpolationLimits) {
  Context ctx;
  Integrator in;
  N_Vector y = ctx.Vector({1.0});
  ASSERT_EQ(in.Setup(Decay, 0.0, y, 1e-8, 1e-12), 0);
  double t = 0;
  // Twenty single steps give the record a real last step and history to interpolate in.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(CVode(in.mem, 10.0, y, &t, CV_ONE_STEP), CV_SUCCESS);
  N_Vector dky = ctx.Vector({0});
  IntegratorMemory* m = in.mem;
  EXPECT_EQ(CVodeGetDky(m, t, -1, dky), CV_BAD_K);
  EXPECT_EQ(in.LastText(), "Illegal value for k.");
  // The interpolating polynomial has degree order, so order + 1 is the first derivative refused at
  // the upper end.
  EXPECT_EQ(CVodeGetDky(m, t, m->order + 1, dky), CV_BAD_K);
  EXPECT_EQ(CVodeGetDky(m, t, 0, nullptr), CV_BAD_DKY);
  EXPECT_EQ(in.LastText(), "dky = NULL illegal.");
  // The accepted times run from tcur - hu to tcur, widened by this amount for rounding. With tcur
  // = 1 and hu = 0.1 it is about 2.4e-14. Half of it outside the interval is accepted and twice of
  // it is refused, at both ends for the latter.
  const double tfuzz = 100 * kU * (std::fabs(m->tcur) + std::fabs(m->hu));
  EXPECT_EQ(CVodeGetDky(m, m->tcur - m->hu - tfuzz / 2, 0, dky), 0);
  EXPECT_EQ(CVodeGetDky(m, m->tcur - m->hu - 2 * tfuzz, 0, dky), CV_BAD_T);
  char expected[200];
  SnprintfC(expected, sizeof expected,
                "Illegal value for t.t = %lg is not between tcur - hu = %lg and tcur = %lg.",
                m->tcur - m->hu - 2 * tfuzz, m->tcur - m->hu, m->tcur);
  EXPECT_EQ(in.LastText(), expected);
  EXPECT_EQ(CVodeGetDky(m, m->tcur + 2 * tfuzz, 0, dky), CV_BAD_T);
  // k = 1 is the derivative (the history scaled back by 1/h).
  const double tm = m->tcur - 0.5 * m->hu;
  ASSERT_EQ(CVodeGetDky(m, tm, 1, dky), 0);
  EXPECT_NEAR(NV_Ith_S(dky, 0), -std::exp(-tm), 1e-6);
  ASSERT_EQ(CVodeGetDky(m, m->tcur, 1, dky), 0);
  // At tcur the distance from the end of the step is zero, so the higher terms vanish and only the
  // first history vector divided by h remains.
  EXPECT_NEAR(NV_Ith_S(dky, 0), NV_Ith_S(m->history[1], 0) / m->h, 1e-15);
  ASSERT_EQ(CVodeGetDky(m, tm, 0, dky), 0);
  EXPECT_NEAR(NV_Ith_S(dky, 0), std::exp(-tm), 1e-7);
}

TEST(CVodeLoop, NormalModeInterpolatesAtTout) {
  Context ctx;
  Integrator in;
  N_Vector y = ctx.Vector({1.0});
  ASSERT_EQ(in.Setup(Decay, 0.0, y, 1e-8, 1e-12), 0);
  double t = 0;
  // 0.50001 lies so close behind 0.5 that it can fall inside a step already taken, while 3.0 needs
  // further steps. Both have to give the solution at exactly tout.
  for (double tout : {0.1, 0.5, 0.50001, 3.0}) {
    ASSERT_EQ(CVode(in.mem, tout, y, &t, CV_NORMAL), CV_SUCCESS);
    EXPECT_EQ(t, tout);
    EXPECT_NEAR(NV_Ith_S(y, 0), std::exp(-tout), 1e-7);
    // The integrator steps to tout or past it and interpolates back, so its own time is not the
    // returned one.
    EXPECT_GE(in.mem->tcur, tout);
  }
  // The run has passed 3.0 and only the last step can be interpolated, so going back to 1 is
  // refused. With a start position of 0, rfind matches at the beginning only, so the rest of the
  // text is left open.
  EXPECT_EQ(CVode(in.mem, 1.0, y, &t, CV_NORMAL), CV_ILL_INPUT);
  EXPECT_EQ(in.LastText().rfind("Trouble interpolating at tout = 1. tout too far back", 0), 0u);
}

TEST(CVodeLoop, DefaultHandlerFormat) {
  Context ctx;
  // The record is created directly because the Integrator helper collects messages itself, and
  // this test needs the handler a record starts with.
  IntegratorMemory* mem = CVodeCreate(CV_BDF, CV_NEWTON, 5);
  FILE* f = std::tmpfile();
  CVodeSetErrFile(mem, f);
  CVReportError(mem, CV_ILL_INPUT, "CVODE", "CVode", "value %d", 7);
  CVReportError(mem, CV_WARNING, "CVODE", "CVode", "careful");
  char text[256] = {0};
  std::rewind(f);
  const size_t n = std::fread(text, 1, sizeof text - 1, f);
  text[n] = 0;
  EXPECT_STREQ(text, "\n[CVODE ERROR]  CVode\n  value 7\n\n\n[CVODE WARNING]  CVode\n  careful\n\n");
  std::fclose(f);
  // A null file silences the handler and detaches the stream just closed. The last report only has
  // to return without writing or crashing.
  CVodeSetErrFile(mem, nullptr);
  CVReportError(mem, CV_ILL_INPUT, "CVODE", "CVode", "silent");
  CVodeDestroy(&mem);
}

TEST(CVodeLoop, FlagNames) {
  // The last two codes belong to no result: 99 lies outside the range and -13 falls in the gap
  // between -12 and -20. Both give NONE instead of a null pointer.
  const std::pair<int, const char*> names[] = {
      {0, "CV_SUCCESS"}, {1, "CV_TSTOP_RETURN"}, {2, "CV_ROOT_RETURN"}, {-1, "CV_TOO_MUCH_WORK"},
      {-2, "CV_TOO_MUCH_ACC"}, {-3, "CV_ERR_FAILURE"}, {-4, "CV_CONV_FAILURE"},
      {-5, "CV_LINIT_FAIL"}, {-6, "CV_LSETUP_FAIL"}, {-7, "CV_LSOLVE_FAIL"},
      {-8, "CV_RHSFUNC_FAIL"}, {-9, "CV_FIRST_RHSFUNC_ERR"}, {-10, "CV_REPTD_RHSFUNC_ERR"},
      {-11, "CV_UNREC_RHSFUNC_ERR"}, {-12, "CV_RTFUNC_FAIL"}, {-20, "CV_MEM_FAIL"},
      {-21, "CV_MEM_NULL"}, {-22, "CV_ILL_INPUT"}, {-23, "CV_NO_MALLOC"}, {-24, "CV_BAD_K"},
      {-25, "CV_BAD_T"}, {-26, "CV_BAD_DKY"}, {-27, "CV_TOO_CLOSE"}, {99, "NONE"}, {-13, "NONE"},
  };
  for (const auto& [code, name] : names) {
    // The name comes back in allocated memory that the caller has to free, even for NONE.
    char* text = CVodeFlagName(code);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, name);
    EXPECT_LE(std::strlen(text), 23u);
    std::free(text);
  }
}

TEST(CVodeLoop, AdamsFunctionalIntegratesANonStiffProblem) {
  Context ctx;
  Integrator in(CV_ADAMS, CV_FUNCTIONAL, 12);
  // Starting from (0, 1) the system y0' = y1, y1' = -y0 has the solution (sin t, cos t), which
  // gives the exact value to compare with. Functional iteration solves no linear system, so Setup
  // is told to attach no linear solver.
  N_Vector y = ctx.Vector({0.0, 1.0});
  ASSERT_EQ(in.Setup(
                [](double, N_Vector y, N_Vector ydot, void*) {
                  NV_Ith_S(ydot, 0) = NV_Ith_S(y, 1);
                  NV_Ith_S(ydot, 1) = -NV_Ith_S(y, 0);
                  return 0;
                },
                0.0, y, 1e-10, 1e-12, false),
            0);
  CVodeSetMaxNumSteps(in.mem, 5000);
  double t = 0;
  ASSERT_EQ(CVode(in.mem, 10.0, y, &t, CV_NORMAL), CV_SUCCESS) << in.LastText();
  EXPECT_NEAR(NV_Ith_S(y, 0), std::sin(10.0), 1e-7);
  // Shows that the order was raised during the run and that the result does not come from many
  // small low-order steps.
  EXPECT_GE(in.mem->lastOrder, 4);
}

TEST(CVodeLoop, StepsThatDoNotMoveTimeAreWarnedAboutUpToTheLimit) {
  Context ctx;
  Integrator in;
  N_Vector y = ctx.Vector({1.0});
  ASSERT_EQ(in.Setup(Decay, 1e20, y, 1e-6, 1e-10), 0);
  CVodeSetInitStep(in.mem, 1.0);  // far below one unit in the last place of t
  CVodeSetMaxHnilWarns(in.mem, 2);
  CVodeSetMaxNumSteps(in.mem, 5);
  double t = 0;
  // Doubles near 1e20 are 16384 apart. Even if the step grew fivefold each time, the fifth would
  // be 625, less than half that spacing, so t never moves and the step limit ends the call.
  EXPECT_EQ(CVode(in.mem, 2e20, y, &t, CV_NORMAL), CV_TOO_MUCH_WORK);
  std::vector<std::string> warnings;
  for (const Message& m : in.messages)
    if (m.code == CV_WARNING) warnings.push_back(m.text);
  // A limit of 2 gives two warnings and then one closing note, so three messages come from five
  // stuck steps.
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[0],
            "Internal t = 1e+20 and h = 1 are such that t + h = t on the next step. The solver "
            "will continue anyway.");
  EXPECT_EQ(warnings[2],
            "The above warning has been issued mxhnil times and will not be issued again for "
            "this problem.");
  // A negative limit suppresses them.
  Integrator quiet;
  N_Vector z = ctx.Vector({1.0});
  ASSERT_EQ(quiet.Setup(Decay, 1e20, z, 1e-6, 1e-10), 0);
  CVodeSetInitStep(quiet.mem, 1.0);
  CVodeSetMaxHnilWarns(quiet.mem, -1);
  CVodeSetMaxNumSteps(quiet.mem, 5);
  EXPECT_EQ(CVode(quiet.mem, 2e20, z, &t, CV_NORMAL), CV_TOO_MUCH_WORK);
  for (const Message& m : quiet.messages) EXPECT_NE(m.code, CV_WARNING);
}

TEST(CVodeLoop, ReInitStartsAgainAndKeepsTheAttachments) {
  Context ctx;
  Integrator in;
  N_Vector y = ctx.Vector({1.0});
  ASSERT_EQ(in.Setup(Decay, 0.0, y, 1e-6, 1e-10), 0);
  // The record keeps a pointer to this array and writes the signs into it, so the test can read
  // signs[0] at the end without a getter.
  int signs[1];
  ASSERT_EQ(CVodeRootInit(in.mem, 1,
                          [](double t, N_Vector, double* g, void*, int mode) {
                            if (mode == 0) g[0] = t - 0.25;
                            return 0;
                          },
                          nullptr),
            0);
  CVodeSetRootSigns(in.mem, signs);
  double t = 0;
  // The root function t - 0.25 changes sign before tout, so the call returns early and t holds the
  // root, which becomes the new start time.
  ASSERT_EQ(CVode(in.mem, 1.0, y, &t, CV_NORMAL), CV_ROOT_RETURN);
  void* solver = in.mem->linearSolverData;
  // The decaying solution cannot reach 3, so finding this value in the history proves that it was
  // restarted from y.
  N_VConst(3.0, y);
  double atol = 1e-10;
  ASSERT_EQ(CVodeReInit(in.mem, Decay, t, y, CV_SS, 1e-6, &atol), 0);
  EXPECT_EQ(in.mem->numSteps, 0);
  EXPECT_EQ(in.mem->order, 1);
  EXPECT_EQ(in.mem->lastReturnedTime, t);
  EXPECT_EQ(in.mem->linearSolverData, solver);
  EXPECT_EQ(in.mem->numRootFunctions, 1);
  // The root counter still holds the hit from the first run, so re-initialisation resets the step
  // count but not this total.
  EXPECT_EQ(in.mem->rootCounters[0], 1);
  EXPECT_EQ(NV_Ith_S(in.mem->history[0], 0), 3.0);
  // The new run starts on the root itself. It has to go on to tout and return CV_SUCCESS, without
  // reporting the same root again.
  ASSERT_EQ(CVode(in.mem, 1.0, y, &t, CV_NORMAL), CV_SUCCESS);
  EXPECT_NEAR(NV_Ith_S(y, 0), 3.0 * std::exp(-(1.0 - 0.25)), 1e-5);
  EXPECT_EQ(signs[0], 1);  // the start check at the new start recorded the sign there
}

// A stop time at the start time is reached before any step: the first call returns it
// at once, steps nothing, and a later run to a new stop time is the same as from a
// fresh start. A step of size zero would keep that size and never get anywhere.
TEST(CVodeLoop, StopTimeAtTheStartReturnsWithoutStepping) {
  Context ctx;
  // An h0 of zero means that no initial step is set, so the integrator has to estimate one itself.
  struct Case {
    double t0, tstop, h0;
    int itask;
  };
  const Case cases[] = {
      {0.0, 0.0, 1e-3, CV_ONE_STEP_TSTOP},
      {0.0, 0.0, 0.0, CV_ONE_STEP_TSTOP},
      {0.0, 0.0, 1e-3, CV_NORMAL_TSTOP},
      {2.0, 2.0, 1e-3, CV_ONE_STEP_TSTOP},
      {2.0, std::nextafter(2.0, 3.0), 1e-3, CV_ONE_STEP_TSTOP},  // within roundoff of t0
      {-1.0, std::nextafter(-1.0, 0.0), 0.0, CV_NORMAL_TSTOP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "t0 " << c.t0 << " tstop-t0 " << c.tstop - c.t0
                                    << " h0 " << c.h0 << " itask " << c.itask);
    const double tEnd = c.t0 + 1.0;
    // Runs one-step calls to tEnd and returns the number of calls.
    auto runTo = [&](Integrator& in, N_Vector y, double& t) {
      // The stop time has to move on first. With the old one still in place every call would
      // return at the start again.
      CVodeSetStopTime(in.mem, tEnd);
      int calls = 0, flag = CV_SUCCESS;
      while (flag == CV_SUCCESS && ++calls < 10000)
        flag = CVode(in.mem, tEnd, y, &t, CV_ONE_STEP_TSTOP);
      EXPECT_EQ(flag, CV_TSTOP_RETURN) << in.LastText();
      return calls;
    };
    Integrator in;
    N_Vector y = ctx.Vector({1.0});
    ASSERT_EQ(in.Setup(Decay, c.t0, y, 1e-6, 1e-10), 0);
    if (c.h0 != 0.0) CVodeSetInitStep(in.mem, c.h0);
    CVodeSetStopTime(in.mem, c.tstop);
    // A value no case can return, so a call that leaves t unset fails the comparison with tstop.
    double t = -99;
    EXPECT_EQ(CVode(in.mem, tEnd, y, &t, c.itask), CV_TSTOP_RETURN) << in.LastText();
    EXPECT_EQ(t, c.tstop);  // bitwise
    EXPECT_EQ(in.mem->numSteps, 0);
    EXPECT_NEAR(NV_Ith_S(y, 0), std::exp(-(c.tstop - c.t0)), 1e-15);
    const int calls = runTo(in, y, t);

    // This integrator gets the same input but never the early stop. Equal call counts, equal step
    // counts and bitwise equal results show that the early return left nothing behind in the
    // record.
    Integrator fresh;
    N_Vector z = ctx.Vector({1.0});
    ASSERT_EQ(fresh.Setup(Decay, c.t0, z, 1e-6, 1e-10), 0);
    if (c.h0 != 0.0) CVodeSetInitStep(fresh.mem, c.h0);
    double tz = 0;
    EXPECT_EQ(runTo(fresh, z, tz), calls);
    EXPECT_EQ(t, tEnd);
    EXPECT_EQ(NV_Ith_S(y, 0), NV_Ith_S(z, 0));  // bitwise
    EXPECT_EQ(in.mem->numSteps, fresh.mem->numSteps);
    // Far below the cap of 10000 in runTo, so a run that creeps along with tiny steps fails too.
    EXPECT_LT(calls, 1000);
  }
}

// The same for a running integrator: a stop time set at the current time (or within
// roundoff of it) is returned at once; one just beyond gets a step that moves time.
TEST(CVodeLoop, StopTimeAtTheCurrentTimeOfARunningIntegrator) {
  Context ctx;
  for (const double ulps : {0.0, 1.0, 40.0, 400.0}) {
    SCOPED_TRACE(ulps);
    Integrator in;
    N_Vector y = ctx.Vector({1.0});
    ASSERT_EQ(in.Setup(Decay, 1.0, y, 1e-6, 1e-10), 0);
    double t = 0;
    for (int i = 0; i < 10; ++i) ASSERT_EQ(CVode(in.mem, 5.0, y, &t, CV_ONE_STEP), CV_SUCCESS);
    // The time is at least 1 here, so even one roundoff times t gives a double different from t.
    // Only the first case has both times equal.
    const double tstop = t + ulps * kU * t;
    const int steps = in.mem->numSteps;
    CVodeSetStopTime(in.mem, tstop);
    ASSERT_EQ(CVode(in.mem, 5.0, y, &t, CV_ONE_STEP_TSTOP), CV_TSTOP_RETURN);
    EXPECT_EQ(t, tstop);  // bitwise
    // The line lies between 40 and 400 roundoffs, which fits a window of 100 roundoffs of |t| +
    // |h|. 40 falls inside it; 400 falls outside as long as the step is shorter than three times
    // t.
    EXPECT_EQ(in.mem->numSteps, steps + (ulps > 100.0 ? 1 : 0));
    CVodeSetStopTime(in.mem, 5.0);
    int calls = 0, flag = CV_SUCCESS;
    while (flag == CV_SUCCESS && ++calls < 1000)
      flag = CVode(in.mem, 5.0, y, &t, CV_ONE_STEP_TSTOP);
    EXPECT_EQ(flag, CV_TSTOP_RETURN);
    EXPECT_EQ(t, 5.0);
    EXPECT_NEAR(NV_Ith_S(y, 0), std::exp(-4.0), 1e-5);
  }
}
