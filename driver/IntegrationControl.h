#pragma once
// Start of integration, outputs by occasion, solver hooks, the default
// message printer and termination.

#include <cstdint>

#include "driver/SimulationInstance.h"

// Output occasions; an evaluation runs when its occasion shares a bit with
// the settings' SaveMask (2 << saveMode).
enum OutputOccasion : std::int32_t {
    OccasionAcceptedStep = 2,
    OccasionEquidistant = 4,
    OccasionAdvanceEnd = 8,
    OccasionBetweenEventPasses = 64,
    OccasionBeforeEventIteration = 96,
    OccasionAfterEventIteration = 112,
    OccasionAcceptedStepThrottled = 120,
    OccasionTermination = 128,
    OccasionCommunicationPoint = 256,
    OccasionStartOfIntegration = 382,
    OccasionInitialValues = 98,
};

// saveMode comes from outside (settings file, solver-setting variables): a
// mode whose bit lies outside the 32-bit word selects no occasion.
inline std::int32_t SaveMaskFor(std::int32_t saveMode) {
    if (saveMode < 0 || saveMode > 30) return 0;
    return static_cast<std::int32_t>(2u << saveMode);
}

std::int32_t StartPartitionIntegration(int partition, SimulationInstance* instance);
std::int32_t EvaluateOutputs(int partition, SimulationInstance* instance);
std::int32_t EvaluateOutputsIfSaved(int partition, SimulationInstance* instance,
                                    std::int32_t occasion);
std::int32_t CopyOutputsIfSaved(int partition, SimulationInstance* instance,
                                std::int32_t occasion);
void SetPartitionSolverHooks(int partition, SimulationInstance* instance,
                             PartitionSolverHook startedHook, PartitionSolverHook afterOutputsHook,
                             PartitionSolverTerminationHook terminationHook,
                             PartitionSolverHook afterEventIterationHook,
                             PartitionSolverHook eventIterationStartHook);
void PrintMessage(void* reserved, std::int32_t type, const char* category, const char* text,
                  RuntimeContext* context);
std::int32_t TerminatePartition(int partition, SimulationInstance* instance);
std::int32_t TerminateAllPartitions(SimulationInstance* instance);
