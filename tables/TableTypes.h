// Codes shared by every table kind and the table-file layer.
#pragma once

#include <cstdint>

enum TableSmoothness : int32_t {
    SmoothLinear = 1,
    SmoothAkima = 2,
    SmoothConstant = 3,
    SmoothFritschButland = 4,
    SmoothSteffen = 5,
};

enum TableExtrapolation : int32_t {
    ExtrapolateHold = 1,
    ExtrapolateLinear = 2,
    ExtrapolatePeriodic = 3,
    ExtrapolateNone = 4,
};

enum TableSource : int32_t {
    TableFromModel = 1,
    TableFromFile = 2,
    TableFromFunction = 3,
    TableFromFunctionTransposed = 4,
};

enum TimeEventKind : int32_t {
    EventsAlways = 1,
    EventsAtDiscontinuities = 2,
    EventsNone = 3,
};

// Smoothness codes that keep a cubic spline.
inline bool IsSplineSmoothness(int32_t smoothness)
{
    return smoothness == SmoothAkima || smoothness == SmoothFritschButland || smoothness == SmoothSteffen;
}
