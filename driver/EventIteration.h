#pragma once
// Event iteration: evaluate the model in event mode until no discrete value,
// no zero-crossing sign and no clock activation changes any more.

#include <cstdint>

#include "driver/SimulationInstance.h"

// Passes after which the iteration ends with the cycle error.
constexpr std::int32_t MaxEventIterationPasses = 1000;

// 1 done, 2 done and termination requested, -1 step validation, -2 cycle,
// -4 output or re-initialisation failure.
std::int32_t EventIteration(int partition, SimulationInstance* instance);

bool DiscreteValuesChanged(const PartitionInstance* partition, double relTol, double absTol);
bool RealValueChanged(double value, double reference, double relTol, double absTol);
void TraceEventStep(PartitionInstance* partition, std::int32_t pass, double relTol, double absTol);
void TraceEventChanges(const ValueStore* current, const ValueStore* pre,
                       const double* zeroCrossingValues, const std::int32_t* oldSigns,
                       RuntimeContext* context, std::int32_t intCount, std::int32_t realCount,
                       std::int32_t zeroCrossingCount);
