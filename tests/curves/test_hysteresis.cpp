#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "CurveTestSupport.h"
#include "curves/CurveFamilies.h"
#include "curves/Hysteresis.h"

namespace {

// Centre 0 and two straight branches over [0, 2]: B1 = 10 + p1·x, B2 = p2·x.
CurveSetData Branches(double p1, double p2, double centreSlope = 0.0) {
    return CurveSetData({0, 2}, {{0, 2 * centreSlope}, {10, 10 + 2 * p1 - 2 * centreSlope}, {0, 2 * p2 - 2 * centreSlope}},
                        KindLinear, FlagExtrapolate);
}

struct Hysteresis : ::testing::Test {
    CurveContext owned;
    RuntimeContext* context = owned.context;
    CurveState curveState{-1, 0, 0, 0};
    HysteresisState h{};
    HysteresisParameters par{0, 0, 0.0, 3, 0.1};
    double I[HysteresisIndicatorCount] = {};
    double previous[HysteresisIndicatorCount] = {};

    double Value(const CurveSet* set, double x, double v, double k = 1.0) {
        return Trapped(context,
                       [&] { return HysteresisValue(set, &curveState, &h, context, I, previous, x, v, k, &par); });
    }
    double Derivative(const CurveSet* set, double x, double v, double k = 1.0) {
        return Trapped(context, [&] {
            return HysteresisDerivative(set, &curveState, &h, context, I, previous, x, v, k, &par);
        });
    }
    double Second(const CurveSet* set, double x, double v, double k = 1.0) {
        return Trapped(context, [&] {
            return HysteresisSecondDerivative(set, &curveState, &h, context, I, previous, x, v, k, &par);
        });
    }
    // The owner's copy after an accepted step.
    void Accept() { std::copy(I, I + HysteresisIndicatorCount, previous); }
};

TEST_F(Hysteresis, FirstCallSetsStateAndIndicators) {
    Trapped(context, [&] {
        CurveSetData data = Branches(1, 1);
        const CurveSet* set = data.Build(CurveSetTypeHysteresis);
        par.transitionMode = 1;
        Value(set, 1.0, 0.3);
        EXPECT_EQ(h.branchState, 1);
        EXPECT_TRUE(h.initialised);
        EXPECT_DOUBLE_EQ(I[0], 0.3);   // previous direction 0: no band
        EXPECT_DOUBLE_EQ(I[3], 10.0);
        for (int i : {1, 2, 4, 5, 6}) EXPECT_EQ(I[i], 1.0) << i;

        Hysteresis::h = {};
        std::fill(I, I + 8, 5.0);
        par.transitionMode = 0;
        h.heldOutput = 4.0;
        EXPECT_EQ(Value(set, 1.0, 0.3), 4.0);
        EXPECT_EQ(h.branchState, 0);
        EXPECT_EQ(I[0], 0.0);
        EXPECT_EQ(I[1], 4.0 - 1.0);    // above Q = B2
        EXPECT_EQ(I[2], 11.0 - 4.0);   // below P = B1
        EXPECT_EQ(I[5], 0.0);
        EXPECT_EQ(I[7], 5.0);   // the centre's entry is not the characteristic's own
        EXPECT_EQ(h.output, 4.0);
        // Held, the blended slope weighs the branch slopes by the direction inside
        // the band: P' = 1, Q' = 3, t = tanh(2·0.02 / 0.1).
        CurveSetData sloped = Branches(1, 3);
        h = {};
        h.heldOutput = 4.0;
        Value(sloped.Build(CurveSetTypeHysteresis), 1.0, 0.02);
        const double t = std::tanh(0.4);
        EXPECT_DOUBLE_EQ(I[4], (0.5 - t / 2) * 1.0 + (0.5 + t / 2) * 3.0);
        // Switching from a standstill starts on the falling branch.
        h = {};
        par.transitionMode = 1;
        Value(set, 1.0, 0.0);
        EXPECT_EQ(h.branchState, -1);
    });
}

// Every row of the branch state machine, one event each.
TEST_F(Hysteresis, BranchStateMachineRows) {
    Trapped(context, [&] {
        struct Row {
            const char* name;
            std::int32_t mode, from;
            double v, held, p1, p2;
            std::uint8_t invert;
            std::int32_t to;
        } rows[] = {
            {"0: blended slope < 0, moving up", 0, 0, 1, 5, 1, -1, 0, 1},
            {"0: blended slope < 0, moving down", 0, 0, -1, 5, -1, 1, 0, -1},
            {"0: below Q, moving down", 0, 0, -1, -5, 1, 1, 0, 2},
            {"0: below Q, moving up", 0, 0, 1, -5, 1, 1, 0, 1},
            {"0: above P, moving up", 0, 0, 1, 20, 1, 1, 0, -2},
            {"0: above P, moving down", 0, 0, -1, 20, 1, 1, 0, -1},
            {"0: held between", 0, 0, 1, 5, 1, 1, 0, 0},
            {"1: reversal, switching mode", 1, 1, -1, 0, 1, 1, 0, -1},
            {"1: reversal, P falling", 0, 1, -1, 0, -1, 1, 0, -1},
            {"1: reversal, Q rising", 0, 1, -1, 0, 1, 1, 0, 0},
            {"1: reversal, otherwise", 0, 1, -1, 0, 1, -1, 0, 2},
            {"1: no reversal", 0, 1, 1, 0, 1, 1, 0, 1},
            {"-1: reversal, switching mode", 1, -1, 1, 0, 1, 1, 0, 1},
            {"-1: reversal, Q falling", 0, -1, 1, 0, 1, -1, 0, 1},
            {"-1: reversal, P rising", 0, -1, 1, 0, 1, 1, 0, 0},
            {"-1: reversal, otherwise", 0, -1, 1, 0, -1, 1, 0, -2},
            {"2: direction up", 0, 2, 1, 0, 1, 1, 0, 1},
            {"2: P falling", 0, 2, -1, 0, -1, 1, 0, -1},
            {"2: Q rising", 0, 2, -1, 0, 1, 1, 0, 0},
            {"2: stays", 0, 2, -1, 0, 1, -1, 0, 2},
            {"-2: direction down", 0, -2, -1, 0, 1, 1, 0, -1},
            {"-2: Q falling", 0, -2, 1, 0, 1, -1, 0, 1},
            {"-2: P rising", 0, -2, 1, 0, 1, 1, 0, 0},
            {"-2: stays", 0, -2, 1, 0, -1, 1, 0, -2},
            // Flat branches (B1 = 10, B2 = 0) and an output on a branch: the
            // conditions are strict.
            {"0: flat, held on Q", 0, 0, 1, 0, 0, 0, 0, 0},
            {"0: flat, held on P", 0, 0, -1, 10, 0, 0, 0, 0},
            {"1: reversal, flat", 0, 1, -1, 0, 0, 0, 0, 2},
            {"-1: reversal, flat", 0, -1, 1, 0, 0, 0, 0, -2},
            {"2: flat", 0, 2, -1, 0, 0, 0, 0, 2},
            {"-2: flat", 0, -2, 1, 0, 0, 0, 0, -2},
            // v = 0 without a previous direction: f = 0 and the direction entry is 0.
            {"0: blended slope < 0, no direction", 0, 0, 0, 5, -1, -1, 0, -1},
            {"0: below Q, no direction", 0, 0, 0, -5, 1, 1, 0, 1},
            {"0: above P, no direction", 0, 0, 0, 20, 1, 1, 0, -1},
            {"1: no direction", 0, 1, 0, 0, 1, 1, 0, 1},
            {"-1: no direction", 0, -1, 0, 0, 1, 1, 0, -1},
            {"2: no direction", 0, 2, 0, 0, 1, -1, 0, 2},
            {"-2: no direction", 0, -2, 0, 0, -1, 1, 0, -2},
            // Inverted: P is the lower branch B2 and Q the upper B1, and every
            // slope and distance condition reads the other way.
            {"inverted 0: blended slope > 0, moving down", 0, 0, -1, 5, 1, 1, 1, -1},
            {"inverted 0: above Q, moving down", 0, 0, -1, 20, -1, -1, 1, 2},
            {"inverted 0: below P, moving up", 0, 0, 1, -5, -1, 1, 1, -2},
            {"inverted 0: held between", 0, 0, 1, 5, -1, 1, 1, 0},
            {"inverted 1: reversal, P rising", 0, 1, -1, 0, 1, 1, 1, -1},
            {"inverted 1: reversal, Q falling", 0, 1, -1, 0, -1, -1, 1, 0},
            {"inverted 1: reversal, otherwise", 0, 1, -1, 0, 1, -1, 1, 2},
            {"inverted -1: reversal, Q rising", 0, -1, 1, 0, 1, 1, 1, 1},
            {"inverted -1: reversal, P falling", 0, -1, 1, 0, -1, -1, 1, 0},
            {"inverted -1: reversal, otherwise", 0, -1, 1, 0, -1, 1, 1, -2},
            {"inverted 2: P rising", 0, 2, -1, 0, -1, 1, 1, -1},
            {"inverted 2: Q falling", 0, 2, -1, 0, -1, -1, 1, 0},
            {"inverted -2: Q rising", 0, -2, 1, 0, 1, 1, 1, 1},
            {"inverted -2: P falling", 0, -2, 1, 0, -1, -1, 1, 0},
        };
        context->eventMode = 1;
        for (const Row& r : rows) {
            CurveSetData data = Branches(r.p1, r.p2);
            const CurveSet* set = data.Build(CurveSetTypeHysteresis);
            par.transitionMode = r.mode;
            par.invert = r.invert;
            h = {r.held, 0.0, r.from, 0.0, 0.0, 1};
            std::fill(I, I + 8, 0.0);
            I[0] = r.v;   // the direction of the last step
            double out = Value(set, 1.0, r.v);
            EXPECT_EQ(h.branchState, r.to) << r.name;
            // Entering state 0 holds the output; otherwise the held output stays.
            EXPECT_EQ(h.heldOutput, r.to == 0 && r.from != 0 ? out : r.held) << r.name;
        }
    });
}

TEST_F(Hysteresis, BranchOrderAndInversion) {
    Trapped(context, [&] {
        CurveSetData data = Branches(1, 2);   // at x = 1: B1 = 11 (slope 1) above B2 = 2 (slope 2)
        const CurveSet* set = data.Build(CurveSetTypeHysteresis);
        par.transitionMode = 1;
        // The order comes from the previous step's branch difference, in event
        // mode from the current one (at x = 12: B1 = 22 below B2 = 24).
        struct {
            std::uint8_t invert;
            std::int32_t state;
            double x, previousDifference;
            bool event;
            double output, slope;
        } cases[] = {
            {0, 1, 1, 1, false, 2.0, 2.0},    {0, -1, 1, 1, false, 11.0, 1.0},  {1, 1, 1, 1, false, 11.0, 1.0},
            {1, -1, 1, 1, false, 2.0, 2.0},   {0, 1, 1, -1, false, 11.0, 1.0},  {0, -1, 1, -1, false, 2.0, 2.0},
            {0, 1, 12, 1, true, 22.0, 1.0},   {0, -1, 12, 1, true, 24.0, 2.0},  {1, 1, 12, -1, true, 24.0, 2.0},
        };
        for (auto c : cases) {
            par.invert = c.invert;
            h = {0.0, 0.0, c.state, 0.0, 0.0, 1};
            previous[3] = c.previousDifference;
            context->eventMode = c.event;
            const double v = c.state > 0 ? 0.5 : -0.5;   // no reversal at the event
            I[0] = v;
            EXPECT_EQ(Value(set, c.x, v), c.output) << c.x << " " << c.state;
            EXPECT_EQ(h.output, c.output);
            EXPECT_EQ(Derivative(set, c.x, v), c.slope) << c.x << " " << c.state;
            EXPECT_EQ(Second(set, c.x, v), 0.0);
        }
        context->eventMode = 0;
        previous[3] = 1.0;
        // Held: no slope.
        par.transitionMode = 0;
        h = {4.0, 0.0, 0, 0.0, 0.0, 1};
        EXPECT_EQ(Value(set, 1.0, 0.5), 4.0);
        EXPECT_EQ(Derivative(set, 1.0, 0.5), 0.0);
    });
}

// The initial event that leaves the state at 0 holds the start output, so the
// output goes on from it.
TEST_F(Hysteresis, HoldingModeStartsFromTheStartOutput) {
    Trapped(context, [&] {
        CurveSetData data = Branches(1, 2);
        const CurveSet* set = data.Build(CurveSetTypeHysteresis);
        par.startValue = 5.0;
        context->initialPhase = 1;
        context->eventMode = 1;
        EXPECT_EQ(Value(set, 1.0, 0.0), 5.0);
        EXPECT_EQ(h.branchState, 0);
        EXPECT_EQ(h.heldOutput, 5.0);
        context->initialPhase = 0;
        context->eventMode = 0;
        EXPECT_EQ(Value(set, 1.1, 0.0), 5.0);
    });
}

// Continuous steps keep the state; the event after v has fallen below -ε switches.
TEST_F(Hysteresis, SwitchingModeScenario) {
    Trapped(context, [&] {
        CurveSetData data = Branches(1, 2);
        const CurveSet* set = data.Build(CurveSetTypeHysteresis);
        par.transitionMode = 1;
        struct Step {
            double x, v;
            bool event;
            std::int32_t state;
            double output, direction;   // direction: v widened by ε in the sign of the last one
        } script[] = {
            {0.5, 1.0, true, 1, 1.0, 1.1},       {1.0, 0.5, false, 1, 2.0, 0.5},
            {1.2, -0.05, false, 1, 2.4, 0.05},   {1.3, -0.2, false, 1, 2.6, -0.1},
            {1.3, -0.2, true, -1, 2.6, -0.3},    {1.2, -0.3, false, -1, 11.2, -0.4},
            {1.1, 0.05, false, -1, 11.1, -0.05}, {1.1, 0.2, true, 1, 11.1, 0.1},
            {1.3, 0.5, false, 1, 2.6, 0.4},
        };
        for (const Step& s : script) {
            context->eventMode = s.event;
            EXPECT_DOUBLE_EQ(Value(set, s.x, s.v), s.output) << s.x << " " << s.v;
            EXPECT_EQ(h.branchState, s.state) << s.x << " " << s.v;
            EXPECT_NEAR(I[0], s.direction, 1e-15) << s.x << " " << s.v;
            if (!s.event) Accept();
        }
    });
}

// Played as an integrator drives it: continuous steps, and an event call at a
// step whose indicators changed sign. Holding mode, P = 10 + x rising, Q rising
// with slope 2 up to x = 4 and falling with slope -1 beyond.
TEST_F(Hysteresis, HoldingModeScenario) {
    Trapped(context, [&] {
        CurveSetData data({0, 4, 10}, {{0, 0, 0}, {10, 14, 20}, {0, 8, 2}}, KindLinear, FlagExtrapolate);
        const CurveSet* set = data.Build(CurveSetTypeHysteresis);
        h.heldOutput = 5.0;
        auto step = [&](double x, double v) {
            double out = Value(set, x, v);
            bool changed = false;
            for (int i = 0; i < 7; ++i) changed = changed || ((I[i] < 0.0) != (previous[i] < 0.0));
            if (changed) {
                context->eventMode = 1;
                Value(set, x, v);
                context->eventMode = 0;
            }
            Accept();
            return out;
        };
        struct Checkpoint {
            double x, v;
            std::int32_t state;
            double output;
        } script[] = {
            {1.0, 1, 0, 5.0},    {2.5, 1, 0, 5.0},   {2.75, 1, 1, 5.0},  // Q reaches the held output
            {3.5, 1, 1, 7.0},    {4.5, 1, 1, 7.5},   {5.0, 1, 1, 7.0},
            {4.75, -1, 2, 7.25},                                          // reversal, P rising: Q falls back
            {4.5, -1, 2, 7.5},   {4.0, -1, 2, 8.0},  {3.75, -1, 0, 7.5},  // Q rising again: held
            {3.5, -1, 0, 7.5},   {3.0, -1, 0, 7.5},
            {3.5, 1, 0, 7.5},    {4.0, 1, 1, 7.5},   {4.5, 1, 1, 7.5},    // Q reaches it from below
        };
        for (const Checkpoint& c : script) {
            EXPECT_DOUBLE_EQ(step(c.x, c.v), c.output) << c.x << " " << c.v;
            EXPECT_EQ(h.branchState, c.state) << c.x << " " << c.v;
        }
        EXPECT_EQ(h.heldOutput, 7.5);
    });
}

// Blending: a reversal halfway between the branches continues the output.
TEST_F(Hysteresis, BlendingModeReversal) {
    Trapped(context, [&] {
        CurveSetData data = Branches(0, 0, 0.5);
        const CurveSet* set = data.Build(CurveSetTypeHysteresis);
        par.transitionMode = 2;
        par.startValue = 5.0;
        context->eventMode = 1;
        context->initialPhase = 1;
        EXPECT_DOUBLE_EQ(Value(set, 1.0, 1.0, 2.0), 5.0);
        EXPECT_EQ(h.branchState, 1);
        EXPECT_DOUBLE_EQ(h.blendFraction, 0.5);
        EXPECT_DOUBLE_EQ(h.switchPoint, 1.0);
        context->initialPhase = 0;
        context->eventMode = 0;
        double before = Value(set, 1.4, 1.0, 2.0);
        Accept();
        // Reversal at x = 1.4.
        context->eventMode = 1;
        EXPECT_DOUBLE_EQ(Value(set, 1.4, -1.0, 2.0), before);
        EXPECT_EQ(h.branchState, -1);
        EXPECT_DOUBLE_EQ(h.switchPoint, 1.4);
        context->eventMode = 0;
        EXPECT_NEAR(Value(set, 1.4, -1.0, 2.0), before, 1e-12);
        EXPECT_NEAR(Value(set, 1.4 - 1e-9, -1.0, 2.0), before, 1e-7);

        // Halfway at the reversal: the blend fraction is 0.5 again.
        h = {0.0, 0.0, 1, 1.4, 0.5, 1};
        context->eventMode = 1;
        EXPECT_DOUBLE_EQ(Value(set, 1.4, -1.0, 2.0), 5.0);
        EXPECT_DOUBLE_EQ(h.blendFraction, 0.5);

        // The derivatives of the blend agree with differences of the value.
        context->eventMode = 0;
        for (double x : {1.1, 1.45, 2.5}) {
            const double step = 1e-5;
            double dv = (Value(set, x + step, -1, 2) - Value(set, x - step, -1, 2)) / (2 * step);
            double dd = (Derivative(set, x + step, -1, 2) - Derivative(set, x - step, -1, 2)) / (2 * step);
            EXPECT_NEAR(Derivative(set, x, -1, 2), dv, 1e-6) << x;
            EXPECT_NEAR(Second(set, x, -1, 2), dd, 1e-5) << x;
        }
        // Far from the switch point the hyperbolic terms are left out (no overflow).
        EXPECT_EQ(Derivative(set, 400.0, -1, 2), 0.0);
        EXPECT_EQ(Second(set, 300.0, -1, 2), 0.0);

        // Away from the switch point: (tanh(w)·G + F)·(P - Q) + Q with
        // G = state·(0.5 - F) + 0.5, w = (x - 1.4)·2, P = 0 and Q = 10.
        struct {
            std::int32_t state;
            double fraction, x;
        } blends[] = {{-1, 0.5, 1.9}, {1, 0.25, 1.9}, {-1, 0.8, 1.0}, {1, 0.1, 1.2}};
        for (auto c : blends) {
            h = {0.0, 0.0, c.state, 1.4, c.fraction, 1};
            const double g = c.state * (0.5 - c.fraction) + 0.5;
            EXPECT_DOUBLE_EQ(Value(set, c.x, -1, 2), (std::tanh((c.x - 1.4) * 2.0) * g + c.fraction) * -10.0 + 10.0)
                << c.state << " " << c.fraction;
        }
        // The same on sloped, curved branches (cubic), where every term of the
        // derivatives counts, and in the switching mode.
        CurveSetData curved({0, 1, 3}, {{0, 1, 0.5}, {10, 11, 13}, {0, -1, 1}}, KindCubic, FlagExtrapolate);
        curved.Coef(0, 0) = {1, 0, -0.5};
        curved.Coef(1, 0) = {0.5, 1, 2};
        curved.Coef(2, 0) = {-1, 0, 1};
        const CurveSet* bent = curved.Build(CurveSetTypeHysteresis);
        struct {
            std::int32_t mode, state;
            double fraction;
        } blendStates[] = {{2, -1, 0.3}, {2, 1, 0.6}, {1, 1, 0.0}, {1, -1, 0.0}};
        for (auto b : blendStates)
            for (double x : {0.4, 1.1, 1.45, 2.5}) {
                par.transitionMode = b.mode;
                h = {0.0, 0.0, b.state, 1.4, b.fraction, 1};
                const double step = 1e-5;
                double dv = (Value(bent, x + step, -1, 2) - Value(bent, x - step, -1, 2)) / (2 * step);
                double dd = (Derivative(bent, x + step, -1, 2) - Derivative(bent, x - step, -1, 2)) / (2 * step);
                EXPECT_NEAR(Derivative(bent, x, -1, 2), dv, 1e-6) << b.mode << " " << b.state << " " << x;
                EXPECT_NEAR(Second(bent, x, -1, 2), dd, 1e-5) << b.mode << " " << b.state << " " << x;
                EXPECT_NE(Second(bent, x, -1, 2), 0.0) << b.mode << " " << b.state << " " << x;
            }
        par.transitionMode = 2;

        // At a reversal the new fraction is where the output stands between the
        // branches (P = 0, Q = 10 here); outside them, or with no gap between
        // them, it is 1 entering state 1 and 0 otherwise.
        context->eventMode = 1;
        CurveSetData same({0, 2}, {{0, 1}, {5, 5}, {5, 5}}, KindLinear, FlagExtrapolate);
        // Without a reversal (v on the side of the state) nothing changes.
        struct {
            CurveSetData* data;
            std::int32_t from;
            double v, fraction, newFraction;
        } reversals[] = {
            {&data, 1, -1.0, 0.25, 0.25}, {&data, -1, 1.0, 0.75, 0.75}, {&data, 1, -1.0, 1.5, 0.0},
            {&data, -1, 1.0, 1.5, 1.0},   {&data, 1, -1.0, -0.5, 0.0},  {&data, -1, 1.0, -0.5, 1.0},
            {&data, -1, 1.0, 0.0, 0.0},   {&data, 1, -1.0, 1.0, 1.0},   {&same, -1, 1.0, 0.5, 1.0},
            {&same, 1, -1.0, 0.5, 0.0},   {&data, 1, 1.0, 1.5, 1.5},    {&data, -1, -1.0, -0.5, -0.5},
            {&data, 1, 0.0, 1.5, 1.5},    {&data, -1, 0.0, -0.5, -0.5},   // no direction: no reversal
        };
        for (auto c : reversals) {
            const CurveSet* s = c.data->Build(CurveSetTypeHysteresis);
            h = {0.0, 0.0, c.from, 1.0, c.fraction, 1};
            I[0] = c.v;
            const bool reversal = c.v * c.from < 0.0;
            Value(s, reversal ? 1.0 : 1.2, c.v, 2.0);
            EXPECT_EQ(h.branchState, reversal ? -c.from : c.from);
            EXPECT_DOUBLE_EQ(h.blendFraction, c.newFraction) << c.from << " " << c.v << " " << c.fraction;
            EXPECT_EQ(h.switchPoint, 1.0);
        }
    });
}

TEST_F(Hysteresis, InitialisationChoosesTheStartOutput) {
    Trapped(context, [&] {
        CurveSetData data = Branches(1, 2);   // at x = 1: B1 = 11 (slope 1), B2 = 2 (slope 2)
        CurveSetData equal = Branches(1, 11);   // at x = 1: both 11, slopes 1 and 11
        context->initialPhase = 1;
        struct {
            CurveSetData* data;
            std::int32_t selector;
            double start, value, slope;
        } cases[] = {
            {&data, 0, 0, 11, 1},   {&data, 1, 0, 2, 2},     {&data, 3, 50, 11, 1}, {&data, 3, -50, 2, 2},
            {&data, 3, 5, 5, 0},    {&data, 2, 0, 0, 0},
            // At a branch exactly: its value, no slope. Equal branches: B2 is the lower.
            {&data, 3, 2, 2, 0},    {&data, 3, 11, 11, 0},   {&equal, 3, 50, 11, 1}, {&equal, 3, -50, 11, 11},
        };
        for (auto c : cases) {
            const CurveSet* set = c.data->Build(CurveSetTypeHysteresis);
            par.outputSelector = c.selector;
            par.startValue = c.start;
            EXPECT_DOUBLE_EQ(Value(set, 1.0, 1.0), c.value) << c.selector << " " << c.start;
            EXPECT_DOUBLE_EQ(Derivative(set, 1.0, 1.0), c.slope) << c.selector << " " << c.start;
            EXPECT_EQ(Second(set, 1.0, 1.0), 0.0);
        }
    });
}

TEST_F(Hysteresis, CoincidingBranchesFreezeTheDirection) {
    Trapped(context, [&] {
        CurveSetData data({0, 2}, {{0, 2}, {1, 1}, {1, 1}}, KindLinear);
        const CurveSet* set = data.Build(CurveSetTypeHysteresis);
        par.transitionMode = 1;
        previous[0] = 0.7;
        Value(set, 1.0, -3.0);
        EXPECT_EQ(I[0], 0.7);
    });
}

TEST_F(Hysteresis, ScaleAndMissingParts) {
    Trapped(context, [&] {
        CurveSetData data({0, 2}, {{0, 2}, {0, 4}, {0, 0}}, KindLinear);
        const CurveSet* set = data.Build(CurveSetTypeHysteresis);
        HysteresisScale(set);
        EXPECT_EQ(data.cache[0].scale, 1.0);
        EXPECT_EQ(data.cache[1].scale, 3.0);
        EXPECT_EQ(data.cache[2].scale, 1.0);
        CurveSetData plain({0, 2}, {{0, 2}, {0, 4}, {0, 0}}, KindLinear);
        HysteresisScale(plain.Build());
        EXPECT_FALSE(plain.cache[1].valid);

        EXPECT_EQ(HysteresisValue(set, &curveState, &h, context, I, previous, 1, 1, 1, nullptr), 0.0);
        EXPECT_EQ(HysteresisValue(set, &curveState, nullptr, context, I, previous, 1, 1, 1, &par), 0.0);
        EXPECT_EQ(HysteresisDerivative(nullptr, &curveState, &h, context, I, previous, 1, 1, 1, &par), 0.0);
        EXPECT_EQ(HysteresisSecondDerivative(set, nullptr, &h, context, I, previous, 1, 1, 1, &par), 0.0);
        EXPECT_EQ(HysteresisValue(set, &curveState, &h, nullptr, I, previous, 1, 1, 1, &par), 0.0);
        EXPECT_FALSE(h.initialised);
        // Without indicator arrays the evaluation works on its own.
        par.transitionMode = 1;
        EXPECT_EQ(Trapped(context, [&] {
                      return HysteresisValue(set, &curveState, &h, context, nullptr, nullptr, 1, 1, 1, &par);
                  }),
                  1.0);
    });
}

}  // namespace
