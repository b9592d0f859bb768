// Periodic extrapolation over the whole double range, for every table kind and
// smoothness: a far finite input is reduced at once into the period and gives
// a finite value inside the data's range; a non-finite one is an error. And
// tables without data, which must not be built.
#include <cfloat>
#include <cmath>
#include <vector>

#include "TableTestSupport.h"
#include "tables/Table1D.h"
#include "tables/Table2D.h"
#include "tables/TimeTable.h"

namespace {

class PeriodicFarInputs : public TableTest {};

const int32_t kSmoothness[] = {SmoothLinear, SmoothAkima, SmoothConstant, SmoothFritschButland, SmoothSteffen};
const double kFar[] = {1e300, -1e300, DBL_MAX, -DBL_MAX, 1e17 + 0.5, -4.5e15};
const double kNonFinite[] = {INFINITY, -INFINITY, NAN};

// Data in [0, 4] on monotone pieces, so that no smoothness leaves [-1, 5].
const std::vector<double> k1D = {0, 0, 1, 1, 2, 4, 3, 2};

TEST_F(PeriodicFarInputs, OneDimensionalTables)
{
    const int32_t column = 2;
    for (int32_t s : kSmoothness) {
        auto* t = Table1DInit("NoName", "NoName", k1D.data(), 4, 2, &column, 1, s, ExtrapolatePeriodic, 0);
        ASSERT_NE(t, nullptr) << s;
        for (double u : kFar) {
            const double v = Table1DGetValue(t, 1, u);
            EXPECT_TRUE(std::isfinite(v) && v >= -1.0 && v <= 5.0) << "smoothness " << s << " u=" << u << " v=" << v;
            EXPECT_TRUE(std::isfinite(Table1DGetDerivative(t, 1, u, 1.0))) << "smoothness " << s << " u=" << u;
        }
        for (double u : kNonFinite) {
            EXPECT_NE(ErrorOf([&] { Table1DGetValue(t, 1, u); }).find("is not finite"), std::string::npos) << s;
            EXPECT_NE(ErrorOf([&] { Table1DGetDerivative(t, 1, u, 1.0); }).find("is not finite"), std::string::npos);
        }
        Table1DClose(t);
    }
}

TEST_F(PeriodicFarInputs, TwoDimensionalTablesOnEachAxis)
{
    // u1 in {0, 1, 2, 3}, u2 in {0, 1, 2, 3}; values in [0, 6].
    std::vector<double> m = {0, 0, 1, 2, 3};
    for (int i = 0; i < 4; ++i) {
        m.push_back(i);
        for (int j = 0; j < 4; ++j) m.push_back(i + j);
    }
    for (int32_t s : {SmoothLinear, SmoothAkima, SmoothConstant}) {
        auto* t = Table2DInit("NoName", "NoName", m.data(), 5, 5, s, ExtrapolatePeriodic, 0);
        ASSERT_NE(t, nullptr) << s;
        for (double far : kFar) {
            for (auto [u1, u2] : {std::pair{far, 1.5}, std::pair{1.5, far}, std::pair{far, far}}) {
                const double v = Table2DGetValue(t, u1, u2);
                EXPECT_TRUE(std::isfinite(v) && v >= -1.0 && v <= 7.0)
                    << "smoothness " << s << " u=" << u1 << "," << u2 << " v=" << v;
                EXPECT_TRUE(std::isfinite(Table2DGetDerivative(t, u1, u2, 1.0, 1.0))) << s << " " << u1 << "," << u2;
            }
        }
        for (double bad : kNonFinite) {
            EXPECT_NE(ErrorOf([&] { Table2DGetValue(t, bad, 1.0); }).find("is not finite"), std::string::npos) << s;
            EXPECT_NE(ErrorOf([&] { Table2DGetValue(t, 1.0, bad); }).find("is not finite"), std::string::npos) << s;
            EXPECT_NE(ErrorOf([&] { Table2DGetDerivative(t, 1.0, bad, 1.0, 1.0); }).find("is not finite"),
                      std::string::npos)
                << s;
        }
        Table2DClose(t);
    }
}

TEST_F(PeriodicFarInputs, TimeTables)
{
    const int32_t column = 2;
    for (int32_t s : kSmoothness) {
        for (int32_t events : {EventsNone, EventsAlways}) {
            auto* t = TimeTableInit("NoName", "NoName", k1D.data(), 4, 2, 0.0, &column, 1, s, ExtrapolatePeriodic,
                                    0.0, events, 0);
            ASSERT_NE(t, nullptr) << s;
            for (double time : {1e300, DBL_MAX / 2, 1e17 + 0.5}) {
                const double next = TimeTableNextEvent(t, time);
                EXPECT_GE(next, time) << "smoothness " << s << " t=" << time;
                const double v = TimeTableGetValue(t, 1, time, next, next);
                EXPECT_TRUE(std::isfinite(v) && v >= -1.0 && v <= 5.0)
                    << "smoothness " << s << " events " << events << " t=" << time << " v=" << v;
                EXPECT_TRUE(std::isfinite(TimeTableGetDerivative(t, 1, time, next, next, 1.0)));
            }
            // -inf lies before the start time, where the value is 0.
            EXPECT_EQ(TimeTableGetValue(t, 1, -INFINITY, DBL_MAX, 0.0), 0.0);
            for (double bad : {INFINITY, NAN}) {
                // With no event ahead, next and previous event time are both DBL_MAX.
                for (double previous : {0.0, DBL_MAX}) {
                    EXPECT_NE(ErrorOf([&] { TimeTableGetValue(t, 1, bad, DBL_MAX, previous); }).find("is not finite"),
                              std::string::npos)
                        << "smoothness " << s << " events " << events << " t=" << bad << " previous=" << previous;
                }
            }
            TimeTableClose(t);
        }
    }
}

}  // namespace

namespace {

class TableWithoutData : public TableTest {};

// A constructor without data raises; it never hands out a table that answers 0.
TEST_F(TableWithoutData, EveryKindRaises)
{
    const int32_t column = 2;
    for (const double* data : {static_cast<const double*>(nullptr), k1D.data()}) {
        const uint64_t rows = data == nullptr ? 4 : 0;
        SCOPED_TRACE(data == nullptr ? "no matrix" : "no rows");
        EXPECT_NE(ErrorOf([&] {
                      Table1DInit("NoName", "NoName", data, rows, 2, &column, 1, SmoothLinear, ExtrapolateLinear, 0);
                  }),
                  "<no error logged>");
        EXPECT_NE(ErrorOf([&] { Table2DInit("NoName", "NoName", data, rows, 2, SmoothLinear, ExtrapolateLinear, 0); }),
                  "<no error logged>");
        EXPECT_NE(ErrorOf([&] {
                      TimeTableInit("NoName", "NoName", data, rows, 2, 0.0, &column, 1, SmoothLinear,
                                    ExtrapolateLinear, 0.0, EventsAlways, 0);
                  }),
                  "<no error logged>");
    }
}

}  // namespace
