// Nanoseconds per table look-up (1-D and 2-D, 10/100/1000 breakpoints per
// axis, nearby and random order, linear and Akima) and the time to load a
// 100 x 100 table from a "#1" file.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "tables/Table1D.h"
#include "tables/Table2D.h"
#include "tables/TextTableFile.h"

namespace {

// Arguments are computed before timing starts, so generating them costs the measured loop nothing.
// The look-up loops wrap their index at this count.
constexpr size_t kProbes = 4096;

// Arguments in [0, n - 1]: nearby steps, as an integrator makes them, or random.
std::vector<double> Probes(int n, bool random)
{
    std::vector<double> u(kProbes);
    // The fixed seed makes every call with the same n return the same sequence, which keeps runs
    // comparable.
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> any(0.0, n - 1.0);
    double x = 0.0;
    for (size_t k = 0; k < kProbes; ++k) {
        if (random) {
            u[k] = any(rng);
        } else {
            // A step of 0.37 enters a new unit interval about every third look-up. With n = 10, x
            // goes from 8.88 to 9.25, passes 9 and wraps to 0.25. One subtraction is enough
            // because the step is smaller than n - 1.
            x += 0.37;
            if (x > n - 1.0) {
                x -= n - 1.0;
            }
            u[k] = x;
        }
    }
    return u;
}

void Lookup1D(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const bool random = state.range(1) != 0;
    const int32_t smoothness = static_cast<int32_t>(state.range(2));
    // Row-major pairs: the breakpoint i, then its value. The value column is therefore column 2
    // when counted from 1, as passed to Table1DInit below.
    std::vector<double> m(2 * n);
    for (int i = 0; i < n; ++i) {
        m[2 * i] = i;
        m[2 * i + 1] = std::sin(0.1 * i);
    }
    const int32_t column = 2;
    auto* t = Table1DInit("NoName", "NoName", m.data(), n, 2, &column, 1, smoothness, ExtrapolateLinear, 0);
    const std::vector<double> u = Probes(n, random);
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Table1DGetValue(t, 1, u[k]));
        k = (k + 1) % kProbes;
    }
    state.SetLabel(std::string(smoothness == SmoothAkima ? "akima" : "linear") + (random ? " random" : " nearby"));
    Table1DClose(t);
}

void Lookup2D(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const bool random = state.range(1) != 0;
    const int32_t smoothness = static_cast<int32_t>(state.range(2));
    const int cols = n + 1;
    // The first row holds the u2 breakpoints, the first column those of u1, and the corner stays
    // 0. With n = 10 the matrix is 11 x 11, and the value for i = 2, j = 3 lies at 3 * 11 + 4 =
    // 37.
    std::vector<double> m(static_cast<size_t>(cols) * cols);
    for (int j = 0; j < n; ++j) {
        m[j + 1] = j;
    }
    for (int i = 0; i < n; ++i) {
        m[(i + 1) * cols] = i;
        for (int j = 0; j < n; ++j) {
            m[(i + 1) * cols + j + 1] = std::sin(0.1 * i) * std::cos(0.07 * j);
        }
    }
    auto* t = Table2DInit("NoName", "NoName", m.data(), cols, cols, smoothness, ExtrapolateLinear, 0);
    const std::vector<double> u1 = Probes(n, random);
    std::vector<double> u2 = Probes(n, random);
    // Both Probes calls give the same sequence, so without the reversal every look-up would fall
    // on the diagonal u1 = u2.
    std::reverse(u2.begin(), u2.end());
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Table2DGetValue(t, u1[k], u2[k]));
        k = (k + 1) % kProbes;
    }
    state.SetLabel(std::string(smoothness == SmoothAkima ? "akima" : "linear") + (random ? " random" : " nearby"));
    Table2DClose(t);
}

void Load2DTextTable(benchmark::State& state)
{
    // The process id keeps two benchmark processes running at once from overwriting each other's
    // file.
    const std::string path = "/tmp/gb_bench_table_" + std::to_string(getpid()) + ".txt";
    FILE* f = std::fopen(path.c_str(), "w");
    std::fprintf(f, "#1\ndouble tab1(101,101)\n0");
    for (int j = 0; j < 100; ++j) {
        std::fprintf(f, " %d", j);
    }
    std::fprintf(f, "\n");
    for (int i = 0; i < 100; ++i) {
        std::fprintf(f, "%d", i);
        for (int j = 0; j < 100; ++j) {
            // Seventeen significant digits let a double survive the trip through text unchanged,
            // and give the parser numbers of realistic length.
            std::fprintf(f, " %.17g", std::sin(0.1 * i) * std::cos(0.07 * j));
        }
        std::fprintf(f, "\n");
    }
    std::fclose(f);
    for (auto _ : state) {
        uint64_t rows = 0;
        uint64_t cols = 0;
        double* m = ReadTextTable(path.c_str(), "tab1", &rows, &cols);
        benchmark::DoNotOptimize(m);
        // The returned array is the caller's to free. Doing so in each iteration keeps memory from
        // growing, and its cost is part of the measured time.
        std::free(m);
    }
    std::remove(path.c_str());
}

void Arguments(benchmark::internal::Benchmark* b)
{
    for (int smoothness : {SmoothLinear, SmoothAkima}) {
        for (int random : {0, 1}) {
            for (int n : {10, 100, 1000}) {
                // The order must match state.range(0), (1) and (2) in the look-ups. Two smoothness
                // values, two probe orders and three sizes give 12 runs for each benchmark.
                b->Args({n, random, smoothness});
            }
        }
    }
}

} // namespace

BENCHMARK(Lookup1D)->Apply(Arguments);
BENCHMARK(Lookup2D)->Apply(Arguments);
BENCHMARK(Load2DTextTable)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
