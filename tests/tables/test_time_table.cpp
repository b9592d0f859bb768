/*
 * Builds small time tables through a shared fixture and checks which events they report, how rows
 * group into intervals, and what values, derivatives and error messages they give. A test asks
 * TimeTableNextEvent for the next event, then passes that event and the one before it to the
 * getters. Passing the same event twice, at its own time, reads the left limit. Once the next
 * event has been fetched, passing it together with the old one reads the right limit. The table
 * keeps event bookkeeping between calls, so the order of the calls is part of what is tested.
 */
#include <cfloat>
#include <cmath>
#include <vector>

#include "TableTestSupport.h"
#include "tables/TimeTable.h"

namespace {

class TimeTable : public TableTest {
protected:
    // The matrix holds time and value pairs row by row, so its row count is half the vector's
    // size. The fixture keeps the returned table and closes it in TearDown; a test must not close
    // it itself.
    InterpolationTimeTable* Make(const std::vector<double>& m, int32_t smoothness, int32_t extrapolation,
                                 int32_t events, double startTime = 0.0, double timeShift = 0.0)
    {
        // Columns are counted from 1, so 2 is the value column. The getters' argument 1 then means
        // the first column of this one-entry list, not column 1 of the matrix.
        const int32_t column = 2;
        auto* t = TimeTableInit("NoName", "NoName", m.data(), m.size() / 2, 2, startTime, &column, 1, smoothness,
                                extrapolation, timeShift, events, 0);
        tables_.push_back(t);
        return t;
    }
    // Feeds every event back in as the next query time, as a simulation stopping at each event
    // would. The limit on the count is needed because a periodic table never runs out of events.
    std::vector<double> Events(InterpolationTimeTable* t, double from, int count)
    {
        std::vector<double> out;
        double time = from;
        for (int k = 0; k < count; ++k) {
            time = TimeTableNextEvent(t, time);
            out.push_back(time);
            // DBL_MAX means that no event is left. It is kept in the result, so the expected lists
            // can check the end of the sequence too.
            if (time == DBL_MAX) {
                break;
            }
        }
        return out;
    }
    // Runs also when an ASSERT leaves a test early, so the tables are released in that case as
    // well.
    void TearDown() override
    {
        for (auto* t : tables_) {
            TimeTableClose(t);
        }
        TableTest::TearDown();
    }
    // Tests that call TimeTableInit directly must add their tables here, or nothing closes them.
    std::vector<InterpolationTimeTable*> tables_;
};

TEST_F(TimeTable, EventIntervalsAndNextEvents)
{
    // An interval names its first and last row, counted from 0; the events are the times from 0
    // on, closed by DBL_MAX.
    struct Case {
        std::vector<double> m;
        int32_t kind;
        std::vector<TimeEventInterval> intervals;
        std::vector<double> events;
    };
    // In the second table rows 1 and 2 share time 1. The zero-width segment between them forms no
    // interval, which leaves {0, 1} and {2, 3} with events at 1 and 2. In the fourth table the
    // slope changes at 1 and 2 but the value does not jump, so one interval {0, 3} remains and
    // only the table's end is an event.
    const Case cases[] = {
        {{0, 0, 1, 1, 2, 0, 3, 1}, EventsAlways, {{0, 1}, {1, 2}, {2, 3}}, {1, 2, 3, DBL_MAX}},
        {{0, 0, 1, 1, 1, 3, 2, 3}, EventsAlways, {{0, 1}, {2, 3}}, {1, 2, DBL_MAX}},
        {{0, 0, 1, 1, 1, 3, 2, 3}, EventsAtDiscontinuities, {{0, 1}, {2, 3}}, {1, 2, DBL_MAX}},
        {{0, 0, 1, 1, 2, 0, 3, 1}, EventsAtDiscontinuities, {{0, 3}}, {3, DBL_MAX}},
        {{0, 0, 1, 1, 2, 0, 3, 1}, EventsNone, {{0, 3}}, {3, DBL_MAX}},
    };
    for (const Case& c : cases) {
        auto* t = Make(c.m, SmoothLinear, ExtrapolateHold, c.kind);
        // Six requests are more than the longest expected list needs, so each walk ends at DBL_MAX
        // and not at the count.
        EXPECT_EQ(Events(t, 0.0, 6), c.events) << c.kind;
        // Must stop the test on a mismatch, because the loop below indexes both interval lists
        // with the expected size.
        ASSERT_EQ(t->nIntervals, c.intervals.size()) << c.kind;
        for (size_t k = 0; k < c.intervals.size(); ++k) {
            EXPECT_EQ(t->intervals[k].first, c.intervals[k].first) << c.kind << " interval " << k;
            EXPECT_EQ(t->intervals[k].last, c.intervals[k].last) << c.kind << " interval " << k;
        }
    }
}

TEST_F(TimeTable, StartTimeRepeatedCallsAndGoingBack)
{
    auto* t = Make({0, 5, 1, 6, 2, 7}, SmoothLinear, ExtrapolateHold, EventsAlways, 0.5);
    // Before the start time the output is 0, not the table's first value 5. The start time 0.5 is
    // then itself the first event.
    EXPECT_EQ(TimeTableGetValue(t, 1, 0.25, 0.5, 0.5), 0.0);
    EXPECT_EQ(TimeTableNextEvent(t, 0.25), 0.5);
    EXPECT_EQ(TimeTableNextEvent(t, 0.5), 1.0);
    // Asking again at the same time has to give the same event without counting it a second time.
    const uint64_t count = t->eventCount;
    EXPECT_EQ(TimeTableNextEvent(t, 0.5), 1.0);
    EXPECT_EQ(t->eventCount, count);
    EXPECT_EQ(TimeTableNextEvent(t, 1.0), 2.0);
    EXPECT_EQ(TimeTableNextEvent(t, 0.75), 1.0) << "time went back: the search starts again";
}

// A call between two of the table's events (at an event of something else)
// gives the pending event and keeps the bookkeeping where it is.
TEST_F(TimeTable, CallBeforeThePendingEventKeepsIt)
{
    // All times used here lie within the table's range from 0 to 2, so both extrapolations must
    // give the same numbers.
    for (int32_t extrapolation : {ExtrapolateHold, ExtrapolatePeriodic}) {
        auto* t = Make({0, 0, 1, 3, 1, 5, 2, 1}, SmoothLinear, extrapolation, EventsAlways);
        EXPECT_EQ(TimeTableNextEvent(t, 0.0), 1.0) << extrapolation;
        EXPECT_EQ(TimeTableNextEvent(t, 0.5), 1.0) << extrapolation;
        // The pending event at 1 selects the first segment with slope 3: 0.75 * 3 = 2.25.
        EXPECT_EQ(TimeTableGetValue(t, 1, 0.75, 1.0, 1.0), 2.25) << extrapolation;
        EXPECT_EQ(TimeTableGetValue(t, 1, 1.0, 1.0, 1.0), 3.0) << extrapolation << " left limit";
        EXPECT_EQ(TimeTableNextEvent(t, 1.0), 2.0) << extrapolation;
        EXPECT_EQ(TimeTableGetValue(t, 1, 1.0, 2.0, 1.0), 5.0) << extrapolation << " right limit";
        EXPECT_EQ(TimeTableNextEvent(t, 1.5), 2.0) << extrapolation;
        // The second segment falls from 5 to 1, so at 1.75 the value is 5 - 0.75 * 4 = 2.
        EXPECT_EQ(TimeTableGetValue(t, 1, 1.75, 2.0, 2.0), 2.0) << extrapolation;
    }
}

TEST_F(TimeTable, PeriodicEventsEveryPeriodPlusTheShift)
{
    // The period is the last time minus the first, here 2. EventsNone drops interior events, but
    // the period's ends stay events.
    auto* t = Make({0, 0, 1, 3, 2, 1}, SmoothLinear, ExtrapolatePeriodic, EventsNone);
    EXPECT_EQ(Events(t, 0.0, 4), (std::vector<double>{2, 4, 6, 8}));
    // The shift moves the period's ends to 0.5 + 2k. The start time of -10 lies before every
    // query, so it doesn't show up as an event.
    auto* shifted = Make({0, 0, 1, 3, 2, 1}, SmoothLinear, ExtrapolatePeriodic, EventsNone, -10.0, 0.5);
    EXPECT_EQ(Events(shifted, 0.0, 3), (std::vector<double>{0.5, 2.5, 4.5}));
    // A far jump is located by whole periods, not walked through.
    EXPECT_EQ(TimeTableNextEvent(t, 1e9 + 0.5), 1e9 + 2);
    // 1e9 is a whole number of periods, so this reads the table at 0.5 on the segment with slope
    // 3, which gives 1.5.
    EXPECT_EQ(TimeTableGetValue(t, 1, 1e9 + 0.5, 1e9 + 2, 1e9 + 2), 1.5);
    // An infinite time has no position within a period, so the call must report an error and not
    // return an event.
    EXPECT_EQ(ErrorOf([&] { TimeTableNextEvent(t, INFINITY); }),
              "Extrapolation error: Time (=inf) is not finite and cannot be shifted into the period of the table.\n");
    // With interior events the values repeat per period.
    auto* always = Make({0, 0, 1, 3, 2, 1}, SmoothLinear, ExtrapolatePeriodic, EventsAlways);
    // 1 and 3 are the interior row repeated in each period, 2 and 4 the ends of the periods.
    EXPECT_EQ(Events(always, 0.0, 4), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(TimeTableNextEvent(always, 4.0), 5.0);
    // 4.5 is two periods plus 0.5, so the value is again 1.5 on the rising segment.
    EXPECT_EQ(TimeTableGetValue(always, 1, 4.5, 5, 5), 1.5);
    EXPECT_EQ(TimeTableGetValue(always, 1, 5.0, 5, 5), 3.0) << "left limit at the interior event";
}

TEST_F(TimeTable, SplineTablesHaveNoInteriorEvents)
{
    // Asking for EventsAlways makes no difference to the spline: from 0.5 the next event is the
    // table's end at 3, past the rows at 1 and 2.
    auto* t = Make({0, 0, 1, 1, 2, 4, 3, 9}, SmoothAkima, ExtrapolateHold, EventsAlways);
    EXPECT_EQ(TimeTableNextEvent(t, 0.5), 3.0);
    // The left limit at that event is the spline's end, the right limit the held value.
    const double slope = TimeTableGetDerivative(t, 1, 2.999, 3.0, 3.0, 1.0);
    EXPECT_EQ(TimeTableGetValue(t, 1, 3.0, 3.0, 3.0), 9.0);
    // The derivative at the end must continue the one taken just before it; the tolerance allows
    // for the curve's bend over the last 0.001.
    EXPECT_NEAR(TimeTableGetDerivative(t, 1, 3.0, 3.0, 3.0, 1.0), slope, 1e-2);
    // This call moves the table past its last event. The reads after it therefore get the held
    // value 9 with derivative 0.
    EXPECT_EQ(TimeTableNextEvent(t, 3.0), DBL_MAX);
    EXPECT_EQ(TimeTableGetValue(t, 1, 3.0, DBL_MAX, 3.0), 9.0);
    EXPECT_EQ(TimeTableGetDerivative(t, 1, 3.0, DBL_MAX, 3.0, 1.0), 0.0);
}

TEST_F(TimeTable, ValuesBeforeAndAfterAJump)
{
    auto* t = Make({0, 0, 1, 1, 1, 3, 2, 3}, SmoothLinear, ExtrapolateHold, EventsAlways);
    double next = TimeTableNextEvent(t, 0.0);
    ASSERT_EQ(next, 1.0);
    EXPECT_EQ(TimeTableGetValue(t, 1, 0.5, next, next), 0.5);
    // The last argument is the rate of the time input and scales the result: slope 1 times 2.0
    // gives 2.0.
    EXPECT_EQ(TimeTableGetDerivative(t, 1, 0.5, next, next, 2.0), 2.0);
    EXPECT_EQ(TimeTableGetValue(t, 1, 1.0, next, next), 1.0) << "left limit";
    EXPECT_EQ(TimeTableGetDerivative(t, 1, 1.0, next, next, 1.0), 1.0);
    // Has to be saved before next is overwritten, since the getters tell the right limit from the
    // left by the older event.
    const double previous = next;
    next = TimeTableNextEvent(t, 1.0);
    ASSERT_EQ(next, 2.0);
    EXPECT_EQ(TimeTableGetValue(t, 1, 1.0, next, previous), 3.0) << "right limit";
    EXPECT_EQ(TimeTableGetDerivative(t, 1, 1.0, next, previous, 1.0), 0.0);
    EXPECT_EQ(TimeTableGetValue(t, 1, 5.0, DBL_MAX, DBL_MAX), 3.0);

    // Without event bookkeeping the zero-width segment gives the value after the jump.
    auto* plain = Make({0, 0, 1, 1, 1, 3, 2, 3}, SmoothLinear, ExtrapolateLinear, EventsNone, -10.0);
    // With DBL_MAX for both events the lookup goes by time alone and takes the later of the two
    // rows at time 1.
    EXPECT_EQ(TimeTableGetValue(plain, 1, 1.0, DBL_MAX, DBL_MAX), 3.0);
    EXPECT_EQ(TimeTableGetValue(plain, 1, 3.0, DBL_MAX, DBL_MAX), 3.0);
    // Linear extrapolation continues the first segment, with slope 1, to -1. The start time of -10
    // keeps this query from falling before the start, where the output would be 0.
    EXPECT_EQ(TimeTableGetValue(plain, 1, -1.0, DBL_MAX, DBL_MAX), -1.0);
}

// A constant table's value just before an event is the value held on the last
// segment of the interval that ends there, also when the interval spans several
// segments (events only at the jump at 3, and at the period's end).
TEST_F(TimeTable, ConstantTableLeftLimitHoldsTheLastSegmentOfItsInterval)
{
    // Each value is held until the next row, so 13 at time 3 is never held for any length of time:
    // the left limit there is 12 and the right limit 20.
    const std::vector<double> m = {0, 10, 1, 11, 2, 12, 3, 13, 3, 20, 4, 21};
    // The entries of left and right belong to the event at the same index.
    struct Case {
        int32_t extrapolation;
        std::vector<double> events, left, right;
    };
    // The cases part at time 4: holding gives the last row's 21, while the periodic table wraps
    // round to its first row, 10.
    const Case cases[] = {
        {ExtrapolateHold, {3, 4}, {12, 20}, {20, 21}},
        {ExtrapolatePeriodic, {3, 4, 7, 8}, {12, 20, 12, 20}, {20, 10, 20, 10}},
    };
    for (const Case& c : cases) {
        auto* t = Make(m, SmoothConstant, c.extrapolation, EventsAtDiscontinuities);
        double next = TimeTableNextEvent(t, 0.0);
        EXPECT_EQ(TimeTableGetValue(t, 1, 2.5, next, next), 12.0);
        for (size_t k = 0; k < c.events.size(); ++k) {
            // Later reads depend on this event, so a wrong one ends the test here.
            ASSERT_EQ(next, c.events[k]) << c.extrapolation << " event " << k;
            EXPECT_EQ(TimeTableGetValue(t, 1, next, next, next), c.left[k]) << c.extrapolation << " left " << k;
            // The left limit is read before the table moves on, and the right limit after, with
            // the old event passed as the previous one.
            const double previous = next;
            next = TimeTableNextEvent(t, previous);
            EXPECT_EQ(TimeTableGetValue(t, 1, previous, next, previous), c.right[k])
                << c.extrapolation << " right " << k;
        }
    }
}

// A caller that follows the events: between events the value and derivative
// are those of the plain interpolation (a table without event bookkeeping), and
// at an event the left and right limits are the one-sided limits of it, for
// every smoothness, extrapolation, event kind, start time and time shift. The
// tables have a jump inside, three equal times, and a jump at their end.
TEST_F(TimeTable, EventLimitsAreTheOneSidedLimitsOfThePlainInterpolation)
{
    const int32_t column = 2;
    // In the last table three rows share time 1, with values 2, 3 and 4. The limits there are 2
    // and 4, and the middle row must not appear in either.
    const std::vector<double> tables[] = {
        {0, 0, 1, 1, 2, 4, 3, 9},
        {0, 0, 1, 1, 1, 5, 2, 0, 3, 3},
        {0, 1, 1, 2, 1, 3, 1, 4, 2, 0, 3, 3, 3, 1},
    };
    // Limits are compared with the plain value this far to either side, so their tolerances are
    // wider than this step to absorb the slope across it.
    const double eps = 1e-9;
    for (const std::vector<double>& m : tables) {
        const uint64_t n = m.size() / 2;
        // Times are sorted, so a repeated time shows up as two equal neighbours.
        bool jumps = false;
        for (uint64_t i = 0; i + 1 < n; ++i) {
            jumps = jumps || m[2 * i] == m[2 * i + 2];
        }
        for (int32_t s : {SmoothLinear, SmoothConstant, SmoothAkima, SmoothFritschButland}) {
            // Splines need strictly increasing times, and building one from a table with a jump is
            // an error.
            if (jumps && IsSplineSmoothness(s)) {
                continue;
            }
            for (int32_t e : {ExtrapolateHold, ExtrapolateLinear, ExtrapolatePeriodic}) {
                for (int32_t kind : {EventsAlways, EventsAtDiscontinuities, EventsNone}) {
                    // -5 lies before the first query at -2, so the start goes unnoticed; 0.7 falls
                    // inside the walk and adds a start event.
                    for (double start : {-5.0, 0.7}) {
                        for (double shift : {0.0, 0.35, -1.2}) {
                            auto* t = TimeTableInit("NoName", "NoName", m.data(), n, 2, start, &column, 1, s, e,
                                                    shift, kind, 0);
                            // A second table with the same arguments, on which TimeTableNextEvent
                            // is never called. It has to be separate because the calls on the
                            // first one change that table's bookkeeping.
                            auto* plain = TimeTableInit("NoName", "NoName", m.data(), n, 2, start, &column, 1, s, e,
                                                        shift, kind, 0);
                            tables_.push_back(t);
                            tables_.push_back(plain);
                            // Gives 0 before the start time, which the plain lookup has to match
                            // on the left side of a start event.
                            const auto value = [&](double time) {
                                return time < start ? 0.0 : TimeTableGetValue(plain, 1, time, DBL_MAX, DBL_MAX);
                            };
                            const auto slope = [&](double time) {
                                return TimeTableGetDerivative(plain, 1, time, DBL_MAX, DBL_MAX, 1.0);
                            };
                            const std::string where = "smoothness " + std::to_string(s) + " extrapolation " +
                                                      std::to_string(e) + " events " + std::to_string(kind) +
                                                      " start " + std::to_string(start) + " shift " +
                                                      std::to_string(shift);
                            double time = -2.0;
                            double next = TimeTableNextEvent(t, time);
                            // Walks from -2 to about 9, so periodic tables go through several
                            // periods. The step limit ends the loop should the events stop
                            // advancing.
                            for (int step = 0; step < 200 && time < 9.0; ++step) {
                                // Cutting the step at the next event makes the walk land on it
                                // exactly, which the limit reads below require. When next is
                                // DBL_MAX nothing is cut.
                                time = std::fmin(time + 0.173, next);
                                if (time < next) {
                                    EXPECT_NEAR(TimeTableGetValue(t, 1, time, next, next), value(time), 1e-9)
                                        << where << " t " << time;
                                    EXPECT_NEAR(TimeTableGetDerivative(t, 1, time, next, next, 1.0), slope(time),
                                                1e-9)
                                        << where << " t " << time;
                                    continue;
                                }
                                EXPECT_NEAR(TimeTableGetValue(t, 1, time, next, next), value(time - eps), 1e-6)
                                    << where << " left limit at " << time;
                                // At the start event the left side lies before the start, where
                                // the output is constantly 0 and so is its slope.
                                EXPECT_NEAR(TimeTableGetDerivative(t, 1, time, next, next, 1.0),
                                            time - eps < start ? 0.0 : slope(time - eps), 1e-5)
                                    << where << " left limit at " << time;
                                // Read the left limit, save the event, fetch the next one, then
                                // read the right limit: in another order the table would already
                                // stand in the wrong interval.
                                const double previous = next;
                                next = TimeTableNextEvent(t, time);
                                EXPECT_NEAR(TimeTableGetValue(t, 1, time, next, previous), value(time + eps), 1e-6)
                                    << where << " right limit at " << time;
                                EXPECT_NEAR(TimeTableGetDerivative(t, 1, time, next, previous, 1.0),
                                            slope(time + eps), 1e-5)
                                    << where << " right limit at " << time;
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST_F(TimeTable, ConstructionAndEvaluationErrors)
{
    const int32_t column = 2;
    // Times 0, 2, 1 go down between the second and third row; the message counts rows and columns
    // from 1.
    const std::vector<double> down = {0, 0, 2, 1, 1, 2};
    EXPECT_EQ(ErrorOf([&] {
                  TimeTableInit("NoName", "NoName", down.data(), 3, 2, 0, &column, 1, SmoothLinear, ExtrapolateHold,
                                0, EventsAlways, 0);
              }),
              "The values of the first column of table \"NoName(3,2)\" are not monotonically increasing because "
              "NoName(2,1) (=2.000000) > NoName(3,1) (=1.000000).\n");
    // A repeated time is a jump for linear tables, but for this spline it is an error, with a
    // message of its own.
    const std::vector<double> repeated = {0, 0, 1, 1, 1, 2};
    EXPECT_EQ(ErrorOf([&] {
                  TimeTableInit("NoName", "NoName", repeated.data(), 3, 2, 0, &column, 1, SmoothSteffen,
                                ExtrapolateHold, 0, EventsAlways, 0);
              }),
              "The values of the first column of table \"NoName(3,2)\" are not strictly increasing because "
              "NoName(2,1) (=1.000000) >= NoName(3,1) (=1.000000).\n");
    // Both rows have time 1, so the period would be 0.
    const std::vector<double> flat = {1, 0, 1, 1};
    EXPECT_EQ(ErrorOf([&] {
                  TimeTableInit("NoName", "NoName", flat.data(), 2, 2, 0, &column, 1, SmoothLinear,
                                ExtrapolatePeriodic, 0, EventsAlways, 0);
              }),
              "Table matrix \"NoName\" does not have a positive period/cycle time for time interpolation with "
              "periodic extrapolation.\n");
    // The same data declared as one row and one column, which leaves no value column to read.
    EXPECT_EQ(ErrorOf([&] {
                  TimeTableInit("NoName", "NoName", flat.data(), 1, 1, 0, &column, 1, SmoothLinear, ExtrapolateHold,
                                0, EventsAlways, 0);
              }),
              "Table matrix \"NoName(1,1)\" does not have appropriate dimensions for time interpolation.\n");
    auto* none = Make({0, 0, 1, 1}, SmoothLinear, ExtrapolateNone, EventsNone);
    // The last time is in the range, also after its event.
    EXPECT_EQ(TimeTableNextEvent(none, 0.5), 1.0);
    EXPECT_EQ(TimeTableNextEvent(none, 1.0), DBL_MAX);
    EXPECT_EQ(TimeTableGetValue(none, 1, 1.0, DBL_MAX, 1.0), 1.0);
    // The end still counts as inside the range, so the derivative is the last segment's slope 1
    // and not 0.
    EXPECT_EQ(TimeTableGetDerivative(none, 1, 1.0, DBL_MAX, 1.0, 1.0), 1.0);
    EXPECT_EQ(ErrorOf([&] { TimeTableGetValue(none, 1, 2.0, DBL_MAX, DBL_MAX); }),
              "Extrapolation error: Time (=2.000000) must be less or equal\nthan the maximum abscissa value t_max "
              "(=1.000000) defined in the table.\n");
    EXPECT_EQ(ErrorOf([&] { TimeTableNextEvent(nullptr, 0.0); }),
              "No table data available for detection of time events\n");
    EXPECT_EQ(TimeTableGetMinTime(none), 0.0);
    EXPECT_EQ(TimeTableGetMaxTime(none), 1.0);
    // At 1.0 a gap of 1e-12 counts as the same event and one of 1e-9 does not.
    EXPECT_EQ(TimeEventEqual(1.0, 1.0 + 1e-12), 1);
    EXPECT_EQ(TimeEventEqual(1.0, 1.0 + 1e-9), 0);
}

} // namespace
