// Unpacking an FMU and loading its co-simulation binary.
#pragma once

#include <string>

#include "platform/Fmi2Types.h"

namespace fmusim {

// An FMU given as a .fmu archive is unpacked into a fresh temporary folder that is
// removed again when the object goes; a folder is used as it is.
class FmuArchive {
 public:
  FmuArchive() = default;
  FmuArchive(const FmuArchive&) = delete;
  FmuArchive& operator=(const FmuArchive&) = delete;
  ~FmuArchive();

  bool Open(const std::string& path, std::string& error);
  const std::string& Root() const { return root_; }

 private:
  std::string root_;
  bool temporary_ = false;
};

// From now on SIGINT, SIGTERM and SIGHUP (those not ignored) remove every
// unpacked unit and then end the process by the same signal. Called first
// thing, before any other thread exists: the signals are blocked in all
// threads but one that waits for them.
void RemoveUnpackedUnitsOnTerminationSignals();

// The exports of one loaded binary.
struct FmuFunctions {
  void* handle = nullptr;
  fmi2GetVersionTYPE* getVersion = nullptr;
  fmi2GetTypesPlatformTYPE* getTypesPlatform = nullptr;
  fmi2InstantiateTYPE* instantiate = nullptr;
  fmi2FreeInstanceTYPE* freeInstance = nullptr;
  fmi2SetDebugLoggingTYPE* setDebugLogging = nullptr;
  fmi2SetupExperimentTYPE* setupExperiment = nullptr;
  fmi2EnterInitializationModeTYPE* enterInitializationMode = nullptr;
  fmi2ExitInitializationModeTYPE* exitInitializationMode = nullptr;
  fmi2TerminateTYPE* terminate = nullptr;
  fmi2GetRealTYPE* getReal = nullptr;
  fmi2GetIntegerTYPE* getInteger = nullptr;
  fmi2GetBooleanTYPE* getBoolean = nullptr;
  fmi2GetStringTYPE* getString = nullptr;
  fmi2SetRealTYPE* setReal = nullptr;
  fmi2SetIntegerTYPE* setInteger = nullptr;
  fmi2SetBooleanTYPE* setBoolean = nullptr;
  fmi2SetStringTYPE* setString = nullptr;
  fmi2SetRealInputDerivativesTYPE* setRealInputDerivatives = nullptr;
  fmi2DoStepTYPE* doStep = nullptr;
  fmi2GetBooleanStatusTYPE* getBooleanStatus = nullptr;
  fmi2GetRealStatusTYPE* getRealStatus = nullptr;

  ~FmuFunctions();
  bool Load(const std::string& libraryPath, std::string& error);
};

// The binary of `modelIdentifier` inside an unpacked FMU, refusing identifiers that
// are not plain C names (the identifier comes from the archive and forms a path).
bool BinaryPath(const std::string& root, const std::string& modelIdentifier, std::string& path, std::string& error);

// "file://" URI of the unpacked resources folder, percent-escaping what needs it (FileUri).
std::string ResourceUri(const std::string& root);

}  // namespace fmusim
