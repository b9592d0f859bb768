#pragma once
// The FMI 2.0 schema rules every unit's modelDescription.xml must follow, checked
// with GoogleTest expectations; what the description holds is handed back for
// the unit's own checks.

#include <set>
#include <string>
#include <vector>

namespace harness {

struct DescribedVariable {
    std::string name, causality, variability, valueReference;
    std::string type;        // Real, Integer (also for Boolean), String
    std::string derivative;  // the derivative attribute, empty when none
};

struct DescriptionFacts {
    bool wellFormed = false;
    std::vector<DescribedVariable> variables;  // ScalarVariable index - 1
    std::set<int> outputs;                     // indices of the output variables
    std::set<int> listedOutputs;               // ModelStructure/Outputs
    std::set<int> initialUnknowns;             // ModelStructure/InitialUnknowns
    std::vector<int> derivatives;              // ModelStructure/Derivatives, in order
};

void CheckModelDescription(const std::string& path, const std::string& guid, const std::string& identifier,
                           DescriptionFacts* facts);

}  // namespace harness
