#pragma once
// Characteristic curves: m curves over n shared breakpoints, evaluated with
// continuation outside the range, snapping, an out-of-range message and an event
// indicator; a per-instance CurveState holds the piece chosen at the last event.

#include <cstdint>

#include "curves/SegmentKernels.h"
#include "runtime/RuntimeContext.h"

struct CurveDescriptor {
    std::int32_t kindCode;   // low 5 bits, signed: the CurveKind
    double parameter;        // the curve's parameter within a family
    std::uint8_t flagBits;   // FlagExtrapolate, FlagPeriodic, FlagPointSymmetric
};

// Static data; the library writes only the scale cache.
struct CurveSet {
    std::int32_t nPoints;
    std::int32_t nCurves;
    const CurveDescriptor* curves;
    const double* abscissae;
    const double* const* columns;
    const SegmentData* const* segments;
    const char* name;
    std::int32_t setType;            // CurveSetTypeHysteresis marks a hysteresis characteristic
    SegmentScaleCache* scaleCache;   // m entries, or none (every scale 1)
};

constexpr std::int32_t CurveSetTypeHysteresis = 3;

// Zero-filled or with cachedInterval -1: a valid start.
struct CurveState {
    std::int32_t cachedInterval;
    std::int32_t periodCount;
    std::uint8_t extrapolating;
    std::uint8_t mirrored;
};

// Without a set, state or context these give 0 and change nothing. Curve indices
// are not checked here (the interface operations check them).
double CurveValue(const CurveSet* set, CurveState* state, RuntimeContext* context, double* indicator, double x,
                  std::int32_t k, bool relative);
double CurveDerivative(const CurveSet* set, CurveState* state, RuntimeContext* context, double* indicator, double x,
                       std::int32_t k, bool relative);
double CurveSecondDerivative(const CurveSet* set, CurveState* state, RuntimeContext* context, double* indicator,
                             double x, std::int32_t k);
// The second derivative of curve k read with the relative columns, as the value
// of a relative evaluation reads them (used by the three-curve operations).
double CurveRelativeSecondDerivative(const CurveSet* set, CurveState* state, RuntimeContext* context,
                                     double* indicator, double x, std::int32_t k);
std::int32_t CurveFindInterval(const CurveSet* set, CurveState* state, RuntimeContext* context, double x,
                               bool lastNode, bool search);
void UpdateCurveScale(const CurveSet* set, std::int32_t k, bool relative);
double CurveOrdinate(const double* column, const CurveSet* set, std::int32_t i, bool relative);
// Column c counted from 1, node j from 0.
double CurveSetElement(const void* unused, std::int32_t c, std::int32_t j, const double* const* columns);
