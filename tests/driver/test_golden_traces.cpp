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

void Print(const Trace& t) {
    for (const std::string& s : t) std::printf("    \"%s\",\n", s.c_str());
}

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
    m.spec().sampleTimes = {{0.0, 0.01}};
    m.AddZeroCrossing(RelationGreater);
    m.derivatives = [](Call& c) {
        c.derivatives()[0] = 1.0;
        if (c.own.sampleHits[0]) c.own.discrete.ints[0] = c.own.pre.ints[0] + 1;
        c.own.discrete.ints[1] = c.Relation(0, c.states()[0], 0.0025) ? 1 : 0;
        return 0;
    };
}

TEST(GoldenTrace, StartWithTimeEventAtStartTime) {
    FixtureModel m;
    SampledModel(m);
    kit::InstanceGuard sim(m.Create(kit::RecordingLogger));
    kit::ApplyTestSettings(sim, kit::TestSettings());
    ASSERT_EQ(kit::EnterInitialization(sim), 1);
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
    EXPECT_EQ(sim->handles[0].ownPartition->discrete.ints[0], 1);
    EXPECT_EQ(sim->statistics[0].timeEvents, 1);
}
}  // namespace
