// What the command-line master needs of an FMU's modelDescription.xml.
#pragma once

#include <string>
#include <vector>

namespace fmusim {

struct ScalarVariable {
  std::string name;
  unsigned int valueReference = 0;
  std::string causality;    // "input", "output", "parameter", "local", ...
  std::string variability;  // "continuous", "discrete", "fixed", "tunable", "constant"
  std::string type;         // "Real", "Integer", "Boolean", "String", "Enumeration"
  std::string start;        // empty when the description gives none
};

struct ModelDescription {
  std::string fmiVersion;
  std::string modelName;
  std::string guid;
  std::string modelIdentifier;  // of the CoSimulation element
  bool canHandleVariableCommunicationStepSize = false;
  bool canInterpolateInputs = false;
  bool hasDefaultExperiment = false;
  double defaultStartTime = 0.0;
  double defaultStopTime = 1.0;
  double defaultStepSize = 0.0;
  std::vector<ScalarVariable> variables;
};

// Reads a model description; on failure returns false and sets `error`.
bool ReadModelDescription(const std::string& path, ModelDescription& md, std::string& error);

}  // namespace fmusim
