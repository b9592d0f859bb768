#pragma once
// The fixture unit: a damped oscillator from the kit with inputs, outputs,
// parameters of every kind, a sample time, a zero crossing, a termination
// request and a failure on demand, described for the FMI layer.
//
//   x0' = x1,  x1' = u + offset - k x0 - d x1       (x1 starts at 1)
//   sampled = x0 at every sample hit (period 0.01 s)
//   crossings counts the upward crossings of x0 > 0.25; with maxCrossings > 0
//   the model asks to terminate when that many have happened
//   with failAfter > 0 the derivatives fail once time exceeds it, with
//   failAfter < 0 the initialisation of the model fails
//   with trapAfter > 0 the derivatives divide by zero once time exceeds it;
//   with warnAtSamples != 0 the model warns (through the logger) at sample hits

#include <atomic>
#include <cstdint>
#include <string>

#include "fmi/VariableAccess.h"

namespace fixture_unit {

constexpr const char* Guid = "{8c4e810f-3df3-4a00-8276-176fa3c9f000}";
constexpr const char* Identifier = "gearbox_fixture";

// Value references.
constexpr fmi2ValueReference X0 = MakeValueReference(ContinuousState, 0);
constexpr fmi2ValueReference X1 = MakeValueReference(ContinuousState, 1);
constexpr fmi2ValueReference DerX0 = MakeValueReference(StateDerivative, 0);
constexpr fmi2ValueReference U = MakeValueReference(ContinuousInput, 0);
constexpr fmi2ValueReference Offset = MakeValueReference(DiscreteInput, 1);
constexpr fmi2ValueReference Y = MakeValueReference(ContinuousOutput, 0);
constexpr fmi2ValueReference V = MakeValueReference(ContinuousOutput, 1);
constexpr fmi2ValueReference Sampled = MakeValueReference(DiscreteOutput, 2);
constexpr fmi2ValueReference Crossings = MakeValueReference(DiscreteOutput, 0);
constexpr fmi2ValueReference K = MakeValueReference(TunableParameter, 0);
constexpr fmi2ValueReference D = MakeValueReference(FixedParameter, 1);
constexpr fmi2ValueReference FailAfter = MakeValueReference(FixedParameter, 2);
constexpr fmi2ValueReference TrapAfter = MakeValueReference(FixedParameter, 3);
constexpr fmi2ValueReference WarnAtSamples = MakeValueReference(FixedParameter, 4);
constexpr fmi2ValueReference MaxCrossings = MakeValueReference(FixedParameter, 0);
constexpr fmi2ValueReference Label = MakeValueReference(FixedParameter, 0);
constexpr fmi2ValueReference TunableLabel = MakeValueReference(TunableParameter, 0);
constexpr fmi2ValueReference Energy = MakeValueReference(ContinuousLocal, 0);
constexpr fmi2ValueReference SampledState = MakeValueReference(DiscreteLocalState, 0);
constexpr fmi2ValueReference AbsTol = MakeValueReference(SolverSetting, 2);
constexpr fmi2ValueReference MaxOrder = MakeValueReference(SolverSetting, 1);
constexpr fmi2ValueReference Mode = MakeValueReference(SolverSetting, 0);

constexpr std::int32_t RealInputs = 2;

// Table objects the model holds right now (built in initialisation,
// released by its termination).
int LiveObjects();
// The working directory the model's initialisation ran in, last time.
std::string DirectoryAtInitialization();

}  // namespace fixture_unit
