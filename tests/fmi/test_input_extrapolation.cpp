// Input derivatives and the second-order extrapolation of continuous inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "FmiHarness.h"

using harness::Component;
using harness::Log;
namespace fu = fixture_unit;

namespace {

double ModelInputAt(Component& c, double t) {
    SetInputsAtTime(c.slave()->instance, t, nullptr);
    return c.partition()->inputs.reals[0];
}

TEST(InputExtrapolation, TaylorPolynomialAroundTheCommunicationPoint) {
    Component c(harness::InState(SlaveStepping));
    const double tc = c.slave()->communicationPoint;
    const fmi2ValueReference vr[3] = {fu::U, fu::U, fu::U};
    const fmi2Integer orders[3] = {0, 1, 2};
    const double values[3] = {2.0, 0.5, -4.0};
    ASSERT_EQ(fmi2SetRealInputDerivatives(c, vr, 3, orders, values), fmi2OK);
    EXPECT_EQ(ModelInputAt(c, tc), 2.0);  // exactly u at tc
    for (double d : {0.001, 0.01, 0.25}) {
        const double expected = 2.0 + 0.5 * d + d * d / 2.0 * -4.0;
        EXPECT_DOUBLE_EQ(ModelInputAt(c, tc + d), expected) << d;
    }
}

TEST(InputExtrapolation, WithoutDerivativesTheInputIsConstant) {
    Component c(harness::InState(SlaveStepping));
    const double u = 1.75;
    ASSERT_EQ(fmi2SetReal(c, &fu::U, 1, &u), fmi2OK);
    for (double t : {0.0, 0.013, 5.0}) EXPECT_EQ(ModelInputAt(c, t), 1.75);
}

// A slope given with the input makes the model see it growing over the step.
TEST(InputExtrapolation, SlopeReachesTheModelDuringTheStep) {
    Component c(harness::InState(SlaveStepping));
    const double tc = harness::NextPoint(c), h = 0.05;
    const fmi2Integer one = 1;
    const double slope = 10.0;
    ASSERT_EQ(fmi2SetRealInputDerivatives(c, &fu::U, 1, &one, &slope), fmi2OK);
    ASSERT_EQ(fmi2DoStep(c, tc, h, 1), fmi2OK);
    const double last = c.slave()->lastExtrapolationTime;
    EXPECT_GT(last, tc);
    EXPECT_DOUBLE_EQ(c.partition()->inputs.reals[0], 1.0 + slope * (last - tc));
}

TEST(InputExtrapolation, RejectedEntriesWarnAndTheOthersAreStored) {
    Log log;
    Component c(harness::InState(SlaveInitialized, &log));
    fmi2SetDebugLogging(c, fmi2True, 0, nullptr);
    struct Case {
        fmi2ValueReference vr;
        fmi2Integer order;
        const char* text;  // NULL: accepted
    } cases[] = {
        {fu::U, 1, nullptr},
        {fu::U, 3, "Order is greater 2.\n"},
        {fu::Offset, 1, "ValueReference is not real continuous input.\n"},
        {MakeValueReference(ContinuousInput, 2), 1, "ValueReference is unknown.\n"},
        {MakeValueReference(ContinuousOutput, 2), 1, "ValueReference is unknown.\n"},
        {fu::U, -1, "Order is negative.\n"},
        {fu::U, 2, nullptr},
    };
    std::vector<fmi2ValueReference> vr;
    std::vector<fmi2Integer> orders;
    std::vector<double> values;
    for (const auto& k : cases) {
        vr.push_back(k.vr);
        orders.push_back(k.order);
        values.push_back(0.25 * static_cast<double>(vr.size()));
    }
    log.Clear();
    EXPECT_EQ(fmi2SetRealInputDerivatives(c, vr.data(), vr.size(), orders.data(), values.data()), fmi2Warning);
    for (const auto& k : cases) {
        if (k.text) {
            EXPECT_TRUE(log.HasExactly(std::string("fmiSetRealInputDerivatives(): ") + k.text +
                                       " fmiValueReference = " + std::to_string(k.vr))) << k.text;
        }
    }
    EXPECT_EQ(N_VGetArrayPointer(c.slave()->inputFirstDerivatives)[0], 0.25);
    EXPECT_EQ(N_VGetArrayPointer(c.slave()->inputSecondDerivatives)[0], 1.75);
    EXPECT_EQ(c.state(), SlaveInitialized);
    EXPECT_EQ(fmi2SetRealInputDerivatives(c, nullptr, 0, nullptr, nullptr), fmi2OK);
}

// A new communication point or new derivatives never reuse inputs that were
// extrapolated with the previous polynomial.
TEST(InputExtrapolation, CacheIsClearedByNewPointsAndNewDerivatives) {
    Component c(harness::InState(SlaveStepping));
    const double t = 0.5;
    EXPECT_EQ(ModelInputAt(c, t), 1.0);
    const fmi2Integer one = 1;
    const double slope = 2.0;
    ASSERT_EQ(fmi2SetRealInputDerivatives(c, &fu::U, 1, &one, &slope), fmi2OK);
    EXPECT_EQ(c.slave()->extrapolationValid, 0);
    const double tc = c.slave()->communicationPoint;
    EXPECT_DOUBLE_EQ(ModelInputAt(c, t), 1.0 + 2.0 * (t - tc));

    // Two equal slaves; one has inputs cached at the next communication point
    // from the old polynomial. Both must step alike from there.
    Component a(harness::InState(SlaveStepping)), b(harness::InState(SlaveStepping));
    for (Component* x : {&a, &b}) ASSERT_EQ(fmi2SetRealInputDerivatives(*x, &fu::U, 1, &one, &slope), fmi2OK);
    const double t1 = harness::NextPoint(a), h = 0.01;
    for (Component* x : {&a, &b}) ASSERT_EQ(fmi2DoStep(*x, t1, h, 1), fmi2OK);
    ModelInputAt(a, t1 + h);
    for (Component* x : {&a, &b}) ASSERT_EQ(fmi2DoStep(*x, t1 + h, h, 1), fmi2OK);
    double ya = 0.0, yb = 1.0;
    ASSERT_EQ(fmi2GetReal(a, &fu::V, 1, &ya), fmi2OK);
    ASSERT_EQ(fmi2GetReal(b, &fu::V, 1, &yb), fmi2OK);
    EXPECT_EQ(ya, yb);
}

// The model sees ((0 + u) + d u') + (d^2 / 2) u'' bit for bit, also where a
// term with zero derivatives would seem to change nothing: -0 becomes +0, and
// a distance whose square overflows makes even a zero curvature NaN.
TEST(InputExtrapolation, PolynomialBitForBitWithZeroTerms) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double u, slope, curvature, d;
    } cases[] = {
        {-0.0, 0.0, 0.0, 0.01},  {-0.0, 0.0, 0.0, 0.0},   {-0.0, 2.0, 0.0, 0.0},  {1.5, 0.0, 0.0, -0.25},
        {-0.0, -3.0, 0.0, 0.0},  {2.0, 0.5, -4.0, 0.01},  {-1.0, 0.0, 7.0, 0.1},  {nan, 0.0, 0.0, 0.5},
        {1.0, 0.0, 0.0, 1e200},  {1.0, 1.0, 0.0, 1e200},
    };
    for (const Case& k : cases) {
        Component c(harness::InState(SlaveStepping));
        const fmi2ValueReference vr[2] = {fu::U, fu::U};
        const fmi2Integer orders[2] = {1, 2};
        const double derivatives[2] = {k.slope, k.curvature};
        ASSERT_EQ(fmi2SetReal(c, &fu::U, 1, &k.u), fmi2OK);
        ASSERT_EQ(fmi2SetRealInputDerivatives(c, vr, 2, orders, derivatives), fmi2OK);
        const double tc = c.slave()->communicationPoint;
        const double t = tc + k.d;
        const double d = t - tc;
        const double expected = ((0.0 + k.u) + d * k.slope) + (d * d / 2.0) * k.curvature;
        const double got = ModelInputAt(c, t);
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
            << "u " << k.u << " slope " << k.slope << " curvature " << k.curvature << " d " << k.d << ": " << got
            << " instead of " << expected;
    }
}

}  // namespace

// With a start time other than 0 and a slope set before initialisation, the
// model starts from the value the environment set, and the first step does not
// reuse inputs extrapolated around another point.
TEST(InputExtrapolation, InitialisationExpandsAroundTheStartTime) {
    Component c(harness::Instantiate());
    const double t0 = 2.0, u = 1.5, slope = 3.0;
    const fmi2Integer one = 1;
    ASSERT_EQ(fmi2SetupExperiment(c, fmi2False, 0.0, t0, fmi2True, 10.0), fmi2OK);
    ASSERT_EQ(fmi2SetReal(c, &fu::U, 1, &u), fmi2OK);
    ASSERT_EQ(fmi2SetRealInputDerivatives(c, &fu::U, 1, &one, &slope), fmi2OK);
    ASSERT_EQ(fmi2EnterInitializationMode(c), fmi2OK);
    EXPECT_EQ(c.partition()->inputs.reals[0], u);
    ASSERT_EQ(fmi2ExitInitializationMode(c), fmi2OK);
    EXPECT_EQ(c.partition()->inputs.reals[0], u);
    ASSERT_EQ(fmi2DoStep(c, t0, 0.01, fmi2True), fmi2OK);
    EXPECT_DOUBLE_EQ(c.partition()->inputs.reals[0], u + slope * (c.slave()->lastExtrapolationTime - t0));
}
