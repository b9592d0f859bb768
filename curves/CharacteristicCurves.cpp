/*
 * Evaluates tabulated curves that share one row of abscissae, giving the value, first or second
 * derivative at x. All three orders run through one routine, which settles where x lies (in range,
 * folded by the period, mirrored or extrapolated), finds the interval and applies the formula of
 * the curve's kind. CurveState carries interval, period count and side from call to call. For
 * linear and constant curves with an indicator, period and side change in event mode only, so the
 * caller stays on one smooth piece until the indicator crosses zero.
 */
#include "curves/CharacteristicCurves.h"

#include <cmath>
#include <cstdio>

#include "platform/CLocale.h"
#include "runtime/RuntimeAssert.h"

namespace {

// Ten times the spacing of doubles at 1.0, scaled by |x| before use: at x = 100 the tolerance is
// about 2.2e-13.
constexpr double TenEpsilon = 2.220446049250313e-15;
// Holds the name, cut at 400 characters, plus the fixed words and one %g number, so a long name
// cannot push out the x-value.
constexpr int OutOfRangeTextSize = 500;

void ReportOutOfRange(const CurveSet* set, RuntimeContext* context, double x) {
    char text[OutOfRangeTextSize];
    // Numbers in messages look the same whatever locale the host set.
    SnprintfC(text, sizeof text, "%.400s: x-value %g is out of range (no extrapolation)",
              set->name != nullptr ? set->name : "", x);
    ReportAssert(0, nullptr, text, context, 0, -1, 0.0, "");
}

// A missing table gives null, which CurveOrdinate reads as zeros; k itself is not checked.
const double* Column(const CurveSet* set, std::int32_t k) {
    return set->columns != nullptr ? set->columns[k] : nullptr;
}

const SegmentData* Segments(const CurveSet* set, std::int32_t k) {
    return set->segments != nullptr ? set->segments[k] : nullptr;
}

enum class Order { Value, First, Second };

// Signed distance to the nearer end of interval i, alternating from interval to
// interval; the last node has no right neighbour to read.
double IntervalIndicator(const CurveSet* set, std::int32_t i, double xp) {
    // With nodes 0, 1, 2 and interval 0 held, x = 0.9 gives 0.1 and x = 1.1 gives -0.1, a sign
    // change at the node. Once the event selects interval 1, the odd index negates the left
    // distance 0.1 to -0.1, so the indicator runs on without a jump.
    const double* a = set->abscissae;
    double left = xp - a[i];
    double indicator = left;
    if (i < set->nPoints - 1) {
        double right = a[i + 1] - xp;
        if (std::fabs(left) > std::fabs(right)) indicator = right;
    }
    return (i & 1) != 0 ? -indicator : indicator;
}

double EvaluateCurve(Order order, const CurveSet* set, CurveState* state, RuntimeContext* context, double* indicator,
                     double x, std::int32_t k, bool relative) {
    // The early returns from here to the kind checks leave both *indicator and the state
    // untouched.
    if (set == nullptr || state == nullptr || context == nullptr) return 0.0;
    const std::int32_t n = set->nPoints;
    if (order == Order::Value) {
        if (n <= 0) return 0.0;
        // One node is a constant, so x is not range-checked; derivatives need two nodes.
        if (n == 1) {
            const double* column = set->nCurves > 0 ? Column(set, k) : nullptr;
            return column != nullptr ? column[0] : 0.0;
        }
    } else if (n < 2) {
        return 0.0;
    }
    if (set->curves == nullptr || set->abscissae == nullptr) return 0.0;
    const CurveKind kind = CurveKindFromCode(set->curves[k].kindCode);
    const bool linearKind = kind == KindLinear || kind == KindConstant;
    if (order == Order::First && kind == KindConstant) return 0.0;
    if (order == Order::Second && linearKind) return 0.0;

    std::uint8_t flags = set->curves[k].flagBits;
    if (order == Order::Value && relative)
        flags = static_cast<std::uint8_t>((flags & ~FlagPointSymmetric) | (set->curves[0].flagBits & FlagPointSymmetric));
    const bool periodic = (flags & FlagPeriodic) != 0;
    const bool pointSymmetric = !periodic && (flags & FlagPointSymmetric) != 0;
    const bool extrapolate = (flags & FlagExtrapolate) != 0;
    // Only pieces that meet in a kink or jump are held; an integrator may then step past a node
    // and still see the old piece.
    const bool held = linearKind && indicator != nullptr && !context->eventMode;
    const double* a = set->abscissae;
    const double x0 = a[0], xl = a[n - 1];
    const double tol = std::fabs(x) * TenEpsilon;

    // Where x lies: working abscissa, extrapolation, mirroring, period.
    double xp = x;
    bool extrapolating = false, mirrored = false, outOfRange = false;
    double periods = 0.0;
    // Only values snap to an end or report; derivatives go on with x as it is.
    auto snapOrReport = [&](double end, bool near) {
        if (order != Order::Value || extrapolate) return;
        if (near)
            xp = end;
        else
            outOfRange = true;
    };
    // In range nothing is folded: x == xl stays at the last node with count 0 instead of wrapping
    // to x0.
    if (x0 <= x && x <= xl) {
    } else if (periodic) {
        double p = xl - x0;
        // fmod keeps the sign of x - x0, so negative remainders are lifted by one period. With
        // range 0 to 4, x = -1 gives r = 3, xp = 3 and a count of -1.
        double r = std::fmod(x - x0, p);
        if (r < 0.0) r += p;
        xp = x0 + r;
        if (xp < x0)
            xp += p;
        else if (xp > xl)
            xp -= p;
        // The count of x - x0 in periods (0 in the range), taken from the folded
        // abscissa so that count and remainder agree at a period's ends.
        periods = std::floor((x - xp) / p + 0.5);
    } else if (pointSymmetric && x < x0) {
        mirrored = true;
        // The mirror image covers 2·x0 - xl to x0, such as -4 to 0 for a range of 0 to 4; beyond
        // that the reflected point lies past xl and is extrapolated there.
        if (!(x >= 2.0 * x0 - xl)) {
            extrapolating = extrapolate;
            snapOrReport(x0, x > x0 - tol);
        }
    } else if (pointSymmetric && x > xl) {
        extrapolating = extrapolate;
        snapOrReport(xl, x < xl + tol);
    } else {
        extrapolating = extrapolate;
        if (x < x0) snapOrReport(x0, x > x0 - tol);
        else if (x > xl) snapOrReport(xl, x < xl + tol);
    }
    if (outOfRange) {
        ReportOutOfRange(set, context, x);
        xp = x;
        extrapolating = false;
    }

    // Held, x stays in the period of the last event, inside the range too: the
    // piece of that period goes on beyond its ends.
    if (periodic && held && state->periodCount != periods) {
        // With range 0 to 4 and the last event in period 0, x = 4.1 folds to 0.1 with count 1; the
        // shift restores 4.1, so the last piece is carried on.
        const double p = xl - x0;
        xp -= (state->periodCount - periods) * p;
    }
    // Between events a call with an indicator must not commit these, or the held piece would
    // change before the event is handled.
    if (context->eventMode || indicator == nullptr) {
        state->periodCount = DoubleToInt32Clamped(periods);
        state->extrapolating = extrapolating;
        state->mirrored = mirrored;
    }
    // Held curves stay on the side of the last event; smooth curves follow x.
    const bool mirror = held ? state->mirrored != 0 : mirrored;
    if (mirror) xp = 2.0 * x0 - xp;

    const double* column = Column(set, k);
    const SegmentData* segments = Segments(set, k);
    // Adds the base column when relative, so the formulas below serve both cases.
    auto y = [&](std::int32_t node) { return CurveOrdinate(column, set, node, relative); };

    double result = 0.0;
    std::int32_t i;
    // Extrapolation is a straight line through the end node e, hence a second derivative of 0.
    // Interval i is still set because the indicator reads it.
    if (extrapolating) {
        const bool above = xp > xl;
        const std::int32_t e = above ? n - 1 : 0, o = above ? n - 2 : 1;
        i = above ? n - 2 : 0;
        double slope;
        if (kind == KindCubic)
            slope = CubicSegmentDerivative(a[e], i, a, column, segments, periodic, set, relative);
        else if (kind == KindConstant)
            slope = 0.0;
        else
            slope = (y(o) - y(e)) / GuardedDifference(a[e], a[o]);
        if (order == Order::Value)
            result = y(e) + slope * (xp - a[e]);
        else if (order == Order::First)
            result = slope;
    } else {
        // Extrapolation does not refresh the cached interval, so a held curve whose last event was
        // extrapolated must search again. The last node is allowed only for constant values, which
        // read no right neighbour.
        i = CurveFindInterval(set, state, context, xp, order == Order::Value && kind == KindConstant,
                              !held || state->extrapolating);
        SegmentView view{n, a, column, segments, set->scaleCache != nullptr ? &set->scaleCache[k] : nullptr};
        // Picks the nearer node, the left one on a tie: between 0 and 2, xp = 1 uses node i.
        auto cornerNode = [&]() { return xp - a[i] > a[i + 1] - xp ? i + 1 : i; };
        if (order == Order::Value) {
            // At a node the ordinate is returned exactly, without arithmetic. Corner kinds are
            // left out because their kernel term is added there too.
            if (xp == a[i] && !IsCornerKind(kind)) {
                result = y(i);
            } else if (kind == KindLinear) {
                result = y(i) + (xp - a[i]) * (y(i + 1) - y(i)) / (a[i + 1] - a[i]);
            } else if (kind == KindCubic) {
                result = CubicSegmentValue(xp, i, a, column, segments, periodic, set, relative);
            } else if (IsCornerKind(kind)) {
                std::int32_t j = cornerNode();
                result = y(j) + CornerKernel(kind, 0, &view, xp, j, a[j]);
            } else {
                result = y(i);
            }
        } else if (order == Order::First) {
            if (kind == KindLinear) {
                result = (y(i + 1) - y(i)) / GuardedDifference(a[i], a[i + 1]);
            } else if (kind == KindCubic) {
                result = CubicSegmentDerivative(xp, i, a, column, segments, periodic, set, relative);
            } else if (IsCornerKind(kind)) {
                std::int32_t j = cornerNode();
                result = CornerKernel(kind, 1, &view, xp, j, a[j]);
            }
        } else {
            if (kind == KindCubic) {
                result = CubicSegmentSecondDerivative(xp, i, a, column, segments, periodic, set, relative);
            } else if (IsCornerKind(kind)) {
                std::int32_t j = cornerNode();
                result = CornerKernel(kind, 2, &view, xp, j, a[j]);
            }
        }
    }
    if (mirror) {
        // f(x) = 2·Y0 - y(2·x0 - x): the slope keeps its sign, the curvature flips.
        if (order == Order::Value) result = 2.0 * y(0) - result;
        else if (order == Order::Second) result = -result;
    }

    if (indicator != nullptr) {
        double e;
        if (linearKind) {
            e = IntervalIndicator(set, i, xp);
            // Reflection reverses the direction of xp, so the sign is turned back to keep the
            // indicator continuous across x0.
            if (mirror) e = -e;
        } else if (kind == KindCubic && order != Order::Value) {
            // A constant 1.0 has no zero, so it signals no event.
            if (periodic)
                e = 1.0;
            else if (!extrapolating)
                e = (xp - xl) * (xp - x0);
            else
                e = xp > xl ? xl - xp : xp - x0;
            if (mirror) e = -e;
        } else {
            // A smooth point-symmetric curve changes sides at x0 in both directions.
            e = pointSymmetric ? x - x0 : 1.0;
        }
        *indicator = e;
    }
    return result;
}

}  // namespace

// The entry points differ only in the order and relative flag they pass on.
double CurveValue(const CurveSet* set, CurveState* state, RuntimeContext* context, double* indicator, double x,
                  std::int32_t k, bool relative) {
    return EvaluateCurve(Order::Value, set, state, context, indicator, x, k, relative);
}

double CurveDerivative(const CurveSet* set, CurveState* state, RuntimeContext* context, double* indicator, double x,
                       std::int32_t k, bool relative) {
    return EvaluateCurve(Order::First, set, state, context, indicator, x, k, relative);
}

double CurveSecondDerivative(const CurveSet* set, CurveState* state, RuntimeContext* context, double* indicator,
                             double x, std::int32_t k) {
    return EvaluateCurve(Order::Second, set, state, context, indicator, x, k, false);
}

double CurveRelativeSecondDerivative(const CurveSet* set, CurveState* state, RuntimeContext* context,
                                     double* indicator, double x, std::int32_t k) {
    return EvaluateCurve(Order::Second, set, state, context, indicator, x, k, true);
}

// The previous interval is handed to ChooseInterval and replaced by its result. Invalid input
// returns 0 and leaves the cached interval alone.
std::int32_t CurveFindInterval(const CurveSet* set, CurveState* state, RuntimeContext* context, double x,
                               bool lastNode, bool search) {
    if (set == nullptr || state == nullptr || context == nullptr || set->nPoints < 2 || set->abscissae == nullptr)
        return 0;
    std::int32_t s = ChooseInterval(set->abscissae, set->nPoints, x, state->cachedInterval, lastNode, search);
    state->cachedInterval = s;
    return s;
}

// Computes the scale only when the slot for k does not load, then stores it. EvaluateCurve hands
// the same slot to the corner kernels through SegmentView.
void UpdateCurveScale(const CurveSet* set, std::int32_t k, bool relative) {
    if (set == nullptr || set->scaleCache == nullptr || set->columns == nullptr) return;
    double s;
    if (LoadSegmentScale(&set->scaleCache[k], &s)) return;
    s = ComputeSegmentScale(set->nPoints, set->abscissae, set->columns[k], relative ? set->columns[0] : nullptr);
    StoreSegmentScale(&set->scaleCache[k], s);
}

// Indices outside the nodes give 0, but without a set there is no upper bound to test, so the
// caller must keep i inside the column. A relative ordinate adds column 0: 2 on a base of 5 gives
// 7.
double CurveOrdinate(const double* column, const CurveSet* set, std::int32_t i, bool relative) {
    if (i < 0) return 0.0;
    if (set == nullptr) return column != nullptr ? column[i] : 0.0;
    if (i >= set->nPoints) return 0.0;
    double y = column != nullptr ? column[i] : 0.0;
    if (relative && set->columns != nullptr && set->columns[0] != nullptr) y += set->columns[0][i];
    return y;
}

// Here c counts from one and j from zero: c = 1, j = 0 reads columns[0][0]. Neither is checked.
double CurveSetElement(const void*, std::int32_t c, std::int32_t j, const double* const* columns) {
    return columns != nullptr ? columns[c - 1][j] : 0.0;
}
