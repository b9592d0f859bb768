#pragma once
// Fixed-step explicit Runge-Kutta partition solver for the solver-driven
// sub-partitions of a clocked partition: one step per clock tick, its step
// size read from a model variable.

#include <cstdint>

#include "driver/PartitionSolver.h"

struct SimulationInstance;

// Butcher tableau in the compact form the step uses: the stage nodes, the
// state coefficients of the next stage, and integer weights over a divisor.
struct ButcherTableau {
    std::int32_t stages;       // -1: no method, a step only saves its start
    std::int32_t divisor;
    double coefficients[4];
    std::int32_t weights[4];
    double nodes[4];
};

// The second partition-solver kind: the common header, then its own fields.
// Arrays for a count of 0 are NULL.
struct ExplicitRungeKuttaSolver {
    PartitionSolver header;
    double* stageSum;         // per state
    double* stepStartStates;  // per state
    double* delayedOut;       // per delayed real: values interpolated for the stage
    double* delayedStart;     // per delayed real: values at the step start
    double stepWidth;
    ButcherTableau tableau;
};

// The tableau of a method code: 1 explicit Euler, 3 explicit midpoint,
// 4 classical fourth order; any other code gives the empty tableau.
ButcherTableau RungeKuttaTableau(std::int32_t methodCode);

// Operations of the kind (its PartitionSolverOps slots 0 to 4 and 11).
PartitionSolver* CreateExplicitRungeKuttaSolver(int partition, SimulationInstance* instance,
                                                std::int32_t methodCode);
std::int32_t ExplicitRungeKuttaInit(int partition, SimulationInstance* instance);
std::int32_t ExplicitRungeKuttaStart(int partition, SimulationInstance* instance);
std::int32_t ExplicitRungeKuttaPrepareSampleTimes(int partition, SimulationInstance* instance);
// One step; 0, or -1 when a derivative evaluation fails.
std::int32_t ExplicitRungeKuttaStep(int partition, SimulationInstance* instance);
void ExplicitRungeKuttaDestroy(PartitionSolver* solver);

// The step cut into pieces (stage counted from 1); no caller in this unit.
void RungeKuttaLoadStep(int partition, SimulationInstance* instance);
void RungeKuttaStageTime(int partition, SimulationInstance* instance, int stage);
void RungeKuttaAccumulate(int partition, SimulationInstance* instance, int stage);
void RungeKuttaStageStates(int partition, SimulationInstance* instance, int stage);
void RungeKuttaInterpolateDelayed(int partition, SimulationInstance* instance, int stage);
// The derivative evaluation of a stage; nonzero is a failure.
std::int32_t RungeKuttaEvaluate(int partition, SimulationInstance* instance);
std::int32_t RungeKuttaEvaluateAndReset(int partition, SimulationInstance* instance);
void RungeKuttaSaveStepStart(int partition, SimulationInstance* instance);
void NoOperation();
