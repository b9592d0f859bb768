#pragma once
// Preparation, initialisation and consistent initial values of a partition.

#include <cstdint>

#include "driver/SimulationInstance.h"

void PreparePartition(int partition, SimulationInstance* instance);
// 1 success, 2 termination requested, -3 a step failed, -7 the input function failed.
std::int32_t InitializePartition(int partition, SimulationInstance* instance);
// 1 success, -3 no consistent initial values, -4 outputs failed, -7 input function failed.
std::int32_t RunInitialEquations(int partition, SimulationInstance* instance);
// One derivative evaluation at the initial point that leaves the discrete state untouched.
std::int32_t ComputeDerivativesAtInitialization(int partition, SimulationInstance* instance);
std::int32_t RunPartitionToStart(int partition, SimulationInstance* instance);
std::int32_t InitializeAndStartPartition(int partition, SimulationInstance* instance);
