// modelDescription.xml of a unit, written from the model's description tables
// and the solver settings that every unit offers as variables.
#include <cstdio>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "driver/SimulationSettings.h"
#include "fmi/FmuComponent.h"
#include "fmi/UnitDescription.h"
#include "fmi/VariableAccess.h"

namespace {

std::string Escape(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        switch (*p) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += *p; break;
        }
    }
    return out;
}

std::string Number(double x) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

const char* TypeElement(std::int32_t type) {
    switch (type) {
        case UnitReal: return "Real";
        case UnitInteger: return "Integer";
        case UnitBoolean: return "Boolean";
        case UnitString: return "String";
        default: return nullptr;
    }
}

struct Row {
    std::string name, causality, variability, type, start, description;
    fmi2ValueReference vr;
};

}  // namespace

bool WriteModelDescription(const UnitDescription& unit, std::ostream& out, std::ostream& error) {
    std::vector<Row> rows;
    for (std::int32_t i = 0; i < unit.variableCount; ++i) {
        const UnitVariable& v = unit.variables[i];
        const char* type = TypeElement(v.type);
        if (!v.name || !*v.name || !type || !v.causality || !v.variability || v.category < 0 || v.category > 11 ||
            v.index < 0 || v.index > 0xFFFFF) {
            error << "variable " << i << " (" << (v.name ? v.name : "unnamed") << ") is incomplete\n";
            return false;
        }
        const std::string causality = v.causality;
        if ((causality == "input" || causality == "parameter") && !v.start) {
            error << "variable " << v.name << " needs a start value\n";
            return false;
        }
        rows.push_back({v.name, v.causality, v.variability, type,
                        (causality == "input" || causality == "parameter") && v.start ? v.start : "",
                        v.description ? v.description : "", MakeValueReference(v.category, v.index)});
    }
    SimulationSettings defaults{};
    SetDefaultSettings(&defaults);
    const double realStarts[RealSolverSettingCount] = {defaults.dtMin, defaults.dtMax, defaults.absTol,
                                                        defaults.relTol};
    for (int i = 0; i < RealSolverSettingCount; ++i)
        rows.push_back({RealSolverSettingNames[i], "parameter", "fixed", "Real", Number(realStarts[i]),
                        "solver setting", MakeValueReference(SolverSetting, i)});
    const std::int32_t intStarts[IntegerSolverSettingCount] = {defaults.mode, defaults.maxOrder};
    for (int i = 0; i < IntegerSolverSettingCount; ++i)
        rows.push_back({IntegerSolverSettingNames[i], "parameter", "fixed", "Integer", std::to_string(intStarts[i]),
                        "solver setting", MakeValueReference(SolverSetting, i)});

    std::set<std::string> names;
    std::set<std::pair<std::string, fmi2ValueReference>> references;
    for (const Row& r : rows) {
        if (!names.insert(r.name).second) {
            error << "the variable name " << r.name << " is used twice\n";
            return false;
        }
        // Value references are unique per base type.
        const std::string base = r.type == "Boolean" ? "Integer" : r.type;
        if (!references.insert({base, r.vr}).second) {
            error << "the value reference of " << r.name << " is used twice\n";
            return false;
        }
    }

    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out << "<fmiModelDescription fmiVersion=\"2.0\" modelName=\"" << Escape(unit.modelName) << "\" guid=\""
        << Escape(unit.guid) << "\" description=\"" << Escape(unit.description)
        << "\" generationTool=\"gearbox-fmu\" variableNamingConvention=\"flat\" numberOfEventIndicators=\""
        << unit.eventIndicatorCount << "\">\n";
    out << "  <CoSimulation modelIdentifier=\"" << Escape(unit.modelIdentifier)
        << "\" needsExecutionTool=\"false\" canHandleVariableCommunicationStepSize=\"true\""
           " canInterpolateInputs=\"true\" maxOutputDerivativeOrder=\"0\" canRunAsynchronuously=\"false\""
           " canBeInstantiatedOnlyOncePerProcess=\"false\" canNotUseMemoryManagementFunctions=\"true\""
           " canGetAndSetFMUstate=\"true\" canSerializeFMUstate=\"true\" providesDirectionalDerivative=\"false\"/>\n";
    out << "  <LogCategories>\n";
    for (const char* category : LogCategoryNames) out << "    <Category name=\"" << category << "\"/>\n";
    out << "  </LogCategories>\n";
    out << "  <DefaultExperiment startTime=\"" << Number(unit.defaultStartTime) << "\" stopTime=\""
        << Number(unit.defaultStopTime) << "\" stepSize=\"" << Number(unit.defaultStepSize) << "\"/>\n";
    out << "  <ModelVariables>\n";
    std::vector<std::size_t> outputs;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const Row& r = rows[k];
        out << "    <ScalarVariable name=\"" << Escape(r.name.c_str()) << "\" valueReference=\"" << r.vr
            << "\" causality=\"" << r.causality << "\" variability=\"" << r.variability << "\"";
        if (!r.description.empty()) out << " description=\"" << Escape(r.description.c_str()) << "\"";
        out << ">\n      <" << r.type;
        if (!r.start.empty() || (r.type == "String" && (r.causality == "input" || r.causality == "parameter")))
            out << " start=\"" << Escape(r.start.c_str()) << "\"";
        out << "/>\n    </ScalarVariable>\n";
        if (r.causality == "output") outputs.push_back(k + 1);
    }
    out << "  </ModelVariables>\n";
    out << "  <ModelStructure>\n";
    if (!outputs.empty()) {
        out << "    <Outputs>\n";
        for (std::size_t index : outputs) out << "      <Unknown index=\"" << index << "\"/>\n";
        out << "    </Outputs>\n";
        // Outputs are calculated during initialisation.
        out << "    <InitialUnknowns>\n";
        for (std::size_t index : outputs) out << "      <Unknown index=\"" << index << "\"/>\n";
        out << "    </InitialUnknowns>\n";
    }
    out << "  </ModelStructure>\n";
    out << "</fmiModelDescription>\n";
    return static_cast<bool>(out);
}
