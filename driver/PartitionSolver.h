#pragma once
// The common header of every partition solver kind and its operation table.
// Kinds (BDF, explicit Runge-Kutta) begin with this record and add their own
// fields after methodCode.

#include <cstdint>

#include "runtime/TickTime.h"

struct SimulationInstance;
struct PartitionSolver;

// PartitionSolverStatus values.
enum PartitionSolverStatus : std::int32_t {
    SolverStatusFinished = 0,
    SolverStatusContinue = 1,
    SolverStatusTerminate = 2,
    SolverStatusStepFailed = -1,
    SolverStatusCycle = -2,
    SolverStatusInitFailed = -3,
    SolverStatusOutputFailed = -4,
    SolverStatusAllocationFailed = -6,
    SolverStatusInputFailed = -7,
};

// PartitionSolverPhase values of the driver; the BDF kind adds 2, 3, 6, 8, 9.
enum PartitionSolverPhase : std::int32_t {
    SolverPhaseInitialization = 0,
    SolverPhaseInitialValues = 1,
    SolverPhaseEventEntered = 10,
    SolverPhaseEventPasses = 11,
    SolverPhaseEventPassesDone = 12,
    SolverPhaseEventDone = 13,
};

using PartitionSolverCreate = PartitionSolver* (*)(int partition, SimulationInstance* instance,
                                                   std::int32_t methodCode);
using PartitionSolverOp = std::int32_t (*)(int partition, SimulationInstance* instance);
using PartitionSolverAdvance = std::int32_t (*)(int partition, SimulationInstance* instance,
                                                double tEnd);
using PartitionSolverHook = void (*)(int partition, SimulationInstance* instance);
using PartitionSolverTerminationHook = void (*)(SimulationInstance* instance);
// Writes the real inputs at time t; nonzero is a failure.
using PartitionInputFunction = std::int32_t (*)(SimulationInstance* instance, double t,
                                                double* realInputs);
using PartitionSolverDestroy = void (*)(PartitionSolver* solver);

// Twelve slots in fixed order; any may be NULL.
struct PartitionSolverOps {
    PartitionSolverCreate create;                    // 0
    PartitionSolverOp init;                          // 1: 1 = success
    PartitionSolverOp start;                         // 2
    PartitionSolverOp prepareSampleTimes;            // 3: negative = failure
    PartitionSolverAdvance advance;                  // 4
    PartitionSolverHook startedHook;                 // 5
    PartitionSolverHook afterOutputsHook;            // 6
    PartitionSolverTerminationHook terminationHook;  // 7
    PartitionSolverHook eventIterationStartHook;     // 8
    PartitionSolverHook afterEventIterationHook;     // 9
    PartitionInputFunction inputFunction;            // 10
    PartitionSolverDestroy destroy;                  // 11
};

struct PartitionSolver {
    PartitionSolverOps ops;   // each solver carries its own copy of the table
    std::int32_t phase;       // PartitionSolverPhase
    std::int32_t status;      // PartitionSolverStatus
    std::uint8_t discreteStateEvent;
    std::uint8_t started;
    std::uint8_t eventIterationAtStart;
    std::uint8_t terminate;
    std::uint8_t sampleHit;
    std::uint8_t stateEvent;
    std::uint8_t timeEvent;
    std::uint8_t clockTick;
    double time;
    double relTol;
    double absTol;
    double stopTime;
    double nextTimeEvent;
    double nextClockTick;
    double lastOutputTime;
    // Exact-time fields used only by the BDF kind.
    double savedModelTime;
    SignedTickCount nextOutputTicks;
    TickCount outputIntervalTicks;
    SignedTickCount nextEventTicks;
    TickCount elapsedTicks;   // ticks of the last advance
    TickCount ticksToStop;    // BDF kind
    // One counter per sample time, plus one for the stop time when defined.
    std::int32_t sampleCounterCount;
    TickCount* periodTicks;
    TickCount* ticksToNextHit;
    std::int32_t methodCode;  // kind or Runge-Kutta method code it was created with
};
