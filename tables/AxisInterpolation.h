// Interpolation along one axis, shared by the one-dimensional tables and the
// one-axis shapes of two-dimensional tables.
#pragma once

#include <cmath>
#include <cstdint>

struct AxisView {
    const double* x;         // abscissae, xStride doubles apart
    uint64_t xStride;
    const double* y;         // ordinates, yStride doubles apart
    uint64_t yStride;
    uint64_t n;              // number of points, at least 2
    const double* coef;      // cubic, quadratic, linear coefficient of segment s at coef + s * coefStride
    uint64_t coefStride;
};

// How the errors of one axis read.
struct AxisTexts {
    const char* extrapolationError; // "%lf %s %s %s %lf" form
    const char* minName;            // e.g. "u_min"
    const char* maxName;            // e.g. "u_max"
    const char* valueName;          // e.g. "The value u", for the non-finite periodic error
    bool bivariate;                 // monotone smoothness is not available
};

extern const AxisTexts kTable1DTexts;

// The straight line through (x0, y0) and (x1, y1) at u: the one formula of
// every linear segment, so that a short path and the general one agree to
// the bit.
inline double SegmentLineValue(double x0, double x1, double y0, double y1, double u)
{
    return y0 + (u - x0) * (y1 - y0) / (x1 - x0);
}

// Whether the kept segment h of n abscissae (stride doubles apart) still holds
// u, x(h) <= u < x(h+1). Such a u lies inside the range, where every
// extrapolation code leaves it alone and the search would give h again; a NaN
// never holds, and the quiet comparisons (the same instructions' cost) let it
// fail without raising invalid when the traps are on.
inline bool HintHolds(const double* x, uint64_t stride, uint64_t n, uint64_t h, double u)
{
    return h + 1 < n && std::islessequal(x[h * stride], u) && std::isless(u, x[(h + 1) * stride]);
}

double AxisValue(const AxisView& a, int32_t smoothness, int32_t extrapolation, double u, uint64_t* hint,
                 const AxisTexts& texts);
double AxisDerivative(const AxisView& a, int32_t smoothness, int32_t extrapolation, double u, uint64_t* hint,
                      const AxisTexts& texts);

// Shifts u by whole periods into [lo, hi] (floor-based, so a large input never
// loops); a non-finite u raises an error naming `valueName` ("The value u",
// "Time").
double ReducePeriodic(double u, double lo, double hi, const char* valueName);

// Overflow tests that raise nothing themselves, for arithmetic on far inputs
// that must not trap: whether a + b, a / b or a * b (finite; b non-zero for
// the quotient) rounds beyond the largest double.
bool SumOverflows(double a, double b);
bool QuotientOverflows(double a, double b);
bool ProductOverflows(double a, double b);
// a + b, or the infinity it rounds to, without raising the overflow.
double SumOrInfinity(double a, double b);

// Raises the smoothness errors: unknown codes, and the monotone codes where
// they are not available.
[[noreturn]] void RaiseSmoothnessError(int32_t smoothness, bool bivariate);
