/*
 * Checks the cubic coefficients that the spline builders return and the search for the interval in
 * which an input lies. The tests evaluate the segments themselves: with d the distance from the
 * left point, y = y0 + ((c0 * d + c1) * d + c2) * d, so a wrong order or offset of the
 * coefficients shows up as a wrong curve. The builders take a row-major matrix with the abscissas
 * in its first column and return an array that the caller has to free.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "TableTestSupport.h"
#include "tables/SplineCoefficients.h"

namespace {

// The coefficient arrays are released with std::free, so the default delete of unique_ptr would
// not match.
struct SplineDeleter {
    void operator()(double* p) const { std::free(p); }
};
using SplinePtr = std::unique_ptr<double, SplineDeleter>;

// Tangent at point i of a one-column spline: the linear coefficient of the
// segment starting there (or the end slope of the last segment).
double Tangent(const double* s, const std::vector<double>& table, size_t n, size_t i)
{
    if (i + 1 < n) {
        return s[i * 3 + 2];
    }
    // The last point starts no segment, so its slope is the derivative 3 c0 h^2 + 2 c1 h + c2 at
    // the right end of segment n - 2. This needs n >= 2 and a table of exactly two columns.
    const double h = table[(n - 1) * 2] - table[(n - 2) * 2];
    const double* c = s + (n - 2) * 3;
    return (3 * c[0] * h + 2 * c[1]) * h + c[2];
}

TEST(Spline, AkimaReproducesCollinearData)
{
    // Neighbouring points lie on a slope of 2 despite the uneven steps, e.g. (6 - 3) / (2.5 - 1),
    // so the cubic and quadratic terms must vanish.
    const std::vector<double> t = {0, 1, 1, 3, 2.5, 6, 4, 9, 7, 15};
    const int32_t col = 2;
    SplinePtr s(AkimaSpline1D(t.data(), 5, 2, &col, 1));
    ASSERT_NE(s, nullptr);
    for (size_t seg = 0; seg < 4; ++seg) {
        EXPECT_NEAR(s.get()[seg * 3 + 0], 0.0, 1e-12);
        EXPECT_NEAR(s.get()[seg * 3 + 1], 0.0, 1e-12);
        EXPECT_NEAR(s.get()[seg * 3 + 2], 2.0, 1e-12);
    }
}

TEST(Spline, SteffenMiddleTangentOfParabolaPoints)
{
    // The secant slopes are 1 and 3 over equal steps. Their mean, 2, just meets the limit of twice
    // the smaller slope, so the limiter leaves it unchanged.
    const std::vector<double> t = {0, 0, 1, 1, 2, 4};
    const int32_t col = 2;
    SplinePtr s(SteffenSpline1D(t.data(), 3, 2, &col, 1));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Tangent(s.get(), t, 3, 1), 2.0);
}

TEST(Spline, MonotoneBuildersZeroAtExtremaAndNeverOvershoot)
{
    // A plateau, a steep rise and a local maximum.
    const std::vector<double> t = {0, 0, 1, 0.1, 2, 0.2, 3, 5, 4, 5.1, 5, 9, 6, 2};
    const int32_t col = 2;
    using Builder = Spline1D* (*)(const double*, uint64_t, uint64_t, const int32_t*, uint64_t);
    for (Builder build : {static_cast<Builder>(FritschButlandSpline1D), static_cast<Builder>(SteffenSpline1D)}) {
        SplinePtr s(build(t.data(), 7, 2, &col, 1));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(Tangent(s.get(), t, 7, 5), 0.0) << "local maximum";
        // Segment 5 falls from 9 to 2 and is left out. The five rising segments are sampled at 101
        // places each and must stay between their own end values, up to rounding.
        for (size_t seg = 0; seg < 5; ++seg) { // the monotone part
            const double x0 = t[seg * 2], y0 = t[seg * 2 + 1], y1 = t[seg * 2 + 3];
            const double h = t[seg * 2 + 2] - x0;
            const double* c = s.get() + seg * 3;
            for (int k = 0; k <= 100; ++k) {
                const double d = h * k / 100.0;
                const double y = y0 + ((c[0] * d + c[1]) * d + c[2]) * d;
                EXPECT_GE(y, std::fmin(y0, y1) - 1e-12) << seg << " " << k;
                EXPECT_LE(y, std::fmax(y0, y1) + 1e-12) << seg << " " << k;
            }
        }
    }
}

TEST(Spline, SplineInterpolatesItsPointsForEverySelectedColumn)
{
    // Three columns of ordinates, columns selected in the order 4, 2.
    const std::vector<double> t = {0, 1, 5, -1, 1, 2, 4, 0, 3, 0, 3, 2, 4, 7, 1, 8};
    const int32_t cols[2] = {4, 2};
    SplinePtr s(AkimaSpline1D(t.data(), 4, 4, cols, 2));
    ASSERT_NE(s, nullptr);
    for (size_t c = 0; c < 2; ++c) {
        for (size_t seg = 0; seg < 3; ++seg) {
            // Coefficients are ordered by segment, then by selected column, three at a time:
            // segment 1 of the second selected column starts at (1 * 2 + 1) * 3 = 9. Column
            // numbers count from 1 and include the abscissa column, hence the - 1 below.
            const double* k = s.get() + (seg * 2 + c) * 3;
            const double h = t[(seg + 1) * 4] - t[seg * 4];
            const double y0 = t[seg * 4 + cols[c] - 1];
            const double y1 = t[(seg + 1) * 4 + cols[c] - 1];
            EXPECT_NEAR(y0 + ((k[0] * h + k[1]) * h + k[2]) * h, y1, 1e-12);
        }
    }
}

TEST(Spline, Akima2DReproducesABilinearFunction)
{
    // f = 1 + 2 u1 + 3 u2 + u1 u2 on an uneven 4 x 3 grid.
    const std::vector<double> x1 = {0, 1, 3, 4};
    const std::vector<double> x2 = {0, 2, 5};
    std::vector<double> m(5 * 4);
    for (size_t j = 0; j < 3; ++j) {
        m[j + 1] = x2[j];
    }
    for (size_t i = 0; i < 4; ++i) {
        m[(i + 1) * 4] = x1[i];
        for (size_t j = 0; j < 3; ++j) {
            m[(i + 1) * 4 + j + 1] = 1 + 2 * x1[i] + 3 * x2[j] + x1[i] * x2[j];
        }
    }
    SplinePtr s(AkimaSpline2D(m.data(), 5, 4));
    ASSERT_NE(s, nullptr);
    for (size_t i = 0; i < 3; ++i) {
        for (size_t j = 0; j < 2; ++j) {
            // A cell has 15 coefficients because the constant term is not stored. In cell (1, 1),
            // x1 = 1 and x2 = 2 give 2 + 2 = 4 at position 11 and 3 + 1 = 4 at position 14.
            const double* c = s.get() + (i * 2 + j) * 15;
            // Only x1, x2 and x1*x2 terms: positions 11 (p=1,q=0), 14 (p=0,q=1), 10 (p=1,q=1).
            for (int k = 0; k < 15; ++k) {
                const double expected = k == 11 ? 2 + x2[j] : k == 14 ? 3 + x1[i] : k == 10 ? 1.0 : 0.0;
                EXPECT_NEAR(c[k], expected, 1e-12) << i << j << " at " << k;
            }
        }
    }
}

TEST(IntervalSearch, HintAndBisection)
{
    const std::vector<double> x = {0, 1, 2, 3, 4, 5};
    struct Case {
        uint64_t hint;
        double u;
        uint64_t expected;
    };
    // An inner abscissa belongs to the interval on its right (3.0 gives 3), while the last one
    // belongs to the last interval (5.0 gives 4). Inputs outside are clamped to the first or last
    // interval, NaN with hint 3 stays at 3, and a hint beyond the table (99) must not spoil the
    // search.
    const Case cases[] = {{0, 5.0, 4},  {0, 9.0, 4},  {4, -1.0, 0}, {2, 2.5, 2},
                          {2, 3.0, 3},  {4, 0.5, 0},  {0, 4.99, 4}, {3, NAN, 3},
                          {99, 1.5, 1}, {1, 1.0, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(FindRowIntervalContiguous(x.data(), x.size(), c.hint, c.u), c.expected)
            << "hint " << c.hint << " u " << c.u;
    }
    // The first column of a row-major matrix.
    const std::vector<double> m = {0, 10, 1, 11, 2, 12};
    EXPECT_EQ(FindRowInterval(m.data(), 3, 2, 0, 2.0), 1u);
    EXPECT_EQ(FindRowInterval(m.data(), 3, 2, 1, 0.5), 0u);
}

} // namespace
