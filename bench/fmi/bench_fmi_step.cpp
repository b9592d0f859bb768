// One fmi2DoStep of the fixture unit at communication steps of 1 ms and 10 ms,
// with a sinusoidal input given with its slope at every communication point.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "FixtureUnit.h"
#include "platform/Fmi2Types.h"

extern "C" {
// Takes one co-simulation instance through the FMI 2.0 call order: instantiate, set up, enter and
// leave initialization, then in each timed iteration set the input and its slope, step, and read
// the output. The entry points are declared here and called by name. The instance is not reset
// between iterations, so simulated time runs on.
fmi2InstantiateTYPE fmi2Instantiate;
fmi2FreeInstanceTYPE fmi2FreeInstance;
fmi2SetupExperimentTYPE fmi2SetupExperiment;
fmi2EnterInitializationModeTYPE fmi2EnterInitializationMode;
fmi2ExitInitializationModeTYPE fmi2ExitInitializationMode;
fmi2DoStepTYPE fmi2DoStep;
fmi2SetRealTYPE fmi2SetReal;
fmi2GetRealTYPE fmi2GetReal;
fmi2SetRealInputDerivativesTYPE fmi2SetRealInputDerivatives;
}

namespace {

void Quiet(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}

void DoStep(benchmark::State& state) {
    const double h = static_cast<double>(state.range(0)) * 1e-3;
    const fmi2CallbackFunctions callbacks = {Quiet, std::calloc, std::free, nullptr, nullptr};
    fmi2Component c = fmi2Instantiate("bench", fmi2CoSimulation, fixture_unit::Guid, nullptr, &callbacks, 0, 0);
    // No tolerance and no stop time are defined, since the iteration count is not known
    // beforehand.
    fmi2SetupExperiment(c, 0, 0.0, 0.0, 0, 0.0);
    fmi2EnterInitializationMode(c);
    fmi2ExitInitializationMode(c);
    const fmi2Integer one = 1;
    long long k = 0;
    for (auto _ : state) {
        // Computed from k instead of summed, so that rounding does not build up over many steps.
        const double t = static_cast<double>(k) * h;
        const double u = std::sin(5.0 * t), du = 5.0 * std::cos(5.0 * t);
        fmi2SetReal(c, &fixture_unit::U, 1, &u);
        fmi2SetRealInputDerivatives(c, &fixture_unit::U, 1, &one, &du);
        // Breaking out, not returning, still reaches fmi2FreeInstance.
        if (fmi2DoStep(c, t, static_cast<double>(k + 1) * h - t, fmi2True) != fmi2OK) {
            state.SkipWithError("fmi2DoStep failed");
            break;
        }
        double y;
        fmi2GetReal(c, &fixture_unit::Y, 1, &y);
        benchmark::DoNotOptimize(y);
        ++k;
    }
    // For example, 1000 steps of 10 ms in 0.5 s give 20.
    state.counters["simulated_s_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * h, benchmark::Counter::kIsRate);
    fmi2FreeInstance(c);
}

BENCHMARK(DoStep)->Arg(1)->Arg(10)->ArgName("h_ms")->Unit(benchmark::kMicrosecond);

}  // namespace
