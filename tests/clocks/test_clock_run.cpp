// The inference run: intervals in ticks, factors from chains and cycles,
// offsets and first ticks, every finding with its text, and problems the run
// must refuse rather than read or divide through.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "ClockProblemBuilder.h"

namespace {

using clocktest::Problem;

// A root (clock 0) and one clock (1) reached from it through conversion 0.
struct TwoClocks : Problem {
    // The defaults give the root an interval of 3.0 / 100 = 0.03. Clock 1 is entered with interval
    // 0, to be found by the run. Both clocks own one child slot, so conversion 0 is listed at its
    // two ends and fills both slots.
    TwoClocks(std::int32_t kind, std::int32_t factor, std::int32_t shift, double interval = 3.0,
              std::int32_t resolution = 100, const char* text = "op")
        : Problem(2, 1, 2, {0}, {0, 1}, ClockIntervalsRational) {
        Node(0, 0, 1, interval, resolution, "root");
        Node(1, 1, 1, 0.0, 1, "clock");
        Plain(0, 0, 1, 0, 0, kind, factor, shift, text);
    }
};

// The base is the length of one tick; the ticks, offset and first ticks of the two clocks are
// whole numbers of that base.
struct Expect {
    const char* what;
    std::int32_t kind, factor, shift;
    double interval;
    std::int32_t resolution;
    std::int32_t status;
    double base;
    std::int32_t ticks0, ticks1, offset1, first0, first1;
};

TEST(ClockInferenceRun, TwoClocksByConversionKind) {
    // A subSample by 2 keeps 0.03 as the base and gives clock 1 two ticks. A superSample by 3
    // makes clock 1 the faster one, so the base drops to 0.01 and the root takes three. A shift of
    // 1/3 splits the interval into 3 ticks, and clock 1 starts with 3 - 1 = 2. A shift of 3/3 is
    // one whole interval: it needs no finer base, and the first tick count is 1 - 1 = 0.
    const Expect rows[] = {
        {"subSample 2", ClockSubSample, 2, 0, 3.0, 100, 0, 0.03, 1, 2, 0, 1, 2},
        {"superSample 3", ClockSuperSample, 3, 0, 3.0, 100, 0, 0.01, 3, 1, 0, 3, 1},
        {"shiftSample 1/3", ClockShiftSample, 3, 1, 1.0, 1, 0, 1.0 / 3.0, 3, 3, 1, 3, 2},
        {"shiftSample 3/3", ClockShiftSample, 3, 3, 1.0, 1, 0, 1.0, 1, 1, 1, 1, 0},
    };
    for (const Expect& r : rows) {
        SCOPED_TRACE(r.what);
        TwoClocks p(r.kind, r.factor, r.shift, r.interval, r.resolution);
        EXPECT_EQ(p.Run(), r.status);
        EXPECT_DOUBLE_EQ(p.base(), r.base);
        EXPECT_EQ(p.node(0).ticks, r.ticks0);
        EXPECT_EQ(p.node(1).ticks, r.ticks1);
        EXPECT_EQ(p.node(0).offset, 0);
        EXPECT_EQ(p.node(1).offset, r.offset1);
        EXPECT_EQ(p.node(0).firstTicks, r.first0);
        EXPECT_EQ(p.node(1).firstTicks, r.first1);
        // After the run the fractions share one denominator, the least common multiple kept in the
        // problem, which lets their numerators be compared directly.
        EXPECT_EQ(p.node(1).denominator, p.q.denominatorLcm);
    }
}

TEST(ClockInferenceRun, ShiftCountersEndScaled) {
    TwoClocks p(ClockShiftSample, 3, 1, 1.0, 1);
    ASSERT_EQ(p.Run(), 0);
    // The run scales the shift and its resolution in place, here both by 3. The ratio stays the
    // same, 1/3 = 3/9, but the stored numbers are no longer those the model gave.
    EXPECT_EQ(p.q.conversions[0].shiftCounter, 3);
    EXPECT_EQ(p.q.conversions[0].factor, 9);
    // The flag starts at 1 so that the 0 must have been written. The first tick count 2 differs
    // from the 3 ticks of the interval.
    std::uint8_t atFirst = 1;
    ClockInferenceGetClock(&p.q, 1, nullptr, nullptr, nullptr, &atFirst);
    EXPECT_EQ(atFirst, 0);
}

TEST(ClockInferenceRun, BackSampleBeforeTheRootFails) {
    TwoClocks p(ClockBackSample, 3, 1, 1.0, 1, "backSample(root, 1, 3)");
    // A marker value that the first-ticks pass would overwrite; finding it unchanged proves that
    // the pass was skipped.
    p.q.nodes[1].firstTicks = 77;
    EXPECT_EQ(p.Run(), ClockInferenceInvalidBackShift);
    EXPECT_EQ(p.node(1).offset, -1);
    EXPECT_EQ(p.node(1).firstTicks, 77);  // no first ticks after the error
    EXPECT_EQ(p.Message(),
              "Invalid backShift operator:\n The operatorbackSample(root, 1, 3) would create a "
              "Sub-clock partition that ticks before the first tick of the base partition.");
}

// Clocks a, b, c: subSample a->b by 2, b->c open, a->c by F, listed as the
// closed cycle a, b, c, a.
struct Triangle : Problem {
    // The clocks own two slots apiece, starting at 0, 2 and 4, because in a triangle two
    // conversions meet at each of them. Conversion 1 has factor 0, which is open when inferFactor
    // is set.
    explicit Triangle(std::int32_t f, std::uint8_t inferFactor = 1)
        : Problem(3, 3, 6, {0}, {0, 1}, ClockIntervalsRational, 1, 3) {
        Node(0, 0, 2, 1.0, 1, "a");
        Node(1, 2, 2, 0.0, 1, "b");
        Node(2, 4, 2, 0.0, 1, "c");
        Plain(0, 0, 1, 0, 0, ClockSubSample, 2, 0, "subSample(a, 2)");
        Plain(1, 1, 2, 1, 0, ClockSubSample, 0, 0, "subSample(b)", inferFactor);
        Plain(2, 0, 2, 1, 1, ClockSubSample, f, 0, "subSample(a, F)");
        // The second number of a step is 1 where the walk goes to the slower clock (a to b, b to
        // c) and 0 where it goes to the faster one (c back to a over the subSample by F). A
        // consistent cycle multiplies out to one: 2 x factor / F = 1.
        Cycle(0, 0, 0, 0, true, {{0, 1}, {1, 1}, {2, 0}});
    }
};

TEST(ClockInferenceRun, OpenFactorSolvedFromItsCycle) {
    Triangle p(6);
    EXPECT_EQ(p.Run(), 0);
    // The cycle gives 2 x factor = 6, so the open factor is 3. The clocks then have 1, 2 and 2 x 3
    // = 6 ticks.
    EXPECT_EQ(ClockInferenceGetFactor(&p.q, 1), 3);
    EXPECT_DOUBLE_EQ(p.base(), 1.0);
    EXPECT_EQ(p.node(0).ticks, 1);
    EXPECT_EQ(p.node(1).ticks, 2);
    EXPECT_EQ(p.node(2).ticks, 6);
    EXPECT_EQ(p.q.cycles[0].openFactorCount, 0);
}

TEST(ClockInferenceRun, CycleFindings) {
    const std::string conflict = "Conflicting Sub-clock conversion operators found:\n The operator";
    // The open factor is F / 2. With F = 5 it is 5/2, not an integer. With F = 1 it is 1/2, the
    // reciprocal of an integer, so a superSample by 2 would fit. With F = 6 but no inference
    // allowed, the missing factor counts as 1, and 2 x 1 differs from 6.
    struct Row {
        std::int32_t f;
        std::uint8_t infer;
        std::int32_t status;
        std::string text;
    } rows[] = {
        {5, 1, ClockInferenceNonIntegerFactor,
         conflict + "subSample(b) requires a noninteger factor of 5/2"},
        {1, 1, ClockInferenceInvertedOperator,
         conflict + "subSample(b) seems inverted. Try to replace the Sub-clock conversion "
                    "operator with superSample!"},
        {6, 0, ClockInferenceInconsistentCycle,
         "There is an inconsistent cycle starting at: \na\nThe connecting Sub-clock conversion "
         "operators are:\nsubSample(a, 2)\nsubSample(b)\nsubSample(a, F)\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.f);
        Triangle p(r.f, r.infer);
        EXPECT_EQ(p.Run(), r.status);
        EXPECT_EQ(p.Message(), r.text);
        EXPECT_EQ(p.node(2).ticks, 0);  // no later pass ran
    }
}

TEST(ClockInferenceRun, TwoOpenFactorsOnOneCycleAreUnderdetermined) {
    Triangle p(0);
    // Now both b to c and a to c are open. One cycle gives one equation, 2 x factor = F, which 1
    // and 2 satisfy as well as 3 and 6, so no choice is made.
    p.q.conversions[2].inferFactor = 1;
    EXPECT_EQ(p.Run(), ClockInferenceUnderdetermined);
    EXPECT_EQ(p.Message(), "Unknown factor. Clock inference was unable to infer all factors, as "
                           "the system is underdetermined!\n");
}

// An open factor on no listed cycle would give its clock a zero interval.
TEST(ClockInferenceRun, OpenFactorOnNoCycleIsUnderdetermined) {
    TwoClocks p(ClockSubSample, 0, 0, 1.0, 1);
    p.q.conversions[0].inferFactor = 1;
    EXPECT_EQ(p.Run(), ClockInferenceUnderdetermined);
    p.q.conversions[0].inferFactor = 0;  // becomes 1 in the propagation
    // With a factor of 1 clock 1 runs at the root's pace, hence one tick.
    EXPECT_EQ(p.Run(), 0);
    EXPECT_EQ(p.node(1).ticks, 1);
}

// Base clocks Y (root, 4/1) and X (open, fixed), superSample X -> Y by 2
// listed as a path from X to Y.
struct TwoBaseClocks : Problem {
    // Both base clocks belong to the one group, with X listed first although its interval is open
    // by default. An x other than 0 gives X an interval of its own, which the path then has to
    // confirm.
    explicit TwoBaseClocks(double x = 0.0)
        : Problem(2, 1, 2, {1, 0}, {0, 2}, ClockIntervalsRational, 1, 1) {
        Node(0, 0, 1, 4.0, 1, "Y");
        Node(1, 1, 1, x, 1, "X", 1);
        Plain(0, 1, 0, 0, 0, ClockSuperSample, 2, 0, "superSample(X, 2)");
        // This is a path and not a ring, so it ends at Y instead of returning to X. The step
        // carries 0 because a superSample leads to the faster clock.
        Cycle(0, 0, 1, 0, false, {{0, 0}});
    }
};

TEST(ClockInferenceRun, PathGivesTheOpenBaseClockItsIntervalAndRecheckFollows) {
    TwoBaseClocks p;
    ASSERT_EQ(p.Run(), 0);
    // The run starts a group from a base clock with a known interval, so it reorders the model's
    // list. Code that reads baseClocks after a run must not expect the original order.
    EXPECT_EQ(p.q.baseClocks[0], 0);  // Y moved to the front
    // Y has half the interval of X, so X gets 4 x 2 = 8. The common base is 4, giving Y one tick
    // and X two.
    EXPECT_EQ(p.node(1).numerator, 8);
    EXPECT_EQ(p.node(1).denominator, 1);
    EXPECT_EQ(p.q.cycles[0].verified, 1);
    EXPECT_DOUBLE_EQ(p.base(), 4.0);
    EXPECT_EQ(p.node(0).ticks, 1);
    EXPECT_EQ(p.node(1).ticks, 2);

    ClockInferenceSetInterval(&p.q, 0, 6.0);
    // The recheck carries the new interval along the path, 6 x 2 = 12, and updates the base to 6.
    // The tick counts stay valid because the ratio between the clocks has not changed.
    EXPECT_EQ(ClockInferenceRecheck(&p.q), 0);
    EXPECT_EQ(p.node(1).numerator, 12);
    EXPECT_EQ(p.node(1).denominator, 1);
    EXPECT_DOUBLE_EQ(p.base(), 6.0);
    EXPECT_EQ(p.node(0).ticks, 1);  // not recomputed
    EXPECT_EQ(p.node(1).ticks, 2);
}

TEST(ClockInferenceRun, PathBetweenDisagreeingBaseClocks) {
    // Y's interval of 4 asks for 8 at X, which disagrees with the given 3. Neither value is
    // preferred; the run reports both clocks, in path order.
    TwoBaseClocks p(3.0);
    EXPECT_EQ(p.Run(), ClockInferenceInconsistentPath);
    EXPECT_EQ(p.Message(), "The two base clocks:\nX\nY\nare inconsistent!\nThe connecting "
                           "Sub-clock conversion operators are:\nsuperSample(X, 2)\n");
}

TEST(ClockInferenceRun, DefaultBaseClock) {
    {
        Problem p(2, 0, 0, {0, 1}, {0, 2}, ClockIntervalsRational);
        p.Node(0, 0, 0, 0.0, 5, "a");
        p.Node(1, 0, 0, 0.0, 5, "b");
        // This status is a warning: the run goes on with the default, and the ticks and base are
        // still computed.
        EXPECT_EQ(p.Run(), ClockInferenceDefaultBaseClock);
        EXPECT_EQ(p.Message(), "No base clock with intervalCounter != 0 found! Using default "
                               "clock with intervalCounter = 1.0.");
        EXPECT_EQ(p.node(0).interval, 1.0);
        // The default is 1/1. The clock's resolution of 5 does not divide it, or the base would be
        // 0.2. The second base clock keeps its open interval, as the last check shows.
        EXPECT_EQ(p.node(0).numerator, 1);
        EXPECT_EQ(p.node(0).ticks, 1);
        EXPECT_DOUBLE_EQ(p.base(), 1.0);
        EXPECT_EQ(p.node(1).interval, 0.0);
    }
    {
        // A group without base-clock entries has no root: nothing is walked.
        Problem p(1, 0, 0, {}, {0, 0}, ClockIntervalsRational);
        p.Node(0, 0, 0, 2.0, 1, "a");
        // The preset base makes it visible that nothing was computed: it is still 0.5 afterwards.
        // The clock's own interval of 2.0 plays no part, because the clock is not listed as a base
        // clock.
        p.q.baseInterval = 0.5;
        EXPECT_EQ(p.Run(), ClockInferenceDefaultBaseClock);
        EXPECT_EQ(p.Message(),
                  "No base clock found! Using default clock with intervalCounter = 1.0.");
        EXPECT_EQ(p.node(0).ticks, 0);
        EXPECT_DOUBLE_EQ(p.base(), 0.5);
    }
}

TEST(ClockInferenceRun, SecondsModeUsesTheFirstGroupsRoot) {
    // Three starts make two groups with one root apiece.
    Problem p(2, 0, 0, {0, 1}, {0, 1, 2}, ClockIntervalsSeconds);
    // The resolution is 0 here, which the rational mode refuses as a zero denominator; in seconds
    // mode the interval is taken as it stands.
    p.Node(0, 0, 0, 0.5, 0, "a");
    p.Node(1, 0, 0, 0.2, 0, "b");
    EXPECT_EQ(p.Run(), 0);
    EXPECT_DOUBLE_EQ(p.base(), 0.5);
    EXPECT_EQ(p.node(0).ticks, 1);
    // Clock b counts one tick although its interval is 0.2: it is the root of its own group, and
    // the base of 0.5 comes from the first group.
    EXPECT_EQ(p.node(1).ticks, 1);
}

TEST(ClockInferenceRun, ChainConflictNamesTheLastMember) {
    Problem p(2, 2, 1, {0}, {0, 1}, ClockIntervalsRational);
    p.Node(0, 0, 1, 1.0, 1, "a");
    p.Node(1, 1, 0, 0.0, 1, "b");
    // Both operators lead from a to b and are linked in one chain, so they have to agree on a
    // factor. Slower by 2 and faster by 3 cannot both hold. The chain takes one child slot, which
    // is why the problem declares just one.
    p.Chained(0, 0, 1, 0, ClockSubSample, 2, 0, "subSample(a, 2)");
    p.Chained(1, 0, 1, 0, ClockSuperSample, 3, 0, "superSample(a, 3)");
    EXPECT_EQ(p.Run(), ClockInferenceChainConflict);
    EXPECT_EQ(p.Message(), "Conflicting Sub-clock conversion operators found:\n The operator "
                           "superSample(a, 3) has a factor of 3. Expected was 1!");
    // The same problem run again finds the same conflict (the clocks' stamps
    // of the first run do not hide them from the second).
    EXPECT_EQ(p.Run(), ClockInferenceChainConflict);
}

TEST(ClockInferenceRun, ChainOpenMembersTakeTheGivenFactor) {
    Problem p(2, 3, 1, {0}, {0, 1}, ClockIntervalsRational);
    p.Node(0, 0, 1, 1.0, 1, "a");
    p.Node(1, 1, 0, 0.0, 1, "b");
    p.Chained(0, 0, 1, 0, ClockSubSample, 0, 0, "subSample(a)");
    p.Chained(1, 0, 1, 0, ClockSubSample, 4, 0, "subSample(a, 4)");
    // This links after conversion 1, itself a member, so the chain runs 0, 1, 2. The given 4
    // stands in the middle and must reach both the head before it and the member after it.
    p.Chained(2, 0, 1, 0, ClockSubSample, 0, 1, "subSample(a)");
    EXPECT_EQ(p.Run(), 0);
    EXPECT_EQ(p.q.conversions[0].factor, 4);
    EXPECT_EQ(p.q.conversions[2].factor, 4);
    EXPECT_EQ(p.node(1).ticks, 4);
}

TEST(ClockInferenceRun, LongTextIsCutAtTheLimitAndAnErrorReplacesAWarning) {
    const std::string text(2000, 'x');
    // The root interval of 0 first raises the default-clock warning. The back shift then fails,
    // and its status and text take the warning's place.
    TwoClocks p(ClockBackSample, 3, 1, 0.0, 1, text.c_str());  // default root, then the error
    EXPECT_EQ(p.Run(), ClockInferenceInvalidBackShift);
    // The message is cut to 999 characters. The check below makes sure that the beginning is kept
    // and the tail is what gets lost.
    EXPECT_EQ(p.Message().size(), 999u);
    EXPECT_EQ(p.Message().rfind("Invalid backShift operator:\n The operatorxxx", 0), 0u);
}

// A repeated run after a change of the shift works from the new counter and
// resolution (the scaled ones of the first run are replaced).
TEST(ClockInferenceRun, RepeatedRunRecomputesEveryPass) {
    TwoClocks p(ClockShiftSample, 3, 1, 1.0, 1);
    ASSERT_EQ(p.Run(), 0);
    ASSERT_EQ(p.node(1).offset, 1);
    // The first run left 3 and 9 in the conversion. Setting both numbers again is what gives the
    // second run a clean 2/3: an offset of 2 and a first tick count of 3 - 2 = 1.
    ClockInferenceSetConversion(&p.q, 0, 3, 2);
    EXPECT_EQ(p.Run(), 0);
    EXPECT_EQ(p.node(1).ticks, 3);
    EXPECT_EQ(p.node(1).offset, 2);
    EXPECT_EQ(p.node(1).firstTicks, 1);
    EXPECT_EQ(p.q.status, 0);
}

// A repeated run counts open factors afresh and checks every cycle again, so
// that factors the model changed in between are judged.
TEST(ClockInferenceRun, RepeatedRunJudgesChangedFactors) {
    Triangle p(0);
    p.q.conversions[2].inferFactor = 1;
    ASSERT_EQ(p.Run(), ClockInferenceUnderdetermined);
    // A nonzero factor closes the conversion, which leaves one unknown on the cycle, and 6 / 2 = 3
    // solves it.
    ClockInferenceSetFactor(&p.q, 2, 6);
    EXPECT_EQ(p.Run(), 0);
    EXPECT_EQ(ClockInferenceGetFactor(&p.q, 1), 3);
    EXPECT_EQ(p.node(2).ticks, 6);

    // The 3 found by the previous run now counts as given and is not solved again; otherwise 4 / 2
    // = 2 would fit and the cycle would pass.
    ClockInferenceSetFactor(&p.q, 2, 4);  // now 2 x 3 differs from 4
    EXPECT_EQ(p.Run(), ClockInferenceInconsistentCycle);
    ClockInferenceSetFactor(&p.q, 2, 6);
    EXPECT_EQ(p.Run(), 0);
    EXPECT_EQ(p.q.cycles[0].verified, 1);
    ClockInferenceSetFactor(&p.q, 2, 4);  // a cycle verified before is checked again
    EXPECT_EQ(p.Run(), ClockInferenceInconsistentCycle);
}

// A broken graph or numbers the run cannot carry: the run refuses with its
// own status instead of reading outside the lists or dividing by zero.
TEST(ClockInferenceRun, UnsafeProblemsAreRefused) {
    struct Row {
        const char* what;
        // The change goes straight into the lists, since the build calls and setters would refuse
        // a bad index and the run would stop at the refused-call check instead of the one under
        // test.
        std::function<void(ClockInferenceProblem&)> spoil;
        std::string text;
    } rows[] = {
        {"child outside the clocks", [](ClockInferenceProblem& q) { q.childNode[0] = 5; },
         "a child slot names a clock or conversion outside the counts."},
        {"child conversion outside", [](ClockInferenceProblem& q) { q.childConversion[0] = 9; },
         "a child slot names a clock or conversion outside the counts."},
        {"slots beyond the list", [](ClockInferenceProblem& q) { q.nodes[0].childCount = 3; },
         "a clock's child slots lie outside the child-slot lists."},
        {"unknown kind", [](ClockInferenceProblem& q) { q.conversions[0].kind = 7; },
         "a conversion with a clock, kind or chain link outside the counts."},
        {"chain without end", [](ClockInferenceProblem& q) { q.conversions[0].next = 0; },
         "an operator chain does not end."},
        {"base clock outside", [](ClockInferenceProblem& q) { q.baseClocks[0] = 2; },
         "a base clock outside the clocks."},
        {"group start beyond the list", [](ClockInferenceProblem& q) { q.rootStart[1] = 5; },
         "the group starts are not ordered within the base-clock list."},
        {"zero resolution", [](ClockInferenceProblem& q) { q.nodes[0].resolution = 0; },
         "a clock has a zero denominator."},
        {"NaN counter", [](ClockInferenceProblem& q) { q.nodes[0].interval = std::nan(""); },
         "an interval counter is not a number or beyond the 32-bit range."},
        {"counter beyond 32 bits", [](ClockInferenceProblem& q) { q.nodes[0].interval = 3e9; },
         "an interval counter is not a number or beyond the 32-bit range."},
        {"interval product beyond 32 bits",
         [](ClockInferenceProblem& q) {
             q.nodes[0].interval = 65536.0;
             // Both numbers fit into 32 bits, but the interval of clock 1 would be 65536 x 65536 =
             // 4294967296.
             q.conversions[0].factor = 65536;
         },
         "a product exceeds the 32-bit range."},
        {"negative count", [](ClockInferenceProblem& q) { q.stepCount = -1; },
         "a negative count."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A new problem for each row, so that one kind of damage cannot hide the next.
        TwoClocks p(ClockSubSample, 2, 0);
        r.spoil(p.q);
        EXPECT_EQ(p.Run(), ClockInferenceInvalidProblem);
        EXPECT_EQ(p.Message(), "ERROR [ClockInference]: invalid problem: " + r.text + "\n");
        // The row with the negative count is put back to 0 before p goes out of scope; for the
        // others this changes nothing.
        p.q.stepCount = 0;
    }
}

TEST(ClockInferenceRun, BrokenCycleStepsAreRefused) {
    // The valid triangle has three steps and three conversions, so position 5, conversion 3 and a
    // step count of 4 lie outside. The findings differ in wording, hence the check of the common
    // beginning alone.
    const std::function<void(ClockInferenceProblem&)> spoils[] = {
        [](ClockInferenceProblem& q) { q.steps[0].ringNext = 1; },  // ring never returns
        [](ClockInferenceProblem& q) { q.steps[1].position = 5; },
        [](ClockInferenceProblem& q) { q.steps[2].conversion = 3; },
        [](ClockInferenceProblem& q) { q.cycles[0].stepCount = 4; },
    };
    for (const auto& spoil : spoils) {
        Triangle p(6);
        spoil(p.q);
        EXPECT_EQ(p.Run(), ClockInferenceInvalidProblem);
        EXPECT_EQ(p.Message().rfind("ERROR [ClockInference]: invalid problem: ", 0), 0u);
    }
}

TEST(ClockInferenceRun, MissingListIsAnAllocationFailure) {
    TwoClocks p(ClockSubSample, 2, 0);
    ClockNode* nodes = p.q.nodes;
    p.q.nodes = nullptr;
    EXPECT_EQ(p.Run(), ClockInferenceAllocationFailed);
    EXPECT_EQ(p.Message(), "ERROR [ClockInference]: memory allocation for nodes failed.\n");
    // The list is handed back before p is destroyed, so that p ends with the pointer it was built
    // with.
    p.q.nodes = nodes;
}

TEST(ClockInferencePasses, OneByOneAsTheRunDoesThem) {
    // The order matters: the factors have to be settled before the intervals, the intervals before
    // the ticks, and the first ticks need both ticks and offsets. These calls are checked through
    // q.status, not through a return value.
    Triangle p(6);
    ClockInferenceChooseBaseClocks(&p.q);
    ClockInferenceFactorPass(&p.q);
    ClockInferenceSolveCycles(&p.q);
    ClockInferenceComputeIntervals(&p.q);
    ClockInferenceTicksPass(&p.q);
    ClockInferenceOffsetsPass(&p.q);
    ClockInferenceFirstTicksPass(&p.q);
    EXPECT_EQ(p.q.status, 0);
    EXPECT_EQ(p.node(2).ticks, 6);
    // Without a shift the offset is 0, so the first tick count equals the 6 ticks.
    EXPECT_EQ(p.node(2).firstTicks, 6);
    // A visit outside the counts is refused.
    ClockInferenceComputeOffsets(&p.q, -1, 3, -1);
    EXPECT_EQ(p.q.status, ClockInferenceInvalidProblem);
}

}  // namespace
