#pragma once
// Driving a fixture simulation through the driver's sequence, as the slave does.

#include <cstdint>

#include "driver/SimulationInstance.h"
#include "driver/SimulationSettings.h"

namespace kit {

// The defaults, with the co-simulation save mode unless another is given.
SimulationSettings TestSettings(std::int32_t saveMode = 7);
// Copies the settings into the instance; SaveMask = 2 << saveMode.
void ApplyTestSettings(SimulationInstance* instance, const SimulationSettings& settings);
// Prepare and initialise partition 0 (entering initialisation mode).
std::int32_t EnterInitialization(SimulationInstance* instance);
// Consistent initial values, derivatives at the initial point, outputs and the
// start of integration (leaving initialisation mode).
std::int32_t ExitInitialization(SimulationInstance* instance);
// Both, stopping at the first status other than 1.
std::int32_t RunToStart(SimulationInstance* instance);

// Frees the instance when it goes out of scope.
struct InstanceGuard {
    SimulationInstance* instance;
    explicit InstanceGuard(SimulationInstance* i) : instance(i) {}
    ~InstanceGuard() { FreeSimulationInstance(instance); }
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;
    SimulationInstance* operator->() const { return instance; }
    operator SimulationInstance*() const { return instance; }
};

}  // namespace kit
