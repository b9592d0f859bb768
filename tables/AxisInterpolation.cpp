#include "tables/AxisInterpolation.h"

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
    if (u < X(a, 0)) {
        return -1;
    }
    if (u > X(a, a.n - 1)) {
        return 1;
    }
    return 0;
}

} // namespace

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
    const double period = hi - lo;
    if (u < lo) {
        u += std::ceil((lo - u) / period) * period;
    } else if (u > hi) {
        u -= std::ceil((u - hi) / period) * period;
    } else {
        return u;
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
        return u >= X(a, i + 1) ? Y(a, i + 1) : Y(a, i);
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
