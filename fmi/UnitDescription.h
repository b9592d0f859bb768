#pragma once
// What the model library linked into a unit tells the FMI layer about itself:
// identity, entry points and the variables the environment may reach. The
// modelDescription.xml of the unit is generated from the same tables, so the
// description cannot drift from the code.

#include <cstdint>
#include <iosfwd>

struct ModelEntryPoints;

enum UnitVariableType : std::int32_t { UnitReal = 0, UnitInteger = 1, UnitBoolean = 2, UnitString = 3 };

struct UnitVariable {
    const char* name;
    std::int32_t category;     // VariableCategory
    std::int32_t index;        // into the category's array
    std::int32_t type;         // UnitVariableType
    const char* causality;     // "input", "output", "parameter", "local"
    const char* variability;   // "continuous", "discrete", "fixed", "tunable"
    const char* start;         // NULL when the variable has no start value
    const char* description;   // may be NULL
};

// A variable that is the time derivative of a state variable (indices into
// the unit's variables).
struct UnitDerivative {
    std::int32_t variable;
    std::int32_t state;
};

struct UnitDescription {
    const char* modelName;
    const char* modelIdentifier;
    const char* guid;          // 38 characters in braces
    const char* description;
    const ModelEntryPoints* model;  // registered before the first instance is created
    const UnitVariable* variables;
    std::int32_t variableCount;
    std::int32_t eventIndicatorCount;
    double defaultStartTime;
    double defaultStopTime;
    double defaultStepSize;
    // The state derivatives, in the order of the states; none when NULL.
    const UnitDerivative* derivatives;
    std::int32_t derivativeCount;
};

// Defined by the model library of the unit.
const UnitDescription* GetUnitDescription();

// Writes the unit's modelDescription.xml: the model's variables followed by the
// solver settings of category 10, with their value references from the category
// bits. Returns false when the tables are inconsistent (the reason on `error`).
bool WriteModelDescription(const UnitDescription& unit, std::ostream& out, std::ostream& error);
