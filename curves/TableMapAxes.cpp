/*
 * Evaluates a table map along one axis: value, first and second derivative and an event signal.
 * The order is TableAxisCursorSetUp, TableAxisMapInput, TableMapAxisSearch, then the evaluations
 * with the mapped x; the cursor carries kind, flags and interval between them. Its extrapolate and
 * point-symmetric bits start as the axis's settings, and mapping narrows them to what applies to
 * this x: continued beyond the range, or reflected at the first breakpoint. A cursor therefore
 * needs a fresh set-up before each mapping. Cubic and corner formulas come from the segment
 * kernels, using the coefficients of one first-axis line.
 */
#include "curves/TableMapAxes.h"

#include <cfloat>
#include <cmath>

namespace {

// The same bits as the axis settings, under the names that fit them once TableAxisMapInput has
// run.
constexpr std::uint32_t ExtrapolatedBit = FlagExtrapolate;
constexpr std::uint32_t MirroredBit = FlagPointSymmetric;

bool ValidAxis(std::int32_t axis) { return axis >= 0 && axis <= 2; }

// First and last breakpoint as the mapping and the indicator read them.
double AxisFirst(const TableMap* table, std::int32_t axis) {
    return ValidAxis(axis) ? TableAxisBreakpoint(table, axis, 0) : DBL_MAX;
}
double AxisLast(const TableMap* table, std::int32_t axis) {
    return ValidAxis(axis) ? TableAxisBreakpoint(table, axis, TableAxisSize(table, axis) - 1) : -DBL_MAX;
}

// The first-axis line (a1, a2) with its coefficients and scale entry.
struct Line {
    const double* ordinates;
    const SegmentData* segments;
    SegmentScaleCache* scale;
};

Line LineOf(const TableMap* table, std::int32_t a1, std::int32_t a2) {
    // The first axis varies fastest. With sizes 4, 3, 2 the line a1 = 2, a2 = 1 has number 2 + 3 *
    // 1 = 5, and its ordinates start at 4 * 5 = 20.
    std::int32_t line = a1 + table->sizes[1] * a2;
    Line l;
    l.ordinates = table->ordinateValues != nullptr ? table->ordinateValues + table->sizes[0] * line : nullptr;
    l.segments = table->lineSegmentData != nullptr ? table->lineSegmentData[line] : nullptr;
    // A null scale entry makes the corner functions use the factor 1.
    l.scale = table->lineScales != nullptr ? &table->lineScales[line] : nullptr;
    return l;
}

// The node whose corner serves x on interval i (the left one on a tie or at a
// single breakpoint).
std::int32_t CornerNode(const TableMap* table, std::int32_t axis, const TableAxisCursor* c, double x) {
    std::int32_t i = c->intervalStart;
    if (c->intervalEnd == i) return i;
    // Changing nodes at the midpoint leaves no step where both corners have already reached the
    // straight line between the two nodes.
    return x - TableAxisBreakpoint(table, axis, i) > TableAxisBreakpoint(table, axis, i + 1) - x ? i + 1 : i;
}

double Corner(int order, double x, const TableMap* table, const TableAxisCursor* c, std::int32_t a1, std::int32_t a2,
              std::int32_t axis, std::int32_t* node) {
    Line l = LineOf(table, a1, a2);
    SegmentView view{table->sizes[0], table->abscissae0, l.ordinates, l.segments, l.scale};
    std::int32_t j = CornerNode(table, axis, c, x);
    *node = j;
    // The result is relative to the ordinate of *node, which may be the right end of the interval,
    // so the caller must add that node's ordinate.
    return CornerKernel(c->axisKind, order, &view, x, j, TableAxisBreakpoint(table, axis, j));
}

// The straight continuation of an extrapolating axis: its anchor, the value there
// and the end slope.
struct Continuation {
    double anchor, value, slope;
};

Continuation Extrapolation(double x, const double* y, const TableMap* table, const TableAxisCursor* c,
                           std::int32_t offset, std::int32_t a1, std::int32_t a2, std::int32_t axis) {
    const std::int32_t n = TableAxisSize(table, axis);
    const std::int32_t i = c->intervalStart, k = offset + i;
    const double yk = y[k];
    // On a constant axis above the range i is the last node, and y[k + 1] would lie past the end
    // of the line.
    const double yk1 = i == n - 1 ? yk : y[k + 1];
    const double last = TableAxisBreakpoint(table, axis, n - 1);
    // x is outside the range here, so not being above the last breakpoint means lying below the
    // first. A reflected x far from the first breakpoint counts as above.
    const bool below = x <= last;
    Continuation r;
    r.anchor = below ? TableAxisBreakpoint(table, axis, 0) : last;
    r.value = below ? yk : yk1;
    if (c->axisKind == KindCubic) {
        Line l = LineOf(table, a1, a2);
        // The slope is taken at the end breakpoint, not at x, so the continuation leaves the cubic
        // without a kink.
        r.slope = CubicSegmentDerivative(r.anchor, i, table->abscissae0, l.ordinates, l.segments,
                                         (c->axisFlags & FlagPeriodic) != 0, nullptr, false);
    } else if (c->axisKind == KindConstant) {
        r.slope = 0.0;
    } else {
        std::int32_t left = below ? 0 : n - 2;
        // Chord of the end interval, also for the corner kinds. Breakpoints 0, 1, 3 with ordinates
        // 0, 2, 6 give slope (6 - 2) / (3 - 1) = 2 above the range, so x = 4 yields 6 + 2 * 1 = 8.
        r.slope = (yk1 - yk) / GuardedDifference(TableAxisBreakpoint(table, axis, left),
                                                 TableAxisBreakpoint(table, axis, left + 1));
    }
    return r;
}

}  // namespace

std::int32_t TableAxisSize(const TableMap* table, std::int32_t axis) {
    if (table == nullptr || !ValidAxis(axis)) return 0;
    return table->sizes[axis];
}

const double* TableAxisBreakpoints(const TableMap* table, std::int32_t axis) {
    if (table == nullptr || !ValidAxis(axis)) return nullptr;
    return axis == 0 ? table->abscissae0 : (axis == 1 ? table->abscissae1 : table->abscissae2);
}

// An index outside the axis reads 0, so callers need no check of their own, but they cannot tell
// this 0 from a breakpoint at 0.
double TableAxisBreakpoint(const TableMap* table, std::int32_t axis, std::int32_t j) {
    const double* a = TableAxisBreakpoints(table, axis);
    if (a == nullptr || j < 0 || j >= TableAxisSize(table, axis)) return 0.0;
    return a[j];
}

void TableAxisCursorSetUp(const TableMap* table, std::int32_t axis, TableAxisCursor* cursor) {
    // -1 marks the interval as not yet found; TableAxisValue returns 0 for it when the
    // extrapolated bit is clear.
    cursor->intervalStart = -1;
    cursor->intervalEnd = -1;
    // Without a descriptor the axis is linear with no flags.
    const TableAxisDescriptor* d = table->axes != nullptr && ValidAxis(axis) ? &table->axes[axis] : nullptr;
    CurveKind kind = d != nullptr ? CurveKindFromCode(d->kindCode) : KindLinear;
    // The second and third axes have no lines of coefficients: their smooth kinds
    // are interpolated linearly; any other code stays and gives the ordinate.
    if (axis != 0 && (kind == KindCubic || IsCornerKind(kind))) kind = KindLinear;
    cursor->axisKind = kind;
    cursor->axisFlags = d != nullptr ? (d->flagBits & 0x07u) : 0u;
}

// Brings x into the range where the flags ask for it and leaves the cursor bits describing the
// outcome. The periodic flag takes precedence over the other two and is itself kept, because it
// later selects the moment form of the cubic. With no flag set, x passes through unchanged.
double TableAxisMapInput(double x, const TableMap* table, TableAxisCursor* cursor, std::int32_t axis) {
    if (table == nullptr || cursor == nullptr || !ValidAxis(axis)) return x;
    const double first = AxisFirst(table, axis), last = AxisLast(table, axis);
    std::uint32_t& flags = cursor->axisFlags;
    // Written with negations so that a NaN also takes this branch and passes through unchanged.
    if (!(x < first) && !(x > last)) {
        flags &= ~(ExtrapolatedBit | MirroredBit);
    } else if (flags & FlagPeriodic) {
        double p = last - first;
        if (p > 0.0) {
            // fmod keeps the sign of its first argument, so the sum can land one period too high.
            // With range 0 to 10, x = 23 gives 3 + 10 = 13 and then 3, while x = -4 gives -4 + 10
            // = 6 at once.
            x = std::fmod(x - first, p) + last;
            if (x < first)
                x += p;
            else if (x > last)
                x -= p;
        } else {
            x = first;   // a single breakpoint has no period to repeat
        }
        flags &= ~(ExtrapolatedBit | MirroredBit);
    } else if ((flags & FlagExtrapolate) && (flags & FlagPointSymmetric)) {
        if (x < first) {
            // Within one range length below the first breakpoint the reflected x falls inside the
            // table. With range 1 to 5, x = -1 becomes 3 and is only mirrored; x = -5 becomes 7,
            // so both bits stay and the continuation beyond 5 is mirrored.
            if (x >= first - (last - first)) flags &= ~ExtrapolatedBit;
            x = 2.0 * first - x;
        } else {
            // Above the range x is not reflected; only the straight continuation applies.
            flags &= ~MirroredBit;
        }
    } else if (flags & FlagPointSymmetric) {
        // Without extrapolation the axis ends where its breakpoints end.
        x = x < first ? first : last;
        flags &= ~(ExtrapolatedBit | MirroredBit);
    }
    return x;
}

std::int32_t TableAxisFindInterval(double x, std::int32_t axis, const TableMap* table, std::int32_t* cachedInterval,
                                   bool lastAllowed, bool search) {
    const double* a = TableAxisBreakpoints(table, axis);
    const std::int32_t n = TableAxisSize(table, axis);
    // With fewer than two breakpoints there is nothing to search, and the cache is left as it was.
    if (a == nullptr || cachedInterval == nullptr || n <= 1) return 0;
    std::int32_t s = ChooseInterval(a, n, x, *cachedInterval, lastAllowed, search);
    *cachedInterval = s;
    return s;
}

void TableMapAxisSearch(double x, std::int32_t axis, const TableMap* table, std::int32_t* cachedInterval,
                        TableAxisCursor* cursor, bool search) {
    if (table == nullptr || cachedInterval == nullptr || cursor == nullptr) return;
    const std::int32_t n = TableAxisSize(table, axis);
    if (n <= 1) {
        // One breakpoint is its own interval; an empty axis has none.
        cursor->intervalStart = cursor->intervalEnd = n == 1 ? 0 : -1;
        // A continuation needs two breakpoints for its slope. With the bit cleared, a single
        // breakpoint gives its ordinate for any x.
        cursor->axisFlags &= ~ExtrapolatedBit;
        return;
    }
    if (cursor->axisFlags & ExtrapolatedBit) {
        bool below = x <= TableAxisBreakpoint(table, axis, n - 1);
        // The end interval is known without a search, so the cached interval is neither read nor
        // changed. A constant axis takes the last node itself, whose ordinate holds from there on.
        cursor->intervalStart = below ? 0 : (cursor->axisKind == KindConstant ? n - 1 : n - 2);
    } else {
        // Only a constant axis may choose the last node: it needs no right neighbour and must give
        // the last ordinate at the last breakpoint. The other kinds stay at n - 2 so that node i +
        // 1 exists.
        cursor->intervalStart =
            TableAxisFindInterval(x, axis, table, cachedInterval, cursor->axisKind == KindConstant, search);
    }
    cursor->intervalEnd = cursor->intervalStart <= n - 2 ? cursor->intervalStart + 1 : cursor->intervalStart;
}

double TableAxisValue(double x, const double* y, const TableMap* table, TableMapState* const*,
                      const TableAxisCursor* c, std::int32_t offset, std::int32_t a1, std::int32_t a2,
                      std::int32_t axis) {
    if (y == nullptr || table == nullptr || c == nullptr) return 0.0;
    const std::int32_t i = c->intervalStart, k = offset + i;
    const CurveKind kind = c->axisKind;
    double r;
    if (!(c->axisFlags & ExtrapolatedBit)) {
        if (i < 0) return 0.0;
        const double xi = TableAxisBreakpoint(table, axis, i);
        // On a breakpoint the stored ordinate is returned exactly, and without a right neighbour
        // y[k + 1] is not touched. Corner kinds are excluded because a rounded curve generally
        // misses the node's ordinate.
        if ((c->intervalEnd == i || x == xi) && !IsCornerKind(kind)) {
            r = y[k];
        } else if (kind == KindLinear) {
            r = y[k] + (y[k + 1] - y[k]) * (x - xi) / (TableAxisBreakpoint(table, axis, i + 1) - xi);
        } else if (kind == KindCubic) {
            Line l = LineOf(table, a1, a2);
            // The periodic flag decides how coef0 is read: as moments when it is set, as node
            // slopes otherwise.
            r = CubicSegmentValue(x, i, table->abscissae0, l.ordinates, l.segments, (c->axisFlags & FlagPeriodic) != 0,
                                  nullptr, false);
        } else if (IsCornerKind(kind)) {
            std::int32_t j;
            double d = Corner(0, x, table, c, a1, a2, axis, &j);
            // Uses node j from Corner, not i, as the kernel measures from the nearer node.
            r = y[offset + j] + d;
        } else {
            r = y[k];
        }
    } else {
        Continuation e = Extrapolation(x, y, table, c, offset, a1, a2, axis);
        r = (x - e.anchor) * e.slope + e.value;
    }
    if (c->axisFlags & MirroredBit) r = 2.0 * y[0] - r;
    return r;
}

// Mirrored, f(x) = 2·y0 - g(2·first - x): the slope keeps its sign.
double TableAxisDerivative(double x, const double* y, const TableMap* table, TableMapState* const* stateRef,
                           const TableAxisCursor* c, std::int32_t offset, std::int32_t a1, std::int32_t a2,
                           std::int32_t axis) {
    if (y == nullptr || table == nullptr || stateRef == nullptr || c == nullptr) return 0.0;
    // The slope of the continuation does not depend on how far out x lies.
    if (c->axisFlags & ExtrapolatedBit) return Extrapolation(x, y, table, c, offset, a1, a2, axis).slope;
    const std::int32_t i = c->intervalStart, k = offset + i;
    // No interval, or a single breakpoint: no slope to take.
    if (i < 0 || c->intervalEnd == i) return 0.0;
    switch (c->axisKind) {
        case KindLinear:
            // The guarded width keeps the quotient from dividing by zero when two breakpoints
            // coincide.
            return (y[k + 1] - y[k]) /
                   GuardedDifference(TableAxisBreakpoint(table, axis, i), TableAxisBreakpoint(table, axis, i + 1));
        case KindCubic: {
            Line l = LineOf(table, a1, a2);
            return CubicSegmentDerivative(x, i, table->abscissae0, l.ordinates, l.segments,
                                          (c->axisFlags & FlagPeriodic) != 0, nullptr, false);
        }
        case KindHyperbolicCorner:
        case KindCircularCorner:
        case KindParabolicCorner: {
            std::int32_t j;
            return Corner(1, x, table, c, a1, a2, axis, &j);
        }
        default:
            return 0.0;
    }
}

double TableAxisSecondDerivative(double x, const double* y, const TableMap* table, TableMapState* const* stateRef,
                                 const TableAxisCursor* c, std::int32_t, std::int32_t a1, std::int32_t a2,
                                 std::int32_t axis) {
    if (y == nullptr || table == nullptr || stateRef == nullptr || c == nullptr) return 0.0;
    const std::int32_t i = c->intervalStart;
    // A straight continuation and a single breakpoint have no curvature; linear and constant axes
    // keep the 0 set below.
    if ((c->axisFlags & ExtrapolatedBit) || i < 0 || c->intervalEnd == i) return 0.0;
    double r = 0.0;
    if (c->axisKind == KindCubic) {
        Line l = LineOf(table, a1, a2);
        r = CubicSegmentSecondDerivative(x, i, table->abscissae0, l.ordinates, l.segments,
                                         (c->axisFlags & FlagPeriodic) != 0);
    } else if (IsCornerKind(c->axisKind)) {
        std::int32_t j;
        r = Corner(2, x, table, c, a1, a2, axis, &j);
    }
    // Differentiating the mirrored form twice brings out the minus sign: f''(x) = -g''(2·first -
    // x).
    if (c->axisFlags & MirroredBit) r = -r;
    return r;
}

void TableAxisEventIndicator(double x, double* output, const TableMap* table, const TableAxisCursor* c,
                             std::int32_t axis) {
    if (table == nullptr || c == nullptr || output == nullptr) return;
    const CurveKind kind = c->axisKind;
    const std::int32_t i = c->intervalStart;
    const bool extrapolating = (c->axisFlags & ExtrapolatedBit) != 0;
    const double last = AxisLast(table, axis);
    double e;
    if (kind == KindCubic || kind == KindHyperbolicCorner || kind == KindCircularCorner) {
        // A fixed value has no zero at the breakpoints, so on these kinds only the mirror step
        // below can change the sign.
        e = 1.0;
    } else if (extrapolating && x > last) {
        // Opposite in sign to the last interval's product, whose sign alternates;
        // also for a constant axis, whose value jumps at the last breakpoint
        // although its interval there is that single breakpoint.
        e = x - last;
        if (TableAxisSize(table, axis) % 2 == 0) e = -e;
    } else if (c->intervalEnd == i) {
        e = 1.0;
    } else if (extrapolating) {
        e = x - AxisFirst(table, axis);
    } else {
        // Zero at both ends of the interval and positive between them. Flipping odd intervals
        // turns each inner breakpoint into a sign change: with breakpoints 0, 1, 2, x = 0.9 gives
        // 0.09 and x = 1.1 gives -0.09.
        e = (x - TableAxisBreakpoint(table, axis, i)) * (TableAxisBreakpoint(table, axis, i + 1) - x);
        if (i & 1) e = -e;
    }
    // A reflected x gives the same positive product on both sides of the first breakpoint; the
    // flip makes passing it a sign change.
    if (c->axisFlags & MirroredBit) e = -e;
    *output = e;
}

bool TableAxisIsHyperbolicOrCircular(const TableAxisCursor* cursor) {
    return cursor != nullptr && (cursor->axisKind == KindHyperbolicCorner || cursor->axisKind == KindCircularCorner);
}

bool TableAxisCursorIsPeriodic(const TableAxisCursor* cursor) {
    // An exact match, so it holds for a periodic axis after mapping has cleared the other two
    // bits, but not straight after set-up if one of them was set.
    return cursor != nullptr && cursor->axisFlags == FlagPeriodic;
}

bool TableAxisCursorIsPlain(const TableAxisCursor* cursor) { return cursor != nullptr && cursor->axisFlags == 0; }
