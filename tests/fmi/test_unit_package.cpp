// The packed unit as a master sees it: the dynamic symbol table, the model
// description against the FMI 2.0 schema rules, and a run of the command-line
// master on the archive.
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "FmiHarness.h"
#include "fmi/UnitDescription.h"
#include "fmi/VariableAccess.h"

namespace {

std::string Shell(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    const int rc = pclose(pipe);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

TEST(UnitPackage, ExportsExactlyThe34Functions) {
    int status = 0;
    const std::string out = Shell("nm -D --defined-only " + harness::UnitLibraryPath(), &status);
    ASSERT_EQ(status, 0) << out;
    std::set<std::string> names;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t space = line.rfind(' ');
        names.insert(line.substr(space + 1));
    }
    std::set<std::string> expected;
#define UNIT_API_FUNCTION(name) expected.insert(#name);
#include "UnitApiFunctions.inc"
#undef UNIT_API_FUNCTION
    EXPECT_EQ(expected.size(), 34u);
    EXPECT_EQ(names, expected);
    std::string error;
    EXPECT_NE(harness::Packed(&error), nullptr) << error;
}

std::string Attribute(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}
bool Is(xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}
xmlNode* Child(xmlNode* node, const char* name) {
    for (xmlNode* c = node->children; c; c = c->next)
        if (Is(c, name)) return c;
    return nullptr;
}

TEST(UnitPackage, ModelDescriptionFollowsTheSchemaRules) {
    const std::string path = std::string(FIXTURE_UNIT_DIR) + "/modelDescription.xml";
    xmlDoc* doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET);
    ASSERT_NE(doc, nullptr) << "not well-formed";
    xmlNode* root = xmlDocGetRootElement(doc);
    ASSERT_TRUE(Is(root, "fmiModelDescription"));
    EXPECT_EQ(Attribute(root, "fmiVersion"), "2.0");
    EXPECT_EQ(Attribute(root, "guid"), fixture_unit::Guid);

    xmlNode* cs = Child(root, "CoSimulation");
    ASSERT_NE(cs, nullptr);
    const std::map<std::string, std::string> flags = {
        {"modelIdentifier", fixture_unit::Identifier},    {"canGetAndSetFMUstate", "true"},
        {"canSerializeFMUstate", "true"},                   {"providesDirectionalDerivative", "false"},
        {"canInterpolateInputs", "true"},                   {"maxOutputDerivativeOrder", "0"},
        {"canHandleVariableCommunicationStepSize", "true"}, {"canRunAsynchronuously", "false"}};
    for (const auto& [name, value] : flags) EXPECT_EQ(Attribute(cs, name.c_str()), value) << name;

    std::vector<std::string> categories;
    for (xmlNode* c = Child(root, "LogCategories")->children; c; c = c->next)
        if (Is(c, "Category")) categories.push_back(Attribute(c, "name"));
    EXPECT_EQ(categories, (std::vector<std::string>{"logStatusOKInfo", "logStatusWarning", "logStatusOKDebug",
                                                    "logStatusError", "logAll"}));

    std::set<std::string> names;
    std::set<std::pair<std::string, std::string>> references;
    std::set<int> outputs;
    int index = 0;
    for (xmlNode* v = Child(root, "ModelVariables")->children; v; v = v->next) {
        if (!Is(v, "ScalarVariable")) continue;
        ++index;
        const std::string name = Attribute(v, "name"), causality = Attribute(v, "causality");
        EXPECT_TRUE(names.insert(name).second) << "duplicate name " << name;
        xmlNode* type = nullptr;
        for (xmlNode* c = v->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE) type = c;
        ASSERT_NE(type, nullptr) << name;
        std::string base = reinterpret_cast<const char*>(type->name);
        if (base == "Boolean") base = "Integer";
        EXPECT_TRUE(references.insert({base, Attribute(v, "valueReference")}).second) << "duplicate reference " << name;
        const bool hasStart = xmlHasProp(type, reinterpret_cast<const xmlChar*>("start")) != nullptr;
        if (causality == "input" || causality == "parameter") {
            EXPECT_TRUE(hasStart) << name;
        }
        if (causality == "output") {
            EXPECT_FALSE(hasStart) << name;
            outputs.insert(index);
        }
        const std::string variability = Attribute(v, "variability");
        EXPECT_TRUE(variability == "continuous" || variability == "discrete" || variability == "fixed" ||
                    variability == "tunable")
            << name;
        // Only reals vary continuously; parameters are fixed or tunable, inputs
        // and outputs discrete or continuous.
        if (variability == "continuous") {
            EXPECT_EQ(base, "Real") << name;
        }
        if (causality == "parameter") {
            EXPECT_TRUE(variability == "fixed" || variability == "tunable") << name;
        }
        if (causality == "input" || causality == "output") {
            EXPECT_TRUE(variability == "discrete" || variability == "continuous") << name;
        }
        // The category bits of the reference agree with what the variable is.
        const unsigned long vr = std::stoul(Attribute(v, "valueReference"));
        const int category = static_cast<int>(vr >> 28);
        const std::map<std::string, std::set<int>> categories = {
            {"input/continuous", {2}},     {"input/discrete", {3}},      {"output/continuous", {4}},
            {"output/discrete", {5}},      {"parameter/fixed", {6, 10}}, {"parameter/tunable", {7}},
            {"local/continuous", {0, 8, 9}}, {"local/discrete", {1, 11}}};
        const auto allowed = categories.find(causality + "/" + variability);
        ASSERT_NE(allowed, categories.end()) << name;
        EXPECT_TRUE(allowed->second.count(category)) << name << " has category " << category;
    }
    EXPECT_TRUE(names.count("maxOrder") && names.count("dtMin") && names.count("relTol"));
    std::set<int> listed;
    xmlNode* structure = Child(root, "ModelStructure");
    ASSERT_NE(structure, nullptr);
    if (xmlNode* out = Child(structure, "Outputs"))
        for (xmlNode* u = out->children; u; u = u->next)
            if (Is(u, "Unknown")) listed.insert(std::atoi(Attribute(u, "index").c_str()));
    EXPECT_EQ(listed, outputs);
    std::set<int> initial;
    if (xmlNode* unknowns = Child(structure, "InitialUnknowns"))
        for (xmlNode* u = unknowns->children; u; u = u->next)
            if (Is(u, "Unknown")) initial.insert(std::atoi(Attribute(u, "index").c_str()));
    EXPECT_EQ(initial, outputs);
    EXPECT_EQ(outputs.size(), 4u);
    xmlFreeDoc(doc);
}

TEST(UnitPackage, ArchiveRunsInTheCommandLineMaster) {
    const std::string dir = TEST_SCRATCH_DIR;
    const std::string inputs = dir + "/fixture_inputs.csv", outputs = dir + "/fixture_outputs.csv";
    std::ofstream(inputs) << "time,u,offset\n0,1,0\n1,3,0.5\n";
    int status = -1;
    const std::string log = Shell(std::string(FMUSIM_PATH) + " " + FIXTURE_UNIT_ARCHIVE +
                                    " --stop 1 --step 0.01 --no-progress --inputs " + inputs + " --outputs " + outputs,
                                &status);
    EXPECT_EQ(status, 0) << log;
    std::ifstream in(outputs);
    std::string header, line, last;
    std::getline(in, header);
    EXPECT_EQ(header, "time,y,v,sampled,crossings");
    int rows = 0;
    while (std::getline(in, line)) {
        last = line;
        ++rows;
    }
    EXPECT_EQ(rows, 101);
    EXPECT_EQ(last.substr(0, 2), "1,");

    // A missing input column and a failing step end with a message and a non-zero status.
    std::ofstream(inputs) << "time,nosuch\n0,1\n";
    const std::string missing = Shell(std::string(FMUSIM_PATH) + " " + FIXTURE_UNIT_ARCHIVE + " --inputs " + inputs,
                                    &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(missing.find("nosuch"), std::string::npos) << missing;
    const std::string wrong = Shell(std::string(FMUSIM_PATH) + " " + inputs, &status);
    EXPECT_NE(status, 0) << wrong;
}

}  // namespace

namespace {

// The writer refuses a description that does not fit the model it describes.
TEST(UnitPackage, ModelDescriptionWriterRefusesMisfits) {
    const UnitDescription& fixture = *GetUnitDescription();
    struct Case {
        UnitVariable variable;       // added to the fixture's table unless its category is -1
        const char* reason;
        const char* drop = nullptr;  // the fixture's variable of this name is left out
    } cases[] = {
        {{"r", FixedParameter, 2, UnitReal, "parameter", "fixed", "0.5x", nullptr}, "no Real value", "failAfter"},
        {{"m", FixedParameter, 0, UnitInteger, "parameter", "fixed", "4294967296", nullptr}, "no Integer value",
         "maxCrossings"},
        {{nullptr, -1, 0, 0, nullptr, nullptr, nullptr, nullptr}, "integer output 0 is not described", "crossings"},
        {{nullptr, -1, 0, 0, nullptr, nullptr, nullptr, nullptr}, "real input 1 is not described", "offset"},
        {{"u2", ContinuousInput, 0, UnitReal, "input", "discrete", "0", nullptr}, "causality input and variability continuous"},
        {{"y2", ContinuousInput, 1, UnitReal, "output", "continuous", nullptr, nullptr}, "causality input"},
        {{"n", ContinuousOutput, 0, UnitInteger, "output", "continuous", nullptr, nullptr}, "holds no Integer"},
        {{"s", DiscreteInput, 0, UnitString, "input", "discrete", "a", nullptr}, "holds no String"},
        {{"p", FixedParameter, 3, UnitReal, "parameter", "fixed", "1", nullptr}, "beyond"},
        {{"x9", ContinuousState, 2, UnitReal, "local", "continuous", nullptr, nullptr}, "beyond"},
        {{"dt", SolverSetting, 0, UnitReal, "parameter", "fixed", "1", nullptr}, "not a model variable category"},
        // Real input 1 is "offset" already (categories 2 and 3 share the reals).
        {{"u1", ContinuousInput, 1, UnitReal, "input", "continuous", "0", nullptr}, "element of another variable"},
        {{"k2", FixedParameter, 0, UnitReal, "parameter", "fixed", "4", nullptr}, "element of another variable"},
    };
    for (const Case& k : cases) {
        std::vector<UnitVariable> variables;
        for (std::int32_t i = 0; i < fixture.variableCount; ++i)
            if (!k.drop || std::strcmp(fixture.variables[i].name, k.drop) != 0) variables.push_back(fixture.variables[i]);
        if (k.variable.category >= 0) variables.push_back(k.variable);
        UnitDescription unit = fixture;
        unit.variables = variables.data();
        unit.variableCount = static_cast<std::int32_t>(variables.size());
        std::ostringstream out, error;
        EXPECT_FALSE(WriteModelDescription(unit, out, error)) << k.reason;
        EXPECT_NE(error.str().find(k.reason), std::string::npos) << k.reason << ": " << error.str();
    }
    std::ostringstream out, error;
    EXPECT_TRUE(WriteModelDescription(fixture, out, error)) << error.str();
}

}  // namespace
