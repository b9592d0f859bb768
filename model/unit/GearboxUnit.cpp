// The GEARBOXPLANT unit as the FMI layer sees it: its identity and the
// variables a master may reach (the real inputs and outputs, the states and
// their derivatives). The model's parameters and start values are set by its
// own initialisation, so none is offered as settable.
#include <cstring>
#include <vector>

#include "fmi/UnitDescription.h"
#include "fmi/VariableAccess.h"
#include "model/GearboxModel.h"

namespace {

using namespace gearbox;

struct UnitTables {
    std::vector<UnitVariable> variables;
    std::vector<UnitDerivative> derivatives;
};

// The state whose name is the text, or -1.
int StateNamed(const char* text) {
    for (int j = 0; j < StateCount; ++j)
        if (std::strcmp(StateNames[j], text) == 0) return j;
    return -1;
}

UnitTables MakeTables() {
    UnitTables t;
    for (const InputDescriptor& in : InputDescriptorTable)
        t.variables.push_back({in.name, ContinuousInput, static_cast<std::int32_t>(in.index), UnitReal, "input",
                               "continuous", "0", in.description});
    for (const OutputDescriptor& out : OutputDescriptorTable)
        t.variables.push_back(
            {out.name, ContinuousOutput, out.index, UnitReal, "output", "continuous", nullptr, out.description});
    const auto firstState = static_cast<std::int32_t>(t.variables.size());
    for (int k = 0; k < StateCount; ++k)
        t.variables.push_back({StateNames[k], ContinuousState, k, UnitReal, "local", "continuous", nullptr, nullptr});
    // A derivative that is itself a state (an angle's derivative is a speed) is
    // that state's variable; the others are variables of their own.
    for (int k = 0; k < StateCount; ++k) {
        const int same = StateNamed(DerivativeNames[k]);
        std::int32_t variable = firstState + same;
        if (same < 0) {
            variable = static_cast<std::int32_t>(t.variables.size());
            t.variables.push_back(
                {DerivativeNames[k], StateDerivative, k, UnitReal, "local", "continuous", nullptr, nullptr});
        }
        t.derivatives.push_back({variable, firstState + k});
    }
    return t;
}

}  // namespace

const UnitDescription* GetUnitDescription() {
    // Built once, read-only afterwards.
    static const UnitTables tables = MakeTables();
    static const UnitDescription unit = {"GEARBOXPLANT",
                                         "GEARBOXPLANT",
                                         "{5f0d2a8e-7c1b-4d3e-9a64-2b8c1e7f3a90}",
                                         "Dual-clutch gearbox drivetrain",
                                         GearboxModelEntryPoints(),
                                         tables.variables.data(),
                                         static_cast<std::int32_t>(tables.variables.size()),
                                         ZeroCrossingCount,
                                         0.0,
                                         10.0,
                                         0.01,
                                         tables.derivatives.data(),
                                         static_cast<std::int32_t>(tables.derivatives.size())};
    return &unit;
}
