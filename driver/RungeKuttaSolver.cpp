#include "driver/RungeKuttaSolver.h"

ButcherTableau RungeKuttaTableau(std::int32_t methodCode)
{
    switch (methodCode) {
    case 1:
        return {1, 1, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
    case 3:
        return {2, 1, {0, 0.5, 0, 0}, {0, 1, 0, 0}, {0.5, 1, 0, 0}};
    case 4:
        return {4, 6, {0, 0.5, 0.5, 1}, {1, 2, 2, 1}, {0, 0.5, 0.5, 1}};
    default:
        return {-1, -1, {-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}};
    }
}

// Minimal bodies until the partition-solver records are available.
PartitionSolver* CreateExplicitRungeKuttaSolver(int, SimulationInstance*, std::int32_t)
{
    return nullptr;
}
std::int32_t ExplicitRungeKuttaInit(int, SimulationInstance*) { return 1; }
std::int32_t ExplicitRungeKuttaStart(int, SimulationInstance*) { return 0; }
std::int32_t ExplicitRungeKuttaPrepareSampleTimes(int, SimulationInstance*) { return 1; }
std::int32_t ExplicitRungeKuttaStep(int, SimulationInstance*) { return 0; }
void ExplicitRungeKuttaDestroy(PartitionSolver*) {}
