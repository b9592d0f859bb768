// Two instances stepped at the same time on two threads give exactly what
// each gives alone.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "FmiHarness.h"

namespace fu = fixture_unit;

namespace {

std::vector<double> RunUnit(double k, double u) {
    std::vector<double> out;
    fmi2Component c = harness::Instantiate(false, nullptr, k > 5.0 ? "stiff" : "soft");
    if (c == nullptr) return out;
    const double h = 0.01;
    bool ok = fmi2SetupExperiment(c, 1, 1e-6, 0.0, 1, 2.0) == fmi2OK &&
              fmi2SetReal(c, &fu::K, 1, &k) == fmi2OK && fmi2EnterInitializationMode(c) == fmi2OK &&
              fmi2SetReal(c, &fu::U, 1, &u) == fmi2OK && fmi2ExitInitializationMode(c) == fmi2OK;
    const fmi2ValueReference vr[3] = {fu::Y, fu::V, fu::Sampled};
    for (int step = 0; ok && step < 200; ++step) {
        ok = fmi2DoStep(c, step * h, h, fmi2True) == fmi2OK;
        double v[3];
        ok = ok && fmi2GetReal(c, vr, 3, v) == fmi2OK;
        out.insert(out.end(), v, v + 3);
    }
    fmi2FreeInstance(c);
    if (!ok) out.clear();
    return out;
}

TEST(Threads, ConcurrentInstancesMatchTheirSoloRuns) {
    const std::vector<double> soloA = RunUnit(4.0, 1.0), soloB = RunUnit(25.0, -0.5);
    ASSERT_EQ(soloA.size(), 600u);
    ASSERT_EQ(soloB.size(), 600u);
    for (int round = 0; round < 3; ++round) {
        std::vector<double> a, b;
        std::thread ta([&] { a = RunUnit(4.0, 1.0); }), tb([&] { b = RunUnit(25.0, -0.5); });
        ta.join();
        tb.join();
        ASSERT_EQ(a.size(), soloA.size());
        ASSERT_EQ(b.size(), soloB.size());
        EXPECT_EQ(std::memcmp(a.data(), soloA.data(), a.size() * sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(b.data(), soloB.data(), b.size() * sizeof(double)), 0);
    }
}

}  // namespace
