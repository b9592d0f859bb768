/*
 * Pins the numeric kernels for a single curve segment or corner against values worked out by hand.
 * A view bundles the breakpoints, the coefficient arrays and a cache entry for the scale S, which
 * is the value range divided by the breakpoint range; the first request fills the entry, and later
 * ones read it. The corner value kernels return a height relative to the node, so a caller has to
 * add the node's own value, while the cubic kernels return the full value. Kernel calls run inside
 * Trapped on a context, and concurrent threads need a context each.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "CurveTestSupport.h"
#include "curves/SegmentKernels.h"

namespace {

TEST(SegmentKernels, GuardedDifferenceKeepsAwayFromZero) {
    CurveContext owned;
    Trapped(owned.context, [&] {
        // The difference is second minus first. When it is too small, a floor takes its place that
        // shrinks with the operands, 2.2e-15 at 1 but 4.9e-30 at 0, so equal breakpoints do not
        // produce a zero divisor.
        EXPECT_EQ(GuardedDifference(0.0, 0.0), 4.930380657631324e-30);
        EXPECT_EQ(GuardedDifference(1.0, 3.0), 2.0);
        EXPECT_EQ(GuardedDifference(1.0, 1.0), 2.220446049250313e-15);
        // A tiny negative difference keeps its sign.
        EXPECT_LT(GuardedDifference(1.0, std::nextafter(1.0, 0.0)), 0.0);
        // The true difference is about -1.1e-16, smaller in size than the floor, so it is widened
        // to the floor with its minus sign kept.
        EXPECT_EQ(GuardedDifference(1.0, std::nextafter(1.0, 0.0)), -2.220446049250313e-15);
    });
}

TEST(SegmentKernels, ScaleIsCachedAndOneForFlatOrMissing) {
    CurveContext owned;
    Trapped(owned.context, [&] {
        double x[] = {0.0, 1.0, 4.0};
        double y[] = {2.0, 2.0, 2.0};
        double z[] = {1.0, -1.0, 5.0};
        SegmentScaleCache entry{};
        SegmentView flat{3, x, y, nullptr, &entry};
        // A value range of 0 would give a scale of 0 and wipe out slopes multiplied by it, so 1 is
        // used, and the entry is still marked as filled.
        EXPECT_EQ(SegmentScale(&flat), 1.0);
        EXPECT_TRUE(entry.valid);
        SegmentScaleCache second{};
        SegmentView slope{3, x, z, nullptr, &second};
        // The values span 5 - -1 = 6 over a breakpoint range of 4, hence 1.5.
        EXPECT_EQ(SegmentScale(&slope), 1.5);
        // Filled once: later data changes do not matter.
        z[2] = 100.0;
        // A fresh computation would now give 101/4 = 25.25, so changed values need a new entry.
        EXPECT_EQ(SegmentScale(&slope), 1.5);
        // Over the breakpoints' own range: (5 - -1)/(5 - 1).
        double shiftedX[] = {1.0, 2.0, 5.0};
        double shiftedY[] = {1.0, -1.0, 5.0};
        SegmentScaleCache third{};
        SegmentView shifted{3, shiftedX, shiftedY, nullptr, &third};
        EXPECT_EQ(SegmentScale(&shifted), 1.5);
        SegmentView noEntry{3, x, z, nullptr, nullptr};
        // Without an entry the scale is 1 whatever the data, here not 25.25.
        EXPECT_EQ(SegmentScale(&noEntry), 1.0);
        EXPECT_EQ(SegmentScale(nullptr), 1.0);
    });
}

// Several instances evaluating one fresh corner curve fill the shared entry once
// and all see the same scale.
TEST(SegmentKernels, ScaleEntryFilledFromManyThreads) {
    CurveContext owned;
    Trapped(owned.context, [&] {
        double x[] = {0.0, 1.0, 2.0};
        double y[] = {0.0, 3.0, 1.0};
        double sl[] = {-1.0, -1.0, -1.0}, sr[] = {1.0, 1.0, 1.0}, w[] = {0.2, 0.2, 0.2};
        SegmentData data{sl, sr, w, nullptr, nullptr, nullptr, nullptr};
        for (int round = 0; round < 20; ++round) {
            // A new entry per round repeats the race for the first fill; a reused one would be
            // contested in round one only.
            SegmentScaleCache entry{};
            SegmentView view{3, x, y, &data, &entry};
            double results[8];
            CurveContext contexts[8];   // each thread has its own guarded frame
            std::vector<std::thread> threads;
            for (int t = 0; t < 8; ++t)
                threads.emplace_back([&, t] {
                    // Node 2 lies at x = 2 with half-width 0.2, so 1.5 is on its left line, of
                    // slope -1 times S = 3/2. A thread reading the entry before its scale was
                    // stored would miss -1.5.
                    results[t] = Trapped(contexts[t].context, [&] { return ParabolicCornerDerivative(&view, 1.5, 2, 2.0); });
                });
            // The joins must come before the results are read and before the view and entry leave
            // scope.
            for (auto& t : threads) t.join();
            for (double r : results) EXPECT_EQ(r, -1.5);
        }
    });
}

TEST(SegmentKernels, CubicForms) {
    CurveContext owned;
    Trapped(owned.context, [&] {
        double x[] = {1.0, 3.0};
        double y[] = {2.0, 6.0};
        double slopes[] = {2.0, 2.0};   // equal to the secant
        SegmentData hermite{slopes, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        // 0.0 and 4.5 lie outside [1, 3]: the segment's polynomial is continued there, not
        // clamped.
        for (double at : {0.0, 1.0, 1.7, 3.0, 4.5}) {
            EXPECT_DOUBLE_EQ(CubicSegmentValue(at, 0, x, y, &hermite, false, nullptr, false), 2.0 + 2.0 * (at - 1.0));
            EXPECT_DOUBLE_EQ(CubicSegmentDerivative(at, 0, x, y, &hermite, false, nullptr, false), 2.0);
            // The terms cancel only up to rounding, so the comparison with 0 needs an absolute
            // tolerance.
            EXPECT_NEAR(CubicSegmentSecondDerivative(at, 0, x, y, &hermite, false), 0.0, 1e-14);
        }
        double moments[] = {0.5, -0.25};
        SegmentData moment{moments, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        // With the flag set, the first coefficient array holds second derivatives divided by 6: a
        // stored 0.5 means a curvature of 3.
        EXPECT_DOUBLE_EQ(CubicSegmentSecondDerivative(1.0, 0, x, y, &moment, true), 6.0 * 0.5);
        EXPECT_DOUBLE_EQ(CubicSegmentSecondDerivative(3.0, 0, x, y, &moment, true), 6.0 * -0.25);
        double zero[] = {0.0, 0.0};
        SegmentData straight{zero, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        EXPECT_DOUBLE_EQ(CubicSegmentValue(2.5, 0, x, y, &straight, true, nullptr, false), 5.0);
        // Both forms pass through their nodes.
        EXPECT_DOUBLE_EQ(CubicSegmentValue(1.0, 0, x, y, &moment, true, nullptr, false), 2.0);
        EXPECT_DOUBLE_EQ(CubicSegmentValue(3.0, 0, x, y, &moment, true, nullptr, false), 6.0);
        // Missing coefficients or breakpoints give 0, not the node value or the secant.
        EXPECT_EQ(CubicSegmentValue(2.0, 0, x, y, nullptr, false, nullptr, false), 0.0);
        EXPECT_EQ(CubicSegmentValue(2.0, 0, nullptr, y, &moment, false, nullptr, false), 0.0);
    });
}

TEST(SegmentKernels, CornerIdentities) {
    CurveContext owned;
    Trapped(owned.context, [&] {
        double x[] = {0.0, 1.0, 2.0};
        double y[] = {0.0, 2.0, 0.0};   // S = 1
        // Hyperbola joining slopes (a - e) = -1 and (a + e) = 1: c = b(b - 1)d².
        const double b = 2.0, d = 0.25;
        double a[] = {0, 0, 0}, bb[] = {b, b, b}, c[] = {b * (b - 1) * d * d, 0, b * (b - 1) * d * d}, dd[] = {d, d, d},
               e[] = {1, 1, 1};
        // The middle node is the one evaluated below, so it needs the same c = 2·1·0.0625 = 0.125
        // as its neighbours.
        c[1] = c[0];
        SegmentData hyperbola{a, bb, c, dd, e, nullptr, nullptr};
        SegmentScaleCache s1{};
        SegmentView hv{3, x, y, &hyperbola, &s1};
        for (double v : {-d, d}) {
            double rounded = HyperbolicCornerValue(&hv, 1.0 + v, 1, 1.0);
            double line = std::fabs(v);
            EXPECT_NEAR(rounded, line, 1e-15);
            // A step just past the window edge must agree with the line too, which shows that the
            // value does not jump there.
            EXPECT_NEAR(HyperbolicCornerValue(&hv, 1.0 + v * 1.0000001, 1, 1.0), std::fabs(v) * 1.0000001, 1e-12);
        }
        // Parabolic blend at the node: (s_r - s_l)·S·w/4 above the node, slope the mean.
        double sl[] = {-1, -1, -1}, sr[] = {3, 3, 3}, w[] = {0.5, 0.5, 0.5};
        SegmentData blend{sl, sr, w, nullptr, nullptr, nullptr, nullptr};
        SegmentScaleCache s2{};
        SegmentView pv{3, x, y, &blend, &s2};
        EXPECT_DOUBLE_EQ(ParabolicCornerValue(&pv, 1.0, 1, 1.0), 4.0 * 0.5 / 4.0);
        EXPECT_DOUBLE_EQ(ParabolicCornerDerivative(&pv, 1.0, 1, 1.0), 1.0);
        // The window edges lie on the lines.
        EXPECT_DOUBLE_EQ(ParabolicCornerValue(&pv, 0.5, 1, 1.0), 0.5);
        EXPECT_DOUBLE_EQ(ParabolicCornerValue(&pv, 1.5, 1, 1.0), 1.5);
        // The edge itself counts as outside the window, so the curvature is already 0; inside it
        // is (s_r - s_l)·S/(2w) = 4.
        EXPECT_EQ(ParabolicCornerSecondDerivative(&pv, 1.5, 1, 1.0), 0.0);
        EXPECT_DOUBLE_EQ(ParabolicCornerSecondDerivative(&pv, 1.1, 1, 1.0), 4.0 / 1.0);
        // Circular arc with slopes equal within 10·DBL_EPSILON: the value is the left
        // line, the first derivative still the arc's.
        const double slope = 1.0, nearly = 1.0 + 4.0 * 2.220446049250313e-16;
        double cl[] = {slope, slope, slope}, cr[] = {nearly, nearly, nearly}, cx[] = {0, 0, 0}, cy[] = {-1, -1, -1},
               r2[] = {1, 1, 1}, xs[] = {-0.5, -0.5, -0.5}, xe[] = {0.5, 0.5, 0.5};
        SegmentData arc{cl, cr, cx, cy, r2, xs, xe};
        SegmentScaleCache s3{};
        SegmentView av{3, x, y, &arc, &s3};
        // The arc would give about 1 - sqrt(0.96) - 1 here, far from 0.2, so this tells the two
        // branches apart.
        EXPECT_DOUBLE_EQ(CircularCornerValue(&av, 1.2, 1, 1.0), 0.2 * slope);
        EXPECT_DOUBLE_EQ(CircularCornerDerivative(&av, 1.2, 1, 1.0), 0.2 / std::sqrt(1.0 - 0.04));
        EXPECT_GT(CircularCornerSecondDerivative(&av, 1.2, 1, 1.0), 0.0);
        // An arc whose centre lies off the node: (c_y - sqrt(r2 - (x - x_j - c_x)²))·S.
    double al[] = {-1, -1, -1}, ar[] = {1, 1, 1}, ax[] = {0.1, 0.1, 0.1}, ay[] = {1, 1, 1}, ar2[] = {1, 1, 1},
           as[] = {-0.6, -0.6, -0.6}, ae[] = {0.8, 0.8, 0.8};
    SegmentData offCentre{al, ar, ax, ay, ar2, as, ae};
    SegmentScaleCache s4{};
    SegmentView ov{3, x, y, &offCentre, &s4};
    // The offset from the node is 0.2 but from the centre 0.1, so the height is 1 - sqrt(0.99),
    // about 0.005.
    EXPECT_DOUBLE_EQ(CircularCornerValue(&ov, 1.2, 1, 1.0), 1.0 - std::sqrt(1.0 - 0.1 * 0.1));
    // Beyond the arc's ends, the lines through the node.
        EXPECT_DOUBLE_EQ(CircularCornerValue(&av, 0.3, 1, 1.0), -0.7 * slope);
        EXPECT_DOUBLE_EQ(CircularCornerValue(&av, 1.8, 1, 1.0), 0.8 * nearly);
        // Missing coefficients read as 0; a node past the view reads nothing.
        SegmentView bare{3, x, y, nullptr, nullptr};
        EXPECT_EQ(ParabolicCornerValue(&bare, 1.5, 1, 1.0), 0.0);
        // The view has 3 breakpoints, so node 7 must be rejected before the coefficient arrays are
        // indexed.
        EXPECT_EQ(HyperbolicCornerDerivative(&hv, 5.0, 7, 5.0), 0.0);
        EXPECT_EQ(HyperbolicCornerValue(nullptr, 1.0, 1, 1.0), 0.0);
    });
}

}  // namespace
