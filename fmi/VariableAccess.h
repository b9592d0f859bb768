#pragma once
// Value references: bits 28-31 the variable category, bits 0-19 the index
// into the category's array of partition 0; bits 20-27 are ignored.

#include <cstdint>

#include "platform/Fmi2Types.h"

enum VariableCategory : std::int32_t {
    ContinuousLocal = 0,
    DiscreteLocalState = 1,
    ContinuousInput = 2,
    DiscreteInput = 3,
    ContinuousOutput = 4,
    DiscreteOutput = 5,
    FixedParameter = 6,
    TunableParameter = 7,
    ContinuousState = 8,
    StateDerivative = 9,
    SolverSetting = 10,
    DiscreteLocal = 11,
};

struct DecodedValueReference {
    std::int32_t category;
    std::int32_t index;
};

constexpr DecodedValueReference DecodeValueReference(fmi2ValueReference vr) {
    return {static_cast<std::int32_t>(vr >> 28), static_cast<std::int32_t>(vr & 0xFFFFFu)};
}
constexpr fmi2ValueReference MakeValueReference(std::int32_t category, std::int32_t index) {
    return (static_cast<fmi2ValueReference>(category) << 28) | (static_cast<fmi2ValueReference>(index) & 0xFFFFFu);
}

// Solver settings reachable as variables of category 10.
enum SolverSettingIndex : std::int32_t {
    SettingDtMin = 0,
    SettingDtMax = 1,
    SettingAbsTol = 2,
    SettingRelTol = 3,
    SettingMode = 0,      // integer
    SettingMaxOrder = 1,  // integer
};
constexpr int RealSolverSettingCount = 4;
constexpr int IntegerSolverSettingCount = 2;
extern const char* const RealSolverSettingNames[RealSolverSettingCount];
extern const char* const IntegerSolverSettingNames[IntegerSolverSettingCount];

// Highest order of the integration method: BDF (mode 1) 5, Adams 12.
constexpr std::int32_t HighestOrderOfAnyMethod = 12;
std::int32_t MaxOrderLimit(std::int32_t mode);
struct CoSimulationSlave;
// Whether the slave's maxOrder suits its mode; reports the pair when not.
bool SolverOrderSettingsAgree(CoSimulationSlave* s, const char* function);
