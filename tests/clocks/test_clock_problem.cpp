// Problem records: allocation inside partition 0, the build interface, the
// setters and getters, and the integer arithmetic.

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "ClockProblemBuilder.h"
#include "driver/SimulationInstance.h"

namespace {

using clocktest::Problem;

// The list comes from calloc because FreeClockInferenceProblems, which is given std::free,
// releases the count lists together with the problems.
std::int32_t* Counts(std::int32_t n, std::int32_t value) {
    auto* list = static_cast<std::int32_t*>(std::calloc(static_cast<std::size_t>(n), sizeof(std::int32_t)));
    for (std::int32_t j = 0; j < n; ++j) list[j] = value;
    return list;
}

TEST(ClockInferenceProblems, NoProblemLeavesTheListEmpty) {
    PartitionInstance p{};
    PartitionHandle h{};
    h.ownPartition = &p;
    p.clockProblems = reinterpret_cast<ClockInferenceProblem*>(&p);  // stale value is cleared
    // Having nothing to allocate counts as success (1), and so does releasing the empty list
    // below.
    EXPECT_EQ(AllocateClockInferenceProblems(&h, std::calloc), 1);
    EXPECT_EQ(p.clockProblems, nullptr);
    EXPECT_EQ(FreeClockInferenceProblems(&h, std::free), 1);
}

TEST(ClockInferenceProblems, ListsFollowTheCountsAndAreReleased) {
    PartitionInstance p{};
    PartitionHandle h{};
    h.ownPartition = &p;
    ModelSizes& s = p.sizes;
    s.nClockProblems = 2;
    s.clockNodeCounts = Counts(2, 3);
    s.clockConversionCounts = Counts(2, 2);
    s.clockChildCounts = Counts(2, 4);
    // The two problems differ in their group and step counts, so that one shows a list present
    // where the other shows it absent: a has one group and no steps, b has no group and five
    // steps.
    s.clockRootCounts = Counts(2, 0);
    s.clockRootCounts[0] = 1;
    s.clockBaseClockCounts = Counts(2, 1);
    s.clockSpareCountsA = Counts(2, 0);
    s.clockSpareCountsB = Counts(2, 0);
    s.clockCycleCounts = Counts(2, 0);
    s.clockStepCounts = Counts(2, 0);
    s.clockStepCounts[1] = 5;
    ASSERT_EQ(AllocateClockInferenceProblems(&h, std::calloc), 1);
    ASSERT_NE(p.clockProblems, nullptr);
    const ClockInferenceProblem& a = p.clockProblems[0];
    const ClockInferenceProblem& b = p.clockProblems[1];
    EXPECT_EQ(a.nodeCount, 3);
    EXPECT_EQ(a.childSlotCount, 4);
    EXPECT_NE(a.nodes, nullptr);
    // One group needs two starts, a begin and an end. Without a group the list is absent, not one
    // entry long, as the check on b shows.
    EXPECT_NE(a.rootStart, nullptr);
    EXPECT_EQ(a.cycles, nullptr);
    EXPECT_EQ(a.steps, nullptr);
    EXPECT_EQ(b.rootStart, nullptr);  // no group
    EXPECT_NE(b.steps, nullptr);
    EXPECT_STREQ(ClockInferenceGetMessage(&a), "");
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(FreeClockInferenceProblems(&h, std::free), 1);
    EXPECT_EQ(p.clockProblems, nullptr);
    EXPECT_EQ(s.nClockProblems, 0);
    // The lists made by Counts are gone after the call and their pointers cleared, so the test
    // must not free them itself.
    EXPECT_EQ(s.clockNodeCounts, nullptr);
    EXPECT_EQ(s.clockStepCounts, nullptr);
}

TEST(ClockInferenceBuild, ChainsLinkFromTheHeadAndOccupyOneSlot) {
    Problem p(2, 3, 2, {0}, {0, 1}, ClockIntervalsRational);
    p.Node(0, 0, 1, 1.0, 1, "a");
    p.Node(1, 1, 1, 0.0, 1, "b");
    p.Chained(0, 0, 1, 0, ClockSubSample, 2, 0, "subSample(a, 2)");
    // The number before the text is the chain link. Conversion 1 gives its own index and so starts
    // a chain; conversion 2 gives 1 and is appended after it. Conversions 0 and 1 are both heads
    // for slot 0 of clock a, and the one added last keeps the slot.
    p.Chained(1, 0, 1, 0, ClockSubSample, 0, 1, "subSample(a)");  // a second chain head
    p.Chained(2, 0, 1, 0, ClockSubSample, 0, 1, "subSample(a)");  // member after 1
    EXPECT_EQ(p.q.conversions[0].next, -1);  // head on its own
    EXPECT_EQ(p.q.conversions[1].next, 2);
    EXPECT_EQ(p.q.conversions[2].next, -1);
    EXPECT_EQ(p.q.childNode[0], 1);
    EXPECT_EQ(p.q.childConversion[0], 1);  // the later head took the slot
    // An empty slot holds -1, because 0 is a valid clock index.
    EXPECT_EQ(p.q.childNode[1], -1);       // the target has no slot for a chain
    EXPECT_STREQ(p.node(1).name, "b");
    EXPECT_EQ(p.node(1).visitStamp, -1);
    EXPECT_STREQ(p.q.conversions[2].text, "subSample(a)");
}

// Build and setter calls outside the counts are refused instead of writing
// past the lists; a problem with a refused call does not run.
TEST(ClockInferenceBuild, CallsOutsideTheCountsAreRefusedAndReported) {
    Problem p(2, 1, 2, {0}, {0, 1}, ClockIntervalsRational);
    p.Node(0, 0, 1, 1.0, 1, "a");
    p.Node(1, 1, 1, 0.0, 1, "b");
    p.Plain(0, 0, 1, 0, 0, ClockSubSample, 2, 0, "subSample(a, 2)");
    // The run succeeds before the refused calls are made, so the failure further down can come
    // from those calls alone.
    ASSERT_EQ(p.Run(), 0);
    p.Node(2, 0, 0, 0.0, 1, "c");
    // Clock b has the single slot 0, which is entry 1 of the lists. Its slot 1 would be entry 2,
    // past the end of a list of two.
    p.Plain(0, 0, 1, 0, 1, ClockSubSample, 2, 0, "slot beyond b's one slot");
    ClockInferenceSetFactor(&p.q, 7, 3);
    ClockInferenceSetInterval(&p.q, -1, 3.0);
    ClockInferenceAddCycleStep(&p.q, 0, 0, 0, 0, 0, 0, 0, 1);  // no steps declared
    // The five are clock 2, slot 1, conversion 7, clock -1 and step 0 of an empty list. The calls
    // return no error to the caller; this count is what makes the next Run refuse.
    EXPECT_EQ(p.q.rejectedCalls, 5);
    EXPECT_EQ(p.q.childNode[1], 0);  // b's slot kept its link
    EXPECT_EQ(p.Run(), ClockInferenceInvalidProblem);
    EXPECT_EQ(p.Message(), "ERROR [ClockInference]: invalid problem: a build or setter call named "
                           "an index outside the counts.\n");
}

TEST(ClockInferenceAccessors, SettersAndGettersByKind) {
    Problem p(2, 2, 2, {0}, {0, 1}, ClockIntervalsRational);
    p.Node(0, 0, 1, 1.0, 1, "a");
    p.Node(1, 1, 1, 0.0, 1, "b");
    p.Plain(0, 0, 1, 0, 0, ClockShiftSample, 3, 1, "shiftSample(a, 1, 3)");
    // The shift of 9 is passed on purpose: a superSample has no shift, and the getters below
    // report shift 0 and resolution 1 for it whatever was given. A shift conversion is the mirror
    // case, with its second number read as resolution and its factor reported as 1.
    ClockInferenceAddConversion(&p.q, 0, 1, 1, 0, 0, ClockSuperSample, 4, 9, 1, 1, 0, "s", std::calloc);

    ClockInferenceSetFactor(&p.q, 0, 7);  // a shift keeps its resolution
    EXPECT_EQ(ClockInferenceGetResolution(&p.q, 0), 3);
    ClockInferenceSetConversion(&p.q, 0, 6, 4);
    EXPECT_EQ(ClockInferenceGetResolution(&p.q, 0), 6);
    EXPECT_EQ(ClockInferenceGetShift(&p.q, 0), 4);
    EXPECT_EQ(ClockInferenceGetFactor(&p.q, 0), 1);
    EXPECT_EQ(ClockInferenceGetFactor(&p.q, 1), 4);
    EXPECT_EQ(ClockInferenceGetResolution(&p.q, 1), 1);
    EXPECT_EQ(ClockInferenceGetShift(&p.q, 1), 0);
    ClockInferenceSetChainFactor(&p.q, 1, 5);
    EXPECT_EQ(ClockInferenceGetFactor(&p.q, 1), 5);

    // Effective contributions: 4/6 of an interval is 2/3, so numerator 2 and
    // the denominator scaled by the resolution.
    p.q.nodes[1].numerator = 11;
    p.q.nodes[1].denominator = 2;
    EXPECT_EQ(ClockInferenceGetEffectiveNumerator(&p.q, 1, 0), 2);
    // The clock's denominator 2 is multiplied by the full resolution 6, not by the 3 of the
    // reduced fraction. For the superSample below, the clock's own 11 and 2 come back unchanged.
    EXPECT_EQ(ClockInferenceGetEffectiveDenominator(&p.q, 1, 0), 12);
    EXPECT_EQ(ClockInferenceGetEffectiveNumerator(&p.q, 1, 1), 11);
    EXPECT_EQ(ClockInferenceGetEffectiveDenominator(&p.q, 1, 1), 2);
    EXPECT_EQ(ClockInferenceIsSlowEnd(&p.q, 0, 0), 1);  // a shift's source
    EXPECT_EQ(ClockInferenceIsSlowEnd(&p.q, 1, 0), 0);

    p.q.baseInterval = 0.25;
    // With 4 ticks of 0.25 the interval is 1.0 in both rounds. The flag is 1 when the first tick
    // count equals the ticks (4 of 4) and 0 when it does not (3 of 4). It starts at 9 so that a
    // getter that leaves it unwritten is noticed.
    for (std::int32_t first : {4, 3}) {
        ClockInferenceSetClock(&p.q, 1, 0.0, 1, first, 4);
        double interval = 0.0;
        std::int32_t ticks = 0, firstTicks = 0;
        std::uint8_t atFirst = 9;
        ClockInferenceGetClock(&p.q, 1, &interval, &ticks, &firstTicks, &atFirst);
        EXPECT_EQ(interval, 1.0);
        EXPECT_EQ(ticks, 4);
        EXPECT_EQ(firstTicks, first);
        EXPECT_EQ(atFirst, first == 4 ? 1 : 0);
    }
    ClockInferenceSetInterval(&p.q, 1, 2.5);
    EXPECT_EQ(p.node(1).interval, 2.5);
    // Setting an interval clears the fraction derived from the old one, so a stale numerator
    // cannot outlive the change.
    EXPECT_EQ(p.node(1).numerator, 0);
    // Getters outside the counts give zeros.
    double interval = 5.0;
    std::int32_t ticks = 5;
    // Index 2 is one past the two clocks. The outputs are overwritten with zeros, not left at 5,
    // and null outputs are accepted.
    ClockInferenceGetClock(&p.q, 2, &interval, &ticks, nullptr, nullptr);
    EXPECT_EQ(interval, 0.0);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(ClockInferenceGetFactor(&p.q, 2), 0);
}

TEST(ClockInferenceArithmetic, GcdLcmReduce) {
    // The gcd with a zero operand is the other operand. An lcm of 0 has two meanings, a zero
    // operand or a result that does not fit: 65536 x 65537 is 4295032832, and for INT_MIN and -1
    // the result would be 2147483648, one above INT_MAX.
    struct Row {
        std::int32_t a, b, gcd, lcm;
    } rows[] = {
        {0, 6, 6, 0}, {6, 0, 6, 0}, {12, 18, 6, 36}, {7, 5, 1, 35}, {0, 0, 0, 0},
        {65536, 65537, 1, 0},  // lcm beyond 32 bits
        {INT_MIN, -1, -1, 0},  // no trap on the one quotient that overflows
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ClockInferenceGcd(r.a, r.b), r.gcd) << r.a << "," << r.b;
        EXPECT_EQ(ClockInferenceLcm(r.a, r.b), r.lcm) << r.a << "," << r.b;
    }
    // A zero numerator becomes 0/1 whatever the denominator, even 0/0, so no zero denominator is
    // left behind. 6/4 is divided by its gcd 2. INT_MIN/-1 stays as it is, since dividing by the
    // gcd of -1 would overflow.
    struct Pair {
        std::int32_t n, d, rn, rd;
    } pairs[] = {{0, 5, 0, 1}, {0, 0, 0, 1}, {6, 4, 3, 2}, {8, 1, 8, 1}, {INT_MIN, -1, INT_MIN, -1}};
    for (const Pair& r : pairs) {
        std::int32_t n = r.n, d = r.d;
        ClockInferenceReduce(&n, &d);
        EXPECT_EQ(n, r.rn);
        EXPECT_EQ(d, r.rd);
    }
}

}  // namespace
