// Start of integration, outputs by occasion, event-iteration failures and
// termination.

#include <gtest/gtest.h>

#include "driver/EventIteration.h"
#include "driver/IntegrationControl.h"
#include "driver/PartitionInitialization.h"
#include "driver/ZeroCrossings.h"
#include "kit/FixtureModel.h"
#include "kit/FixtureRun.h"
#include "kit/FixtureSolver.h"

namespace {

using kit::Call;
using kit::FixtureModel;

// The mask is the single bit 2 << mode, so mode 7 gives 2 * 128 = 256. An occasion is selected
// when it has a bit in common with the mask.
TEST(SaveMask, TwoShiftedBySaveMode) {
    EXPECT_EQ(SaveMaskFor(0), 2);
    EXPECT_EQ(SaveMaskFor(1), 4);
    EXPECT_EQ(SaveMaskFor(7), 256);
    // 2 << 30 is bit 31, the sign bit of the 32-bit mask, which makes the expected value negative.
    // Mode 31 would push the bit out of the word.
    EXPECT_EQ(SaveMaskFor(30), static_cast<std::int32_t>(0x80000000u));
    // Modes from outside whose bit is not in the word select nothing.
    for (std::int32_t mode : {31, 32, 40, -1}) EXPECT_EQ(SaveMaskFor(mode), 0) << mode;
    // Mode 7 selects only the start of integration and the communication points.
    const std::int32_t occasions[] = {2, 4, 8, 64, 96, 98, 112, 120, 128};
    for (std::int32_t o : occasions) EXPECT_EQ(o & SaveMaskFor(7), 0) << o;
    EXPECT_NE(OccasionStartOfIntegration & SaveMaskFor(7), 0);
    EXPECT_NE(OccasionCommunicationPoint & SaveMaskFor(7), 0);
}

// x' = 1 with the relation x > 0.0025 held in z_int[0].
void RelationModel(FixtureModel& m) {
    // Preparation sets x to 0, so with slope 1 the relation turns true once, 0.0025 after the
    // start. That gives a run past this point one state event.
    m.sizes().nStates = 1;
    m.sizes().nDiscreteInts = 1;
    m.AddZeroCrossing(RelationGreater);
    m.derivatives = [](Call& c) {
        c.derivatives()[0] = 1.0;
        // The first argument 0 is the index of the crossing added above. Storing the result in a
        // discrete integer turns a flip of the relation into a discrete change for the event
        // iteration.
        c.own.discrete.ints[0] = c.Relation(0, c.states()[0], 0.0025) ? 1 : 0;
        return 0;
    };
}

TEST(Outputs, CoSimulationModeSkipsEventOutputs) {
    FixtureModel m;
    RelationModel(m);
    kit::InstanceGuard sim(m.Create(kit::RecordingLogger));
    kit::ApplyTestSettings(sim, kit::TestSettings(7));
    ASSERT_EQ(kit::EnterInitialization(sim), 1);
    ASSERT_EQ(RunInitialEquations(0, sim), 1);
    // The trace is emptied before each phase, so every count below belongs to a single driver
    // call.
    m.trace.clear();
    ASSERT_EQ(StartPartitionIntegration(0, sim), 1);
    EXPECT_EQ(m.Count("ComputeOutputs"), 1);
    m.trace.clear();
    ASSERT_EQ(kit::FixtureAdvance(0, sim, 0.005), 1);
    EXPECT_EQ(sim->statistics[0].stateEvents, 1);
    EXPECT_EQ(m.Count("ComputeOutputs"), 1);  // the communication point only
    // With every occasion saved the event iteration evaluates outputs too.
    sim->settings.SaveMask = -1;
    m.trace.clear();
    ASSERT_EQ(EventIteration(0, sim), 1);
    EXPECT_EQ(m.Count("ComputeOutputs"), 2);  // before and after the iteration
}

TEST(Outputs, FailureIsLoggedAsAnError) {
    FixtureModel m;
    m.outputs = [](Call& c) -> std::int32_t {
        c.Fail("output broken");
        return 0;
    };
    kit::InstanceGuard sim(m.Create(kit::RecordingLogger));
    kit::ApplyTestSettings(sim, kit::TestSettings());
    ASSERT_EQ(kit::EnterInitialization(sim), 1);
    kit::ClearLog();
    // A deselected occasion returns 0 without calling the model. EvaluateOutputs does not look at
    // the mask and so reaches the failing callback; the failure also stops it before CopyOutputs.
    EXPECT_EQ(EvaluateOutputsIfSaved(0, sim, OccasionAcceptedStep), 0);  // not selected
    EXPECT_EQ(m.Count("ComputeOutputs"), 0);
    EXPECT_EQ(EvaluateOutputs(0, sim), -1);
    EXPECT_EQ(m.Count("CopyOutputs"), 0);
    EXPECT_TRUE(kit::Logged("Error", "Error: output broken"));
    EXPECT_TRUE(kit::Logged("ERROR", "Error: While computing outputs.\n"));
    EXPECT_EQ(sim->handles[0].ownPartition->context.loggingOn, 0);
}

TEST(StartOfIntegration, FirstDerivativeFailure) {
    FixtureModel m;
    // The initial equations have to succeed first, so the callback is told to fail by a flag
    // captured by reference and set just before StartPartitionIntegration.
    bool fail = false;
    m.derivatives = [&](Call& c) -> std::int32_t {
        if (fail) c.Fail("rhs");
        return 0;
    };
    kit::InstanceGuard sim(m.Create(kit::RecordingLogger));
    kit::ApplyTestSettings(sim, kit::TestSettings());
    ASSERT_EQ(kit::EnterInitialization(sim), 1);
    ASSERT_EQ(RunInitialEquations(0, sim), 1);
    fail = true;
    kit::ClearLog();
    EXPECT_EQ(StartPartitionIntegration(0, sim), -3);
    EXPECT_EQ(kit::Log().back().category, "Solver Error");
    EXPECT_EQ(kit::Log().back().text, "Error in first RHS call after initialization.");
    PartitionInstance* p = sim->handles[0].ownPartition;
    EXPECT_EQ(p->context.auxiliaryEvaluation, 0);
}

// The model has no discrete variables and no crossings, so there is nothing that could change
// between the two evaluations. The hook still runs once, but no event iteration is counted, and
// the start ends the initial phase.
TEST(StartOfIntegration, NothingChangedEvaluatesTwiceWithoutEventIteration) {
    FixtureModel m;
    m.sizes().nStates = 1;
    kit::InstanceGuard sim(m.Create(kit::RecordingLogger));
    kit::ApplyTestSettings(sim, kit::TestSettings());
    ASSERT_EQ(kit::EnterInitialization(sim), 1);
    ASSERT_EQ(RunInitialEquations(0, sim), 1);
    m.trace.clear();
    ASSERT_EQ(StartPartitionIntegration(0, sim), 1);
    EXPECT_EQ(m.Count("ComputeDerivatives"), 2);
    EXPECT_EQ(m.Count("EventIterationHook"), 1);
    EXPECT_EQ(sim->statistics[0].eventIterations, 0);
    EXPECT_EQ(sim->handles[0].ownPartition->context.initialPhase, 0);
}

TEST(EventIterationFailures, DerivativeFailureRestoresTheOldSignView) {
    FixtureModel m;
    RelationModel(m);
    bool fail = false;
    // A copy of the callback of RelationModel is kept, because the assignment replaces
    // m.derivatives; calling the member from inside the new callback would recurse without end.
    auto plain = m.derivatives;
    m.derivatives = [&, plain](Call& c) -> std::int32_t {
        plain(c);
        if (fail) c.Fail("pass");
        return 0;
    };
    kit::InstanceGuard sim(m.Create(kit::RecordingLogger));
    kit::ApplyTestSettings(sim, kit::TestSettings());
    ASSERT_EQ(kit::RunToStart(sim), 1);
    fail = true;
    kit::ClearLog();
    EXPECT_EQ(EventIteration(0, sim), -4);
    EXPECT_EQ(sim->solvers[0]->status, -4);
    EXPECT_EQ(kit::Log().back().category, "Solver Error");
    EXPECT_EQ(kit::Log().back().text, "Error during Reinitialization after an Event");
    const ZeroCrossingState& z = sim->handles[0].ownPartition->zeroCrossings;
    EXPECT_EQ(z.currentSign, z.oldSign);
}

TEST(EventIterationFailures, OutputsBetweenPassesUseTheCapitalCategory) {
    FixtureModel m;
    m.sizes().nDiscreteInts = 1;
    m.derivatives = [](Call& c) {
        // pre is 0 in the first pass, so the integer goes to 1 and differs from pre. That forces
        // another pass and with it the outputs between the passes.
        if (c.own.pre.ints[0] == 0) c.own.discrete.ints[0] = 1;  // one change
        return 0;
    };
    m.outputs = [](Call& c) -> std::int32_t {
        c.Fail("between");
        return 0;
    };
    kit::InstanceGuard sim(m.Create(kit::RecordingLogger));
    kit::ApplyTestSettings(sim, kit::TestSettings());
    ASSERT_EQ(kit::EnterInitialization(sim), 1);
    // The mask is narrowed to the one occasion under test, and only after the initialisation, so
    // that the failing output callback is not reached elsewhere.
    sim->settings.SaveMask = OccasionBetweenEventPasses;
    kit::ClearLog();
    EXPECT_EQ(EventIteration(0, sim), -4);
    // This path reports "Solver ERROR" in capitals; the other failures of the event iteration
    // tested here use "Solver Error".
    EXPECT_EQ(kit::Log().back().category, "Solver ERROR");
    EXPECT_EQ(kit::Log().back().text,
              "Error in computation of outputs during reinitialization after an Event");
}

TEST(EventIterationFailures, OutputsBeforeTheIteration) {
    FixtureModel m;
    m.outputs = [](Call& c) -> std::int32_t {
        c.Fail("before");
        return 0;
    };
    kit::InstanceGuard sim(m.Create(kit::RecordingLogger));
    kit::ApplyTestSettings(sim, kit::TestSettings());
    ASSERT_EQ(kit::EnterInitialization(sim), 1);
    // StartPartitionIntegration ends the initial phase. It is not run here, so the test clears the
    // flag by hand.
    sim->handles[0].ownPartition->context.initialPhase = 0;
    sim->settings.SaveMask = OccasionBeforeEventIteration;
    kit::ClearLog();
    EXPECT_EQ(EventIteration(0, sim), -4);
    EXPECT_EQ(kit::Log().back().category, "Solver Error");
    EXPECT_EQ(m.Count("ComputeDerivatives"), 0);
}

TEST(EventIteration, ReinitialisedStatesAreReported) {
    FixtureModel m;
    m.sizes().nStates = 2;
    m.derivatives = [](Call& c) {
        // Limited to the first pass, so later passes change nothing and the iteration can end. The
        // model writes the new value, marks the state in reinitRequests and raises the common
        // flag.
        if (c.context.firstEventPass) {
            c.states()[1] = 5.0;
            c.own.reinitRequests[1] = 1;
            c.context.statesReinitialised = 1;
        }
        return 0;
    };
    kit::InstanceGuard sim(m.Create(kit::RecordingLogger));
    kit::ApplyTestSettings(sim, kit::TestSettings());
    ASSERT_EQ(kit::EnterInitialization(sim), 1);
    PartitionInstance* p = sim->handles[0].ownPartition;
    p->context.initialPhase = 0;
    EXPECT_EQ(EventIteration(0, sim), 1);
    EXPECT_EQ(p->context.statesReinitialised, 1);
    // The request for state 1 has moved to reinitDone and is cleared, so it does not linger for a
    // later event; state 0 was not requested and stays 0.
    EXPECT_EQ(p->reinitDone[0], 0);
    EXPECT_EQ(p->reinitDone[1], 1);
    EXPECT_EQ(p->reinitRequests[1], 0);
    EXPECT_EQ(p->context.hysteresisOn, 1);
    EXPECT_EQ(p->context.eventIterationActive, 0);
    EXPECT_EQ(sim->solvers[0]->phase, SolverPhaseEventDone);
}

TEST(Termination, TwiceCallsTheModelOnce) {
    FixtureModel m;
    m.sizes().nTerminationResetInts = 2;
    kit::InstanceGuard sim(m.Create(kit::RecordingLogger));
    kit::ApplyTestSettings(sim, kit::TestSettings());
    ASSERT_EQ(kit::RunToStart(sim), 1);
    sim->handles[0].ownPartition->modelFlags[1] = 7;
    m.trace.clear();
    EXPECT_EQ(TerminateAllPartitions(sim), 0);
    EXPECT_EQ(m.SlotNames(), (std::vector<std::string>{"ComputeDerivatives", "TerminateModel"}));
    EXPECT_EQ(m.trace[0].terminalPhase, 1);
    EXPECT_EQ(m.trace[0].evaluationMode, "event");
    EXPECT_EQ(sim->handles[0].ownPartition->modelFlags[1], 0);
    EXPECT_EQ(sim->handles[0].ownPartition->context.initialised, 0);
    m.trace.clear();
    // The second call finds the partition no longer initialised: it reports success and leaves the
    // model alone.
    EXPECT_EQ(TerminatePartition(0, sim), 0);
    EXPECT_TRUE(m.trace.empty());
}

TEST(Termination, Failures) {
    struct Row {
        bool derivatives;
        const char* text;
    } rows[] = {{true, "Error in computation of derivatives during termination of model"},
                {false, "Error during termination."}};
    for (const Row& r : rows) {
        FixtureModel m;
        m.sizes().nExternalObjects = 1;
        // The model takes an external object here, so outstanding() is 1 until something releases
        // it.
        m.initializeModel = [](Call& c) -> std::int32_t {
            c.model.Acquire(c, 0);
            return 0;
        };
        // The derivative callback also runs at the start of integration, where it must succeed;
        // the flag lets it fail only once termination begins.
        bool terminating = false;
        m.derivatives = [&](Call& c) -> std::int32_t {
            if (terminating && r.derivatives) c.Fail("end");
            return 0;
        };
        m.terminateModel = [&](Call& c) -> std::int32_t {
            if (!r.derivatives) c.Fail("release");
            return 0;
        };
        kit::InstanceGuard sim(m.Create(kit::RecordingLogger));
        kit::ApplyTestSettings(sim, kit::TestSettings());
        ASSERT_EQ(kit::RunToStart(sim), 1);
        terminating = true;
        kit::ClearLog();
        EXPECT_EQ(TerminatePartition(0, sim), -1);
        EXPECT_EQ(sim->solvers[0]->status, -1);
        EXPECT_EQ(kit::Log().back().category, "Solver Error");
        EXPECT_EQ(kit::Log().back().text, r.text);
        // What the failed termination still holds goes when the instance is freed.
        EXPECT_EQ(m.outstanding(), 1);
        // The callback is removed before the instance is freed by hand. The pointer in the guard
        // is then nulled, as the guard still goes out of scope at the end of the pass and must not
        // free the instance twice.
        m.terminateModel = nullptr;
        FreeSimulationInstance(sim.instance);
        sim.instance = nullptr;
        EXPECT_EQ(m.outstanding(), 0);
    }
}

TEST(PrintMessage, Format) {
    const struct {
        std::int32_t type;
        const char* expected;
    } rows[] = {{4, "\nError: Solver Error\ntext\n"},
                {0, "\nInformation: Solver Error\ntext\n"},
                {1, "\nWarning: Solver Error\ntext\n"},
                {5, "\nDebug: Solver Error\ntext\n"},
                {3, "\nMessage: Solver Error\ntext\n"}};
    for (const auto& r : rows) {
        // googletest holds one capture of stdout at a time, so each row starts its own and ends it
        // by reading the text.
        testing::internal::CaptureStdout();
        PrintMessage(nullptr, r.type, "Solver Error", "text", nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), r.expected);
    }
}

// The hooks are plain functions and cannot capture, so they count here: StartedHook in element 0,
// AfterOutputs in 1 and AfterEvents in 2.
std::int32_t hookCalls[3];
void StartedHook(int, SimulationInstance*) { ++hookCalls[0]; }
void AfterOutputs(int, SimulationInstance*) { ++hookCalls[1]; }
void AfterEvents(int, SimulationInstance*) { ++hookCalls[2]; }

TEST(SolverHooks, InstalledInTheirSlots) {
    FixtureModel m;
    kit::InstanceGuard sim(m.Create(kit::RecordingLogger));
    kit::ApplyTestSettings(sim, kit::TestSettings());
    // The hooks share one signature, so the compiler would not notice two swapped arguments; the
    // checks below compare slot by slot.
    SetPartitionSolverHooks(0, sim, StartedHook, AfterOutputs, nullptr, AfterEvents, nullptr);
    const PartitionSolverOps& ops = sim->solvers[0]->ops;
    EXPECT_EQ(ops.startedHook, StartedHook);
    EXPECT_EQ(ops.afterOutputsHook, AfterOutputs);
    EXPECT_EQ(ops.afterEventIterationHook, AfterEvents);
    EXPECT_EQ(ops.eventIterationStartHook, nullptr);
    hookCalls[1] = hookCalls[2] = 0;
    ASSERT_EQ(kit::RunToStart(sim), 1);
    EXPECT_EQ(hookCalls[1], 1);  // the start's outputs
    EXPECT_EQ(hookCalls[2], 1);  // the end of the start
}

}  // namespace
