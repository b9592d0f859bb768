// Periodic extrapolation over the whole double range, for every table kind and
// smoothness: a far finite input is reduced at once into the period and gives
// a finite value inside the data's range; a non-finite one is an error. And
// tables without data, which must not be built, and data that are not finite.
#include <cfloat>
#include <cmath>
#include <optional>
#include <vector>

#include "TableTestSupport.h"
#include "platform/FloatingPointEnvironment.h"
#include "tables/SharedTableCache.h"
#include "tables/Table1D.h"
#include "tables/Table2D.h"
#include "tables/TimeTable.h"

namespace {

// The look-ups shift a far input by a multiple of the period that can
// overflow, and compare a NaN before refusing it: with the traps on they end
// in a floating-point error instead. What is checked here is the result
// without traps.
class PeriodicFarInputs : public TableTest {
protected:
    std::optional<TrapsMasked> masked_;
    void SetUp() override
    {
        TableTest::SetUp();
        masked_.emplace();
    }
    void TearDown() override
    {
        masked_.reset();
        TableTest::TearDown();
    }
};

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

namespace {

class NonFiniteData : public TableTest {};

TEST_F(NonFiniteData, TrapsAreOnInEveryTest)
{
    EXPECT_EQ(FpReadControlWord() & (FpwInvalid | FpwZeroDivide | FpwOverflow), 0u);
}

// Every table kind refuses a non-finite number anywhere in the data the model
// gives, with its row and column, before the ordering checks can be fooled
// by a NaN; nothing of the half-built table is left (the sanitizers check).
TEST_F(NonFiniteData, EveryKindRefusesItInDataGivenByTheModel)
{
    enum Kind { OneD, TwoD, Time };
    struct Case {
        Kind kind;
        std::vector<double> data;
        uint64_t rows, cols;
        const char* place;
    };
    const Case cases[] = {
        {OneD, {0, 1, NAN, 2, 3, 4}, 3, 2, "NoName(2,1) (=nan)"},
        {OneD, {0, 1, 1, INFINITY}, 2, 2, "NoName(2,2) (=inf)"},
        {OneD, {-INFINITY, 1}, 1, 2, "NoName(1,1) (=-inf)"},
        {TwoD, {0, 0, NAN, 0, 1, 2, 1, 3, 4}, 3, 3, "NoName(1,3) (=nan)"},
        {TwoD, {0, 0, 1, 0, 1, 2, 1, 3, -INFINITY}, 3, 3, "NoName(3,3) (=-inf)"},
        {TwoD, {NAN, 0, 1, 0, 1, 2, 1, 3, 4}, 3, 3, "NoName(1,1) (=nan)"}, // even the unused corner
        {Time, {0, 1, NAN, 2, 2, 3}, 3, 2, "NoName(2,1) (=nan)"},
        {Time, {0, 1, 1, 1, 2, INFINITY}, 3, 2, "NoName(3,2) (=inf)"},
    };
    const int32_t column = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        const std::string error = ErrorOf([&] {
            switch (c.kind) {
            case OneD:
                Table1DInit("NoName", "NoName", c.data.data(), c.rows, c.cols, &column, 1, SmoothAkima,
                            ExtrapolateLinear, 0);
                break;
            case TwoD:
                Table2DInit("NoName", "NoName", c.data.data(), c.rows, c.cols, SmoothAkima, ExtrapolateLinear, 0);
                break;
            case Time:
                TimeTableInit("NoName", "NoName", c.data.data(), c.rows, c.cols, 0.0, &column, 1, SmoothLinear,
                              ExtrapolatePeriodic, 0.0, EventsAlways, 0);
                break;
            }
        });
        EXPECT_EQ(error, "The value " + std::string(c.place) + " of matrix \"NoName(" + std::to_string(c.rows) +
                             "," + std::to_string(c.cols) + ")\" given by the model is not a finite number.\n");
    }
}

// A file table with a non-finite number is refused by the reader: no entry
// stays in the cache, and a forced re-read keeps the data the table had.
TEST_F(NonFiniteData, FileTablesKeepTheCacheAsItWas)
{
    const std::string path = WriteFile("t.txt", "#1\ndouble tab1(2,2)\n0 1\n1 nan\n");
    const std::string refused = "The value tab1(2,2) (=nan) of matrix \"tab1(2,2)\" from file \"" + path +
                                "\" is not a finite number (line 4).\n";
    const size_t cached = SharedTableCount();
    const int32_t column = 2;
    EXPECT_EQ(ErrorOf([&] {
                  Table1DInit(path.c_str(), "tab1", nullptr, 0, 0, &column, 1, SmoothLinear, ExtrapolateLinear, 0);
              }),
              refused);
    EXPECT_EQ(SharedTableCount(), cached);
    WriteFile("t.txt", "#1\ndouble tab1(2,2)\n0 1\n1 3\n");
    auto* t = Table1DInit(path.c_str(), "tab1", nullptr, 0, 0, &column, 1, SmoothLinear, ExtrapolateLinear, 0);
    ASSERT_NE(t, nullptr);
    WriteFile("t.txt", "#1\ndouble tab1(2,2)\n0 1\n1 nan\n");
    EXPECT_EQ(ErrorOf([&] { Table1DRead(t, 1, 0); }), refused);
    EXPECT_EQ(Table1DGetValue(t, 1, 0.5), 2.0);
    Table1DClose(t);
    EXPECT_EQ(SharedTableCount(), cached);
}

}  // namespace
