#pragma once
// What the FMI tests share: a recording logger, the callback record, a
// component guard, the way to a stepping slave, and the packed fixture unit
// loaded the way a master loads it.

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "FixtureUnit.h"
#include "fmi/CoSimulationSlave.h"
#include "fmi/FmuComponent.h"
#include "platform/Fmi2Types.h"

extern "C" {
fmi2InstantiateTYPE fmi2Instantiate;
fmi2FreeInstanceTYPE fmi2FreeInstance;
fmi2ResetTYPE fmi2Reset;
fmi2SetDebugLoggingTYPE fmi2SetDebugLogging;
fmi2GetVersionTYPE fmi2GetVersion;
fmi2GetTypesPlatformTYPE fmi2GetTypesPlatform;
fmi2SetupExperimentTYPE fmi2SetupExperiment;
fmi2EnterInitializationModeTYPE fmi2EnterInitializationMode;
fmi2ExitInitializationModeTYPE fmi2ExitInitializationMode;
fmi2TerminateTYPE fmi2Terminate;
fmi2DoStepTYPE fmi2DoStep;
fmi2CancelStepTYPE fmi2CancelStep;
fmi2GetRealTYPE fmi2GetReal;
fmi2GetIntegerTYPE fmi2GetInteger;
fmi2GetBooleanTYPE fmi2GetBoolean;
fmi2GetStringTYPE fmi2GetString;
fmi2SetRealTYPE fmi2SetReal;
fmi2SetIntegerTYPE fmi2SetInteger;
fmi2SetBooleanTYPE fmi2SetBoolean;
fmi2SetStringTYPE fmi2SetString;
fmi2GetFMUstateTYPE fmi2GetFMUstate;
fmi2SetFMUstateTYPE fmi2SetFMUstate;
fmi2FreeFMUstateTYPE fmi2FreeFMUstate;
fmi2SerializedFMUstateSizeTYPE fmi2SerializedFMUstateSize;
fmi2SerializeFMUstateTYPE fmi2SerializeFMUstate;
fmi2DeSerializeFMUstateTYPE fmi2DeSerializeFMUstate;
fmi2GetDirectionalDerivativeTYPE fmi2GetDirectionalDerivative;
fmi2SetRealInputDerivativesTYPE fmi2SetRealInputDerivatives;
fmi2GetRealOutputDerivativesTYPE fmi2GetRealOutputDerivatives;
fmi2GetStatusTYPE fmi2GetStatus;
fmi2GetRealStatusTYPE fmi2GetRealStatus;
fmi2GetIntegerStatusTYPE fmi2GetIntegerStatus;
fmi2GetBooleanStatusTYPE fmi2GetBooleanStatus;
fmi2GetStringStatusTYPE fmi2GetStringStatus;
}

namespace harness {

struct Message {
    fmi2Status status;
    std::string instance;
    std::string category;
    std::string text;  // after formatting, as a standard logger shows it
};

// Messages of every component whose environment is NULL or a Log.
void RecordingLogger(fmi2ComponentEnvironment env, fmi2String instance, fmi2Status status, fmi2String category,
                     fmi2String message, ...);

struct Log {
    Log() : callbacks{RecordingLogger, std::calloc, std::free, nullptr, this} {}
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;
    const fmi2CallbackFunctions callbacks;  // the environment is this log
    std::mutex mutex;
    std::vector<Message> messages;
    bool Has(const std::string& part) const;
    bool HasExactly(const std::string& text) const;
    void Clear();
};
Log& SharedLog();
const fmi2CallbackFunctions* Callbacks(Log* log = nullptr);

// The 34 exports of one copy of the unit: the one linked into the test, or
// the packed unit loaded with dlopen as a master loads it.
struct Api {
#define UNIT_API_FUNCTION(name) name##TYPE* name = nullptr;
#include "UnitApiFunctions.inc"
#undef UNIT_API_FUNCTION
};
const Api& Linked();
// NULL (with the reason on error) when the packed unit cannot be loaded.
const Api* Packed(std::string* error = nullptr);
// The packed unit; when it cannot be loaded, a test failure naming why and the
// linked copy, so that the test goes on and reports instead of crashing.
const Api& PackedOrFail();
std::string UnitLibraryPath();

inline CoSimulationSlave* SlaveOf(fmi2Component c) { return static_cast<FmuComponent*>(c)->slave; }
// Where the next communication step begins.
inline double NextPoint(fmi2Component c) {
    const CoSimulationSlave* s = SlaveOf(c);
    return s->state == SlaveInitialized ? s->communicationPoint : s->stepEnd;
}

// fmi2FreeInstance on scope exit.
struct Component {
    fmi2Component c = nullptr;
    const Api* api = &Linked();
    explicit Component(fmi2Component component, const Api& a = Linked()) : c(component), api(&a) {}
    ~Component() {
        if (c) api->fmi2FreeInstance(c);
    }
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    operator fmi2Component() const { return c; }
    CoSimulationSlave* slave() const { return SlaveOf(c); }
    std::int32_t state() const { return slave()->state; }
    PartitionInstance* partition() const { return SlavePartition(slave()); }
};

fmi2Component Instantiate(bool loggingOn = false, Log* log = nullptr, const char* name = "unit",
                          const Api& api = Linked());
// Set-up with a stop time, initialisation with u = 1: the slave stands at t = 0 in SlaveInitialized.
bool Initialize(fmi2Component c, double stop = 10.0, const Api& api = Linked());
// The slave in the given state (0 to 6), reached the ordinary way.
fmi2Component InState(std::int32_t state, Log* log = nullptr, const Api& api = Linked());
// Resident set size of the process in bytes.
long ResidentBytes();

}  // namespace harness
