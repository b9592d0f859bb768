/*
 * Checks values and derivatives taken over whole sets of curves: interpolation between curves by a
 * second parameter, access to one column, time derivatives by the chain rule, and branch pairs
 * mirrored about a centre curve. A CurveSetData is filled first, with parameters and node slopes
 * where needed, then Build yields the set that goes to the functions together with the fixture's
 * state and context. That state carries over from call to call within a test, also between
 * different sets. Expected numbers follow by hand from small curves such as y = x², so a failing
 * line can be recomputed on paper.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CurveTestSupport.h"
#include "curves/CurveFamilies.h"

namespace {

struct Families : ::testing::Test {
    // Must stay declared before context, whose initialiser reads it: members are initialised in
    // declaration order.
    CurveContext owned;
    RuntimeContext* context = owned.context;
    // Starts with -1 as the cached interval. gtest builds a new fixture for each test, so no
    // interval found in one test reaches another.
    CurveState state{-1, 0, 0, 0};
};

// Constant curves 10, 20, 40 at parameters 1, 2, 4.
CurveSetData ConstantFamily() {
    // The uneven parameter steps, 1 and then 2, make a wrong bracket or a missing division by the
    // step width show up in the results. The data is returned unbuilt, and callers run Build on
    // their own object.
    CurveSetData data({0, 1, 2}, {{10, 10, 10}, {20, 20, 20}, {40, 40, 40}}, KindConstant);
    data.curves[0].parameter = 1;
    data.curves[1].parameter = 2;
    data.curves[2].parameter = 4;
    return data;
}

TEST_F(Families, InterpolatesAcrossCurveParameters) {
    CurveSetData data = ConstantFamily();
    const CurveSet* set = data.Build();
    Trapped(context, [&] {
        struct {
            // p = 3 lies halfway between 2 and 4: 20 + (3 - 2) / (4 - 2) · 20 = 30, with slope 20
            // / 2 = 10. Outside the parameters the end pair's line goes on: p = 5 gives 20 + 3 ·
            // 10 = 50 and p = 0 gives 10 - 1 · 10 = 0. Exactly on 2 or 4 the parameter slope is 0,
            // while on the first parameter, 1, it is that of the first pair.
            double p, value, dp;
        } cases[] = {{3, 30, 10}, {2, 20, 0}, {5, 50, 10}, {0, 0, 10}, {1, 10, 10}, {4, 40, 0}};
        for (auto c : cases) {
            double v = Trapped(context, [&] { return CurveFamilyValue(set, &state, context, nullptr, 0.5, c.p); });
            // The final true asks for the derivative by the parameter; false, as used further
            // down, gives the one by x.
            double d = Trapped(context, [&] { return CurveFamilyDerivative(set, &state, context, nullptr, 0.5, c.p, true); });
            EXPECT_DOUBLE_EQ(v, c.value) << c.p;
            EXPECT_DOUBLE_EQ(d, c.dp) << c.p;
        }
        // A complete call at p = 3 gives 30, so the 0 here comes from the null state alone.
        EXPECT_EQ(CurveFamilyValue(set, nullptr, context, nullptr, 0.5, 3.0), 0.0);
        EXPECT_EQ(CurveFamilyValueUnchecked(nullptr, &state, context, nullptr, 0.5, 3.0), 0.0);
        EXPECT_EQ(CurveFamilyValueUnchecked(set, &state, context, nullptr, 0.5, 3.0), 30.0);
    });
    // A NaN parameter compares with nothing, so the bracket stays as the caller set
    // it. With the traps masked only: comparing a NaN is an invalid operation.
    std::int32_t lo = -1, hi = -1;
    CurveFamilyBracket(set, &state, context, std::nan(""), &lo, &hi);
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(hi, -1);
    // With no bracket found the family value is 0, so the NaN does not spread into the result.
    EXPECT_EQ(CurveFamilyValue(set, &state, context, nullptr, 0.5, std::nan("")), 0.0);
}

TEST_F(Families, MixedAndTimeDerivatives) {
    Trapped(context, [&] {
        // f(u, p) = u·p on linear curves y = u·p_k.
        CurveSetData data({0, 1, 2}, {{0, 1, 2}, {0, 3, 6}}, KindLinear);
        // p = 2 is midway between 1 and 3, so the x slopes 1 and 3 average to 2, and their
        // difference over the parameter step, (3 - 1) / 2, is the mixed derivative 1.
        data.curves[0].parameter = 1;
        data.curves[1].parameter = 3;
        const CurveSet* set = data.Build();
        auto second = [&](bool mixed) {
            return CurveFamilySecondDerivative(set, &state, context, nullptr, 0.5, 2.0, mixed);
        };
        EXPECT_DOUBLE_EQ(second(true), 1.0);
        EXPECT_DOUBLE_EQ(second(false), 0.0);
        EXPECT_DOUBLE_EQ(CurveFamilyDerivative(set, &state, context, nullptr, 0.5, 2.0, false), 2.0);
        // d/dt (u·p) = p·du + u·dp; d²/dt² = p·ddu + 2·du·dp + u·ddp.
        EXPECT_DOUBLE_EQ(CurveFamilyFirstTimeDerivative(set, &state, context, nullptr, 0.5, 2.0, 3.0, 4.0), 2 * 3 + 0.5 * 4);
        // The last four arguments are du, dp, ddu, ddp, here 3, 4, 5, 6. Distinct values make
        // swapped arguments change the sum 10 + 24 + 3 = 37.
        EXPECT_DOUBLE_EQ(CurveFamilyTimeDerivative(set, &state, context, nullptr, 0.5, 2.0, 3.0, 4.0, 5.0, 6.0),
                         2 * 5 + 2 * 3 * 4 + 0.5 * 6);
        EXPECT_EQ(CurveFamilyTimeDerivative(set, &state, nullptr, nullptr, 0.5, 2.0, 3.0, 4.0, 5.0, 6.0), 0.0);
        // f(u, p) = p·u² on exact cubic curves: f_u = 2pu, f_uu = 2p, f_up = 2u, f_p = u².
        CurveSetData square({0, 1, 2}, {{0, 1, 4}, {0, 3, 12}}, KindCubic);
        square.curves[0].parameter = 1;
        square.curves[1].parameter = 3;
        // Exact node slopes of u² and 3u² make the cubic pieces reproduce these parabolas, so f_uu
        // is known exactly.
        square.Coef(0, 0) = {0, 2, 4};
        square.Coef(1, 0) = {0, 6, 12};
        const CurveSet* sq = square.Build();
        EXPECT_DOUBLE_EQ(CurveFamilySecondDerivative(sq, &state, context, nullptr, 0.5, 2.0, false), 4.0);
        EXPECT_DOUBLE_EQ(CurveFamilySecondDerivative(sq, &state, context, nullptr, 0.5, 2.0, true), 1.0);
        // The terms are f_u·ddu = 10, f_uu·du² = 36, 2·f_up·du·dp = 24 and f_p·ddp = 1.5. No dp²
        // term appears, because f is linear in p between two curves.
        EXPECT_DOUBLE_EQ(CurveFamilyTimeDerivative(sq, &state, context, nullptr, 0.5, 2.0, 3.0, 4.0, 5.0, 6.0),
                         2 * 5 + 4 * 9 + 1 * 2 * 3 * 4 + 0.25 * 6);
    });
}

TEST_F(Families, CurveParameters) {
    Trapped(context, [&] {
        CurveSetData data = ConstantFamily();
        const CurveSet* set = data.Build();
        EXPECT_EQ(CurveParameter(set, 1), 2.0);
        // Three curves have indices 0 to 2, so 3 is the first one past the end. The answer for a
        // bad index is -1, which is also a possible parameter, so callers cannot tell the two
        // apart by value.
        EXPECT_EQ(CurveParameter(set, 3), -1.0);
        EXPECT_EQ(CurveParameter(set, -1), -1.0);
        EXPECT_EQ(CurveParameter(nullptr, 0), -1.0);
        EXPECT_EQ(FirstCurveParameter(set), 1.0);
        EXPECT_EQ(LastCurveParameter(set), 4.0);
        CurveSetData none({0, 1}, {}, KindLinear);
        EXPECT_EQ(FirstCurveParameter(none.Build()), -1.0);
        EXPECT_EQ(LastCurveParameter(none.Build()), -1.0);
        // For an empty set the end parameters read as -1. The values -5 and 5 lie on either side
        // of that, and both must give 0 without a curve being read.
        EXPECT_EQ(CurveFamilyValue(none.Build(), &state, context, nullptr, 0.5, -5.0), 0.0);
        EXPECT_EQ(CurveFamilyDerivative(none.Build(), &state, context, nullptr, 0.5, 5.0, true), 0.0);
        // One curve serves every parameter.
        CurveSetData single({0, 1, 2}, {{10, 10, 10}}, KindConstant);
        single.curves[0].parameter = 1;
        for (double p : {5.0, 1.0, -5.0})
            EXPECT_EQ(CurveFamilyValue(single.Build(), &state, context, nullptr, 0.5, p), 10.0) << p;
    });
}

TEST_F(Families, ColumnOperationsCheckTheCurveIndex) {
    Trapped(context, [&] {
        CurveSetData data({0, 1, 2}, {{0, 1, 4}, {0, 2, 8}}, KindLinear);
        const CurveSet* set = data.Build();
        EXPECT_EQ(CurveSetValue(set, &state, context, nullptr, 1.5), 2.5);
        EXPECT_EQ(CurveSetColumnValue(set, &state, context, nullptr, 1.5, 1), 5.0);
        // Below the range, the first index past the two curves, and far beyond. The factors of 1
        // in the time derivatives keep the zero rules from producing the 0 instead of the index
        // check.
        for (std::int32_t k : {-1, 2, 7}) {
            EXPECT_EQ(CurveSetColumnValue(set, &state, context, nullptr, 1.5, k), 0.0);
            EXPECT_EQ(CurveSetColumnDerivative(set, &state, context, nullptr, 1.5, k), 0.0);
            EXPECT_EQ(CurveSetColumnSecondDerivative(set, &state, context, nullptr, 1.5, k), 0.0);
            EXPECT_EQ(CurveSetColumnFirstTimeDerivative(set, &state, context, nullptr, 1.5, k, 1.0), 0.0);
            EXPECT_EQ(CurveSetTimeDerivative(set, &state, context, nullptr, 1.5, k, 1.0, 1.0), 0.0);
        }
        EXPECT_EQ(CurveSetColumnValueUnchecked(set, &state, context, nullptr, 1.5, -1), 0.0);
        EXPECT_EQ(CurveSetColumnValueUnchecked(set, &state, context, nullptr, 1.5, 1), 5.0);
        EXPECT_EQ(CurveSetColumnDerivative(set, &state, context, nullptr, 1.5, 1), 6.0);
        // Curve 0 is a column like any other; columns are not relative here.
        EXPECT_EQ(CurveSetColumnValueUnchecked(set, &state, context, nullptr, 1.5, 0), 2.5);
        EXPECT_EQ(CurveSetColumnDerivative(set, &state, context, nullptr, 1.5, 0), 3.0);
        EXPECT_EQ(CurveSetColumnFirstTimeDerivative(set, &state, context, nullptr, 1.5, 1, 2.0), 12.0);
        EXPECT_EQ(CurveSetColumnFirstTimeDerivative(set, &state, context, nullptr, 1.5, 0, 2.0), 6.0);
        // Two slots, one for each curve. The -1 filler matches no expected ordinate, so a slot
        // left unwritten shows up.
        std::vector<double> values(2, -1.0);
        CurveSetValues(set, &state, context, nullptr, 0.5, values.data());
        EXPECT_EQ(values, (std::vector<double>{0.5, 1.0}));
        // At 1.5 the values would be 2.5 and 5, so the old contents prove that a null state leaves
        // the output untouched.
        CurveSetValues(set, nullptr, context, nullptr, 1.5, values.data());
        EXPECT_EQ(values, (std::vector<double>{0.5, 1.0}));
    });
}

// Terms whose factor is 0 are not evaluated: the indicator is not written.
TEST_F(Families, TimeDerivativeZeroRules) {
    Trapped(context, [&] {
        CurveSetData data({0, 1, 2}, {{0, 1, 4}}, KindLinear);
        const CurveSet* set = data.Build();
        double indicator = 9.0;
        EXPECT_EQ(CurveSetSecondTimeDerivative(set, &state, context, &indicator, 1.5, 0.0, 0.0), 0.0);
        EXPECT_EQ(CurveSetFirstTimeDerivative(set, &state, context, &indicator, 1.5, 0.0), 0.0);
        EXPECT_EQ(indicator, 9.0);
        EXPECT_EQ(CurveSetFirstTimeDerivative(set, &state, context, &indicator, 1.5, 2.0), 6.0);
        // f'·ddx + f''·dx² = 3 · 3 + 0 · 4, since a linear curve has no curvature.
        EXPECT_EQ(CurveSetSecondTimeDerivative(set, &state, context, nullptr, 1.5, 2.0, 3.0), 9.0);
        EXPECT_EQ(CurveSetTimeDerivative(set, &state, context, nullptr, 1.5, 0, 2.0, 3.0), 9.0);

        std::vector<double> values{7.0};
        // The array forms treat zero factors differently: the first derivative leaves the caller's
        // value in place, whereas the second derivative below overwrites it with 0. Reusing one
        // vector makes both visible.
        CurveSetFirstTimeDerivatives(set, &state, context, nullptr, 1.5, 0.0, values.data());
        EXPECT_EQ(values[0], 7.0);
        CurveSetFirstTimeDerivatives(set, &state, context, nullptr, 1.5, 2.0, values.data());
        EXPECT_EQ(values[0], 6.0);
        CurveSetSecondTimeDerivatives(set, &state, context, nullptr, 1.5, 0.0, 0.0, values.data());
        EXPECT_EQ(values[0], 0.0);
        CurveSetSecondTimeDerivatives(set, &state, context, nullptr, 1.5, 1.0, 2.0, values.data());
        EXPECT_EQ(values[0], 6.0);

        // With curvature: y = x², f' = 3 and f'' = 2 at 1.5.
        CurveSetData square({0, 1, 2}, {{0, 1, 4}}, KindCubic);
        square.Coef(0, 0) = {0, 2, 4};
        const CurveSet* sq = square.Build();
        EXPECT_DOUBLE_EQ(CurveSetSecondTimeDerivative(sq, &state, context, nullptr, 1.5, 2.0, 3.0), 3 * 3 + 2 * 4);
        // With ddx = 0 only the curvature term is left, so it must not be skipped together with
        // the slope term.
        EXPECT_DOUBLE_EQ(CurveSetTimeDerivative(sq, &state, context, nullptr, 1.5, 0, 2.0, 0.0), 2 * 4);
    EXPECT_DOUBLE_EQ(CurveSetColumnSecondDerivative(sq, &state, context, nullptr, 1.5, 0), 2.0);
        CurveSetSecondTimeDerivatives(sq, &state, context, nullptr, 1.5, 2.0, 3.0, values.data());
        EXPECT_DOUBLE_EQ(values[0], 3 * 3 + 2 * 4);
        // 1.5 lies right of x0 = 0, so nothing is mirrored and the result equals the plain second
        // time derivative. Here x, dx and ddx come before the set.
        EXPECT_DOUBLE_EQ(SymmetricCentreSecondTimeDerivative(1.5, 2.0, 3.0, sq, &state, context, nullptr), 3 * 3 + 2 * 4);
        EXPECT_DOUBLE_EQ(SymmetricCentreSecondTimeDerivative(1.5, 2.0, 0.0, sq, &state, context, nullptr), 2 * 4);

        // A first time derivative only for a set of exactly one curve.
        CurveSetData two({0, 1, 2}, {{0, 1, 4}, {0, 1, 4}}, KindLinear);
        EXPECT_EQ(CurveSetFirstTimeDerivative(two.Build(), &state, context, nullptr, 1.5, 2.0), 0.0);
    });
}

// Branches as offsets from centre curve 0, point-symmetric about x0 = 0.
struct ThreeCurves : Families {
    // Must come before set, whose initialiser calls Build on it.
    CurveSetData data{{0, 1, 2}, {{0, 1, 3}, {1, 2, 2}, {-1, -1, -2}}, KindLinear, FlagPointSymmetric};
    const CurveSet* set = data.Build();
};

TEST_F(ThreeCurves, MirroredBranchIsMinusTheOther) {
    Trapped(context, [&] {
        // Left of x0 branch 1 is taken from branch 2 at the mirror point: at -0.5 it is -(0.5 - 1)
        // = 0.5.
        double b1 = SymmetricBranch1Value(-1.0, set, &state, context);
        double b2 = SymmetricBranch2Value(1.0, set, &state, context);
        EXPECT_EQ(b2, 0.0);   // 1 - 1
        EXPECT_EQ(b1, -b2);
        EXPECT_EQ(SymmetricBranch1Value(-0.5, set, &state, context), -SymmetricBranch2Value(0.5, set, &state, context));
        // With 0 as second argument the result at -0.5 is minus branch 1 at 0.5, that is -(0.5 +
        // 1.5) = -2.
        EXPECT_EQ(SymmetricBranchValue(-0.5, 0, set, &state, context, nullptr),
                  -SymmetricBranch1Value(0.5, set, &state, context));
        // Slope keeps its sign: d/dx [-g(-x)] = g'(-x).
        EXPECT_EQ(SymmetricBranch1Derivative(-0.5, set, &state, context),
                  SymmetricBranch2Derivative(0.5, set, &state, context));
        EXPECT_EQ(SymmetricBranch1Value(1.5, set, &state, context), 2.0 + 2.0);
        // Centre slope 2 plus offset slope -1, as the second offset falls from -1 to -2 on this
        // interval.
        EXPECT_EQ(SymmetricBranch2Derivative(1.5, set, &state, context), 2.0 - 1.0);
    });
}

TEST_F(ThreeCurves, CentreOperations) {
    Trapped(context, [&] {
        double indicator = 0.0;
        EXPECT_EQ(SymmetricCentreValue(0.5, set, &state, context, &indicator), 0.5);
        // Mirrored: curve 0's point-symmetric value plus both branches' node-0 ordinates.
        EXPECT_EQ(SymmetricCentreValue(-0.5, set, &state, context, &indicator), -0.5 + 1.0 + -1.0);
        // Offsets that do not cancel, about x0 = 1: Y1 = 2 + 0.5, Y2 = -4 + 0.5 on a
        // centre 2·0.5 - y(1.5) = 0.25; at x0 itself nothing is mirrored.
        CurveSetData offsets{{1, 2, 3}, {{0.5, 1, 3}, {2, 2, 2}, {-4, -1, -2}}, KindLinear, FlagPointSymmetric};
        const CurveSet* o = offsets.Build();
        EXPECT_EQ(SymmetricCentreValue(0.5, o, &state, context, &indicator), 0.25 + 2.5 - 3.5);
        // Mirroring at x0 as well would add the offsets, 0.5 + 2.5 - 3.5 = -0.5, so the comparison
        // with x0 has to be strict.
        EXPECT_EQ(SymmetricCentreValue(1.0, o, &state, context, &indicator), 0.5);
        EXPECT_EQ(SymmetricBranch1Value(1.0, o, &state, context), 2.5);
        // A branch is simply negated, giving 1.75, while the centre curve is reflected about its
        // own first ordinate, 2 · 0.5 - y.
        EXPECT_EQ(SymmetricBranch1Value(0.5, o, &state, context), -(-2.5 + 0.75));   // minus branch 2 at 1.5
        // The node-0 ordinates added to the mirrored centre are constants, so the slope is curve
        // 0's own at 0.5.
        EXPECT_EQ(SymmetricCentreDerivative(-0.5, set, &state, context, &indicator), 1.0);
        EXPECT_EQ(SymmetricCentreFirstTimeDerivative(-0.5, 0.0, set, &state, context, nullptr), 0.0);
        EXPECT_EQ(SymmetricCentreFirstTimeDerivative(-0.5, 2.0, set, &state, context, nullptr), 2.0);
        EXPECT_EQ(SymmetricCentreSecondTimeDerivative(-0.5, 2.0, 3.0, set, &state, context, nullptr), 3.0);
        EXPECT_EQ(SymmetricCentreValue(0.5, nullptr, &state, context, nullptr), 0.0);
        EXPECT_EQ(SymmetricCentreValue(0.5, set, nullptr, context, nullptr), 0.0);
        // Slope 1 times ddx = 1 would give 1, so the 0 shows the effect of the null context.
        EXPECT_EQ(SymmetricCentreSecondTimeDerivative(0.5, 1.0, 1.0, set, &state, nullptr, nullptr), 0.0);
    });
}

}  // namespace
