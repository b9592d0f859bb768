// Feeds arbitrary bytes to fmi2DeSerializeFMUstate and fmi2SetFMUstate of a
// stepping fixture slave. An accepted image is stepped once, then the slave is
// put back to its own snapshot for the next input. With FMU_STATE_CORPUS set,
// the initialisation writes valid images of every state there as seeds.
#include <cstddef>
#include <cstdint>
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
fmi2SetupExperimentTYPE fmi2SetupExperiment;
fmi2EnterInitializationModeTYPE fmi2EnterInitializationMode;
fmi2ExitInitializationModeTYPE fmi2ExitInitializationMode;
fmi2DoStepTYPE fmi2DoStep;
fmi2TerminateTYPE fmi2Terminate;
fmi2GetFMUstateTYPE fmi2GetFMUstate;
fmi2SetFMUstateTYPE fmi2SetFMUstate;
fmi2FreeFMUstateTYPE fmi2FreeFMUstate;
fmi2DeSerializeFMUstateTYPE fmi2DeSerializeFMUstate;
}

namespace {

void Quiet(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}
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

double NextPoint(fmi2Component c) {
    const CoSimulationSlave* s = static_cast<FmuComponent*>(c)->slave;
    return s->state == SlaveInitialized ? s->communicationPoint : s->stepEnd;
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
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fmi2FMUstate state = nullptr;
    if (fmi2DeSerializeFMUstate(slave, reinterpret_cast<const fmi2Byte*>(data), size, &state) == fmi2OK) {
        if (fmi2SetFMUstate(slave, state) == fmi2OK) fmi2DoStep(slave, NextPoint(slave), 0.01, fmi2True);
        fmi2FreeFMUstate(slave, &state);
    }
    // Straight into fmi2SetFMUstate as well: it must check on its own.
    FmuState raw{static_cast<std::int64_t>(size), const_cast<char*>(reinterpret_cast<const char*>(data))};
    if (fmi2SetFMUstate(slave, &raw) == fmi2OK) fmi2DoStep(slave, NextPoint(slave), 0.01, fmi2True);
    if (fmi2SetFMUstate(slave, pristine) != fmi2OK) std::abort();
    return 0;
}
