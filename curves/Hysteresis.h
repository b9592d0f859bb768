#pragma once
// Hysteresis characteristics: a CurveSet of type 3 whose curves 1 and 2 are two
// branches around centre curve 0. The output follows one branch while the input
// moves one way; at a reversal of the direction signal it holds, switches or
// blends (tanh) to the other branch. Event mode runs the branch state machine.

#include <cstdint>

#include "curves/CharacteristicCurves.h"

// Per use in a model instance; owned by the caller.
struct HysteresisState {
    double heldOutput;      // the output in branch state 0 (written when state 0 is entered)
    double output;          // written by every value evaluation
    std::int32_t branchState;   // -2 to 2
    double switchPoint;     // x at the last reversal (blending mode)
    double blendFraction;   // where the output stood between the branches then
    std::uint8_t initialised;
};

struct HysteresisParameters {
    std::int32_t transitionMode;   // 0 hold, 1 switch, 2 blend
    std::uint8_t invert;
    double startValue;
    std::int32_t outputSelector;
    double directionEpsilon;
};

constexpr int HysteresisIndicatorCount = 8;

// indicators / previousIndicators: HysteresisIndicatorCount doubles each, optional.
double HysteresisValue(const CurveSet* set, CurveState* curveState, HysteresisState* state, RuntimeContext* context,
                       double* indicators, const double* previousIndicators, double x, double v, double k,
                       const HysteresisParameters* parameters);
double HysteresisDerivative(const CurveSet* set, CurveState* curveState, HysteresisState* state,
                            RuntimeContext* context, double* indicators, const double* previousIndicators, double x,
                            double v, double k, const HysteresisParameters* parameters);
double HysteresisSecondDerivative(const CurveSet* set, CurveState* curveState, HysteresisState* state,
                                  RuntimeContext* context, double* indicators, const double* previousIndicators,
                                  double x, double v, double k, const HysteresisParameters* parameters);
void HysteresisScale(const CurveSet* set);
