/*
 * Parses a modelDescription.xml with libxml2 and checks it in document order, from the root
 * attributes to the model structure. The pass over the variables fills facts with names, types and
 * output indices, and the structure checks compare their index lists against these, so the
 * variables must come first. A failed ASSERT leaves the function at once with facts holding what
 * was read so far, while a failed EXPECT is recorded and the check goes on. Pass in fresh facts,
 * because entries are added without clearing old ones.
 */
#include "ModelDescriptionCheck.h"

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <map>
#include <memory>

namespace harness {

namespace {

std::string Attribute(xmlNode* node, const char* name) {
    // xmlGetProp returns an allocated copy, hence the xmlFree below. A missing attribute and an
    // empty one both become an empty string; where the difference matters, as for start,
    // xmlHasProp is used instead.
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}
// The type is tested first because the whitespace between elements appears as text nodes among the
// children.
bool Is(xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}
xmlNode* Child(xmlNode* node, const char* name) {
    for (xmlNode* c = node->children; c; c = c->next)
        if (Is(c, name)) return c;
    return nullptr;
}

}  // namespace

void CheckModelDescription(const std::string& path, const std::string& guid, const std::string& identifier,
                           DescriptionFacts* facts) {
    // XML_PARSE_NONET keeps the parser from fetching anything over the network.
    xmlDoc* doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET);
    ASSERT_NE(doc, nullptr) << "not well-formed";
    // Frees the document on the early returns of the ASSERT macros too. The node pointers below
    // belong to it and are valid only as long as it lives.
    const std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> release(doc, xmlFreeDoc);
    facts->wellFormed = true;
    xmlNode* root = xmlDocGetRootElement(doc);
    ASSERT_TRUE(Is(root, "fmiModelDescription"));
    EXPECT_EQ(Attribute(root, "fmiVersion"), "2.0");
    EXPECT_EQ(Attribute(root, "guid"), guid);

    xmlNode* cs = Child(root, "CoSimulation");
    ASSERT_NE(cs, nullptr);
    // The odd spelling of canRunAsynchronuously is the one the FMI 2.0 schema uses, so it must
    // stay.
    const std::map<std::string, std::string> flags = {
        {"modelIdentifier", identifier},    {"canGetAndSetFMUstate", "true"},
        {"canSerializeFMUstate", "true"},                   {"providesDirectionalDerivative", "false"},
        {"canInterpolateInputs", "true"},                   {"maxOutputDerivativeOrder", "0"},
        {"canHandleVariableCommunicationStepSize", "true"}, {"canRunAsynchronuously", "false"}};
    for (const auto& [name, value] : flags) EXPECT_EQ(Attribute(cs, name.c_str()), value) << name;

    std::vector<std::string> categories;
    for (xmlNode* c = Child(root, "LogCategories")->children; c; c = c->next)
        if (Is(c, "Category")) categories.push_back(Attribute(c, "name"));
    // Compared as vectors, so the order and the number of categories count as well as the names.
    EXPECT_EQ(categories, (std::vector<std::string>{"logStatusOKInfo", "logStatusWarning", "logStatusOKDebug",
                                                    "logStatusError", "logAll"}));

    std::set<std::string> names;
    std::set<std::pair<std::string, std::string>> references;
    std::set<int>& outputs = facts->outputs;
    // ModelStructure refers to variables by position starting at 1, so only ScalarVariable
    // elements are counted and variable i is stored at facts->variables[i - 1].
    int index = 0;
    for (xmlNode* v = Child(root, "ModelVariables")->children; v; v = v->next) {
        if (!Is(v, "ScalarVariable")) continue;
        ++index;
        const std::string name = Attribute(v, "name"), causality = Attribute(v, "causality");
        facts->variables.push_back({name, causality, Attribute(v, "variability"), Attribute(v, "valueReference"), "", ""});
        EXPECT_TRUE(names.insert(name).second) << "duplicate name " << name;
        xmlNode* type = nullptr;
        for (xmlNode* c = v->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE) type = c;
        ASSERT_NE(type, nullptr) << name;
        std::string base = reinterpret_cast<const char*>(type->name);
        // Boolean and Integer share one range of references here, so the same number under both is
        // a duplicate. The same number under Integer and String is allowed.
        if (base == "Boolean") base = "Integer";
        EXPECT_TRUE(references.insert({base, Attribute(v, "valueReference")}).second) << "duplicate reference " << name;
        const bool hasStart = xmlHasProp(type, reinterpret_cast<const xmlChar*>("start")) != nullptr;
        facts->variables.back().type = base;
        facts->variables.back().derivative = Attribute(type, "derivative");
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
        // The category is in the bits from 28 up: 536870913 is 0x20000001, which gives 2, and 2 is
        // allowed for a continuous input only.
        const int category = static_cast<int>(vr >> 28);
        const std::map<std::string, std::set<int>> categories = {
            {"input/continuous", {2}},     {"input/discrete", {3}},      {"output/continuous", {4}},
            {"output/discrete", {5}},      {"parameter/fixed", {6, 10}}, {"parameter/tunable", {7}},
            {"local/continuous", {0, 8, 9}}, {"local/discrete", {1, 11}}};
        const auto allowed = categories.find(causality + "/" + variability);
        // A pair such as local/tunable passes the variability test above but has no entry here,
        // and ends the whole check.
        ASSERT_NE(allowed, categories.end()) << name;
        EXPECT_TRUE(allowed->second.count(category)) << name << " has category " << category;
    }
    EXPECT_TRUE(names.count("maxOrder") && names.count("dtMin") && names.count("relTol"));
    std::set<int>& listed = facts->listedOutputs;
    xmlNode* structure = Child(root, "ModelStructure");
    ASSERT_NE(structure, nullptr);
    if (xmlNode* out = Child(structure, "Outputs"))
        for (xmlNode* u = out->children; u; u = u->next)
            if (Is(u, "Unknown")) listed.insert(std::atoi(Attribute(u, "index").c_str()));
    EXPECT_EQ(listed, outputs);
    // A missing list is no failure in itself: it leaves its container empty, and the comparisons
    // below fail only if some variable should have been in it.
    if (xmlNode* derivatives = Child(structure, "Derivatives"))
        for (xmlNode* u = derivatives->children; u; u = u->next)
            if (Is(u, "Unknown")) facts->derivatives.push_back(std::atoi(Attribute(u, "index").c_str()));
    std::set<int>& initial = facts->initialUnknowns;
    if (xmlNode* unknowns = Child(structure, "InitialUnknowns"))
        for (xmlNode* u = unknowns->children; u; u = u->next)
            if (Is(u, "Unknown")) initial.insert(std::atoi(Attribute(u, "index").c_str()));
    // A derivative names an earlier-listed Real variable; every variable with a
    // derivative attribute stands in Derivatives, and with Derivatives the
    // states and derivatives are initial unknowns.
    std::set<int> withAttribute;
    // k starts at 0 and the indices at 1. If the third variable has derivative="1", k is 2,
    // withAttribute gets 3, variables[0] must be Real, and both 1 and 3 must be initial unknowns.
    for (std::size_t k = 0; k < facts->variables.size(); ++k) {
        const DescribedVariable& v = facts->variables[k];
        if (v.derivative.empty()) continue;
        withAttribute.insert(static_cast<int>(k) + 1);
        const int state = std::atoi(v.derivative.c_str());
        EXPECT_TRUE(state >= 1 && state <= static_cast<int>(facts->variables.size())) << v.name;
        // The range is tested again because EXPECT does not stop the function, and a bad index
        // would read outside the vector. Text that is no number becomes 0 and is kept out the same
        // way.
        if (state >= 1 && state <= static_cast<int>(facts->variables.size())) {
            EXPECT_EQ(facts->variables[static_cast<std::size_t>(state - 1)].type, "Real") << v.name;
            EXPECT_EQ(v.type, "Real") << v.name;
            EXPECT_TRUE(facts->initialUnknowns.count(state)) << v.name;
        }
        EXPECT_TRUE(facts->initialUnknowns.count(static_cast<int>(k) + 1)) << v.name;
    }
    EXPECT_EQ(std::set<int>(facts->derivatives.begin(), facts->derivatives.end()), withAttribute);
    // The comparison above ignores repeats; this one finds them, as {3, 4, 4} makes a set of 2
    // from a list of 3.
    EXPECT_EQ(std::set<int>(facts->derivatives.begin(), facts->derivatives.end()).size(), facts->derivatives.size());
    // The reverse direction: an initial unknown must be an output, a derivative, or a state that
    // some derivative names. The lambda looks for the last case by going through the derivative
    // attributes.
    for (int i : facts->initialUnknowns)
        EXPECT_TRUE(facts->outputs.count(i) || withAttribute.count(i) ||
                    [&] {
                        for (int d : withAttribute)
                            if (std::atoi(facts->variables[static_cast<std::size_t>(d - 1)].derivative.c_str()) == i)
                                return true;
                        return false;
                    }())
            << "initial unknown " << i;
}

}  // namespace harness
