#pragma once
// Sample times counted in exact ticks of dtMin, and clocked partitions.

#include <cstdint>

#include "driver/SimulationInstance.h"

// The prepareSampleTimes operation of both solver kinds: 1, or -3 after an error.
std::int32_t SetupSampleTimes(int partition, SimulationInstance* instance);
// After an advance by the solver's elapsedTicks.
void UpdateSampleHits(int partition, SimulationInstance* instance);

std::int32_t GetPartitionCount(const PartitionHandle* handle);
bool IsClockedPartition(const PartitionHandle* handle);
bool IsSolverDrivenDescriptor(const PartitionHandle* handle);
bool PartitionSolverKindGiven(const PartitionHandle* handle);
std::int32_t PartitionSolverKind(const PartitionHandle* handle);
bool TicksNotByTime(const PartitionHandle* handle);

std::int32_t MarkDueClockTicks(SimulationInstance* instance, double t);
std::int32_t TickDueClocks(SimulationInstance* instance, double t);
std::int32_t TickClockPartition(int partition, SimulationInstance* instance, double t);
std::int32_t TickSubClockPartition(int partition, SimulationInstance* instance, double t);
bool ClearClockActivations(SimulationInstance* instance);
// 0, 1 (a warning was logged) or -3 (an error was logged).
std::int32_t RunClockInference(PartitionHandle* handle, ModelWorkspace* workspace);

void RequestClockTick(int partition, SimulationInstance* instance);
void SetClockSlotTime(int partition, SimulationInstance* instance, double t);
bool ClockIntVarIsOne(const PartitionHandle* handle);
bool TakeClockTickPending(PartitionHandle* handle);
std::int32_t ClockActiveValue(const PartitionHandle* handle);
PartitionSolver* CallPartitionSolverSlot(int partition, SimulationInstance* instance,
                                         std::int32_t methodCode);
