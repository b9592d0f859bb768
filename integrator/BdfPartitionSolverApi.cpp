// The simulation API through which the slave creates, configures, starts,
// terminates and frees a simulation instance.
#include <cstring>

#include "driver/DriverSupport.h"
#include "driver/IntegrationControl.h"
#include "driver/PartitionInitialization.h"
#include "integrator/BdfPartitionSolver.h"
#include "runtime/ResourceNames.h"

// Forwards the simulation API to the driver, with partition 0 fixed wherever a partition or solver
// is addressed. Creation hands the driver CreateBdfSolver as the solver factory and ends either
// with a complete instance or with null and a failure status. The setters write directly into the
// instance or its solver, so they need an instance that was created successfully. Initialization
// prepares the partition first, and termination runs the solver's hook after the partitions have
// been terminated.
std::int32_t CreateSimulationWithStartValues(SimulationInstance** out, void* reserved, std::uint32_t parameterCount,
                                             const double* parameterValues, RuntimeLogger logger,
                                             const ParameterStartValue* startValues) {
    if (logger == nullptr) logger = PrintMessage;
    *out = CreateSimulationInstance(reserved, parameterCount, parameterValues, logger, CreateBdfSolver, startValues);
    // A solver that could not be made leaves no usable instance.
    if (*out != nullptr && ((*out)->solvers == nullptr || (*out)->solvers[0] == nullptr)) {
        // Released here because the caller receives null and would have no handle left to free.
        FreeSimulationInstance(*out);
        *out = nullptr;
    }
    return *out != nullptr ? 1 : SolverStatusAllocationFailed;
}

std::int32_t CreateSimulation(SimulationInstance** out, void* reserved, std::uint32_t parameterCount,
                              const double* parameterValues, RuntimeLogger logger) {
    return CreateSimulationWithStartValues(out, reserved, parameterCount, parameterValues, logger, nullptr);
}

void FreeSimulation(SimulationInstance* instance) {
    // Null is accepted, so the result of a failed creation may be passed on.
    if (instance != nullptr) FreeSimulationInstance(instance);
}

std::int32_t ApplySettings(SimulationInstance* instance, const SimulationSettings* settings) {
    instance->settings = *settings;
    // Must follow the structure copy, which would otherwise overwrite the derived mask with the
    // caller's SaveMask.
    instance->settings.SaveMask = SaveMaskFor(settings->saveMode);
    return 1;
}

std::int32_t InitSolver(SimulationInstance* instance) { return InitBdfSolver(0, instance); }

std::int32_t StartIntegration(SimulationInstance* instance) {
    const std::int32_t r = StartPartitionIntegration(0, instance);
    instance->solvers[0]->phase = BdfPhaseInitialised;
    return r;
}

std::int32_t TerminateSimulation(SimulationInstance* instance) {
    const std::int32_t r = TerminateAllPartitions(instance);
    PartitionSolver* s = instance->solvers[0];
    // The hook runs only for a started solver; clearing the flag afterwards keeps a second
    // termination from running it again.
    if (s->started && s->ops.terminationHook != nullptr) s->ops.terminationHook(instance);
    s->started = 0;
    return r;
}

void SetSimulationResourceDirectory(SimulationInstance* instance, const char* path) {
    SetResourceDirectory(OwnPartition(instance, 0), path);
}

void SetInputFunction(SimulationInstance* instance, PartitionInputFunction function) {
    instance->solvers[0]->ops.inputFunction = function;
}

void SetAfterStepHook(SimulationInstance* instance, BdfAfterStepHook hook) { BdfSolverOf(instance, 0)->afterStepHook = hook; }
void SetValidStepHook(SimulationInstance* instance, BdfValidStepHook hook) { BdfSolverOf(instance, 0)->validStepHook = hook; }
void SetExternalEventHook(SimulationInstance* instance, BdfExternalEventHook hook) {
    BdfSolverOf(instance, 0)->externalEventHook = hook;
}

std::int32_t ComputeInitialValues(SimulationInstance* instance) { return RunInitialEquations(0, instance); }

std::int32_t InitializeSimulation(SimulationInstance* instance) {
    PreparePartition(0, instance);
    return InitializePartition(0, instance);
}

std::int32_t GetRealInputCount(int partition, SimulationInstance* instance) {
    return OwnPartition(instance, partition)->sizes.nRealInputs;
}

// True only if all bits of the mask are set: flags 5 contain mask 4 but not mask 6, since 5 & 6 is
// 4. An empty mask gives true.
bool HasAllFlags(std::uint32_t flags, std::uint32_t mask) { return (flags & mask) == mask; }
