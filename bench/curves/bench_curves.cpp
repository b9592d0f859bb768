// ns per evaluation: curves of three kinds over 50 breakpoints at slowly moving
// inputs (the integrator's pattern: the cached interval is usually right), and a
// 2-D table map of 50 x 20 breakpoints with value and first partials.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "curves/CharacteristicCurves.h"
#include "curves/TableMapInterface.h"

namespace {

// Times single look-ups through CurveValue, TableMapValue2D and TableMapTimeDerivative2D. Each
// fixture owns the arrays and the zeroed context that its descriptors merely point to, so it has
// to outlive the timed loop, and the look-up state it holds carries over from one iteration to the
// next. The loops raise the input by 0.013 a call, so about 77 calls in a row fall into one
// interval of width 1.
constexpr int N = 50;

struct CurveFixture {
    std::vector<double> x, y, c0, c1, c2;
    SegmentData data{};
    const SegmentData* segments[1];
    const double* columns[1];
    CurveDescriptor descriptor{};
    SegmentScaleCache cache[1] = {};
    CurveSet set{};
    CurveState state{-1, 0, 0, 0};
    RuntimeContext* context = static_cast<RuntimeContext*>(std::calloc(1, sizeof(RuntimeContext)));

    explicit CurveFixture(CurveKind kind) {
        for (int i = 0; i < N; ++i) {
            x.push_back(i);
            y.push_back(std::sin(0.3 * i));
            // c0 and c1 are the exact slopes of the sine at the left and right end of interval i:
            // for i = 0 they are 0.3 and 0.3 * cos(0.3) = 0.287.
            c0.push_back(std::cos(0.3 * i) * 0.3);
            c1.push_back(std::cos(0.3 * i + 0.3) * 0.3);
            c2.push_back(0.2);
        }
        data = {c0.data(), c1.data(), c2.data(), nullptr, nullptr, nullptr, nullptr};
        segments[0] = &data;
        columns[0] = y.data();
        descriptor = {kind, 0.0, FlagExtrapolate};
        // The set keeps addresses of this object's own members and vector storage, so the fixture
        // must stay where it was built and its vectors must not grow afterwards.
        set = {N, 1, &descriptor, x.data(), columns, segments, "bench", 0, cache};
    }
    ~CurveFixture() { std::free(context); }
};

void CurveEvaluation(benchmark::State& s, CurveKind kind) {
    CurveFixture f(kind);
    double at = 0.0, indicator = 0.0;
    for (auto _ : s) {
        at += 0.013;
        // The jump from 49 back to 0 comes about once in 3770 calls, so it hardly weighs in the
        // mean.
        if (at > N - 1) at = 0.0;
        benchmark::DoNotOptimize(CurveValue(&f.set, &f.state, f.context, &indicator, at, 0, false));
    }
}
BENCHMARK_CAPTURE(CurveEvaluation, linear, KindLinear);
BENCHMARK_CAPTURE(CurveEvaluation, cubic, KindCubic);
BENCHMARK_CAPTURE(CurveEvaluation, parabolicCorner, KindParabolicCorner);

struct MapFixture {
    std::vector<double> u, v, y;
    std::vector<std::vector<double>> slopes;
    std::vector<SegmentData> data;
    std::vector<const SegmentData*> lines;
    std::vector<SegmentScaleCache> scales;
    TableAxisDescriptor axes[3];
    TableMap table{};
    TableMapState state{{{-1}, {-1}, {-1}}};
    TableMapState* statePointer = &state;
    RuntimeContext* context = static_cast<RuntimeContext*>(std::calloc(1, sizeof(RuntimeContext)));

    explicit MapFixture(CurveKind firstKind) {
        const int nv = 20;
        for (int i = 0; i < N; ++i) u.push_back(i);
        for (int j = 0; j < nv; ++j) v.push_back(10.0 * j);
        // The first axis runs fastest: the value at (i, j) is y[j * N + i], and each second-axis
        // breakpoint has its 50 values in one block.
        for (int j = 0; j < nv; ++j)
            for (int i = 0; i < N; ++i) y.push_back(std::sin(0.3 * i) * (1.0 + 0.1 * j));
        slopes.assign(nv, std::vector<double>(N, 0.1));
        for (int j = 0; j < nv; ++j) data.push_back({slopes[j].data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
        // A loop of its own, after data is full: addresses taken while data was still growing
        // would dangle after a reallocation.
        for (auto& d : data) lines.push_back(&d);
        scales.assign(nv, SegmentScaleCache{});
        axes[0] = {firstKind, FlagExtrapolate};
        axes[1] = {KindLinear, FlagExtrapolate};
        axes[2] = {KindLinear, 0};
        table = {{N, nv, 1}, axes, u.data(), v.data(), nullptr, y.data(), lines.data(), scales.data()};
    }
    ~MapFixture() { std::free(context); }
};

void MapValue2D(benchmark::State& s, CurveKind kind) {
    MapFixture f(kind);
    double at = 0.0, out[3];
    for (auto _ : s) {
        at += 0.013;
        if (at > N - 1) at = 0.0;
        // The second input ends at 3.7 * 49 = 181.3, inside its breakpoints 0 to 190.
        benchmark::DoNotOptimize(TableMapValue2D(at, 3.7 * at, &f.table, &f.statePointer, out, f.context));
    }
}
BENCHMARK_CAPTURE(MapValue2D, linear, KindLinear);
BENCHMARK_CAPTURE(MapValue2D, cubic, KindCubic);

void MapTimeDerivative2D(benchmark::State& s) {
    MapFixture f(KindCubic);
    double at = 0.0, out[3];
    for (auto _ : s) {
        at += 0.013;
        if (at > N - 1) at = 0.0;
        // With at taken as time, 1.0 and 3.7 are the true rates of the two inputs.
        benchmark::DoNotOptimize(
            TableMapTimeDerivative2D(&f.table, &f.statePointer, f.context, out, at, 3.7 * at, 1.0, 3.7));
    }
}
BENCHMARK(MapTimeDerivative2D);

}  // namespace

BENCHMARK_MAIN();
