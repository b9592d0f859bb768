// GEARBOXPLANT at communication steps of 1 ms and 10 ms: real-time factor,
// integrator work per 0.01 s sample interval, the cost of one
// ComputeDerivatives, the allocations per communication step (those of the
// sparse solver when it writes its elimination code anew) and the wall time per
// communication step (median, p99, max, how many steps took longer than the
// step itself and when the slowest ended); the real-time factor also over the
// thread's CPU time.
// Cases: the default drive scenario with input derivatives (as fmusim passes
// them) and without (a master that sets none); coasting in 1st gear with both
// clutches open; 1st gear engaged with the wheel at rest, the odd-shaft clutch
// closed and a varying motor torque.
// Each at the integrator's default highest order (max_order 0) and at maxOrder 2,
// as the main job runs.
// GEARBOX_SCENARIO_STOP (seconds) shortens every case, for a smoke run.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "driver/SimulationInstance.h"
#include "fmi/CoSimulationSlave.h"
#include "fmi/FmuComponent.h"
#include "tools/fmusim/InputTable.h"
#include "tools/scenario/GearboxScenario.h"
#include "tests/kit/CountingAllocator.h"

using counting_allocator::allocations;
using counting_allocator::counting;

namespace {

constexpr double Tolerance = 1e-6;  // as the main job runs it

double StopTime(double full) {
    const char* text = std::getenv("GEARBOX_SCENARIO_STOP");
    const double stop = text ? std::atof(text) : full;
    return stop > 0.0 ? std::min(stop, full) : full;
}

// CPU time of the calling thread: on a loaded machine it shows the unit's own
// work where wall time also counts other processes.
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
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

// The default scenario's inputs at its start, held, with some columns replaced:
// each given as its value over time, sampled at the given times (linear between).
fmusim::InputTable HeldInputs(const std::vector<double>& times,
                              const std::vector<std::pair<std::string, std::function<double(double)>>>& varied) {
    fmusim::InputTable base, table;
    std::string error;
    if (!fmusim::ReadInputTable(GEARBOX_DEFAULT_SCENARIO, base, error)) return table;
    table.names = base.names;
    table.times = times;
    for (std::size_t c = 0; c < base.names.size(); ++c) {
        std::vector<double> column(times.size(), base.values[c][0]);
        for (const auto& [name, value] : varied)
            if (name == base.names[c])
                for (std::size_t r = 0; r < times.size(); ++r) column[r] = value(times[r]);
        table.values.push_back(column);
    }
    return table;
}

std::vector<double> Grid(double stop, double every) {
    std::vector<double> times;
    const int n = static_cast<int>(std::ceil(stop / every - 1e-9));
    for (int k = 0; k <= n; ++k) times.push_back(k * every);
    return times;
}

fmusim::InputTable DefaultDrive(double) {
    fmusim::InputTable table;
    std::string error;
    fmusim::ReadInputTable(GEARBOX_DEFAULT_SCENARIO, table, error);
    return table;
}

// Gear 1 (S1) engaged, both clutches open, no motor torque, the wheel speeding up at 2 rad/s².
fmusim::InputTable Coasting(double stop) {
    return HeldInputs({0.0, stop}, {{"f_synchro_n[4]", [](double) { return 1000.0; }},
                                    {"Tm_tgt", [](double) { return 0.0; }},
                                    {"w_DS_PNT_out_radps", [](double t) { return 2.0 * t; }}});
}

// Gear 1 engaged, the wheel at rest, the odd-shaft clutch at 350 N·m, the motor
// torque a triangle between -120 and 120 N·m with a period of 0.8 s.
fmusim::InputTable WheelAtRest(double stop) {
    auto triangle = [](double t) {
        const double phase = std::fmod(t, 0.8) / 0.8;   // 0 -> 120 -> 0 -> -120 -> 0
        return phase < 0.25 ? 480.0 * phase : phase < 0.75 ? 120.0 - 480.0 * (phase - 0.25) : -120.0 + 480.0 * (phase - 0.75);
    };
    return HeldInputs(Grid(stop, 0.1), {{"f_synchro_n[4]", [](double) { return 1000.0; }},
                                        {"tau_clutch_cap[1]", [](double) { return 350.0; }},
                                        {"w_DS_PNT_out_radps", [](double) { return 0.0; }},
                                        {"Tm_tgt", triangle}});
}

void Report(benchmark::State& state, const gearbox_scenario::Work& work, std::vector<double> walls, double h,
            long long stepAllocations, double derivativeNs, double cpu) {
    const double samples = work.simulated / 0.01;
    state.counters["real_time_factor"] = work.wall > 0 ? work.simulated / work.wall : 0.0;
    state.counters["real_time_factor_cpu"] = cpu > 0 ? work.simulated / cpu : 0.0;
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
    if (walls.empty()) return;
    const std::size_t slowest = static_cast<std::size_t>(std::max_element(walls.begin(), walls.end()) - walls.begin());
    state.counters["slowest_step_end_s"] = static_cast<double>(slowest + 1) * h;
    state.counters["steps_over_h"] = static_cast<double>(std::count_if(walls.begin(), walls.end(), [h](double w) { return w > h; }));
    std::sort(walls.begin(), walls.end());
    auto at = [&](double q) { return walls[static_cast<std::size_t>(std::ceil(q * walls.size())) - 1] * 1e3; };
    state.counters["step_median_ms"] = walls[(walls.size() - 1) / 2] * 1e3;
    state.counters["step_p99_ms"] = at(0.99);
    state.counters["step_max_ms"] = walls.back() * 1e3;
}

// Runs the inputs to the stop time.
void Scenario(benchmark::State& state, double fullStop, bool inputDerivatives,
              fmusim::InputTable (*inputs)(double)) {
    const double h = static_cast<double>(state.range(0)) * 1e-3;
    const int maxOrder = static_cast<int>(state.range(1));
    const double stop = StopTime(fullStop);
    const long long steps = static_cast<long long>(stop / h + 0.5);
    gearbox_scenario::Work work;
    std::vector<double> walls;
    long long stepAllocations = 0;
    double derivativeNs = 0.0, cpu = 0.0;
    for (auto _ : state) {
        gearbox_scenario::Run run(GEARBOX_UNIT_RESOURCES, inputs(stop));
        run.PassInputDerivatives(inputDerivatives);
        if (!run.Start(stop, Tolerance, maxOrder)) {
            state.SkipWithError(run.error().c_str());
            return;
        }
        walls.clear();
        walls.reserve(static_cast<std::size_t>(steps));
        allocations = 0;
        const double cpuStart = ThreadCpuSeconds();
        counting = true;
        for (long long k = 0; k < steps; ++k) {
            if (!run.Step(h)) break;
            walls.push_back(run.work().lastStep);
        }
        counting = false;
        cpu = ThreadCpuSeconds() - cpuStart;
        stepAllocations = allocations;
        if (!run.error().empty()) {
            state.SkipWithError(run.error().c_str());
            return;
        }
        work = run.work();
        derivativeNs = NanosecondsPerDerivatives(run.component());
        run.Finish();
    }
    Report(state, work, walls, h, stepAllocations, derivativeNs, cpu);
}

void DefaultScenario(benchmark::State& state) { Scenario(state, 10.0, true, DefaultDrive); }
void DefaultScenarioWithoutInputDerivatives(benchmark::State& state) { Scenario(state, 10.0, false, DefaultDrive); }
void CoastingInFirstGear(benchmark::State& state) { Scenario(state, 1.0, true, Coasting); }
void FirstGearWheelAtRest(benchmark::State& state) { Scenario(state, 1.0, true, WheelAtRest); }

void BothSteps(benchmark::internal::Benchmark* b) {
    b->ArgNames({"h_ms", "max_order"})->Args({1, 0})->Args({10, 0})->Args({1, 2})->Args({10, 2});
}
void OneMillisecond(benchmark::internal::Benchmark* b) {
    b->ArgNames({"h_ms", "max_order"})->Args({1, 0})->Args({1, 2});
}

BENCHMARK(DefaultScenario)->Apply(BothSteps)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(DefaultScenarioWithoutInputDerivatives)->Apply(BothSteps)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(CoastingInFirstGear)->Apply(OneMillisecond)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(FirstGearWheelAtRest)->Apply(OneMillisecond)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
