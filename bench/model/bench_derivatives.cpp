// One right-hand-side evaluation of the gearbox model: all 268 table
// look-ups, 52 zero crossings and the 59 derivatives, on the plausible data
// set, with the viscosity between the breakpoints (the 22 interpolations) and
// below them, at one point or with the states moving from call to call.
#include <benchmark/benchmark.h>

#include "driver/ZeroCrossings.h"
#include "model/GearboxModel.h"
#include "model/kit/ModelKit.h"

namespace {

void ComputeDerivativesCall(benchmark::State& state) {
    model_kit::ModelInstance m;
    m.LoadProfile(model_kit::Profile::Plausible);
    if (m.BuildTableObjects() != 0) {
        state.SkipWithError("table objects not built");
        return;
    }
    const double viscosities[5] = {8.5e-06, 1.06e-05, 1.78e-05, 3.4e-05, 7.81e-05};
    m.A(7).dims[0] = 5;
    for (int k = 0; k < 5; ++k) m.A(7).realValues[k] = viscosities[k];
    UseNewSigns(&m.base());
    for (int k = 0; k < 59; ++k) m.x(k) = 0.0;
    m.x(1) = 120.0;
    m.x(2) = 60.0;
    m.x(3) = 80.0;
    m.u(0) = 50.0;
    m.u(12) = state.range(0) ? 3e-05 : 5e-06;
    m.u(15) = 353.15;
    ModelFunction derivatives = m.slots().ComputeDerivatives;
    // Moving: every call sees states a relative 1e-9 apart from the last call's
    // (as successive corrector iterations do), so that no look-up meets the
    // inputs of its previous call again; otherwise every call is at one point.
    const bool moving = state.range(1) != 0;
    double x0[59];
    for (int k = 0; k < 59; ++k) x0[k] = m.x(k);
    bool up = false;
    for (auto _ : state) {
        if (moving) {
            up = !up;
            for (int k = 0; k < 59; ++k) m.x(k) = up ? x0[k] * (1.0 + 1e-9) + 1e-12 : x0[k];
        }
        const std::int32_t r = derivatives(m.handle(), m.workspace());
        benchmark::DoNotOptimize(r);
        if (r != 0) {
            state.SkipWithError("ComputeDerivatives failed");
            return;
        }
    }
}
BENCHMARK(ComputeDerivativesCall)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->ArgNames({"interpolating", "moving"});

}  // namespace

BENCHMARK_MAIN();
