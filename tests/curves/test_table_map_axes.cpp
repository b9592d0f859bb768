/*
 * Checks how one table axis turns an input into a value, step by step and through TableMapValue1D.
 * A cursor is set up for the axis, the input is mapped by periodicity, mirroring or clamping, an
 * interval is chosen, and the value, derivative or event indicator is then computed from that
 * interval. The mapping step leaves in the cursor the flags that apply to this particular input,
 * and the search and indicator depend on them, so the order of the steps matters. The chosen
 * interval is also cached in the table's state, which lets evaluations between events keep the
 * interval of the last event.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "CurveTestSupport.h"
#include "curves/TableMapAxes.h"
#include "curves/TableMapEvaluation.h"

namespace {

struct Axes : ::testing::Test {
    // The test framework builds a new fixture for each test, so an event mode left set in the
    // context does not reach the next one.
    CurveContext owned;
    RuntimeContext* context = owned.context;
};

// The returned cursor has its kind and flags but no interval yet: intervalStart stays -1 until a
// search succeeds.
TableAxisCursor CursorFor(const TableMap* t, std::int32_t axis) {
    TableAxisCursor c;
    TableAxisCursorSetUp(t, axis, &c);
    return c;
}

TEST_F(Axes, InputMapping) {
    Trapped(context, [&] {
        // The breakpoints span 0 to 2, so the period is 2 and mirroring takes place about 0: 2.5
        // wraps to 0.5, and -3 reflects to 3, which is still past the end.
        TableMapData data({0, 1, 2}, {}, {}, {0, 1, 4});
        struct {
            std::uint8_t flags;
            double x, mapped;
            std::uint32_t mappedFlags;
        } cases[] = {
            {FlagPeriodic, 2.5, 0.5, FlagPeriodic},
            {FlagPeriodic, -0.5, 1.5, FlagPeriodic},
            {FlagPeriodic, 7.0, 1.0, FlagPeriodic},
            {FlagExtrapolate | FlagPointSymmetric, -0.5, 0.5, FlagPointSymmetric},
            {FlagExtrapolate | FlagPointSymmetric, -3.0, 3.0, FlagExtrapolate | FlagPointSymmetric},
            {FlagExtrapolate | FlagPointSymmetric, -2.0, 2.0, FlagPointSymmetric},   // the mirror range's end
            {FlagExtrapolate | FlagPointSymmetric, 3.0, 3.0, FlagExtrapolate},
            {FlagExtrapolate | FlagPointSymmetric, 1.0, 1.0, 0},
            {FlagExtrapolate, -1.0, -1.0, FlagExtrapolate},
            {0, 5.0, 5.0, 0},
            // Point symmetry without extrapolation ends at the range.
            {FlagPointSymmetric, -0.5, 0.0, 0},
            {FlagPointSymmetric, 2.5, 2.0, 0},
        };
        for (auto c : cases) {
            // The mapping rewrites the cursor's flags, so each case needs a rebuilt table and a
            // new cursor; a reused cursor would carry the result of the previous input.
            data.axes[0].flagBits = c.flags;
            const TableMap* t = data.Build();
            TableAxisCursor cursor = CursorFor(t, 0);
            EXPECT_DOUBLE_EQ(TableAxisMapInput(c.x, t, &cursor, 0), c.mapped) << int(c.flags) << " " << c.x;
            // The flags describe this input, not the axis setting: Extrapolate remains only if the
            // mapped input is outside the range, PointSymmetric only if the input was mirrored. An
            // input of -0.5 becomes 0.5 with just PointSymmetric left.
            EXPECT_EQ(cursor.axisFlags, c.mappedFlags) << int(c.flags) << " " << c.x;
        }
        // An axis that does not start at 0: breakpoints 1, 2, 4, period 3.
        TableMapData shifted({1, 2, 4}, {}, {}, {0, 1, 4});
        struct {
            std::uint8_t flags;
            double x, mapped;
            std::uint32_t mappedFlags;
        } shiftedCases[] = {
            {FlagPeriodic, 5.5, 2.5, FlagPeriodic},
            {FlagPeriodic, -0.5, 2.5, FlagPeriodic},
            {FlagExtrapolate | FlagPointSymmetric, -1.0, 3.0, FlagPointSymmetric},
            {FlagExtrapolate | FlagPointSymmetric, -3.0, 5.0, FlagExtrapolate | FlagPointSymmetric},
        };
        for (auto c : shiftedCases) {
            shifted.axes[0].flagBits = c.flags;
            const TableMap* t = shifted.Build();
            TableAxisCursor cursor = CursorFor(t, 0);
            // The first breakpoint is the reference, not 0. Wrapping takes 5.5 to 5.5 - 3 = 2.5,
            // and mirroring takes -1 to 2·1 - (-1) = 3, which is inside, while -3 goes to 5, past
            // the last breakpoint 4.
            EXPECT_DOUBLE_EQ(TableAxisMapInput(c.x, t, &cursor, 0), c.mapped) << int(c.flags) << " " << c.x;
            EXPECT_EQ(cursor.axisFlags, c.mappedFlags) << int(c.flags) << " " << c.x;
        }
        data.axes[0].flagBits = FlagPeriodic;
        const TableMap* t = data.Build();
        TableAxisCursor cursor = CursorFor(t, 0);
        TableAxisMapInput(2.5, t, &cursor, 0);
        EXPECT_TRUE(TableAxisCursorIsPeriodic(&cursor));
        EXPECT_FALSE(TableAxisCursorIsPlain(&cursor));
        // With no table, or an axis index past the three axes, the input comes back unchanged.
        EXPECT_EQ(TableAxisMapInput(2.5, nullptr, &cursor, 0), 2.5);
        EXPECT_EQ(TableAxisMapInput(2.5, t, &cursor, 3), 2.5);
    });
}

TEST_F(Axes, CursorKindsAndPredicates) {
    Trapped(context, [&] {
        TableMapData data({0, 1}, {0, 1}, {0, 1}, std::vector<double>(8, 0.0));
        // The extra 0x40 bit lies above the five bits that hold the kind, so it must not disturb
        // the decoding.
        data.axes = {TableAxisDescriptor{KindCircularCorner | 0x40, 0}, TableAxisDescriptor{KindCubic, 0},
                     TableAxisDescriptor{KindHyperbolicCorner, 0}};
        const TableMap* t = data.Build();
        TableAxisCursor first = CursorFor(t, 0), second = CursorFor(t, 1), third = CursorFor(t, 2);
        EXPECT_EQ(first.axisKind, KindCircularCorner);   // only the low 5 bits count
        EXPECT_TRUE(TableAxisIsHyperbolicOrCircular(&first));
        // Cubic and corner kinds apply to the first axis only; on the later axes they are reduced
        // to linear while the cursor is set up.
        EXPECT_EQ(second.axisKind, KindLinear);
        EXPECT_EQ(third.axisKind, KindLinear);
        EXPECT_FALSE(TableAxisIsHyperbolicOrCircular(nullptr));
        EXPECT_TRUE(TableAxisCursorIsPlain(&first));
        // The five bits are read as a signed number, so 11111 decodes to -1. The reduction to
        // linear covers known kinds and leaves this code alone.
        data.axes[1] = {-1, 0};   // code 31 reads as -1, which is no kind: it stays
        t = data.Build();
        EXPECT_EQ(CursorFor(t, 1).axisKind, -1);
        data.axes[0] = {31, 0};
        t = data.Build();
        EXPECT_EQ(CursorFor(t, 0).axisKind, -1);
    });
}

TEST_F(Axes, IntervalChoiceAndTheCache) {
    Trapped(context, [&] {
        TableMapData data({0, 1, 2, 3}, {}, {}, {0, 1, 2, 3});
        const TableMap* t = data.Build();
        std::int32_t cached = -5;
        // The last argument asks for a search, and a negative cached interval forces one even
        // without it.
        EXPECT_EQ(TableAxisFindInterval(2.5, 0, t, &cached, false, false), 2);   // none known: searched from 0
        cached = 3;
        // No search is asked for, so the input 0.5 is ignored and the cached 3 is used. A piece
        // needs two breakpoints, so 3 is lowered to 2 and written back to the cache.
        EXPECT_EQ(TableAxisFindInterval(0.5, 0, t, &cached, false, false), 2);   // n - 1 becomes n - 2
        EXPECT_EQ(cached, 2);
        cached = 3;
        // With the fifth argument set, the last breakpoint counts as an interval of its own, as a
        // constant axis needs, so 3 is kept. Searching at 3.0 likewise gives 3 with it and 2
        // without.
        EXPECT_EQ(TableAxisFindInterval(0.5, 0, t, &cached, true, false), 3);
        EXPECT_EQ(TableAxisFindInterval(3.0, 0, t, &cached, true, true), 3);
        EXPECT_EQ(TableAxisFindInterval(3.0, 0, t, &cached, false, true), 2);
        // A bad axis index or a missing cache yields interval 0, although a search was requested.
        EXPECT_EQ(TableAxisFindInterval(0.5, 5, t, &cached, false, true), 0);
        EXPECT_EQ(TableAxisFindInterval(0.5, 0, t, nullptr, false, true), 0);

        // Extrapolating: end intervals, the cache is left alone.
        data.axes[0] = {KindConstant, FlagExtrapolate};
        t = data.Build();
        TableAxisCursor c = CursorFor(t, 0);
        cached = 1;
        // The mapping has to run before the search, because it is what marks the cursor as
        // extrapolating for the input 4.0.
        double x = TableAxisMapInput(4.0, t, &c, 0);
        TableMapAxisSearch(x, 0, t, &cached, &c, true);
        // A constant axis holds its last value past the end, so the interval starts and ends at
        // breakpoint 3; a linear one needs the pair 2 and 3 to form its secant.
        EXPECT_EQ(c.intervalStart, 3);
        EXPECT_EQ(c.intervalEnd, 3);
        EXPECT_EQ(cached, 1);
        data.axes[0] = {KindLinear, FlagExtrapolate};
        t = data.Build();
        c = CursorFor(t, 0);
        x = TableAxisMapInput(4.0, t, &c, 0);
        TableMapAxisSearch(x, 0, t, &cached, &c, true);
        EXPECT_EQ(c.intervalStart, 2);
        EXPECT_EQ(c.intervalEnd, 3);
    });
}

TEST_F(Axes, EventIndicators) {
    Trapped(context, [&] {
        TableMapData data({0, 1, 2}, {}, {}, {0, 1, 4});
        // In event mode from no known interval, or held (between events, the interval
        // of the last event kept).
        auto indicator = [&](std::uint8_t flags, CurveKind kind, double u, bool held = false) {
            // The lambda changes the shared table and rebuilds it on each call. A held call
            // depends on the interval cached by the call before it, so the order of the calls
            // matters.
            data.axes[0] = {kind, flags};
            const TableMap* t = data.Build();
            if (!held) data.state.axes[0].cachedInterval = -1;
            double out[3] = {9, 9, 9};
            context->eventMode = !held;
            // The returned value is dropped here: the indicator written to the first slot is the
            // result of interest.
            Trapped(context, [&] { return TableMapValue1D(u, t, data.Ref(), out, context); });
            return out[0];
        };
        // Inside an interval the indicator is the product of the distances to both ends, 0.5·0.5,
        // and its sign alternates with the interval index, so crossing a breakpoint changes the
        // sign.
        EXPECT_DOUBLE_EQ(indicator(0, KindLinear, 0.5), 0.25);
        EXPECT_DOUBLE_EQ(indicator(0, KindLinear, 1.5), -0.25);
        EXPECT_EQ(indicator(0, KindCubic, 0.5), 1.0);
        // At and past the last breakpoint, a constant axis that does not extrapolate has no
        // further jump ahead, so the indicator is a fixed 1.
        EXPECT_EQ(indicator(0, KindConstant, 2.0), 1.0);
        EXPECT_EQ(indicator(0, KindConstant, 3.0), 1.0);
        // An extrapolating axis changes sign at both ends where its piece changes
        // (a constant axis jumps there), for an even and an odd number of
        // breakpoints, also held after an event inside the end interval; the cubic,
        // hyperbolic and circular kinds give 1.
        // The outside indicator is the distance past the end.
        for (std::vector<double> x : {std::vector<double>{1, 2}, {1, 2, 3}, {1, 2, 3, 4}}) {
            std::vector<double> y;
            for (std::size_t i = 0; i < x.size(); ++i) y.push_back(1.0 + i);
            data = TableMapData(x, {}, {}, y);
            const double first = x.front(), last = x.back();
            for (CurveKind kind : {KindLinear, KindCubic, KindConstant, KindHyperbolicCorner, KindCircularCorner,
                                   KindParabolicCorner})
                for (double edge : {first, last}) {
                    // The same offset formula serves both ends: edge + in·e is always inside and
                    // edge - in·e always outside.
                    const double in = edge == first ? 1.0 : -1.0;   // towards the inside
                    const bool changes = kind == KindLinear || kind == KindConstant || kind == KindParabolicCorner;
                    const std::uint8_t ps = FlagExtrapolate | FlagPointSymmetric;
                    for (double e : {1e-3, 1e-6}) {
                        std::string what = std::to_string(x.size()) + " breakpoints, kind " + std::to_string(kind) +
                                           ", edge " + std::to_string(edge) + ", e " + std::to_string(e);
                        double pairs[4][2];
                        pairs[0][0] = indicator(FlagExtrapolate, kind, edge + in * e);
                        pairs[0][1] = indicator(FlagExtrapolate, kind, edge - in * e);
                        // This call is made for its effect on the cache: an event half a unit
                        // inside the edge stores the end interval, which the two held calls below
                        // then use.
                        indicator(FlagExtrapolate, kind, edge + in * 0.5);
                        pairs[1][0] = indicator(FlagExtrapolate, kind, edge + in * e, true);
                        pairs[1][1] = indicator(FlagExtrapolate, kind, edge - in * e, true);
                        // Mirrored as well: about the first breakpoint and past the mirrored range.
                        pairs[2][0] = indicator(ps, kind, first - e);
                        pairs[2][1] = indicator(ps, kind, first + e);
                        // 2·first - last is the mirror image of the last breakpoint. For
                        // breakpoints 1, 2, 3 it is -1, so the pair straddles the point where the
                        // mirrored table itself starts to extrapolate.
                        pairs[3][0] = indicator(ps, kind, 2 * first - last - e);
                        pairs[3][1] = indicator(ps, kind, 2 * first - last + e);
                        for (auto& pair : pairs) {
                            if (changes) {
                                EXPECT_LT(pair[0] * pair[1], 0.0) << what << ": " << pair[0] << " " << pair[1];
                                // The first two pairs are the unmirrored ones, where the second
                                // entry is the outside one. The loop variable must be a reference
                                // for this pointer difference to give the pair's index.
                                if (&pair - pairs < 2) {
                                    EXPECT_NEAR(std::fabs(pair[1]), e, 1e-12) << what;
                                }
                            } else {
                                EXPECT_EQ(std::fabs(pair[0]), 1.0) << what;   // negated where mirrored
                                EXPECT_EQ(std::fabs(pair[1]), 1.0) << what;
                            }
                        }
                    }
                }
        }
    });
}

TEST_F(Axes, AlongOneAxis) {
    Trapped(context, [&] {
        TableMapData data({0, 1, 2}, {}, {}, {1, 2, 5});
        struct {
            CurveKind kind;
            std::uint8_t flags;
            double u, value;
        } cases[] = {
            {KindLinear, 0, 1.0, 2.0},      {KindLinear, 0, 2.5, 6.5},   // flags 0: the end line continued
            {KindLinear, 0, -1.0, 0.0},     {KindConstant, 0, 2.5, 5.0}, {KindConstant, 0, -1.0, 1.0},
            {KindConstant, 0, 1.5, 2.0},    {KindLinear, FlagExtrapolate, 3.0, 8.0},
            {KindLinear, FlagExtrapolate | FlagPointSymmetric, -0.5, 2.0 * 1.0 - 1.5},
            {KindConstant, FlagExtrapolate, 7.0, 5.0},
            // A cubic axis extrapolates with the spline's end slopes, not the secants.
            {KindCubic, FlagExtrapolate, 3.0, 5.0 + 7.0}, {KindCubic, FlagExtrapolate, -1.0, 1.0 - 0.5},
        };
        // The spline slopes differ from the secants 1 and 3 on purpose: at 3.0 the end slope gives
        // 5 + 7 = 12 where the secant would give 8.
        data.Coef(0, 0) = {0.5, 2.0, 7.0};   // Hermite node slopes
        for (auto c : cases) {
            data.axes[0] = {c.kind, c.flags};
            // Resetting the cached interval keeps one case from steering the next, since the loop
            // reuses the same state.
            data.state.axes[0].cachedInterval = -1;
            const TableMap* t = data.Build();
            EXPECT_DOUBLE_EQ(Trapped(context, [&] { return TableMapValue1D(c.u, t, data.Ref(), nullptr, context); }),
                             c.value)
                << c.kind << " " << int(c.flags) << " " << c.u;
        }
        // Between events a constant axis keeps its interval.
        data.axes[0] = {KindConstant, 0};
        const TableMap* t = data.Build();
        double out[3];
        context->eventMode = 1;
        EXPECT_EQ(TableMapValue1D(0.5, t, data.Ref(), out, context), 1.0);
        context->eventMode = 0;
        // With an indicator array and no event, the interval found at 0.5 is kept, so 1.5 still
        // reads the first value, 1. The jump to 2 is left for the next event.
        EXPECT_EQ(TableMapValue1D(1.5, t, data.Ref(), out, context), 1.0);
        EXPECT_EQ(data.state.axes[0].cachedInterval, 0);
        // Without an indicator array there is no event handling to stay consistent with, so the
        // interval is searched afresh and the value is 2.
        EXPECT_EQ(TableMapValue1D(1.5, t, data.Ref(), nullptr, context), 2.0);
    });
}

// A corner axis extrapolates along the secant of its end interval, and goes
// through the corner kernel at a breakpoint.
TEST_F(Axes, CornerAxis) {
    Trapped(context, [&] {
        TableMapData data({0, 1, 2}, {}, {}, {0, 2, 0});
        data.axes[0] = {KindParabolicCorner, FlagExtrapolate};
        // The three coefficient slots are the left slopes, the right slopes and the half-widths of
        // the blends.
        data.Coef(0, 0) = {2, 2, -2};
        data.Coef(0, 1) = {2, -2, -2};
        data.Coef(0, 2) = {0.25, 0.25, 0.25};
        const TableMap* t = data.Build();
        auto value = [&](double u) {
            return Trapped(context, [&] { return TableMapValue1D(u, t, data.Ref(), nullptr, context); });
        };
        // The secant of [1, 2] is -2, and one unit past the end gives 0 - 2 = -2.
        EXPECT_DOUBLE_EQ(value(3.0), -2.0);
        EXPECT_DOUBLE_EQ(value(1.0), 2.0 + (-4.0) * 0.25 / 4.0);   // S = 1
        EXPECT_DOUBLE_EQ(value(0.5), 1.0);
        // Past the middle of an interval the right node's corner serves: with a left
        // slope 3 at node 1 (its line no longer meets node 0's) 2 + 3·(0.75 - 1).
        data.Coef(0, 0)[1] = 3;
        t = data.Build();
        // Node 0's line would give 1.5 at this point, so 1.25 shows that node 1 was used.
        EXPECT_DOUBLE_EQ(value(0.75), 2.0 + 3.0 * -0.25);
    // Node 1's steeper line would give 2 - 1.5 = 0.5 here.
    EXPECT_DOUBLE_EQ(value(0.5), 1.0);   // a tie goes to the left node
        EXPECT_DOUBLE_EQ(value(0.25), 0.0 + 2.0 * 0.25);
    });
}

TEST_F(Axes, MissingArgumentsWriteNothing) {
    Trapped(context, [&] {
        TableMapData data({0, 1, 2}, {}, {}, {1, 2, 5});
        const TableMap* t = data.Build();
        TableAxisCursor c = CursorFor(t, 0);
        double out = 7.0;
        TableAxisEventIndicator(0.5, &out, nullptr, &c, 0);
        TableAxisEventIndicator(0.5, &out, t, nullptr, 0);
        EXPECT_EQ(out, 7.0);
        EXPECT_EQ(TableAxisValue(0.5, nullptr, t, data.Ref(), &c, 0, 0, 0, 0), 0.0);
        EXPECT_EQ(TableAxisDerivative(0.5, data.y.data(), t, nullptr, &c, 0, 0, 0, 0), 0.0);
        // All arguments are present, but the cursor has not been through a search, so there is no
        // interval to read from.
        EXPECT_EQ(TableAxisValue(0.5, data.y.data(), t, data.Ref(), &c, 0, 0, 0, 0), 0.0);   // no interval yet
        TableMapAxisSearch(0.5, 0, t, nullptr, &c, true);
        EXPECT_EQ(c.intervalStart, -1);
        // An axis without breakpoints has no interval, also when extrapolating.
        TableMapData empty({}, {}, {}, {});
        empty.axes[0].flagBits = FlagExtrapolate;
        const TableMap* e = empty.Build();
        TableAxisCursor ec = CursorFor(e, 0);
        std::int32_t cached = 0;
        double x = TableAxisMapInput(-3.0, e, &ec, 0);
        TableMapAxisSearch(x, 0, e, &cached, &ec, true);
        EXPECT_EQ(ec.intervalStart, -1);
        double y[1] = {4.0};
        // The value array does hold a 4, but without breakpoints it must not be read.
        EXPECT_EQ(TableAxisValue(x, y, e, empty.Ref(), &ec, 0, 0, 0, 0), 0.0);
        EXPECT_EQ(TableAxisDerivative(x, y, e, empty.Ref(), &ec, 0, 0, 0, 0), 0.0);
        TableAxisEventIndicator(x, &out, e, &ec, 0);
        // An empty axis still gets an indicator, the neutral 1, unlike a call with missing
        // arguments, which leaves the output alone.
        EXPECT_EQ(out, 1.0);
    });
}

}  // namespace
