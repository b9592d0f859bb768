// Every derivative agrees with central differences of the value, segment by
// segment and cell by cell, for every smoothness.
#include <cmath>
#include <cfloat>
#include <functional>
#include <vector>

#include "TableTestSupport.h"
#include "tables/Table1D.h"
#include "tables/Table2D.h"
#include "tables/TimeTable.h"

namespace {

using DerivativeProperty = TableTest;

// The symmetric quotient has an error of order h squared. With h = 1e-6 and values of ordinary
// size, rounding adds about 1e-10, far below the tolerance of 1e-5. Both x - h and x + h must lie
// in the same segment, otherwise the quotient mixes two pieces of the curve.
double Central(const std::function<double(double)>& f, double x, double h) { return (f(x + h) - f(x - h)) / (2 * h); }

TEST_F(DerivativeProperty, OneDimensionalTables)
{
    // Uneven abscissae, two ordinate columns with a bump and a plateau.
    const std::vector<double> m = {-1, 2, 0, 0, 1, 0, 0.5, 3, 2, 2, 0, 4, 3, 1, 3, 4.5, 7, 1, 6, 9, -2};
    // Matrix columns count from 1 and column 1 holds the abscissae. The look-ups take the position
    // in this list, so c = 1 reads matrix column 2.
    const std::vector<int32_t> columns = {2, 3};
    for (int32_t s : {SmoothLinear, SmoothAkima, SmoothConstant, SmoothFritschButland, SmoothSteffen}) {
        auto* t = Table1DInit("NoName", "NoName", m.data(), 7, 3, columns.data(), 2, s, ExtrapolateLinear, 0);
        for (int32_t c = 1; c <= 2; ++c) {
            const auto value = [&](double u) { return Table1DGetValue(t, c, u); };
            // The abscissae run from -1 to 6, so these two probes test the extrapolation on either
            // side.
            std::vector<double> probes = {-3.0, 12.0};
            for (int seg = 0; seg < 6; ++seg) {
                // The matrix is stored row by row with three columns, so every third element is an
                // abscissa. For seg = 2 this gives a = 0.5 and b = 2, and the fraction 0.5 probes
                // at 1.25.
                const double a = m[seg * 3];
                const double b = m[(seg + 1) * 3];
                // The fractions stay off the ends: the shortest segment is 0.5 long, so the
                // nearest probe is still 0.045 from an abscissa, far more than h.
                for (double f : {0.13, 0.5, 0.91}) {
                    probes.push_back(a + f * (b - a));
                }
            }
            for (double u : probes) {
                EXPECT_NEAR(Table1DGetDerivative(t, c, u, 1.0), Central(value, u, 1e-6), 1e-5)
                    << "smoothness " << s << " column " << c << " u " << u;
            }
        }
        Table1DClose(t);
    }
}

TEST_F(DerivativeProperty, TwoDimensionalTables)
{
    // 5 u1 abscissae x 4 u2 abscissae of an irregular surface.
    const std::vector<double> u1 = {0, 1, 2.5, 3, 5};
    const std::vector<double> u2 = {-1, 0, 2, 2.5};
    // One row and one column more than the surface, for the abscissae: u2 fills the first row and
    // u1 the first column. The corner m[0] stays 0.
    std::vector<double> m(6 * 5, 0.0);
    for (size_t j = 0; j < u2.size(); ++j) {
        m[j + 1] = u2[j];
    }
    for (size_t i = 0; i < u1.size(); ++i) {
        m[(i + 1) * 5] = u1[i];
        for (size_t j = 0; j < u2.size(); ++j) {
            m[(i + 1) * 5 + j + 1] = std::sin(1.3 * u1[i]) * std::cos(u2[j]) + 0.1 * u1[i] * u1[i] + (i == 2 ? 2 : 0);
        }
    }
    for (int32_t s : {SmoothLinear, SmoothAkima, SmoothConstant}) {
        for (int32_t e : {ExtrapolateLinear, ExtrapolateHold}) {
            auto* t = Table2DInit("NoName", "NoName", m.data(), 6, 5, s, e, 0);
            // Outside, hold is flat by definition; linear extrapolation is checked there too.
            std::vector<double> p1;
            std::vector<double> p2;
            if (e == ExtrapolateLinear) {
                // The ranges are 0 to 5 and -1 to 2.5. As p1 and p2 are crossed below, the areas
                // beyond a corner, outside on both axes, are probed too.
                p1 = {-1.5, 6.5};
                p2 = {-2.0, 3.5};
            }
            for (size_t i = 0; i + 1 < u1.size(); ++i) {
                for (double f : {0.2, 0.7}) {
                    p1.push_back(u1[i] + f * (u1[i + 1] - u1[i]));
                }
            }
            for (size_t j = 0; j + 1 < u2.size(); ++j) {
                for (double f : {0.3, 0.8}) {
                    p2.push_back(u2[j] + f * (u2[j + 1] - u2[j]));
                }
            }
            for (double a : p1) {
                for (double b : p2) {
                    const auto along1 = [&](double x) { return Table2DGetValue(t, x, b); };
                    const auto along2 = [&](double y) { return Table2DGetValue(t, a, y); };
                    // The rates 1 and 0 single out the slope along u1, to match a difference that
                    // moves only the first input.
                    EXPECT_NEAR(Table2DGetDerivative(t, a, b, 1, 0), Central(along1, a, 1e-6), 1e-5)
                        << s << "/" << e << " at " << a << "," << b;
                    EXPECT_NEAR(Table2DGetDerivative(t, a, b, 0, 1), Central(along2, b, 1e-6), 1e-5)
                        << s << "/" << e << " at " << a << "," << b;
                }
            }
            Table2DClose(t);
        }
    }
}

TEST_F(DerivativeProperty, TimeTablesBetweenEvents)
{
    const std::vector<double> m = {0, 1, 1, 3, 2, 2, 4, 5, 5, 5};
    const int32_t column = 2;
    for (int32_t s : {SmoothLinear, SmoothAkima, SmoothConstant, SmoothFritschButland, SmoothSteffen}) {
        auto* t = TimeTableInit("NoName", "NoName", m.data(), 5, 2, 0.0, &column, 1, s, ExtrapolateLinear, 0.0,
                                EventsNone, 0);
        // DBL_MAX for both event times means that no event is ahead. The derivative below gets the
        // same pair, so both look-ups are evaluated under the same conditions.
        const auto value = [&](double time) { return TimeTableGetValue(t, 1, time, DBL_MAX, DBL_MAX); };
        // One time inside each of the four intervals, and 7.0 beyond the last abscissa 5 for the
        // extrapolation.
        for (double time : {0.3, 1.5, 3.1, 4.6, 7.0}) {
            EXPECT_NEAR(TimeTableGetDerivative(t, 1, time, DBL_MAX, DBL_MAX, 1.0), Central(value, time, 1e-6), 1e-5)
                << s << " at " << time;
        }
        TimeTableClose(t);
    }
}

} // namespace
