/*
 * Drives the explicit Runge-Kutta solver through its function table on a one-state problem with a
 * known solution. The fixture wires a base partition, which holds the step size, to a
 * sub-partition whose state, derivative and delayed value are plain members the tests can read. A
 * tick calls the solver's advance, which calls back into Derivatives for its evaluations; the
 * callback records the time and can fail on request. The recording and the switches are static and
 * reset by the constructor, so one fixture must be finished with before the next is built.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "driver/RungeKuttaSolver.h"
#include "driver/SimulationInstance.h"

namespace {

// A base partition and one solver-driven sub-partition with one state and one
// delayed real, built by hand; the model is x' = x (or x' = 1).
struct RungeKuttaFixture {
    SimulationInstance instance{};
    PartitionHandle handles[2]{};
    ModelInterface interfaces[2]{};
    PartitionSolver* solvers[2]{};
    PartitionDescriptor descriptors[2]{};
    PartitionInstance* base;
    PartitionInstance* sub;
    // Element 1 carries the step size, because the descriptor of the sub-partition names variable
    // 1.
    double baseReals[2] = {0.0, 0.0};
    double x = 1.0;
    // Matches x' = x at x = 1. The first stage uses this stored derivative without evaluating it,
    // so it must be right before the first tick.
    double f = 1.0;
    double delayed = 0.0;

    // Static because Derivatives is installed as a plain function pointer and gets no fixture to
    // work on.
    static std::vector<double> evaluationTimes;
    static bool constantSlope;
    static int failAtCall;

    static std::int32_t Derivatives(PartitionHandle* handle, ModelWorkspace*)
    {
        PartitionInstance* p = handle->ownPartition;
        // Recorded before the failure check, so a failing call is counted too. failAtCall counts
        // from 1, and 0 disables it.
        evaluationTimes.push_back(p->time);
        if (failAtCall > 0 && static_cast<int>(evaluationTimes.size()) == failAtCall) {
            return 1;
        }
        p->derivatives[0] = constantSlope ? 1.0 : p->states[0];
        return 0;
    }
    static void NoReset(MemoryContext*) {}

    explicit RungeKuttaFixture(std::int32_t methodCode, double h)
    {
        evaluationTimes.clear();
        constantSlope = false;
        failAtCall = 0;
        // Zeroed memory leaves every count and pointer that is not set below at zero or null.
        base = static_cast<PartitionInstance*>(std::calloc(1, sizeof(PartitionInstance)));
        sub = static_cast<PartitionInstance*>(std::calloc(1, sizeof(PartitionInstance)));
        base->sizes.nRealVariables = 2;
        base->locals.reals = baseReals;
        baseReals[1] = h;
        descriptors[1].solverDriven = 1;
        descriptors[1].stepSizeVariable = 1;
        base->partitionDescriptors = descriptors;
        sub->sizes.nStates = 1;
        sub->sizes.nExchangeReals = 1;
        sub->states = &x;
        sub->derivatives = &f;
        sub->delayed.reals = &delayed;
        handles[0] = {0, base, nullptr, nullptr, base};
        handles[1] = {1, base, base, sub, sub};
        interfaces[1].ComputeDerivatives = Derivatives;
        instance.handles = handles;
        instance.modelInterfaces = interfaces;
        instance.solvers = solvers;
        instance.memResetContext = NoReset;
        solvers[1] = CreateExplicitRungeKuttaSolver(1, &instance, methodCode);
    }
    ~RungeKuttaFixture()
    {
        // The solver goes first, while the instance and partitions it was created for still exist.
        if (solvers[1] != nullptr) {
            solvers[1]->ops.destroy(solvers[1]);
        }
        std::free(base);
        std::free(sub);
    }
    ExplicitRungeKuttaSolver* Solver() { return reinterpret_cast<ExplicitRungeKuttaSolver*>(solvers[1]); }

    // One clock tick from t0 to t0 + h.
    std::int32_t Tick(double t0, double h)
    {
        // The sub-partition still stands at the step start while the base has already reached the
        // step end.
        sub->time = t0;
        base->time = t0 + h;
        return solvers[1]->ops.advance(1, &instance, t0 + h);
    }
};

std::vector<double> RungeKuttaFixture::evaluationTimes;
bool RungeKuttaFixture::constantSlope = false;
int RungeKuttaFixture::failAtCall = 0;

} // namespace

TEST(RungeKutta, CreateInstallsTheKind)
{
    RungeKuttaFixture fx(4, 0.1);
    PartitionSolver* s = fx.solvers[1];
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->methodCode, 4);
    EXPECT_EQ(s->eventIterationAtStart, 1);
    EXPECT_EQ(s->started, 0);
    EXPECT_NE(s->ops.create, nullptr);
    EXPECT_EQ(s->ops.init(1, &fx.instance), 1);
    EXPECT_NE(s->ops.advance, nullptr);
    EXPECT_NE(s->ops.destroy, nullptr);
    EXPECT_EQ(s->ops.startedHook, nullptr);
    EXPECT_EQ(s->ops.inputFunction, nullptr);
    EXPECT_EQ(fx.Solver()->tableau.stages, 4);
    // The classical weights 1, 2, 2, 1 add up to 6.
    EXPECT_EQ(fx.Solver()->tableau.divisor, 6);
    EXPECT_NE(fx.Solver()->delayedStart, nullptr);
    // A code without a method yields a tableau filled with -1 instead of an error.
    EXPECT_EQ(RungeKuttaTableau(7).stages, -1);
    EXPECT_EQ(RungeKuttaTableau(-1).weights[3], -1);
}

TEST(RungeKutta, OneStepOfEachMethod)
{
    // For code 4 with h = 0.1 the slopes are 1, 1.05, 1.0525 and 1.10525; weighted they give
    // 6.31025, and 1 + 0.1 * 6.31025 / 6 = 1.1051708. The last time in each list is the evaluation
    // at the new point, which serves as the first slope of the next step.
    struct Case {
        std::int32_t code;
        bool constantSlope;
        double expected;
        std::vector<double> times;  // of the evaluations, from t0 = 2
    } cases[] = {
        {1, true, 1.1, {2.1}},                                 // explicit Euler on x' = 1
        {1, false, 1.1, {2.1}},
        {3, false, 1.105, {2.05, 2.1}},                        // midpoint: half step, then end
        {4, false, 1.10517083333333333, {2.05, 2.05, 2.1, 2.1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        RungeKuttaFixture fx(c.code, 0.1);
        // Set after construction, because the constructor resets the switch.
        RungeKuttaFixture::constantSlope = c.constantSlope;
        fx.x = 1.0;
        fx.f = 1.0;  // derivative of the last evaluation, at the step start
        ASSERT_EQ(fx.solvers[1]->ops.start(1, &fx.instance), 0);
        EXPECT_EQ(fx.Tick(2.0, 0.1), 0);
        EXPECT_NEAR(fx.x, c.expected, 1e-15);
        ASSERT_EQ(RungeKuttaFixture::evaluationTimes.size(), c.times.size());
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            EXPECT_NEAR(RungeKuttaFixture::evaluationTimes[i], c.times[i], 1e-15);
        }
        // A successful step moves the saved start on to the new state.
        EXPECT_EQ(fx.Solver()->stepStartStates[0], fx.x);
        // Exact comparison works because the width comes from the base variable; 2.1 - 2.0 in
        // doubles is not exactly 0.1.
        EXPECT_EQ(fx.Solver()->stepWidth, 0.1);
    }
}

TEST(RungeKutta, FourthOrderOverTenSteps)
{
    RungeKuttaFixture fx(4, 0.1);
    fx.solvers[1]->ops.start(1, &fx.instance);
    for (int k = 0; k < 10; ++k) {
        ASSERT_EQ(fx.Tick(0.1 * k, 0.1), 0);
    }
    // The error of a fourth-order method here is about 2.1e-6; a third-order one would miss by
    // about 1e-4.
    EXPECT_NEAR(fx.x, std::exp(1.0), 3e-6);
    EXPECT_EQ(fx.f, fx.x);  // the last evaluation leaves the derivative at the new point
}

TEST(RungeKutta, NoMethodOnlySavesTheStepStart)
{
    for (std::int32_t code : {5, -1}) {
        RungeKuttaFixture fx(code, 0.1);
        fx.x = 3.0;
        fx.delayed = 4.0;
        EXPECT_EQ(fx.Tick(0.0, 0.1), 0);
        EXPECT_TRUE(RungeKuttaFixture::evaluationTimes.empty());
        EXPECT_EQ(fx.x, 3.0);
        EXPECT_EQ(fx.Solver()->stepStartStates[0], 3.0);
        EXPECT_EQ(fx.Solver()->delayedStart[0], 4.0);
    }
}

TEST(RungeKutta, DelayedValuesFollowTheStageNodes)
{
    RungeKuttaFixture fx(3, 0.2);
    fx.delayed = 10.0;
    fx.Tick(0.0, 0.2);  // delayedStart becomes 10
    fx.delayed = 20.0;
    ASSERT_EQ(fx.Tick(0.2, 0.2), 0);
    // The last stage of the midpoint rule has node 1: the current values.
    EXPECT_EQ(fx.Solver()->delayedOut[0], 20.0);
    EXPECT_EQ(fx.Solver()->delayedStart[0], 20.0);
    fx.delayed = 30.0;
    // Failing at the very next evaluation freezes delayedOut at the first stage: 20 + 0.5 * (30 -
    // 20) = 25.
    RungeKuttaFixture::failAtCall = static_cast<int>(RungeKuttaFixture::evaluationTimes.size()) + 1;
    EXPECT_EQ(fx.Tick(0.4, 0.2), -1);
    EXPECT_EQ(fx.Solver()->delayedOut[0], 25.0);  // first stage at the half step
}

TEST(RungeKutta, FailedEvaluationKeepsTheStepStart)
{
    RungeKuttaFixture fx(4, 0.1);
    fx.solvers[1]->ops.start(1, &fx.instance);
    // The second evaluation sees x = 1 + 0.05 * 1.05 = 1.0525, and that value stays in x after the
    // failure.
    RungeKuttaFixture::failAtCall = 2;
    EXPECT_EQ(fx.Tick(0.0, 0.1), -1);
    EXPECT_EQ(RungeKuttaFixture::evaluationTimes.size(), 2u);
    EXPECT_EQ(fx.Solver()->stepStartStates[0], 1.0);
    EXPECT_NE(fx.x, 1.0);  // the states of the failed stage
}

TEST(RungeKutta, TableauWithMoreStagesThanItHoldsIsRefused)
{
    RungeKuttaFixture fx(4, 0.1);
    // Overwritten after creation, since no method code gives such a count here. The refusal has to
    // come before the first evaluation and before x is written.
    fx.Solver()->tableau.stages = 5;
    EXPECT_EQ(fx.Tick(0.0, 0.1), -1);
    EXPECT_TRUE(RungeKuttaFixture::evaluationTimes.empty());
    EXPECT_EQ(fx.x, 1.0);
}
