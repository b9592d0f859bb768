/*
 * Tests evaluation of whole tables with one to three axes: values, partials, time derivatives,
 * event indicators and range queries. The first axis is evaluated along each needed line of values
 * with its own kind, and the results are then combined along the second and third axes, which are
 * linear or constant. Time derivatives combine the partials with the input rates by the chain
 * rule. Intervals live in the table's state, and a call that has nothing to compute returns 0
 * before it touches that state or the indicator array.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "CurveTestSupport.h"
#include "curves/TableMapInterface.h"

namespace {

struct TableMaps : ::testing::Test {
    CurveContext owned;
    RuntimeContext* context = owned.context;
};

// f(0,0) = 0, f(1,0) = 1, f(0,1) = 2, f(1,1) = 4 over [0, 1]², first axis fastest.
TableMapData Bilinear() { return TableMapData({0, 1}, {0, 1}, {}, {0, 1, 2, 4}); }

TEST_F(TableMaps, BilinearTable) {
    Trapped(context, [&] {
        TableMapData data = Bilinear();
        const TableMap* t = data.Build();
        auto run = [&](auto f) { return Trapped(context, f); };
        // The centre of the cell weights all four corners equally: (0 + 1 + 2 + 4)/4 = 1.75.
        EXPECT_DOUBLE_EQ(run([&] { return TableMapValue2D(0.5, 0.5, t, data.Ref(), nullptr, context); }), 1.75);
        // The u-slope is 1 on the line v = 0 and 2 on v = 1, so halfway it is 1.5; likewise the
        // v-slopes 2 and 3 average to 2.5.
        EXPECT_DOUBLE_EQ(run([&] { return TableMapPartials2D(t, data.Ref(), context, nullptr, 0.5, 0.5, 1, 0); }), 1.5);
        EXPECT_DOUBLE_EQ(run([&] { return TableMapPartials2D(t, data.Ref(), context, nullptr, 0.5, 0.5, 0, 1); }), 2.5);
        // With both selectors set, the first one wins in the two-axis call, so this is the
        // u-partial again. The three-axis call returns 0 for such a combination instead.
        EXPECT_DOUBLE_EQ(run([&] { return TableMapPartials2D(t, data.Ref(), context, nullptr, 0.5, 0.5, 1, 1); }), 1.5);
        EXPECT_EQ(run([&] { return TableMapPartials2D(t, data.Ref(), context, nullptr, 0.5, 0.5, 0, 0); }), 0.0);
        // A linear first axis has no curvature along u, but the mixed partial is the
        // change of the u-slope along v.
        EXPECT_EQ(run([&] { return TableMapSecondPartials2D(t, data.Ref(), context, nullptr, 0.5, 0.5, 1, 0); }), 0.0);
        double untouched[3] = {7, 7, 7};
        EXPECT_EQ(TableMapSecondPartials2D(t, data.Ref(), context, untouched, 0.5, 0.5, 1, 0), 0.0);
        EXPECT_EQ(untouched[0], 7.0);   // nothing prepared
        // For second partials, both selectors together mean the mixed one: 4 - 2 - 1 + 0 = 1.
        EXPECT_DOUBLE_EQ(run([&] { return TableMapSecondPartials2D(t, data.Ref(), context, nullptr, 0.5, 0.5, 1, 1); }),
                         1.0);
        EXPECT_EQ(run([&] { return TableMapSecondPartials2D(t, data.Ref(), context, nullptr, 0.5, 0.5, 0, 1); }), 0.0);
        // The last two arguments are the input rates: 1.5·1 + 2.5·2 = 6.5.
        EXPECT_DOUBLE_EQ(run([&] { return TableMapTimeDerivative2D(t, data.Ref(), context, nullptr, 0.5, 0.5, 1, 2); }),
                         6.5);
        // d²f/dt² = f_u·u'' + f_uu·u'² + 2·f_uv·u'·v' + f_v·v''.
        EXPECT_DOUBLE_EQ(
            run([&] { return TableMapSecondTimeDerivative2D(t, data.Ref(), context, nullptr, 0.5, 0.5, 1, 2, 0, 0); }),
            2.0 * 1.0 * 1 * 2);
        EXPECT_DOUBLE_EQ(
            run([&] { return TableMapSecondTimeDerivative2D(t, data.Ref(), context, nullptr, 0.5, 0.5, 0, 2, 0, 3); }),
            2.5 * 3);
        EXPECT_DOUBLE_EQ(
            run([&] { return TableMapSecondTimeDerivative2D(t, data.Ref(), context, nullptr, 0.5, 0.5, 1, 0, 4, 0); }),
            1.5 * 4);
        // The entry point takes the inputs last, whereas TableMapValue2D takes them first.
        EXPECT_EQ(TableMapValue2DEntry(t, data.Ref(), context, nullptr, 0.5, 0.5), 1.75);
    });
}

// A table at rest costs no evaluation: the indicators are not written.
TEST_F(TableMaps, TimeDerivativesAtRestEvaluateNothing) {
    Trapped(context, [&] {
        // The second slab is the first one plus 1, so the w-slope is 1 everywhere and the mixed
        // partials involving w vanish.
        TableMapData data({0, 1}, {0, 1}, {0, 1}, {0, 1, 2, 4, 1, 2, 3, 5});
        const TableMap* t = data.Build();
        double out[3] = {7, 7, 7};
        EXPECT_EQ(TableMapTimeDerivative2D(t, data.Ref(), context, out, 0.5, 0.5, 0, 0), 0.0);
        EXPECT_EQ(TableMapSecondTimeDerivative2D(t, data.Ref(), context, out, 0.5, 0.5, 0, 0, 0, 0), 0.0);
        EXPECT_EQ(TableMapTimeDerivative3D(t, data.Ref(), context, out, 0.5, 0.5, 0.5, 0, 0, 0), 0.0);
        EXPECT_EQ(TableMapSecondTimeDerivative3D(t, data.Ref(), context, out, 0.5, 0.5, 0.5, 0, 0, 0, 0, 0, 0), 0.0);
        EXPECT_EQ(out[0], 7.0);
        // A NaN derivative counts as moving.
        EXPECT_TRUE(std::isnan(TableMapTimeDerivative3D(t, data.Ref(), context, out, 0.5, 0.5, 0.5, 0, 0, std::nan(""))));
        EXPECT_NE(out[0], 7.0);
        // f = trilinear; df/dt by the chain rule.
        double fu = TableMapPartials3D(t, data.Ref(), context, nullptr, 0.5, 0.5, 0.5, 1, 0, 0);
        double fv = TableMapPartials3D(t, data.Ref(), context, nullptr, 0.5, 0.5, 0.5, 0, 1, 0);
        double fw = TableMapPartials3D(t, data.Ref(), context, nullptr, 0.5, 0.5, 0.5, 0, 0, 1);
        EXPECT_DOUBLE_EQ(fu, 1.5);
        EXPECT_DOUBLE_EQ(fw, (2.75 - 1.75));
        // With rates 1, 2, 3 this is 1.5 + 2·2.5 + 3·1 = 9.5.
        EXPECT_DOUBLE_EQ(TableMapTimeDerivative3D(t, data.Ref(), context, nullptr, 0.5, 0.5, 0.5, 1, 2, 3),
                         fu + 2 * fv + 3 * fw);
        double fvw = TableMapSecondPartials3D(t, data.Ref(), context, nullptr, 0.5, 0.5, 0.5, 0, 1, 1);
        double fuv = TableMapSecondPartials3D(t, data.Ref(), context, nullptr, 0.5, 0.5, 0.5, 1, 1, 0);
        double fuw = TableMapSecondPartials3D(t, data.Ref(), context, nullptr, 0.5, 0.5, 0.5, 1, 0, 1);
        // Here 1.5·4 + 2.5·5 + 1·6 = 24.5 comes from the second rates and 2·1·1·2 = 4 from the uv
        // term, 28.5 in all.
        EXPECT_DOUBLE_EQ(TableMapSecondTimeDerivative3D(t, data.Ref(), context, nullptr, 0.5, 0.5, 0.5, 1, 2, 3, 4, 5, 6),
                         fu * 4 + fv * 5 + fw * 6 + fuv * 2 * 1 * 2 + fuw * 2 * 1 * 3 + fvw * 2 * 2 * 3);
        // The three-axis call accepts exactly one selector; a pair does not fall back to the
        // first.
        EXPECT_EQ(TableMapPartials3D(t, data.Ref(), context, out, 0.5, 0.5, 0.5, 1, 1, 0), 0.0);
    EXPECT_EQ(TableMapPartials3D(t, data.Ref(), context, out, 0.5, 0.5, 0.5, 1, 0, 1), 0.0);
    EXPECT_EQ(TableMapPartials3D(t, data.Ref(), context, out, 0.5, 0.5, 0.5, 0, 1, 1), 0.0);
    // A linear first axis has no curvature along u: nothing is prepared.
    double untouched[3] = {7, 7, 7};
    EXPECT_EQ(TableMapSecondPartials3D(t, data.Ref(), context, untouched, 0.5, 0.5, 0.5, 1, 0, 0), 0.0);
    EXPECT_EQ(untouched[0], 7.0);

        // With curvature along u and every mixed partial non-zero (a cubic first
        // axis, slabs that are not shifted copies), each term of the chain rule counts.
        TableMapData curved({0, 1, 2}, {0, 1}, {0, 1}, {0, 1, 4, 2, 3, 9, 1, 5, 2, 4, 0, 7});
        curved.axes[0] = {KindCubic, 0};
        const double slopes[4][3] = {{0.5, -1, 2}, {1, 0.5, -3}, {-2, 1, 0.5}, {0, 2, 1}};
        // Coefficients are stored per line along the first axis. Two v and two w breakpoints give
        // four lines, with v running fastest.
        for (std::size_t l = 0; l < 4; ++l) curved.Coef(l, 0) = {slopes[l][0], slopes[l][1], slopes[l][2]};
        const TableMap* c = curved.Build();
        const double u = 0.7, v = 0.4, w = 0.3;
        auto p1 = [&](int a, int b, int cc) { return TableMapPartials3D(c, curved.Ref(), context, nullptr, u, v, w, a, b, cc); };
        auto p2 = [&](int a, int b, int cc) {
            return TableMapSecondPartials3D(c, curved.Ref(), context, nullptr, u, v, w, a, b, cc);
        };
        const double gu = p1(1, 0, 0), gv = p1(0, 1, 0), gw = p1(0, 0, 1);
        const double guu = p2(1, 0, 0), guv = p2(1, 1, 0), guw = p2(1, 0, 1), gvw = p2(0, 1, 1);
        // A partial that happened to be 0 would hide a missing term in the sums below, so each one
        // is required to count.
        for (double term : {guu, guv, guw, gvw}) EXPECT_NE(term, 0.0);
        EXPECT_EQ(p2(0, 1, 0), 0.0);   // along the linear axes there is no curvature
        EXPECT_EQ(p2(0, 0, 1), 0.0);
        EXPECT_NEAR(TableMapSecondTimeDerivative3D(c, curved.Ref(), context, nullptr, u, v, w, 1, 2, 3, 4, 5, 6),
                    gu * 4 + gv * 5 + gw * 6 + guu * 1 * 1 + guv * 2 * 1 * 2 + guw * 2 * 1 * 3 + gvw * 2 * 2 * 3, 1e-12);
        // With u at rest and no second rates, just the vw term is left: 2·2·3 = 12 times gvw. It
        // must not be skipped because the first rate is 0.
        EXPECT_NEAR(TableMapSecondTimeDerivative3D(c, curved.Ref(), context, nullptr, u, v, w, 0, 2, 3, 0, 0, 0),
                    gvw * 2 * 2 * 3, 1e-12);
        // The same along the first slab as a table of two axes.
        TableMapData flat({0, 1, 2}, {0, 1}, {}, {0, 1, 4, 2, 3, 9});
        flat.axes[0] = {KindCubic, 0};
        for (std::size_t l = 0; l < 2; ++l) flat.Coef(l, 0) = {slopes[l][0], slopes[l][1], slopes[l][2]};
        const TableMap* f = flat.Build();
        const double fu2 = TableMapPartials2D(f, flat.Ref(), context, nullptr, u, v, 1, 0);
        const double fv2 = TableMapPartials2D(f, flat.Ref(), context, nullptr, u, v, 0, 1);
        const double fuu2 = TableMapSecondPartials2D(f, flat.Ref(), context, nullptr, u, v, 1, 0);
        const double fuv2 = TableMapSecondPartials2D(f, flat.Ref(), context, nullptr, u, v, 1, 1);
        EXPECT_NE(fuu2, 0.0);
        EXPECT_NEAR(TableMapSecondTimeDerivative2D(f, flat.Ref(), context, nullptr, u, v, 1, 2, 4, 5),
                    fu2 * 4 + fuu2 * 1 * 1 + fuv2 * 2 * 1 * 2 + fv2 * 5, 1e-12);
    });
}

TEST_F(TableMaps, TwoAxisIndicators) {
    Trapped(context, [&] {
        TableMapData data({0, 1, 2}, {10, 20}, {}, {0, 1, 2, 3, 4, 5});
        const TableMap* t = data.Build();
        double out[3] = {0, 0, 9};
        Trapped(context, [&] { return TableMapValue2D(1.5, 12.5, t, data.Ref(), out, context); });
        // On u, 1.5 lies in interval 1, whose sign is negative: -(0.5·0.5). On v the product is
        // (12.5 - 10)·(20 - 12.5) = 18.75.
        EXPECT_DOUBLE_EQ(out[0], -0.25);
        EXPECT_DOUBLE_EQ(out[1], 18.75);
        // A two-axis evaluation leaves the third slot as it was.
        EXPECT_EQ(out[2], 9.0);
        // The interface entry writes the same.
        double again[3] = {0, 0, 9};
        EXPECT_EQ(TableMapValue2DEntry(t, data.Ref(), context, again, 1.5, 12.5),
                  TableMapValue2D(1.5, 12.5, t, data.Ref(), out, context));
        EXPECT_EQ(again[0], out[0]);
        EXPECT_EQ(again[1], out[1]);
        // A cubic second axis is linear with the product indicator; a cubic first
        // axis gives 1.
        data.axes = {TableAxisDescriptor{KindCubic, 0}, TableAxisDescriptor{KindCubic, 0}, TableAxisDescriptor{}};
        t = data.Build();
        // The weight along v is (12.5 - 10)/10 = 0.25, so a linear blend of the two lines must
        // match. The reference calls pass no indicator array and leave the checked slots alone.
        EXPECT_DOUBLE_EQ(TableMapValue2D(1.5, 12.5, t, data.Ref(), out, context),
                         TableMapValue2D(1.5, 10.0, t, data.Ref(), nullptr, context) * 0.75 +
                             TableMapValue2D(1.5, 20.0, t, data.Ref(), nullptr, context) * 0.25);
        EXPECT_EQ(out[0], 1.0);
        EXPECT_DOUBLE_EQ(out[1], 18.75);
    });
}

// One line along the second axis: v is not read, its indicator not written, and
// the curvature along u is still evaluated on that line.
TEST_F(TableMaps, SingleLineTable) {
    Trapped(context, [&] {
        TableMapData data({0, 1, 2}, {5}, {}, {0, 1, 4});
        data.axes[0] = {KindCubic, 0};
        data.Coef(0, 0) = {0, 2, 4};   // y = x² exactly
        const TableMap* t = data.Build();
        double out[3] = {9, 9, 9};
        // An input this large would spoil any interpolation along v, so the exact 1.5² shows that
        // it is ignored.
        EXPECT_DOUBLE_EQ(TableMapValue2D(1.5, 1e300, t, data.Ref(), out, context), 2.25);
        EXPECT_EQ(out[1], 9.0);
        EXPECT_DOUBLE_EQ(Trapped(context, [&] { return TableMapSecondPartials2D(t, data.Ref(), context, out, 1.5, 7, 1, 0); }),
                         2.0);
        // Partials across an axis with one breakpoint are 0, never 0/0.
        EXPECT_EQ(Trapped(context, [&] { return TableMapPartials2D(t, data.Ref(), context, out, 1.5, 7, 0, 1); }), 0.0);
        EXPECT_EQ(Trapped(context, [&] { return TableMapSecondPartials2D(t, data.Ref(), context, out, 1.5, 7, 1, 1); }),
                  0.0);
        TableMapData slab({0, 1, 2}, {5, 6}, {3}, {0, 1, 4, 0, 1, 4});
        const TableMap* s = slab.Build();
        EXPECT_EQ(Trapped(context, [&] { return TableMapPartials3D(s, slab.Ref(), context, out, 1.5, 5.5, 3, 0, 0, 1); }),
                  0.0);
        EXPECT_EQ(Trapped(context, [&] { return TableMapSecondPartials3D(s, slab.Ref(), context, out, 1.5, 5.5, 3, 0, 1, 1); }),
                  0.0);
        // The first axis is linear in this table, so 1.5 gives (1 + 4)/2 = 2.5 and not the 2.25 of
        // the cubic above. The two lines are equal, and w = 100 plays no part.
        EXPECT_DOUBLE_EQ(TableMapValue3D(s, slab.Ref(), context, out, 1.5, 5.5, 100.0), 2.5);
        TableMapData point({4}, {}, {}, {3});
        // With a single breakpoint the sole value holds at any input, however far away.
        EXPECT_EQ(TableMapValue1D(100.0, point.Build(), point.Ref(), out, context), 3.0);
    });
}

TEST_F(TableMaps, ConstantSecondAxisHasNoSlopeAlongIt) {
    Trapped(context, [&] {
        TableMapData data({0, 1}, {0, 1, 2}, {}, {0, 1, 2, 4, 3, 9});
        data.axes[1] = {KindConstant, 0};
        const TableMap* t = data.Build();
        // At v = 1.5 a constant axis uses the line at v = 1, with values 2 and 4, so the middle is
        // 3 and the u-slope further down is 2.
        EXPECT_EQ(TableMapValue2D(0.5, 1.5, t, data.Ref(), nullptr, context), 3.0);
        EXPECT_EQ(TableMapPartials2D(t, data.Ref(), context, nullptr, 0.5, 1.5, 0, 1), 0.0);
        // The line does not change with v inside an interval, so neither does its u-slope, and the
        // mixed partial is 0.
        EXPECT_EQ(TableMapSecondPartials2D(t, data.Ref(), context, nullptr, 0.5, 1.5, 1, 1), 0.0);
        EXPECT_EQ(TableMapPartials2D(t, data.Ref(), context, nullptr, 0.5, 1.5, 1, 0), 2.0);
        // A linear second axis keeps its secant while extrapolating and while mirrored.
        data.axes[1] = {KindLinear, FlagExtrapolate | FlagPointSymmetric};
        t = data.Build();
        // At u = 0.5 the three lines have the values 0.5, 3 and 6, so past the end the last secant
        // 6 - 3 applies.
        EXPECT_DOUBLE_EQ(TableMapPartials2D(t, data.Ref(), context, nullptr, 0.5, 3.0, 0, 1), 6.0 - 3.0);
        // The input -0.5 is mirrored to 0.5, in the first interval. Reflection through a point
        // negates both the offset and the change in value, so the slope keeps its sign.
        EXPECT_DOUBLE_EQ(TableMapPartials2D(t, data.Ref(), context, nullptr, 0.5, -0.5, 0, 1), 3.0 - 0.5);
    });
}

// A point-symmetric axis reflects the table through its first breakpoint:
// f(first - d) = 2·f(first) - f(first + d), along each of the three axes.
TEST_F(TableMaps, MirroredAxesReflectThroughTheFirstBreakpoint) {
    Trapped(context, [&] {
        TableMapData data({0, 1, 2.5}, {10, 20, 35}, {-1, 1, 2}, {});
        // The values are irregular so that the identity cannot hold through a symmetry in the
        // data. They must be filled in before Build.
        for (int i = 0; i < 27; ++i) data.y.push_back(std::sin(0.9 * i) * 2 + i % 5);
        for (auto& a : data.axes) a.flagBits = FlagExtrapolate | FlagPointSymmetric;
        data.axes[0].kindCode = KindCubic;
        for (std::size_t l = 0; l < data.lines.size(); ++l) data.Coef(l, 0) = {0.3, -0.2 * l, 0.7};
        const TableMap* t = data.Build();
        auto f = [&](double u, double v, double w) {
            return Trapped(context, [&] { return TableMapValue3D(t, data.Ref(), context, nullptr, u, v, w); });
        };
        const double u = 0.7, v = 26.0, w = 1.4;
        // The two distances reach the first and the second interval on the u and v axes: mirrored
        // offsets along v are 3.2 and 15.2, against an interval length of 10.
        for (double d : {0.4, 1.9}) {
            EXPECT_NEAR(f(-d, v, w), 2 * f(0, v, w) - f(d, v, w), 1e-12) << d;
            EXPECT_NEAR(f(u, 10 - 8 * d, w), 2 * f(u, 10, w) - f(u, 10 + 8 * d, w), 1e-12) << d;
            EXPECT_NEAR(f(u, v, -1 - d), 2 * f(u, v, -1) - f(u, v, -1 + d), 1e-12) << d;
        }
        auto g = [&](double u, double v) {
            return Trapped(context, [&] { return TableMapValue2D(u, v, t, data.Ref(), nullptr, context); });
        };
        // The two-axis call works on a three-axis table as well. 3 lies 7 below the first
        // breakpoint 10, so it mirrors to 17.
        EXPECT_NEAR(g(u, 3.0), 2 * g(u, 10) - g(u, 17.0), 1e-12);
    });
}

// Corner kinds on the second and third axes interpolate linearly; a code that is
// no kind gives the value at the interval's first breakpoint.
TEST_F(TableMaps, CornerKindsOnLaterAxesAreLinear) {
    Trapped(context, [&] {
        // At the point used, slab 0 gives 1.75 and slab 1 gives 2.75, and w = 1 is halfway between
        // them. Each expected value shows which axes were blended: 2.25 means both, 1.75 the
        // second alone.
        TableMapData data({0, 1}, {0, 1}, {0, 2}, {0, 1, 2, 4, 1, 2, 3, 5});
        struct {
            std::int32_t second, third;
            double value;
        } cases[] = {
            {KindHyperbolicCorner, KindParabolicCorner, (1.75 + 2.75) / 2},
            {KindCircularCorner, 0, 1.75},            // slab 0 only
            {7, KindHyperbolicCorner, (0.5 + 1.5) / 2},   // the line at v = 0 of each slab
            {-1, 9, 0.5},
        };
        for (auto c : cases) {
            data.axes = {TableAxisDescriptor{KindLinear, 0}, TableAxisDescriptor{c.second, 0},
                         TableAxisDescriptor{c.third, 0}};
            const TableMap* t = data.Build();
            double out[3];
            EXPECT_DOUBLE_EQ(Trapped(context, [&] { return TableMapValue3D(t, data.Ref(), context, out, 0.5, 0.5, 1.0); }),
                             c.value)
                << c.second << " " << c.third;
            // The indicators of the later axes are distance products even for codes that are no
            // kind: 0.5·0.5 along v and 1·1 along w.
            EXPECT_DOUBLE_EQ(out[1], 0.25);
            EXPECT_DOUBLE_EQ(out[2], 1.0);
        }
    });
}

TEST_F(TableMaps, MissingPartsAndEmptyAxesGiveZero) {
    Trapped(context, [&] {
        TableMapData data = Bilinear();
        const TableMap* t = data.Build();
        // The state is passed as a pointer to a pointer, so both levels can be null, and both
        // cases are tried.
        TableMapState* none = nullptr;
        double out[3] = {7, 7, 7};
        EXPECT_EQ(TableMapValue2D(0.5, 0.5, nullptr, data.Ref(), out, context), 0.0);
        EXPECT_EQ(TableMapValue2D(0.5, 0.5, t, nullptr, out, context), 0.0);
        EXPECT_EQ(TableMapValue2D(0.5, 0.5, t, &none, out, context), 0.0);
        EXPECT_EQ(TableMapPartials2D(t, data.Ref(), nullptr, out, 0.5, 0.5, 1, 0), 0.0);
        // A three-axis call on a table with an empty third axis has nothing to evaluate.
        EXPECT_EQ(TableMapSecondPartials3D(t, data.Ref(), context, out, 0.5, 0.5, 0.5, 1, 1, 0), 0.0);   // N2 = 0
        EXPECT_EQ(TableMapTimeDerivative2D(t, data.Ref(), nullptr, out, 0.5, 0.5, 1, 1), 0.0);
        EXPECT_EQ(out[0], 7.0);
        // The refused calls must not have cached an interval either; otherwise a later held
        // evaluation would start from it.
        EXPECT_EQ(data.state.axes[0].cachedInterval, -1);
        TableMapData empty({}, {0, 1}, {0, 1}, {});
        const TableMap* e = empty.Build();
        EXPECT_EQ(TableMapValue2D(0.5, 0.5, e, empty.Ref(), out, context), 0.0);
        EXPECT_EQ(TableMapValue3D(e, empty.Ref(), context, out, 0.5, 0.5, 0.5), 0.0);
        EXPECT_EQ(TableMapPartials3D(e, empty.Ref(), context, out, 0.5, 0.5, 0.5, 1, 0, 0), 0.0);
        // Unlike the single-axis indicator function, which writes 1 for an empty axis, the table
        // calls write nothing.
        EXPECT_EQ(out[0], 7.0);
    });
}

TEST_F(TableMaps, Accessors) {
    Trapped(context, [&] {
        TableMapData data({0, 1, 2}, {10, 20}, {}, {0, 1, 2, 3, 4, 5});
        const TableMap* t = data.Build();
        EXPECT_EQ(TableMapFirstAbscissa(t, 1), 10.0);
        EXPECT_EQ(TableMapFirstAbscissa(t, 0), 0.0);
        EXPECT_EQ(TableMapLastAbscissa(t, 0), 2.0);
        // The two ends treat an empty axis differently: the last abscissa is -DBL_MAX, but the
        // first is 0.
        EXPECT_EQ(TableMapLastAbscissa(t, 2), -DBL_MAX);   // no breakpoints
        EXPECT_EQ(TableMapFirstAbscissa(t, 2), 0.0);
        EXPECT_EQ(TableMapLastAbscissa(t, 3), -DBL_MAX);
        // A bad axis index or a missing table gives DBL_MAX as the first abscissa, greater than
        // the last one, so the range reads as inverted.
        EXPECT_EQ(TableMapFirstAbscissa(t, 3), DBL_MAX);
        EXPECT_EQ(TableMapFirstAbscissa(nullptr, 0), DBL_MAX);
        EXPECT_EQ(TableMapAxisSize(t, 0), 3);
        EXPECT_EQ(TableMapAxisSize(t, -1), 0);
        EXPECT_EQ(TableMapAxisSize(nullptr, 0), 0);
        EXPECT_EQ(TableMapAbscissa(t, 0, 2), 2.0);
        // An index equal to the axis size is already out of range. The 0 returned cannot be told
        // from a real abscissa of 0, so callers have to check the size themselves.
        EXPECT_EQ(TableMapAbscissa(t, 0, 3), 0.0);
        EXPECT_EQ(TableMapAbscissa(t, 0, -1), 0.0);
        EXPECT_EQ(TableMapAbscissa(t, 2, 0), 0.0);
        EXPECT_EQ(TableMapAbscissa(t, 5, 0), 0.0);
    });
}

// Axes of one and two breakpoints in every kind and continuation: nothing is read
// outside the data (checked by the sanitizers).
TEST_F(TableMaps, SmallAxesStayInsideTheirData) {
    Trapped(context, [&] {
        for (CurveKind kind : {KindLinear, KindCubic, KindConstant, KindHyperbolicCorner, KindCircularCorner,
                               KindParabolicCorner})
            for (std::uint8_t flags : {0, 1, 2, 4, 5})
                for (std::size_t n : {1u, 2u}) {
                    std::vector<double> x = n == 1 ? std::vector<double>{1.0} : std::vector<double>{1.0, 2.0};
                    // All three axes share the same breakpoints, so the table needs n³ values and
                    // n² lines of coefficients.
                    std::vector<double> y(n * n * n, 1.0);
                    TableMapData data(x, x, x, y);
                    data.axes = {TableAxisDescriptor{kind, flags}, TableAxisDescriptor{kind, flags},
                                 TableAxisDescriptor{kind, flags}};
                    for (std::size_t l = 0; l < n * n; ++l) {
                        // Slot 2 is the half-width when the kind is parabolic; a non-zero entry
                        // makes the blend itself run.
                        data.Coef(l, 2).assign(n, 0.1);
                        data.Coef(l, 4).assign(n, 1.0);
                    }
                    const TableMap* t = data.Build();
                    // The points lie before, on, between and past the breakpoints, so end
                    // intervals and mirrored inputs are reached as well.
                    for (double at : {0.0, 1.0, 1.5, 2.0, 3.5})
                        for (std::uint8_t event : {0, 1}) {
                            // The call without an event comes first at each point, so from the
                            // second point on it works with the interval cached at the previous
                            // one.
                            context->eventMode = event;
                            double out[3];
                            Trapped(context, [&] {
                                // The results are not compared with anything: the test passes if
                                // the evaluations complete without an access outside the arrays.
                                double r = TableMapValue3D(t, data.Ref(), context, out, at, at, at);
                                r += TableMapSecondTimeDerivative3D(t, data.Ref(), context, out, at, at, at, 1, 1, 1, 1, 1, 1);
                                r += TableMapSecondTimeDerivative2D(t, data.Ref(), context, out, at, at, 1, 1, 1, 1);
                                return r;
                            });
                        }
                }
    });
}

}  // namespace
