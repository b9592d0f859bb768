// Interpolation along one axis, shared by the one-dimensional tables and the
// one-axis shapes of two-dimensional tables.
#pragma once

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

double AxisValue(const AxisView& a, int32_t smoothness, int32_t extrapolation, double u, uint64_t* hint,
                 const AxisTexts& texts);
double AxisDerivative(const AxisView& a, int32_t smoothness, int32_t extrapolation, double u, uint64_t* hint,
                      const AxisTexts& texts);

// Shifts u by whole periods into [lo, hi] (floor-based, so a large input never
// loops); a non-finite u raises an error naming `valueName` ("The value u",
// "Time").
double ReducePeriodic(double u, double lo, double hi, const char* valueName);

// Raises the smoothness errors: unknown codes, and the monotone codes where
// they are not available.
[[noreturn]] void RaiseSmoothnessError(int32_t smoothness, bool bivariate);
