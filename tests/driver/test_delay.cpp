#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "driver/DelayBuffer.h"
#include "runtime/RuntimeContext.h"

namespace {

struct Ring {
    DelayBuffer buffer{};
    explicit Ring(std::int32_t size, std::int32_t kind = DelayBufferReal)
    {
        DelayDescriptor d{size, kind};
        EXPECT_EQ(CreateDelayBuffers(&buffer, 1, &d, nullptr), 0);
    }
    ~Ring() { FreeDelayBuffers(&buffer, 1, nullptr); }

    // One accepted step: the model evaluates the delay, then the step is committed.
    double Step(double t, double value, double delay, double* indicator = nullptr,
                const RuntimeContext* context = nullptr)
    {
        double y = DelayValueReal(&buffer, value, delay, t, context, indicator);
        CommitDelayBuffers(&buffer, 1);
        return y;
    }
};

RuntimeContext* NewContext()
{
    auto* context = new RuntimeContext;
    std::memset(static_cast<void*>(context), 0, sizeof *context);
    return context;
}

} // namespace

TEST(DelayBuffer, CapacityFromDescriptorSize)
{
    const std::int32_t cases[][2] = {
        {0, 655360}, {400000, 655360}, {327680, 655360}, {327679, 655358}, {1000, 2000}, {1, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DelayBufferCapacity(c[0]), c[1]) << c[0];
    }
    Ring ring(1000);
    EXPECT_EQ(ring.buffer.capacity, 2000);
    EXPECT_EQ(ring.buffer.readIndex, -1);
    EXPECT_EQ(ring.buffer.lowerMark, -1);
    EXPECT_EQ(ring.buffer.upperMark, 0);
    EXPECT_NE(ring.buffer.realValues, nullptr);
    EXPECT_EQ(ring.buffer.intValues, nullptr);
}

TEST(DelayBuffer, ZeroDelayPassesValueButWritesSample)
{
    Ring ring(10);
    EXPECT_EQ(DelayValueReal(&ring.buffer, 4.5, 0.0, 0.25, nullptr, nullptr), 4.5);
    EXPECT_EQ(ring.buffer.times[0], 0.25);
    EXPECT_EQ(ring.buffer.realValues[0], 4.5);
    EXPECT_EQ(DelayValueReal(nullptr, 3.0, 1.0, 2.0, nullptr, nullptr), 3.0);
}

TEST(DelayBuffer, ConstantStretchKeepsItsTwoEnds)
{
    Ring ring(100);
    for (int k = 0; k <= 10; ++k) {
        ring.Step(0.1 * k, 7.0, 0.5);
    }
    // Samples 0 (t = 0) and 1 (the newest time); the write index points past them.
    EXPECT_EQ(ring.buffer.writeIndex, 2);
    EXPECT_EQ(ring.buffer.times[0], 0.0);
    EXPECT_DOUBLE_EQ(ring.buffer.times[1], 1.0);
}

TEST(DelayBuffer, InterpolatesAndHoldsTheFirstSample)
{
    Ring ring(100);
    // x(t) = 1 + t from t = 0 to 1 in steps of 0.1.
    for (int k = 0; k <= 10; ++k) {
        double t = 0.1 * k;
        double y = ring.Step(t, 1.0 + t, 0.25);
        double expected = t - 0.25 <= 0.0 ? 1.0 : 1.0 + (t - 0.25);
        EXPECT_NEAR(y, expected, 1e-12) << t;
    }
}

TEST(DelayBuffer, NegativeStartTimeComparesWithTheFirstSample)
{
    Ring ring(100);
    // x(t) = t from t = -1: at t = -0.5 the value 0.3 ago is -0.8, not the first sample.
    double y = 0.0;
    for (int k = 0; k <= 5; ++k) {
        y = ring.Step(-1.0 + 0.1 * k, -1.0 + 0.1 * k, 0.3);
    }
    EXPECT_NEAR(y, -0.8, 1e-12);
    // Before the first sample the first sample's value holds.
    EXPECT_EQ(DelayValueReal(&ring.buffer, 0.0, 5.0, -0.4, nullptr, nullptr), -1.0);
}

TEST(DelayBuffer, DiscontinuityStoresTwoSamplesAndBoundsTheSearch)
{
    Ring ring(100);
    auto* context = NewContext();
    double ind = 0.0;
    // Step from 0 to 1 at t = 0.5 (an event: two samples at one time).
    for (int k = 0; k <= 5; ++k) {
        ring.Step(0.1 * k, 0.0, 0.2, &ind, context);
    }
    context->eventMode = 1;
    ring.Step(0.5, 1.0, 0.2, &ind, context);
    context->eventMode = 0;
    EXPECT_EQ(ring.buffer.writeIndex, 3);  // 0, 0.5 (value 0), 0.5 (value 1)
    EXPECT_EQ(ring.buffer.times[1], ring.buffer.times[2]);
    EXPECT_EQ(ring.buffer.searchFlag, 1);

    // Between events the delayed value does not pass the discontinuity at 0.5:
    // at t = 0.75 the delayed time 0.55 lies beyond it, the value stays 0 and
    // the indicator changes sign so that the integrator locates the crossing.
    double before = ring.Step(0.65, 1.0, 0.2, &ind, context);
    EXPECT_EQ(before, 0.0);
    EXPECT_GT(ind, 0.0);
    double y = DelayValueReal(&ring.buffer, 1.0, 0.2, 0.75, context, &ind);
    EXPECT_EQ(y, 0.0);
    EXPECT_LT(ind, 0.0);
    // In an event the search may pass it.
    context->eventMode = 1;
    y = DelayValueReal(&ring.buffer, 1.0, 0.2, 0.75, context, &ind);
    EXPECT_EQ(y, 1.0);
    delete context;
}

TEST(DelayBuffer, IntegerSamplesAreCommittedOnlyFromEvents)
{
    Ring ring(10, DelayBufferInteger);
    auto* context = NewContext();
    EXPECT_EQ(DelayValueInt(&ring.buffer, 2.9, 1.0, 0.0, context, nullptr), 2);
    CommitDelayBuffers(&ring.buffer, 1);  // the first sample always goes in
    EXPECT_EQ(ring.buffer.writeIndex, 1);
    DelayValueInt(&ring.buffer, 5.0, 1.0, 0.5, context, nullptr);
    CommitDelayBuffers(&ring.buffer, 1);  // not written in an event: not kept
    EXPECT_EQ(ring.buffer.writeIndex, 1);
    context->eventMode = 1;
    DelayValueInt(&ring.buffer, 2.0, 1.0, 0.7, context, nullptr);
    CommitDelayBuffers(&ring.buffer, 1);  // unchanged value: not kept
    EXPECT_EQ(ring.buffer.writeIndex, 1);
    EXPECT_EQ(ring.buffer.eventWrite, 0);
    DelayValueInt(&ring.buffer, 4.0, 1.0, 1.2, context, nullptr);
    CommitDelayBuffers(&ring.buffer, 1);
    EXPECT_EQ(ring.buffer.writeIndex, 2);
    context->eventMode = 0;
    EXPECT_EQ(DelayValueInt(&ring.buffer, 4.0, 1.0, 2.0, context, nullptr), 2);
    EXPECT_EQ(DelayValueInt(&ring.buffer, 4.0, 0.5, 2.0, context, nullptr), 4);
    delete context;
}

TEST(DelayBuffer, FullRingOverwritesTheOldestSample)
{
    Ring ring(3);  // six slots
    ASSERT_EQ(ring.buffer.capacity, 6);
    double y = 0.0;
    for (int k = 0; k <= 20; ++k) {
        double t = 0.1 * k;
        y = ring.Step(t, t * t, 0.25);
    }
    EXPECT_TRUE(ring.buffer.wrapped);
    // At t = 2 the delayed time 1.75 lies between the samples at 1.7 and 1.8.
    EXPECT_NEAR(y, 1.7 * 1.7 + (1.8 * 1.8 - 1.7 * 1.7) * 0.5, 1e-12);
    // Older than the ring holds: the oldest sample kept. Writing the sample at
    // 2.1 took the slot of t = 1.5, so t = 1.6 is the oldest now.
    double old = DelayValueReal(&ring.buffer, 4.41, 1.0, 2.1, nullptr, nullptr);
    EXPECT_NEAR(old, 1.6 * 1.6, 1e-12);
}

TEST(DelayBuffer, IndicatorAndMarks)
{
    DelayBuffer b{};
    double times[6] = {0.0, 0.1, 0.5, 0.5, 0.9, 1.0};
    double values[6] = {0, 0, 0, 1, 1, 1};
    b.capacity = 6;
    b.times = times;
    b.realValues = values;
    b.kind = DelayBufferReal;
    b.writeIndex = 5;
    b.lowerMark = b.upperMark = -1;
    EXPECT_EQ(DelayIndicator(&b, 0.3), 1.0);
    b.readIndex = 1;
    FindDelayMarks(&b);
    EXPECT_EQ(b.upperMark, 2);
    EXPECT_EQ(b.lowerMark, -1);
    EXPECT_DOUBLE_EQ(DelayIndicator(&b, 0.3), 0.2);
    b.readIndex = 3;
    FindDelayMarks(&b);
    EXPECT_EQ(b.upperMark, -1);
    EXPECT_EQ(b.lowerMark, 3);
    // The lower candidate wins unless its magnitude is larger.
    EXPECT_DOUBLE_EQ(DelayIndicator(&b, 0.6), 0.6 - 0.5);
    EXPECT_DOUBLE_EQ(DelayInterpolate(&b, 0.7), 1.0);
}

TEST(DelayBuffer, BoundedSearchBackwardHoldsAtTheDiscontinuity)
{
    // Samples with a discontinuity at 0.5; the current sample is at 1.2.
    DelayBuffer b{};
    double times[8] = {0.0, 0.5, 0.5, 1.0, 1.2, 0, 0, 0};
    double values[8] = {0, 0, 1, 1, 1, 0, 0, 0};
    b.capacity = 8;
    b.times = times;
    b.realValues = values;
    b.kind = DelayBufferReal;
    b.writeIndex = 4;
    b.readIndex = 3;
    b.lowerMark = 2;
    b.upperMark = -1;
    // Between events a growing delay may not carry the read position back over 0.5.
    LocateDelayTime(&b, 0.3, 1);
    EXPECT_EQ(b.readIndex, 2);
    LocateDelayTime(&b, 0.45, 1);
    EXPECT_EQ(b.readIndex, 2);
    EXPECT_DOUBLE_EQ(DelayIndicator(&b, 0.45), 0.45 - 0.5);
    // Within the segment it moves freely.
    LocateDelayTime(&b, 1.1, 1);
    EXPECT_EQ(b.readIndex, 3);
    LocateDelayTime(&b, 0.7, 1);
    EXPECT_EQ(b.readIndex, 2);
    // Unbounded (in an event) it passes and flags a new search of the marks.
    LocateDelayTime(&b, 0.3, 0);
    EXPECT_EQ(b.readIndex, 0);
    EXPECT_EQ(b.searchFlag, 1);
}

TEST(DelayBuffer, BoundedSearchForwardStopsAtTheNextDiscontinuity)
{
    // A wrapped ring: oldest sample at slot 4, newest (current) at slot 2, and
    // a discontinuity at 1.0 stored in slots 0 and 1, past the wrap.
    DelayBuffer b{};
    double times[6] = {1.0, 1.0, 1.2, 0.4, 0.6, 0.8};
    double values[6] = {0, 1, 1, 9, 0, 0};
    b.capacity = 6;
    b.times = times;
    b.realValues = values;
    b.kind = DelayBufferReal;
    b.wrapped = 1;
    b.writeIndex = 2;
    b.readIndex = 4;
    b.lowerMark = -1;
    b.upperMark = 0;
    LocateDelayTime(&b, 0.7, 1);
    EXPECT_EQ(b.readIndex, 4);
    LocateDelayTime(&b, 0.9, 1);
    EXPECT_EQ(b.readIndex, 5);  // up to the slot before the discontinuity
    LocateDelayTime(&b, 1.1, 1);
    EXPECT_EQ(b.readIndex, 5);  // not past it between events
    EXPECT_LT(DelayIndicator(&b, 1.1), 0.0);
    LocateDelayTime(&b, 1.1, 0);
    EXPECT_EQ(b.readIndex, 1);  // in an event it passes
}
