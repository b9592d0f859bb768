// Once started, integration steps, sample hits and event iterations take no
// memory from the platform allocator. A counting allocator wraps the C
// allocation functions of this test program (not under the sanitizers, which
// own them there).

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>

#include "driver/IntegrationControl.h"
#include "kit/FixtureModel.h"
#include "kit/FixtureRun.h"
#include "kit/FixtureSolver.h"
#include "tests/kit/CountingAllocator.h"

using counting_allocator::allocations;
using counting_allocator::counting;

namespace {

using kit::Call;

TEST(StepAllocation, NoAllocationPerStepOnceStarted) {
#if !GB_COUNTING_ALLOCATOR
    GTEST_SKIP() << "the sanitizers own the allocation functions";
#endif
    kit::FixtureModel m;
    m.recordTrace = false;
    m.sizes().nStates = 2;
    m.sizes().nDiscreteInts = 2;
    m.sizes().nDiscreteStrings = 1;
    m.sizes().nSampleTimes = 1;
    m.layout().sampleTimes = {{0.0, 0.01}};
    m.AddZeroCrossing(RelationGreater);
    m.derivatives = [](Call& c) {
        c.derivatives()[0] = 1.0;
        c.derivatives()[1] = -c.states()[1];
        if (c.own.sampleHits[0]) c.own.discrete.ints[0] = c.own.pre.ints[0] + 1;
        // A relation that switches every 25 ms: a state event now and then.
        const double phase = c.states()[0] - 0.05 * static_cast<int>(c.states()[0] / 0.05);
        c.own.discrete.ints[1] = c.Relation(0, phase, 0.025) ? 1 : 0;
        return 0;
    };
    kit::InstanceGuard sim(m.Create());
    kit::ApplyTestSettings(sim, kit::TestSettings(0));  // outputs on every occasion
    ASSERT_EQ(kit::RunToStart(sim), 1);
    // The counter sees the allocations of this program.
    counting = true;
    void* volatile probe = std::malloc(24);
    counting = false;
    std::free(probe);
    ASSERT_EQ(allocations, 1);
    allocations = 0;
    counting = true;
    const std::int32_t r = kit::FixtureAdvance(0, sim, 0.2);
    counting = false;
    ASSERT_EQ(r, 1);
    EXPECT_GT(sim->statistics[0].timeEvents, 10);
    EXPECT_GT(sim->statistics[0].stateEvents, 2);
    EXPECT_EQ(allocations, 0);
}

}  // namespace
