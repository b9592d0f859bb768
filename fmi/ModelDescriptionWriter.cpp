// modelDescription.xml of a unit, written from the model's description tables
// and the solver settings that every unit offers as variables.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "driver/ModelInterface.h"

#include "driver/SimulationSettings.h"
#include "fmi/FmuComponent.h"
#include "fmi/UnitDescription.h"
#include "fmi/VariableAccess.h"
#include "platform/CLocale.h"

namespace {

// Works in one pass over the source text, so text that is already escaped is escaped again: "&lt;"
// comes out as "&amp;lt;". Both quote characters are covered, so the result fits an attribute in
// either kind of quotes. A null pointer gives an empty string, which lets callers pass optional
// texts unchecked.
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

// Seventeen significant digits bring every finite double back exactly when read, at the price of
// longer texts: 0.1 becomes 0.10000000000000001. The longest result has 24 characters, such as
// -1.7976931348623157e+308, so the buffer has room to spare.
std::string Number(double x) {
    char text[40];
    SnprintfC(text, sizeof text, "%.17g", x);
    return text;
}

// The null result for an unknown type doubles as the validity test in WriteModelDescription. It
// has to run before CheckVariable, which uses the type as an array index.
const char* TypeElement(std::int32_t type) {
    switch (type) {
        case UnitReal: return "Real";
        case UnitInteger: return "Integer";
        case UnitBoolean: return "Boolean";
        case UnitString: return "String";
        default: return nullptr;
    }
}

// What each variable category stands for in the description: its causality,
// its variability, and the element count of each type in the model's sizes
// (-1: the category holds no variable of that type). Category 10 is not the
// model's: the writer adds the solver settings itself.
struct CategoryRule {
    // Null marks a category that no model variable may use; CheckVariable tests it before
    // comparing texts.
    const char* causality;
    const char* variability;
    // Indexed directly by the type code, so the type constants must keep this order from 0.
    // Pointers to members let one constant table serve whatever sizes the model reports.
    std::int32_t ModelSizes::*count[4];  // Real, Integer, Boolean, String
};

const CategoryRule* RuleOf(std::int32_t category) {
    using S = ModelSizes;
    // The position in the table is the category number, so rows must not be moved or removed; row
    // 10 stays as an empty placeholder to keep row 11 in place. Integer and Boolean name the same
    // count because they share one array.
    static const CategoryRule rules[12] = {
        {"local", "continuous", {&S::nRealVariables, nullptr, nullptr, nullptr}},
        {"local", "discrete", {&S::nDiscreteReals, &S::nDiscreteInts, &S::nDiscreteInts, &S::nDiscreteStrings}},
        {"input", "continuous", {&S::nRealInputs, nullptr, nullptr, nullptr}},
        // String inputs cannot be set (fmi2SetString refuses them).
        {"input", "discrete", {&S::nRealInputs, &S::nIntInputs, &S::nIntInputs, nullptr}},
        {"output", "continuous", {&S::nRealOutputs, nullptr, nullptr, nullptr}},
        {"output", "discrete", {&S::nRealOutputs, &S::nIntOutputs, &S::nIntOutputs, &S::nStringOutputs}},
        {"parameter", "fixed", {&S::nRealParameters, &S::nIntParameters, &S::nIntParameters, &S::nStringParameters}},
        {"parameter", "tunable",
         {&S::nRealParameters, &S::nIntParameters, &S::nIntParameters, &S::nStringParameters}},
        {"local", "continuous", {&S::nStates, nullptr, nullptr, nullptr}},
        {"local", "continuous", {&S::nStates, nullptr, nullptr, nullptr}},
        {nullptr, nullptr, {nullptr, nullptr, nullptr, nullptr}},
        {"local", "discrete", {nullptr, &S::nIntVariables, &S::nIntVariables, &S::nStringVariables}},
    };
    // The pointer refers to the static table and stays valid; a number outside 0 to 11 gives null.
    return category >= 0 && category < 12 ? &rules[category] : nullptr;
}

// The array a category reaches for a type, so that two variables naming one
// element (categories sharing an array) can be found.
std::int32_t StorageOf(std::int32_t category, std::int32_t type) {
    // Type matters only for inputs and outputs, where reals lie apart from the rest. Integer,
    // Boolean and String then share a number and are told apart by the base type stored beside it
    // in the caller's set.
    const bool real = type == UnitReal;
    switch (category) {
        case ContinuousInput:
        // Continuous and discrete real inputs both give 2, so index 0 of each is recognised as one
        // element. The numbers 2 to 5 are repeated in the table of exposed variables in
        // WriteModelDescription and must change together with it.
        case DiscreteInput: return real ? 2 : 3;
        case ContinuousOutput:
        case DiscreteOutput: return real ? 4 : 5;
        case FixedParameter:
        case TunableParameter: return 6;
        default: return category;
    }
}

// Why the variable does not fit its category and the model's sizes; empty when it fits.
std::string CheckVariable(const UnitVariable& v, const ModelSizes& sizes) {
    // Expects a valid type, non-null texts and an index that is not negative; the caller has
    // rejected everything else before.
    const CategoryRule* rule = RuleOf(v.category);
    if (rule == nullptr || rule->causality == nullptr) return "its category is not a model variable category";
    if (std::strcmp(v.causality, rule->causality) != 0 || std::strcmp(v.variability, rule->variability) != 0)
        return std::string("its category stands for causality ") + rule->causality + " and variability " +
               rule->variability;
    std::int32_t ModelSizes::*count = rule->count[v.type];
    if (count == nullptr) return std::string("its category holds no ") + TypeElement(v.type) + " variables";
    // The count is an exclusive bound: with 3 real inputs, indices 0 to 2 pass and 3 is refused.
    if (v.index >= sizes.*count) return "its index lies beyond the model's variables of its category";
    return "";
}

// A start value the master can read as the variable's type.
bool StartFits(std::int32_t type, const char* start) {
    if (start == nullptr) return false;
    char* end = nullptr;
    switch (type) {
        case UnitReal: StringToDoubleC(start, &end); break;
        case UnitInteger: {
            // strtol sets errno only on failure and never clears it, so a value left by an earlier
            // call would reject a good number.
            errno = 0;
            const long v = std::strtol(start, &end, 10);
            // Where long has 64 bits, 2147483648 parses without an error and only the range test
            // refuses it; where it has 32 bits, errno reports the overflow.
            if (errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
            break;
        }
        case UnitBoolean:
            return std::strcmp(start, "true") == 0 || std::strcmp(start, "false") == 0 || std::strcmp(start, "0") == 0 ||
                   std::strcmp(start, "1") == 0;
        default: return true;
    }
    // The first test refuses text with no number at all, including the empty string; the second
    // refuses leftovers, so "3.5" fails as an Integer because parsing stops at the point.
    return end != start && *end == '\0';
}

// One ScalarVariable to be written. The strings are copies because the solver settings are built
// from temporaries. An empty start means that none was given, except for a String input or
// parameter, where it is a value.
struct Row {
    std::string name, causality, variability, type, start, description;
    fmi2ValueReference vr;
};

}  // namespace

// Every check on the unit comes before the first write to `out`, so a refused unit leaves that
// stream untouched. The first problem found is reported to `error` and ends the work.
bool WriteModelDescription(const UnitDescription& unit, std::ostream& out, std::ostream& error) {
    // Zeroed first, so a count the model does not fill in admits no variables.
    ModelSizes sizes{};
    if (unit.model == nullptr || unit.model->GetModelSizes == nullptr) {
        error << "the unit has no model sizes\n";
        return false;
    }
    unit.model->GetModelSizes(std::calloc, &sizes);
    std::vector<Row> rows;
    // Storage number, base type and index of each element described so far; it serves the
    // duplicate test here and the completeness test further down.
    std::set<std::tuple<std::int32_t, std::int32_t, std::int32_t>> elements;
    for (std::int32_t i = 0; i < unit.variableCount; ++i) {
        const UnitVariable& v = unit.variables[i];
        const char* type = TypeElement(v.type);
        // Must stay ahead of the other checks: they build strings from the name, compare the texts
        // and index by type without testing again. The index may take at most 20 bits, up to
        // 1048575.
        if (!v.name || !*v.name || !type || !v.causality || !v.variability || v.category < 0 || v.category > 11 ||
            v.index < 0 || v.index > 0xFFFFF) {
            error << "variable " << i << " (" << (v.name ? v.name : "unnamed") << ") is incomplete\n";
            return false;
        }
        const std::string misfit = CheckVariable(v, sizes);
        if (!misfit.empty()) {
            error << "variable " << v.name << " does not fit the model: " << misfit << "\n";
            return false;
        }
        // Integer and Boolean variables share storage, so an Integer and a Boolean output with
        // index 4 are the same element and the second is refused.
        const std::int32_t base = v.type == UnitBoolean ? UnitInteger : v.type;
        if (!elements.insert({StorageOf(v.category, v.type), base, v.index}).second) {
            error << "variable " << v.name << " names the element of another variable\n";
            return false;
        }
        const std::string causality = v.causality;
        if ((causality == "input" || causality == "parameter") && !v.start) {
            error << "variable " << v.name << " needs a start value\n";
            return false;
        }
        if ((causality == "input" || causality == "parameter") && !StartFits(v.type, v.start)) {
            error << "the start value of " << v.name << " is no " << type << " value\n";
            return false;
        }
        // Each variable either adds one row or ends the function, so row i is variable i; the
        // derivative indices below rely on that. A start value given for a local or an output is
        // dropped.
        rows.push_back({v.name, v.causality, v.variability, type,
                        (causality == "input" || causality == "parameter") && v.start ? v.start : "",
                        v.description ? v.description : "", MakeValueReference(v.category, v.index)});
    }
    // A master reaches only what is described: every input and every output
    // of the model must be.
    const struct {
        std::int32_t storage;
        std::int32_t type;
        std::int32_t ModelSizes::*count;
        const char* what;
    } exposed[] = {{2, UnitReal, &ModelSizes::nRealInputs, "real input"},
                   {3, UnitInteger, &ModelSizes::nIntInputs, "integer input"},
                   {4, UnitReal, &ModelSizes::nRealOutputs, "real output"},
                   {5, UnitInteger, &ModelSizes::nIntOutputs, "integer output"},
                   {5, UnitString, &ModelSizes::nStringOutputs, "string output"}};
    // A real input counts as described whether its category is continuous or discrete, and a
    // Boolean satisfies an integer entry, because the set holds storage and base type rather than
    // the category and type themselves.
    for (const auto& e : exposed)
        for (std::int32_t i = 0; i < sizes.*e.count; ++i)
            if (!elements.count({e.storage, e.type, i})) {
                error << "the model's " << e.what << " " << i << " is not described\n";
                return false;
            }
    // derivativeOf[k]: the state variable whose derivative variable k is, or -1.
    std::vector<std::int32_t> derivativeOf(rows.size(), -1);
    // Guards the opposite direction from derivativeOf: that one catches a variable listed for two
    // states, this one a state listed with two derivatives. The pairs (5, 2) and (5, 3) fail on
    // the first, (5, 2) and (6, 2) on the second.
    std::set<std::int32_t> derivedStates;
    for (std::int32_t i = 0; unit.derivatives && i < unit.derivativeCount; ++i) {
        const UnitDerivative& d = unit.derivatives[i];
        // Both indices are checked before either is used to reach into the variable table.
        if (d.variable < 0 || d.variable >= unit.variableCount || d.state < 0 || d.state >= unit.variableCount) {
            error << "derivative " << i << " names a variable the unit does not have\n";
            return false;
        }
        const UnitVariable& v = unit.variables[d.variable];
        const UnitVariable& x = unit.variables[d.state];
        if (x.category != ContinuousState || v.type != UnitReal || x.type != UnitReal) {
            error << "variable " << v.name << " cannot be the derivative of " << x.name << "\n";
            return false;
        }
        if (derivativeOf[static_cast<std::size_t>(d.variable)] >= 0 || !derivedStates.insert(d.state).second) {
            error << "variable " << v.name << " or " << x.name << " has two derivatives\n";
            return false;
        }
        derivativeOf[static_cast<std::size_t>(d.variable)] = d.state;
    }
    SimulationSettings defaults{};
    SetDefaultSettings(&defaults);
    // The order must match RealSolverSettingNames, since one index picks the name, the start value
    // and the value reference.
    const double realStarts[RealSolverSettingCount] = {defaults.dtMin, defaults.dtMax, defaults.absTol,
                                                        defaults.relTol};
    // Settings go behind the model's variables so that the row numbers of those stay equal to
    // their positions in the unit.
    for (int i = 0; i < RealSolverSettingCount; ++i)
        rows.push_back({RealSolverSettingNames[i], "parameter", "fixed", "Real", Number(realStarts[i]),
                        "solver setting", MakeValueReference(SolverSetting, i)});
    const std::int32_t intStarts[IntegerSolverSettingCount] = {defaults.mode, defaults.maxOrder};
    for (int i = 0; i < IntegerSolverSettingCount; ++i)
        rows.push_back({IntegerSolverSettingNames[i], "parameter", "fixed", "Integer", std::to_string(intStarts[i]),
                        "solver setting", MakeValueReference(SolverSetting, i)});

    // Runs over the finished rows, so a model variable that takes the name of a solver setting is
    // caught as well.
    std::set<std::string> names;
    std::set<std::pair<std::string, fmi2ValueReference>> references;
    for (const Row& r : rows) {
        if (!names.insert(r.name).second) {
            error << "the variable name " << r.name << " is used twice\n";
            return false;
        }
        // Value references are unique per base type.
        const std::string base = r.type == "Boolean" ? "Integer" : r.type;
        // The base type is part of the key because real and integer settings both count from index
        // 0 in the same category, and so may share a reference.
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
    // Positions in the XML count from 1, while rows and the unit's own indices count from 0; each
    // index written below therefore has 1 added.
    std::vector<std::size_t> outputs;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const Row& r = rows[k];
        out << "    <ScalarVariable name=\"" << Escape(r.name.c_str()) << "\" valueReference=\"" << r.vr
            << "\" causality=\"" << r.causality << "\" variability=\"" << r.variability << "\"";
        if (!r.description.empty()) out << " description=\"" << Escape(r.description.c_str()) << "\"";
        out << ">\n      <" << r.type;
        // A String parameter may start as empty text and still needs its start attribute. For the
        // other types StartFits has already refused an empty value, so an empty start there means
        // that none applies.
        if (!r.start.empty() || (r.type == "String" && (r.causality == "input" || r.causality == "parameter")))
            out << " start=\"" << Escape(r.start.c_str()) << "\"";
        // derivativeOf was sized before the solver settings were added, so the rows behind it must
        // not be looked up. State variable 4 is written as derivative="5".
        if (k < derivativeOf.size() && derivativeOf[k] >= 0) out << " derivative=\"" << derivativeOf[k] + 1 << "\"";
        out << "/>\n    </ScalarVariable>\n";
        if (r.causality == "output") outputs.push_back(k + 1);
    }
    out << "  </ModelVariables>\n";
    out << "  <ModelStructure>\n";
    // Outputs are calculated during initialisation; with derivatives listed, so
    // are the states and their derivatives.
    std::set<std::size_t> initial(outputs.begin(), outputs.end());
    if (!outputs.empty()) {
        out << "    <Outputs>\n";
        for (std::size_t index : outputs) out << "      <Unknown index=\"" << index << "\"/>\n";
        out << "    </Outputs>\n";
    }
    if (unit.derivatives && unit.derivativeCount > 0) {
        out << "    <Derivatives>\n";
        for (std::int32_t i = 0; i < unit.derivativeCount; ++i) {
            const UnitDerivative& d = unit.derivatives[i];
            out << "      <Unknown index=\"" << d.variable + 1 << "\"/>\n";
            // The set drops repeats, such as an output that is also a derivative, and keeps the
            // indices ascending: output 7 with derivative 5 of state 2 is listed as 2, 5, 7.
            initial.insert(static_cast<std::size_t>(d.variable) + 1);
            initial.insert(static_cast<std::size_t>(d.state) + 1);
        }
        out << "    </Derivatives>\n";
    }
    if (!initial.empty()) {
        out << "    <InitialUnknowns>\n";
        for (std::size_t index : initial) out << "      <Unknown index=\"" << index << "\"/>\n";
        out << "    </InitialUnknowns>\n";
    }
    out << "  </ModelStructure>\n";
    out << "</fmiModelDescription>\n";
    // A stream keeps its failure state, so this single test reports a failed write anywhere above;
    // in that case part of the document may already have been written.
    return static_cast<bool>(out);
}
