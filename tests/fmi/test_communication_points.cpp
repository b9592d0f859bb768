// Communication points as masters form them, and the limits of a step: a
// sample instant shows its new value at its own communication point, steps
// past the stop time or beyond the tick range are refused at once.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "FmiHarness.h"

using harness::Component;
using harness::Log;

namespace {

enum class Form { Multiply, Add };

struct Case {
    double step;
    double start;
    Form form;
};

// Runs the fixture for 1 s of communication steps; at every sample instant
// the sampled output must equal the position at that same point, between
// them it keeps the value of the last instant.
void ExpectEverySampleAtItsPoint(const Case& k) {
    Log log;
    Component c(harness::Instantiate(false, &log));
    ASSERT_NE(c.c, nullptr);
    const double stop = k.start + 2.0;
    const double u = 1.0;
    ASSERT_EQ(fmi2SetupExperiment(c, fmi2False, 0.0, k.start, fmi2True, stop), fmi2OK);
    ASSERT_EQ(fmi2EnterInitializationMode(c), fmi2OK);
    ASSERT_EQ(fmi2SetReal(c, &fixture_unit::U, 1, &u), fmi2OK);
    ASSERT_EQ(fmi2ExitInitializationMode(c), fmi2OK);
    const long perSample = std::lround(0.01 / k.step);
    const long points = std::lround(1.0 / k.step);
    double t = k.start, lastSampled = 0.0;
    int wrong = 0, elsewhere = 0;
    std::string first;
    const fmi2ValueReference refs[] = {fixture_unit::Y, fixture_unit::Sampled};
    for (long i = 1; i <= points; ++i) {
        const double next = k.form == Form::Multiply ? k.start + static_cast<double>(i) * k.step : t + k.step;
        ASSERT_EQ(fmi2DoStep(c, t, next - t, fmi2True), fmi2OK) << "at t = " << t;
        t = next;
        double v[2];
        ASSERT_EQ(fmi2GetReal(c, refs, 2, v), fmi2OK);
        const bool instant = i % perSample == 0;
        if (instant) lastSampled = v[0];
        if (v[1] != lastSampled) {
            if (wrong++ == 0) first = std::to_string(t);
        }
        // The next step starts at the communication point.
        if (c.partition()->time != t) ++elsewhere;
    }
    EXPECT_EQ(wrong, 0) << "first wrong point t = " << first;
    EXPECT_EQ(elsewhere, 0);
}

TEST(CommunicationPoints, EverySampleInstantShowsItsValueAtItsPoint) {
    const Case cases[] = {
        {0.01, 0.0, Form::Multiply}, {0.01, 0.0, Form::Add}, {0.001, 0.0, Form::Multiply},
        {0.001, 0.0, Form::Add},     {0.01, 1.0, Form::Multiply}, {0.01, 1.0, Form::Add},
        {0.001, 1.0, Form::Multiply}, {0.001, 1.0, Form::Add},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("step " + std::to_string(k.step) + " start " + std::to_string(k.start) +
                     (k.form == Form::Add ? " by addition" : " as i*h"));
        ExpectEverySampleAtItsPoint(k);
    }
}

// The reference run of the step that ends on a sample instant: a run that
// stops a tiny bit later must not see another value there.
TEST(CommunicationPoints, APointOnTheSampleGridEqualsTheSampleInstant) {
    Component c(harness::Instantiate());
    ASSERT_TRUE(harness::Initialize(c, 10.0));
    // 0.03 is one ulp below the instant's time 3,000,000 ticks of 1e-8 s.
    ASSERT_EQ(fmi2DoStep(c, 0.0, 0.03, fmi2True), fmi2OK);
    double v[2];
    const fmi2ValueReference refs[] = {fixture_unit::Y, fixture_unit::Sampled};
    ASSERT_EQ(fmi2GetReal(c, refs, 2, v), fmi2OK);
    EXPECT_EQ(v[1], v[0]);
    EXPECT_EQ(c.partition()->time, 0.03);
    // The next instant is 0.04 and is scheduled from there.
    ASSERT_EQ(fmi2DoStep(c, 0.03, 0.005, fmi2True), fmi2OK);
    double w[2];
    ASSERT_EQ(fmi2GetReal(c, refs, 2, w), fmi2OK);
    EXPECT_EQ(w[1], v[0]);
}

struct Refusal {
    const char* name;
    double stop;   // <= 0: no stop time
    double from;   // the step starts at the end of steps of 0.5 up to here
    double step;
    const char* text;
};

TEST(CommunicationPoints, StepsBeyondTheirLimitsAreRefusedAtOnce) {
    const Refusal cases[] = {
        {"past the stop time", 1.0, 1.0, 0.5, "after the stop time 1 s"},
        {"partly past the stop time", 1.0, 0.5, 0.75, "would end at t = 1.25 s, after the stop time 1 s"},
        {"beyond the tick range", 0.0, 0.0, 1e21, "cannot be represented"},
        {"beyond the tick range with a stop time", 1e22, 0.0, 1e21, "cannot be represented"},
    };
    for (const Refusal& k : cases) {
        SCOPED_TRACE(k.name);
        Log log;
        Component c(harness::Instantiate(false, &log));
        ASSERT_NE(c.c, nullptr);
        ASSERT_EQ(fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, k.stop > 0.0 ? fmi2True : fmi2False, k.stop), fmi2OK);
        ASSERT_EQ(fmi2EnterInitializationMode(c), fmi2OK);
        ASSERT_EQ(fmi2ExitInitializationMode(c), fmi2OK);
        double t = 0.0;
        for (; t < k.from; t += 0.5) ASSERT_EQ(fmi2DoStep(c, t, 0.5, fmi2True), fmi2OK);
        const double before = c.partition()->time;
        EXPECT_EQ(fmi2DoStep(c, t, k.step, fmi2True), fmi2Error);
        EXPECT_TRUE(log.Has(k.text)) << (log.messages.empty() ? "" : log.messages.back().text);
        EXPECT_EQ(c.state(), SlaveError);
        EXPECT_EQ(c.partition()->time, before) << "nothing was integrated";
        // Reset recovers the slave.
        ASSERT_EQ(fmi2Reset(c), fmi2OK);
        ASSERT_TRUE(harness::Initialize(c, 10.0));
        EXPECT_EQ(fmi2DoStep(c, 0.0, 0.5, fmi2True), fmi2OK);
    }
}

// Steps formed by repeated addition may end a few ulps past the stop time:
// they still reach it, as the tick grid says they do.
TEST(CommunicationPoints, TheLastStepByAdditionReachesTheStopTime) {
    Component c(harness::Instantiate());
    ASSERT_EQ(fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2True, 1.0), fmi2OK);
    ASSERT_EQ(fmi2EnterInitializationMode(c), fmi2OK);
    ASSERT_EQ(fmi2ExitInitializationMode(c), fmi2OK);
    double t = 0.0;
    for (int i = 0; i < 100; ++i, t += 0.01) ASSERT_EQ(fmi2DoStep(c, t, 0.01, fmi2True), fmi2OK) << "step " << i;
    EXPECT_GT(t, 1.0) << "repeated addition overshoots here";
    EXPECT_EQ(fmi2DoStep(c, t, 0.01, fmi2True), fmi2Error) << "one step more is past the stop time";
}

}  // namespace
