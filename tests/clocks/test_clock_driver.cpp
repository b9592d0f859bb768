// The driver's path: a fixture model with a clocked partition declares one
// clock-inference problem, its hook builds it, and the start of integration
// runs it and reports the finding.

#include <gtest/gtest.h>

#include <cstdlib>

#include "clocks/ClockInference.h"
#include "driver/IntegrationControl.h"
#include "kit/FixtureModel.h"
#include "kit/FixtureRun.h"
#include "kit/FixtureSolver.h"

namespace {

using kit::FixtureModel;

// The two hooks below are plain functions with no context argument, so they reach the fixture's
// own entry points through this global. The ClockedModel constructor sets it, which has to happen
// before Create runs.
const ModelEntryPoints* kitEntryPoints = nullptr;
std::int32_t shiftKind = ClockShiftSample;

// The kit's sizes with a problem of two clocks and one shift between them.
void Sizes(ModelAllocator allocate, ModelSizes* sizes) {
    // The fixture's function has to run first: the lines below write into the count lists that it
    // puts into sizes.
    kitEntryPoints->GetModelSizes(allocate, sizes);
    sizes->clockNodeCounts[0] = 2;
    sizes->clockConversionCounts[0] = 1;
    sizes->clockChildCounts[0] = 2;
    sizes->clockRootCounts[0] = 1;
    sizes->clockBaseClockCounts[0] = 1;
}

void BuildClocks(PartitionHandle* h, ModelWorkspace* w) {
    kitEntryPoints->InitClocksHook(h, w);
    ClockInferenceProblem* q = &h->ownPartition->clockProblems[0];
    ClockInferenceInit(q, ClockIntervalsRational, 0.0);
    ClockInferenceAddNode(q, 0, 0, 1, 1.0, 10, 0, "base", std::calloc);
    ClockInferenceAddNode(q, 1, 1, 1, 0.0, 1, 0, "shifted", std::calloc);
    // Clock 0 feeds clock 1, shifted by 1 of 2 parts of an interval. The kind comes from the
    // running test, so the same numbers serve as a shift forward or back.
    ClockInferenceAddConversion(q, 0, 1, 0, 0, 0, shiftKind, 2, 1, 0, -1, 0,
                                "shiftSample(base, 1, 2)", std::calloc);
    q->baseClocks[0] = 0;
    // Group 0 takes the base clocks from rootStart[0] up to, but not including, rootStart[1], so
    // one group needs two entries.
    q->rootStart[0] = 0;
    q->rootStart[1] = 1;
}

struct ClockedModel {
    FixtureModel model;
    ModelEntryPoints entryPoints{};
    ClockedModel() {
        PartitionDescriptor clocked{};
        clocked.clockConditionVariable = clocked.clockPendingVariable = -1;
        clocked.clockActiveVariable = clocked.stepSizeVariable = -1;
        model.sizes().nClockProblems = 1;
        model.AddPartition(clocked);
        model.Register();
        kitEntryPoints = model.EntryPoints();
        // A copy is changed, not the fixture's table: Sizes and BuildClocks call through
        // kitEntryPoints and would call themselves without end if their own addresses stood there.
        entryPoints = *kitEntryPoints;
        entryPoints.GetModelSizes = Sizes;
        entryPoints.InitClocksHook = BuildClocks;
    }
    SimulationInstance* Create() {
        return CreateSimulationInstanceForModel(&entryPoints, nullptr, 0, nullptr,
                                                kit::RecordingLogger, kit::FixtureSolverCreate,
                                                nullptr);
    }
};

TEST(ClockInferenceDriver, StartRunsTheProblem) {
    shiftKind = ClockShiftSample;
    ClockedModel m;
    kit::InstanceGuard sim(m.Create());
    ASSERT_NE(sim.instance, nullptr);
    kit::ApplyTestSettings(sim, kit::TestSettings());
    ASSERT_EQ(kit::EnterInitialization(sim), 1);
    kit::ClearLog();
    EXPECT_NE(StartPartitionIntegration(0, sim), -3);
    EXPECT_FALSE(kit::Logged("Solver Error", ""));
    const ClockInferenceProblem& q = sim->handles[0].ownPartition->clockProblems[0];
    EXPECT_EQ(q.status, 0);
    EXPECT_DOUBLE_EQ(q.baseInterval, 0.05);  // 1/10 s, shifted by half an interval
    // The root's interval of 0.1 s makes 2 ticks of 0.05 s. Half an interval is an offset of 1
    // tick, which leaves 2 - 1 = 1 as the first tick count.
    EXPECT_EQ(q.nodes[1].ticks, 2);
    EXPECT_EQ(q.nodes[1].offset, 1);
    EXPECT_EQ(q.nodes[1].firstTicks, 1);
    EXPECT_EQ(m.model.Count("ClockInferenceEpilogue"), 1);
}

TEST(ClockInferenceDriver, ErrorFailsTheStartWithItsMessage) {
    shiftKind = ClockBackSample;
    ClockedModel m;
    kit::InstanceGuard sim(m.Create());
    ASSERT_NE(sim.instance, nullptr);
    kit::ApplyTestSettings(sim, kit::TestSettings());
    ASSERT_EQ(kit::EnterInitialization(sim), 1);
    kit::ClearLog();
    // The same shift taken backwards puts clock 1 one tick before the root's first tick. That ends
    // the start with -3, before the epilogue is reached.
    EXPECT_EQ(StartPartitionIntegration(0, sim), -3);
    EXPECT_TRUE(kit::Logged("Solver Error", "Invalid backShift operator:\n The "
                                            "operatorshiftSample(base, 1, 2) would create"));
    EXPECT_EQ(m.model.Count("ClockInferenceEpilogue"), 0);
}

}  // namespace
