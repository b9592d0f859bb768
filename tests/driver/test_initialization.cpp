// Preparation, initialisation and consistent initial values.

#include <gtest/gtest.h>

#include "driver/IntegrationControl.h"
#include "driver/PartitionInitialization.h"
#include "kit/FixtureModel.h"
#include "kit/FixtureRun.h"
#include "kit/FixtureSolver.h"
#include "driver/ValueStores.h"

namespace {

using kit::Call;
using kit::FixtureModel;

// The tests fill in the sizes and callbacks of model first and then call Make(), which creates the
// instance from it. Until then sim is null and p(), which dereferences it, must not be used.
struct InitFixture : ::testing::Test {
    FixtureModel model;
    SimulationInstance* sim = nullptr;
    // The log is cleared as the last step, so messages from creation or from applying the settings
    // do not count in tests that check the exact size of the log.
    void Make(std::int32_t saveMode = 7) {
        sim = model.Create(kit::RecordingLogger);
        ASSERT_NE(sim, nullptr);
        kit::ApplyTestSettings(sim, kit::TestSettings(saveMode));
        kit::ClearLog();
    }
    void TearDown() override { FreeSimulationInstance(sim); }
    PartitionInstance* p() { return sim->handles[0].ownPartition; }
};

TEST_F(InitFixture, BlockToleranceCorrection) {
    Make();
    // A block tolerance of 0 or one that is too large becomes a tenth of the tolerance: 1e-5 gives
    // 1e-6, and 1e-7 gives 1e-8. Only the too large one brings a warning. Equal counts as too
    // large, while 1e-7 against 1e-5 is kept.
    struct Row {
        double blockTol, tol, expected;
        bool warned;
    } rows[] = {{0.0, 1e-5, 1e-6, false},
                {1e-5, 1e-5, 1e-6, true},
                {1e-7, 1e-5, 1e-7, false},
                {1e-7, 1e-7, 1e-8, true}};
    for (const Row& r : rows) {
        kit::ClearLog();
        // PreparePartition writes the corrected value back into the settings, so each row has to
        // set its inputs again.
        sim->settings.blockTol = r.blockTol;
        sim->settings.absTol = sim->settings.relTol = r.tol;
        PreparePartition(0, sim);
        EXPECT_DOUBLE_EQ(sim->settings.blockTol, r.expected) << r.blockTol;
        EXPECT_EQ(kit::Log().size(), r.warned ? 1u : 0u) << r.blockTol;
    }
    ASSERT_EQ(kit::Log().size(), 1u);
    EXPECT_EQ(kit::Log()[0].type, 1);
    EXPECT_EQ(kit::Log()[0].category, "Warning");
    EXPECT_EQ(kit::Log()[0].text,
              "The tolerance for solving implicit blocks (1e-07) must be smaller than absolute and "
              "relative tolerance. It is reduced to 1e-08.");
}

TEST_F(InitFixture, MinimumStepLimitedByTheSimulationLength) {
    Make();
    sim->settings.tStart = 0.0;
    sim->settings.tStop = 1e-9;
    // The simulation length is 1e-9 - 0 = 1e-9, shorter than the 1e-8 asked for, so the length
    // becomes the minimum step. The statistics must carry the corrected value, not the requested
    // one.
    sim->settings.dtMin = 1e-8;
    PreparePartition(0, sim);
    EXPECT_DOUBLE_EQ(sim->settings.dtMin, 1e-9);
    EXPECT_DOUBLE_EQ(sim->statistics[0].dtMin, 1e-9);
    EXPECT_TRUE(kit::Logged("Fixed Step Warning",
                            "dtMin must not be greater than tStop - tStart. It is reduced to tStop - "
                            "tStart = 1e-09."));
    kit::ClearLog();
    // A length of zero must not limit the step, as the minimum step would become 0. dtMin is set
    // again because the first call has overwritten it with 1e-9.
    sim->settings.tStop = 0.0;
    sim->settings.dtMin = 1e-8;
    PreparePartition(0, sim);
    EXPECT_DOUBLE_EQ(sim->settings.dtMin, 1e-8);
    EXPECT_TRUE(kit::Log().empty());
}

TEST_F(InitFixture, PreparationResetsTheContextAndStatistics) {
    model.sizes().nStates = 2;
    model.sizes().nRealVariables = 1;
    Make();
    // These stand for values left over from an earlier use. The second state is taken so that a
    // reset covering just the first element would be noticed.
    p()->states[1] = 3.0;
    p()->locals.reals[0] = 4.0;
    sim->statistics[0].validSteps = 9;
    p()->context.terminateRequested = 1;
    PreparePartition(0, sim);
    EXPECT_EQ(p()->states[1], 0.0);
    EXPECT_EQ(p()->locals.reals[0], 0.0);
    EXPECT_EQ(sim->statistics[0].validSteps, 0);
    // The statistics are not simply zeroed: the order starts at 1 and the state count is taken
    // from the sizes, here 2.
    EXPECT_EQ(sim->statistics[0].lastOrder, 1);
    EXPECT_EQ(sim->statistics[0].stateCount, 2);
    const RuntimeContext& c = p()->context;
    EXPECT_EQ(c.terminateRequested, 0);
    EXPECT_EQ(c.initialPhase, 1);
    EXPECT_EQ(c.eventMode, 1);
    EXPECT_STREQ(c.evaluationMode, "event");
    EXPECT_STREQ(c.baseEvaluationMode, "residuals");
    EXPECT_EQ(c.assertsActive, 1);
}

// Each failing step of the initialisation: status -3 and its text.
TEST(InitializationFailures, TextsAndStatus) {
    struct Row {
        const char* step;
        const char* text;
    } rows[] = {
        {"init", "Initialization of solver failed."},
        {"constants", "Initialization of constants failed."},
        {"dependent", "Initialization of dependent parameters failed."},
        {"tunable", "Initialization of tunable parameters failed."},
        {"model", "Initialization of model failed."},
    };
    for (const Row& r : rows) {
        FixtureModel m;
        const std::string step = r.step;
        // The callback returns 0 in spite of the failure; it is c.Fail that marks the step as
        // failed and supplies the text seen in the log as "Error: broken".
        auto fail = [](Call& c) -> std::int32_t {
            c.Fail("broken");
            return 0;
        };
        if (step == "constants") m.initializeConstants = fail;
        if (step == "dependent") m.initializeDependentParameters = fail;
        if (step == "tunable") m.initializeTunableParameters = fail;
        if (step == "model") m.initializeModel = fail;
        kit::InstanceGuard sim(m.Create(kit::RecordingLogger));
        kit::ApplyTestSettings(sim, kit::TestSettings());
        // The solver belongs to the created instance, so its failure can be arranged only after
        // Create(), unlike the model callbacks above. An init result of 0 means failure.
        if (step == "init") kit::AsFixtureSolver(sim->solvers[0])->initResult = 0;
        kit::ClearLog();
        PreparePartition(0, sim);
        EXPECT_EQ(InitializePartition(0, sim), -3) << r.step;
        EXPECT_EQ(sim->solvers[0]->status, -3);
        ASSERT_FALSE(kit::Log().empty());
        EXPECT_EQ(kit::Log().back().type, 4);
        EXPECT_EQ(kit::Log().back().category, "Solver Error");
        EXPECT_EQ(kit::Log().back().text, r.text);
        if (step != "init") {
            EXPECT_TRUE(kit::Logged("Error", "Error: broken")) << r.step;
        }
        EXPECT_EQ(sim->handles[0].ownPartition->context.initialised, 0);
    }
}

std::int32_t FailingInput(SimulationInstance*, double, double*) { return 1; }

TEST_F(InitFixture, InputFunctionFailureIsSilent) {
    model.sizes().nRealInputs = 1;
    Make();
    sim->solvers[0]->ops.inputFunction = FailingInput;
    PreparePartition(0, sim);
    EXPECT_EQ(InitializePartition(0, sim), -7);
    EXPECT_EQ(sim->solvers[0]->status, -7);
    EXPECT_TRUE(kit::Log().empty());
    // The inputs are fetched before the model is initialised, so the failure ends the call before
    // InitializeModel is reached.
    EXPECT_EQ(model.Count("InitializeModel"), 0);
}

TEST_F(InitFixture, ConsistentInitialValuesFailWithoutHomotopy) {
    model.consistentInitialValues = [](Call& c) -> std::int32_t {
        c.Fail("no solution");
        return 0;
    };
    Make();
    ASSERT_EQ(kit::EnterInitialization(sim), 1);
    EXPECT_EQ(RunInitialEquations(0, sim), -3);
    EXPECT_EQ(model.Count("ComputeConsistentInitialValues"), 1);
    EXPECT_EQ(kit::Log().back().text, "Computation of consistent initial values failed.");
    EXPECT_TRUE(kit::Logged("Error", "Error: no solution"));
}

// With a homotopy parameter the messages of the plain attempt are dropped
// before the continuation runs; the homotopy set-up is released on every exit
// (the sanitizer build checks the releases).
TEST_F(InitFixture, HomotopyFallbackDropsThePlainAttemptMessages) {
    model.sizes().nIterationReals = 1;
    model.sizes().homotopyParameterIndex = 0;
    model.sizes().nHomotopySavedReals = 1;
    model.sizes().firstSavedIterationReal = 1;
    int calls = 0;
    double lambdaAtFirstCall = -1.0;
    model.consistentInitialValues = [&](Call& c) -> std::int32_t {
        // Only the first call fails. Index 0 is the homotopy parameter set above, and the plain
        // attempt must see it at 1.0. Later calls succeed, so the -3 below comes from the
        // continuation and not from these equations.
        if (calls++ == 0) {
            lambdaAtFirstCall = c.base.iterationReals[0];
            c.Fail("plain attempt failed");
        }
        return 0;
    };
    Make();
    ASSERT_EQ(kit::EnterInitialization(sim), 1);
    const std::int32_t r = RunInitialEquations(0, sim);
    // Without homotopy residuals the continuation stops at its first tangent.
    EXPECT_EQ(r, -3);
    EXPECT_EQ(kit::Log().back().text, "Computation of consistent initial values failed.");
    EXPECT_EQ(lambdaAtFirstCall, 1.0);
    EXPECT_FALSE(kit::Logged("Error", "plain attempt failed"));
}

TEST_F(InitFixture, HomotopyReleasedWhenTheInputFunctionFails) {
    model.sizes().nIterationReals = 1;
    model.sizes().homotopyParameterIndex = 0;
    model.sizes().nHomotopySavedReals = 1;
    model.sizes().nRealInputs = 1;
    Make();
    ASSERT_EQ(kit::EnterInitialization(sim), 1);
    // Installed after EnterInitialization, so the failure falls into RunInitialEquations. It comes
    // before the equations are tried, hence the count of 0.
    sim->solvers[0]->ops.inputFunction = FailingInput;
    EXPECT_EQ(RunInitialEquations(0, sim), -7);
    EXPECT_EQ(model.Count("ComputeConsistentInitialValues"), 0);
}

TEST_F(InitFixture, OutputFailureAfterInitialValues) {
    model.copyOutputs = [](Call& c) -> std::int32_t {
        c.Fail("copy");
        return 0;
    };
    // The default mode 7 gives the mask 256, which has no bit in 98 = 64 + 32 + 2. The outputs
    // would then be skipped and the failing callback not reached; 2 & 98 = 2 lets it run.
    Make(0);  // SaveMask 2 shares a bit with the occasion 98
    ASSERT_EQ(kit::EnterInitialization(sim), 1);
    EXPECT_EQ(RunInitialEquations(0, sim), -4);
    EXPECT_EQ(kit::Log().back().text,
              "Error during computation of outputs after computation of consistent initial values.");
    EXPECT_EQ(sim->solvers[0]->status, -4);
}

TEST_F(InitFixture, DerivativesAtInitializationLeaveTheDiscreteStateAlone) {
    model.sizes().nStates = 1;
    model.sizes().nDiscreteReals = 1;
    model.sizes().nDiscreteInts = 1;
    model.sizes().nDiscreteStrings = 1;
    model.sizes().nIntVariables = 1;
    bool sawScratchCopy = false;
    model.derivatives = [&](Call& c) {
        // The callback sees 7 in pre.ints, the current value set below, and not the stored
        // previous value 6: in the copy the previous values are loaded from the current ones.
        sawScratchCopy = c.own.discrete.reals[0] == 2.5 && c.own.pre.ints[0] == 7 &&
                         std::string(c.own.discrete.strings[0]) == "mode";
        // These writes go to the copy and must not show up in the partition. The derivative is the
        // one result that this test expects back.
        c.own.discrete.reals[0] = -1.0;
        c.own.discrete.ints[0] = -1;
        c.own.pre.reals[0] = -1.0;
        c.own.locals.ints[0] = -1;
        c.derivatives()[0] = 4.0;
        return 0;
    };
    Make();
    ASSERT_EQ(kit::EnterInitialization(sim), 1);
    PartitionInstance* q = p();
    q->discrete.reals[0] = 2.5;
    q->discrete.ints[0] = 7;
    AssignPoolString(&sim->workspace, &q->discrete, 0, "mode");
    q->pre.reals[0] = 1.5;
    q->pre.ints[0] = 6;
    q->locals.ints[0] = 11;
    model.trace.clear();
    EXPECT_EQ(ComputeDerivativesAtInitialization(0, sim), 0);
    EXPECT_TRUE(sawScratchCopy);
    EXPECT_EQ(q->discrete.reals[0], 2.5);
    EXPECT_EQ(q->discrete.ints[0], 7);
    EXPECT_STREQ(q->discrete.strings[0], "mode");
    EXPECT_EQ(q->pre.reals[0], 1.5);
    EXPECT_EQ(q->pre.ints[0], 6);
    EXPECT_EQ(q->locals.ints[0], 11);
    EXPECT_EQ(q->derivatives[0], 4.0);
    ASSERT_EQ(model.trace.size(), 1u);
    // The trace keeps the mode in force during the call, whereas the context checked below is
    // already back in "event".
    EXPECT_EQ(model.trace[0].evaluationMode, "residuals");
    EXPECT_EQ(q->context.eventMode, 1);  // restored
    EXPECT_STREQ(q->context.evaluationMode, "event");
    EXPECT_EQ(q->context.auxiliaryEvaluation, 0);
}

}  // namespace
