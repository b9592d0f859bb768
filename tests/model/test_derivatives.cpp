// ComputeDerivatives of the real model: the stores, the relations and
// limiters, the sampled holds, the families' edge values, and the write set.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "DerivativeFixture.h"
#include "model/DerivativeFamilies.h"
#include "model/ModelData.h"

namespace {

using derivative_kit::DerivativeTest;
using model_kit::Profile;

// Each run test fills states, inputs or stored values of a model instance, evaluates the model and
// compares the variables and derivatives it leaves behind with expected ones. Prepare comes first
// and picks the table data: the plausible profile for physical cases, the affine one where a stack
// value has to be computable by hand. Many expected values are built from other variables of the
// same run, so a check isolates one equation rather than the chain before it. The gear-loss
// limiter test also calls its block directly, and the last test only compares static tables.
class Derivatives : public DerivativeTest {};

TEST_F(Derivatives, WritesExactlyItsVariablesAndReadsNoneBeforeWriting) {
    Prepare(Profile::Plausible);
    for (int k = 0; k < 59; ++k) m.x(k) = 0.01 * (k + 1);
    m.u(0) = 40.0;
    m.u(14) = 3.0;
    const int n = m.base().sizes.nRealVariables;
    std::vector<double> first(n), second(n);
    // Two runs with different fill values separate two questions. What no longer holds the
    // sentinel was written, and a variable computed from one not yet written would carry the
    // sentinel along and differ between the runs.
    for (double sentinel : {-7.5e300, 3.25e299}) {
        for (int k = 0; k < n; ++k) m.v(k) = sentinel;
        ASSERT_EQ(Run(), 0) << ::testing::PrintToString(Messages());
        std::vector<double>& out = sentinel < 0 ? first : second;
        int changed = 0;
        for (int k = 0; k < n; ++k) {
            out[k] = m.v(k);
            // A result that happened to equal the sentinel would count as unwritten, hence the
            // absurdly large fill values.
            changed += m.v(k) != sentinel;
        }
        EXPECT_EQ(changed, 905);
    }
    for (int k = 0; k < n; ++k)
        if (first[k] != -7.5e300) {
            // Compares bits, so 0.0 against -0.0 counts as a difference. Variables left alone in
            // the first run are skipped, because they hold a different sentinel in each run.
            EXPECT_EQ(std::memcmp(&first[k], &second[k], sizeof(double)), 0) << "v[" << k << "]";
        }
}


TEST_F(Derivatives, CopiesStatesAndInputsIntoTheirDerivatives) {
    Prepare(Profile::Plausible);
    // Five different values, all exact in binary, so that a mixed-up index shows and the
    // comparisons can demand equality.
    const double states[5] = {1.5, -2.25, 0.75, 3.5, -0.125};
    for (int k = 0; k < 5; ++k) m.x(k) = states[k];
    m.u(14) = 4.5;
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(m.der(6), m.x(0));
    EXPECT_EQ(m.der(8), m.x(1));
    EXPECT_EQ(m.der(50), m.x(2));
    EXPECT_EQ(m.der(51), m.x(3));
    EXPECT_EQ(m.der(56), m.x(4));
    EXPECT_EQ(m.der(52), m.x(1));
    EXPECT_EQ(m.der(55), m.u(14));
    // With these values 4.5 - (-0.125) = 4.625.
    EXPECT_EQ(m.der(53), m.u(14) - m.x(4));
    // The lags: time constants 0.01 s, 0.02 s (K0 capacity), 0.05 s (bearing loads).
    EXPECT_EQ(m.der(9), (m.u(1) - m.x(9)) * 50);
    // v[458] is read from the same run, so this checks the lag alone and not how its input came
    // about.
    EXPECT_EQ(m.der(14), (m.v(458) - m.x(14)) * 20);
    EXPECT_EQ(m.der(57), (m.u(18) - m.x(57)) * 100);
    EXPECT_EQ(m.der(0), (m.u(13) + m.v(16)) * 2.5);
}

// u[2] feeds clutch 2 (v[1061], crossings 49/50), u[3] clutch 1 (v[1060], 47/48).
TEST_F(Derivatives, ClutchCapacityLimiters) {
    Prepare(Profile::Plausible);
    // Indices, not values: the input in u, the two crossings of the limiter, and the output in v.
    struct Limiter {
        int input, upper, lower, output;
    };
    struct Case {
        double value, expected;
        // The lower relation is looked at only when the upper one does not hold. At 600 the output
        // is already settled at 500 and the lower crossing stays unevaluated.
        bool lowerEvaluated;
    };
    for (Limiter l : {Limiter{2, 49, 50, 1061}, Limiter{3, 47, 48, 1060}}) {
        // Exactly 500 is not above the limit, so it goes on to the lower relation and passes
        // through unchanged.
        for (Case c : {Case{600, 500, false}, Case{-5, 0, true}, Case{200, 200, true}, Case{500, 500, true}}) {
            // Both inputs go back to 100 so that the other clutch stays between its limits while
            // one is tested.
            m.u(2) = m.u(3) = 100;
            m.u(l.input) = c.value;
            // Cleared by hand, since runs for the other clutch evaluate this crossing too. A 1
            // found below then comes from the run that follows.
            m.base().zeroCrossings.pending[l.lower] = 0;
            ASSERT_EQ(Run(), 0);
            EXPECT_EQ(m.v(l.output), c.expected) << l.input << " " << c.value;
            EXPECT_EQ(Active(l.upper), 1);
            EXPECT_EQ(Pending(l.upper), 1);
            EXPECT_EQ(Active(l.lower), c.lowerEvaluated ? 1 : 0) << c.value;
            EXPECT_EQ(Pending(l.lower), c.lowerEvaluated ? 1 : 0) << c.value;
            EXPECT_EQ(Sign(l.upper) > 0, c.value > 500);
        }
    }
}

// Affine layers c + k + 0.5 a + 0.25 b: layer k of the S4 stack is v[2035 + k].
TEST_F(Derivatives, ViscositySelectsTheLayers) {
    Prepare(Profile::Affine);
    // Which of crossings 0 to 2 are evaluated shows the branch taken. At 1e-06 crossing 0 holds
    // and crossing 1 is skipped; at exactly 8.5e-06 its strict relation fails, crossing 1 is
    // evaluated, and the result is still layer 1.
    struct Case {
        double viscosity;
        bool evaluated[3];
        int layer;  // 0: between layers
    } cases[] = {
        {1e-06, {true, false, true}, 1},  {5e-05, {true, true, false}, 0}, {1e-04, {true, true, true}, 5},
        {8.5e-06, {true, true, false}, 1}, {7.81e-05, {true, true, true}, 5},
    };
    for (const Case& c : cases) {
        m.u(12) = c.viscosity;
        ASSERT_EQ(Run(), 0) << c.viscosity << ::testing::PrintToString(Messages());
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Active(i), c.evaluated[i] ? 1 : 0) << c.viscosity << " crossing " << i;
        if (c.layer > 0) {
            // For layer 1 this is v[2036], and the drag below uses v[1956]. Equality is exact
            // because the chosen layer must come through without rounding.
            EXPECT_EQ(m.v(976), m.v(2035 + c.layer)) << c.viscosity;
            EXPECT_EQ(m.v(46), m.v(1955 + c.layer)) << c.viscosity;  // clutch 2 drag
        } else {
            // v[2039] and v[2040] are layers 4 and 5. The affine data makes each layer 1 larger
            // than the one before, so an interpolated value lies strictly between them.
            EXPECT_GT(m.v(976), m.v(2039));
            EXPECT_LT(m.v(976), m.v(2040));
        }
    }
}

TEST_F(Derivatives, MotorTorqueFollowsTheLimitedDemand) {
    Prepare(Profile::Plausible);
    m.x(1) = 100.0;  // rotor speed
    m.x(5) = 12.0;
    // Zero counts as motoring. The two huge demands are there to run into the limits, the small
    // ones to stay within them where the limits allow.
    for (double demand : {0.0, 30.0, 1e6, -30.0, -1e6}) {
        m.u(0) = demand;
        ASSERT_EQ(Run(), 0);
        const double motoring = m.v(1187), regeneration = m.v(1184);
        // The signs matter for the expected target: a negative motoring limit would turn even a
        // demand of 0 into a braking torque.
        ASSERT_GE(motoring, 0.0);
        ASSERT_LE(regeneration, 0.0);
        const double target = demand >= 0 ? std::min(demand, motoring) : std::max(demand, regeneration);
        EXPECT_EQ(m.iv(265), demand >= 0 ? 1 : 0) << demand;
        EXPECT_EQ(m.v(1191), target) << demand;
        // For demand 0 the target is 0 and the rate is (0 - 12) * 100 = -1200.
        EXPECT_EQ(m.der(5), (target - m.x(5)) * 100) << demand;
    }
}

TEST_F(Derivatives, K0ClutchTorqueOverTheSpeedDifference) {
    Prepare(Profile::Plausible);
    m.x(9) = 80.0;
    m.x(0) = 50.0;
    struct Case {
        // The factor is linear up to a difference of 0.2 and stays at 1 or -1 beyond it: 0.05 /
        // 0.2 = 0.25, which gives a torque of 20.
        double difference, factor;
    } cases[] = {{0, 0}, {-0.2, -1}, {-3, -1}, {0.2, 1}, {3, 1}, {-0.1, -0.5}, {0.05, 0.25}};
    for (Case c : cases) {
        m.x(1) = m.x(0) + c.difference;
        ASSERT_EQ(Run(), 0);
        // A tolerance is needed because adding the difference to 50 and subtracting again does not
        // return it exactly.
        EXPECT_NEAR(m.v(16), c.factor * 80.0, 1e-9) << c.difference;
        // The same torque that der[0] adds on the other side of the clutch is taken off here.
        EXPECT_EQ(m.v(24), m.x(5) - m.v(16));
    }
}

TEST_F(Derivatives, ClutchTorqueIsCapacityTimesASteepSign) {
    Prepare(Profile::Plausible);
    m.x(10) = 300.0;
    m.x(11) = 200.0;
    m.x(1) = 10.0;
    m.x(3) = 10.0;           // clutch 2: no slip
    m.x(2) = 10.0 - 0.01;    // clutch 1: slip -0.01 rad/s
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(m.v(446), 0.0);
    // The slip of -0.01 becomes +3.5 inside the tangent, a slope of 350 with the sign reversed, so
    // the torque is about 299.5 out of 300.
    EXPECT_DOUBLE_EQ(m.v(434), 300.0 * std::tanh(3.5));
}

TEST_F(Derivatives, PreloadsAndBearingForcesAtRest) {
    Prepare(Profile::Plausible);
    ASSERT_EQ(Run(), 0) << ::testing::PrintToString(Messages());
    EXPECT_NEAR(m.v(415), 4056.62, 1e-9);
    EXPECT_NEAR(m.v(402), 6999.98, 1e-9);
    EXPECT_NEAR(m.v(383), 8333.28, 1e-9);
    EXPECT_EQ(m.v(414), m.v(415));
    EXPECT_EQ(m.v(401), m.v(402));
    EXPECT_EQ(m.v(382), m.v(383));
    // At rest every mesh factor is 0, and so is every force, angle and resultant.
    for (const gearbox::ForceMagnitude& f : gearbox::ForceMagnitudes) {
        // Checked first and fatally, because F is expected to be 0 only on account of these three
        // factors.
        ASSERT_EQ(m.v(f.k1), 0.0);
        ASSERT_EQ(m.v(f.k2), 0.0);
        ASSERT_EQ(m.v(f.k3), 0.0);
        EXPECT_EQ(m.v(f.F), 0.0) << f.F;
    }
    for (int k : {422, 421, 390, 389, 424, 423, 409, 408, 388, 387, 371, 370, 407, 406, 373, 372, 460, 458, 468, 472,
                  417, 416, 362, 361, 386, 405, 420, 2913, 2933, 2922})
        EXPECT_EQ(m.v(k), 0.0) << k;
    // With the mesh forces gone, only the preload is left in each of these six loads, so they
    // equal the preloads exactly.
    EXPECT_EQ(m.v(464), m.v(383));
    EXPECT_EQ(m.v(462), m.v(382));
    EXPECT_EQ(m.v(466), m.v(402));
    EXPECT_EQ(m.v(470), m.v(401));
    EXPECT_EQ(m.v(419), m.v(415));
    EXPECT_EQ(m.v(418), m.v(414));
    EXPECT_EQ(m.v(2899), 1000.0);  // D = 0 gives q = 1000
}

// The pair of input-shaft angles shares one hyperbolic tangent, that of v[363].
TEST_F(Derivatives, InputShaftAnglesShareTheTangentOfTheSecondSum) {
    Prepare(Profile::Plausible);
    // Without the hit the torques placed in pre.reals would not be taken over, and every force
    // would stay 0.
    m.base().sampleHits[0] = 1;
    // Unequal sizes and mixed signs (-40, 80, 120, -160 and so on) keep the two sums apart.
    for (int j = 0; j < 8; ++j) m.base().pre.reals[2 * j] = 40.0 * (j + 1) * (j % 3 ? 1 : -1);
    ASSERT_EQ(Run(), 0) << ::testing::PrintToString(Messages());
    // Guards the test itself: with equal tangents the next check could not tell which sum was
    // used.
    ASSERT_NE(std::tanh(m.v(363)), std::tanh(m.v(364)));
    EXPECT_EQ(m.v(2935), std::tanh(m.v(363)));
    // The tangent is shared but the reciprocal is not; it is taken from v[364]. The 0.001 keeps it
    // finite for a zero sum.
    EXPECT_EQ(m.v(2934), 1 / (std::fabs(m.v(364)) + 0.001));
    EXPECT_NE(m.v(373), 0.0);
}

// The comparison with 0.0 holds for both zeros, so the sign bit has to decide.
bool NegativeZero(double a) { return a == 0.0 && std::signbit(a); }

TEST_F(Derivatives, GearLossAtRestDecaysToZero) {
    Prepare(Profile::Plausible);
    for (const gearbox::GearLoss& g : gearbox::GearLosses) m.x(g.lossState) = 2.0;
    ASSERT_EQ(Run(), 0);
    for (const gearbox::GearLoss& g : gearbox::GearLosses) {
        EXPECT_EQ(m.v(g.nm), 0.0) << g.name;
        EXPECT_EQ(m.v(g.nL), 1e-06) << g.name;
        EXPECT_EQ(m.v(g.r), 0.0) << g.name;
        // The torque is the negated product of loss and sign factor, and negating 0.0 gives -0.0.
        EXPECT_TRUE(NegativeZero(m.v(g.T))) << g.name;
        // The lag drives the state to the torque: (0 - 2) * 100 = -200.
        EXPECT_EQ(m.v(g.lagRate), -200.0) << g.name;
        EXPECT_EQ(Active(g.speedLower), 1) << g.name;
    }
}

// The loss limiter and the sign factor of one block, on chosen stack inputs.
TEST_F(Derivatives, GearLossLimitsTheStackValueAndGivesItTheSpeedsSign) {
    Prepare(Profile::Affine);
    m.u(12) = 1e-06;  // layer 1: c + 1 + 0.5 Mm + 0.25 nm
    ASSERT_EQ(Run(), 0);
    const gearbox::GearLoss& g = gearbox::GearLosses[gearbox::MeshS4];
    // Solves the layer 1 formula for c, the constant of this stack, from the values the first run
    // left.
    const double c = m.v(gearbox::LayeredStacks[g.stack].firstLayerVariable) - 1 - 0.5 * m.v(g.Mm) - 0.25 * m.v(g.nm);
    struct Case {
        double stack, limited;
    } cases[] = {{1500, 1000}, {-40, 0}, {400, 400}};
    for (Case k : cases) {
        for (double rpm : {20000.0, -20000.0, 3000.0}) {
            // Calls the loss block alone, so the speed, its limited value and the sign factor it
            // reads must be set up here first.
            ASSERT_EQ(gearbox::RunFramed(m.handle(), gearbox::FrameMode::TrapsOn, [&] {
                          gearbox::Equations e(m.handle(), m.workspace());
                          e.v[g.n] = rpm;
                          e.v[g.nm] = gearbox::mag(rpm);
                          e.LimiterCrossings(g.speedUpper, g.speedLower, e.v[g.nm], 1e-06, 10000);
                          e.v[g.nL] = e.LimiterOutput(g.speedUpper, g.speedLower, e.v[g.nm], 1e-06, 10000);
                          e.v[g.r] = e.v[g.n] / e.v[g.nL];
                          // Inverts the layer 1 formula so that the stack yields the wanted value.
                          // For 400 at 3000 rpm the speed term is 750, and Mm becomes (400 - c -
                          // 751) / 0.5.
                          e.v[g.Mm] = (k.stack - c - 1 - 0.25 * e.v[g.nm]) / 0.5;
                          gearbox::GearLossLag(e, g);
                      }),
                      0);
            EXPECT_NEAR(m.v(g.P), k.stack, 1e-9);
            EXPECT_EQ(m.v(g.PL), k.limited) << k.stack;
            // above 10000 rpm the sign factor exceeds 1
            const double r = std::fabs(rpm) > 10000 ? rpm / 10000 : (rpm > 0 ? 1 : -1);
            EXPECT_EQ(m.v(g.r), r);
            // At 20000 rpm and a stack value of 1500 the torque is -(1000 * 2) = -2000.
            EXPECT_EQ(m.v(g.T), -(k.limited * r));
        }
    }
}

TEST_F(Derivatives, SynchroniserWithoutSlipAndWithASettledForce) {
    Prepare(Profile::Plausible);
    m.u(4) = 100.0;
    // The force state already equals its input, so its rate must be exactly 0.
    m.x(46) = 100.0;
    m.x(45) = 5.0;
    ASSERT_EQ(Run(), 0);
    const gearbox::SynchroSet& s4 = gearbox::SynchroSets[0];
    // Makes sure that row 0 is the set fed by u[4] and x[46] before its numbers are checked.
    EXPECT_STREQ(s4.name, "S4/G4");
    EXPECT_EQ(m.v(s4.F5), 500.0);
    EXPECT_EQ(m.v(s4.forceRate), 0.0);
    EXPECT_EQ(m.v(s4.sT), 500.0 + m.v(s4.sD));
    for (const gearbox::SynchroSet& s : gearbox::SynchroSets) {
        // All shaft speeds are 0 here, so no set has slip or friction torque, and each torque
        // state can only decay.
        EXPECT_EQ(m.v(s.dw), 0.0) << s.name;
        EXPECT_EQ(m.v(s.sTq), 0.0) << s.name;
        EXPECT_EQ(m.v(s.nTq), 0.0) << s.name;
        EXPECT_EQ(m.v(s.torqueRate), -100.0 * m.x(s.torqueState)) << s.name;
    }
}

TEST_F(Derivatives, SampledHoldsChangeInTheFirstPassOfASampleInstantOnly) {
    Prepare(Profile::Plausible);
    for (int j = 0; j < 11; ++j) {
        // The even slot holds the value to sample, the odd one the value held so far. Opposite
        // signs show which was taken.
        m.base().pre.reals[2 * j] = 10.0 + j;
        m.base().pre.reals[2 * j + 1] = -1.0 - j;
        // 7 is neither 0 nor 1, so a start flag that was kept can be told from one that was
        // written.
        m.base().pre.ints[j] = 7;
    }
    struct Case {
        int hit, preFlag;
        double time;
        bool sampled;
        int startFlag;
    } cases[] = {{0, 0, 0.0, false, 7}, {1, 0, 0.0, true, 1}, {1, 0, 0.01, true, 0}, {1, 1, 0.0, false, 7}};
    for (Case c : cases) {
        m.base().sampleHits[0] = c.hit;
        m.base().time = c.time;
        // Sampling needs a hit now and a previous flag of 0, which is why the last case, a hit
        // with the flag already 1, keeps the old values.
        for (int j = 0; j < 11; ++j) m.base().pre.ints[11 + 2 * j] = m.base().pre.ints[12 + 2 * j] = c.preFlag;
        ASSERT_EQ(Run(), 0);
        for (int j = 0; j < 11; ++j) {
            EXPECT_EQ(m.d(2 * j + 1), c.sampled ? 10.0 + j : -1.0 - j) << j;
            EXPECT_EQ(m.di(j), c.startFlag) << j;
            // Both flags follow the hit even when nothing is sampled.
            EXPECT_EQ(m.di(11 + 2 * j), c.hit);
            EXPECT_EQ(m.di(12 + 2 * j), c.hit);
        }
    }
}

// A hysteresis offset that keeps the lower speed relation from holding at
// rest picks the pass-through branch at nm = 0; the divisor stays 1e-06.
TEST_F(Derivatives, SpeedLimiterNeverDividesByAZeroSpeed) {
    Prepare(Profile::Plausible);
    ZeroCrossingState& z = m.base().zeroCrossings;
    for (const gearbox::GearLoss& g : gearbox::GearLosses) {
        z.active[g.speedLower] = 1;  // keeps the offset
        // At rest the shifted difference is 0 - 1e-06 + 2e-06 = 1e-06, which is positive, so the
        // relation does not hold.
        z.epsilon[g.speedLower] = 2e-06;
    }
    ASSERT_EQ(Run(), 0) << ::testing::PrintToString(Messages());
    for (const gearbox::GearLoss& g : gearbox::GearLosses) {
        // Shows that the offset really moved the relation; otherwise this would only repeat the
        // ordinary case at rest.
        EXPECT_GT(Sign(g.speedLower), 0) << g.name;
        EXPECT_EQ(m.v(g.nL), 1e-06) << g.name;
        EXPECT_EQ(m.v(g.r), 0.0) << g.name;
    }
}

// The families' rows come from separate tables; where two of them name the
// same thing they must agree.
TEST(DerivativeFamilies, RowsAgreeAcrossFamilies) {
    using namespace gearbox;
    // Gives the variable that a state's derivative is copied from, or -1, which matches no
    // variable, when the source is of another kind.
    auto derivativeOf = [](int state) { return DerivativeSources[state].kind == 'v' ? DerivativeSources[state].index : -1; };
    for (int i = 0; i < SynchroSetCount; ++i) {
        const SynchroSet& s = SynchroSets[i];
        const GearLoss& g = GearLosses[i];
        EXPECT_STREQ(s.name, g.name);
        EXPECT_EQ(s.lossState, g.lossState) << s.name;
        EXPECT_EQ(s.meshTorque, g.meshTorque) << s.name;
        // The index below is a state number only if the speed comes from x.
        EXPECT_EQ(g.speed.kind, 'x');
        EXPECT_EQ(s.shaft, g.speed.index) << s.name;
        EXPECT_EQ(derivativeOf(g.lossState), g.lagRate) << s.name;
        EXPECT_EQ(derivativeOf(s.torqueState), s.torqueRate) << s.name;
        EXPECT_EQ(derivativeOf(s.forceState), s.forceRate) << s.name;
        // the three lags of a set are consecutive states: loss, torque, force
        EXPECT_EQ(s.torqueState, g.lossState + 1);
        EXPECT_EQ(s.forceState, g.lossState + 2);
    }
    // These three meshes have a loss lag but no synchroniser set, so the loop above does not reach
    // them.
    for (int mesh : {MeshG9, MeshG10, MeshG11})
        EXPECT_EQ(derivativeOf(GearLosses[mesh].lossState), GearLosses[mesh].lagRate) << GearLosses[mesh].name;
    for (const ForceMagnitude& f : ForceMagnitudes) {
        int owners = 0;
        // Each match adds 1, so a force whose factors fit no mesh, or two of them, fails the check
        // for exactly one owner.
        for (const GearLoss& g : GearLosses)
            owners += f.k1 == g.tab1.factor && f.k2 == g.tab2.factor && f.k3 == g.k3;
        EXPECT_EQ(owners, 1) << "v[" << f.F << "]";
    }
    // The sampled hold of each mesh: S3/G3 is 0 up to G9 10.
    const char* byHold[11] = {"S3/G3", "S6/G6", "S2/G2", "S5/G5", "S1/G1", "Srev/Grev", "S7/G7", "S4/G4", "G10", "G11", "G9"};
    // The position in byHold is the hold number, so a mesh mapped to another mesh's hold shows up
    // by name.
    for (const GearLoss& g : GearLosses) {
        EXPECT_STREQ(byHold[HoldOf(g)], g.name);
        EXPECT_EQ(g.held, g.meshTorque + 1);
    }
}

}  // namespace
