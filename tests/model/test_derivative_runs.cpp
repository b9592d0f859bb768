// ComputeDerivatives over many points: the Jacobian pattern it keeps to, a
// sweep over the shipped data set (shafts at rest, reversals, collinear mesh
// forces), memory that does not grow, and a 1 s run through the BDF solver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "DerivativeFixture.h"
#include "integrator/BdfPartitionSolver.h"
#include "kit/FixtureRun.h"
#include "model/ModelData.h"

namespace {

using derivative_kit::DerivativeTest;
using model_kit::Profile;

class DerivativeRuns : public DerivativeTest {
protected:
    std::vector<double> Derivatives() {
        EXPECT_EQ(Run(), 0) << ::testing::PrintToString(Messages());
        return std::vector<double>(&m.der(0), &m.der(0) + 59);
    }
};

TEST_F(DerivativeRuns, PerturbedStatesChangeOnlyDerivativesInThePattern) {
    Prepare(Profile::Affine);
    std::set<std::pair<int, int>> pattern;
    for (const gearbox::JacobianEntry& e : gearbox::JacobianPattern) pattern.insert({e.row, e.column});
    for (int k = 0; k < 59; ++k) m.x(k) = 0.3 + 0.05 * k;
    m.u(0) = 20.0;
    m.u(14) = 2.0;
    const std::vector<double> base = Derivatives();
    for (int j = 0; j < 59; ++j) {
        const double saved = m.x(j);
        m.x(j) = saved + 1e-4 * (1.0 + std::fabs(saved));
        const std::vector<double> perturbed = Derivatives();
        m.x(j) = saved;
        for (int i = 0; i < 59; ++i)
            if (perturbed[i] != base[i]) {
                EXPECT_TRUE(pattern.count({i, j})) << "der[" << i << "] depends on x[" << j << "]";
            }
    }
}

// No trap anywhere on the plausible set: speeds at rest, small and large,
// forwards and backwards; sampled mesh torques of either sign, equal ones
// (collinear forces) and none.
TEST_F(DerivativeRuns, SweepOverThePlausibleSetNeverTraps) {
    Prepare(Profile::Plausible);
    const double speeds[] = {0.0, 1e-9, -1e-9, 0.5, -0.5, 150.0, -150.0, 1100.0};
    const double torques[] = {0.0, 250.0, -250.0, 1900.0};
    int runs = 0;
    m.base().sampleHits[0] = 1;  // the first pass of a sample instant takes the held torques
    for (double input : speeds)
        for (double even : speeds)
            for (double odd : {0.0, -150.0, 600.0})
                for (double torque : torques) {
                    m.x(1) = m.x(0) = input;
                    m.x(2) = even;
                    m.x(3) = odd;
                    m.u(14) = odd / 4;
                    for (int j = 0; j < 11; ++j) m.base().pre.reals[2 * j] = j % 2 ? torque : -torque;
                    for (int k : {44, 41, 38, 35, 32, 29, 26, 23, 49, 47, 48}) m.x(k) = torque / 10;
                    ASSERT_EQ(Run(), 0) << input << " " << even << " " << odd << " " << torque << " "
                                        << ::testing::PrintToString(Messages());
                    ++runs;
                }
    EXPECT_EQ(runs, 8 * 8 * 3 * 4);
}

TEST_F(DerivativeRuns, ManyCallsLeaveTheStatementMemoryAsItWas) {
    Prepare(Profile::Plausible);
    m.x(2) = 40.0;
    ASSERT_EQ(Run(), 0);
    MemoryContext& memory = m.workspace()->statementMemory;
    const MemoryContext before = memory;
    for (int i = 0; i < 20000; ++i) ASSERT_EQ(m.slots().ComputeDerivatives(m.handle(), m.workspace()), 0);
    EXPECT_EQ(std::memcmp(&before, &memory, sizeof memory), 0);
}

// The whole path: initialisation, the consistent initial values, the event
// iteration at the start, and 100 communication steps of 10 ms with constant
// inputs from rest.
std::string LogText(const model_kit::ModelInstance& m) {
    std::string all;
    for (const model_kit::Logged& l : m.log()) all += l.category + ": " + l.text + "\n";
    return all;
}

TEST_F(DerivativeRuns, OneSecondFromRestThroughTheBdfSolver) {
    m.LoadProfile(Profile::Plausible);
    SimulationInstance* sim = m.instance();
    for (int k = 0; k < 21; ++k) m.u(k) = 0.0;
    m.u(0) = 50.0;     // motor torque demand
    m.u(1) = 20.0;     // K0 capacity
    m.u(3) = 150.0;    // clutch 1 capacity
    m.u(12) = 3e-05;   // oil viscosity
    m.u(15) = 353.15;  // oil temperature
    m.u(16) = 1.5e6;   // line pressure
    m.u(20) = 350.0;   // voltage
    const SimulationSettings settings = kit::TestSettings();
    ApplySettings(sim, &settings);
    ASSERT_EQ(kit::EnterInitialization(sim), 1) << ::testing::PrintToString(m.StoredMessages());
    ASSERT_EQ(kit::ExitInitialization(sim), 1) << LogText(m);
    sim->solvers[0]->phase = BdfPhaseInitialised;
    ASSERT_EQ(InitSolver(sim), 1);
    std::int32_t r = 1;
    int k = 1;
    for (; r == 1 && k <= 100; ++k) r = BdfAdvanceToCommunicationPoint(0, sim, k * 0.01);
    // Every step advances (1); the last one reaches the stop time, 1 s (0).
    EXPECT_EQ(k - 1, 100) << LogText(m);
    EXPECT_EQ(r, 0) << LogText(m);
    EXPECT_NEAR(m.base().time, 1.0, 1e-12);
    for (int k = 0; k < 59; ++k) EXPECT_TRUE(std::isfinite(m.x(k))) << k;
    EXPECT_GT(m.x(1), 0.0);  // the rotor turns under the motor's torque
    TerminateSimulation(sim);
}

}  // namespace
