/*
 * Interpolates selected columns of a matrix whose first column is time, and reports the times at
 * which a simulation should stop for an event. TimeTableInit obtains and checks the data and
 * prepares the spline; TimeTableNextEvent builds the event intervals on its first call and then
 * moves currentInterval and periodOffset along with time. Evaluate, behind the value and
 * derivative calls, reads that state to decide which side of a jump applies, so the next event has
 * to be asked for before limits at jumps are evaluated. TimeTableRead replaces the data and
 * discards the event state.
 */
#include "tables/TimeTable.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "runtime/ModelicaUtilities.h"
#include "tables/AxisInterpolation.h"
#include "tables/TableCommon.h"

namespace {

// As an event time this means that no event follows; its negative marks that nothing has been
// computed yet.
constexpr double kDmax = DBL_MAX;

// Works on a partly built table, because the record starts zeroed and free accepts null. The
// record goes last since its fields are read above.
void FreeTable(InterpolationTimeTable* t)
{
    ReleaseTableData(t->source, t->key, t->data);
    std::free(t->columns);
    std::free(t->intervals);
    std::free(t->spline);
    // The offset must equal the one used for NewTable, which is the default 0 in TimeTableInit.
    FreeTableRecord(t, 0);
}

// Restores the event state of a new table. The null intervals make the next TimeTableNextEvent
// build them again, and the row hint goes to 0 since the new data may have fewer rows.
void ResetEvents(InterpolationTimeTable* t)
{
    std::free(t->intervals);
    t->intervals = nullptr;
    t->nIntervals = 0;
    t->currentInterval = 0;
    t->eventCount = 0;
    t->nextEvent = -kDmax;
    t->lastTime = -kDmax;
    t->periodOffset = 0.0;
    t->last = 0;
}

// Data and sizes are separate from the table's own because a re-read is checked before the table
// takes it over.
struct CheckInput {
    const char* name;
    const double* data;
    uint64_t rows, cols;
    const int32_t* columns;
    uint64_t nColumns;
    int32_t smoothness, extrapolation;
    TableOrigin origin;
};

// The order matters: the sizes are checked before elements are addressed, and finiteness before
// times are compared. The first failure fills the message.
bool CheckTime(const CheckInput& c, CheckMessage* m)
{
    const char* n = PrintedTableName(c.name);
    if (c.rows < 1 || c.cols < 2) {
        return FormatCheck(m,
                           "Table matrix \"%s(%lu,%lu)\" does not have appropriate dimensions for time "
                           "interpolation.\n",
                           n, Count32(c.rows), Count32(c.cols));
    }
    if (!CheckColumnIndices(n, c.rows, c.cols, c.columns, c.nColumns, m)) {
        return false;
    }
    // Missing data pass here, so that a table can be checked before it has been read; the
    // constructor refuses them through CheckHasData.
    if (c.data == nullptr) {
        return true;
    }
    if (!CheckFiniteData(n, c.data, c.rows, c.cols, c.origin, m)) {
        return false;
    }
    // A single row has neither an order nor a period and acts as a constant.
    if (c.rows < 2) {
        return true;
    }
    const double tMin = c.data[0];
    const double tMax = c.data[(c.rows - 1) * c.cols];
    if (c.extrapolation == ExtrapolatePeriodic && !(tMax - tMin > 0.0)) {
        return FormatCheck(m,
                           "Table matrix \"%s\" does not have a positive period/cycle time for time interpolation "
                           "with periodic extrapolation.\n",
                           n);
    }
    // Splines need distinct times; the other kinds take repeated times as jumps.
    return CheckFirstColumnIncreasing(n, c.data, c.rows, c.cols, 0, IsSplineSmoothness(c.smoothness), m);
}

CheckInput InputOf(const InterpolationTimeTable* t, const char* name, const double* data, uint64_t rows,
                   uint64_t cols)
{
    return CheckInput{name, data, rows, cols, t->columns, t->nColumns, t->smoothness, t->extrapolation,
                      OriginOf(t->source, t->key)};
}

bool PrepareSmoothness(InterpolationTimeTable* t)
{
    // The smoothness goes by address because it can change to linear for a short table; the
    // evaluation then uses the changed code.
    return PrepareSpline1D(&t->smoothness, &t->spline, t->data, t->rowCount, t->colCount, t->columns, t->nColumns);
}

// Evaluation of one selected column.
struct Column {
    InterpolationTimeTable* t;
    uint64_t pos; // 0-based position in the column list
    uint64_t col; // 0-based matrix column
    double T(uint64_t i) const { return t->data[i * t->colCount]; }
    double Y(uint64_t i) const { return t->data[i * t->colCount + col]; }
    uint64_t n() const { return t->rowCount; }
    const double* Coef(uint64_t s) const
    {
        // Three coefficients per segment and selected column, addressed by the position in the
        // column list and not by the matrix column. Segment 2, position 1 of 3 columns starts at
        // (2 * 3 + 1) * 3 = 21.
        return t->spline != nullptr ? t->spline + (s * t->nColumns + pos) * 3 : nullptr;
    }
    // Uses the event tolerance, so two almost equal times count as a jump. Row s + 1 must exist.
    bool ZeroWidth(uint64_t s) const { return TimeEventEqual(T(s), T(s + 1)) != 0; }
    uint64_t Find(double tau) const
    {
        // The row found is kept as a hint for the next search, so evaluating a table modifies it
        // even though this method is const.
        t->last = FindRowInterval(t->data, t->rowCount, t->colCount, t->last, tau);
        return t->last;
    }
    // Takes a 0-based index, while currentInterval counts from 1.
    const TimeEventInterval& Interval(uint64_t k) const { return t->intervals[k]; }
};

// Needs at least two rows, or the unsigned subtraction wraps. Five rows have segments 0 to 3, so
// row 4 becomes 3.
uint64_t ClampSegment(const Column& c, uint64_t r) { return r > c.n() - 2 ? c.n() - 2 : r; }

// A segment found outside the interval being evaluated is replaced by the
// interval's first one.
uint64_t SegmentInInterval(uint64_t r, const TimeEventInterval& iv)
{
    if (r < iv.first) {
        r = iv.first;
    }
    if (r >= iv.last) {
        r = iv.first;
    }
    return r;
}

// The row that ends the last segment of positive width of an interval: an
// interval may end in a jump that no event separates (EventsNone).
uint64_t EndRow(const Column& c, const TimeEventInterval& iv)
{
    // For times 0, 1, 2, 2 in one interval, row 3 ends a segment of no width, so the result is row
    // 2.
    uint64_t r = iv.last;
    while (r > iv.first && c.ZeroWidth(r - 1)) {
        --r;
    }
    return r;
}

// The row whose value a constant table holds just before the end of an
// interval: the start of that segment (an interval may span several).
uint64_t HeldRow(const Column& c, const TimeEventInterval& iv)
{
    // With the same times 0, 1, 2, 2 the held row is 1, the start of the segment from 1 to 2.
    const uint64_t r = EndRow(c, iv);
    return r > iv.first ? r - 1 : iv.first;
}

double SegmentValue(const Column& c, uint64_t r, double tau)
{
    switch (c.t->smoothness) {
    case SmoothLinear:
        // A jump has no slope to divide by; the value behind it is taken.
        if (c.ZeroWidth(r)) {
            return c.Y(r + 1);
        }
        return c.Y(r) + (tau - c.T(r)) * (c.Y(r + 1) - c.Y(r)) / (c.T(r + 1) - c.T(r));
    case SmoothConstant:
        // The start value holds until the segment's end is reached, where the next row's value
        // takes over.
        return std::isgreaterequal(tau, c.T(r + 1)) ? c.Y(r + 1) : c.Y(r);
    case SmoothAkima:
    case SmoothFritschButland:
    case SmoothSteffen: {
        const double* a = c.Coef(r);
        if (a == nullptr) {
            return 0.0;
        }
        const double d = tau - c.T(r);
        // The cubic in the offset from the segment's start, in Horner form; at offset 0 it gives
        // the tabulated value exactly.
        return c.Y(r) + ((a[0] * d + a[1]) * d + a[2]) * d;
    }
    default:
        ModelicaError("Unknown smoothness kind\n");
    }
}

// Derivative of segment r at offset d from its start.
double SegmentDerivative(const Column& c, uint64_t r, double d)
{
    switch (c.t->smoothness) {
    case SmoothLinear:
        if (c.ZeroWidth(r)) {
            return 0.0;
        }
        return (c.Y(r + 1) - c.Y(r)) / (c.T(r + 1) - c.T(r));
    case SmoothConstant:
        return 0.0;
    case SmoothAkima:
    case SmoothFritschButland:
    case SmoothSteffen: {
        const double* a = c.Coef(r);
        if (a == nullptr) {
            return 0.0;
        }
        // Derivative of the cubic in SegmentValue: at offset 0 it is a[2], the slope at the
        // segment's start.
        return (3.0 * a[0] * d + 2.0 * a[1]) * d + a[2];
    }
    default:
        ModelicaError("Unknown smoothness kind\n");
    }
}

double SegmentEndDerivative(const Column& c, uint64_t r) { return SegmentDerivative(c, r, c.T(r + 1) - c.T(r)); }

// Value of the column at t, and its derivative with respect to t.
double Evaluate(InterpolationTimeTable* t, int32_t column, double time, double N, double Np, double* derivative)
{
    *derivative = 0.0;
    // Every comparison with the time is quiet: a NaN time goes the way the
    // comparisons' false results lead (to the table's own "not finite" error
    // where periodic) without raising invalid when the traps are on.
    if (t == nullptr || t->data == nullptr || t->columns == nullptr || std::isless(time, t->startTime) ||
        (N < kDmax && N == Np && N <= t->startTime)) {
        // Besides missing data and times before the start, this covers the left limit at the start
        // event itself, so the output is still 0 just before the table begins.
        return 0.0;
    }
    // Both numberings start at 1 outside: with columns {2, 4}, column 2 means position 1 and
    // matrix column 3 here.
    const Column c{t, static_cast<uint64_t>(column - 1), static_cast<uint64_t>(t->columns[column - 1] - 1)};
    // Must come before any segment is used, because one row has none.
    if (t->rowCount == 1) {
        return c.Y(0);
    }
    // 0 means that no interval has been located. In a periodic table k is the interval containing
    // the time; otherwise it is one ahead, so that 1 means before the first time.
    const uint64_t k = t->currentInterval;
    const bool haveIntervals = t->intervals != nullptr && k >= 1;
    double tau = time - t->timeShift;
    const double tMin = c.T(0);
    const double tMax = c.T(c.n() - 1);

    if (t->extrapolation == ExtrapolatePeriodic) {
        if (!std::isfinite(tau)) {
            // Before the limits below, which would answer for +inf.
            ReducePeriodic(tau, tMin, tMax, "Time");
        }
        if (haveIntervals && k <= t->nIntervals) {
            const TimeEventInterval& iv = c.Interval(k - 1);
            // Equal event times from the caller ask for the value just before the event. It is
            // taken from the row that ends the interval, so rounding in the time cannot pick the
            // wrong side.
            if (N == Np && std::islessequal(N, time)) { // left limit
                const uint64_t end = EndRow(c, iv);
                *derivative = SegmentEndDerivative(c, ClampSegment(c, end > 0 ? end - 1 : 0));
                return t->smoothness == SmoothConstant ? c.Y(HeldRow(c, iv)) : c.Y(end);
            }
            // Just after an event the interval's first row answers directly, which is the value
            // behind a jump.
            if (Np < N && std::islessequal(Np, time) && t->startTime < Np) { // right limit
                const uint64_t r = ClampSegment(c, iv.first);
                *derivative = SegmentDerivative(c, r, 0.0);
                return c.Y(iv.first);
            }
        }
        // In the last interval periodOffset already belongs to the next period, and the reduction
        // folds the time back. With times 0 to 10, offset 30 and shifted time 25, the difference
        // -5 becomes 5.
        tau = ReducePeriodic(tau - t->periodOffset, tMin, tMax, "Time");
        uint64_t r = c.Find(tau);
        if (haveIntervals && k <= t->nIntervals) {
            const TimeEventInterval& iv = c.Interval(k - 1);
            // If the row found lies outside the current interval, the time is moved to that
            // interval's edge, so the value does not come from across an event. In the first
            // interval both cases go to its start.
            if (r < iv.first) {
                tau = c.T(iv.first);
            }
            if (r >= iv.last) {
                tau = k == 1 ? c.T(iv.first) : c.T(iv.last);
            }
            // The row belongs to the time before it was moved, so it has to be found again.
            r = c.Find(tau);
        }
        r = ClampSegment(c, r);
        *derivative = SegmentDerivative(c, r, tau - c.T(r));
        return SegmentValue(c, r, tau);
    }

    const bool spline = IsSplineSmoothness(t->smoothness);
    // A spline table keeps no interval of its own while it is inside its range
    // (its only events are its ends); any other table needs the bookkeeping
    // of the events to know which side of a jump a left limit lies on.
    const bool leftLimit = N == Np && N < kDmax && std::islessequal(N, time) && (haveIntervals || spline);
    // The last time is excluded for ordinary calls but included for a left limit, which must give
    // the value inside the table and not the extrapolated one.
    if (std::islessequal(tMin, tau) && (std::isless(tau, tMax) || leftLimit)) {
        if (leftLimit) {
            // The first time is still the next event here, so the left limit belongs to the
            // extrapolation side and its derivative follows that rule.
            if (haveIntervals && k == 1) {
                if (t->extrapolation == ExtrapolateHold) {
                    *derivative = 0.0;
                } else if (t->extrapolation == ExtrapolateLinear && t->smoothness == SmoothConstant) {
                    // The straight line of the left extrapolation ends here.
                    *derivative = c.ZeroWidth(0) ? 0.0 : (c.Y(1) - c.Y(0)) / (c.T(1) - c.T(0));
                } else if (t->extrapolation == ExtrapolateLinear || t->extrapolation == ExtrapolateNone) {
                    *derivative = SegmentDerivative(c, 0, 0.0);
                } else {
                    ModelicaError("Unknown extrapolation kind\n");
                }
                return c.Y(0);
            }
            uint64_t row = 0;
            switch (t->smoothness) {
            case SmoothConstant:
                // Interval k - 2 is the one that ends at this event; k is at least 2, since 1 was
                // handled above.
                row = HeldRow(c, c.Interval(k - 2));
                break;
            case SmoothLinear:
                row = EndRow(c, c.Interval(k - 2));
                break;
            case SmoothAkima:
            case SmoothFritschButland:
            case SmoothSteffen:
                // A spline has no jumps, so the row reached by the time serves both sides.
                row = std::isless(tau, tMax) ? c.Find(tau) : c.n() - 1;
                break;
            default:
                ModelicaError("Unknown smoothness kind\n");
            }
            // The left derivative belongs to the segment that ends at the row, not to the one that
            // starts there.
            uint64_t r = row > 0 ? row - 1 : 0;
            if (haveIntervals) {
                r = SegmentInInterval(r, c.Interval(k - 2));
            }
            *derivative = SegmentEndDerivative(c, ClampSegment(c, r));
            return c.Y(row);
        }
        uint64_t r = c.Find(tau);
        // Between events the segment must stay inside the current interval, or a time rounded
        // across a jump would give the value of the wrong side.
        if (haveIntervals && k > 1) {
            r = SegmentInInterval(r, c.Interval(k - 2));
        }
        r = ClampSegment(c, r);
        *derivative = SegmentDerivative(c, r, tau - c.T(r));
        return SegmentValue(c, r, tau);
    }

    // Outside the table's time range.
    if (t->extrapolation == ExtrapolateNone && tau == tMax) {
        // The last time itself lies in the range: its value, not an error.
        *derivative = SegmentEndDerivative(c, c.n() - 2);
        return c.Y(c.n() - 1);
    }
    // A NaN time is not less than the minimum, so it takes the right-hand branch here.
    const bool left = std::isless(tau, tMin);
    // The first or last segment supplies the slope for linear extrapolation.
    const uint64_t s = left ? 0 : c.n() - 2;
    switch (t->extrapolation) {
    case ExtrapolateHold:
        return left ? c.Y(0) : c.Y(c.n() - 1);
    case ExtrapolateLinear:
        switch (t->smoothness) {
        case SmoothLinear:
        case SmoothConstant:
            // A jump at the edge of the table has no slope, so its outer value is held and the
            // derivative stays 0.
            if (c.ZeroWidth(s)) {
                return left ? c.Y(s) : c.Y(s + 1);
            }
            *derivative = (c.Y(s + 1) - c.Y(s)) / (c.T(s + 1) - c.T(s));
            // The line runs through the segment's first point on both sides: for points (0,1) and
            // (2,5), time 3 gives 1 + 3 * 2 = 7.
            return c.Y(s) + (tau - c.T(s)) * *derivative;
        case SmoothAkima:
        case SmoothFritschButland:
        case SmoothSteffen: {
            if (c.Coef(0) == nullptr) {
                return 0.0;
            }
            if (left) {
                *derivative = c.Coef(0)[2];
                return c.Y(0) + (tau - tMin) * *derivative;
            }
            *derivative = SegmentEndDerivative(c, s);
            // Continues from the last row with the spline's slope there, so value and slope are
            // continuous at the end of the table.
            return c.Y(c.n() - 1) + (tau - tMax) * *derivative;
        }
        default:
            ModelicaError("Unknown smoothness kind\n");
        }
    case ExtrapolateNone: {
        const char* format = "Extrapolation error: Time (=%lf) must be %s or equal\nthan the %s abscissa value %s "
                             "(=%lf) defined in the table.\n";
        if (left) {
            ModelicaFormatError(format, time, "greater", "minimum", "t_min", tMin);
        }
        ModelicaFormatError(format, time, "less", "maximum", "t_max", tMax);
    }
    default:
        ModelicaError("Unknown extrapolation kind\n");
    }
}

bool KindCondition(int32_t kind, double ti, double tPrev)
{
    const bool equal = TimeEventEqual(ti, tPrev) != 0;
    // EventsAlways takes rows with a new time, the other case rows repeating the previous time,
    // which are jumps. Callers must rule out EventsNone beforehand, because it would be treated as
    // the second case.
    return kind == EventsAlways ? !equal : equal;
}

// The events at rows 1..last of a table whose kind has events; neither the
// first nor the last time of the table is one.
uint64_t CountEvents(const InterpolationTimeTable* t, uint64_t last)
{
    const auto T = [&](uint64_t i) { return t->data[i * t->colCount]; };
    const double tMax = T(t->rowCount - 1);
    double tEv = T(0);
    uint64_t count = 0;
    for (uint64_t i = 1; i <= last; ++i) {
        // Requiring a later time than the last event counts a time repeated in several rows once.
        // Times 0, 1, 1, 2, 3 give two events for EventsAlways (1 and 2) and one at
        // discontinuities (1).
        if (T(i) > tEv && !TimeEventEqual(T(i), tMax) && KindCondition(t->timeEventKind, T(i), T(i - 1))) {
            ++count;
            tEv = T(i);
        }
    }
    return count;
}

// Splits the rows at the events. For times 0, 1, 1, 2, 3, EventsAlways gives rows 0-1, 2-3 and
// 3-4, while discontinuities give 0-1 and 2-4; the two rows of a jump fall into different
// intervals.
void BuildIntervals(InterpolationTimeTable* t)
{
    const auto T = [&](uint64_t i) { return t->data[i * t->colCount]; };
    const uint64_t n = t->rowCount;
    const double tMin = T(0);
    const int32_t kind = t->timeEventKind;
    const bool events = kind == EventsAlways || kind == EventsAtDiscontinuities;
    // Must agree with the loop below, which closes one interval per counted event; the additional
    // one runs up to the last time.
    const uint64_t count = events ? 1 + CountEvents(t, n - 1) : 1;
    t->intervals = static_cast<TimeEventInterval*>(std::calloc(count, sizeof(TimeEventInterval)));
    if (t->intervals == nullptr) {
        ModelicaError("Memory allocation error\n");
    }
    t->nIntervals = count;
    TimeEventInterval* iv = t->intervals;
    // Without events one interval spans the table, jumps included, which is why EndRow and HeldRow
    // look for zero-width segments.
    if (!events) {
        iv[0].first = 0;
        iv[0].last = n - 1;
        return;
    }
    uint64_t k = 0;
    double tEv = tMin;
    // The bound on k stops rows repeated at the last time from opening an interval beyond the
    // array.
    for (uint64_t i = 1; i < n && k < count; ++i) {
        if (kind == EventsAlways) {
            if (T(i) <= tEv) {
                // Rows repeating the event time move the provisional end along; the next later
                // time then sets both ends.
                iv[k].last = i;
            } else if (TimeEventEqual(T(i), T(i - 1))) {
                iv[k].first = i;
            } else {
                iv[k].first = i - 1;
                iv[k].last = i;
                ++k;
                tEv = T(i);
            }
        } else {
            if (T(i) <= tEv) {
                iv[k].first = i;
            } else if (!TimeEventEqual(T(i), T(i - 1))) {
                iv[k].last = i;
            } else {
                iv[k].last = i - 1;
                ++k;
                tEv = T(i);
                // A jump at the last time closes the final interval, and there is no following one
                // to start.
                if (k < count) {
                    iv[k].first = i;
                }
            }
        }
    }
}

struct ReadCheckContext {
    InterpolationTimeTable* table;
    const char* name;
};

// Judges the new matrix with the table's present columns, smoothness and extrapolation. The table
// itself is not modified, so refused data leave its fields as they were.
bool CheckReread(void* context, const double* data, uint64_t rows, uint64_t cols, char* message, size_t size)
{
    auto* ctx = static_cast<ReadCheckContext*>(context);
    CheckMessage m;
    if (CheckTime(InputOf(ctx->table, ctx->name, data, rows, cols), &m)) {
        return true;
    }
    return ReportCheck(m, message, size);
}

} // namespace

int TimeEventEqual(double a, double b)
{
    // The tolerance is relative, with a floor of 1e-20 for tiny times. At 1000 it is 1e-7, so 1000
    // and 1000.00000005 count as equal.
    return std::fabs(b - a) < 1e-10 * std::fmax(1e-10, std::fmax(std::fabs(a), std::fabs(b))) ? 1 : 0;
}

InterpolationTimeTable* TimeTableInit(const char* fileName, const char* tableName, const double* table,
                                      uint64_t rowCount, uint64_t colCount, double startTime, const int32_t* columns,
                                      uint64_t nColumns, int32_t smoothness, int32_t extrapolation, double timeShift,
                                      int32_t timeEventKind, int32_t verbose)
{
    // Kind 0 selects a time table. The remaining fields are zero, which FreeTable relies on in the
    // failures below.
    auto* t = NewTable<InterpolationTimeTable>(fileName, tableName, table, rowCount, colCount, 0, verbose);
    t->smoothness = smoothness;
    t->extrapolation = extrapolation;
    t->timeEventKind = timeEventKind;
    t->startTime = startTime;
    t->timeShift = timeShift;
    t->nextEvent = -kDmax;
    t->lastTime = -kDmax;
    if (!CopyColumnList(columns, nColumns, &t->columns)) {
        FreeTable(t);
        ModelicaError("Memory allocation error\n");
    }
    t->nColumns = nColumns;
    CheckMessage m;
    // The second check runs only if the first passes, so the message holds one failure. It lies on
    // the stack and outlives the table released below.
    if (!CheckTime(InputOf(t, tableName, t->data, t->rowCount, t->colCount), &m) ||
        !CheckHasData(tableName, t->data, t->rowCount, t->colCount, &m)) {
        FreeTable(t);
        ModelicaError(m.text);
    }
    // Follows the checks, because a spline needs the distinct, increasing times they establish.
    if (!PrepareSmoothness(t)) {
        FreeTable(t);
        ModelicaError("Memory allocation error\n");
    }
    return t;
}

// Takes the table name before the file name, the reverse of TimeTableInit. The start time also
// serves as the time shift, so the table's time 0 falls on the start of the output.
InterpolationTimeTable* TimeTableInitCompat(const char* tableName, const char* fileName, const double* table,
                                            uint64_t rowCount, uint64_t colCount, double startTime,
                                            const int32_t* columns, uint64_t nColumns, int32_t smoothness,
                                            int32_t extrapolation)
{
    return TimeTableInit(fileName, tableName, table, rowCount, colCount, startTime, columns, nColumns, smoothness,
                         extrapolation, startTime, EventsAlways, 1);
}

void TimeTableClose(InterpolationTimeTable* table)
{
    if (table != nullptr) {
        FreeTable(table);
    }
}

// Equal next and previous event times ask for the left limit at that event. The call updates the
// row hint, so one table must not be evaluated from two threads at once.
double TimeTableGetValue(InterpolationTimeTable* table, int32_t column, double t, double nextEventTime,
                         double previousEventTime)
{
    double derivative = 0.0;
    return Evaluate(table, column, t, nextEventTime, previousEventTime, &derivative);
}

double TimeTableGetDerivative(InterpolationTimeTable* table, int32_t column, double t, double nextEventTime,
                              double previousEventTime, double timeRate)
{
    double derivative = 0.0;
    // The value is dropped, but errors of the evaluation are raised as for TimeTableGetValue.
    Evaluate(table, column, t, nextEventTime, previousEventTime, &derivative);
    // The chain rule: the table gives the slope per unit of time, and the rate is the time's own
    // derivative.
    return derivative * timeRate;
}

// The first time as tabulated, without the time shift; 0 when there are no data.
double TimeTableGetMinTime(const InterpolationTimeTable* t)
{
    return (t == nullptr || t->data == nullptr) ? 0.0 : t->data[0];
}

double TimeTableGetMaxTime(const InterpolationTimeTable* t)
{
    return (t == nullptr || t->data == nullptr) ? 0.0 : t->data[(t->rowCount - 1) * t->colCount];
}

// Gives the first event after the time, or kDmax when none follows. It advances the interval that
// Evaluate uses, so the order of calls affects later values.
double TimeTableNextEvent(InterpolationTimeTable* t, double time)
{
    if (t == nullptr || t->data == nullptr) {
        ModelicaError("No table data available for detection of time events\n");
    }
    // True on the first call and again after a re-read.
    if (t->intervals == nullptr) {
        BuildIntervals(t);
    } else if (t->eventCount > 0 || t->lastTime != -kDmax) {
        // Repeating a call at the same time must give the same answer; without this return the
        // walk below would advance another interval.
        if (time == t->lastTime) {
            return t->nextEvent;
        }
        // Quiet comparisons with the time, here and below: a NaN time fails
        // them without raising invalid when the traps are on.
        if (std::isgreater(time, t->lastTime) && std::isless(time, t->nextEvent)) {
            // No event lies between the previous call and the event it gave:
            // a call before that event is reached (at another table's event)
            // must not advance past it.
            t->lastTime = time;
            return t->nextEvent;
        }
        // Time has gone back, as after a rejected step. The located interval is forgotten and
        // found again below; the interval list itself stays valid.
        if (std::isless(time, t->lastTime)) {
            t->currentInterval = 0;
            t->nextEvent = -kDmax;
            t->eventCount = 0;
        }
    }
    t->lastTime = time;
    const auto T = [&](uint64_t i) { return t->data[i * t->colCount]; };
    const uint64_t n = t->rowCount;
    const bool periodic = t->extrapolation == ExtrapolatePeriodic;
    double result = 0.0;
    // The start time is itself an event. No interval is chosen yet, so the table position is
    // located once the start is reached.
    if (std::isless(time, t->startTime)) {
        result = t->startTime;
    } else if (n < 2) {
        result = kDmax;
    } else {
        const double tMin = T(0);
        const double tMax = T(n - 1);
        const double P = tMax - tMin;
        if (periodic && !std::isfinite(time)) {
            ModelicaFormatError("Extrapolation error: Time (=%lf) is not finite and cannot be shifted into the "
                                "period of the table.\n",
                                time);
        }
        bool located = false;
        if (t->currentInterval > 0) {
            if (periodic) {
                // A jump of more than a period is located afresh below, so
                // that a far-away time never walks through every period.
                for (uint64_t step = 0; step <= 2 * t->nIntervals + 1; ++step) {
                    // Runs through 1 to nIntervals and wraps: with three intervals, 3 is followed
                    // by 1.
                    t->currentInterval = (t->currentInterval % t->nIntervals) + 1;
                    if (t->currentInterval == t->nIntervals) {
                        // Sums that reach infinity for a far-away time, as they
                        // do without traps, and do not trap with them.
                        result = SumOrInfinity(SumOrInfinity(t->periodOffset, tMax), t->timeShift);
                        // Advanced after the event time is formed, because that event still ends
                        // the current period. With times 0 to 10 and offset 20 the event is at 30
                        // (no shift), and the offset then becomes 30.
                        t->periodOffset = SumOrInfinity(t->periodOffset, P);
                    } else {
                        result = SumOrInfinity(
                            SumOrInfinity(T(t->intervals[t->currentInterval - 1].last), t->periodOffset),
                            t->timeShift);
                    }
                    // Strictly later, since an event at the current time has already been reached.
                    if (result > time) {
                        located = true;
                        break;
                    }
                }
            } else {
                // Steps over the events already passed. Once the intervals are used up, the result
                // is kDmax, which also ends the loop.
                do {
                    if (t->currentInterval <= t->nIntervals) {
                        result = T(t->intervals[t->currentInterval - 1].last) + t->timeShift;
                        ++t->currentInterval;
                    } else {
                        result = kDmax;
                    }
                } while (std::islessequal(result, time) && result < kDmax);
                located = true;
            }
        }
        // Finds the position from the time alone. Here c is the next event in table time, r the
        // row behind which it is sought, and e the last row whose passed events are counted.
        if (!located) {
            double tau = time - t->timeShift;
            double c = 0.0;
            uint64_t r = 0;
            uint64_t e = 0;
            if (periodic) {
                // Whole periods from the first time; for a time so far away
                // that a step overflows, infinitely many (what the arithmetic
                // gives without traps), without the overflow.
                double shift = tau < tMin ? -INFINITY : INFINITY;
                if (!SumOverflows(tau, -tMin) && !QuotientOverflows(tau - tMin, P)) {
                    // For a period of 10 from 0, time 25 gives 2 periods, shift 20 and table time
                    // 5; time -5 gives -1 period and also 5.
                    const double periods = std::floor((tau - tMin) / P);
                    if (!ProductOverflows(periods, P)) {
                        shift = periods * P;
                    }
                }
                tau -= shift;
                t->periodOffset = shift;
                // Rounding in the shift can leave the time slightly outside the table; one period
                // more or less brings it back.
                if (tau < tMin) {
                    tau += P;
                } else if (tau > tMax) {
                    tau -= P;
                }
                // The small addition makes a time just short of a row, by rounding, count as
                // having reached it.
                r = FindRowInterval(t->data, n, t->colCount, t->last, tau + P * 1e-10);
                t->currentInterval = 1;
                c = tMax;
                e = r < n - 1 ? r : n - 1;
            } else if (std::isgreaterequal(tau, tMax)) {
                // One past the last interval, so later calls find no further event.
                t->currentInterval = t->nIntervals + 1;
                c = kDmax;
                r = n - 1;
                e = 0;
            } else if (std::isless(tau, tMin)) {
                // Position 1 stands for a time before the table, whose first time is then the next
                // event.
                t->currentInterval = 1;
                c = tMin;
                r = n - 1;
                e = 0;
            } else if (IsSplineSmoothness(t->smoothness)) {
                // The only event left is the end of the table: with r at the last row and e at 0,
                // neither the search nor the count below finds an inner one.
                c = tMax;
                r = n - 1;
                e = 0;
            } else {
                r = FindRowInterval(t->data, n, t->colCount, t->last, tau + P * 1e-10);
                // The first interval has position 2 here, because 1 stands for the time before the
                // table.
                t->currentInterval = 2;
                c = tMax;
                e = r < n - 1 ? r : n - 1;
            }
            const int32_t kind = t->timeEventKind;
            if (kind == EventsAlways || kind == EventsAtDiscontinuities) {
                // Looks at the row and its successor and stops before the last row, so c keeps the
                // end of the table when no inner event follows.
                for (uint64_t i = r + 1; i + 2 <= n; ++i) {
                    if (std::isgreater(T(i), tau) && KindCondition(kind, T(i + 1), T(i))) {
                        c = T(i);
                        break;
                    }
                }
                // Adds the events already passed. For times 0, 1, 1, 2, 3 with EventsAlways and
                // time 1.5, one event moves position 2 to 3, the interval of rows 2-3.
                t->currentInterval += CountEvents(t, e);
            }
            result = c;
            if (periodic) {
                result = SumOrInfinity(result, t->periodOffset);
                // The same advance as in the walk above, so that a later step into the first
                // interval finds the next period's offset.
                if (t->currentInterval == t->nIntervals) {
                    t->periodOffset = SumOrInfinity(t->periodOffset, P);
                }
            }
            // kDmax must stay exact, because a shifted value would no longer be recognised as no
            // event.
            if (result < kDmax) {
                result += t->timeShift;
            }
        }
    }
    // The stored event just moves forward; going back in time has reset it to -kDmax beforehand.
    if (result > t->nextEvent) {
        ++t->eventCount;
        t->nextEvent = result;
    }
    return result;
}

double TimeTableRead(InterpolationTimeTable* t, int32_t reread, int32_t verbose)
{
    // Returns 1 when there is nothing to read: no table, another source, or data present and no
    // re-read forced by exactly 1.
    if (t == nullptr || t->source != TableFromFile || t->key == nullptr || (reread != 1 && t->data != nullptr)) {
        return 1.0;
    }
    const char* tableName = SharedTableKeyTableName(t->key);
    ReadCheckContext ctx{t, tableName};
    uint64_t rows = 0;
    uint64_t cols = 0;
    // A forced update checks the new data before they replace the old ones.
    SharedTableEntry* entry = RereadTableData(t->key, t->data != nullptr, verbose, CheckReread, &ctx, &rows, &cols);
    if (entry == nullptr) {
        // No data came, so the table's fields keep their previous contents and 0 tells the caller.
        return 0.0;
    }
    // The entry may differ from the earlier one, so its key and data are taken together; releasing
    // the table needs the matching key.
    t->key = entry->key;
    t->data = entry->data;
    t->rowCount = rows;
    t->colCount = cols;
    // The intervals and hints describe the old data.
    ResetEvents(t);
    // The old coefficients belong to the replaced data and must be computed again before the next
    // evaluation.
    if (!PrepareSmoothness(t)) {
        ModelicaError("Memory allocation error\n");
    }
    return 1.0;
}

// Returns 1 or raises the error. With closeOnError 1 a failing table is freed first, so the
// caller's pointer must not be used afterwards.
int32_t TimeTableCheck(InterpolationTimeTable* t, const char* tableName, int32_t closeOnError)
{
    if (t == nullptr) {
        return 1;
    }
    CheckMessage m;
    if (!CheckTime(InputOf(t, tableName, t->data, t->rowCount, t->colCount), &m)) {
        if (closeOnError == 1) {
            FreeTable(t);
        }
        ModelicaError(m.text);
    }
    return 1;
}
