// Two instances stepped at the same time on two threads give exactly what
// each gives alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "FmiHarness.h"

namespace fu = fixture_unit;

namespace {

// Runs one instance from creation to release and returns three outputs for each of 200 steps, 600
// values in all. An empty vector stands for any failure, so callers check the size first.
std::vector<double> RunUnit(double k, double u) {
    std::vector<double> out;
    fmi2Component c = harness::Instantiate(false, nullptr, k > 5.0 ? "stiff" : "soft");
    if (c == nullptr) return out;
    const double h = 0.01;
    // The chain stops at the first failure. K is set before initialization mode is entered and U
    // inside it.
    bool ok = fmi2SetupExperiment(c, 1, 1e-6, 0.0, 1, 2.0) == fmi2OK &&
              fmi2SetReal(c, &fu::K, 1, &k) == fmi2OK && fmi2EnterInitializationMode(c) == fmi2OK &&
              fmi2SetReal(c, &fu::U, 1, &u) == fmi2OK && fmi2ExitInitializationMode(c) == fmi2OK;
    const fmi2ValueReference vr[3] = {fu::Y, fu::V, fu::Sampled};
    for (int step = 0; ok && step < 200; ++step) {
        // The time is computed from the step number and not summed up, so it is the same double in
        // every run. The last step ends at the stop time, 200 * 0.01 = 2.
        ok = fmi2DoStep(c, step * h, h, fmi2True) == fmi2OK;
        double v[3];
        ok = ok && fmi2GetReal(c, vr, 3, v) == fmi2OK;
        // After a failed call v may be unset; it is appended all the same, but out is then emptied
        // before it is returned.
        out.insert(out.end(), v, v + 3);
    }
    fmi2FreeInstance(c);
    if (!ok) out.clear();
    return out;
}

TEST(Threads, ConcurrentInstancesMatchTheirSoloRuns) {
    // The reference runs finish before any thread starts. The two differ in stiffness and input,
    // so state leaking from one instance to the other would show in the results.
    const std::vector<double> soloA = RunUnit(4.0, 1.0), soloB = RunUnit(25.0, -0.5);
    ASSERT_EQ(soloA.size(), 600u);
    ASSERT_EQ(soloB.size(), 600u);
    for (int round = 0; round < 3; ++round) {
        std::vector<double> a, b;
        std::thread ta([&] { a = RunUnit(4.0, 1.0); }), tb([&] { b = RunUnit(25.0, -0.5); });
        // Both threads are joined before any assertion that can leave the function, as destroying
        // a joinable std::thread ends the program.
        ta.join();
        tb.join();
        ASSERT_EQ(a.size(), soloA.size());
        ASSERT_EQ(b.size(), soloB.size());
        // Compares bits, so even a last-digit difference or a changed sign of zero counts.
        EXPECT_EQ(std::memcmp(a.data(), soloA.data(), a.size() * sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(b.data(), soloB.data(), b.size() * sizeof(double)), 0);
    }
}

}  // namespace

namespace {

constexpr int StressSteps = 1000;
constexpr int RewindAt = 400, RewindSteps = 10;

// Depends on nothing but its arguments, so replayed steps and repeated cycles get identical
// inputs.
double StressInput(int kind, int step) { return std::sin(0.02 * step * (kind + 1)) + 0.1 * kind; }

// One life cycle: instantiate, set up, initialise, 1000 steps with varying
// inputs and a snapshot round trip (get, serialise, deserialise, set back and
// the same steps again), free. The outputs of every step, replays included.
std::vector<double> StressCycle(int kind) {
    std::vector<double> out;
    fmi2Component c = harness::Instantiate(false, nullptr, "stress");
    if (c == nullptr) return out;
    const double h = 0.001, k = 3.0 + kind, u0 = StressInput(kind, 0);
    bool ok = fmi2SetupExperiment(c, 1, 1e-6, 0.0, 1, 2.0) == fmi2OK && fmi2SetReal(c, &fu::K, 1, &k) == fmi2OK &&
              fmi2EnterInitializationMode(c) == fmi2OK && fmi2SetReal(c, &fu::U, 1, &u0) == fmi2OK &&
              fmi2ExitInitializationMode(c) == fmi2OK;
    const fmi2ValueReference vr[3] = {fu::Y, fu::V, fu::Sampled};
    fmi2FMUstate restored = nullptr;
    bool rewound = false;
    for (int step = 0; ok && step < StressSteps; ++step) {
        if (step == RewindAt) {
            fmi2FMUstate taken = nullptr;
            std::size_t size = 0;
            ok = fmi2GetFMUstate(c, &taken) == fmi2OK && fmi2SerializedFMUstateSize(c, taken, &size) == fmi2OK;
            std::vector<fmi2Byte> bytes(size);
            ok = ok && fmi2SerializeFMUstate(c, taken, bytes.data(), size) == fmi2OK &&
                 fmi2DeSerializeFMUstate(c, bytes.data(), size, &restored) == fmi2OK;
            // The original snapshot is released and the byte buffer dies with this block, so the
            // rewind can rest only on the deserialised state.
            fmi2FreeFMUstate(c, &taken);
        }
        // Before step 410 the state goes back to that before step 400, and this same pass runs
        // step 400 again. The flag is needed because step 410 comes round a second time and would
        // otherwise rewind forever. The snapshot block above is already behind and is not
        // repeated. In all 1010 steps run, giving 3030 values.
        if (step == RewindAt + RewindSteps && !rewound) {
            ok = ok && fmi2SetFMUstate(c, restored) == fmi2OK;
            rewound = true;
            step = RewindAt;
        }
        const double u = StressInput(kind, step);
        ok = ok && fmi2SetReal(c, &fu::U, 1, &u) == fmi2OK && fmi2DoStep(c, step * h, h, fmi2True) == fmi2OK;
        double v[3];
        ok = ok && fmi2GetReal(c, vr, 3, v) == fmi2OK;
        out.insert(out.end(), v, v + 3);
    }
    fmi2FreeFMUstate(c, &restored);
    fmi2FreeInstance(c);
    if (!ok) out.clear();
    return out;
}

// Eight threads, each with its own instance, 200 life cycles each: every cycle
// bitwise as the same cycle run alone.
TEST(Threads, EightThreadStressMatchesTheSoloRuns) {
    constexpr int ThreadCount = 8, Cycles = 200;
    std::vector<std::vector<double>> solo;
    for (int kind = 0; kind < ThreadCount; ++kind) {
        solo.push_back(StressCycle(kind));
        ASSERT_EQ(solo.back().size(), 3u * (StressSteps + RewindSteps));
        // The replayed steps after the snapshot came back are the first ones again.
        const std::size_t first = 3u * RewindAt, replay = 3u * (RewindAt + RewindSteps);
        // The first pass of steps 400 to 409 starts at index 1200 and its replay at 1230; 30
        // values are compared. The size check above keeps both ranges inside the vector.
        EXPECT_EQ(std::memcmp(&solo.back()[first], &solo.back()[replay], 3u * RewindSteps * sizeof(double)), 0);
    }
    // The threads only count mismatches; the test checks the total after the join.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int kind = 0; kind < ThreadCount; ++kind)
        threads.emplace_back([&, kind] {
            // solo is complete by now and only read, so the threads share it without a lock. kind
            // is captured by value because the loop goes on changing it.
            for (int cycle = 0; cycle < Cycles; ++cycle) {
                const std::vector<double> run = StressCycle(kind);
                if (run.size() != solo[kind].size() ||
                    std::memcmp(run.data(), solo[kind].data(), run.size() * sizeof(double)) != 0)
                    ++mismatches;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
