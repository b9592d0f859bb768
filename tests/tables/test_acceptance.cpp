// Periodic extrapolation over the whole double range, for every table kind and
// smoothness: a far finite input is reduced at once into the period and gives
// a finite value inside the data's range; a non-finite one is an error. And
// tables without data, which must not be built, and data that are not finite.
#include <bit>
#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "TableTestSupport.h"
#include "platform/FloatingPointEnvironment.h"
#include "tables/AxisInterpolation.h"
#include "tables/SharedTableCache.h"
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

// NaN and far inputs, for every table kind, smoothness and extrapolation:
// with the traps on a look-up gives what it gives without them (the same bits,
// the same kept hint, the same error text), and never a floating-point trap.
class TrapsOnLookups : public TableTest {
protected:
    // A value's bits, or the error raised (a trap shows as its own code).
    struct Outcome {
        uint64_t bits = 0;
        std::uint32_t code = 0;
        std::string error;
        bool operator==(const Outcome&) const = default;
    };
    Outcome Run(const std::function<double()>& lookUp)
    {
        Outcome o;
        const size_t before = log_->size();
        GuardedTry([&] { o.bits = std::bit_cast<uint64_t>(lookUp()); }, [&](std::uint32_t c) {
            o.code = c;
            return 1;
        }, [] {});
        for (size_t i = before; i < log_->size(); ++i) {
            o.error += (*log_)[i].text;
        }
        return o;
    }
    // The outcomes of `calls` on a fresh table from `make`, with the traps
    // masked and with them on, must agree.
    template <class Table>
    void ExpectSameWithTraps(const std::function<Table*()>& make,
                             const std::vector<std::function<double(Table*)>>& calls, void (*close)(Table*),
                             const std::string& what)
    {
        std::vector<Outcome> off;
        {
            TrapsMasked masked;
            Table* t = make();
            for (const auto& call : calls) off.push_back(Run([&] { return call(t); }));
            close(t);
        }
        Table* t = make();
        for (size_t k = 0; k < calls.size(); ++k) {
            const Outcome on = Run([&] { return calls[k](t); });
            EXPECT_EQ(on.code, off[k].code) << what << " call " << k << std::hex << " code 0x" << on.code;
            EXPECT_EQ(on.bits, off[k].bits) << what << " call " << k;
            EXPECT_EQ(on.error, off[k].error) << what << " call " << k;
        }
        close(t);
    }
};

const int32_t kExtrapolation[] = {ExtrapolateHold, ExtrapolateLinear, ExtrapolatePeriodic, ExtrapolateNone};
// NaN (also after a finite look-up, so that a hint is kept), and inputs so far
// away that a shift by whole periods of 0.75 overflows on the way.
const double kBadInputs[] = {NAN, 0.3, NAN, DBL_MAX, -DBL_MAX, 1e300, -1e308, 0.6, -NAN};

// Linear extrapolation of the largest inputs gives a value beyond the double
// range, where the overflow trap is the right answer: not a case here.
bool Overflows(int32_t extrapolation, double u)
{
    return extrapolation == ExtrapolateLinear && std::isgreater(std::fabs(u), 1e100);
}

TEST_F(TrapsOnLookups, OneDimensionalAndTimeTables)
{
    // Abscissae 0 .. 0.75: a period below 1, whose quotient overflows for the largest inputs.
    const std::vector<double> m = {0, 0, 0.25, 1, 0.5, 4, 0.75, 2};
    const int32_t column = 2;
    for (int32_t s : kSmoothness) {
        for (int32_t e : kExtrapolation) {
            const std::string what = "smoothness " + std::to_string(s) + " extrapolation " + std::to_string(e);
            std::vector<std::function<double(InterpolationTable1D*)>> calls;
            for (double u : kBadInputs) {
                if (Overflows(e, u)) {
                    continue;
                }
                calls.push_back([u](InterpolationTable1D* t) { return Table1DGetValue(t, 1, u); });
                calls.push_back([u](InterpolationTable1D* t) { return Table1DGetDerivative(t, 1, u, 1.0); });
                calls.push_back([](InterpolationTable1D* t) { return static_cast<double>(t->last); });
            }
            ExpectSameWithTraps<InterpolationTable1D>(
                [&] { return Table1DInit("NoName", "NoName", m.data(), 4, 2, &column, 1, s, e, 0); }, calls,
                Table1DClose, "1-D " + what);
            for (int32_t events : {EventsNone, EventsAlways}) {
                std::vector<std::function<double(InterpolationTimeTable*)>> timeCalls;
                for (double time : kBadInputs) {
                    if (Overflows(e, time)) {
                        continue;
                    }
                    timeCalls.push_back([time](InterpolationTimeTable* t) { return TimeTableNextEvent(t, time); });
                    for (double previous : {0.0, DBL_MAX}) {
                        timeCalls.push_back([time, previous](InterpolationTimeTable* t) {
                            return TimeTableGetValue(t, 1, time, DBL_MAX, previous);
                        });
                        timeCalls.push_back([time, previous](InterpolationTimeTable* t) {
                            return TimeTableGetDerivative(t, 1, time, DBL_MAX, previous, 1.0);
                        });
                    }
                    timeCalls.push_back([](InterpolationTimeTable* t) { return static_cast<double>(t->last); });
                }
                ExpectSameWithTraps<InterpolationTimeTable>(
                    [&] {
                        return TimeTableInit("NoName", "NoName", m.data(), 4, 2, 0.0, &column, 1, s, e, 0.0, events,
                                             0);
                    },
                    timeCalls, TimeTableClose, "time " + what + " events " + std::to_string(events));
            }
        }
    }
}

TEST_F(TrapsOnLookups, TwoDimensionalTablesOfEveryShape)
{
    // The grid over u1, u2 in 0 .. 0.75, and the shapes with a single u2 or a single u1 abscissa.
    std::vector<double> grid = {0, 0, 0.25, 0.5, 0.75};
    for (int i = 0; i < 4; ++i) {
        grid.push_back(0.25 * i);
        for (int j = 0; j < 4; ++j) grid.push_back(i * j % 3);
    }
    const std::vector<double> column = {0, 1, 0, 1, 0.25, 3, 0.5, 2, 0.75, 0};
    const std::vector<double> row = {0, 0, 0.25, 0.5, 0.75, 1, 1, 3, 2, 0};
    struct Shape {
        const std::vector<double>* data;
        uint64_t rows, cols;
    };
    const Shape shapes[] = {{&grid, 5, 5}, {&column, 5, 2}, {&row, 2, 5}};
    for (const Shape& shape : shapes) {
        for (int32_t s : {SmoothLinear, SmoothAkima, SmoothConstant}) {
            for (int32_t e : kExtrapolation) {
                std::vector<std::function<double(InterpolationTable2D*)>> calls;
                for (double bad : kBadInputs) {
                    if (Overflows(e, bad)) {
                        continue;
                    }
                    for (auto [u1, u2] : {std::pair{bad, 0.4}, std::pair{0.4, bad}, std::pair{bad, bad}}) {
                        calls.push_back([=](InterpolationTable2D* t) { return Table2DGetValue(t, u1, u2); });
                        calls.push_back(
                            [=](InterpolationTable2D* t) { return Table2DGetDerivative(t, u1, u2, 1.0, 1.0); });
                        calls.push_back([](InterpolationTable2D* t) {
                            return static_cast<double>(t->lastRow) + 100.0 * static_cast<double>(t->lastCol);
                        });
                    }
                }
                ExpectSameWithTraps<InterpolationTable2D>(
                    [&] {
                        return Table2DInit("NoName", "NoName", shape.data->data(), shape.rows, shape.cols, s, e, 0);
                    },
                    calls, Table2DClose,
                    std::to_string(shape.rows) + "x" + std::to_string(shape.cols) + " smoothness " +
                        std::to_string(s) + " extrapolation " + std::to_string(e));
            }
        }
    }
}

// The shift by whole periods, against the plain arithmetic without traps:
// where a step of it overflows, that arithmetic ends at an end of the range.
TEST_F(TrapsOnLookups, PeriodicShiftGivesThePlainArithmeticsResult)
{
    const auto plain = [](double u, double lo, double hi) {
        const double period = hi - lo;
        if (u < lo) {
            u += std::ceil((lo - u) / period) * period;
        } else if (u > hi) {
            u -= std::ceil((u - hi) / period) * period;
        } else {
            return u;
        }
        if (u < lo) {
            u += period;
        } else if (u > hi) {
            u -= period;
        }
        return std::fmin(std::fmax(u, lo), hi);
    };
    struct Case {
        double lo, hi;
    };
    const Case ranges[] = {{0, 3}, {0, 0.75}, {-2.5, 1e-3}, {1e-300, 2e-300}, {-1e308, 1e308}, {-DBL_MAX, 0},
                           {0, DBL_MAX}, {1e307, 1.5e307}, {-4, -1}};
    const double inputs[] = {DBL_MAX, -DBL_MAX, 1e308, -1e308, 1e300, -1e300, 1e17 + 0.5, -4.5e15, 7.25, -7.25,
                             0.5, 1e-310, std::nextafter(DBL_MAX, 0.0), -std::nextafter(DBL_MAX, 0.0)};
    for (const Case& r : ranges) {
        for (double u : inputs) {
            double expected = 0.0;
            {
                TrapsMasked masked;
                expected = plain(u, r.lo, r.hi);
            }
            const Outcome on = Run([&] { return ReducePeriodic(u, r.lo, r.hi, "The value u"); });
            EXPECT_EQ(on.code, 0u) << std::hex << "code 0x" << on.code << std::dec << " u " << u << " in [" << r.lo
                                   << ", " << r.hi << "]";
            EXPECT_EQ(on.bits, std::bit_cast<uint64_t>(expected)) << "u " << u << " in [" << r.lo << ", " << r.hi
                                                                  << "] expected " << expected;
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
