#pragma once
// A fixture partition solver: records its operations in the model's trace and
// advances a partition with fixed explicit Euler steps on the exact tick grid,
// handling state events, sample hits and terminate requests through the
// driver's event iteration. It stands in for the BDF solver in driver tests.

#include <cstdint>

#include "driver/PartitionSolver.h"
#include "driver/SimulationInstance.h"

namespace kit {

class FixtureModel;

struct FixtureSolver {
    PartitionSolver header;
    FixtureModel* model;
    std::int32_t initResult;   // what the init operation answers (1 = success)
    double stepSize;           // Euler step of the advance
    std::int32_t steps;        // accepted steps so far
};

PartitionSolver* FixtureSolverCreate(int partition, SimulationInstance* instance,
                                     std::int32_t methodCode);
FixtureSolver* AsFixtureSolver(PartitionSolver* solver);
// Advances the partition to tEnd; the driver's status codes.
std::int32_t FixtureAdvance(int partition, SimulationInstance* instance, double tEnd);

}  // namespace kit
