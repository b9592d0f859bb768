/*
 * Checks two-dimensional tables, whose matrix holds the u2 abscissas in its first row, the u1
 * abscissas in its first column and the values in the rest; the corner element is no abscissa.
 * Tables of one row or column of values, full grids, extrapolation and error texts are compared
 * with results worked out by hand. The bivariate Akima method is also compared with products of
 * one-dimensional splines. The fixture closes the tables it made, while one-dimensional helper
 * tables are closed by their test.
 */
#include <cmath>
#include <vector>

#include "TableTestSupport.h"
#include "tables/Table1D.h"
#include "tables/Table2D.h"

namespace {

class Table2D : public TableTest {
protected:
    // The number of columns follows from the size of the matrix, so m.size() must be a multiple of
    // rows. Both counts include the abscissa row and column: a 4 x 4 matrix has 3 x 3 values.
    InterpolationTable2D* Make(const std::vector<double>& m, uint64_t rows, int32_t smoothness, int32_t extrapolation)
    {
        auto* t = Table2DInit("NoName", "NoName", m.data(), rows, m.size() / rows, smoothness, extrapolation, 0);
        tables_.push_back(t);
        return t;
    }
    void TearDown() override
    {
        // The tables are closed before the base class tears down its own state.
        for (auto* t : tables_) {
            Table2DClose(t);
        }
        TableTest::TearDown();
    }
    std::vector<InterpolationTable2D*> tables_;
};

// u1 in {0, 1, 2} (rows), u2 in {0, 10, 20} (columns); f = u1 + u2 / 10 + u1 * u2 / 10.
const std::vector<double> kGrid = {0, 0, 10, 20, 0, 0, 1, 2, 1, 1, 3, 5, 2, 2, 5, 8};

TEST_F(Table2D, ShapesWithASingleValueOrAxis)
{
    // With one value there is no range to leave, so even ExtrapolateNone accepts inputs far from
    // the abscissas 3 and 5.
    auto* single = Make({0, 5, 3, 7}, 2, SmoothLinear, ExtrapolateNone);
    EXPECT_EQ(Table2DGetValue(single, -100, 100), 7.0);
    EXPECT_EQ(Table2DGetDerivative(single, 1, 1, 1, 1), 0.0);

    // A single u1 abscissa: a one-dimensional table over u2, u1 ignored.
    auto* row = Make({0, 0, 1, 2, 5, 0, 10, 30}, 2, SmoothLinear, ExtrapolateLinear);
    EXPECT_EQ(Table2DGetValue(row, 99, 1.5), 20.0);
    // The slope between (1,10) and (2,30) is 20 and the rate of u2 is 2, giving 40. The rate 7 of
    // u1 has no effect, because the table does not depend on u1.
    EXPECT_EQ(Table2DGetDerivative(row, 99, 1.5, 7, 2), 40.0);
    EXPECT_EQ(ErrorOf([&] {
                  Table2DGetValue(Make({0, 0, 1, 2, 5, 0, 10, 30}, 2, SmoothLinear, ExtrapolateNone), 0, 3);
              }),
              "Extrapolation error: The value u2 (=3.000000) must be less or equal\nthan the maximum abscissa value "
              "u_max[2] (=2.000000) defined in the table.\n");
    // A single u2 abscissa: over u1.
    auto* column = Make({0, 4, 0, 1, 1, 3, 2, 9}, 4, SmoothLinear, ExtrapolateNone);
    // Between (1,3) and (2,9) the middle is 6. The input -50 for u2 raises no error, since this
    // axis has a single abscissa, but u1 is still checked below.
    EXPECT_EQ(Table2DGetValue(column, 1.5, -50), 6.0);
    EXPECT_EQ(ErrorOf([&] { Table2DGetValue(column, -1, 0); }),
              "Extrapolation error: The value u1 (=-1.000000) must be greater or equal\nthan the minimum abscissa "
              "value u_min[1] (=0.000000) defined in the table.\n");
    // Monotone smoothness is refused at evaluation even when just one axis varies; construction
    // accepts it.
    auto* monotone = Make({0, 4, 0, 1, 1, 3, 2, 9}, 4, SmoothSteffen, ExtrapolateHold);
    EXPECT_EQ(ErrorOf([&] { Table2DGetValue(monotone, 0.5, 0); }),
              "Bivariate monotone C1 interpolation is not implemented\n");
}

TEST_F(Table2D, GridInsideAndOutside)
{
    struct Case {
        int32_t smoothness, extrapolation;
        double u1, u2, value, d1, d2;
    };
    // At (0.5, 5) the function gives 0.5 + 0.5 + 0.25 = 1.25 with slopes 1 + 5 / 10 = 1.5 and 0.1
    // + 0.5 / 10 = 0.15. Hold at (1.5, 30) reads u2 = 20, which gives 1.5 + 2 + 3 = 6.5, and both
    // derivatives are 0 although u1 is inside. Constant at (1.5, 15) takes the lower corner (1,
    // 10), value 3. Periodic moves (2.5, 25) by the periods 2 and 20 back to (0.5, 5).
    const Case cases[] = {
        {SmoothLinear, ExtrapolateLinear, 0.5, 5, 1.25, 1.5, 0.15},
        {SmoothLinear, ExtrapolateLinear, 3.0, 15, 9.0, 2.5, 0.4},   // continues the last cell
        {SmoothLinear, ExtrapolateHold, 1.5, 30, 6.5, 0.0, 0.0},     // along the last u2 column, flat
        {SmoothLinear, ExtrapolateHold, -1, -1, 0.0, 0.0, 0.0},      // corner
        {SmoothConstant, ExtrapolateLinear, 1.5, 15, 3.0, 0.0, 0.0},
        {SmoothConstant, ExtrapolateLinear, 2.0, 20, 8.0, 0.0, 0.0},
        {SmoothConstant, ExtrapolateHold, 5, 5, 2.0, 0.0, 0.0},
        {SmoothAkima, ExtrapolateLinear, 0.5, 5, 1.25, 1.5, 0.15},   // a 3x3 grid is bilinear
        {SmoothLinear, ExtrapolatePeriodic, 2.5, 25, 1.25, 1.5, 0.15},
    };
    for (const Case& c : cases) {
        auto* t = Make(kGrid, 4, c.smoothness, c.extrapolation);
        EXPECT_NEAR(Table2DGetValue(t, c.u1, c.u2), c.value, 1e-12) << c.smoothness << "/" << c.extrapolation << " "
                                                                    << c.u1 << "," << c.u2;
        // The derivative call combines both slopes with the two given rates, so the rates (1, 0)
        // and (0, 1) pick out one partial derivative each.
        EXPECT_NEAR(Table2DGetDerivative(t, c.u1, c.u2, 1, 0), c.d1, 1e-12) << c.u1 << "," << c.u2;
        EXPECT_NEAR(Table2DGetDerivative(t, c.u1, c.u2, 0, 1), c.d2, 1e-12) << c.u1 << "," << c.u2;
    }
    // Here the matrix has only 2 x 2 values, too few for Akima, so the smoothness is replaced. The
    // grid below, with 3 x 3 values, keeps it.
    EXPECT_EQ(Make({0, 0, 10, 0, 0, 1, 1, 1, 3}, 3, SmoothAkima, ExtrapolateLinear)->smoothness, SmoothLinear)
        << "a 3 x 3 matrix is evaluated bilinearly";
    EXPECT_EQ(Make(kGrid, 4, SmoothAkima, ExtrapolateLinear)->smoothness, SmoothAkima);
}

TEST_F(Table2D, AkimaContinuesTheEdgeWithItsTangentPlane)
{
    // f = 1 + u1 + u2 + u1 u2 on 4 x 4 points: reproduced exactly, also outside.
    std::vector<double> m = {0, 0, 1, 2, 3};
    for (int i = 0; i < 4; ++i) {
        m.push_back(i);
        for (int j = 0; j < 4; ++j) {
            m.push_back(1 + i + j + i * j);
        }
    }
    auto* t = Make(m, 5, SmoothAkima, ExtrapolateLinear);
    // Bilinear evaluation would reproduce this function too, so the test proves something about
    // Akima only if a spline was really built.
    ASSERT_NE(t->spline, nullptr);
    // Both lists reach below 0 and beyond 3, so edges and corners outside the grid are covered. At
    // (4, 5) the result must be 30: a plain tangent plane at (3, 3) would give 16 + 4 * 1 + 4 * 2
    // = 28, so the mixed term 1 * 2 has to be continued as well.
    for (double u1 : {-1.0, 0.5, 2.5, 4.0}) {
        for (double u2 : {-2.0, 1.25, 3.0, 5.0}) {
            EXPECT_NEAR(Table2DGetValue(t, u1, u2), 1 + u1 + u2 + u1 * u2, 1e-12) << u1 << "," << u2;
            EXPECT_NEAR(Table2DGetDerivative(t, u1, u2, 1, 0), 1 + u2, 1e-12) << u1 << "," << u2;
            EXPECT_NEAR(Table2DGetDerivative(t, u1, u2, 0, 1), 1 + u1, 1e-12) << u1 << "," << u2;
        }
    }
}

// On data g(u1) * h(u2) (no zero values, uneven grids) Akima's bivariate
// method gives the product of the one-dimensional Akima splines: this checks
// the extension of the grid, the slope weights, the mixed derivative and the
// cell coefficients against the one-dimensional builder.
TEST_F(Table2D, AkimaOfAProductIsTheProductOfOneDimensionalAkimaSplines)
{
    const std::vector<double> x = {0, 1, 1.5, 3, 4.5, 5};
    const std::vector<double> g = {0.5, 2, 1, 1.5, 4, 3.5};
    const std::vector<double> y = {-1, 0, 2, 2.5, 4};
    const std::vector<double> h = {1, 3, 2, 2, 5};
    const int32_t column = 2;
    // Builds a two-column table from one factor. The local matrix is gone when the lambda returns,
    // which works because the table keeps its own copy of the data.
    const auto oneD = [&](const std::vector<double>& a, const std::vector<double>& v) {
        std::vector<double> m;
        for (size_t i = 0; i < a.size(); ++i) {
            m.push_back(a[i]);
            m.push_back(v[i]);
        }
        return Table1DInit("NoName", "NoName", m.data(), a.size(), 2, &column, 1, SmoothAkima, ExtrapolateLinear, 0);
    };
    InterpolationTable1D* tg = oneD(x, g);
    InterpolationTable1D* th = oneD(y, h);
    // The corner comes first, then the u2 abscissas, then one row per u1 abscissa with the
    // products g[i] * h[j].
    std::vector<double> m = {0};
    m.insert(m.end(), y.begin(), y.end());
    for (size_t i = 0; i < x.size(); ++i) {
        m.push_back(x[i]);
        for (double hj : h) {
            m.push_back(g[i] * hj);
        }
    }
    auto* t = Make(m, x.size() + 1, SmoothAkima, ExtrapolateLinear);
    // The steps begin at the first abscissas and then fall between the others without passing the
    // last, so the comparison stays inside the grid and extrapolation plays no part.
    for (double u1 = 0; u1 <= 5; u1 += 0.23) {
        for (double u2 = -1; u2 <= 4; u2 += 0.19) {
            const double gv = Table1DGetValue(tg, 1, u1);
            const double hv = Table1DGetValue(th, 1, u2);
            EXPECT_NEAR(Table2DGetValue(t, u1, u2), gv * hv, 1e-12) << u1 << "," << u2;
            // By the product rule each partial derivative is the slope of one factor times the
            // value of the other.
            EXPECT_NEAR(Table2DGetDerivative(t, u1, u2, 1, 0), Table1DGetDerivative(tg, 1, u1, 1) * hv, 1e-12);
            EXPECT_NEAR(Table2DGetDerivative(t, u1, u2, 0, 1), gv * Table1DGetDerivative(th, 1, u2, 1), 1e-12);
        }
    }
    // These two tables were not made by the fixture, so they are closed here.
    Table1DClose(tg);
    Table1DClose(th);
}

TEST_F(Table2D, ExtrapolationErrorTexts)
{
    auto* t = Make(kGrid, 4, SmoothLinear, ExtrapolateNone);
    const std::string u1Min = "Extrapolation error: The value u1 (=-1.000000) must be greater or equal\nthan the "
                              "minimum abscissa value u_min[1] (=0.000000) defined in the table.\n";
    const std::string u1Max = "Extrapolation error: The value u1 (=3.000000) must be less or equal\nthan the maximum "
                              "abscissa value u_max[1] (=2.000000) defined in the table.\n";
    const std::string u2Min = "Extrapolation error: The value u2 (=-5.000000) must be greater or equal\nthan the "
                              "minimum abscissa value u_min[2] (=0.000000) defined in the table.\n";
    const std::string u2Max = "Extrapolation error: The value u2 (=25.000000) must be less or equal\nthan the "
                              "maximum abscissa value u_max[2] (=20.000000) defined in the table.\n";
    // One input at a time is outside first; the derivative goes through the same check as the
    // value.
    EXPECT_EQ(ErrorOf([&] { Table2DGetValue(t, -1, 5); }), u1Min);
    EXPECT_EQ(ErrorOf([&] { Table2DGetValue(t, 3, 5); }), u1Max);
    EXPECT_EQ(ErrorOf([&] { Table2DGetValue(t, 1, -5); }), u2Min);
    EXPECT_EQ(ErrorOf([&] { Table2DGetDerivative(t, 1, 25, 1, 1); }), u2Max);
    // When both inputs are outside, both errors are reported in one evaluation, u1 before u2.
    // Stopping at the first one would lose the second text.
    EXPECT_EQ(ErrorOf([&] { Table2DGetValue(t, -1, 25); }), u1Min + u2Max);
    EXPECT_EQ(ErrorOf([&] { Table2DGetValue(t, 3, -5); }), u1Max + u2Min);
    // Construction succeeds here as well, and the missing method is reported at the first lookup,
    // even for a point inside the grid.
    auto* fb = Make(kGrid, 4, SmoothFritschButland, ExtrapolateLinear);
    EXPECT_EQ(ErrorOf([&] { Table2DGetValue(fb, 1, 5); }), "Bivariate monotone C1 interpolation is not implemented\n");
    auto* unknown = Make(kGrid, 4, SmoothLinear, 0);
    // An unknown extrapolation kind does no harm while both inputs are inside: at (1, 10) the
    // table value 1 + 1 + 1 = 3 is returned.
    EXPECT_EQ(Table2DGetValue(unknown, 1, 10), 3.0);
    EXPECT_EQ(ErrorOf([&] { Table2DGetValue(unknown, 1, 30); }), "Unknown extrapolation kind\n");
}

TEST_F(Table2D, ConstructionChecksAndAbscissaRange)
{
    struct Case {
        std::vector<double> m;
        uint64_t rows;
        const char* error;
    };
    // One row has no room for values below the abscissas. In the other cases a repeated u1
    // abscissa (5, 5) and falling u2 abscissas (2, 1) are refused. Positions in the texts are
    // those of the whole matrix counted from 1, so the first u1 abscissa is (2,1) and the first u2
    // abscissa is (1,2).
    const Case cases[] = {
        {{0, 1, 2}, 1, "Table matrix \"NoName(1,3)\" does not have appropriate dimensions for 2D-interpolation.\n"},
        {{0, 1, 2, 5, 1, 1, 5, 1, 1}, 3,
         "The values of the first column of table \"NoName(3,3)\" are not strictly increasing because NoName(2,1) "
         "(=5.000000) >= NoName(3,1) (=5.000000).\n"},
        {{0, 2, 1, 5, 1, 1, 6, 1, 1}, 3,
         "The values of the first row of table \"NoName(3,3)\" are not strictly increasing because NoName(1,2) "
         "(=2.000000) >= NoName(1,3) (=1.000000).\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf([&] {
                      Table2DInit("NoName", "NoName", c.m.data(), c.rows, c.m.size() / c.rows, SmoothLinear,
                                  ExtrapolateLinear, 0);
                  }),
                  c.error);
    }
    // The corner and the first u1 abscissa are both 0. This is no duplicate, because the order of
    // the first column is checked from its second row on.
    auto* t = Make({0, 1, 2, 3, 0, 0, 0, 0, 10, 0, 0, 0}, 3, SmoothLinear, ExtrapolateLinear);
    double lo[2];
    double hi[2];
    // Index 0 receives the bound of u1 and index 1 that of u2; the caller provides room for two
    // numbers.
    Table2DGetMinAbscissa(t, lo);
    Table2DGetMaxAbscissa(t, hi);
    EXPECT_EQ(lo[0], 0.0);
    EXPECT_EQ(lo[1], 1.0);
    EXPECT_EQ(hi[0], 10.0);
    EXPECT_EQ(hi[1], 3.0);
    // A null table writes zeros into the array rather than leaving it alone. The second entry
    // shows this, as it was 1 before.
    Table2DGetMinAbscissa(nullptr, lo);
    EXPECT_EQ(lo[0], 0.0);
    EXPECT_EQ(lo[1], 0.0);
}

} // namespace
