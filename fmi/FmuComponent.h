#pragma once
// The fmi2Component handed to the importing environment: its callbacks, the
// logging switches, the instance name, the slave that does the work and the
// raw arguments of the last accepted experiment set-up. Also the category
// filter through which every message of the unit reaches the environment.

#include <cstdint>
#include <string>

#include "platform/Fmi2Types.h"
#include "runtime/RuntimeContext.h"

struct CoSimulationSlave;

struct FmuComponent {
    fmi2CallbackLogger logger;
    fmi2CallbackAllocateMemory allocateMemory;
    fmi2CallbackFreeMemory freeMemory;
    fmi2StepFinished stepFinished;
    fmi2ComponentEnvironment componentEnvironment;
    std::int32_t logStatusOKInfo;
    std::int32_t logStatusWarning;
    std::int32_t logStatusOKDebug;
    std::int32_t logStatusError;
    std::int32_t logAll;
    char* instanceName;
    CoSimulationSlave* slave;
    std::int32_t setupExperimentCalled;
    std::int32_t toleranceDefined;
    double tolerance;
    double startTime;
    std::int32_t stopTimeDefined;
    double stopTime;
};

constexpr int LogCategoryCount = 5;
extern const char* const LogCategoryNames[LogCategoryCount];

// Formats, filters by category and hands the text to the environment's logger
// with every '%' doubled.
void LogFmiMessage(FmuComponent* component, fmi2Status status, const char* category, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void LogFmiError(FmuComponent* component, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogFmiWarning(FmuComponent* component, const char* format, ...) __attribute__((format(printf, 2, 3)));

// What fmi2Reset does: a new slave with default settings and the old resource
// directory, the set-up record cleared. fmi2OK, or fmi2Fatal (reported).
fmi2Status ResetComponent(FmuComponent* component);

// Prints "STATUS name (category): text" on standard output.
void DefaultLogger(fmi2ComponentEnvironment environment, fmi2String instanceName, fmi2Status status,
                   fmi2String category, fmi2String message, ...);

// The RuntimeLogger of the unit's simulation instances.
void RuntimeMessageBridge(void* reserved, RuntimeMessageType type, const char* category, const char* text,
                          RuntimeContext* context);

// GetFmuComponent (the host of partition 0) is the driver's, driver/ResultFiles.h.

// Turns the resource location given to fmi2Instantiate into the directory into
// which "fmu://resources/" names resolve: "file:///p", "file://localhost/p" and
// "file:/p" give "/p", percent-escapes are decoded, a plain path is taken as it
// is, and a trailing '/' is added unless it ends in '/' or '\\'. Returns false
// with a reason for another host, a bad escape, an embedded NUL or a directory
// longer than 1023 characters.
bool ResourceDirectoryFromLocation(const char* location, std::string& directory, std::string& reason);
