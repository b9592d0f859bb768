// Linear look-ups whose kept segment (or cell) still holds the input take a
// short path; it must give the bits of the general path, which searches.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "TableTestSupport.h"
#include "tables/Table1D.h"
#include "tables/Table2D.h"

namespace {

uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

// A hint no table has: the look-up has to search.
constexpr uint64_t NoHint = std::numeric_limits<uint64_t>::max() / 2;

// Irregular abscissae and ordinates whose products round.
const std::vector<double> kU1 = {-3.7, -1.1, 0.0, 0.3, 2.9, 7.13};
const std::vector<double> kU2 = {-0.45, 0.1, 1.7, 1.71, 9.0};

// Inputs on abscissae, between them, at both ends, outside, and a NaN (which
// the periodic shift refuses with an error).
std::vector<double> Inputs(const std::vector<double>& x, int32_t extrapolation)
{
    std::vector<double> u = {x.front() - 2.5, std::nextafter(x.front(), -1e9)};
    for (size_t i = 0; i + 1 < x.size(); ++i) {
        u.push_back(x[i]);
        u.push_back(x[i] + (x[i + 1] - x[i]) / 3);
        u.push_back(std::nextafter(x[i + 1], x[i]));
    }
    u.push_back(x.back());
    u.push_back(x.back() + 4.25);
    if (extrapolation != ExtrapolatePeriodic) {
        u.push_back(std::nan(""));
    }
    return u;
}

class KeptSegment : public TableTest {
protected:
    // A 1-D table (u 0, 1, 2; y 0, 10, 20) and a 2-D one (y 10 at (1, 0) and
    // (1, 1)) from files, each looked up twice at 0.5 so that both keep their
    // segment and cell and remember the value; then the files are rewritten
    // with the given texts and read again.
    std::pair<InterpolationTable1D*, InterpolationTable2D*> KeptThenReRead(const char* newOne, const char* newTwo)
    {
        const std::string one = WriteFile("one.txt", "#1\ndouble tab1(3,2)\n0 0\n1 10\n2 20\n");
        const std::string two = WriteFile("two.txt", "#1\ndouble tab1(3,3)\n0 0 1\n0 0 0\n1 10 10\n");
        const int32_t column = 2;
        auto* t1 = Table1DInit(one.c_str(), "tab1", nullptr, 0, 0, &column, 1, SmoothLinear, ExtrapolateLinear, 0);
        auto* t2 = Table2DInit(two.c_str(), "tab1", nullptr, 0, 0, SmoothLinear, ExtrapolateLinear, 0);
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(Table1DGetValue(t1, 1, 0.5), 5.0);
            EXPECT_EQ(Table2DGetValue(t2, 0.5, 0.5), 5.0);
        }
        WriteFile("one.txt", newOne);
        WriteFile("two.txt", newTwo);
        EXPECT_EQ(Table1DRead(t1, 1, 0), 1.0);
        EXPECT_EQ(Table2DRead(t2, 1, 0), 1.0);
        return {t1, t2};
    }
};

TEST_F(KeptSegment, OneDimensionalLinearGivesTheSearchedBits)
{
    std::vector<double> m;
    for (size_t i = 0; i < kU1.size(); ++i) {
        m.insert(m.end(), {kU1[i], 0.1 * i * i - 1.0 / 3.0, std::sin(static_cast<double>(i)) * 7.7});
    }
    const int32_t columns[] = {3, 2};
    for (int32_t extrapolation : {ExtrapolateHold, ExtrapolateLinear, ExtrapolatePeriodic}) {
        auto* t = Table1DInit("NoName", "NoName", m.data(), kU1.size(), 3, columns, 2, SmoothLinear, extrapolation, 0);
        for (double u : Inputs(kU1, extrapolation)) {
            for (int32_t column : {1, 2}) {
                t->last = NoHint;
                t->keptColumn = 0; // nothing kept: the general path
                const double searched = Table1DGetValue(t, column, u);
                const double kept = Table1DGetValue(t, column, u);   // from the segment just found
                const double copied = Table1DGetValue(t, column, u); // from the record's copy of it
                if (std::isnan(u)) {
                    EXPECT_TRUE(std::isnan(searched) && std::isnan(kept) && std::isnan(copied));
                } else {
                    EXPECT_EQ(Bits(kept), Bits(searched)) << "u " << u << " column " << column << " extrapolation "
                                                          << extrapolation;
                    EXPECT_EQ(Bits(copied), Bits(searched)) << "u " << u << " column " << column;
                }
                // Beyond the range, linear extrapolation is the line through the end segment.
                const size_t n = kU1.size();
                // (Quiet comparisons: u may be a NaN, and the traps are on.)
                if (extrapolation == ExtrapolateLinear &&
                    (std::isless(u, kU1.front()) || std::isgreater(u, kU1.back()))) {
                    const size_t s = u < kU1.front() ? 0 : n - 2;
                    const size_t c = static_cast<size_t>(columns[column - 1] - 1);
                    const double y0 = m[s * 3 + c];
                    const double y1 = m[(s + 1) * 3 + c];
                    const double line = y0 + (u - kU1[s]) * (y1 - y0) / (kU1[s + 1] - kU1[s]);
                    EXPECT_EQ(Bits(searched), Bits(line)) << "u " << u << " column " << column;
                }
            }
        }
        // A kept segment that no longer holds u is searched again.
        t->last = 0;
        EXPECT_EQ(Table1DGetValue(t, 2, kU1[3]), m[3 * 3 + 1]);
        EXPECT_EQ(t->last, 3u);
        Table1DClose(t);
    }
}

TEST_F(KeptSegment, TwoDimensionalLinearGivesTheSearchedBits)
{
    // The grid, and the shape with a single u2 abscissa (one axis over u1).
    std::vector<double> grid = {0};
    grid.insert(grid.end(), kU2.begin(), kU2.end());
    std::vector<double> column = {0, 0.5};
    for (size_t i = 0; i < kU1.size(); ++i) {
        grid.push_back(kU1[i]);
        for (size_t j = 0; j < kU2.size(); ++j) grid.push_back(std::cos(0.7 * i + 1.3 * j) * (i + 1) / 3.0);
        column.insert(column.end(), {kU1[i], 1.0 / (i + 3.0)});
    }
    for (int32_t extrapolation : {ExtrapolateHold, ExtrapolateLinear, ExtrapolatePeriodic}) {
        auto* t = Table2DInit("NoName", "NoName", grid.data(), kU1.size() + 1, kU2.size() + 1, SmoothLinear,
                              extrapolation, 0);
        auto* c = Table2DInit("NoName", "NoName", column.data(), kU1.size() + 1, 2, SmoothLinear, extrapolation, 0);
        for (double u1 : Inputs(kU1, extrapolation)) {
            for (double u2 : Inputs(kU2, extrapolation)) {
                t->lastRow = t->lastCol = c->lastRow = NoHint;
                const double searched[2] = {Table2DGetValue(t, u1, u2), Table2DGetValue(c, u1, u2)};
                const double kept[2] = {Table2DGetValue(t, u1, u2), Table2DGetValue(c, u1, u2)};
                const double copied = Table2DGetValue(t, u1, u2); // from the record's copy of the cell
                for (int k = 0; k < 2; ++k) {
                    if (std::isnan(searched[k])) {
                        EXPECT_TRUE(std::isnan(kept[k]));
                    } else {
                        EXPECT_EQ(Bits(kept[k]), Bits(searched[k]))
                            << (k ? "column " : "grid ") << u1 << ", " << u2 << " extrapolation " << extrapolation;
                    }
                }
                EXPECT_EQ(Bits(copied), Bits(searched[0])) << u1 << ", " << u2;
            }
        }
        // The kept cell follows a move into the next one in either direction.
        EXPECT_EQ(Table2DGetValue(t, kU1[2], kU2[1]), grid[(2 + 1) * (kU2.size() + 1) + 2]);
        EXPECT_EQ(Table2DGetValue(t, kU1[4], kU2[3]), grid[(4 + 1) * (kU2.size() + 1) + 4]);
        EXPECT_EQ(t->lastRow, 4u);
        EXPECT_EQ(t->lastCol, 3u);
        Table2DClose(t);
        Table2DClose(c);
    }
}

// A forced re-read replaces the data under the kept segment and cell: the
// next look-up reads the new values.
TEST_F(KeptSegment, ReReadDataReplaceTheCopies)
{
    auto [t1, t2] = KeptThenReRead("#1\ndouble tab1(3,2)\n0 0\n1 30\n2 20\n",
                                   "#1\ndouble tab1(3,3)\n0 0 1\n0 0 0\n1 30 30\n");
    EXPECT_EQ(Table1DGetValue(t1, 1, 0.5), 15.0);
    EXPECT_EQ(Table2DGetValue(t2, 0.5, 0.5), 15.0);
    Table1DClose(t1);
    Table2DClose(t2);
}

// A re-read that moves the abscissae under the kept cell and segment: the
// widths kept with them are those of the new data.
TEST_F(KeptSegment, ReReadAbscissaeReplaceTheWidths)
{
    auto [t1, t2] = KeptThenReRead("#1\ndouble tab1(3,2)\n0 0\n4 10\n5 20\n",
                                   "#1\ndouble tab1(3,3)\n0 0 2\n0 0 0\n4 10 10\n");
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(Table1DGetValue(t1, 1, 1.0), 2.5);
        EXPECT_EQ(Table2DGetValue(t2, 1.0, 0.5), 2.5);
        EXPECT_EQ(Table2DGetValue(t2, 2.0, 1.0), 5.0);
    }
    Table1DClose(t1);
    Table2DClose(t2);
}

// The short paths read few cache lines of a record: the remembered value's
// fields share one line, and a 1-D record's kept segment fills the line after
// the one of its hint and sizes.
TEST_F(KeptSegment, RecordsPlaceTheShortPathsFieldsInFewLines)
{
    const auto line = [](const void* p) { return reinterpret_cast<uintptr_t>(p) / 64; };
    const double m[] = {0, 1, 1, 2};
    const int32_t column = 2;
    auto* t1 = Table1DInit("NoName", "NoName", m, 2, 2, &column, 1, SmoothLinear, ExtrapolateLinear, 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&t1->rowCount) % 64, 0u);
    EXPECT_EQ(line(&t1->rowCount), line(&t1->spline + 1) - 1);
    EXPECT_EQ(line(&t1->keptSegment), line(&t1->rowCount) + 1);
    EXPECT_EQ(line(&t1->keptSegment), line(&t1->memoValue));
    const double g[] = {0, 0, 1, 0, 1, 2, 1, 3, 4};
    auto* t2 = Table2DInit("NoName", "NoName", g, 3, 3, SmoothLinear, ExtrapolateLinear, 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t2) % 64, 0u);
    EXPECT_EQ(line(&t2->memoU1), line(&t2->memoValue));
    // Both answer from their kept copies and their remembered values.
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(Table1DGetValue(t1, 1, 0.25), 1.25);
        EXPECT_EQ(Table2DGetValue(t2, 0.5, 0.5), 2.5);
    }
    Table1DClose(t1);
    Table2DClose(t2);
}

// A look-up repeated with the same inputs gives the bits of a fresh table's
// look-up, whatever ran on the table in between: another column at the same
// input, another cell, a derivative or a general-path look-up that moved the
// hints, the same input with the other sign of zero.
TEST_F(KeptSegment, RepeatedInputsGiveAFreshTablesBits)
{
    std::vector<double> m;
    for (size_t i = 0; i < kU1.size(); ++i) {
        m.insert(m.end(), {kU1[i], 0.1 * i * i - 1.0 / 3.0, std::sin(static_cast<double>(i)) * 7.7});
    }
    std::vector<double> grid = {0};
    grid.insert(grid.end(), kU2.begin(), kU2.end());
    for (size_t i = 0; i < kU1.size(); ++i) {
        grid.push_back(kU1[i]);
        for (size_t j = 0; j < kU2.size(); ++j) grid.push_back(std::cos(0.7 * i + 1.3 * j) * (i + 1) / 3.0);
    }
    const int32_t columns[] = {3, 2};
    const auto fresh1 = [&](int32_t column, double u) {
        auto* f = Table1DInit("NoName", "NoName", m.data(), kU1.size(), 3, columns, 2, SmoothLinear,
                              ExtrapolateLinear, 0);
        const double v = Table1DGetValue(f, column, u);
        Table1DClose(f);
        return v;
    };
    const auto fresh2 = [&](double u1, double u2) {
        auto* f = Table2DInit("NoName", "NoName", grid.data(), kU1.size() + 1, kU2.size() + 1, SmoothLinear,
                              ExtrapolateLinear, 0);
        const double v = Table2DGetValue(f, u1, u2);
        Table2DClose(f);
        return v;
    };
    auto* t1 = Table1DInit("NoName", "NoName", m.data(), kU1.size(), 3, columns, 2, SmoothLinear, ExtrapolateLinear, 0);
    auto* t2 = Table2DInit("NoName", "NoName", grid.data(), kU1.size() + 1, kU2.size() + 1, SmoothLinear,
                           ExtrapolateLinear, 0);
    struct Step {
        int32_t column;
        double u1, u2;
        int between; // 0 nothing, 1 derivative, 2 a look-up far outside (general path)
    };
    const Step steps[] = {
        {1, 0.1, 0.2, 0},  {1, 0.1, 0.2, 0}, {2, 0.1, 0.2, 0},   {1, 0.1, 0.2, 0},  {1, 0.1, 0.2, 1},
        {1, 0.1, 0.2, 2},  {2, 5.0, 1.705, 0}, {2, 5.0, 1.705, 2}, {1, 0.0, 0.1, 0}, {1, -0.0, 0.1, 0},
        {1, 0.0, -0.0, 1}, {2, 9.0, 9.5, 0}, {2, 9.0, 9.5, 0},    {1, -9.0, -7.0, 2}, {1, -9.0, -7.0, 0},
    };
    for (const Step& s : steps) {
        for (int repeat = 0; repeat < 2; ++repeat) {
            EXPECT_EQ(Bits(Table1DGetValue(t1, s.column, s.u1)), Bits(fresh1(s.column, s.u1)))
                << "column " << s.column << " u " << s.u1;
            EXPECT_EQ(Bits(Table2DGetValue(t2, s.u1, s.u2)), Bits(fresh2(s.u1, s.u2))) << s.u1 << ", " << s.u2;
        }
        if (s.between == 1) {
            Table1DGetDerivative(t1, s.column, kU1[1], 1.0);
            Table2DGetDerivative(t2, kU1[1], kU2[1], 1.0, 1.0);
        } else if (s.between == 2) {
            Table1DGetValue(t1, 3 - s.column, 1e3);
            Table2DGetValue(t2, -1e3, 1e3);
        }
    }
    Table1DClose(t1);
    Table2DClose(t2);
}

} // namespace
