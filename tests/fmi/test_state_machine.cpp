// Every cell of the slave's transition table, driven through the packed unit
// as a master drives it, and the wrong-sequence texts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "FmiHarness.h"

using harness::Api;
using harness::Component;
using harness::Log;

namespace {

// Tests that take the functions from here hand the same Api to InState and to Component too, so an
// instance is created, driven and called through one set of functions.
const Api& Unit() { return harness::PackedOrFail(); }

using Call = std::function<fmi2Status(const Api&, fmi2Component)>;

// One call with its expectations, indexed by the numeric state the instance is in before the call.
// Both arrays need an entry for each state: a shorter initialiser would be filled with zeros and
// would quietly expect state 0 afterwards.
struct Row {
    const char* name;
    Call call;
    // Per state 0..6: the result and the state afterwards (-1: unchanged).
    fmi2Status result[SlaveStateCount];
    std::int32_t after[SlaveStateCount];
};

// Lies outside 0..6, so it can't be mistaken for a state. The check replaces it with the state the
// cell started from.
constexpr std::int32_t Same = -1;

TEST(StateMachine, EveryCellOfTheTransitionTable) {
    // Targets for the getters and status queries below. The lambdas capture them by reference, so
    // they have to outlive the rows. What is written to them is not checked here; this test looks
    // at statuses and states.
    double value = 0.0;
    fmi2Integer integer = 0;
    fmi2Boolean boolean = 0;
    fmi2String text = nullptr;
    fmi2Status status = fmi2OK;
    const fmi2ValueReference y = fixture_unit::Y, crossings = fixture_unit::Crossings, label = fixture_unit::Label;
    const fmi2Status E = fmi2Error, O = fmi2OK, W = fmi2Warning, D = fmi2Discard;
    // Columns run instantiated, initialization mode, initialized, stepping, terminated, error,
    // termination requested. For example, fmi2ExitInitializationMode has O only in column 1, which
    // leads to SlaveInitialized; in the other columns it fails and leaves SlaveError. A misplaced
    // fmi2EnterInitializationMode also fails, but keeps the state. A new state needs a new column
    // in every row.
    const Row rows[] = {
        {"fmi2SetupExperiment",
         [](const Api& a, fmi2Component c) { return a.fmi2SetupExperiment(c, 0, 0.0, 0.0, 1, 10.0); },
         {O, W, W, W, W, E, W},
         {Same, Same, Same, Same, Same, Same, Same}},
        {"fmi2EnterInitializationMode", [](const Api& a, fmi2Component c) { return a.fmi2EnterInitializationMode(c); },
         {O, E, E, E, E, E, E},
         {SlaveInitializationMode, Same, Same, Same, Same, Same, Same}},
        {"fmi2ExitInitializationMode", [](const Api& a, fmi2Component c) { return a.fmi2ExitInitializationMode(c); },
         {E, O, E, E, E, E, E},
         {SlaveError, SlaveInitialized, SlaveError, SlaveError, SlaveError, SlaveError, SlaveError}},
        {"fmi2DoStep",
         [](const Api& a, fmi2Component c) {
             // The point comes from the instance itself because the first step has to begin at the
             // start time. A fixed time could fail for that reason and hide what the state alone
             // decides. Column 2 moves on to SlaveStepping, column 3 stays there.
             return a.fmi2DoStep(c, harness::NextPoint(c), 0.01, fmi2True);
         },
         {E, E, O, O, E, E, E},
         {SlaveError, SlaveError, SlaveStepping, Same, SlaveError, Same, SlaveError}},
        {"fmi2Terminate", [](const Api& a, fmi2Component c) { return a.fmi2Terminate(c); },
         {O, O, O, O, O, O, O},
         {Same, Same, SlaveTerminated, SlaveTerminated, Same, Same, SlaveTerminated}},
        {"fmi2Reset", [](const Api& a, fmi2Component c) { return a.fmi2Reset(c); },
         {O, O, O, O, O, O, O},
         {SlaveInstantiated, SlaveInstantiated, SlaveInstantiated, SlaveInstantiated, SlaveInstantiated,
          SlaveInstantiated, SlaveInstantiated}},
        {"fmi2GetReal", [&](const Api& a, fmi2Component c) { return a.fmi2GetReal(c, &y, 1, &value); },
         {E, O, O, O, O, E, O},
         {SlaveError, Same, Same, Same, Same, Same, Same}},
        {"fmi2GetInteger", [&](const Api& a, fmi2Component c) { return a.fmi2GetInteger(c, &crossings, 1, &integer); },
         {E, O, O, O, O, E, O},
         {SlaveError, Same, Same, Same, Same, Same, Same}},
        {"fmi2GetBoolean", [&](const Api& a, fmi2Component c) { return a.fmi2GetBoolean(c, &crossings, 1, &boolean); },
         {E, O, O, O, O, E, O},
         {SlaveError, Same, Same, Same, Same, Same, Same}},
        {"fmi2GetString", [&](const Api& a, fmi2Component c) { return a.fmi2GetString(c, &label, 1, &text); },
         {E, O, O, O, O, O, O},
         {SlaveError, Same, Same, Same, Same, Same, Same}},
        {"fmi2CancelStep", [](const Api& a, fmi2Component c) { return a.fmi2CancelStep(c); },
         {W, W, W, W, W, W, W},
         {Same, Same, Same, Same, Same, Same, Same}},
        {"fmi2GetRealOutputDerivatives",
         [&](const Api& a, fmi2Component c) {
             // An unsupported query that only warns: the state survives in all seven columns,
             // unlike with the directional derivative below.
             const fmi2Integer order = 1;
             return a.fmi2GetRealOutputDerivatives(c, &y, 1, &order, &value);
         },
         {W, W, W, W, W, W, W},
         {Same, Same, Same, Same, Same, Same, Same}},
        {"fmi2GetDirectionalDerivative",
         [&](const Api& a, fmi2Component c) {
             // Also unsupported, but this one is an error and puts the slave into SlaveError from
             // whatever state it was in.
             const double seed = 1.0;
             return a.fmi2GetDirectionalDerivative(c, &y, 1, &y, 1, &seed, &value);
         },
         {E, E, E, E, E, E, E},
         {SlaveError, SlaveError, SlaveError, SlaveError, SlaveError, SlaveError, SlaveError}},
        {"fmi2GetStatus", [&](const Api& a, fmi2Component c) { return a.fmi2GetStatus(c, fmi2DoStepStatus, &status); },
         {D, D, D, D, D, D, D},
         {Same, Same, Same, Same, Same, Same, Same}},
        {"fmi2GetRealStatus",
         [&](const Api& a, fmi2Component c) { return a.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &value); },
         {D, D, D, D, D, D, O},
         {Same, Same, Same, Same, Same, Same, Same}},
        {"fmi2GetIntegerStatus",
         [&](const Api& a, fmi2Component c) { return a.fmi2GetIntegerStatus(c, fmi2DoStepStatus, &integer); },
         {D, D, D, D, D, D, D},
         {Same, Same, Same, Same, Same, Same, Same}},
        {"fmi2GetStringStatus",
         [&](const Api& a, fmi2Component c) { return a.fmi2GetStringStatus(c, fmi2PendingStatus, &text); },
         {D, D, D, D, D, D, D},
         {Same, Same, Same, Same, Same, Same, Same}},
        {"fmi2GetBooleanStatus(fmi2DoStepStatus)",
         [&](const Api& a, fmi2Component c) { return a.fmi2GetBooleanStatus(c, fmi2DoStepStatus, &boolean); },
         {D, D, D, D, D, D, D},
         {Same, Same, Same, Same, Same, Same, Same}},
    };
    const Api& api = Unit();
    for (const Row& row : rows) {
        for (std::int32_t s = 0; s < SlaveStateCount; ++s) {
            // Each cell gets a fresh instance, since a call may change the state: after fmi2Reset,
            // for example, the next column would otherwise start from SlaveInstantiated.
            Component c(harness::InState(s, nullptr, api), api);
            // Stops the whole test, because the call and the state check below need an instance.
            ASSERT_NE(c.c, nullptr) << "cannot reach state " << s;
            EXPECT_EQ(row.call(api, c), row.result[s]) << row.name << " in state " << s;
            // Worked cells for fmi2DoStep: from s = 2 the entry is SlaveStepping and is expected
            // as it stands; from s = 3 the entry is Same, so 3 itself is expected.
            EXPECT_EQ(c.state(), row.after[s] == Same ? s : row.after[s]) << row.name << " in state " << s;
        }
    }
}

// This is the one status kind answered with fmi2OK in every state, before initialisation and after
// an error too. Only the value depends on the state.
TEST(StateMachine, TerminatedStatusTellsTheTerminationRequest) {
    const Api& api = Unit();
    for (std::int32_t s = 0; s < SlaveStateCount; ++s) {
        Component c(harness::InState(s, nullptr, api), api);
        ASSERT_NE(c.c, nullptr);
        // Neither fmi2True nor fmi2False, so a query that returns fmi2OK without writing its
        // result fails the comparison in every state.
        fmi2Boolean value = 7;
        EXPECT_EQ(api.fmi2GetBooleanStatus(c, fmi2Terminated, &value), fmi2OK);
        EXPECT_EQ(value, s == SlaveTerminationRequested ? 1 : 0) << s;
    }
}

// After the model asked to terminate within a step, the last successful time
// is where it stopped; the other kinds and the other status queries stay
// unanswered.
TEST(StateMachine, LastSuccessfulTimeAfterATerminationRequest) {
    const Api& api = Unit();
    Component c(harness::InState(SlaveTerminationRequested, nullptr, api), api);
    ASSERT_NE(c.c, nullptr);
    const CoSimulationSlave* s = c.slave();
    // A negative start value can't pass for a time reached within the step, so the checks below
    // also prove that the query wrote its result.
    double reached = -1.0;
    ASSERT_EQ(api.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &reached), fmi2OK);
    EXPECT_EQ(reached, c.partition()->time);
    // The time lies strictly inside the step: past the communication point, because the model did
    // advance, and short of stepEnd. Reporting either end of the step would fail one of the two
    // bounds.
    EXPECT_GT(reached, s->communicationPoint);
    EXPECT_LT(reached, s->stepEnd);   // the crossing ended the step early
    fmi2Boolean terminated = 0;
    EXPECT_EQ(api.fmi2GetBooleanStatus(c, fmi2Terminated, &terminated), fmi2OK);
    EXPECT_EQ(terminated, fmi2True);

    // Even in the one state where the real query has an answer, it answers only for
    // fmi2LastSuccessfulTime. fmi2Terminated is discarded here although the boolean query above
    // has just answered it.
    for (const fmi2StatusKind kind : {fmi2DoStepStatus, fmi2PendingStatus, fmi2Terminated})
        EXPECT_EQ(api.fmi2GetRealStatus(c, kind, &reached), fmi2Discard) << kind;
    fmi2Status status = fmi2OK;
    fmi2Integer integer = 0;
    fmi2String text = nullptr;
    EXPECT_EQ(api.fmi2GetStatus(c, fmi2DoStepStatus, &status), fmi2Discard);
    EXPECT_EQ(api.fmi2GetIntegerStatus(c, fmi2LastSuccessfulTime, &integer), fmi2Discard);
    EXPECT_EQ(api.fmi2GetStringStatus(c, fmi2PendingStatus, &text), fmi2Discard);
    // A null result pointer is an error and not a discard, even for the kind that can be answered.
    // Unlike most errors in the table it does not lead to SlaveError, which the next check
    // confirms.
    EXPECT_EQ(api.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, nullptr), fmi2Error);
    EXPECT_EQ(c.state(), SlaveTerminationRequested);
}

// A model that asked to terminate is terminated by fmi2Terminate: its table
// objects go in the ordinary way.
TEST(StateMachine, TerminateAfterATerminationRequestTerminatesTheModel) {
    Component c(harness::InState(SlaveTerminationRequested));
    ASSERT_NE(c.c, nullptr);
    // Counted while c is the only instance this test has made; creating d earlier would disturb
    // the number.
    EXPECT_EQ(fixture_unit::LiveObjects(), 1);
    // Once termination was requested, no further step is accepted, even at a matching
    // communication point, and the attempt costs the slave its state.
    EXPECT_EQ(fmi2DoStep(c, harness::NextPoint(c), 0.01, fmi2True), fmi2Error);
    EXPECT_EQ(c.state(), SlaveError);
    // A second instance is needed because c is now in SlaveError, where fmi2Terminate returns
    // fmi2OK but leaves the state as it is, so SlaveTerminated could not be reached from there.
    Component d(harness::InState(SlaveTerminationRequested));
    EXPECT_EQ(fmi2Terminate(d), fmi2OK);
    EXPECT_EQ(d.state(), SlaveTerminated);
}

TEST(StateMachine, WrongSequenceTexts) {
    // Most cases are refused because of the state. The fmi2DoStep case in SlaveInitialized is
    // different: a step is allowed there, but 0.5 is not the start time, so the argument is what
    // triggers the message.
    struct Case {
        std::int32_t state;
        std::function<fmi2Status(fmi2Component)> call;
        const char* text;
    } cases[] = {
        {SlaveInitializationMode, [](fmi2Component c) { return fmi2EnterInitializationMode(c); },
         "The function fmi2EnterInitializationMode is called at the wrong time. This is not conform to the fmi2 "
         "specification."},
        {SlaveInstantiated, [](fmi2Component c) { return fmi2ExitInitializationMode(c); },
         "The function fmi2ExitInitializationMode is called at the wrong time. This is not conform to the fmi2 "
         "specification."},
        {SlaveInitialized, [](fmi2Component c) { return fmi2SetupExperiment(c, 0, 0.0, 0.0, 0, 0.0); },
         "The function fmi2SetupExperiment was called after initialization. This is not conform to the fmi2 "
         "specification.\nThe function call is ignored."},
        {SlaveError, [](fmi2Component c) { return fmi2SetupExperiment(c, 0, 0.0, 0.0, 0, 0.0); },
         "The function fmi2SetupExperiment was called after an error occurred. This is not conform to the fmi2 "
         "specification.\n"},
        {SlaveError, [](fmi2Component c) { return fmi2DoStep(c, 0.0, 0.1, 1); },
         "fmi2DoStep: An error occurred in a previous call. Unable to proceed."},
        {SlaveInitialized, [](fmi2Component c) { return fmi2DoStep(c, 0.5, 0.1, 1); },
         "fmi2DoStep: First communication time != tStart from fmi2SetExperimentSettings"},
        {SlaveTerminated, [](fmi2Component c) { return fmi2DoStep(c, 0.01, 0.1, 1); },
         "fmi2DoStep: fmi2DoStep is called without initialization sequence before."},
        {SlaveInstantiated,
         [](fmi2Component c) {
             // Left unset on purpose: the call is refused in this state and nothing reads the
             // variable afterwards.
             double v;
             return fmi2GetReal(c, &fixture_unit::Y, 1, &v);
         },
         "Error in fmi2GetReal(): Wrong calling sequence. It is not allowed to call fmi2GetReal() before FMU was in "
         "Initialization Mode."},
        {SlaveInstantiated,
         [](fmi2Component c) {
             fmi2Integer v;
             return fmi2GetInteger(c, &fixture_unit::Crossings, 1, &v);
         },
         "Error in fmi2GetInteger(): Wrong calling sequence. It is not allowed to call fmi2GetReal() before FMU was "
         "in Initialization Mode."},
        {SlaveInstantiated,
         [](fmi2Component c) {
             fmi2Boolean v;
             return fmi2GetBoolean(c, &fixture_unit::Crossings, 1, &v);
         },
         "Error in fmi2GetBoolean(): Wrong calling sequence. It is not allowed to call fmi2GetReal() before FMU was "
         "in Initialization Mode."},
        {SlaveInstantiated,
         [](fmi2Component c) {
             fmi2String v;
             return fmi2GetString(c, &fixture_unit::Label, 1, &v);
         },
         "Error in fmi2GetString(): Wrong calling sequence. It is not allowed to call fmi2GetString() before FMU was "
         "in Initialization Mode."},
        {SlaveStepping, [](fmi2Component c) { return fmi2CancelStep(c); },
         "fmi2CancelStep: The call is only allowed for asynchronuous fmi2DoStep calls."},
        {SlaveStepping,
         [](fmi2Component c) {
             double v;
             const fmi2Integer order = 1;
             return fmi2GetRealOutputDerivatives(c, &fixture_unit::Y, 1, &order, &v);
         },
         "fmi2GetRealOutputDerivatives(): : Function is not supported!"},
        {SlaveStepping,
         [](fmi2Component c) {
             double v, seed = 1.0;
             return fmi2GetDirectionalDerivative(c, &fixture_unit::Y, 1, &fixture_unit::U, 1, &seed, &v);
         },
         "fmi2GetDirectionalDerivative: Function is not supported"},
    };
    for (const Case& k : cases) {
        Log log;
        Component c(harness::InState(k.state, &log));
        ASSERT_NE(c.c, nullptr);
        // Logging is switched on only after the state has been reached, and the log is then
        // emptied, so a message found below comes from the call under test and not from the way
        // into the state.
        fmi2SetDebugLogging(c, fmi2True, 0, nullptr);
        log.Clear();
        // The status is dropped here; this test is about the text.
        k.call(c);
        EXPECT_TRUE(log.HasExactly(k.text)) << k.text;
    }
}

TEST(StateMachine, ExperimentSetUp) {
    Log log;
    Component c(harness::Instantiate(false, &log));
    // A defined stop time of 1 before the start time of 2 is refused, and the slave has to be
    // reset or freed before it can be used again.
    EXPECT_EQ(fmi2SetupExperiment(c, 0, 0.0, 2.0, 1, 1.0), fmi2Error);
    EXPECT_TRUE(log.HasExactly("The defined stop time (1.000000 s) is smaller than start time (2.000000 s)! This is "
                               "not conform to the fmi2 specification."));
    EXPECT_EQ(c.state(), SlaveError);

    Component d(harness::Instantiate());
    // Tolerance defined, stop time not defined: the 99.0 has to be ignored. The stored stop time
    // becomes start minus one, here 0.25 - 1.0 = -0.75, and the flag stays 0. The single tolerance
    // serves as both the absolute and the relative one.
    ASSERT_EQ(fmi2SetupExperiment(d, 1, 1e-7, 0.25, 0, 99.0), fmi2OK);
    EXPECT_EQ(d.slave()->settings.tStop, 0.25 - 1.0);
    EXPECT_EQ(d.slave()->settings.tStopDefined, 0);
    EXPECT_EQ(d.slave()->settings.absTol, 1e-7);
    EXPECT_EQ(d.slave()->settings.relTol, 1e-7);
    // The start time is kept in three places that have to agree: the slave's settings, the
    // settings of its model instance, and the value behind GetStartTime(), which takes no
    // instance.
    EXPECT_EQ(d.slave()->instance->settings.tStart, 0.25);
    EXPECT_EQ(GetStartTime(), 0.25);
    ASSERT_EQ(fmi2EnterInitializationMode(d), fmi2OK);
    // Too late to take effect: the call warns and its start time of 5.0 is dropped. The first step
    // below depends on that, since it has to begin at 0.25.
    EXPECT_EQ(fmi2SetupExperiment(d, 0, 0.0, 5.0, 0, 0.0), fmi2Warning);
    EXPECT_EQ(d.slave()->settings.tStart, 0.25);
    ASSERT_EQ(fmi2ExitInitializationMode(d), fmi2OK);
    EXPECT_EQ(fmi2DoStep(d, 0.25, 0.1, 1), fmi2OK);
    // The step before ended at 0.35, so this one leaves a gap. Only the first step is compared
    // with the start time.
    EXPECT_EQ(fmi2DoStep(d, 0.5, 0.1, 1), fmi2OK);  // later steps may start anywhere

    // Values that would poison the exact time are refused.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    // Each case has exactly one bad value: a NaN start, an infinite stop, then a zero, a negative
    // and a NaN tolerance. The zeros in tol and stop are harmless where their flag is 0.
    struct Case {
        int tolDefined;
        double tol, start;
        int stopDefined;
        double stop;
    } refused[] = {{0, 0, nan, 0, 0}, {0, 0, 0, 1, inf}, {1, 0.0, 0, 0, 0}, {1, -1e-6, 0, 0, 0}, {1, nan, 0, 0, 0}};
    for (const Case& k : refused) {
        // A refusal leaves SlaveError, in which the next set-up would fail whatever its values, so
        // every case needs its own instance.
        Component e(harness::Instantiate());
        EXPECT_EQ(fmi2SetupExperiment(e, k.tolDefined, k.tol, k.start, k.stopDefined, k.stop), fmi2Error);
        EXPECT_EQ(e.state(), SlaveError);
    }
}

TEST(StateMachine, CommunicationStepMustBePositiveAndFinite) {
    for (double h : {0.0, -0.1, std::numeric_limits<double>::infinity(), std::nan("")}) {
        // The communication point is a valid one, so h alone can be the cause of the error. The
        // instance is new each time because the error is lasting.
        Component c(harness::InState(SlaveStepping));
        EXPECT_EQ(fmi2DoStep(c, harness::NextPoint(c), h, 1), fmi2Error) << h;
        EXPECT_EQ(c.state(), SlaveError);
    }
    Component c(harness::InState(SlaveStepping));
    // The reverse case: a good step size with a NaN communication point.
    EXPECT_EQ(fmi2DoStep(c, std::nan(""), 0.1, 1), fmi2Error);
    // The integrator runs forward only: a step ending where the model stands
    // does nothing, one ending before it is refused; stepping goes on after the first.
    Log log;
    // The model stands at 0.01 here. The first step ends at 0.01 and has nothing to do, the second
    // takes the model to 0.02, and the third would end at 0.01 again, now behind the model, so it
    // fails.
    Component d(harness::InState(SlaveStepping, &log));
    EXPECT_EQ(fmi2DoStep(d, 0.0, 0.01, 1), fmi2OK);
    EXPECT_EQ(fmi2DoStep(d, 0.01, 0.01, 1), fmi2OK);
    EXPECT_EQ(d.partition()->time, 0.02);
    EXPECT_EQ(fmi2DoStep(d, 0.0, 0.01, 1), fmi2Error);
    EXPECT_TRUE(log.Has("before the model time"));
}

TEST(StateMachine, FailedStepIsReportedWithItsTime) {
    Log log;
    Component c(harness::Instantiate(false, &log));
    const double failAfter = 0.05;
    // Set before initialisation; the model then runs normally until its time passes 0.05.
    ASSERT_EQ(fmi2SetReal(c, &fixture_unit::FailAfter, 1, &failAfter), fmi2OK);
    ASSERT_TRUE(harness::Initialize(c));
    fmi2Status s = fmi2OK;
    // Ten steps cover 0 to 0.1, well past 0.05. The loop ends at the first status other than
    // fmi2OK, so s keeps the result of the failing step; if nothing fails, s stays fmi2OK and the
    // check below reports it.
    for (int k = 0; k < 10 && s == fmi2OK; ++k) s = fmi2DoStep(c, 0.01 * k, 0.01, 1);
    EXPECT_EQ(s, fmi2Error);
    EXPECT_EQ(c.state(), SlaveError);
    EXPECT_TRUE(log.Has("Error during computation of time step at t = ")) << log.messages.size();
}

}  // namespace
