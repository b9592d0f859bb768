// The unit's power balance: what the flywheel torque, the motor and the
// drive shaft put in equals the rate of change of the kinetic energy plus
// every loss, at operating points with the loss lags settled and every
// relative speed outside the smoothing bands of its sign function, on the
// plausible data set (whose loss tables oppose the motion, as real ones do).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "DerivativeFixture.h"

namespace {

using derivative_kit::DerivativeTest;
using model_kit::Profile;

struct OperatingPoint {
    const char* name;
    double flywheel, rotor, even, odd;  // x[0] to x[3], rad/s
    double wheel;                       // u[14], the drive-shaft speed
    double motorTorque, flywheelTorque; // x[5], u[13]
};

const OperatingPoint Points[] = {
    {"LaunchSlipping", 80.0, 100.0, 60.0, 140.0, 20.0, 50.0, 40.0},
    {"Regenerating", 20.0, 50.0, 80.0, 30.0, 8.0, -120.0, 0.0},
    {"Backwards", -60.0, -30.0, -45.0, -10.0, -5.0, -20.0, -15.0},
    {"Fast", 350.0, 400.0, 420.0, 380.0, 45.0, 200.0, 160.0},
};

// Loss lags: the synchroniser torques, the gear sets' and stages' loss torques.
const int LossLags[] = {45, 42, 39, 36, 33, 30, 27, 24, 44, 41, 38, 35, 32, 29, 26, 23, 49, 47, 48};

class PowerBalance : public DerivativeTest, public ::testing::WithParamInterface<OperatingPoint> {
protected:
    // The operating point with every loss lag at its target.
    void Settle() {
        Prepare(Profile::Plausible);
        const OperatingPoint& p = GetParam();
        m.x(0) = p.flywheel;
        m.x(1) = p.rotor;
        m.x(2) = p.even;
        m.x(3) = p.odd;
        m.x(5) = p.motorTorque;
        m.u(13) = p.flywheelTorque;
        m.u(14) = p.wheel;
        m.x(4) = 0.5;     // the drive shaft twisting
        m.x(56) = 0.001;
        m.x(9) = 30.0;    // K0 capacity
        m.x(10) = 100.0;  // clutch capacities
        m.x(11) = 80.0;
        m.x(12) = 0.9 * p.rotor;  // derivative filters: the motions accelerate
        m.x(13) = 0.0;
        m.x(22) = 1.5e6;  // line pressure
        m.x(58) = 1500.0;
        for (int k = 0; k < 8; ++k) m.x(46 - 3 * k) = 10.0 + 5.0 * k;  // synchroniser forces
        for (int it = 0; it < 60; ++it) {
            ASSERT_EQ(Run(), 0) << ::testing::PrintToString(Messages());
            for (int k : LossLags) m.x(k) += m.der(k) / 100.0;
        }
        ASSERT_EQ(Run(), 0);
        for (int k : LossLags) ASSERT_LT(std::fabs(m.der(k)), 1e-9) << "x[" << k << "] not settled";
        ASSERT_EQ(m.Call(&ModelInterface::ComputeOutputs), 0);
    }
    double V(int k) { return m.v(k); }
};

TEST_P(PowerBalance, InputEqualsKineticEnergyRateAndLosses) {
    Settle();
    const double output = V(2889);  // the gearbox output speed
    // Power in: flywheel torque, motor torque on the rotor, drive-shaft torque on the output.
    const double in = m.u(13) * m.x(0) + m.x(5) * m.x(1) + -V(1165) * output;
    // Inertias times speed times acceleration: flywheel 0.4, rotor 0.001,
    // even and odd shafts and gearbox output 0.01 each, and the 0.01 of the
    // prescribed input and output motions at their estimated accelerations.
    const double kinetic = 0.4 * m.x(0) * V(2800) + 0.001 * m.x(1) * V(2802) + 0.01 * m.x(2) * V(2882) +
                           0.01 * m.x(3) * V(2885) + 0.01 * output * V(2892) + 0.01 * m.x(1) * V(2884) +
                           0.01 * output * V(2887);
    // Losses: the K0 clutch, the oil pump (its torque against the input
    // speed), the starting device and the gearbox heat flows.
    const double k0 = V(16) * (m.x(1) - m.x(0));
    const double pump = -V(494) * V(2883);
    const double losses = k0 + pump + V(3) + V(1);
    const double scale = std::fabs(in) + std::fabs(kinetic) + std::fabs(losses);
    EXPECT_NEAR(in, kinetic + losses, 1e-9 * scale)
        << "in " << in << " kinetic " << kinetic << " losses " << losses;
    // Every element dissipates.
    EXPECT_GE(k0, 0.0);
    EXPECT_GE(pump, 0.0);
    for (int k = 1383; k <= 1420; ++k) EXPECT_GE(V(k), 0.0) << "v[" << k << "]";
    // The clutches dissipate through their own torques and slips.
    EXPECT_GE(V(434) * (m.x(1) - m.x(2)), 0.0);
    EXPECT_GE(V(446) * (m.x(1) - m.x(3)), 0.0);
    EXPECT_NEAR(V(3), V(1416) + V(1415) + V(1417) + V(1418) + V(1419) + V(1420), 1e-12 * V(3));
}

INSTANTIATE_TEST_SUITE_P(Points, PowerBalance, ::testing::ValuesIn(Points),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
