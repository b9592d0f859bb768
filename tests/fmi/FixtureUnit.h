#pragma once
// The fixture unit: a damped oscillator from the kit with inputs, outputs,
// parameters of every kind, a sample time, a zero crossing, a termination
// request and a failure on demand, described for the FMI layer.
//
//   x0' = x1,  x1' = u + offset - k x0 - d x1       (x1 starts at 1)
//   sampled = x0 at every sample hit (period 0.01 s)
//   crossings counts the upward crossings of x0 > 0.25; with maxCrossings > 0
//   the model asks to terminate when that many have happened
//   with failAfter > 0 the derivatives fail once time exceeds it

#include <atomic>
#include <cstdint>

#include "fmi/VariableAccess.h"

namespace fixture_unit {

constexpr const char* Guid = "{8c4e810f-3df3-4a00-8276-176fa3c9f000}";
constexpr const char* Identifier = "gearbox_fixture";

// Value references.
constexpr fmi2ValueReference X0 = (ContinuousState << 28) | 0;
constexpr fmi2ValueReference X1 = (ContinuousState << 28) | 1;
constexpr fmi2ValueReference DerX0 = (StateDerivative << 28) | 0;
constexpr fmi2ValueReference U = (ContinuousInput << 28) | 0;
constexpr fmi2ValueReference Offset = (DiscreteInput << 28) | 1;
constexpr fmi2ValueReference Y = (ContinuousOutput << 28) | 0;
constexpr fmi2ValueReference V = (ContinuousOutput << 28) | 1;
constexpr fmi2ValueReference Sampled = (DiscreteOutput << 28) | 2;
constexpr fmi2ValueReference Crossings = (DiscreteOutput << 28) | 0;
constexpr fmi2ValueReference K = (TunableParameter << 28) | 0;
constexpr fmi2ValueReference D = (FixedParameter << 28) | 1;
constexpr fmi2ValueReference FailAfter = (FixedParameter << 28) | 2;
constexpr fmi2ValueReference MaxCrossings = (FixedParameter << 28) | 0;
constexpr fmi2ValueReference Label = (FixedParameter << 28) | 0;
constexpr fmi2ValueReference TunableLabel = (TunableParameter << 28) | 0;
constexpr fmi2ValueReference Energy = (ContinuousLocal << 28) | 0;
constexpr fmi2ValueReference SampledState = (DiscreteLocalState << 28) | 0;
constexpr fmi2ValueReference AbsTol = (SolverSetting << 28) | 2;
constexpr fmi2ValueReference MaxOrder = (SolverSetting << 28) | 1;
constexpr fmi2ValueReference Mode = (SolverSetting << 28) | 0;

constexpr std::int32_t RealInputs = 2;

// Table objects the model holds right now (built in initialisation,
// released by its termination).
int LiveObjects();

}  // namespace fixture_unit
