#pragma once
// The working half of a component: it owns the simulation instance, keeps its
// own settings, the communication point and the input vectors, and records by
// three flags whether the model's variables agree with what the environment set.

#include <cstdint>

#include <sundials/sundials_nvector.h>

#include "driver/SimulationInstance.h"
#include "driver/SimulationSettings.h"
#include "platform/Fmi2Types.h"

struct FmuComponent;

enum SlaveState : std::int32_t {
    SlaveInstantiated = 0,
    SlaveInitializationMode = 1,
    SlaveInitialized = 2,
    SlaveStepping = 3,
    SlaveTerminated = 4,
    SlaveError = 5,
    SlaveTerminationRequested = 6,
};
constexpr std::int32_t SlaveStateCount = 7;

struct CoSimulationSlave {
    FmuComponent* component;
    SimulationInstance* instance;
    std::int32_t reinitPending;
    std::int32_t initialValuesDone;
    std::int32_t outputsValid;
    std::int32_t state;
    SimulationSettings settings;
    double communicationPoint;
    double stepEnd;
    double stepSize;
    double lastExtrapolationTime;
    std::int32_t extrapolationValid;
    N_Vector inputValues;
    N_Vector inputFirstDerivatives;
    N_Vector inputSecondDerivatives;
    N_Vector realInputView;
};

constexpr double NoExtrapolationTime = -1.123456789;

// 0 on success, 3 on failure (nothing left allocated).
std::int32_t CreateCoSimulationSlave(FmuComponent* component);
void DestroyCoSimulationSlave(FmuComponent* component);
fmi2Status EnsureInitialValues(FmuComponent* component);

// Empty solver hooks of partition 0.
void SlaveStartHook(int partition, SimulationInstance* instance);
void SlaveOutputHook(int partition, SimulationInstance* instance);
void SlaveTerminationHook(SimulationInstance* instance);

// The input function of partition 0's solver (second-order input extrapolation).
std::int32_t SetInputsAtTime(SimulationInstance* instance, double t, double* realInputs);

// Partition 0 of the slave's instance.
inline PartitionInstance* SlavePartition(CoSimulationSlave* slave) { return BasePartition(slave->instance); }
