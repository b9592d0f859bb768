// The default drive scenario on GEARBOXPLANT at communication steps of 1 ms and
// 10 ms: real-time factor, integrator work per 0.01 s sample interval, the
// cost of one ComputeDerivatives and the allocations per communication step
// (those of the sparse solver when it writes its elimination code anew).
// GEARBOX_SCENARIO_STOP (seconds) shortens the run, for a smoke run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <string>

#include "driver/SimulationInstance.h"
#include "fmi/CoSimulationSlave.h"
#include "fmi/FmuComponent.h"
#include "tools/scenario/GearboxScenario.h"
#include "tests/kit/CountingAllocator.h"

using counting_allocator::allocations;
using counting_allocator::counting;

namespace {

constexpr double Tolerance = 1e-6;  // as the main job runs it

double StopTime() {
    const char* text = std::getenv("GEARBOX_SCENARIO_STOP");
    const double stop = text ? std::atof(text) : 10.0;
    return stop > 0.0 ? stop : 10.0;
}

// Mean time of one ComputeDerivatives at the instance's present point.
double NanosecondsPerDerivatives(void* component) {
    SimulationInstance* s = static_cast<FmuComponent*>(component)->slave->instance;
    PartitionHandle* h = &s->handles[0];
    ModelWorkspace* w = &s->workspace;
    ModelFunction derivatives = s->modelInterfaces[0].ComputeDerivatives;
    constexpr int Calls = 2000;
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < Calls; ++k) {
        derivatives(h, w);
        MemResetContext(&w->callMemory);
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / Calls;
}

void DefaultScenario(benchmark::State& state) {
    const double h = static_cast<double>(state.range(0)) * 1e-3;
    const double stop = StopTime();
    const long long steps = static_cast<long long>(stop / h + 0.5);
    gearbox_scenario::Work work;
    long long stepAllocations = 0;
    double derivativeNs = 0.0;
    for (auto _ : state) {
        gearbox_scenario::Run run(GEARBOX_UNIT_RESOURCES, GEARBOX_DEFAULT_SCENARIO);
        if (!run.Start(stop, Tolerance)) {
            state.SkipWithError(run.error().c_str());
            return;
        }
        allocations = 0;
        counting = true;
        for (long long k = 0; k < steps; ++k)
            if (!run.Step(h)) break;
        counting = false;
        stepAllocations = allocations;
        if (!run.error().empty()) {
            state.SkipWithError(run.error().c_str());
            return;
        }
        work = run.work();
        derivativeNs = NanosecondsPerDerivatives(run.component());
        run.Finish();
    }
    const double samples = work.simulated / 0.01;
    state.counters["real_time_factor"] = work.wall > 0 ? work.simulated / work.wall : 0.0;
    state.counters["steps_per_sample"] = work.integratorSteps / samples;
    state.counters["rhs_per_sample"] = work.rhsEvaluations / samples;
    state.counters["jacobians_per_sample"] = work.jacobians / samples;
    state.counters["integrator_steps"] = static_cast<double>(work.integratorSteps);
    state.counters["rhs_evaluations"] = static_cast<double>(work.rhsEvaluations);
    state.counters["jacobians"] = static_cast<double>(work.jacobians);
    state.counters["column_groups"] = static_cast<double>(work.columnGroups);
    state.counters["code_generations"] = static_cast<double>(work.codeGenerations);
    state.counters["state_events"] = static_cast<double>(work.stateEvents);
    state.counters["ns_per_derivatives"] = derivativeNs;
    state.counters["allocations_per_step"] =
        work.communicationSteps > 0 ? static_cast<double>(stepAllocations) / work.communicationSteps : 0.0;
}

BENCHMARK(DefaultScenario)->Arg(1)->Arg(10)->ArgName("h_ms")->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
