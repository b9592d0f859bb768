// Life cycles of GEARBOXPLANT in a host that has not tuned its allocator (no
// mallopt): after a first cycle, 50 cycles of instantiate, initialise, a few
// communication steps and free. Reports the mean wall time of fmi2Instantiate and
// of a whole cycle, and the process's resident memory afterwards.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "tools/scenario/GearboxScenario.h"

namespace {

constexpr int Cycles = 50;
constexpr int StepsPerCycle = 5;
constexpr double Step = 1e-3;

double ResidentMegabytes() {
    long pages = 0, resident = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0.0;
    const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
    std::fclose(statm);
    return read == 2 ? static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6 : 0.0;
}

// One cycle; false with the error in state.
bool Cycle(benchmark::State& state, double& instantiation) {
    gearbox_scenario::Run run(GEARBOX_UNIT_RESOURCES, GEARBOX_DEFAULT_SCENARIO);
    if (!run.Start(1.0, 1e-6)) {
        state.SkipWithError(run.error().c_str());
        return false;
    }
    for (int k = 0; k < StepsPerCycle; ++k)
        if (!run.Step(Step)) {
            state.SkipWithError(run.error().c_str());
            return false;
        }
    run.Finish();
    instantiation += run.work().instantiation;
    return true;
}

void LifeCycles(benchmark::State& state) {
    double instantiation = 0.0, cycles = 0.0;
    for (auto _ : state) {
        double first = 0.0;
        if (!Cycle(state, first)) return;
        instantiation = 0.0;
        const auto start = std::chrono::steady_clock::now();
        for (int k = 0; k < Cycles; ++k)
            if (!Cycle(state, instantiation)) return;
        cycles = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["instantiate_ms"] = instantiation / Cycles * 1e3;
    state.counters["cycle_ms"] = cycles / Cycles * 1e3;
    state.counters["resident_MB"] = ResidentMegabytes();
}

BENCHMARK(LifeCycles)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
