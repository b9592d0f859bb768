// Feeds arbitrary bytes to fmi2DeSerializeFMUstate and fmi2SetFMUstate of a
// stepping fixture slave. After an accepted image the outputs are read (an
// accepted image may hold any numbers, so it is not integrated: the time that
// takes is the numbers' business), then the slave is put back to its own
// snapshot for the next input (built again when an image reset it). With
// FMU_STATE_CORPUS set, the initialisation writes valid images of every state
// there as seeds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "FixtureUnit.h"
#include "fmi/CoSimulationSlave.h"
#include "fmi/FmuComponent.h"
#include "fmi/FmuState.h"
#include "platform/Fmi2Types.h"

extern "C" {
fmi2InstantiateTYPE fmi2Instantiate;
fmi2FreeInstanceTYPE fmi2FreeInstance;
fmi2SetupExperimentTYPE fmi2SetupExperiment;
fmi2EnterInitializationModeTYPE fmi2EnterInitializationMode;
fmi2ExitInitializationModeTYPE fmi2ExitInitializationMode;
fmi2DoStepTYPE fmi2DoStep;
fmi2GetRealTYPE fmi2GetReal;
fmi2TerminateTYPE fmi2Terminate;
fmi2GetFMUstateTYPE fmi2GetFMUstate;
fmi2SetFMUstateTYPE fmi2SetFMUstate;
fmi2FreeFMUstateTYPE fmi2FreeFMUstate;
fmi2DeSerializeFMUstateTYPE fmi2DeSerializeFMUstate;
}

namespace {

// Keeps the last message, printed when the slave's own snapshot is refused.
char lastMessage[1024];
void Quiet(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String message, ...) {
    std::snprintf(lastMessage, sizeof lastMessage, "%s", message ? message : "");
}
const fmi2CallbackFunctions callbacks = {Quiet, std::calloc, std::free, nullptr, nullptr};

fmi2Component slave = nullptr;
fmi2FMUstate pristine = nullptr;

fmi2Component Stepping() {
    fmi2Component c = fmi2Instantiate("fuzz", fmi2CoSimulation, fixture_unit::Guid, nullptr, &callbacks, 0, 0);
    fmi2SetupExperiment(c, 0, 0.0, 0.0, 1, 10.0);
    fmi2EnterInitializationMode(c);
    fmi2ExitInitializationMode(c);
    for (int k = 0; k < 30; ++k) fmi2DoStep(c, 0.01 * k, 0.01, fmi2True);
    return c;
}

std::int32_t StateOf(fmi2Component c) { return static_cast<FmuComponent*>(c)->slave->state; }

// Outputs cannot be read before initialisation (a wrong calling sequence).
void ReadOutputs(fmi2Component c) {
    if (StateOf(c) == SlaveInstantiated) return;
    const fmi2ValueReference vr[4] = {fixture_unit::Y, fixture_unit::V, fixture_unit::Sampled, fixture_unit::Energy};
    double v[4];
    fmi2GetReal(c, vr, 4, v);
}

void WriteSeed(const char* dir, const char* name, fmi2Component c) {
    fmi2FMUstate state = nullptr;
    if (fmi2GetFMUstate(c, &state) != fmi2OK) return;
    const FmuState* image = static_cast<FmuState*>(state);
    std::ofstream(std::string(dir) + "/" + name, std::ios::binary)
        .write(image->buffer, static_cast<std::streamsize>(image->size));
    fmi2FreeFMUstate(c, &state);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    slave = Stepping();
    fmi2GetFMUstate(slave, &pristine);
    if (const char* dir = std::getenv("FMU_STATE_CORPUS")) {
        fmi2Component c = fmi2Instantiate("seed", fmi2CoSimulation, fixture_unit::Guid, nullptr, &callbacks, 0, 0);
        WriteSeed(dir, "instantiated", c);
        fmi2SetupExperiment(c, 0, 0.0, 0.0, 1, 10.0);
        fmi2EnterInitializationMode(c);
        WriteSeed(dir, "initialization", c);
        fmi2ExitInitializationMode(c);
        fmi2DoStep(c, 0.0, 0.3, fmi2True);
        WriteSeed(dir, "stepping", c);
        fmi2Terminate(c);
        WriteSeed(dir, "terminated", c);
        fmi2FreeInstance(c);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fmi2FMUstate state = nullptr;
    if (fmi2DeSerializeFMUstate(slave, reinterpret_cast<const fmi2Byte*>(data), size, &state) == fmi2OK) {
        if (fmi2SetFMUstate(slave, state) == fmi2OK) ReadOutputs(slave);
        fmi2FreeFMUstate(slave, &state);
    }
    // Straight into fmi2SetFMUstate as well: it must check on its own.
    FmuState raw{static_cast<std::int64_t>(size), const_cast<char*>(reinterpret_cast<const char*>(data))};
    if (fmi2SetFMUstate(slave, &raw) == fmi2OK) ReadOutputs(slave);
    // An image of a freshly instantiated slave resets the component, whose
    // model is then no longer initialised: no stepping image fits it any more,
    // so the slave is built again.
    if (StateOf(slave) == SlaveInstantiated) {
        fmi2FreeFMUstate(slave, &pristine);
        fmi2FreeInstance(slave);
        slave = Stepping();
        fmi2GetFMUstate(slave, &pristine);
    }
    if (fmi2SetFMUstate(slave, pristine) != fmi2OK) {
        std::fprintf(stderr, "the slave refused its own snapshot: %s\n", lastMessage);
        std::abort();
    }
    return 0;
}
