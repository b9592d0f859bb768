// Sample times on the exact tick grid, clock inference at the start.

#include <gtest/gtest.h>

#include "clocks/ClockInference.h"
#include "driver/IntegrationControl.h"
#include "driver/PartitionInitialization.h"
#include "driver/SampleTimes.h"
#include "kit/FixtureModel.h"
#include "kit/FixtureRun.h"
#include "runtime/TickTime.h"

namespace {

using kit::FixtureModel;

// With a tick length of 1.0 the converted time is the tick count itself, so counts compare exactly
// as doubles.
double Ticks(const TickCount& t) { return TickCountToTime(&t, 1.0); }

// One sample time with its start settings, followed by the expected counters; these count in units
// of dtMinAfter, not of dtMin.
struct SampleRow {
    double offset, period, tStart, dtMin;
    double firstHitTicks;  // ticksToNextHit after the set-up
    double periodTicks;
    bool hitAtStart;
    double dtMinAfter;
};

TEST(SetupSampleTimes, FirstHitsAndPeriods) {
    // In the second row tStart lies 0.075 s after the offset, which is 7.5 periods, so half a
    // period or 500000 ticks of 1e-8 s remain. In the third the quotient is 3 only within rounding
    // and must still count as a hit, with a full period to the next one. In the last row the tick
    // shrinks to 0.4e-8 s, so the offset is 1 tick and the period 0.01 / 0.4e-8 = 2500000.
    const SampleRow rows[] = {
        {0.0, 0.01, 0.0, 1e-8, 1000000, 1000000, true, 1e-8},
        {0.025, 0.01, 0.1, 1e-8, 500000, 1000000, false, 1e-8},   // f = 0.5: 0.005 s after tStart
        {0.0, 0.01, 0.03, 1e-8, 1000000, 1000000, true, 1e-8},    // |d|/period is 3 within rounding
        {0.0, 1e-9, 0.0, 1e-8, 1, 1, true, 1e-9},                 // dtMin reduced to the period
        {0.4e-8, 0.01, 0.0, 1e-8, 1, 2500000, false, 0.4e-8},     // dtMin reduced to the offset
    };
    for (const SampleRow& r : rows) {
        FixtureModel m;
        m.sizes().nSampleTimes = 1;
        m.layout().sampleTimes = {{r.offset, r.period}};
        kit::InstanceGuard sim(m.Create(kit::RecordingLogger));
        SimulationSettings s = kit::TestSettings();
        s.tStart = r.tStart;
        // Keeps the stop one second after the start in every row, which the check of the last
        // counter relies on.
        s.tStop = r.tStart + 1.0;
        s.dtMin = r.dtMin;
        kit::ApplyTestSettings(sim, s);
        ASSERT_EQ(kit::EnterInitialization(sim), 1);
        // Drops the messages of the initialization, so that what is logged afterwards comes from
        // SetupSampleTimes alone.
        kit::ClearLog();
        ASSERT_EQ(SetupSampleTimes(0, sim), 1);
        PartitionSolver* solver = sim->solvers[0];
        EXPECT_EQ(Ticks(solver->ticksToNextHit[0]), r.firstHitTicks) << r.offset << "/" << r.tStart;
        EXPECT_EQ(Ticks(solver->periodTicks[0]), r.periodTicks);
        EXPECT_EQ(solver->sampleHit, r.hitAtStart);
        EXPECT_EQ(solver->timeEvent, r.hitAtStart);
        // The partition's own flag has to agree with the solver's, since both report the hit at
        // the start.
        EXPECT_EQ(sim->handles[0].ownPartition->sampleHits[0], r.hitAtStart ? 1 : 0);
        EXPECT_DOUBLE_EQ(sim->settings.dtMin, r.dtMinAfter);
        // A message appears exactly when dtMin was reduced.
        EXPECT_EQ(kit::Log().empty(), r.dtMinAfter == r.dtMin);
        // The stop-time counter follows the sample counters.
        ASSERT_EQ(solver->sampleCounterCount, 2);
        EXPECT_EQ(Ticks(solver->ticksToNextHit[1]), Ticks(solver->periodTicks[1]));
        // Converted with the instance's dtMin, because the set-up may have reduced it: with 1e-9
        // the second takes 1e9 ticks, not 1e8.
        EXPECT_NEAR(TickCountToTime(&solver->periodTicks[1], sim->settings.dtMin), 1.0, 1e-9);
    }
}

TEST(SetupSampleTimes, WarningTextOfAShortPeriod) {
    FixtureModel m;
    m.sizes().nSampleTimes = 1;
    m.layout().sampleTimes = {{0.0, 1e-9}};
    kit::InstanceGuard sim(m.Create(kit::RecordingLogger));
    // The kit's settings are used unchanged, so the 1e-08 in the expected text is their dtMin.
    kit::ApplyTestSettings(sim, kit::TestSettings());
    ASSERT_EQ(kit::EnterInitialization(sim), 1);
    kit::ClearLog();
    ASSERT_EQ(SetupSampleTimes(0, sim), 1);
    ASSERT_EQ(kit::Log().size(), 1u);
    EXPECT_EQ(kit::Log()[0].type, 1);
    EXPECT_EQ(kit::Log()[0].category, "Warning");
    EXPECT_EQ(kit::Log()[0].text,
              "The model contains a sample time of 1e-09 s which is smaller than the minimum step "
              "size dtMin (1e-08 s). The minimum step size is reduced to that value in order to "
              "represent the sample time precisely.");
}

TEST(SetupSampleTimes, Errors) {
    // Zero and negative periods share one message; the last row has a valid period and fails on
    // the stop time alone.
    struct Row {
        double period;
        double tStop;
        const char* text;
    } rows[] = {
        {0.0, 1.0, "One of the sample times is zero or not constant. This is not allowed for this solver!"},
        {-0.01, 1.0, "One of the sample times is zero or not constant. This is not allowed for this solver!"},
        {0.01, -1.0, "tStop must not be smaller than tStart."},
    };
    for (const Row& r : rows) {
        FixtureModel m;
        m.sizes().nSampleTimes = 1;
        m.layout().sampleTimes = {{0.0, r.period}};
        kit::InstanceGuard sim(m.Create(kit::RecordingLogger));
        SimulationSettings s = kit::TestSettings();
        kit::ApplyTestSettings(sim, s);
        ASSERT_EQ(kit::EnterInitialization(sim), 1);
        // Written straight into the instance after initialization, so that the stop time is judged
        // by SetupSampleTimes and not by an earlier step.
        sim->settings.tStop = r.tStop;
        kit::ClearLog();
        EXPECT_EQ(SetupSampleTimes(0, sim), -3);
        // The status is kept in the solver as well as returned, so later calls can see the
        // failure.
        EXPECT_EQ(sim->solvers[0]->status, -3);
        ASSERT_FALSE(kit::Log().empty());
        EXPECT_EQ(kit::Log().back().category, "Solver Error");
        EXPECT_EQ(kit::Log().back().text, r.text);
        // The start stops with the solver's status.
        EXPECT_EQ(StartPartitionIntegration(0, sim), -3);
    }
}

TEST(SetupSampleTimes, NoStopCounterWithoutStopTime) {
    FixtureModel m;
    m.sizes().nSampleTimes = 1;
    m.layout().sampleTimes = {{0.0, 0.01}};
    kit::InstanceGuard sim(m.Create(kit::RecordingLogger));
    SimulationSettings s = kit::TestSettings();
    s.tStopDefined = 0;
    // With a defined stop time, a value before tStart is an error, as the Errors test shows.
    s.tStop = -5.0;  // ignored without a stop time
    kit::ApplyTestSettings(sim, s);
    ASSERT_EQ(kit::EnterInitialization(sim), 1);
    EXPECT_EQ(SetupSampleTimes(0, sim), 1);
    // Only the counter of the sample time itself; a defined stop time would add a second one.
    EXPECT_EQ(sim->solvers[0]->sampleCounterCount, 1);
}

TEST(UpdateSampleHits, CountsDownAndReloads) {
    FixtureModel m;
    m.sizes().nSampleTimes = 2;
    // At 1e-8 s per tick the counters start at 1000000 and 500000, the periods being 1000000 and
    // 2000000.
    m.layout().sampleTimes = {{0.0, 0.01}, {0.005, 0.02}};
    kit::InstanceGuard sim(m.Create(kit::RecordingLogger));
    kit::ApplyTestSettings(sim, kit::TestSettings());
    ASSERT_EQ(kit::EnterInitialization(sim), 1);
    ASSERT_EQ(SetupSampleTimes(0, sim), 1);
    PartitionSolver* solver = sim->solvers[0];
    PartitionInstance* p = sim->handles[0].ownPartition;
    // The first sample time already hit at the start, so its flags are cleared to show only what
    // UpdateSampleHits sets.
    p->sampleHits[0] = p->sampleHits[1] = 0;
    solver->sampleHit = solver->timeEvent = 0;
    // The step just taken is 500000 ticks. The first update leaves 500000 on counter 0 and brings
    // counter 1 to zero, which reports a hit and reloads its period.
    TickCountFromTime(&solver->elapsedTicks, 0.005, 1e-8);
    UpdateSampleHits(0, sim);
    EXPECT_EQ(p->sampleHits[0], 0);
    EXPECT_EQ(p->sampleHits[1], 1);
    EXPECT_EQ(solver->sampleHit, 1);
    EXPECT_EQ(Ticks(solver->ticksToNextHit[1]), 2000000);
    EXPECT_EQ(Ticks(solver->ticksToNextHit[0]), 500000);
    // The elapsed ticks are unchanged, so this is another step of 0.005 s; it uses up the rest of
    // counter 0.
    UpdateSampleHits(0, sim);
    EXPECT_EQ(p->sampleHits[0], 1);
    EXPECT_EQ(Ticks(solver->ticksToNextHit[0]), 1000000);
}

// A model with a clock-inference problem: the hook is called, and the start
// runs the problem (the kit's one has no group, so nothing is found).
TEST(ClockInference, ProblemRunsAtTheStart) {
    FixtureModel m;
    m.sizes().nClockProblems = 1;
    PartitionDescriptor clocked{};
    // These are variable indices, where 0 would name a real variable; -1 stands for none.
    clocked.clockConditionVariable = clocked.clockPendingVariable = clocked.clockActiveVariable = -1;
    clocked.stepSizeVariable = -1;
    m.AddPartition(clocked);
    kit::InstanceGuard sim(m.Create(kit::RecordingLogger));
    ASSERT_NE(sim.instance, nullptr);
    // Counted before any initialization, so the hook must have run while the instance was created.
    EXPECT_EQ(m.Count("InitClocksHook"), 1);
    ASSERT_NE(sim->handles[0].ownPartition->clockProblems, nullptr);
    EXPECT_EQ(sim->handles[0].ownPartition->clockProblems[0].nodeCount, 1);
    kit::ApplyTestSettings(sim, kit::TestSettings());
    ASSERT_EQ(kit::EnterInitialization(sim), 1);
    kit::ClearLog();
    // Only the sample-time failure is ruled out; the exact status of the start is not the subject
    // here.
    EXPECT_NE(StartPartitionIntegration(0, sim), -3);
    EXPECT_FALSE(kit::Logged("Solver Error", ""));
    EXPECT_EQ(sim->handles[0].ownPartition->clockProblems[0].status, 0);
    // The epilogue has to run once even though the inference found nothing.
    EXPECT_EQ(m.Count("ClockInferenceEpilogue"), 1);
}

TEST(ClockInference, NoProblemRunsNothing) {
    FixtureModel m;
    kit::InstanceGuard sim(m.Create());
    // Called directly, without settings or initialization: with no problems present it returns 0.
    EXPECT_EQ(RunClockInference(&sim->handles[0], &sim->workspace), 0);
    EXPECT_EQ(m.Count("InitClocksHook"), 0);
}

}  // namespace
