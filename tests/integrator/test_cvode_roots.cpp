// Root finding: location, reporting, crossings from zero, the search methods and the
// failure paths.
#include <functional>

#include "cvode_fixture.h"
#include "integrator/CVodeInternal.h"

using namespace cvtest;

namespace {

// Root functions given as lambdas of t; counts calls per mode.
struct Roots {
  std::vector<std::function<double(double)>> g;
  int calls[3] = {0, 0, 0};
  int failAfter = -1;  // mode-0 call count after which g fails
  static int Eval(double t, N_Vector, double* gout, void* data, int mode) {
    auto* self = static_cast<Roots*>(data);
    self->calls[mode]++;
    if (mode != 0) return 0;
    for (size_t i = 0; i < self->g.size(); ++i) gout[i] = self->g[i](t);
    if (self->failAfter >= 0 && self->calls[0] > self->failAfter) return 1;
    return 0;
  }
};

struct RootRun {
  Context ctx;
  Integrator in;
  Roots roots;
  std::vector<int> signs;
  N_Vector y;
  explicit RootRun(std::vector<std::function<double(double)>> g) {
    roots.g = std::move(g);
    signs.assign(roots.g.size(), 7);
    y = ctx.Vector({1.0});
    EXPECT_EQ(in.Setup(Decay, 0.0, y, 1e-6, 1e-10), 0);
    EXPECT_EQ(CVodeRootInit(in.mem, static_cast<int>(roots.g.size()), Roots::Eval, &roots), 0);
    CVodeSetRootSigns(in.mem, signs.data());
  }
  // One-step calls until a root or the end time; returns the last flag.
  // `lastCallEvals` counts the evaluations of the last call (step end plus search).
  int lastCallEvals = 0;
  int Run(double tEnd, double* t) {
    int flag;
    do {
      const int before = roots.calls[0];
      flag = CVode(in.mem, tEnd, y, t, CV_ONE_STEP);
      lastCallEvals = roots.calls[0] - before;
    } while (flag == CV_SUCCESS && *t < tEnd);
    return flag;
  }
};

}  // namespace

TEST(CVodeRoots, LocatesACrossingWithFewEvaluations) {
  RootRun r({[](double t) { return t * t - 0.3; }});
  double t = 0;
  ASSERT_EQ(r.Run(2.0, &t), CV_ROOT_RETURN);
  const double root = std::sqrt(0.3);
  EXPECT_EQ(r.signs[0], -1);  // written by the start check
  EXPECT_GE(t, root);
  EXPECT_LE(t - root, r.in.mem->rootTolerance);
  EXPECT_EQ(r.in.mem->rootTolerance,
            10 * (std::nextafter(std::fabs(r.in.mem->tcur) + std::fabs(r.in.mem->h), 1e300) -
                  (std::fabs(r.in.mem->tcur) + std::fabs(r.in.mem->h))));
  EXPECT_NEAR(NV_Ith_S(r.y, 0), std::exp(-t), 1e-5);  // the state at the root
  int info = -1, counter = -1, evals = 0;
  CVodeGetRootInfo(r.in.mem, &info);
  CVodeGetRootCounters(r.in.mem, &counter);
  CVodeGetNumGEvals(r.in.mem, &evals);
  EXPECT_EQ(info, 1);
  EXPECT_EQ(counter, 1);
  EXPECT_EQ(evals, r.roots.calls[0]);
  // Secant and quadratic steps: a handful of trial points, far fewer than bisection.
  EXPECT_LE(r.lastCallEvals, 8);
  EXPECT_EQ(r.roots.calls[2], 1);
  EXPECT_EQ(CVodeGetNumRootLocations(r.in.mem), 0);

  // The next one-step call returns the step's end without stepping.
  const int steps = r.in.mem->numSteps;
  ASSERT_EQ(CVode(r.in.mem, 2.0, r.y, &t, CV_ONE_STEP), CV_SUCCESS);
  EXPECT_EQ(r.in.mem->numSteps, steps);
  EXPECT_EQ(t, r.in.mem->tcur);
  ASSERT_EQ(CVode(r.in.mem, 2.0, r.y, &t, CV_ONE_STEP), CV_SUCCESS);
  EXPECT_EQ(r.in.mem->numSteps, steps + 1);
}

TEST(CVodeRoots, NearestSecantZeroLeadsAndCountersGrow) {
  RootRun r({[](double t) { return t - 0.7; }, [](double t) { return 0.4 - t; },
             [](double t) { return std::cos(20 * t) + 2; }});
  double t = 0;
  ASSERT_EQ(r.Run(2.0, &t), CV_ROOT_RETURN);
  EXPECT_NEAR(t, 0.4, 1e-12);
  int info[3], counters[3];
  CVodeGetRootInfo(r.in.mem, info);
  EXPECT_EQ(info[0], 0);
  EXPECT_EQ(info[1], 1);
  EXPECT_EQ(info[2], 0);
  ASSERT_EQ(r.Run(2.0, &t), CV_ROOT_RETURN);
  EXPECT_NEAR(t, 0.7, 1e-12);
  CVodeGetRootInfo(r.in.mem, info);
  CVodeGetRootCounters(r.in.mem, counters);
  EXPECT_EQ(info[0], 1);
  EXPECT_EQ(info[1], 0);
  EXPECT_EQ(counters[0], 1);
  EXPECT_EQ(counters[1], 1);
  EXPECT_EQ(counters[2], 0);
}

TEST(CVodeRoots, CrossedTable) {
  struct Case {
    int recorded, atHigh;
    double low, value;
    int crossed;
  };
  const Case cases[] = {
      {0, 1, -1.0, 1.0, 1},  {0, 1, 1.0, -1.0, 1},  {0, 1, 1.0, 2.0, 0},  {0, 1, -1.0, 0.0, 0},
      {-1, 1, 0.0, 1.0, 1},  {1, 1, 0.0, 1.0, 0},   {1, -1, 0.0, -1.0, 1}, {-1, -1, 0.0, -1.0, 0},
      {0, 1, 0.0, 1.0, 1},   {0, -1, 0.0, -1.0, 1}, {0, 1, 0.0, -1.0, 0},  {0, 0, 0.0, 1.0, 0},
      {-1, 1, 0.0, 0.0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CVRootCrossed(c.recorded, c.atHigh, c.low, c.value), c.crossed)
        << c.recorded << " " << c.atHigh << " " << c.low << " " << c.value;
}

TEST(CVodeRoots, FunctionsZeroAtTheStart) {
  // Zero until t = 0.3, then positive: recorded sign 0 at the start counts the departure.
  auto ramp = [](double t) { return t > 0.3 ? t - 0.3 : 0.0; };
  {
    RootRun r({ramp});
    double t = 0;
    ASSERT_EQ(r.Run(1.0, &t), CV_ROOT_RETURN);
    EXPECT_EQ(r.signs[0], 0);  // the start check recorded 0
    EXPECT_GT(t, 0.3);
    EXPECT_LT(t - 0.3, 1e-12);
  }
  for (int recorded : {-1, 1}) {
    RootRun r({ramp});
    double t = 0;
    ASSERT_EQ(CVode(r.in.mem, 1.0, r.y, &t, CV_ONE_STEP), CV_SUCCESS);
    ASSERT_LT(t, 0.3);
    r.signs[0] = recorded;
    const int flag = r.Run(1.0, &t);
    if (recorded < 0) {
      ASSERT_EQ(flag, CV_ROOT_RETURN);
      EXPECT_LT(t - 0.3, 1e-12);
    } else {
      EXPECT_EQ(flag, CV_SUCCESS);
      EXPECT_GE(t, 1.0);
    }
  }
  // A sign +1 or -1 recorded before the start survives the start check of a function
  // that is exactly zero there: only leaving zero against it is a root.
  for (int recorded : {-1, 1})
    for (double direction : {-1.0, 1.0}) {
      RootRun r({[direction, ramp](double t) { return direction * ramp(t); }});
      r.signs[0] = recorded;
      double t = 0;
      const int flag = r.Run(1.0, &t);
      EXPECT_EQ(r.signs[0], recorded);
      if (recorded * direction < 0) {
        ASSERT_EQ(flag, CV_ROOT_RETURN) << recorded << " " << direction;
        EXPECT_GT(t, 0.3);
        EXPECT_LT(t - 0.3, 1e-12);
      } else {
        EXPECT_EQ(flag, CV_SUCCESS) << recorded << " " << direction;
        EXPECT_GE(t, 1.0);
      }
    }
}

TEST(CVodeRoots, HardFunctionsConvergeByIllinoisAndWeightedSplits) {
  // A jump: no interpolation step can find it; the bracket still closes to the tolerance.
  RootRun jump({[](double t) { return t < 0.55 ? -1.0 : 1.0; }});
  double t = 0;
  ASSERT_EQ(jump.Run(2.0, &t), CV_ROOT_RETURN);
  EXPECT_GE(t, 0.55);
  EXPECT_LE(t - 0.55, jump.in.mem->rootTolerance);
  EXPECT_LT(jump.lastCallEvals, 120);
  // A strongly convex function on which plain regula falsi would stall at one end.
  RootRun convex({[](double t) { return std::expm1(40.0 * t - 12.3456789); }});
  ASSERT_EQ(convex.Run(2.0, &t), CV_ROOT_RETURN);
  EXPECT_LE(t - 12.3456789 / 40, convex.in.mem->rootTolerance);
  EXPECT_GT(t, 12.3456789 / 40 - 1e-15);
  EXPECT_LT(convex.lastCallEvals, 25);
}

TEST(CVodeRoots, QuadraticStepFallsBackToSecantOnCollinearPoints) {
  Context ctx;
  Integrator in;
  N_Vector y = ctx.Vector({1.0});
  ASSERT_EQ(in.Setup(Decay, 0.0, y, 1e-6, 1e-10), 0);
  Roots roots;
  roots.g = {[](double t) { return t; }};
  ASSERT_EQ(CVodeRootInit(in.mem, 1, Roots::Eval, &roots), 0);
  IntegratorMemory* m = in.mem;
  m->rootLow = 0.0, m->rootHigh = 1.0, m->gLow[0] = -1.0, m->gHigh[0] = 3.0;
  double trial = 0;
  // P2 on the line through the bracket ends: the secant point.
  m->quadraticPoints[2][0] = 0.5, m->quadraticPoints[2][1] = 1.0;
  EXPECT_EQ(CVQuadraticRootStep(m, 0, 0, &trial), -1);
  EXPECT_EQ(trial, 0.25);
  // Off the line: the zero of the parabola through the three points.
  m->quadraticPoints[2][0] = 0.5, m->quadraticPoints[2][1] = 0.5;
  EXPECT_EQ(CVQuadraticRootStep(m, 0, 0, &trial), 1);
  // g = -1 + 2t + 2t^2 (through (0,-1), (0.5,0.5), (1,3)): zero at (sqrt(3)-1)/2.
  EXPECT_NEAR(trial, (std::sqrt(3.0) - 1) / 2, 1e-14);
  // Illinois weight: alpha scales the low end's value in the secant.
  EXPECT_EQ(CVSecantRootStep(m, 0.5, 0, &trial), 1);
  EXPECT_DOUBLE_EQ(trial, 1.0 - 3.0 / 3.5);
  // Weighted split: alpha / (alpha + 1) of the bracket from the low end.
  EXPECT_DOUBLE_EQ(CVWeightedRootStep(m, 1.0), 0.5);
  EXPECT_DOUBLE_EQ(CVWeightedRootStep(m, 3.0), 0.75);
  EXPECT_DOUBLE_EQ(CVWeightedRootStep(m, 0.25), 0.2);
  // A secant beyond the bracket is clamped to the next double inside it.
  m->gLow[0] = -1.0, m->gHigh[0] = -1e-300;
  EXPECT_EQ(CVSecantRootStep(m, 4.0, 0, &trial), -1);
  EXPECT_EQ(trial, std::nextafter(1.0, 0.0));
}

TEST(CVodeRoots, EmptyBracketReturnsAtOnce) {
  Context ctx;
  Integrator in;
  N_Vector y = ctx.Vector({1.0});
  ASSERT_EQ(in.Setup(Decay, 0.0, y, 1e-6, 1e-10), 0);
  Roots roots;
  roots.g = {[](double) { return 1.0; }, [](double) { return 1.0; }};
  ASSERT_EQ(CVodeRootInit(in.mem, 2, Roots::Eval, &roots), 0);
  int signs[2] = {0, 0};
  CVodeSetRootSigns(in.mem, signs);
  IntegratorMemory* m = in.mem;
  m->rootLow = m->rootHigh = 0.25;
  m->gLow[0] = -1.0, m->gHigh[0] = 2.0;
  m->gLow[1] = 3.0, m->gHigh[1] = 4.0;
  EXPECT_EQ(CVLocateRoot(m), 1);
  EXPECT_EQ(m->rootTime, 0.25);
  EXPECT_EQ(m->rootsFound[0], 1);
  EXPECT_EQ(m->rootsFound[1], 0);
  EXPECT_EQ(roots.calls[1] + roots.calls[2], 0);
  EXPECT_EQ(m->rootCounters[0], 0);
}

TEST(CVodeRoots, InitSetAndSwitchOff) {
  Context ctx;
  Integrator in;
  N_Vector y = ctx.Vector({1.0});
  ASSERT_EQ(in.Setup(Decay, 0.0, y, 1e-6, 1e-10), 0);
  Roots roots;
  roots.g = {[](double t) { return t - 0.5; }, [](double t) { return t - 0.6; }};
  const int rw = in.mem->realWorkspace, iw = in.mem->intWorkspace;
  ASSERT_EQ(CVodeRootInit(in.mem, 2, Roots::Eval, &roots), 0);
  EXPECT_EQ(in.mem->realWorkspace, rw + 6);
  EXPECT_EQ(in.mem->intWorkspace, iw + 2);
  EXPECT_EQ(in.mem->numActiveRoots, -1);
  // A NULL function switches root finding off: count 0, no arrays.
  EXPECT_EQ(CVodeRootInit(in.mem, 2, nullptr, nullptr), CV_ILL_INPUT);
  EXPECT_EQ(in.LastText(), "g = NULL illegal.");
  EXPECT_EQ(in.mem->numRootFunctions, 0);
  EXPECT_EQ(in.mem->gLow, nullptr);
  EXPECT_EQ(in.mem->rootCounters, nullptr);
  EXPECT_EQ(in.mem->realWorkspace, rw);
  EXPECT_EQ(CVodeRootInit(in.mem, 3, nullptr, nullptr), CV_ILL_INPUT);
  EXPECT_EQ(in.mem->numRootFunctions, 0);
  double t = 0;
  EXPECT_EQ(CVode(in.mem, 1.0, y, &t, CV_NORMAL), CV_SUCCESS);  // integrates without roots
  EXPECT_EQ(roots.calls[0], 0);
  // A count without the sign array cannot search.
  ASSERT_EQ(CVodeRootInit(in.mem, 2, Roots::Eval, &roots), 0);
  EXPECT_EQ(CVode(in.mem, 2.0, y, &t, CV_NORMAL), CV_ILL_INPUT);
  EXPECT_EQ(CVodeRootInit(in.mem, 0, Roots::Eval, &roots), 0);
  EXPECT_EQ(in.mem->rootFunction, nullptr);
  EXPECT_EQ(CVodeSetEpsilon(in.mem, -1e-9), 0);
  EXPECT_EQ(in.mem->epsilon, 1e-9);
  EXPECT_EQ(CVodeSetHysteresis(in.mem, 1), 0);
  EXPECT_EQ(in.mem->hysteresis, 1);
  EXPECT_EQ(CVodeSetRootSigns(nullptr, nullptr), CV_MEM_NULL);
}

TEST(CVodeRoots, RootFunctionFailures) {
  {
    RootRun r({[](double t) { return t - 0.5; }});
    r.roots.failAfter = 0;
    double t = 0;
    EXPECT_EQ(CVode(r.in.mem, 1.0, r.y, &t, CV_ONE_STEP), CV_RTFUNC_FAIL);
    EXPECT_EQ(r.in.LastText(), "At t = 0, the rootfinding routine failed in an unrecoverable manner.");
    EXPECT_EQ(r.in.messages.back().function, "CVRcheck1");
  }
  {
    // Failing inside the search ends it with an error instead of bracketing on stale values.
    RootRun r({[](double t) { return t - 0.5; }});
    double t = 0;
    int flag;
    while ((flag = CVode(r.in.mem, 2.0, r.y, &t, CV_ONE_STEP)) == CV_SUCCESS && t < 0.5)
      r.roots.failAfter = r.roots.calls[0] + 1;  // the step end succeeds, the first trial fails
    EXPECT_EQ(flag, CV_RTFUNC_FAIL);
    EXPECT_EQ(r.in.messages.back().function, "CVRcheck3");
    EXPECT_EQ(r.roots.calls[2], 1);  // the search was closed
  }
  {
    // Failing at a step's end: the output holds that end, as after every step.
    RootRun r({[](double t) { return t - 5.0; }});
    double t = 0;
    ASSERT_EQ(CVode(r.in.mem, 2.0, r.y, &t, CV_ONE_STEP), CV_SUCCESS);
    r.roots.failAfter = r.roots.calls[0];
    EXPECT_EQ(CVode(r.in.mem, 2.0, r.y, &t, CV_ONE_STEP), CV_RTFUNC_FAIL);
    EXPECT_EQ(r.in.messages.back().function, "CVRcheck3");
    EXPECT_EQ(r.in.mem->numSteps, 2);
    EXPECT_EQ(NV_Ith_S(r.y, 0), NV_Ith_S(r.in.mem->history[0], 0));
  }
}

TEST(CVodeRoots, NotANumberInsideTheSearchEndsItWithAnError) {
  static bool poisoned;
  poisoned = false;
  RootRun r({[](double t) { return poisoned ? std::nan("") : t - 0.5; }});
  double t = 0;
  int flag;
  while ((flag = CVode(r.in.mem, 2.0, r.y, &t, CV_ONE_STEP)) == CV_SUCCESS && t < 0.5) {
  }
  // Only reached when the step over the root was taken before poisoning; poison the
  // search by re-running it from the stored bracket.
  ASSERT_EQ(flag, CV_ROOT_RETURN);
  IntegratorMemory* m = r.in.mem;
  m->rootLow = 0.0;
  m->gLow[0] = -0.5;
  m->rootHigh = m->tcur;
  m->gHigh[0] = m->tcur - 0.5;
  poisoned = true;
  EXPECT_EQ(CVLocateRoot(m), CV_RTFUNC_FAIL);
}

TEST(CVodeRoots, NormalModeSearchesUpToTout) {
  RootRun r({[](double t) { return t - 0.5; }});
  double t = 0;
  EXPECT_EQ(CVode(r.in.mem, 0.45, r.y, &t, CV_NORMAL), CV_SUCCESS);
  EXPECT_EQ(t, 0.45);
  EXPECT_EQ(CVode(r.in.mem, 2.0, r.y, &t, CV_NORMAL), CV_ROOT_RETURN);
  EXPECT_GE(t, 0.5);
  EXPECT_LE(t - 0.5, r.in.mem->rootTolerance);
  int info = 0;
  CVodeGetRootInfo(r.in.mem, &info);
  EXPECT_EQ(info, 1);
  EXPECT_EQ(CVode(r.in.mem, 2.0, r.y, &t, CV_NORMAL), CV_SUCCESS);
  EXPECT_EQ(t, 2.0);
}
