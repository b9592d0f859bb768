/*
 * Evaluates one piece of a curve at x: a cubic between nodes i and i + 1, or a rounded corner
 * around node j, each as value, first and second derivative. Callers pick the interval with
 * ChooseInterval, then call a cubic function directly or reach a corner function through
 * CornerKernel. Value and derivatives of one kind share a small struct of terms built by one
 * helper, so they work from the same quantities. The only shared state written here is the scale
 * entry, filled on first use and accessed through atomics.
 */
#include "curves/SegmentKernels.h"

#include <atomic>
#include <cfloat>
#include <cmath>

#include "curves/CharacteristicCurves.h"

namespace {

// Serves in GuardedDifference both as relative tolerance and as the smallest magnitude, so two
// abscissae at 0 still give a step of about 4.9e-30.
constexpr double TenEpsilon = 2.220446049250313e-15;
constexpr double Epsilon = 2.220446049250313e-16;

// Coefficient of node j, 0 outside the view's nodes or without the array.
double Coefficient(const SegmentView* view, const double* SegmentData::*array, std::int32_t j) {
    // Null arrays read as zeros. With all coefficients 0 the corner functions return 0, so the
    // curve stays at the node's ordinate.
    if (view->segmentData == nullptr) return 0.0;
    const double* values = view->segmentData->*array;
    if (values == nullptr || j < 0 || j >= view->nPoints) return 0.0;
    return values[j];
}

double NodeOrdinate(const double* ordinates, const CurveSet* set, std::int32_t node, bool relative) {
    if (set != nullptr) return CurveOrdinate(ordinates, set, node, relative);
    return ordinates[node];
}

// Without a set the node is not range-checked, so i and i + 1 must lie inside the array. A null
// coef0 reads as 0, which makes the moment form a straight line and the Hermite form a segment
// with level ends.
double NodeMoment(const SegmentData* data, const CurveSet* set, std::int32_t node) {
    if (data->coef0 == nullptr) return 0.0;
    if (set != nullptr && (node < 0 || node >= set->nPoints)) return 0.0;
    return data->coef0[node];
}

// The quantities every cubic formula is written in.
struct CubicTerms {
    // h is the segment width, t and u are the distances of x from the left and right node (t + u =
    // h), and delta is the chord slope. mi and mj are the node slopes in Hermite form, but one
    // sixth of the second derivatives in moment form.
    double h, t, u, delta, mi, mj, yi;
};

CubicTerms MakeCubicTerms(double x, std::int32_t i, const double* abscissae, const double* ordinates,
                          const SegmentData* data, const CurveSet* set, bool relative) {
    CubicTerms c;
    double xi = abscissae[i], xj = abscissae[i + 1];
    c.h = xj - xi;
    c.t = x - xi;
    c.u = xj - x;
    c.yi = NodeOrdinate(ordinates, set, i, relative);
    // Divides by the width, so the two abscissae of the segment must differ.
    c.delta = (NodeOrdinate(ordinates, set, i + 1, relative) - c.yi) / c.h;
    c.mi = NodeMoment(data, set, i);
    c.mj = NodeMoment(data, set, i + 1);
    return c;
}

}  // namespace

// Ordinate range over abscissa range: ordinates 0 to 10 over abscissae 0 to 5 give 2. The corner
// functions multiply by the result, so a 0 for a flat curve would cancel all their slopes.
double ComputeSegmentScale(std::int32_t n, const double* abscissae, const double* ordinates, const double* offsets) {
    if (n < 1 || abscissae == nullptr || ordinates == nullptr) return 1.0;
    double ymax = -DBL_MAX, ymin = DBL_MAX, xmax = -DBL_MAX, xmin = DBL_MAX;
    for (std::int32_t i = 0; i < n; ++i) {
        double y = ordinates[i] + (offsets != nullptr ? offsets[i] : 0.0);
        double x = abscissae[i];
        if (!(y < ymax)) ymax = y;
        if (!(y > ymin)) ymin = y;
        if (!(x < xmax)) xmax = x;
        if (!(x > xmin)) xmin = x;
    }
    // Without an abscissa range there is no slope to scale by.
    if (!(xmax - xmin > 0.0)) return 1.0;
    double s = (ymax - ymin) / (xmax - xmin);
    return s == 0.0 ? 1.0 : s;
}

bool LoadSegmentScale(SegmentScaleCache* entry, double* scale) {
    // The acquire pairs with the release in StoreSegmentScale: whoever sees valid set also sees
    // the scale stored before it. On false, *scale is left untouched.
    if (std::atomic_ref<std::uint8_t>(entry->valid).load(std::memory_order_acquire) == 0) return false;
    *scale = std::atomic_ref<double>(entry->scale).load(std::memory_order_relaxed);
    return true;
}

void StoreSegmentScale(SegmentScaleCache* entry, double scale) {
    // The scale must be stored before valid; in the reverse order another thread could see valid
    // as 1 and still read the zero-filled scale.
    std::atomic_ref<double>(entry->scale).store(scale, std::memory_order_relaxed);
    std::atomic_ref<std::uint8_t>(entry->valid).store(1, std::memory_order_release);
}

// A null entry gives 1 without a look at the ordinates. Once filled, the entry is returned as it
// stands, so later changes to the ordinates have no effect on it.
double SegmentScale(const SegmentView* view) {
    if (view == nullptr || view->scaleEntry == nullptr) return 1.0;
    double s;
    if (LoadSegmentScale(view->scaleEntry, &s)) return s;
    s = ComputeSegmentScale(view->nPoints, view->abscissae, view->ordinates, nullptr);
    StoreSegmentScale(view->scaleEntry, s);
    return s;
}

double GuardedDifference(double a, double b) {
    double d = b - a;
    // The threshold grows with the abscissae: a = b = 1000 returns about 2.2e-12 instead of 0.
    // copysign keeps the direction of a tiny negative difference.
    double t = std::fmax(std::fmax(std::fabs(a), std::fabs(b)), TenEpsilon) * TenEpsilon;
    if (std::fabs(d) < t) d = std::copysign(t, d);
    return d;
}

double CubicSegmentValue(double x, std::int32_t i, const double* abscissae, const double* ordinates,
                         const SegmentData* data, bool momentForm, const CurveSet* set, bool relative) {
    if (abscissae == nullptr || ordinates == nullptr || data == nullptr) return 0.0;
    CubicTerms c = MakeCubicTerms(x, i, abscissae, ordinates, data, set, relative);
    // At t = 0 the cubed terms give h² mi, which the last bracket takes off again to leave yi; at
    // t = h the sum comes to yi + delta h, the right ordinate.
    if (momentForm)
        return (c.u * c.u * c.u * c.mi + c.t * c.t * c.t * c.mj) / c.h + (c.delta - (c.mj - c.mi) * c.h) * c.t +
               (c.yi - c.h * c.h * c.mi);
    double xj = abscissae[i + 1];
    return c.yi + c.mi * c.t + ((c.mj - 2.0 * c.delta + c.mi) * (x - xj) / c.h + (c.delta - c.mi)) * c.t * c.t / c.h;
}

double CubicSegmentDerivative(double x, std::int32_t i, const double* abscissae, const double* ordinates,
                              const SegmentData* data, bool momentForm, const CurveSet* set, bool relative) {
    if (abscissae == nullptr || ordinates == nullptr || data == nullptr) return 0.0;
    CubicTerms c = MakeCubicTerms(x, i, abscissae, ordinates, data, set, relative);
    if (momentForm) return c.delta - (c.mj - c.mi) * c.h + 3.0 * (c.t * c.t * c.mj - c.u * c.u * c.mi) / c.h;
    double xj = abscissae[i + 1];
    // Gives mi at t = 0 and mj at t = h, so neighbouring segments that share a node's coefficient
    // join without a kink.
    return ((c.mj - 2.0 * c.delta + c.mi) * (2.0 * (x - xj) + c.t) / c.h + 2.0 * (c.delta - c.mi)) * c.t / c.h + c.mi;
}

double CubicSegmentSecondDerivative(double x, std::int32_t i, const double* abscissae, const double* ordinates,
                                    const SegmentData* data, bool momentForm) {
    return CubicSegmentSecondDerivative(x, i, abscissae, ordinates, data, momentForm, nullptr, false);
}

double CubicSegmentSecondDerivative(double x, std::int32_t i, const double* abscissae, const double* ordinates,
                                    const SegmentData* data, bool momentForm, const CurveSet* set, bool relative) {
    if (abscissae == nullptr || ordinates == nullptr || data == nullptr) return 0.0;
    CubicTerms c = MakeCubicTerms(x, i, abscissae, ordinates, data, set, relative);
    // Runs linearly from 6 mi at the left node to 6 mj at the right one.
    if (momentForm) return 6.0 * (c.u * c.mi + c.t * c.mj) / c.h;
    double xj = abscissae[i + 1];
    return ((c.mj - 2.0 * c.delta + c.mi) * (2.0 * (x - xj) + 4.0 * c.t) / c.h + 2.0 * (c.delta - c.mi)) / c.h;
}

namespace {

// Before scaling by s, the lines on either side of the corner have slopes a - e and a + e. d is
// the half width of the rounded zone, v the distance from the node and q the term under the root.
struct Hyperbola {
    double s, a, b, c, d, e, v, q;
};

Hyperbola MakeHyperbola(const SegmentView* view, double x, std::int32_t j, double xj) {
    Hyperbola h;
    h.s = SegmentScale(view);
    h.a = Coefficient(view, &SegmentData::coef0, j);
    h.b = Coefficient(view, &SegmentData::coef1, j);
    h.c = Coefficient(view, &SegmentData::coef2, j);
    h.d = Coefficient(view, &SegmentData::coef3, j);
    h.e = Coefficient(view, &SegmentData::coef4, j);
    h.v = x - xj;
    h.q = h.b * h.v * h.v + h.c;
    return h;
}

// A circle in the coordinates (x, y / s) seen from the node: centre (cx, cy), squared radius r2.
// The arc runs between the offsets xs and xe, and h is the squared vertical distance from the
// centre.
struct Arc {
    double s, sl, sr, cx, cy, r2, xs, xe, u, h;
};

Arc MakeArc(const SegmentView* view, double x, std::int32_t j, double xj) {
    Arc a;
    a.s = SegmentScale(view);
    a.sl = Coefficient(view, &SegmentData::coef0, j);
    a.sr = Coefficient(view, &SegmentData::coef1, j);
    a.cx = Coefficient(view, &SegmentData::coef2, j);
    a.cy = Coefficient(view, &SegmentData::coef3, j);
    a.r2 = Coefficient(view, &SegmentData::coef4, j);
    a.xs = Coefficient(view, &SegmentData::coef5, j);
    a.xe = Coefficient(view, &SegmentData::coef6, j);
    a.u = x - xj - a.cx;
    a.h = a.r2 - a.u * a.u;
    return a;
}

struct Blend {
    double s, sl, sr, w, v;
};

Blend MakeBlend(const SegmentView* view, double x, std::int32_t j, double xj) {
    Blend b;
    b.s = SegmentScale(view);
    b.sl = Coefficient(view, &SegmentData::coef0, j);
    b.sr = Coefficient(view, &SegmentData::coef1, j);
    b.w = Coefficient(view, &SegmentData::coef2, j);
    b.v = x - xj;
    return b;
}

}  // namespace

double HyperbolicCornerValue(const SegmentView* view, double x, std::int32_t j, double xj) {
    if (view == nullptr) return 0.0;
    Hyperbola h = MakeHyperbola(view, x, j, xj);
    if (h.v < -h.d) return (h.a - h.e) * h.s * h.v;
    if (h.v > h.d) return (h.a + h.e) * h.s * h.v;
    // Meets both lines when c = b (b - 1) d². With b = 2, d = 1, c = 2 and v = 1 the root is 2 and
    // the bracket 2 - 1 = 1, so the result is (e + a) s, as on the right line.
    return h.s * (h.e * (std::sqrt(h.q) + (1.0 - h.b) * h.d) + h.a * h.v);
}

double HyperbolicCornerDerivative(const SegmentView* view, double x, std::int32_t j, double xj) {
    if (view == nullptr) return 0.0;
    Hyperbola h = MakeHyperbola(view, x, j, xj);
    if (h.v < -h.d) return (h.a - h.e) * h.s;
    if (h.v > h.d) return (h.a + h.e) * h.s;
    // A zero q would divide by zero; the mean of the two line slopes is returned instead.
    if (h.q != 0.0) return h.s * (h.e * h.b * h.v / std::sqrt(h.q) + h.a);
    return h.a * h.s;
}

double HyperbolicCornerSecondDerivative(const SegmentView* view, double x, std::int32_t j, double xj) {
    if (view == nullptr) return 0.0;
    Hyperbola h = MakeHyperbola(view, x, j, xj);
    if (h.v < -h.d || h.v > h.d || h.q == 0.0) return 0.0;
    return (1.0 - h.b * h.v * h.v / h.q) * h.e * h.s * h.b / std::sqrt(h.q);
}

double CircularCornerValue(const SegmentView* view, double x, std::int32_t j, double xj) {
    if (view == nullptr) return 0.0;
    Arc a = MakeArc(view, x, j, xj);
    if (x <= xj + a.xs) return (x - xj) * a.sl * a.s;
    if (x >= xj + a.xe) return (x - xj) * a.sr * a.s;
    // An arc between nearly equal slopes has a very large radius for its length, and combining cy
    // with a root of similar size would lose digits.
    if (std::fabs(a.sl - a.sr) < 10.0 * Epsilon * std::fmax(std::fabs(a.sl), std::fabs(a.sr)))
        return (x - xj) * a.sl * a.s;
    // When the slope increases the arc is the lower half of the circle, otherwise the upper half.
    // r2 must be at least u² between xs and xe, since the root is taken directly.
    if (a.sl < a.sr) return (a.cy - std::sqrt(a.h)) * a.s;
    return (a.cy + std::sqrt(a.h)) * a.s;
}

double CircularCornerDerivative(const SegmentView* view, double x, std::int32_t j, double xj) {
    if (view == nullptr) return 0.0;
    Arc a = MakeArc(view, x, j, xj);
    if (x <= xj + a.xs) return a.sl * a.s;
    if (x >= xj + a.xe) return a.sr * a.s;
    if (a.sl < a.sr) return a.u * a.s / std::sqrt(a.h);
    if (a.sl > a.sr) return -a.u * a.s / std::sqrt(a.h);
    return a.sl * a.s;
}

double CircularCornerSecondDerivative(const SegmentView* view, double x, std::int32_t j, double xj) {
    if (view == nullptr) return 0.0;
    Arc a = MakeArc(view, x, j, xj);
    if (x <= xj + a.xs || x >= xj + a.xe || a.sl == a.sr) return 0.0;
    // Equals s r2 / h^1.5: u = 3 and r2 = 25 give h = 16 and (9/16 + 1) / 4 = 25/64.
    double k = (a.u * a.u / a.h + 1.0) * a.s / std::sqrt(a.h);
    return a.sl < a.sr ? k : -k;
}

double ParabolicCornerValue(const SegmentView* view, double x, std::int32_t j, double xj) {
    if (view == nullptr) return 0.0;
    Blend b = MakeBlend(view, x, j, xj);
    // With w = 0 one of these two closed comparisons holds for any number v, so the division by 4
    // w is not reached and the corner stays sharp.
    if (b.v <= -b.w) return b.sl * b.s * b.v;
    if (b.v >= b.w) return b.sr * b.s * b.v;
    if (b.sl == b.sr) return b.sl * b.s * b.v;
    // With w = 1, sl = 0, sr = 2 and s = 1 the node itself (v = 0) reads 0.5, and v = 1 reads 2,
    // as on the right line.
    return ((b.w + b.v) * (b.w + b.v) * b.sr - (b.v - b.w) * (b.v - b.w) * b.sl) * b.s / (4.0 * b.w);
}

double ParabolicCornerDerivative(const SegmentView* view, double x, std::int32_t j, double xj) {
    if (view == nullptr) return 0.0;
    Blend b = MakeBlend(view, x, j, xj);
    if (b.v <= -b.w) return b.sl * b.s;
    if (b.v >= b.w) return b.sr * b.s;
    if (b.sl == b.sr) return b.sl * b.s;
    return ((b.w + b.v) * b.sr - (b.v - b.w) * b.sl) * b.s / (2.0 * b.w);
}

double ParabolicCornerSecondDerivative(const SegmentView* view, double x, std::int32_t j, double xj) {
    if (view == nullptr) return 0.0;
    Blend b = MakeBlend(view, x, j, xj);
    if (b.v <= -b.w || b.v >= b.w || b.sl == b.sr) return 0.0;
    return (b.sr - b.sl) * b.s / (2.0 * b.w);
}

double CornerKernel(CurveKind kind, int order, const SegmentView* view, double x, std::int32_t j, double xj) {
    using Kernel = double (*)(const SegmentView*, double, std::int32_t, double);
    // Rows must follow the numbering of the corner kinds, as the row index is the distance from
    // KindHyperbolicCorner.
    static constexpr Kernel kernels[3][3] = {
        {HyperbolicCornerValue, HyperbolicCornerDerivative, HyperbolicCornerSecondDerivative},
        {CircularCornerValue, CircularCornerDerivative, CircularCornerSecondDerivative},
        {ParabolicCornerValue, ParabolicCornerDerivative, ParabolicCornerSecondDerivative},
    };
    if (!IsCornerKind(kind) || order < 0 || order > 2) return 0.0;
    return kernels[kind - KindHyperbolicCorner][order](view, x, j, xj);
}

std::int32_t ChooseInterval(const double* a, std::int32_t n, double x, std::int32_t cached, bool lastAllowed,
                            bool search) {
    std::int32_t s = cached;
    if (s < -1) s = -1;
    if (s > n - 2 && !lastAllowed) s = n - 2;
    if (s > n - 1) s = n - 1;
    // A cached -1 forces a search even when none is asked for.
    if (!search && s >= 0) return s;
    if (s < 0) s = 0;
    // The walk compares with a[s + 1], so it must start at n - 2 or lower.
    if (s > n - 2) s = n - 2;
    if (x < a[s]) {
        // Walks outwards from the cached interval, so a slowly moving x needs few steps. The
        // half-open test passes over the empty interval between two equal breakpoints.
        std::int32_t j = s - 1;
        while (j >= 0 && !(a[j] <= x && x < a[j + 1])) --j;
        return j >= 0 ? j : 0;
    }
    if (x >= a[s + 1]) {
        std::int32_t j = s + 1;
        while (j <= n - 2 && !(a[j] <= x && x < a[j + 1])) ++j;
        // Beyond the end the last interval is used: breakpoints 0, 1, 2 and x = 5 give 1, or 2
        // when the last node may be chosen.
        s = j <= n - 2 ? j : n - 2;
        if (lastAllowed && x >= a[n - 1]) s = n - 1;
    }
    return s;
}
