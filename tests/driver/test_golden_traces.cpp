// Golden call traces: the order of model slot calls and what the model sees
// (evaluation mode, event mode, first pass, initial and terminal phase, sign
// view, sample hits) along the driver's main paths.

#include <gtest/gtest.h>

#include <cstdio>

#include "driver/EventIteration.h"
#include "driver/IntegrationControl.h"
#include "driver/PartitionInitialization.h"
#include "driver/SampleTimes.h"
#include "kit/FixtureModel.h"
#include "kit/FixtureRun.h"
#include "kit/FixtureSolver.h"

namespace {

using kit::Call;
using kit::FixtureModel;
using Trace = std::vector<std::string>;

// Writes each entry as an indented, quoted, comma-ended line, the form in which the expected
// traces below are written.
void Print(const Trace& t) {
    for (const std::string& s : t) std::printf("    \"%s\",\n", s.c_str());
}

// The actual trace is evaluated once and kept in a_, while the expected argument is expanded
// twice. A braced list passed directly needs parentheses around it, or the preprocessor splits it
// at its commas. A mismatch does not stop the test; the whole actual trace is printed after the
// failure.
#define EXPECT_TRACE(actual, expected)         \
    do {                                       \
        const Trace a_ = (actual);             \
        EXPECT_EQ(a_, (expected));             \
        if (a_ != (expected)) Print(a_);       \
    } while (0)

// x' = 1; a sample time (offset 0, period 0.01) counted in z_int[0]; the
// relation x > 0.0025 held in z_int[1].
void SampledModel(FixtureModel& m) {
    m.sizes().nStates = 1;
    m.sizes().nDiscreteInts = 2;
    m.sizes().nSampleTimes = 1;
    m.layout().sampleTimes = {{0.0, 0.01}};
    // The first crossing added has index 0, the index that the Relation call below uses.
    m.AddZeroCrossing(RelationGreater);
    m.derivatives = [](Call& c) {
        c.derivatives()[0] = 1.0;
        // Counting from the pre value instead of the current one makes the result repeatable: with
        // pre at 0, evaluating twice while the hit is visible gives 1 both times, not 2.
        if (c.own.sampleHits[0]) c.own.discrete.ints[0] = c.own.pre.ints[0] + 1;
        // Holding the relation in a discrete integer makes its change visible to the event
        // iteration, which then runs another pass.
        c.own.discrete.ints[1] = c.Relation(0, c.states()[0], 0.0025) ? 1 : 0;
        return 0;
    };
}

// Covers the calls made when initialization mode is left while a sample hit is due at the start
// time itself.
TEST(GoldenTrace, StartWithTimeEventAtStartTime) {
    FixtureModel m;
    SampledModel(m);
    kit::InstanceGuard sim(m.Create(kit::RecordingLogger));
    kit::ApplyTestSettings(sim, kit::TestSettings());
    ASSERT_EQ(kit::EnterInitialization(sim), 1);
    // Drops the calls made while entering initialization, so the list below begins with those of
    // the exit.
    m.trace.clear();
    ASSERT_EQ(kit::ExitInitialization(sim), 1);
    const Trace expected = {
        "ComputeConsistentInitialValues event e=1 f=1 i=1 t=0 new s=0",
        "ComputeDerivatives residuals e=0 f=0 i=1 t=0 old s=0",
        "ComputeOutputs event e=1 f=1 i=1 t=0 old s=0",
        "CopyOutputs event e=1 f=1 i=1 t=0 old s=0",
        "solver.prepareSampleTimes event e=1 f=1 i=1 t=0 old s=0",
        "InitSampleTimes event e=1 f=1 i=1 t=0 old s=0",
        "EventIterationHook event e=1 f=1 i=1 t=0 old s=1",
        "StepCompletedHook event e=1 f=1 i=1 t=0 old s=1",
        "ComputeDerivatives validInitialization e=1 f=0 i=0 t=0 new s=1",
        // The initial event iteration: the hit is hidden in the first pass
        // and visible in the second.
        "ComputeDerivatives event e=1 f=1 i=1 t=0 new s=0",
        "EventIterationHook event e=1 f=0 i=0 t=0 new s=1",
        "ComputeDerivatives event e=1 f=0 i=0 t=0 new s=1",
        "EventIterationHook event e=1 f=0 i=0 t=0 new s=0",
        "ComputeDerivatives event e=1 f=0 i=0 t=0 new s=0",
        "EventIterationHook event e=1 f=0 i=0 t=0 new s=0",
        "StepCompletedHook event e=1 f=0 i=0 t=0 new s=0",
        "ValidStep validStep e=1 f=0 i=0 t=0 old s=0",
        "StepCompletedHook residuals e=1 f=0 i=0 t=0 old s=0",
        "solver.start residuals e=1 f=0 i=0 t=0 old s=0",
        "ComputeOutputs residuals e=1 f=0 i=0 t=0 old s=0",
        "CopyOutputs residuals e=1 f=0 i=0 t=0 old s=0",
    };
    EXPECT_TRACE(m.TraceBriefs(), expected);
    // Two evaluations above see the hit (s=1), the validInitialization one and the second event
    // pass. The count ends at 1, so the first of them must not have advanced the pre value that
    // the second counts from.
    EXPECT_EQ(sim->handles[0].ownPartition->discrete.ints[0], 1);
    EXPECT_EQ(sim->statistics[0].timeEvents, 1);
}

// Keeps the trace entries from the first one that starts with the prefix.
Trace From(const Trace& all, const std::string& prefix) {
    // Searching backwards from position 0 can match only at the very start of an entry, so this is
    // a prefix test.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].rfind(prefix, 0) == 0) return Trace(all.begin() + static_cast<long>(i), all.end());
    // Without a match the result is empty, which fails against a non-empty expected trace.
    return {};
}

// Follows a relation that changes sign between two communication points, from the steps before it
// to the first step after it.
TEST(GoldenTrace, StateEventDuringAdvance) {
    FixtureModel m;
    SampledModel(m);
    // Replaces the 0.01 period set by SampledModel and has to come before Create. The hit at 0 is
    // used up by the start and the next one is due at 1.0, far beyond 0.004.
    m.layout().sampleTimes = {{0.0, 1.0}};  // no hit inside the advance
    kit::InstanceGuard sim(m.Create(kit::RecordingLogger));
    kit::ApplyTestSettings(sim, kit::TestSettings());
    ASSERT_EQ(kit::RunToStart(sim), 1);
    m.trace.clear();
    // Euler steps of 1 ms: x crosses 0.0025 in the step ending at 0.003.
    ASSERT_EQ(kit::FixtureAdvance(0, sim, 0.004), 1);
    // Three groups of three calls are the steps ending at 0.001, 0.002 and 0.003. In the event,
    // the first pass changes z_int[1] from 0 to 1 and the second finds it unchanged, which ends
    // the iteration. One more group covers the step from 0.003 to 0.004, and the outputs follow at
    // the end of the advance.
    const Trace expected = {
        "ComputeDerivatives residuals e=0 f=0 i=0 t=0 old s=0",
        "ValidStep validStep e=0 f=0 i=0 t=0 old s=0",
        "StepCompletedHook residuals e=0 f=0 i=0 t=0 old s=0",
        "ComputeDerivatives residuals e=0 f=0 i=0 t=0 old s=0",
        "ValidStep validStep e=0 f=0 i=0 t=0 old s=0",
        "StepCompletedHook residuals e=0 f=0 i=0 t=0 old s=0",
        "ComputeDerivatives residuals e=0 f=0 i=0 t=0 old s=0",
        "ValidStep validStep e=0 f=0 i=0 t=0 old s=0",
        "StepCompletedHook residuals e=0 f=0 i=0 t=0 old s=0",
        // The state event: outputs before (not saved with mode 7), the hook,
        // then passes on the new signs until the relation's value is stable.
        "EventIterationHook event e=1 f=1 i=0 t=0 old s=0",
        "ComputeDerivatives event e=1 f=1 i=0 t=0 new s=0",
        "EventIterationHook event e=1 f=0 i=0 t=0 new s=0",
        "ComputeDerivatives event e=1 f=0 i=0 t=0 new s=0",
        "EventIterationHook event e=1 f=0 i=0 t=0 new s=0",
        "ValidStep validStep e=1 f=0 i=0 t=0 new s=0",
        "StepCompletedHook residuals e=1 f=0 i=0 t=0 new s=0",
        "ComputeDerivatives residuals e=0 f=0 i=0 t=0 old s=0",
        "ValidStep validStep e=0 f=0 i=0 t=0 old s=0",
        "StepCompletedHook residuals e=0 f=0 i=0 t=0 old s=0",
        "ComputeOutputs residuals e=0 f=0 i=0 t=0 old s=0",
        "CopyOutputs residuals e=0 f=0 i=0 t=0 old s=0",
    };
    EXPECT_TRACE(m.TraceBriefs(), expected);
    PartitionInstance* p = sim->handles[0].ownPartition;
    EXPECT_EQ(p->discrete.ints[1], 1);
    EXPECT_EQ(sim->statistics[0].stateEvents, 1);
    // After the event the old signs have caught up with the current ones, so the crossing just
    // handled no longer shows as a sign difference.
    EXPECT_EQ(p->zeroCrossings.currentSign, p->zeroCrossings.oldSign);
    EXPECT_EQ(p->zeroCrossings.oldSign[0], 1);
}

// A termination request made in a model slot has to stop initialization early and still let the
// start deliver the final outputs.
TEST(GoldenTrace, TerminateRequestDuringInitialisation) {
    FixtureModel m;
    m.sizes().nStates = 1;
    // The slot itself returns 0, so the result 2 expected below comes from the request and not
    // from a failed call.
    m.initializeModel = [](Call& c) {
        c.Terminate("stop at once");
        return 0;
    };
    kit::InstanceGuard sim(m.Create(kit::RecordingLogger));
    kit::ApplyTestSettings(sim, kit::TestSettings(1));  // every occasion but the last
    PreparePartition(0, sim);
    EXPECT_EQ(InitializePartition(0, sim), 2);
    EXPECT_EQ(sim->solvers[0]->terminate, 1);
    // The list ends at InitializeModel, so no later initialization slot may run once the request
    // is made. The extra parentheses keep the commas of the list within one macro argument.
    EXPECT_TRACE(m.TraceBriefs(), (Trace{
                                      "solver.init event e=1 f=1 i=1 t=0 old",
                                      "InitializeConstants event e=1 f=1 i=1 t=0 old",
                                      "InitializeDependentParameters event e=1 f=1 i=1 t=0 old",
                                      "InitializeTunableParameters event e=1 f=1 i=1 t=0 old",
                                      "InitializeModel event e=1 f=1 i=1 t=0 old",
                                  }));
    // The start evaluates the outputs on the termination occasion and returns 2.
    sim->settings.SaveMask = OccasionTermination;
    m.trace.clear();
    EXPECT_EQ(StartPartitionIntegration(0, sim), 2);
    const Trace t = m.SlotNames();
    // Has to stop the test when it fails, because the size is unsigned and t.size() - 2 would wrap
    // round for fewer than two entries.
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[t.size() - 2], "ComputeOutputs");
    EXPECT_EQ(t.back(), "CopyOutputs");
    EXPECT_EQ(m.trace.back().terminalPhase, 1);
}

// The request comes from within an event pass here, so the iteration has to finish in order before
// the advance returns 2.
TEST(GoldenTrace, TerminateInsideEventIteration) {
    FixtureModel m;
    SampledModel(m);
    m.layout().sampleTimes = {{0.0, 0.002}};
    // A copy of the original function is taken before the member is replaced. The new lambda
    // captures that copy by value, so it calls the sampled model's equations and not itself.
    auto plain = m.derivatives;
    m.derivatives = [plain](Call& c) {
        plain(c);
        // The time check leaves out the hit at 0, so RunToStart can complete with 1 and the
        // request comes at the next hit, at 0.002.
        if (c.time() > 0.0 && c.own.sampleHits[0]) c.Terminate("enough");
        return 0;
    };
    kit::InstanceGuard sim(m.Create(kit::RecordingLogger));
    kit::ApplyTestSettings(sim, kit::TestSettings());
    ASSERT_EQ(kit::RunToStart(sim), 1);
    m.trace.clear();
    EXPECT_EQ(kit::FixtureAdvance(0, sim, 0.01), 2);
    // In this event the hit is already visible in the first pass (s=1), unlike at the start, where
    // that pass hides it.
    const Trace expected = {
        "EventIterationHook event e=1 f=1 i=0 t=0 old s=1",
        "ComputeDerivatives event e=1 f=1 i=0 t=0 new s=1",
        "EventIterationHook event e=1 f=0 i=0 t=0 new s=0",
        // One more pass with terminal() true, then the iteration ends.
        "ComputeDerivatives event e=1 f=0 i=0 t=1 new s=0",
        "EventIterationHook event e=1 f=0 i=0 t=1 new s=0",
        "ValidStep validStep e=1 f=0 i=0 t=1 new s=0",
        "StepCompletedHook residuals e=1 f=0 i=0 t=1 new s=0",
    };
    // The ordinary steps before the event are cut off, so the comparison begins at the hook that
    // opens it.
    EXPECT_TRACE(From(m.TraceBriefs(), "EventIterationHook event e=1 f=1"), expected);
    // The advance was asked to reach 0.01 but stays at the time of the event that requested the
    // end.
    EXPECT_NEAR(sim->handles[0].ownPartition->time, 0.002, 1e-12);
}

TEST(GoldenTrace, CycleEndsAfterThousandPasses) {
    FixtureModel m;
    m.sizes().nDiscreteInts = 1;
    m.derivatives = [](Call& c) {
        // The new value differs from the pre value in each pass (0 gives 1, 1 gives 0), so the
        // iteration can't settle.
        c.own.discrete.ints[0] = 1 - c.own.pre.ints[0];  // toggles forever
        return 0;
    };
    kit::InstanceGuard sim(m.Create(kit::RecordingLogger));
    kit::ApplyTestSettings(sim, kit::TestSettings());
    ASSERT_EQ(kit::EnterInitialization(sim), 1);
    kit::ClearLog();
    m.trace.clear();
    EXPECT_EQ(EventIteration(0, sim), -2);
    EXPECT_EQ(m.Count("ComputeDerivatives"), 1000);
    EXPECT_EQ(sim->solvers[0]->status, -2);
    // The traces of passes 996 to 999 are flushed before the cycle error.
    const auto& log = kit::Log();
    // Four warnings and one error. The indexing below relies on this size, so a mismatch ends the
    // test here.
    ASSERT_EQ(log.size(), 5u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(log[static_cast<std::size_t>(i)].category, "Warning");
        // Compares the beginning of the text only; the value printed after the equals sign is left
        // open.
        EXPECT_EQ(log[static_cast<std::size_t>(i)].text.rfind("Event step " + std::to_string(996 + i) + ": z_int[0] = ", 0), 0u)
            << log[static_cast<std::size_t>(i)].text;
    }
    EXPECT_EQ(log[4].category, "Solver Error");
    EXPECT_EQ(log[4].text, "Cycle in Event Iteration");
    EXPECT_EQ(log[4].type, 4);
}

// Changes that go on for many passes have to turn hysteresis on within the same iteration, not
// from its beginning.
TEST(GoldenTrace, PersistentChangeSwitchesHysteresisOn) {
    FixtureModel m;
    m.sizes().nDiscreteReals = 1;
    m.AddZeroCrossing(RelationGreaterEqual);
    m.derivatives = [](Call& c) {
        c.Relation(0, 1.0, 0.5);
        // Changes in each of the first 13 passes, then settles.
        if (c.own.pre.reals[0] < 13.0) c.own.discrete.reals[0] = c.own.pre.reals[0] + 1.0;
        return 0;
    };
    kit::InstanceGuard sim(m.Create(kit::RecordingLogger));
    kit::ApplyTestSettings(sim, kit::TestSettings());
    ASSERT_EQ(kit::EnterInitialization(sim), 1);
    sim->handles[0].ownPartition->context.initialPhase = 1;  // the initial iteration
    m.trace.clear();
    ASSERT_EQ(EventIteration(0, sim), 1);
    std::vector<int> hysteresis;
    for (const kit::SlotCall& c : m.trace)
        if (c.slot == "ComputeDerivatives") hysteresis.push_back(c.hysteresisOn);
    // Passes 0 to 12 raise the value from 0 to 13, and pass 13 finds nothing left to change, which
    // makes 14 evaluations.
    ASSERT_EQ(hysteresis.size(), 14u);
    // Passes 0 to 11 run without hysteresis; the change of pass 11 persists
    // past pass 10 and switches it on for the passes after it.
    for (std::size_t i = 0; i < hysteresis.size(); ++i) EXPECT_EQ(hysteresis[i], i >= 12 ? 1 : 0) << i;
    EXPECT_DOUBLE_EQ(sim->handles[0].ownPartition->zeroCrossings.epsilon[0], 1e-10);
}

// Partition 1 is clocked and ticked by time, partition 2 a solver-driven
// sub-partition of it (made by partition 0's solver kind), gated by an
// integer of partition 0.
TEST(GoldenTrace, ClockTicksOfThreePartitions) {
    FixtureModel m;
    m.sizes().nStates = 1;
    m.sizes().nIntVariables = 2;  // [0] clock-active of partition 2, [1] tick pending of 1
    PartitionDescriptor clocked{};
    clocked.solverDriven = 0;
    clocked.clockConditionVariable = -1;
    clocked.clockPendingVariable = 1;
    clocked.clockActiveVariable = -1;
    clocked.stepSizeVariable = -1;
    // Partition 0 is already there, so this descriptor becomes partition 1 and the next one
    // partition 2. The parentPartition of 1 set below depends on this order.
    m.AddPartition(clocked);
    PartitionDescriptor sub{};
    sub.solverDriven = 1;
    sub.parentPartition = 1;
    sub.clockConditionVariable = sub.clockPendingVariable = -1;
    // Index 0 is a real variable, the clock-active flag, whereas the -1 entries refer to none.
    sub.clockActiveVariable = 0;
    sub.solverKindGiven = 1;
    sub.solverKind = 0;
    sub.stepSizeVariable = -1;
    m.AddPartition(sub);
    m.initializeModel = [](Call& c) {
        // The slot also runs for partition 2, as the trace shows, so the check keeps the flag a
        // matter of partition 0's own initialization.
        if (c.partition == 0) c.base.locals.ints[0] = 1;
        return 0;
    };
    m.exchangeIn = [](Call& c) {
        // Written through base, so it lands in the integers of partition 0, where the check at the
        // end finds it cleared.
        if (c.partition == 1) c.base.locals.ints[1] = 1;  // a tick is pending
        return 0;
    };
    kit::InstanceGuard sim(m.Create(kit::RecordingLogger));
    ASSERT_NE(sim.instance, nullptr);
    kit::ApplyTestSettings(sim, kit::TestSettings());
    // The sub-partition works on the data of its parent, partition 1, but its shared pointer leads
    // to its own instance.
    EXPECT_EQ(sim->handles[2].dataPartition, sim->handles[1].ownPartition);
    EXPECT_EQ(sim->handles[2].sharedPartition, sim->handles[2].ownPartition);
    EXPECT_EQ(sim->handles[1].dataPartition, sim->handles[1].ownPartition);
    ASSERT_EQ(kit::EnterInitialization(sim), 1);
    m.trace.clear();
    ASSERT_EQ(StartPartitionIntegration(0, sim), 1);
    Trace calls;
    // The brief form used in the other tests does not show the partition, so the entries here pair
    // the slot name with its number.
    for (const kit::SlotCall& c : m.trace) calls.push_back(c.slot + "/" + std::to_string(c.partition));
    // The exchanges nest: in for 1 and then 2, out for 2 and then 1. The evaluation of the tick
    // runs in partition 2, and no ComputeDerivatives is expected for partition 1.
    const Trace expected = {
        "ClockInferencePrologue/0", "ClockInferenceEpilogue/0", "solver.init/2",
        "InitializeModel/2", "solver.prepareSampleTimes/0", "InitSampleTimes/0", "EventIterationHook/0", "StepCompletedHook/0",
        "ComputeDerivatives/0",
        // The initial event iteration ticks the clock due at tStart.
        "PartitionExchangeOut/0", "PartitionExchangeIn/1", "PartitionExchangeIn/2",
        "ComputeDerivatives/2", "ValidStep/2", "ComputeOutputs/2", "CopyOutputs/2",
        "PartitionExchangeOut/2", "PartitionExchangeOut/1", "PartitionExchangeIn/0",
        "ComputeDerivatives/0", "EventIterationHook/0",
        "ComputeDerivatives/0", "EventIterationHook/0",
        "StepCompletedHook/0", "ValidStep/0", "StepCompletedHook/0", "solver.start/0",
        "ComputeOutputs/0", "CopyOutputs/0",
    };
    EXPECT_TRACE(calls, expected);
    ASSERT_NE(sim->solvers[2], nullptr);
    EXPECT_EQ(sim->solvers[2]->methodCode, 0);
    // Partition 1 is ticked by time and not solver-driven, so it gets no solver.
    EXPECT_EQ(sim->solvers[1], nullptr);
    EXPECT_EQ(sim->handles[0].ownPartition->locals.ints[1], 0);  // the pending tick was taken
    // The trace compared above already requires a ComputeDerivatives call for partition 2, so this
    // loop has at least one call to check.
    for (const kit::SlotCall& c : m.trace) {
        if (c.partition == 2 && c.slot == "ComputeDerivatives") {
            EXPECT_EQ(c.evaluationMode, "clockTick");
        }
    }
}

}  // namespace
