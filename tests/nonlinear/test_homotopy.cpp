/*
 * Runs the homotopy continuation on small models with known solution paths and checks its setup,
 * norms, tangent, corrector and messages. A test builds a HomotopyFixture around a model callback,
 * calls Init, and then runs either the full path with Continue or a single routine on hand-filled
 * workspace fields. The callback learns its part from the phase: 1 is the start point, 2 a point
 * on the path, 0 the final computation. The fixture's reals hold lambda at index 0 and the
 * unknowns from index 1, while visits keeps the model calls that the assertions read back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "nonlinear/EquationBlock.h"
#include "nonlinear/HomotopyFixture.h"
#include "nonlinear/LapackBindings.h"

using namespace nltest;

namespace {

// Matches a substring, so a test can check the fixed part of a message and leave a computed number
// at its end open.
bool AnyContains(const std::vector<std::string>& messages, const std::string& part) {
  for (auto& m : messages)
    if (m.find(part) != std::string::npos) return true;
  return false;
}

// Only calls in phase 2 count, so neither the start point nor the final computation can satisfy
// it. The tolerance admits the rounding of summed steps: 0.2 + 0.4 gives 0.6000000000000001 in
// double.
bool Visited(const HomotopyFixture& f, double lambda, double tol = 1e-9) {
  for (auto& v : f.visits)
    if (v.phase == 2 && std::fabs(v.lambda - lambda) < tol) return true;
  return false;
}

// Newton on a scalar function for the model's own start values.
double SolveScalar(const std::function<double(double)>& g, double x) {
  // If the cap ends the loop, the last iterate is returned without notice, so callers have to
  // start near the root.
  for (int i = 0; i < 100; ++i) {
    // The increment grows with |x| so that x + h still differs from x for large values; the floor
    // of 1 keeps it at 1e-7 near zero.
    const double h = 1e-7 * std::max(1.0, std::fabs(x));
    const double d = (g(x + h) - g(x)) / h;
    const double dx = g(x) / d;
    x -= dx;
    // Tested after the update, so the last correction is kept. The limit is relative for |x| above
    // 1 and absolute below.
    if (std::fabs(dx) < 1e-15 * std::max(1.0, std::fabs(x))) break;
  }
  return x;
}

// A model with one unknown x and the residual r(x, lambda); at the start point
// it sets x to start, and at the final point (phase 0) it solves its equation
// from the predicted value, as a model's own initial-equation solver does.
ModelBody Scalar(std::function<double(double, double)> r, double start) {
  // Captured by value, because the returned body is called long after this function has ended.
  return [r, start](ModelView& m) {
    if (m.phase() == 1) m.x(0) = start;
    if (m.phase() == 0) {
      const double l = m.lambda();
      m.x(0) = SolveScalar([&](double x) { return r(x, l); }, m.x(0));
    }
    // Comes after the assignments above, so the residual belongs to the x this call leaves behind.
    // The links are null without a homotopy workspace, hence the test of the pointer.
    if (m.residuals() != nullptr) m.residuals()[0] = r(m.x(0), m.lambda());
    return 0;
  };
}

}  // namespace

TEST(HomotopySetup, DefaultsWorkspaceAndLinks) {
  HomotopyFixture f(3, 2, 2, [](ModelView&) { return 0; });
  f.reals = {0.25, 5.0, 6.0};
  ASSERT_EQ(f.Init(1e-6), 0);
  EXPECT_EQ(f.reals[0], 1.0);  // plain computation runs at lambdaHomotopy = 1
  const HomotopySettings& s = f.settings;
  EXPECT_EQ(s.minStep, 1e-8);
  EXPECT_EQ(s.maxStep, 10.0);
  EXPECT_EQ(s.initialStep, 0.2);
  EXPECT_EQ(s.maxSteps, 1000u);
  EXPECT_EQ(s.maxRetries, 10u);
  EXPECT_EQ(s.maxEventPasses, 1000);
  EXPECT_EQ(s.maxIterations, 20u);
  // The tolerance passed to Init arrives here unchanged.
  EXPECT_EQ(s.absTol, 1e-6);
  EXPECT_EQ(s.gaussNewtonTolerance, 1e-5);
  const HomotopyWorkspace& h = f.homotopy;
  EXPECT_EQ(h.n, 3u);
  EXPECT_EQ(h.m, 2);
  EXPECT_EQ(h.weights[2], 1.0);
  EXPECT_EQ(h.rangeLow[1], -1.0);
  EXPECT_EQ(h.weightFloor[0], 2.220446049250313e-16);
  EXPECT_GT(h.svdWorkLength, 0);
  // The solver works directly on the homotopy's Jacobian. Its right-hand side also receives the
  // solution, so ldb is the larger of 2 residuals and 3 variables.
  EXPECT_EQ(h.leastSquares.a, h.jacobian);
  EXPECT_EQ(h.leastSquares.ldb, 3);
  // The links point at the new workspace before the plain call.
  EXPECT_EQ(f.workspace->residuals, h.residuals);
  EXPECT_EQ(f.workspace->jacobian, h.jacobian);
  ASSERT_NE(f.workspace->variableBounds, nullptr);
  EXPECT_EQ(f.workspace->variableBounds->anyBounds, 0);
  // After this call the three links must be null, so that nothing reaches the freed arrays through
  // the workspace.
  FreeHomotopy(f.workspace.get(), &f.homotopy);
  f.initialised = false;
  EXPECT_EQ(f.workspace->residuals, nullptr);
  EXPECT_EQ(f.workspace->jacobian, nullptr);
  EXPECT_EQ(f.workspace->variableBounds, nullptr);
}

// The variable count includes lambda, so 2 variables leave one unknown and 3 residuals are too
// many. Init returns 1 but has still set lambda to 1 for the plain computation.
TEST(HomotopySetup, MoreResidualsThanVariablesIsRefused) {
  HomotopyFixture f(2, 3, 0, [](ModelView&) { return 0; });
  EXPECT_EQ(f.Init(), 1);
  EXPECT_EQ(f.reals[0], 1.0);
  const std::string text =
      "Error: The homotopy cannot be set up with 3 residuals for 2 homotopy variables (at most one residual per "
      "variable).\n";
  EXPECT_EQ(f.Messages().back(), text);
  // With the list emptied, the next text can only come from Continue, which has to refuse again
  // before it calls the model.
  ClearMessages(&f.partition->context);
  UseFixture use(f);
  EXPECT_EQ(f.Continue(), 1);
  EXPECT_EQ(f.Messages().back(), text);
  EXPECT_TRUE(f.visits.empty());
}

TEST(HomotopyNorms, WeightedAndToleranceNorms) {
  const double x[] = {3, 4}, w[] = {1, 1};
  EXPECT_EQ(WeightedNorm(x, w, 2), 5.0);
  // Squaring 1e308 overflows to infinity, so a plain sum of squares would fail here although the
  // result, about 1.414e308, is still representable.
  const double big[] = {1e308, 1e308};
  EXPECT_NEAR(WeightedNorm(big, w, 2) / 1e308, std::sqrt(2.0), 1e-15);
  HomotopySettings s{};
  SetHomotopyDefaults(&s, 1e-3, 1e-2);
  const double zero[] = {0, 0}, one[] = {0, 2}, ref[] = {7, 10, 50};
  EXPECT_EQ(ToleranceWeightedNorm(&s, zero, ref, 2, 1), 0.0);
  // The last argument shifts the reference by one entry, which leaves out ref[0]. The 2 is
  // therefore weighed by ref[2] = 50 and divided by 50 * 0.01 + 0.001 = 0.501.
  EXPECT_DOUBLE_EQ(ToleranceWeightedNorm(&s, one, ref, 2, 1), 2.0 / (50 * 1e-2 + 1e-3));
  // A zero absolute tolerance at a zero reference stays finite.
  SetHomotopyDefaults(&s, 0.0, 1e-2);
  const double zref[] = {0, 0};
  EXPECT_TRUE(std::isfinite(ToleranceWeightedNorm(&s, one, zref, 2, 0)));
  EXPECT_DOUBLE_EQ(AngleBetweenTangents(x, x, w, 2), 0.0);
  // The angle respects orientation: a reversed tangent is half a turn away, not the same line.
  const double neg[] = {-3, -4};
  EXPECT_DOUBLE_EQ(AngleBetweenTangents(x, neg, w, 2), 3.14159265358979323846);
}

TEST(HomotopyContinuation, ModelWithoutResidualsEndsWithTheTangentTexts) {
  // The gearbox's shape: lambdaHomotopy alone, no residuals.
  HomotopyFixture f(1, 0, 0, [](ModelView&) { return 0; });
  ASSERT_EQ(f.Init(1e-5), 0);
  EXPECT_EQ(f.reals[0], 1.0);
  UseFixture use(f);
  // The count is not reset between tests, so it is compared with its value before the run.
  const long before = gb::lapack::IllegalArgumentCount();
  // An illegal LAPACK argument would print to stdout and raise the count. Both must stay
  // unchanged, so the failure has to be reported without a bad call.
  testing::internal::CaptureStdout();
  EXPECT_EQ(f.Continue(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(gb::lapack::IllegalArgumentCount(), before);
  auto messages = f.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "Error: SVD decomposition fails for lambdaHomotopy = 0.\n");
  EXPECT_EQ(messages[1], "Error: Tangent computation fails for lambdaHomotopy=0.0.\n");
  // The text begins with "Error:", yet the message is filed at warning level.
  EXPECT_EQ(f.partition->context.messages[f.partition->context.newestMessage].level, RuntimeMessageWarning);
}

// Only the start point call fails, and only through its return value, so the text checked here has
// to come from the continuation itself.
TEST(HomotopyContinuation, FailingStartPoint) {
  HomotopyFixture f(2, 1, 0, [](ModelView& m) { return m.phase() == 1 ? 1 : 0; });
  f.Init();
  UseFixture use(f);
  EXPECT_EQ(f.Continue(), 1);
  EXPECT_EQ(f.Messages().back(),
            "Error: Cannot compute consistent initial values of the start point of the curve for lambdaHomotopy=0.0.\n");
}

TEST(HomotopyContinuation, LambdaIndependentSolutionDoublesTheStep) {
  HomotopyFixture f(2, 1, 0, Scalar([](double x, double) { return x - 2.0; }, 2.0));
  f.Init();
  UseFixture use(f);
  ASSERT_EQ(f.Continue(), 0) << (f.Messages().empty() ? "" : f.Messages().back());
  EXPECT_EQ(f.reals[0], 1.0);
  EXPECT_NEAR(f.reals[1], 2.0, 1e-12);
  // Steps of 0.2 and 0.4, then the step from 0.6 cut by the end overshoot to 1.01 * 0.4.
  EXPECT_TRUE(Visited(f, 0.2));
  EXPECT_TRUE(Visited(f, 0.6));
  EXPECT_TRUE(Visited(f, 1.004));
  // Another doubling to 0.8 would have led from 0.6 to 1.4. The wider tolerance makes this
  // negative check stricter, not looser.
  EXPECT_FALSE(Visited(f, 1.4, 1e-6));
  // The continuation has to leave the context in the final phase with event mode on.
  EXPECT_EQ(f.partition->context.homotopyPhase, 0);
  EXPECT_EQ(f.partition->context.eventMode, 1);
  EXPECT_TRUE(f.Messages().empty());
}

TEST(HomotopyContinuation, FixtureModelsReachLambdaOne) {
  struct Case {
    const char* name;
    std::function<double(double, double)> r;
    double start, end;
  };
  // At lambda 0 and 1 this cubic has a single real root, about -2.28 and 2.28, so Newton from -2.5
  // and 2.5 finds the right ends. Between lambda 0.3 and 0.7 it has three roots, and the path
  // can't be followed by raising lambda alone.
  auto fold = [](double x, double l) { return 0.1 * (x * x * x - 3 * x) + 0.5 - l; };
  std::vector<Case> cases = {
      {"linear", [](double x, double l) { return x - 3 * l - 1; }, 1.0, 4.0},
      {"cubic", [](double x, double l) { return x * x * x + x - 10 * l; }, 0.0, 2.0},
      {"fold", fold, SolveScalar([&](double x) { return fold(x, 0.0); }, -2.5),
       SolveScalar([&](double x) { return fold(x, 1.0); }, 2.5)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    HomotopyFixture f(2, 1, 0, Scalar(c.r, c.start));
    f.Init();
    UseFixture use(f);
    ASSERT_EQ(f.Continue(), 0) << (f.Messages().empty() ? "" : f.Messages().back());
    EXPECT_EQ(f.reals[0], 1.0);
    EXPECT_NEAR(f.reals[1], c.end, 1e-6);
  }
}

TEST(HomotopyContinuation, FoldTurnsBackThroughLowerLambda) {
  auto fold = [](double x, double l) { return 0.1 * (x * x * x - 3 * x) + 0.5 - l; };
  HomotopyFixture f(2, 1, 0, Scalar(fold, SolveScalar([&](double x) { return fold(x, 0.0); }, -2.5)));
  f.Init();
  UseFixture use(f);
  ASSERT_EQ(f.Continue(), 0);
  // The path passed the fold at lambda 0.7 and the turn at 0.3.
  bool above = false, belowAfter = false;
  for (auto& v : f.visits) {
    if (v.phase != 2) continue;
    // The flag stays set once lambda has come near the fold, so the low lambdas at the start of
    // the path don't count as a return. The limits 0.65 and 0.35 lie inside the turning points,
    // because the visited points need not hit 0.7 and 0.3 exactly.
    if (v.lambda > 0.65) above = true;
    if (above && v.lambda < 0.35) belowAfter = true;
  }
  EXPECT_TRUE(belowAfter);
}

// Neither direction can succeed. To the right lambda peaks at x = 0, to the left it falls at once,
// and lambda = 1 would need x^2 to be negative.
TEST(HomotopyContinuation, WrongDirectionIsTurnedOnceThenFails) {
  // lambda = 0.3 - 0.3 x^2: from x = -1 the path rises to 0.3 and falls for ever.
  HomotopyFixture f(2, 1, 0, Scalar([](double x, double l) { return 0.3 - 0.3 * x * x - l; }, -1.0));
  f.Init();
  UseFixture use(f);
  EXPECT_EQ(f.Continue(), 1);
  EXPECT_EQ(f.Messages().back(), "Error: The embedding path goes in the wrong embedding parameter direction.");
}

TEST(HomotopyContinuation, NoStepsAllowed) {
  HomotopyFixture f(2, 1, 0, Scalar([](double x, double l) { return x - l; }, 0.0));
  f.Init();
  // Set after Init, which fills in the default of 1000 steps.
  f.settings.maxSteps = 0;
  UseFixture use(f);
  EXPECT_EQ(f.Continue(), 1);
  EXPECT_EQ(f.Messages().back(), "Error: Homotopy fails after 0 steps (lambdaHomotopy=0).\n");
}

TEST(HomotopyContinuation, EventsOnThePathArePassed) {
  // The zero crossing x - 1.5 changes sign on the way; the event pass records it.
  HomotopyFixture f(2, 1, 1, [](ModelView& m) {
    // The path solves x^3 + x = 10 lambda, so x reaches 1.5 at lambda = 4.875 / 10 = 0.4875 and
    // ends at x = 2.
    if (m.phase() == 1) m.x(0) = 0.0;
    if (m.phase() == 0) m.x(0) = SolveScalar([](double x) { return x * x * x + x - 10; }, m.x(0));
    const double x = m.x(0);
    if (m.residuals() != nullptr) m.residuals()[0] = x * x * x + x - 10 * m.lambda();
    m.partition.zeroCrossings.values[0] = x - 1.5;
    // The discrete value changes in event mode only. Between event passes it keeps its old value
    // even when x has already crossed 1.5.
    if (m.eventMode()) m.partition.discrete.reals[0] = x > 1.5 ? 1.0 : 0.0;
    return 0;
  });
  f.Init();
  UseFixture use(f);
  ASSERT_EQ(f.Continue(), 0) << (f.Messages().empty() ? "" : f.Messages().back());
  EXPECT_NEAR(f.reals[1], 2.0, 1e-6);
  EXPECT_EQ(f.discrete[0], 1.0);
  EXPECT_EQ(f.pre[0], 1.0);  // pre values stored after the event pass
  // The final computation could also set the discrete value, so only event passes in phase 2 prove
  // that the crossing was handled on the path.
  int eventPasses = 0;
  for (auto& v : f.visits)
    if (v.phase == 2 && v.eventMode == 1) ++eventPasses;
  EXPECT_GE(eventPasses, 1);
}

TEST(HomotopyContinuation, BoundsDampTheTrialStep) {
  // x = 1 - 2 lambda with a lower bound -1.5: the tangent of length maxStep
  // crosses the bound and is damped, the path still reaches lambda 1.
  HomotopyFixture f(2, 1, 0, [](ModelView& m) {
    // Index 1 is x, as index 0 belongs to lambda. The end value -1 lies inside the bound, which
    // the line would meet only at lambda 1.25.
    VariableBounds* b = m.workspace.variableBounds;
    b->anyBounds = 1;
    b->hasMin[1] = 1;
    b->min[1] = -1.5;
    b->names[1] = "x";
    if (m.phase() == 1) m.x(0) = 1.0;
    if (m.residuals() != nullptr) m.residuals()[0] = m.x(0) - 1.0 + 2.0 * m.lambda();
    return 0;
  });
  f.Init();
  UseFixture use(f);
  ASSERT_EQ(f.Continue(), 0) << (f.Messages().empty() ? "" : f.Messages().back());
  // This model solves nothing in phase 0, so the value checked is the one the continuation itself
  // delivers.
  EXPECT_NEAR(f.reals[1], -1.0, 1e-9);
  EXPECT_TRUE(AnyContains(f.Messages(), " is below the minimum (-1.5) of the Embedding state x (Damping factor: "));
}

TEST(HomotopyCorrector, DampByVariableBoundsHalvesTheDistance) {
  HomotopyFixture f(2, 1, 0, [](ModelView&) { return 0; });
  f.Init();
  VariableBounds* b = f.workspace->variableBounds;
  b->anyBounds = 1;
  b->hasMin[1] = 1;
  b->min[1] = 0.0;
  b->names[1] = "v";
  f.reals[1] = 1.0;
  const double direction[] = {0.0, -4.0};
  DampByVariableBounds(f.partition.get(), f.workspace.get(), &f.homotopy, direction);
  // The full step leads from 1 to 1 - 4 = -3. Half of the distance to the bound is allowed, 0.5 /
  // 4 = 0.125, so the damped step would end at 0.5.
  EXPECT_EQ(f.homotopy.boundsDamping, 0.125);
  EXPECT_EQ(f.Messages().back(),
            "The value -3 is below the minimum (0) of the Embedding state v (Damping factor: 0.125).");
}

TEST(HomotopyCorrector, KernelOrthogonalToLambdaCyclesThroughKernelVectors) {
  // r = lambda: the kernel is spanned by the x directions only.
  HomotopyFixture f(3, 1, 0, [](ModelView& m) {
    if (m.residuals() != nullptr) m.residuals()[0] = m.lambda();
    return 0;
  });
  f.Init();
  UseFixture use(f);
  f.reals = {0.0, 0.0, 0.0};
  std::vector<std::vector<double>> tangents;
  for (int call = 0; call < 5; ++call) {
    // Clearing the tangent makes each call start alike, so a different result can't stem from the
    // previous tangent.
    f.homotopy.tangent[0] = f.homotopy.tangent[1] = f.homotopy.tangent[2] = 0.0;
    EvaluateHomotopySystem(f.partition.get(), f.workspace.get(), &f.homotopy, f.interfaces.data());
    ASSERT_EQ(ComputeTangent(f.partition.get(), f.workspace.get(), &f.homotopy, &f.settings, f.interfaces.data()), 0);
    EXPECT_EQ(f.homotopy.kernelDimension, 2);
    tangents.push_back({f.homotopy.tangent[0], f.homotopy.tangent[1], f.homotopy.tangent[2]});
  }
  // Each kernel vector serves two calls in a row, and the fifth call is back at the first one: a,
  // a, b, b, a.
  EXPECT_EQ(tangents[0], tangents[1]);
  EXPECT_NE(tangents[1], tangents[2]);
  EXPECT_EQ(tangents[2], tangents[3]);
  EXPECT_EQ(tangents[4], tangents[0]);
  // The Jacobian row is (1, 0, 0), so a kernel vector has no lambda component.
  for (auto& t : tangents) EXPECT_NEAR(std::fabs(t[0]), 0.0, 1e-12);
}

TEST(HomotopyContinuation, ZeroAbsoluteToleranceKeepsPositiveIncrements) {
  // At lambda = 0 and x = 0 the relative increment is 0 as well.
  HomotopyFixture f(2, 1, 0, Scalar([](double x, double l) { return x - l; }, 0.0));
  // With a zero increment the difference quotient for the Jacobian would be 0 / 0.
  f.Init(0.0);
  UseFixture use(f);
  ASSERT_EQ(f.Continue(), 0) << (f.Messages().empty() ? "" : f.Messages().back());
  EXPECT_EQ(f.reals[0], 1.0);
  EXPECT_NEAR(f.reals[1], 1.0, 1e-9);
}

TEST(HomotopyCorrector, ZeroCrossingInsideTheStepCutsTheStepSize) {
  // The crossing goes from 1 to -3: the linear interpolation crosses at a quarter
  // of the step, so the step size becomes at most 0.9 * 0.25 of its weighted length.
  struct Case {
    double stepSize, expected;
  };
  const double length = std::sqrt(0.1 * 0.1 + 0.2 * 0.2);
  // For 10.0 the crossing sets the limit, 0.225 * 0.2236 = 0.0503. The step size 0.01 is already
  // below that and still drops to 0.99 * 0.01, so it shrinks in both cases.
  for (Case c : {Case{10.0, 0.225 * length}, Case{0.01, 0.0099}}) {
    HomotopyFixture f(2, 1, 1, [](ModelView& m) {
      m.partition.zeroCrossings.values[0] = -3.0;
      if (m.eventMode()) m.partition.discrete.reals[0] = 1.0;
      return 0;
    });
    f.Init();
    UseFixture use(f);
    HomotopyWorkspace& h = f.homotopy;
    // The earlier values are positive and the current one is -3, which makes the sign change that
    // the routine looks for.
    h.zcAccepted[0] = h.zcLast[0] = 1.0;
    f.zeroCrossings[0] = -3.0;
    // The step runs from (0, 0) to (0.1, 0.2), which gives the weighted length sqrt(0.05) with
    // unit weights.
    h.startPoint[0] = h.startPoint[1] = 0.0;
    f.reals = {0.1, 0.2};
    f.settings.stepSize = c.stepSize;
    EXPECT_EQ(LimitStepAtEvent(f.partition.get(), f.workspace.get(), &h, &f.settings, f.interfaces.data(), 0), 0);
    EXPECT_EQ(f.settings.eventLimited, 1);
    EXPECT_DOUBLE_EQ(f.settings.stepSize, c.expected);
    ASSERT_EQ(f.visits.size(), 1u);  // one event pass, then the pre values
    EXPECT_EQ(f.visits[0].eventMode, 1);
    EXPECT_EQ(f.pre[0], 1.0);
    // Event mode is on for the single pass only and has to be off again on return.
    EXPECT_EQ(f.partition->context.eventMode, 0);
  }
}

TEST(HomotopyCorrector, LargeFirstCorrectionRejectsWithoutASecondEvaluation) {
  // r = x - lambda with the predicted point off the line by r: the first
  // correction has weighted norm r / sqrt(2).
  struct Case {
    double firstCorrection;
    std::int32_t result;
    std::size_t evaluations;  // the point, the Jacobian (2 columns and the point), a second point
  };
  // A first correction of 0.2 ends with result 2 after 1 + 3 evaluations, while 0.05 goes on to a
  // fifth and returns 0. The limit lies between the two and is not pinned down here.
  for (Case c : {Case{0.2, 2, 4}, Case{0.05, 0, 5}}) {
    SCOPED_TRACE(c.firstCorrection);
    HomotopyFixture f(2, 1, 0, [](ModelView& m) {
      if (m.residuals() != nullptr) m.residuals()[0] = m.x(0) - m.lambda();
      return 0;
    });
    f.Init();
    UseFixture use(f);
    HomotopyWorkspace& h = f.homotopy;
    // The line x = lambda has the direction (1, 1) / sqrt(2), so the start tangent and the current
    // one agree and the angle rule has no reason to reject.
    const double t = 1.0 / std::sqrt(2.0);
    h.tangent[0] = h.tangent[1] = h.startTangent[0] = h.startTangent[1] = t;
    h.kernelDimension = h.previousKernelDimension = 1;
    f.settings.stepSize = f.settings.currentMaxStep = f.settings.maxStep;
    // For 0.2 the point is (0.5, 0.783) and its residual 0.283. The shortest way back to the line
    // is 0.283 / sqrt(2) = 0.2.
    f.reals = {0.5, 0.5 + c.firstCorrection * std::sqrt(2.0)};
    EXPECT_EQ(CheckCorrector(f.partition.get(), f.workspace.get(), &h, &f.settings, f.interfaces.data()), c.result);
    EXPECT_NEAR(f.settings.tangentAngle, 0.0, 1e-7);
    EXPECT_EQ(f.visits.size(), c.evaluations);
    // This holds for the rejected case too, so after result 2 the reals no longer contain the
    // predicted point.
    EXPECT_NEAR(f.reals[1] - f.reals[0], 0.0, 1e-9);  // the correction was applied
  }
}

TEST(HomotopyCorrector, AngleRuleNeedsOneDimensionalKernels) {
  HomotopyFixture f(2, 1, 0, [](ModelView&) { return 0; });
  f.Init();
  HomotopyWorkspace& h = f.homotopy;
  // The other components stay as Init left them. While those are zero, the two tangents are the
  // coordinate axes and stand at a right angle.
  h.tangent[0] = 1.0;
  h.startTangent[1] = 1.0;
  // A value that the right angle can't produce, so the check below shows whether the angle was
  // overwritten.
  f.settings.tangentAngle = 0.125;
  h.kernelDimension = 2;
  h.previousKernelDimension = 1;
  testing::internal::CaptureStdout();
  CalcAngleTangents(&h, &f.settings);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "dim_factor > 1. Extend CalcAngleTangents.\n");
  EXPECT_EQ(f.settings.tangentAngle, 0.125);  // the previous angle is kept
  h.kernelDimension = 1;
  CalcAngleTangents(&h, &f.settings);
  EXPECT_DOUBLE_EQ(f.settings.tangentAngle, 3.14159265358979323846 / 2);
}
