// Value-reference decoding, the rules per category and state, partial
// writes, the validity of outputs and the solver settings as variables.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "FmiHarness.h"
#include "fmi/VariableAccess.h"
#include "integrator/BdfPartitionSolver.h"
#include "integrator/CVode.h"

using harness::Component;
using harness::Log;
namespace fu = fixture_unit;

namespace {

// The category sits in the top four bits and the index in the low ones. 536870913 is 0x20000001,
// and 552599553 is 0x20F00001, which differs only in the ignored bits, so both must lead to the
// same variable.
TEST(VariableAccess, DecodingIgnoresBits20To23) {
    Component c(harness::InState(SlaveInitializationMode));
    const double u[2] = {1.5, 2.5};
    const fmi2ValueReference inputs[2] = {fu::U, fu::Offset};
    ASSERT_EQ(fmi2SetReal(c, inputs, 2, u), fmi2OK);
    double v = 0.0;
    // 536870913: category 2, index 1; 552599553 the same with bits 20 to 23 set.
    ASSERT_EQ(fmi2GetReal(c, std::array<fmi2ValueReference, 1>{536870913u}.data(), 1, &v), fmi2OK);
    EXPECT_EQ(v, 2.5);  // the model's input, written by the input function
    EXPECT_EQ(DecodeValueReference(552599553u).category, ContinuousInput);
    EXPECT_EQ(DecodeValueReference(552599553u).index, 1);
    // Cleared so that the value of the first read cannot satisfy the second check.
    v = 0.0;
    ASSERT_EQ(fmi2GetReal(c, std::array<fmi2ValueReference, 1>{552599553u}.data(), 1, &v), fmi2OK);
    EXPECT_EQ(v, 2.5);
}

TEST(VariableAccess, InvalidReferencesAreRefused) {
    // The flag chooses the getter, since a reference can be valid for one type and invalid for
    // another.
    struct Case {
        fmi2ValueReference vr;
        bool integer;
    } cases[] = {
        {MakeValueReference(12u, 0), false},          // category 12
        {MakeValueReference(15u, 0), true},           // category 15
        {MakeValueReference(ContinuousInput, 2), false},  // beyond the inputs
        {MakeValueReference(ContinuousState, 2), false},
        {MakeValueReference(ContinuousOutput, 0), true},  // no integer continuous outputs
        {MakeValueReference(SolverSetting, 4), false},
        {MakeValueReference(SolverSetting, 2), true},
        {MakeValueReference(DiscreteLocal, 0), true},     // the fixture has no integer locals
    };
    for (const Case& k : cases) {
        Log log;
        // A new instance for each row, because a refused read leaves the instance in SlaveError.
        Component c(harness::InState(SlaveStepping, &log));
        log.Clear();
        // Left unset on purpose: the read must fail, so only the status counts.
        double v;
        fmi2Integer i;
        const fmi2Status s = k.integer ? fmi2GetInteger(c, &k.vr, 1, &i) : fmi2GetReal(c, &k.vr, 1, &v);
        EXPECT_EQ(s, fmi2Error) << k.vr;
        EXPECT_EQ(c.state(), SlaveError);
        // The two getters differ in the space after the colon, and HasExactly compares the whole
        // text, so both spellings must be kept.
        const std::string text = k.integer ? "Error in fmi2GetInteger():Invalid valueReference! fmi2ValueReference = "
                                           : "Error in fmi2GetReal(): Invalid valueReference! fmi2ValueReference = ";
        EXPECT_TRUE(log.HasExactly(text + std::to_string(k.vr))) << k.vr;
    }
    // The string getter reports without entering SlaveError; stepping goes on.
    Log log;
    Component c(harness::InState(SlaveStepping, &log));
    fmi2String text = nullptr;
    // This category and index name a real state, which the string getter cannot deliver.
    const fmi2ValueReference bad = MakeValueReference(ContinuousState, 0);
    EXPECT_EQ(fmi2GetString(c, &bad, 1, &text), fmi2Error);
    EXPECT_TRUE(log.Has("Error in getStringValue():Invalid valueReference! fmi2ValueReference = "));
    EXPECT_EQ(c.state(), SlaveStepping);
    // A successful step shows that the instance is still usable after the failed string read.
    EXPECT_EQ(fmi2DoStep(c, harness::NextPoint(c), 0.01, 1), fmi2OK);
}

// The references are handled in array order: K is written, the invalid one in the middle fails,
// and D is not reached. The write before the failure is not rolled back.
TEST(VariableAccess, PartialWriteStopsAtTheFirstFailure) {
    Component c(harness::InState(SlaveInstantiated));
    const fmi2ValueReference vr[3] = {fu::K, MakeValueReference(12, 0), fu::D};
    const double v[3] = {9.0, 1.0, 7.0};
    EXPECT_EQ(fmi2SetReal(c, vr, 3, v), fmi2Error);
    EXPECT_EQ(c.partition()->parameters.reals[0], 9.0);
    EXPECT_EQ(c.partition()->parameters.reals[1], 0.5);  // left unwritten
    EXPECT_EQ(c.state(), SlaveError);
}

// The setter rules by category in an early and a late state.
TEST(VariableAccess, SetterRulesByCategoryAndState) {
    // One row is one write in one state. For accepted writes the refusal is null and the log is
    // not examined.
    struct Case {
        fmi2ValueReference vr;
        std::int32_t state;
        fmi2Status result;
        const char* refusal;  // the reason text, when refused
    } cases[] = {
        {fu::Energy, SlaveInstantiated, fmi2OK, nullptr},
        {fu::Energy, SlaveInitializationMode, fmi2Error, "It is not allowed to set a continuous local real variable after initialization!"},
        {fu::SampledState, SlaveStepping, fmi2Error, "It is not allowed to set a discrete local real variable after initialization!"},
        {fu::Y, SlaveInitialized, fmi2Error, "It is not allowed to set an output after initialization!"},
        {fu::X0, SlaveInitializationMode, fmi2Error, "It is not allowed to set a continuous state variable after initialization!"},
        {fu::DerX0, SlaveStepping, fmi2Error, "It is not allowed to set a derivative after initialization!"},
        {fu::U, SlaveStepping, fmi2OK, nullptr},
        {fu::K, SlaveStepping, fmi2OK, nullptr},
        {fu::D, SlaveStepping, fmi2OK, nullptr},  // accepted and ignored
        {fu::AbsTol, SlaveStepping, fmi2OK, nullptr},
    };
    for (const Case& k : cases) {
        Log log;
        // Refused writes end in SlaveError, so no instance can serve two rows.
        Component c(harness::InState(k.state, &log));
        log.Clear();
        // Positive and finite, so the same value also passes the check on the absolute tolerance
        // in the last row.
        const double v = 0.125;
        EXPECT_EQ(fmi2SetReal(c, &k.vr, 1, &v), k.result) << k.vr << " in " << k.state;
        if (k.refusal) {
            EXPECT_TRUE(log.HasExactly(std::string("Error in fmi2SetReal():") + k.refusal +
                                       " fmi2ValueReference = " + std::to_string(k.vr)));
            EXPECT_EQ(c.state(), SlaveError);
        }
    }
    // The result fmi2OK does not show whether a write took effect, so the two writes that are
    // accepted without effect while stepping are checked by value here.
    Component c(harness::InState(SlaveStepping));
    const double d = 3.0;
    ASSERT_EQ(fmi2SetReal(c, &fu::D, 1, &d), fmi2OK);
    EXPECT_EQ(c.partition()->parameters.reals[1], 0.5);
    // An ignored write must not mark the outputs as stale either.
    EXPECT_EQ(c.slave()->outputsValid, 1);
    const double tol = 1e-3;
    ASSERT_EQ(fmi2SetReal(c, &fu::AbsTol, 1, &tol), fmi2OK);
    // The tolerance in use stays as it was, although the setter reported success.
    EXPECT_NE(c.slave()->settings.absTol, tol);
}

// A write sets the flags only if it changes the stored value: outputsValid drops to 0 and
// reinitPending rises to 1.
TEST(VariableAccess, FlagsOfEffectiveChanges) {
    Component c(harness::InState(SlaveStepping));
    CoSimulationSlave* s = c.slave();
    // Read from the model, so that writing it back is exactly the same value.
    const double k = c.partition()->parameters.reals[0];
    ASSERT_EQ(fmi2SetReal(c, &fu::K, 1, &k), fmi2OK);  // the same value: no change
    EXPECT_EQ(s->outputsValid, 1);
    EXPECT_EQ(s->reinitPending, 0);
    // NaN compares unequal even to itself, so it counts as a change on each write.
    const double nan = std::nan("");
    ASSERT_EQ(fmi2SetReal(c, &fu::K, 1, &nan), fmi2OK);  // NaN always differs
    EXPECT_EQ(s->outputsValid, 0);
    EXPECT_EQ(s->reinitPending, 1);

    // A fresh instance, because the flags of the first one are already set.
    Component d(harness::InState(SlaveStepping));
    // The stored offset is 0.0, so this is a real change. For an input it also invalidates the
    // extrapolation.
    const double offset = 0.5;
    ASSERT_EQ(fmi2SetReal(d, &fu::Offset, 1, &offset), fmi2OK);
    EXPECT_EQ(d.slave()->reinitPending, 1);
    EXPECT_EQ(d.slave()->extrapolationValid, 0);
    EXPECT_EQ(d.partition()->inputs.reals[1], 0.0);  // the slave's vector holds it until the next evaluation
}

// What a read of an output does after an input change depends on the state: while stepping it is
// refused until the next fmi2DoStep, and in initialisation mode it triggers a new computation.
TEST(VariableAccess, OutputsAfterAnInputChange) {
    Log log;
    Component c(harness::InState(SlaveStepping, &log));
    const double u = 3.0;
    ASSERT_EQ(fmi2SetReal(c, &fu::U, 1, &u), fmi2OK);
    double y;
    EXPECT_EQ(fmi2GetReal(c, &fu::Y, 1, &y), fmi2Error);
    EXPECT_TRUE(log.HasExactly("Error in fmi2GetReal(): Wrong calling sequence. Inputs have been changed and "
                               "fmi2DoStep was not called before getting outputs."));
    // In initialisation mode the initial values are computed again instead.
    Component d(harness::InState(SlaveInitializationMode));
    double v;
    // Reads an output before the change, so the later read cannot succeed merely because it is the
    // first.
    ASSERT_EQ(fmi2GetReal(d, &fu::V, 1, &v), fmi2OK);
    EXPECT_EQ(v, 1.0);
    ASSERT_EQ(fmi2SetReal(d, &fu::U, 1, &u), fmi2OK);
    EXPECT_EQ(d.slave()->outputsValid, 0);
    // The getter does more than read here: it passes the new input to the model, computes the
    // outputs and sets outputsValid back to 1, as the next two checks show.
    ASSERT_EQ(fmi2GetReal(d, &fu::Y, 1, &y), fmi2OK);
    EXPECT_EQ(d.slave()->outputsValid, 1);
    EXPECT_EQ(d.partition()->inputs.reals[0], 3.0);
    // After a step the outputs are readable again.
    Component e(harness::InState(SlaveStepping));
    ASSERT_EQ(fmi2SetReal(e, &fu::U, 1, &u), fmi2OK);
    ASSERT_EQ(fmi2DoStep(e, harness::NextPoint(e), 0.01, 1), fmi2OK);
    EXPECT_EQ(fmi2GetReal(e, &fu::Y, 1, &y), fmi2OK);
}

TEST(VariableAccess, SolverSettingsAreReadableAtAnyTime) {
    Component c(harness::InState(SlaveStepping));
    // Changing an input makes the outputs stale, which would block the read of an output but must
    // not block that of a setting.
    const double u = 2.0;
    ASSERT_EQ(fmi2SetReal(c, &fu::U, 1, &u), fmi2OK);
    double tol = 0.0;
    ASSERT_EQ(fmi2GetReal(c, &fu::AbsTol, 1, &tol), fmi2OK);  // although outputsValid is 0
    EXPECT_EQ(tol, c.slave()->settings.absTol);
    fmi2Integer order = 0;
    ASSERT_EQ(fmi2GetInteger(c, &fu::MaxOrder, 1, &order), fmi2OK);
    EXPECT_EQ(order, c.slave()->settings.maxOrder);
}

TEST(VariableAccess, SolverSettingsAreValidated) {
    const double inf = std::numeric_limits<double>::infinity();
    // NaN needs a case of its own, since it fails each ordered comparison and would slip past a
    // plain test for values of 0 or less.
    for (double bad : {0.0, -1e-6, inf, std::nan("")}) {
        // Runs over the setting count, so a real setting added later is covered as well.
        for (std::int32_t index = 0; index < RealSolverSettingCount; ++index) {
            Log log;
            Component c(harness::InState(SlaveInstantiated, &log));
            const fmi2ValueReference vr = MakeValueReference(SolverSetting, index);
            EXPECT_EQ(fmi2SetReal(c, &vr, 1, &bad), fmi2Error);
            EXPECT_TRUE(log.Has(std::string("of ") + RealSolverSettingNames[index] + " must be positive and finite"));
            EXPECT_EQ(c.state(), SlaveError);
        }
    }
    // mode and maxOrder are checked as a pair when initialisation ends, in
    // whichever order and in however many calls they were written.
    struct Case {
        // The pair is written in this order, so that mode comes first in some rows and maxOrder in
        // others.
        fmi2ValueReference first, second;
        fmi2Integer firstValue, secondValue;
        // The setter knows only the wide range 1 to 12, while leaving initialisation applies the
        // limit of the mode: 5 for mode 1, 12 for mode 2. So mode 1 with order 6 passes the setter
        // and fails at the exit, whereas order 13 fails in the setter.
        bool setterAccepts, exitAccepts;
    } orders[] = {
        {fu::Mode, fu::MaxOrder, 1, 5, true, true},    {fu::Mode, fu::MaxOrder, 1, 6, true, false},
        {fu::Mode, fu::MaxOrder, 1, 0, false, false},  {fu::Mode, fu::MaxOrder, 2, 12, true, true},
        {fu::MaxOrder, fu::Mode, 12, 2, true, true},   {fu::Mode, fu::MaxOrder, 2, 13, false, false},
        {fu::Mode, fu::MaxOrder, 2, -1, false, false}, {fu::MaxOrder, fu::Mode, 12, 1, true, false},
    };
    for (const Case& k : orders) {
        for (bool oneCall : {true, false}) {
            SCOPED_TRACE(std::to_string(k.firstValue) + " then " + std::to_string(k.secondValue) +
                         (oneCall ? " in one call" : " in two calls"));
            Log log;
            Component c(harness::InState(SlaveInitializationMode, &log));
            const fmi2ValueReference vr[2] = {k.first, k.second};
            const fmi2Integer v[2] = {k.firstValue, k.secondValue};
            fmi2Status set = oneCall ? fmi2SetInteger(c, vr, 2, v) : fmi2SetInteger(c, vr, 1, v);
            // The second write is made only if the first succeeded, so set holds the first
            // failure, if there was one.
            if (!oneCall && set == fmi2OK) set = fmi2SetInteger(c, vr + 1, 1, v + 1);
            EXPECT_EQ(set, k.setterAccepts ? fmi2OK : fmi2Error);
            if (!k.setterAccepts) {
                EXPECT_TRUE(log.Has("maxOrder lies outside 1 to 12"));
                // The exit is not tried after a refused write, so exitAccepts has no effect in
                // these rows.
                continue;
            }
            EXPECT_EQ(fmi2ExitInitializationMode(c), k.exitAccepts ? fmi2OK : fmi2Error);
            if (!k.exitAccepts) {
                // Two rows reach this point, with the orders 6 and 12, so either message will do.
                EXPECT_TRUE(log.Has("fmi2ExitInitializationMode: The value 6 of maxOrder lies outside 1 to 5 for mode 1") ||
                            log.Has("fmi2ExitInitializationMode: The value 12 of maxOrder lies outside 1 to 5 for mode 1"));
                EXPECT_EQ(c.state(), SlaveError);
            } else {
                // Picks whichever of the two values was meant for maxOrder. For 12 then 2, with
                // maxOrder first, that is 12.
                EXPECT_EQ(c.slave()->instance->settings.maxOrder, k.first == fu::MaxOrder ? k.firstValue : k.secondValue);
            }
        }
    }
}

// Follows the setting from the setter, before initialisation, down to the memory of the running
// integrator.
TEST(VariableAccess, MaxOrderWrittenBeforeInitialisationReachesTheIntegrator) {
    // As a master passes it as a start value; not written, the integrator keeps 5.
    for (fmi2Integer maxOrder : {0, 2}) {
        Component c(harness::Instantiate());
        // Here 0 stands for "not written". It is never passed on, because the setter would refuse
        // it.
        if (maxOrder > 0) {
            ASSERT_EQ(fmi2SetInteger(c, &fu::MaxOrder, 1, &maxOrder), fmi2OK);
        }
        ASSERT_TRUE(harness::Initialize(c));
        // At least one step is needed before the last order used says anything.
        ASSERT_EQ(fmi2DoStep(c, harness::NextPoint(c), 0.01, fmi2True), fmi2OK);
        const IntegratorMemory* integrator = BdfSolverOf(c.slave()->instance, 0)->integrator;
        EXPECT_EQ(integrator->maxord, maxOrder > 0 ? maxOrder : 5);
        EXPECT_LE(integrator->lastOrder, integrator->maxord);
    }
}

// The reference is that of an integer parameter, so booleans share the integer storage. The value
// 2 must come back as 2 and not be reduced to 1, even after initialisation has begun.
TEST(VariableAccess, BooleansAreStoredUnchanged) {
    Component c(harness::InState(SlaveInstantiated));
    const fmi2Boolean two = 2;
    ASSERT_EQ(fmi2SetBoolean(c, &fu::MaxCrossings, 1, &two), fmi2OK);
    ASSERT_EQ(fmi2SetupExperiment(c, 0, 0.0, 0.0, 0, 0.0), fmi2OK);
    ASSERT_EQ(fmi2EnterInitializationMode(c), fmi2OK);
    fmi2Boolean b = 0;
    ASSERT_EQ(fmi2GetBoolean(c, &fu::MaxCrossings, 1, &b), fmi2OK);
    EXPECT_EQ(b, 2);
}

TEST(VariableAccess, Strings) {
    Log log;
    Component c(harness::InState(SlaveInitializationMode, &log));
    fmi2String text = nullptr;
    ASSERT_EQ(fmi2GetString(c, &fu::Label, 1, &text), fmi2OK);
    EXPECT_STREQ(text, "fixture");
    // Far longer than the 7 characters of the start value, so a buffer sized for the old text
    // would cut it.
    const std::string longer(200, 'x');
    fmi2String value = longer.c_str();
    ASSERT_EQ(fmi2SetString(c, &fu::Label, 1, &value), fmi2OK);
    // Fetched again, because the pointer from the first read need not outlive the write.
    ASSERT_EQ(fmi2GetString(c, &fu::Label, 1, &text), fmi2OK);
    EXPECT_EQ(text, longer);
    EXPECT_EQ(c.slave()->outputsValid, 0);
    // The texts are compared in full, so they must match the setter's wording character for
    // character, repeated words included.
    struct Case {
        fmi2ValueReference vr;
        const char* text;
    } refused[] = {
        {MakeValueReference(DiscreteLocal, 0), "The FMU does not contain a local string string variable!"},
        {MakeValueReference(DiscreteInput, 0), "The FMU does not contain a string input!"},
        {MakeValueReference(DiscreteOutput, 0), "The FMU does not contain a string a string output!"},
        {MakeValueReference(SolverSetting, 0), "Invalid valueReference!"},
        {MakeValueReference(FixedParameter, 1), "Invalid valueReference!"},
    };
    for (const Case& k : refused) {
        // Leaves only this row's message in the log. One instance can serve all rows because a
        // refused string write does not change its state.
        log.Clear();
        EXPECT_EQ(fmi2SetString(c, &k.vr, 1, &value), fmi2Error);
        EXPECT_TRUE(log.HasExactly(std::string("Error in fmi2SetString():") + k.text + " fmi2ValueReference = " +
                                   std::to_string(k.vr)));
        EXPECT_EQ(c.state(), SlaveInitializationMode);  // the string setter leaves the state
    }
    // A tunable string parameter is taken in any state and asks for an event iteration.
    Component d(harness::InState(SlaveStepping));
    fmi2String tuned = "tuned";
    ASSERT_EQ(fmi2SetString(d, &fu::TunableLabel, 1, &tuned), fmi2OK);
    EXPECT_EQ(d.slave()->reinitPending, 1);
    EXPECT_STREQ(d.partition()->parameters.strings[0], "tuned");
    EXPECT_EQ(fmi2DoStep(d, harness::NextPoint(d), 0.01, 1), fmi2OK);
    // The step has carried out the pending event iteration and cleared the request.
    EXPECT_EQ(d.slave()->reinitPending, 0);
}

TEST(VariableAccess, NullArraysAreRefused) {
    Component c(harness::InState(SlaveStepping));
    EXPECT_EQ(fmi2GetReal(c, nullptr, 1, nullptr), fmi2Error);
    // With a count of 0 the null array is never needed, and the call succeeds on the same instance
    // whose read has just failed.
    EXPECT_EQ(fmi2SetReal(c, &fu::U, 0, nullptr), fmi2OK);  // nothing to do
    Component d(harness::InState(SlaveStepping));
    // Here the reference is valid and only the value array is null.
    EXPECT_EQ(fmi2SetInteger(d, &fu::MaxCrossings, 1, nullptr), fmi2Error);
}

}  // namespace
