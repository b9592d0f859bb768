#include "tables/AxisInterpolation.h"

#include <cfloat>
#include <cmath>

#include "runtime/ModelicaUtilities.h"
#include "tables/SplineCoefficients.h"
#include "tables/TableTypes.h"

const AxisTexts kTable1DTexts = {
    "Extrapolation error: The value u (=%lf) must be %s or equal\nthan the %s abscissa value %s (=%lf) defined in "
    "the table.\n",
    "u_min", "u_max", "The value u", false};

namespace {

double X(const AxisView& a, uint64_t i) { return a.x[i * a.xStride]; }
double Y(const AxisView& a, uint64_t i) { return a.y[i * a.yStride]; }

bool IsKnownSmoothness(int32_t s, bool bivariate)
{
    if (s == SmoothLinear || s == SmoothAkima || s == SmoothConstant) {
        return true;
    }
    return !bivariate && (s == SmoothFritschButland || s == SmoothSteffen);
}

// Raises the smoothness error for a code this axis cannot interpolate.
void RequireKnownSmoothness(int32_t s, bool bivariate)
{
    if (!IsKnownSmoothness(s, bivariate)) {
        RaiseSmoothnessError(s, bivariate);
    }
}

// The straight line through points s and s + 1: its value at u, and its slope.
double LineValue(const AxisView& a, uint64_t s, double u)
{
    return SegmentLineValue(X(a, s), X(a, s + 1), Y(a, s), Y(a, s + 1), u);
}

double LineSlope(const AxisView& a, uint64_t s) { return (Y(a, s + 1) - Y(a, s)) / (X(a, s + 1) - X(a, s)); }

// Slope of the cubic of segment s at its right end.
double EndDerivative(const AxisView& a, uint64_t s)
{
    const double* c = a.coef + s * a.coefStride;
    const double h = X(a, s + 1) - X(a, s);
    return (3.0 * c[0] * h + 2.0 * c[1]) * h + c[2];
}

[[noreturn]] void RaiseOutside(const AxisTexts& t, double u, bool left, double bound)
{
    if (left) {
        ModelicaFormatError(t.extrapolationError, u, "greater", "minimum", t.minName, bound);
    }
    ModelicaFormatError(t.extrapolationError, u, "less", "maximum", t.maxName, bound);
}

// 0 inside, -1 left of the range, +1 right of it.
int Locate(const AxisView& a, int32_t extrapolation, double& u, const AxisTexts& texts)
{
    if (extrapolation == ExtrapolatePeriodic) {
        u = ReducePeriodic(u, X(a, 0), X(a, a.n - 1), texts.valueName);
        return 0;
    }
    // Quiet comparisons: a NaN lies neither left nor right, without raising
    // invalid when the traps are on.
    if (std::isless(u, X(a, 0))) {
        return -1;
    }
    if (std::isgreater(u, X(a, a.n - 1))) {
        return 1;
    }
    return 0;
}

// ceil((a - b) / period) * period for a > b, or infinity where a step of it
// goes beyond the largest double: the arithmetic ends there without traps,
// and it must not trap with them.
double WholePeriods(double a, double b, double period)
{
    if (SumOverflows(a, -b)) {
        return INFINITY;
    }
    const double d = a - b;
    if (QuotientOverflows(d, period)) {
        return INFINITY;
    }
    const double c = std::ceil(d / period);
    if (ProductOverflows(c, period)) {
        return INFINITY;
    }
    return c * period;
}

} // namespace

bool SumOverflows(double a, double b) { return std::isgreater(std::fabs(a * 0.5 + b * 0.5), DBL_MAX * 0.5); }

double SumOrInfinity(double a, double b)
{
    if (SumOverflows(a, b)) {
        return a * 0.5 + b * 0.5 > 0.0 ? INFINITY : -INFINITY;
    }
    return a + b;
}

bool QuotientOverflows(double a, double b)
{
    if (a == 0.0) {
        return false;
    }
    int ea = 0;
    int eb = 0;
    const double m = std::frexp(a, &ea) / std::frexp(b, &eb);
    return std::ilogb(m) + ea - eb >= DBL_MAX_EXP;
}

bool ProductOverflows(double a, double b)
{
    if (a == 0.0 || b == 0.0) {
        return false;
    }
    int ea = 0;
    int eb = 0;
    const double m = std::frexp(a, &ea) * std::frexp(b, &eb);
    return std::ilogb(m) + ea + eb >= DBL_MAX_EXP;
}

void RaiseSmoothnessError(int32_t smoothness, bool bivariate)
{
    if (bivariate && (smoothness == SmoothFritschButland || smoothness == SmoothSteffen)) {
        ModelicaError("Bivariate monotone C1 interpolation is not implemented\n");
    }
    ModelicaError("Unknown smoothness kind\n");
}

double ReducePeriodic(double u, double lo, double hi, const char* valueName)
{
    if (!std::isfinite(u)) {
        ModelicaFormatError("Extrapolation error: %s (=%lf) is not finite and cannot be shifted into the period of "
                            "the table.\n",
                            valueName, u);
    }
    if (!(u < lo) && !(u > hi)) {
        return u;
    }
    // Where a step of the shift overflows, the shifted input is infinite and
    // the clamp at the end gives the far end of the range (the near one for a
    // period beyond the double range, whose shift is not a number): those
    // results, without the overflow.
    if (SumOverflows(hi, -lo)) {
        return lo;
    }
    const double period = hi - lo;
    if (u < lo) {
        const double shift = WholePeriods(lo, u, period);
        if (shift == INFINITY || SumOverflows(u, shift)) {
            return hi;
        }
        u += shift;
    } else {
        const double shift = WholePeriods(u, hi, period);
        if (shift == INFINITY || SumOverflows(u, -shift)) {
            return lo;
        }
        u -= shift;
    }
    // Rounding of a far-away input may leave the result just outside.
    if (u < lo) {
        u += period;
    } else if (u > hi) {
        u -= period;
    }
    return std::fmin(std::fmax(u, lo), hi);
}

double AxisValue(const AxisView& a, int32_t smoothness, int32_t extrapolation, double u, uint64_t* hint,
                 const AxisTexts& texts)
{
    // Linear and still in the kept segment: nothing to locate or search.
    if (smoothness == SmoothLinear && HintHolds(a.x, a.xStride, a.n, *hint, u)) {
        return LineValue(a, *hint, u);
    }
    const int where = Locate(a, extrapolation, u, texts);
    if (where != 0) {
        const bool left = where < 0;
        const uint64_t s = left ? 0 : a.n - 2;
        switch (extrapolation) {
        case ExtrapolateHold:
            return left ? Y(a, 0) : Y(a, a.n - 1);
        case ExtrapolateLinear:
            if (smoothness == SmoothLinear || smoothness == SmoothConstant) {
                return LineValue(a, s, u);
            }
            RequireKnownSmoothness(smoothness, texts.bivariate);
            if (a.coef == nullptr) {
                return 0.0;
            }
            if (left) {
                return Y(a, 0) + (u - X(a, 0)) * a.coef[2];
            }
            return Y(a, a.n - 1) + (u - X(a, a.n - 1)) * EndDerivative(a, s);
        case ExtrapolateNone:
            RaiseOutside(texts, u, left, left ? X(a, 0) : X(a, a.n - 1));
        default:
            ModelicaError("Unknown extrapolation kind\n");
        }
    }
    const uint64_t i = FindIntervalStrided(a.x, a.xStride, a.n, *hint, u);
    *hint = i;
    switch (smoothness) {
    case SmoothLinear:
        return LineValue(a, i, u);
    case SmoothConstant:
        return std::isgreaterequal(u, X(a, i + 1)) ? Y(a, i + 1) : Y(a, i);
    default:
        RequireKnownSmoothness(smoothness, texts.bivariate);
        {
            const double d = u - X(a, i);
            if (a.coef == nullptr) {
                return Y(a, i);
            }
            const double* c = a.coef + i * a.coefStride;
            return Y(a, i) + ((c[0] * d + c[1]) * d + c[2]) * d;
        }
    }
}

double AxisDerivative(const AxisView& a, int32_t smoothness, int32_t extrapolation, double u, uint64_t* hint,
                      const AxisTexts& texts)
{
    const int where = Locate(a, extrapolation, u, texts);
    if (where != 0) {
        const bool left = where < 0;
        const uint64_t s = left ? 0 : a.n - 2;
        switch (extrapolation) {
        case ExtrapolateHold:
            return 0.0;
        case ExtrapolateLinear:
            if (smoothness == SmoothLinear || smoothness == SmoothConstant) {
                return LineSlope(a, s);
            }
            RequireKnownSmoothness(smoothness, texts.bivariate);
            if (a.coef == nullptr) {
                return 0.0;
            }
            return left ? a.coef[2] : EndDerivative(a, s);
        case ExtrapolateNone:
            RaiseOutside(texts, u, left, left ? X(a, 0) : X(a, a.n - 1));
        default:
            ModelicaError("Unknown extrapolation kind\n");
        }
    }
    const uint64_t i = FindIntervalStrided(a.x, a.xStride, a.n, *hint, u);
    *hint = i;
    switch (smoothness) {
    case SmoothLinear:
        return LineSlope(a, i);
    case SmoothConstant:
        return 0.0;
    default:
        RequireKnownSmoothness(smoothness, texts.bivariate);
        if (a.coef == nullptr) {
            return 0.0;
        }
        {
            const double d = u - X(a, i);
            const double* c = a.coef + i * a.coefStride;
            return (3.0 * c[0] * d + 2.0 * c[1]) * d + c[2];
        }
    }
}
