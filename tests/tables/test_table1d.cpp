/*
 * Checks one-dimensional tables from construction through lookup to closing: values and
 * derivatives for the smoothness and extrapolation kinds, error texts, and the stored search
 * position. Tables made through the fixture are collected and closed after each test, whereas
 * tables made by a direct call to Table1DInit must be closed by the test itself. The expected
 * numbers come from small tables that can be worked out by hand. Errors are compared as complete
 * texts, including line breaks, so a changed wording fails here.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "TableTestSupport.h"
#include "tables/Table1D.h"

namespace {

class Table1D : public TableTest {
protected:
    // The number of rows follows from the size of the matrix, which must therefore be a multiple
    // of cols. Column numbers count from 1, so the default 2 selects the ordinates next to the
    // abscissas.
    InterpolationTable1D* Make(const std::vector<double>& m, uint64_t cols, int32_t smoothness,
                               int32_t extrapolation, std::vector<int32_t> columns = {2})
    {
        auto* t = Table1DInit("NoName", "NoName", m.data(), m.size() / cols, cols, columns.data(), columns.size(),
                              smoothness, extrapolation, 0);
        tables_.push_back(t);
        return t;
    }
    void TearDown() override
    {
        // The tables are closed before the base class tears down its own state.
        for (auto* t : tables_) {
            Table1DClose(t);
        }
        TableTest::TearDown();
    }
    std::vector<InterpolationTable1D*> tables_;
};

TEST_F(Table1D, OneRowAndTwoRowTables)
{
    // A single row leaves no slope to continue, so the value is the constant 7 with derivative 0,
    // however far away u lies.
    auto* one = Make({3, 7}, 2, SmoothAkima, ExtrapolateLinear);
    for (double u : {-100.0, 3.0, 1e9}) {
        EXPECT_EQ(Table1DGetValue(one, 1, u), 7.0);
        EXPECT_EQ(Table1DGetDerivative(one, 1, u, 1.0), 0.0);
    }
    // Two points define just a line: the requested Akima smoothness is replaced by linear and no
    // spline is built. The slope of 2 also carries the value at u = 3 to 4 + 1 * 2 = 6.
    auto* two = Make({0, 0, 2, 4}, 2, SmoothAkima, ExtrapolateLinear);
    EXPECT_EQ(two->smoothness, SmoothLinear);
    EXPECT_EQ(two->spline, nullptr);
    EXPECT_EQ(Table1DGetValue(two, 1, 1.0), 2.0);
    EXPECT_EQ(Table1DGetValue(two, 1, 3.0), 6.0);
}

TEST_F(Table1D, ValuesByExtrapolationAndSmoothness)
{
    const std::vector<double> m = {0, 0, 1, 2, 2, 3};
    struct Case {
        int32_t smoothness, extrapolation;
        double u, value, derivative;
    };
    // The points (0,0), (1,2), (2,3) give slopes 2 and 1, so each side shows which segment was
    // used. Linear at u = 3 gives 3 + 1 * 1 = 4, and periodic at u = -0.5 moves by the period 2 to
    // 1.5, which gives 2.5. At u = 2 the periodic table still reads its last point, not its first.
    const Case cases[] = {
        {SmoothLinear, ExtrapolateLinear, 0.5, 1.0, 2.0},
        {SmoothLinear, ExtrapolateLinear, 3.0, 4.0, 1.0},
        {SmoothLinear, ExtrapolateLinear, -1.0, -2.0, 2.0},
        {SmoothLinear, ExtrapolateHold, -1.0, 0.0, 0.0},
        {SmoothLinear, ExtrapolateHold, 5.0, 3.0, 0.0},
        {SmoothConstant, ExtrapolateLinear, 2.0, 3.0, 0.0},  // the last abscissa is inside
        {SmoothConstant, ExtrapolateLinear, 1.5, 2.0, 0.0},
        {SmoothConstant, ExtrapolateLinear, 4.0, 5.0, 1.0},  // the straight line, not a constant
        {SmoothConstant, ExtrapolateLinear, -2.0, -4.0, 2.0},
        {SmoothLinear, ExtrapolatePeriodic, 2.0, 3.0, 1.0},
        {SmoothLinear, ExtrapolatePeriodic, 2.5, 1.0, 2.0},
        {SmoothLinear, ExtrapolatePeriodic, -0.5, 2.5, 1.0},
    };
    for (const Case& c : cases) {
        auto* t = Make(m, 2, c.smoothness, c.extrapolation);
        EXPECT_DOUBLE_EQ(Table1DGetValue(t, 1, c.u), c.value) << c.smoothness << "/" << c.extrapolation << " u=" << c.u;
        // The last argument is the rate of change of u, and the result is the slope times that
        // rate. Passing 2 rather than 1 shows that the factor is applied.
        EXPECT_DOUBLE_EQ(Table1DGetDerivative(t, 1, c.u, 2.0), 2.0 * c.derivative)
            << c.smoothness << "/" << c.extrapolation << " u=" << c.u;
    }
}

TEST_F(Table1D, PeriodicShiftsByWholePeriods)
{
    auto* t = Make({0, 0, 2, 4}, 2, SmoothLinear, ExtrapolatePeriodic);
    // The period is 2 and the value inside is 2 * u, so 5 is moved to 1 and gives 2.
    EXPECT_EQ(Table1DGetValue(t, 1, 5.0), 2.0);
    EXPECT_EQ(Table1DGetValue(t, 1, -1.0), 2.0);
    // A whole number of periods beyond the end lands on the right end, value 4, and not on the
    // left end, value 0.
    EXPECT_EQ(Table1DGetValue(t, 1, 4.0), 4.0);
    // A large finite input ends at once and stays in range.
    const double far = Table1DGetValue(t, 1, 1e300);
    EXPECT_GE(far, 0.0);
    EXPECT_LE(far, 4.0);
    EXPECT_EQ(Table1DGetValue(t, 1, 1e6 + 0.5), 1.0);
    // Infinity and NaN have no place within a period, so both the value and the derivative report
    // an error instead of returning a number.
    EXPECT_EQ(ErrorOf([&] { Table1DGetValue(t, 1, INFINITY); }),
              "Extrapolation error: The value u (=inf) is not finite and cannot be shifted into the period of the "
              "table.\n");
    EXPECT_EQ(ErrorOf([&] { Table1DGetDerivative(t, 1, NAN, 1.0); }),
              "Extrapolation error: The value u (=nan) is not finite and cannot be shifted into the period of the "
              "table.\n");
}

TEST_F(Table1D, SteffenHasDerivativeTwoAtTheMiddleOfTheParabolaPoints)
{
    // With secant slopes 1 and 3 the middle tangent is 2, and the lookup must deliver it exactly
    // at the shared point of both segments.
    auto* t = Make({0, 0, 1, 1, 2, 4}, 2, SmoothSteffen, ExtrapolateLinear);
    EXPECT_EQ(Table1DGetDerivative(t, 1, 1.0, 1.0), 2.0);
    EXPECT_EQ(Table1DGetValue(t, 1, 1.0), 1.0);
}

TEST_F(Table1D, AkimaReproducesCollinearDataAndExtrapolatesAlongTheLine)
{
    auto* t = Make({0, 1, 1, 4, 3, 10, 3.5, 11.5, 6, 19}, 2, SmoothAkima, ExtrapolateLinear);
    // The inputs cover both outsides, the inner abscissa 1.0 and places within the segments, since
    // each takes its own way through the lookup.
    for (double u : {-2.0, 0.3, 1.0, 2.2, 3.4, 5.9, 9.0}) {
        EXPECT_NEAR(Table1DGetValue(t, 1, u), 1 + 3 * u, 1e-12) << u;
        EXPECT_NEAR(Table1DGetDerivative(t, 1, u, 1.0), 3.0, 1e-12) << u;
    }
}

TEST_F(Table1D, MonotoneSmoothnessDoesNotOvershoot)
{
    const std::vector<double> m = {0, 0, 1, 0.05, 2, 1, 3, 1.02, 4, 3, 5, 3, 6, 7};
    for (int32_t s : {SmoothFritschButland, SmoothSteffen}) {
        auto* t = Make(m, 2, s, ExtrapolateHold);
        // Starts below the smallest ordinate 0, so the first comparison holds.
        double previous = -1;
        // Steps of 0.01 cross the abscissa range from 0 to 6, including the plateau between 4 and
        // 5, where rounding alone could make the curve fall; the small tolerance allows for that.
        for (int k = 0; k <= 600; ++k) {
            const double y = Table1DGetValue(t, 1, k / 100.0);
            EXPECT_GE(y, previous - 1e-14) << s << " at " << k / 100.0;
            previous = y;
        }
    }
}

TEST_F(Table1D, ConstructionErrors)
{
    const std::vector<double> m = {0, 1, 1, 2};
    struct Case {
        std::vector<double> matrix;
        uint64_t rows, cols;
        std::vector<int32_t> columns;
        const char* error;
    };
    // Rows and columns are given apart from the data, because the first case declares 2 x 1 over
    // four values. In {2, 0} the first column is valid, so the check must go through the whole
    // list. Equal abscissas count as an error, and the positions in the text count from 1.
    const Case cases[] = {
        {m, 2, 1, {1}, "Table matrix \"NoName(2,1)\" does not have appropriate dimensions for 1D-interpolation.\n"},
        {{}, 0, 2, {2}, "Table matrix \"NoName(0,2)\" does not have appropriate dimensions for 1D-interpolation.\n"},
        {m, 2, 2, {2, 0}, "The column index 0 is out of range for table matrix \"NoName(2,2)\".\n"},
        {m, 2, 2, {3}, "The column index 3 is out of range for table matrix \"NoName(2,2)\".\n"},
        {{0, 1, 1, 2, 1, 3}, 3, 2, {2},
         "The values of the first column of table \"NoName(3,2)\" are not strictly increasing because NoName(2,1) "
         "(=1.000000) >= NoName(3,1) (=1.000000).\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf([&] {
                      Table1DInit("NoName", "", c.matrix.data(), c.rows, c.cols, c.columns.data(), c.columns.size(),
                                  SmoothLinear, ExtrapolateLinear, 0);
                  }),
                  c.error);
    }
}

TEST_F(Table1D, EvaluationErrors)
{
    const std::vector<double> m = {1, 0, 2, 2, 3, 3};
    // With this kind, an input outside the range is an error for the value and the derivative
    // alike, and the text names the bound that was passed.
    auto* none = Make(m, 2, SmoothLinear, ExtrapolateNone);
    EXPECT_EQ(ErrorOf([&] { Table1DGetValue(none, 1, 0.5); }),
              "Extrapolation error: The value u (=0.500000) must be greater or equal\nthan the minimum abscissa "
              "value u_min (=1.000000) defined in the table.\n");
    EXPECT_EQ(ErrorOf([&] { Table1DGetDerivative(none, 1, 4.0, 1.0); }),
              "Extrapolation error: The value u (=4.000000) must be less or equal\nthan the maximum abscissa value "
              "u_max (=3.000000) defined in the table.\n");
    // An unknown extrapolation kind passes construction and is reported at the first lookup that
    // needs it.
    auto* badExtrapolation = Make(m, 2, SmoothLinear, 9);
    EXPECT_EQ(Table1DGetValue(badExtrapolation, 1, 2.0), 2.0) << "only consulted outside";
    EXPECT_EQ(ErrorOf([&] { Table1DGetValue(badExtrapolation, 1, 9.0); }), "Unknown extrapolation kind\n");
    // The reverse case: outside, hold returns the last ordinate without looking at the smoothness,
    // while inside the smoothness is needed and the lookup fails.
    auto* badSmoothness = Make(m, 2, 7, ExtrapolateHold);
    EXPECT_EQ(Table1DGetValue(badSmoothness, 1, 9.0), 3.0) << "hold does not consult it";
    EXPECT_EQ(ErrorOf([&] { Table1DGetValue(badSmoothness, 1, 2.0); }), "Unknown smoothness kind\n");
}

TEST_F(Table1D, ModelDataAreCopiedAndAbscissaRangeReported)
{
    auto* matrix = static_cast<double*>(std::malloc(6 * sizeof(double)));
    const double values[6] = {1, 5, 2, 6, 4, 8};
    std::memcpy(matrix, values, sizeof values);
    const int32_t column = 2;
    auto* t = Table1DInit("NoName", "NoName", matrix, 3, 2, &column, 1, SmoothLinear, ExtrapolateLinear, 0);
    // Freed before the first lookup, so the table can answer only from its own copy: halfway
    // between (2,6) and (4,8) the value is 7.
    std::free(matrix);
    EXPECT_EQ(Table1DGetValue(t, 1, 3.0), 7.0);
    EXPECT_EQ(Table1DGetMinAbscissa(t), 1.0);
    EXPECT_EQ(Table1DGetMaxAbscissa(t), 4.0);
    // A null table is tolerated and gives 0 from these functions.
    EXPECT_EQ(Table1DGetMinAbscissa(nullptr), 0.0);
    EXPECT_EQ(Table1DGetValue(nullptr, 1, 3.0), 0.0);
    EXPECT_EQ(Table1DCheck(t, "x", 0), 1);
    EXPECT_EQ(ErrorOf([&] {
                  Table1DInit("NoName", "NoName", nullptr, 2, 2, &column, 1, SmoothLinear, ExtrapolateLinear, 0);
              }),
              "Table matrix \"NoName(2,2)\" has no data.\n");
    // This table did not come from Make, so the fixture does not know it. Closing null must do
    // nothing.
    Table1DClose(t);
    Table1DClose(nullptr);
}

TEST_F(Table1D, SearchHintFollowsTheLookups)
{
    // Abscissa i stands in row i, so the expected interval is simply the whole part of u.
    std::vector<double> m;
    for (int i = 0; i < 100; ++i) {
        m.push_back(i);
        m.push_back(i * i);
    }
    auto* t = Make(m, 2, SmoothLinear, ExtrapolateLinear);
    Table1DGetValue(t, 1, 42.5);
    EXPECT_EQ(t->last, 42u);
    Table1DGetValue(t, 1, 43.5);
    EXPECT_EQ(t->last, 43u);
    // A jump far back must not be misled by the stored interval 43: between 9 and 16 the value is
    // 12.5, and the stored interval moves to 3.
    EXPECT_EQ(Table1DGetValue(t, 1, 3.5), 12.5);
    EXPECT_EQ(t->last, 3u);
}

} // namespace
