#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CurveTestSupport.h"
#include "curves/CharacteristicCurves.h"

namespace {

struct Curves : ::testing::Test {
    CurveContext owned;
    RuntimeContext* context = owned.context;
    CurveState state{-1, 0, 0, 0};

    double Value(const CurveSet* set, double x, double* indicator = nullptr, std::int32_t k = 0, bool rel = false) {
        return Trapped(context, [&] { return CurveValue(set, &state, context, indicator, x, k, rel); });
    }
    double Derivative(const CurveSet* set, double x, double* indicator = nullptr, std::int32_t k = 0) {
        return Trapped(context, [&] { return CurveDerivative(set, &state, context, indicator, x, k, false); });
    }
    double Second(const CurveSet* set, double x, double* indicator = nullptr) {
        return Trapped(context, [&] { return CurveSecondDerivative(set, &state, context, indicator, x, 0); });
    }
};

TEST_F(Curves, LinearCurveAtAndBetweenBreakpoints) {
    Trapped(context, [&] {
        CurveSetData data({0, 1, 2}, {{0, 1, 4}}, KindLinear);
        const CurveSet* set = data.Build();
        EXPECT_EQ(Value(set, 1.5), 2.5);
        EXPECT_EQ(Value(set, 1.0), 1.0);
        EXPECT_EQ(Derivative(set, 1.5), 3.0);
        EXPECT_EQ(Second(set, 1.5), 0.0);
    });
}

// Between events a linear curve stays on the interval of the last event and its
// indicator changes sign at the breakpoint; the event moves it on.
TEST_F(Curves, HeldLinearCurveMovesOnAtTheEvent) {
    Trapped(context, [&] {
        CurveSetData data({0, 1, 2}, {{0, 1, 4}}, KindLinear);
        const CurveSet* set = data.Build();
        double indicator = 0.0;
        state.cachedInterval = 0;
        EXPECT_DOUBLE_EQ(Value(set, 0.8, &indicator), 0.8);
        EXPECT_NEAR(indicator, 0.2, 1e-15);
        EXPECT_DOUBLE_EQ(Value(set, 1.2, &indicator), 1.2);
        EXPECT_NEAR(indicator, -0.2, 1e-15);
        EXPECT_EQ(state.cachedInterval, 0);
        context->eventMode = 1;
        EXPECT_DOUBLE_EQ(Value(set, 1.2, &indicator), 1.6);
        EXPECT_NEAR(indicator, -0.2, 1e-15);
        EXPECT_EQ(state.cachedInterval, 1);
        context->eventMode = 0;
        EXPECT_DOUBLE_EQ(Derivative(set, 1.3, &indicator), 3.0);
        EXPECT_NEAR(indicator, -0.3, 1e-15);
    });
}

TEST_F(Curves, ConstantCurveHoldsTheLeftOrdinate) {
    Trapped(context, [&] {
        CurveSetData data({0, 1, 2}, {{1, 2, 3}}, KindConstant);
        const CurveSet* set = data.Build();
        struct {
            double x, y;
        } cases[] = {{0.0, 1}, {0.5, 1}, {0.999, 1}, {1.0, 2}, {1.5, 2}, {1.999, 2}, {2.0, 3}};
        for (auto c : cases) EXPECT_EQ(Value(set, c.x), c.y) << c.x;
        state.cachedInterval = 1;
        double indicator = 7.0;
        EXPECT_EQ(Derivative(set, 1.5, &indicator), 0.0);
        EXPECT_EQ(indicator, 7.0);   // returns before touching state or indicator
        EXPECT_EQ(state.cachedInterval, 1);
        // At the last breakpoint in event mode: interval n - 1, left distance only.
        context->eventMode = 1;
        EXPECT_EQ(Value(set, 2.0, &indicator), 3.0);
        EXPECT_EQ(state.cachedInterval, 2);
        EXPECT_EQ(indicator, 0.0);
    });
}

TEST_F(Curves, SnapsWithinToleranceAndReportsBeyond) {
    Trapped(context, [&] {
        CurveSetData data({0, 10}, {{0, 20}}, KindLinear);
        const CurveSet* set = data.Build();
        EXPECT_EQ(Value(set, 10.0 + 1e-14), 20.0);
        EXPECT_EQ(context->messageCount, 0);
        // At both ends, also past the end of a point-symmetric curve.
        CurveSetData shifted({10, 20}, {{0, 20}}, KindLinear);
        struct {
            std::uint8_t flags;
            double x, value;
        } snaps[] = {{0, 10 - 1e-14, 0.0}, {0, 20 + 2e-14, 20.0}, {FlagPointSymmetric, 20 + 2e-14, 20.0}};
        for (auto c : snaps) {
            shifted.curves[0].flagBits = c.flags;
            EXPECT_EQ(Value(shifted.Build(), c.x), c.value) << int(c.flags) << " " << c.x;
        }
        EXPECT_EQ(context->messageCount, 0);

        // With asserts active the evaluation stops.
        std::int32_t status = RunGuardedModelFunction(context, FloatingPointTraps::Enable, [&] {
            CurveValue(set, &state, context, nullptr, 11.0, 0, false);
        });
        EXPECT_EQ(status, 1);
        ASSERT_EQ(context->messageCount, 1);
        EXPECT_STREQ(context->messages[0].kind, "Error");
        EXPECT_STREQ(context->messages[0].text,
                     "In model \nNAME: x-value 11 is out of range (no extrapolation)\nHelp: Modelica.Assert");

        // Only traced: a warning, and the end formula goes on at x itself.
        ClearMessages(context);
        context->assertsActive = 0;
        context->assertTraceOn = 1;
        data.name = std::string(450, 'n');
        set = data.Build();
        EXPECT_EQ(Value(set, 11.0), 22.0);
        ASSERT_EQ(context->messageCount, 1);
        EXPECT_STREQ(context->messages[0].kind, "Warning");
        // A cubic one goes on along its end polynomial (20·(3t² - 2t³), t = x/10),
        // not along its end slope 0.
        CurveSetData cubic({0, 10}, {{0, 20}}, KindCubic);
        EXPECT_NEAR(Value(cubic.Build(), 11.0), 20.0 * (3 * 1.21 - 2 * 1.331), 1e-12);
        ASSERT_EQ(context->messageCount, 2);
        std::string text = context->messages[0].text;
        EXPECT_EQ(text, "In model \n" + std::string(400, 'n') + ": x-value 11 is out of range (no extrapolation)" +
                            "\nHelp: Modelica.Assert");
        // Numbers in the C locale whatever the host set (the suite also runs in a
        // decimal-comma locale).
        ClearMessages(context);
        Value(set, 12.5);
        ASSERT_EQ(context->messageCount, 1);
        EXPECT_NE(std::string(context->messages[0].text).find(": x-value 12.5 is out of range"), std::string::npos);
        // The derivatives neither snap nor report.
        ClearMessages(context);
        EXPECT_EQ(Derivative(set, 11.0), 2.0);
        EXPECT_EQ(context->messageCount, 0);
    });
}

TEST_F(Curves, ExtrapolationContinuesWithTheEndSlope) {
    Trapped(context, [&] {
        CurveSetData linear({0, 1, 2}, {{0, 1, 4}}, KindLinear, FlagExtrapolate);
        CurveSetData constant({0, 1, 2}, {{1, 2, 3}}, KindConstant, FlagExtrapolate);
        CurveSetData cubic({0, 1, 2}, {{0, 1, 4}}, KindCubic, FlagExtrapolate);
        cubic.Coef(0, 0) = {0.5, 2.0, 5.0};   // Hermite node slopes
        // Over 1 ... 3, also point-symmetric: at -1.5 the mirror image 3.5 lies
        // past the end, so 2·2 - (5 + 0.5·0.5).
        CurveSetData shifted({1, 2, 3}, {{2, 4, 5}}, KindCubic, FlagExtrapolate);
        shifted.Coef(0, 0) = {1.0, 1.5, 0.5};
        CurveSetData mirrored({1, 2, 3}, {{2, 4, 5}}, KindCubic, FlagExtrapolate | FlagPointSymmetric);
        mirrored.Coef(0, 0) = {1.0, 1.5, 0.5};
        // indicator: the derivative's (a constant curve's derivative writes none);
        // for a cubic curve the distance past the end.
        struct {
            CurveSetData* data;
            double x, value, slope, indicator;
        } cases[] = {
            {&linear, 3.0, 7.0, 3.0, 1.0},    {&linear, -1.0, -1.0, 1.0, -1.0},
            {&constant, 5.0, 3.0, 0.0, 7.0},  {&constant, -2.0, 1.0, 0.0, 7.0},
            {&cubic, 2.5, 4.0 + 0.5 * 5.0, 5.0, -0.5}, {&cubic, -2.0, -1.0, 0.5, -2.0},
            {&shifted, 0.5, 2.0 - 0.5, 1.0, -0.5},   {&mirrored, -1.5, 4.0 - 5.25, 0.5, 0.5},
        };
        for (auto& c : cases) {
            const CurveSet* set = c.data->Build();
            EXPECT_DOUBLE_EQ(Value(set, c.x), c.value) << c.x;
            EXPECT_DOUBLE_EQ(Derivative(set, c.x), c.slope) << c.x;
            EXPECT_EQ(state.extrapolating, 1);
            EXPECT_EQ(Second(set, c.x), 0.0);
            double indicator = 7.0;
            Derivative(set, c.x, &indicator);
            EXPECT_DOUBLE_EQ(indicator, c.indicator) << c.x;
        }
        // Inside its range a cubic curve's derivative indicator is negative.
        double indicator = 0.0;
        Derivative(cubic.Build(), 1.5, &indicator);
        EXPECT_DOUBLE_EQ(indicator, (1.5 - 2.0) * (1.5 - 0.0));
        Derivative(shifted.Build(), 1.5, &indicator);
        EXPECT_DOUBLE_EQ(indicator, (1.5 - 3.0) * (1.5 - 1.0));
    });
}

TEST_F(Curves, PeriodicCurveCountsPeriods) {
    Trapped(context, [&] {
        CurveSetData data({0, 1, 2}, {{0, 1, 0}}, KindLinear, FlagPeriodic);
        const CurveSet* set = data.Build();
        double indicator;
        context->eventMode = 1;
        EXPECT_EQ(Value(set, 5.0, &indicator), 1.0);
        EXPECT_EQ(state.periodCount, 2);
        EXPECT_EQ(Value(set, -0.5, &indicator), 0.5);
        EXPECT_EQ(state.periodCount, -1);
        EXPECT_EQ(state.cachedInterval, 1);
        EXPECT_LT(indicator, 0.0);
        // Held, x stays in the period of the last event, also back in the range:
        // the kept interval's line goes on past its end and the indicator flips.
        context->eventMode = 0;
        EXPECT_DOUBLE_EQ(Value(set, -0.2, &indicator), 0.2);
        EXPECT_LT(indicator, 0.0);
        EXPECT_DOUBLE_EQ(Value(set, 0.5, &indicator), -0.5);
        EXPECT_GT(indicator, 0.0);
    });
}

// Between events a linear or constant curve stays on the piece of the last event:
// a periodic one in that event's period, inside the base range too (its line goes
// on past the piece's ends, the indicator changes sign where the piece ends); an
// event outside an extrapolating range leaves the held call free to search.
TEST_F(Curves, HeldEvaluationsStayOnThePieceOfTheLastEvent) {
    Trapped(context, [&] {
        auto periodic = [](double x0, CurveKind kind) {
            return CurveSetData({x0, x0 + 1, x0 + 2}, {{0, 1, 0}}, kind, FlagPeriodic);
        };
        struct {
            const char* name;
            CurveSetData data;
            std::vector<double> events;
            double held, value, indicator;
        } cases[] = {
            {"from below the range into it", periodic(0, KindLinear), {-0.5}, 0.001, -0.001, 0.001},
            {"from below the range, mid-range", periodic(0, KindLinear), {-0.5}, 0.5, -0.5, 0.5},
            {"from above the range into it", periodic(0, KindLinear), {2.5}, 1.99, -0.01, -0.01},
            {"in the range to below it", periodic(1, KindLinear), {1.5}, 0.99, -0.01, -0.01},
            {"x0 / P = 1", periodic(2, KindLinear), {2.5}, 1.99, -0.01, -0.01},
            {"constant, from above the range", periodic(0, KindConstant), {2.5}, 1.99, 0.0, -0.01},
            {"x0 / P = 1.5, one period", CurveSetData({0.45, 0.6, 0.75}, {{0, 1, 0}}, KindLinear, FlagPeriodic),
             {8.44999}, 8.45002, 1.0 - (0.65002 - 0.6) / 0.15, -(0.65002 - 0.6)},
            {"x0 = 0.5", periodic(0.5, KindLinear), {3.0}, 3.4, 0.9, 0.1},
            {"extrapolated at the event", CurveSetData({0, 1, 2}, {{0, 1, 4}}, KindLinear, FlagExtrapolate), {0.5, 3.0},
             1.5, 2.5, -0.5},
        };
        for (auto& c : cases) {
            const CurveSet* set = c.data.Build();
            state = {-1, 0, 0, 0};
            double indicator = 0.0;
            context->eventMode = 1;
            for (double x : c.events) Value(set, x, &indicator);
            context->eventMode = 0;
            EXPECT_NEAR(Value(set, c.held, &indicator), c.value, 1e-9) << c.name;
            EXPECT_NEAR(indicator, c.indicator, 1e-9) << c.name;
        }
    });
}

TEST_F(Curves, PointSymmetricBelowTheFirstNode) {
    Trapped(context, [&] {
        CurveSetData data({1, 2, 3}, {{2, 4, 5}}, KindLinear, FlagPointSymmetric);
        const CurveSet* set = data.Build();
        EXPECT_EQ(Value(set, 0.5), 1.0);   // 4 - y(1.5)
        EXPECT_EQ(state.mirrored, 1);
        EXPECT_EQ(Derivative(set, 0.5), 2.0);
        EXPECT_EQ(Value(set, 1.5), 3.0);
        EXPECT_EQ(state.mirrored, 0);
    });
}

// A smooth curve follows x across its centre: the indicator x - x0 changes sign
// there whichever way x moves, and the value is the mirrored one at once.
TEST_F(Curves, SmoothPointSymmetricCurveChangesSidesAtTheCentre) {
    Trapped(context, [&] {
        CurveSetData data({1, 2, 3}, {{2, 4, 5}}, KindCubic, FlagPointSymmetric);
        data.Coef(0, 0) = {2.0, 1.5, 1.0};
        const CurveSet* set = data.Build();
        CurveState fresh{-1, 0, 0, 0};
        auto free = [&](double x) {
            CurveState s = fresh;
            return Trapped(context, [&] { return CurveValue(set, &s, context, nullptr, x, 0, false); });
        };
        double indicator;
        struct {
            double x;
            bool eventMode;
        } script[] = {{1.5, true}, {1.2, false}, {0.7, false}, {0.7, true}, {0.9, false}, {1.3, false}, {1.3, true}};
        for (auto step : script) {
            context->eventMode = step.eventMode;
            EXPECT_DOUBLE_EQ(Value(set, step.x, &indicator), free(step.x)) << step.x;
            EXPECT_DOUBLE_EQ(indicator, step.x - 1.0) << step.x;
        }
    });
}

TEST_F(Curves, RelativeColumnsAddColumnZero) {
    Trapped(context, [&] {
        CurveSetData data({0, 1, 2}, {{1, 2, 3}, {10, 20, 30}, {5, 6, 7}}, KindLinear);
        const CurveSet* set = data.Build();
        EXPECT_EQ(Value(set, 1.0, nullptr, 2, true), 8.0);
        EXPECT_EQ(Value(set, 1.0, nullptr, 2, false), 6.0);
        EXPECT_EQ(CurveOrdinate(data.y[1].data(), set, 3, true), 0.0);
        EXPECT_EQ(CurveOrdinate(data.y[1].data(), set, -1, true), 0.0);
        EXPECT_EQ(CurveOrdinate(data.y[1].data(), nullptr, 2, true), 30.0);
        EXPECT_EQ(CurveSetElement(nullptr, 2, 1, set->columns), 20.0);
        EXPECT_EQ(CurveSetElement(nullptr, 2, 1, nullptr), 0.0);
        // A relative value takes point symmetry from curve 0 and its other flags
        // from its own curve: curve 1 (1, 2, 5 with column 0 added) is mirrored,
        // 2·1 - y(1.5), where on its own it would extrapolate (1 - 1.5).
        CurveSetData mixed({0, 1, 2}, {{0, 1, 4}, {1, 1, 1}}, KindLinear);
        mixed.curves[0].flagBits = FlagPointSymmetric;
        mixed.curves[1].flagBits = FlagExtrapolate;
        EXPECT_DOUBLE_EQ(Value(mixed.Build(), -1.5, nullptr, 1, true), 2.0 - 3.5);
        EXPECT_DOUBLE_EQ(CurveDerivative(mixed.Build(), &state, context, nullptr, -1.5, 1, true), 1.0);   // own flags
        mixed.curves[0].flagBits = FlagExtrapolate;
        mixed.curves[1].flagBits = FlagExtrapolate | FlagPointSymmetric;
        EXPECT_DOUBLE_EQ(Value(mixed.Build(), -1.5, nullptr, 1, true), 1.0 - 1.5);
    });
}

// The scale of a relative corner curve is its offset column's, unless filled
// from the summed ordinates first.
TEST_F(Curves, RelativeCornerScale) {
    Trapped(context, [&] {
        CurveSetData data({0, 1, 2}, {{0, 4, 0}, {0, 2, 0}}, KindParabolicCorner);
        data.Coef(1, 0) = {1, 1, 1};
        data.Coef(1, 1) = {-1, -1, -1};
        data.Coef(1, 2) = {0.2, 0.2, 0.2};
        const CurveSet* set = data.Build();
        Value(set, 0.5, nullptr, 1, true);
        EXPECT_EQ(data.cache[1].scale, 1.0);
        set = data.Build();
        UpdateCurveScale(set, 1, true);
        EXPECT_EQ(data.cache[1].scale, 3.0);
        Value(set, 0.5, nullptr, 1, true);
        EXPECT_EQ(data.cache[1].scale, 3.0);
    });
}

// The nearer node's corner serves, the left one on a tie: with a parabolic
// corner whose lines do not meet between the nodes (right slope 2 at node 0,
// left slope 3 at node 1, S = 1), 0 + 2·(x - 0) left of the middle and
// 2 + 3·(x - 1) right of it.
TEST_F(Curves, CornerOfTheNearerNode) {
    Trapped(context, [&] {
        CurveSetData data({0, 1, 2}, {{0, 2, 0}}, KindParabolicCorner);
        data.Coef(0, 0) = {2, 3, -2};
        data.Coef(0, 1) = {2, -2, -2};
        data.Coef(0, 2) = {0.25, 0.25, 0.25};
        const CurveSet* set = data.Build();
        for (double x : {0.3, 0.5, 0.7})
            EXPECT_DOUBLE_EQ(Value(set, x), x <= 0.5 ? 2.0 * x : 2.0 + 3.0 * (x - 1.0)) << x;
        EXPECT_DOUBLE_EQ(Derivative(set, 0.7), 3.0);
        // On the second interval: right slope -2 at node 1, left slope -1 at node 2.
        data.Coef(0, 0)[2] = -1;
        set = data.Build();
        for (double x : {1.3, 1.7})
            EXPECT_DOUBLE_EQ(Value(set, x), x < 1.5 ? 2.0 - 2.0 * (x - 1.0) : -1.0 * (x - 2.0)) << x;
    });
}

TEST_F(Curves, MissingPartsGiveZeroWithoutEffect) {
    Trapped(context, [&] {
        CurveSetData data({0, 1, 2}, {{0, 1, 4}}, KindLinear);
        const CurveSet* set = data.Build();
        double indicator = 9.0;
        CurveState before = state;
        EXPECT_EQ(CurveValue(nullptr, &state, context, &indicator, 1.5, 0, false), 0.0);
        EXPECT_EQ(CurveValue(set, nullptr, context, &indicator, 1.5, 0, false), 0.0);
        EXPECT_EQ(CurveDerivative(set, &state, nullptr, &indicator, 1.5, 0, false), 0.0);
        EXPECT_EQ(CurveSecondDerivative(set, nullptr, context, &indicator, 1.5, 0), 0.0);
        EXPECT_EQ(CurveFindInterval(set, nullptr, context, 1.5, false, true), 0);
        EXPECT_EQ(indicator, 9.0);
        EXPECT_EQ(std::memcmp(&before, &state, sizeof state), 0);
    });
}

TEST_F(Curves, IntervalSearchFromTheCache) {
    Trapped(context, [&] {
        CurveSetData data({0, 1, 2, 3}, {{0, 0, 0, 0}}, KindLinear);
        const CurveSet* set = data.Build();
        struct {
            std::int32_t cached;
            double x;
            bool last, search;
            std::int32_t found;
        } cases[] = {
            {-5, 2.5, false, false, 2}, {-1, 0.5, false, false, 0}, {3, 0.5, false, false, 2}, {3, 3.0, true, false, 3},
            {1, 2.5, false, false, 1},  {1, 2.5, false, true, 2},   {2, 0.2, false, true, 0},  {0, 9.0, false, true, 2},
            {0, 9.0, true, true, 3},    {2, -4.0, true, true, 0},
            // On a breakpoint, from below, above and at its own interval; a cache past
            // the last node.
            {2, 2.0, false, true, 2},   {3, 1.0, false, true, 1},   {0, 2.0, false, true, 2},  {0, 1.0, false, true, 1},
            {4, 0.5, true, false, 3},
        };
        for (auto c : cases) {
            state.cachedInterval = c.cached;
            EXPECT_EQ(CurveFindInterval(set, &state, context, c.x, c.last, c.search), c.found) << c.cached << " " << c.x;
            EXPECT_EQ(state.cachedInterval, c.found);
        }
    });
}

// One- and two-point curves of every kind: nothing is read outside the data
// (checked by the sanitizers), with and without indicator and in event mode.
TEST_F(Curves, OneAndTwoPointCurvesStayInsideTheirData) {
    Trapped(context, [&] {
        for (CurveKind kind : {KindLinear, KindCubic, KindConstant, KindHyperbolicCorner, KindCircularCorner,
                               KindParabolicCorner})
            for (std::uint8_t flags : {0, 1, 2, 4, 5})
                for (std::size_t n : {1u, 2u}) {
                    std::vector<double> x = n == 1 ? std::vector<double>{1.0} : std::vector<double>{1.0, 2.0};
                    std::vector<double> y = n == 1 ? std::vector<double>{3.0} : std::vector<double>{3.0, 5.0};
                    CurveSetData data(x, {y}, kind, flags);
                    data.Coef(0, 2).assign(n, 0.1);   // corner widths
                    data.Coef(0, 4).assign(n, 1.0);
                    const CurveSet* set = data.Build();
                    context->assertsActive = 0;
                    for (double at : {1.0, 1.5, 2.0, 1.0 + 1e-15}) {
                        for (std::uint8_t event : {0, 1}) {
                            context->eventMode = event;
                            double indicator = 0.0;
                            double v = Value(set, at, &indicator);
                            if (n == 1) {
                                EXPECT_EQ(v, 3.0);
                            }
                            Derivative(set, at, &indicator);
                            Second(set, at, &indicator);
                            EXPECT_TRUE(std::isfinite(indicator));
                        }
                    }
                }
    });
}

}  // namespace
