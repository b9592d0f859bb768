/*
 * Brings partition 0 of an instance from default settings to the start of integration by calling
 * the driver's own functions in sequence. A status of 1 lets the sequence go on; another value is
 * handed back to the caller.
 */
#include "kit/FixtureRun.h"

#include "driver/IntegrationControl.h"
#include "driver/PartitionInitialization.h"

namespace kit {

SimulationSettings TestSettings(std::int32_t saveMode) {
    SimulationSettings s{};
    SetDefaultSettings(&s);
    s.saveMode = saveMode;
    return s;
}

void ApplyTestSettings(SimulationInstance* instance, const SimulationSettings& settings) {
    instance->settings = settings;
    instance->settings.SaveMask = SaveMaskFor(settings.saveMode);
}

std::int32_t EnterInitialization(SimulationInstance* instance) {
    PreparePartition(0, instance);
    return InitializePartition(0, instance);
}

std::int32_t ExitInitialization(SimulationInstance* instance) {
    std::int32_t r = RunInitialEquations(0, instance);
    if (r != 1) return r;
    // These two calls report success as 0, unlike the steps around them, so their failures become
    // -3 and -4.
    if (ComputeDerivativesAtInitialization(0, instance) != 0) return -3;
    if (EvaluateOutputs(0, instance) != 0) return -4;
    return StartPartitionIntegration(0, instance);
}

std::int32_t RunToStart(SimulationInstance* instance) {
    const std::int32_t r = EnterInitialization(instance);
    if (r != 1) return r;
    return ExitInitialization(instance);
}

}  // namespace kit
