// Costs paid on every model call and every step: the guarded frame, pool
// allocation and reset, tick conversion and arithmetic.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "runtime/MemoryPool.h"
#include "runtime/RuntimeAssert.h"
#include "runtime/TickTime.h"

namespace {

// The memory comes zeroed from calloc and no constructor runs, so callers release the context with
// std::free, not delete.
RuntimeContext* NewContext() {
    auto* context = static_cast<RuntimeContext*>(std::calloc(1, sizeof(RuntimeContext)));
    ClearMessages(context);
    return context;
}

void GuardedEmptyFunction(benchmark::State& state) {
    RuntimeContext* context = NewContext();
    // Being volatile keeps the load, multiply and store inside the loop. The factor is so close to
    // 1 that x needs about 7e9 iterations to overflow.
    volatile double x = 1.0;
    for (auto _ : state) {
        int result = RunGuardedModelFunction(context, FloatingPointTraps::Enable, [&] { x = x * 1.0000001; });
        benchmark::DoNotOptimize(result);
    }
    std::free(context);
}
BENCHMARK(GuardedEmptyFunction);

void GuardedFunctionWithFault(benchmark::State& state) {
    RuntimeContext* context = NewContext();
    // A volatile zero stops the division from being folded at compile time, so it is executed in
    // every iteration with traps requested.
    volatile double zero = 0.0, sink = 0.0;
    for (auto _ : state) {
        int result = RunGuardedModelFunction(context, FloatingPointTraps::Enable, [&] { sink = 1.0 / zero; });
        benchmark::DoNotOptimize(result);
    }
    std::free(context);
}
BENCHMARK(GuardedFunctionWithFault);

void PoolAllocateAndReset(benchmark::State& state) {
    MemoryContext memory{};
    MemInitContext(&memory, nullptr, nullptr);
    for (auto _ : state) {
        for (int i = 0; i < 16; ++i) benchmark::DoNotOptimize(MemAllocReal(&memory, 8));
        MemResetContext(&memory);
    }
    MemFreeContext(&memory);
    // Counts 16 items per iteration, so the reported rate is per allocation, with a sixteenth of a
    // reset included in each.
    state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(PoolAllocateAndReset);

void TickConversionAndAdd(benchmark::State& state) {
    TickCount ticks, step;
    TickCountFromTime(&step, 0.01, 1e-8);
    double t = 123.456;
    for (auto _ : state) {
        // Setting ticks afresh each time gives the addition the same start value, so the sum
        // cannot creep towards saturation over a long run.
        TickCountFromTime(&ticks, t, 1e-8);
        TickCountAddSaturating(&ticks, &step);
        benchmark::DoNotOptimize(TickCountToTime(&ticks, 1e-8));
    }
}
BENCHMARK(TickConversionAndAdd);

}  // namespace

namespace {
void TrapEnableRestore(benchmark::State& state) {
    for (auto _ : state) {
        std::uint32_t saved;
        EnableFloatingPointTraps(&saved);
        RestoreFloatingPointControl(saved);
    }
}
BENCHMARK(TrapEnableRestore);

void GuardOnly(benchmark::State& state) {
    for (auto _ : state) {
        // The body only returns 0 and needs no context, so the gap to GuardedEmptyFunction shows
        // what the fuller call adds.
        int r = GuardedTry([] { return 0; }, [](std::uint32_t) { return 1; }, [] { return 1; });
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(GuardOnly);
}  // namespace
