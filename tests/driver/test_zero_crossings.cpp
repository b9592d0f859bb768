// Zero-crossing signs, event detection and hysteresis epsilons.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "driver/ZeroCrossings.h"
#include "kit/FixtureModel.h"
#include "kit/FixtureRun.h"

namespace {

using kit::FixtureModel;

// Checks how the sign of a relation's operand difference is found, when a change of sign counts as
// an event and how a small offset delays the next change. A test passes its relations to Make,
// which creates the instance and resets the zero-crossing state. It then sets old signs, operands
// or switches directly in that state and calls the function under test. An evaluation stores the
// value and new sign, detection compares with the old sign, and the epsilon update uses the old
// sign and operands for the next evaluation.
struct ZeroCrossingFixture : ::testing::Test {
    FixtureModel model;
    SimulationInstance* sim = nullptr;
    PartitionInstance* p = nullptr;

    // The relations have to be added before creation, which sizes the arrays from the model. The
    // partition is then reset, so that each test starts from the same signs, epsilons and counts.
    void Make(std::vector<std::pair<std::int32_t, std::int32_t>> rows) {  // {kind, eventFlag}
        for (auto [kind, flag] : rows) model.AddZeroCrossing(kind, flag);
        sim = model.Create();
        ASSERT_NE(sim, nullptr);
        kit::ApplyTestSettings(sim, kit::TestSettings());
        p = sim->handles[0].ownPartition;
        ResetZeroCrossings(p);
    }
    void TearDown() override { FreeSimulationInstance(sim); }
    // Goes through the partition pointer, so it may be used only after Make has succeeded.
    ZeroCrossingState& z() { return p->zeroCrossings; }
};

TEST_F(ZeroCrossingFixture, SignCodesFromTheTable) {
    Make({{RelationLess, 1}, {RelationLessEqual, 1}, {RelationGreater, 1}, {RelationGreaterEqual, 1},
          {4, 1}, {5, 1}, {7, 1}, {RelationGreater, 0}});
    // The code joins direction and strictness: positive for the greater relations, negative for
    // the less ones, with magnitude 2 for strict and 1 for not strict. Other kinds give 0, and a
    // relation without event detection gives 3.
    const std::int32_t expected[] = {-2, -1, 2, 1, 0, 0, 0, 3};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(z().relation[i], expected[i]) << i;
}

// At exact equality with epsilon 0 the relation kind decides, also for relations
// without event detection: the sign is the side on which the relation keeps its value.
TEST_F(ZeroCrossingFixture, SignAtExactEquality) {
    Make({{RelationGreaterEqual, 1}, {RelationGreater, 1}, {RelationLess, 1}, {RelationLessEqual, 1}, {4, 1},
          {RelationGreaterEqual, 0}, {RelationGreater, 0}, {RelationLess, 0}, {RelationLessEqual, 0}, {4, 0}});
    // For 3.0 against 3.0, ">" is false, as it is for a negative difference, so its sign is -1.
    // "<" is also false, but as for a positive difference, so its sign is 1.
    const std::int32_t expected[] = {1, -1, 1, -1, 0, 1, -1, 1, -1, 0};
    for (int i = 0; i < 10; ++i) {
        ZeroCrossing(3.0, 3.0, i, p);
        EXPECT_EQ(z().newSign[i], expected[i]) << i;
        // The sign is worked out again from the stored value and must agree with the one the
        // evaluation returned through newSign.
        EXPECT_EQ(ZeroCrossingSign(p, i), expected[i]);
    }
}

TEST_F(ZeroCrossingFixture, NaNKeepsTheOldSign) {
    Make({{RelationGreater, 1}});
    // The old sign is set to a value that a NaN could not produce by comparison, which shows that
    // it was carried over.
    z().oldSign[0] = -1;
    ZeroCrossing(std::nan(""), 0.0, 0, p);
    EXPECT_EQ(z().newSign[0], -1);
    // An inactive function takes its old sign from the operands first (NaN gives 0).
    z().active[0] = 0;
    ZeroCrossing(std::nan(""), 0.0, 0, p);
    EXPECT_EQ(z().oldSign[0], 0);
}

// Every case of an active function: the value with its offset, the sign the
// sign function gives for it, and the operands kept for the next epsilon.
TEST_F(ZeroCrossingFixture, ValueSignAndOperandsOfAnActiveFunction) {
    Make({{RelationGreater, 1}});
    const double nan = std::nan("");
    struct Case {
        double lhs, rhs, epsilon;
        std::int32_t oldSign, sign;
    } cases[] = {
        {2.0, 1.0, 0.0, -1, 1},   {1.0, 2.0, 0.0, 1, -1},  {1.0, 1.0, 0.0, 1, -1},   // equality: the kind
        {1.0, 1.5, 0.5, -1, -1},  {1.0, 1.5, 0.5, 1, 1},   // 0 beside an offset: the old sign
        {1.0, 1.0, 1e-9, -1, 1},  {1.0, 1.0, -1e-9, 1, -1}, {nan, 0.0, 0.0, 1, 1},  {0.0, nan, 0.0, -1, -1},
        {-0.0, 0.0, 0.0, 1, -1},
    };
    for (const Case& c : cases) {
        // The function must be active, because an inactive one first replaces its old sign from
        // the operands and the prepared sign would be lost.
        z().active[0] = 1;
        z().epsilon[0] = c.epsilon;
        z().oldSign[0] = c.oldSign;
        ZeroCrossing(c.lhs, c.rhs, 0, p);
        const double value = (c.lhs - c.rhs) + c.epsilon;
        // Bytes are compared because NaN is not equal to itself, and because == cannot tell -0.0
        // from 0.0. In the last row, -0.0 less 0.0 plus 0.0 gives a positive zero.
        EXPECT_TRUE(std::memcmp(&z().values[0], &value, sizeof value) == 0) << c.lhs << " " << c.rhs;
        EXPECT_EQ(z().newSign[0], c.sign) << c.lhs << " " << c.rhs << " " << c.epsilon;
        EXPECT_EQ(z().newSign[0], ZeroCrossingSign(p, 0));
        EXPECT_TRUE(std::memcmp(&z().lhs[0], &c.lhs, sizeof c.lhs) == 0);
        EXPECT_TRUE(std::memcmp(&z().rhs[0], &c.rhs, sizeof c.rhs) == 0);
        EXPECT_EQ(z().epsilon[0], c.epsilon);  // left as it was
    }
}

TEST_F(ZeroCrossingFixture, NoEventFunctionKeepsActiveAndNeverFires) {
    Make({{RelationGreater, 0}, {RelationGreater, 1}});
    z().active[0] = 1;
    // Neither function is marked as evaluated in this pass. The commit carries the pending flag
    // over to the active flag only for the function with event detection.
    z().pending[0] = 0;
    z().pending[1] = 0;
    CommitZeroCrossingActivation(p);
    EXPECT_EQ(z().active[0], 1);  // code 3 keeps its flag
    EXPECT_EQ(z().active[1], 0);  // not evaluated in the pass: leaves the sign tests
    z().active[1] = 1;
    z().oldSign[1] = -1;  // function 1 at 0 has sign -1: unchanged
    z().oldSign[0] = -1;
    // The value is positive against an old sign of -1, so the sign does change. No event may come
    // of it, because this function has no event detection.
    z().values[0] = 5.0;
    EXPECT_FALSE(DetectZeroCrossingEvent(p));
    EXPECT_EQ(z().oldSign[0], 1);  // the sign is stored all the same
}

// Both functions change from -1 to 1 in one call. The crossing count rises for the first alone,
// while both old signs are updated, so a second test right afterwards finds no change.
TEST_F(ZeroCrossingFixture, DetectCountsOnlyTheFirstChangeButStoresAll) {
    Make({{RelationGreater, 1}, {RelationGreater, 1}});
    z().oldSign[0] = z().oldSign[1] = -1;
    z().values[0] = z().values[1] = 1.0;
    EXPECT_TRUE(DetectZeroCrossingEvent(p));
    EXPECT_EQ(z().crossings[0], 1);
    EXPECT_EQ(z().crossings[1], 0);
    EXPECT_EQ(z().oldSign[0], 1);
    EXPECT_EQ(z().oldSign[1], 1);
    EXPECT_EQ(ZeroCrossingSignChanged(p), 0);
}

TEST_F(ZeroCrossingFixture, HysteresisEpsilons) {
    Make({{RelationGreater, 1}, {RelationGreaterEqual, 1}, {RelationLess, 1}});
    p->context.hysteresisOn = 1;
    p->context.eventMode = 0;
    // Scaling by the operands is switched off, so the expected offsets are the bare epsilon with a
    // sign.
    sim->settings.scaleEpsilon = 0;
    struct Row {
        std::int32_t fn, oldSign;
        double expected;
    } rows[] = {
        {0, 1, 1e-10}, {0, 0, -1e-10}, {0, -1, -1e-10},  // ">": +1 only above
        {1, 0, 1e-10}, {1, -1, -1e-10},                  // ">=": +1 from 0 up
        {2, 0, 1e-10}, {2, -1, -1e-10},                  // "<" like ">="
    };
    for (const Row& r : rows) {
        // The offset takes the side of the old sign, so that the value has to go past zero by that
        // much before the sign turns. An old sign of 0 is settled by the relation kind.
        z().oldSign[r.fn] = r.oldSign;
        UpdateHysteresisEpsilon(p, r.fn);
        EXPECT_DOUBLE_EQ(z().epsilon[r.fn], r.expected) << r.fn << " " << r.oldSign;
    }
}

TEST_F(ZeroCrossingFixture, GreaterFunctionNeedsToCrossByMoreThanEpsilon) {
    Make({{RelationGreater, 1}});
    p->context.hysteresisOn = 1;
    z().oldSign[0] = 1;
    UpdateHysteresisEpsilon(p, 0);
    // The difference is -0.5e-10 and the offset +1e-10, so the value is still about +0.5e-10 and
    // the sign holds. With 2e-10 in the next call the value is about -1e-10 and the sign turns.
    ZeroCrossing(1.0, 1.0 + 0.5e-10, 0, p);
    EXPECT_EQ(z().newSign[0], 1);
    ZeroCrossing(1.0, 1.0 + 2e-10, 0, p);
    EXPECT_EQ(z().newSign[0], -1);
    EXPECT_DOUBLE_EQ(z().values[0], (1.0 - (1.0 + 2e-10)) + 1e-10);
}

TEST_F(ZeroCrossingFixture, GrowthInEventModeAndScaling) {
    Make({{RelationGreater, 1}});
    p->context.hysteresisOn = 1;
    z().oldSign[0] = 1;
    z().crossings[0] = 7;  // two above the threshold of 5
    z().lhs[0] = 0.5;
    z().rhs[0] = 0.25;
    p->context.eventMode = 1;
    UpdateHysteresisEpsilon(p, 0);
    // Two crossings above the threshold raise the offset from 1e-10 to 1e-8, a factor of 100. The
    // operands are below 1 and add no scaling.
    EXPECT_DOUBLE_EQ(z().epsilon[0], 1e-8);
    p->context.eventMode = 0;
    // Outside event mode the crossing count has no effect, although it is still 7.
    UpdateHysteresisEpsilon(p, 0);
    EXPECT_DOUBLE_EQ(z().epsilon[0], 1e-10);
    z().lhs[0] = 2000.0;
    z().rhs[0] = 1500.0;
    UpdateHysteresisEpsilon(p, 0);
    // The larger magnitude, 2000, scales the offset to 2e-7. Only magnitudes above 1 do so.
    EXPECT_DOUBLE_EQ(z().epsilon[0], 2000.0 * 1e-10);
}

// Scaled by the larger operand magnitude as fmax gives it, NaN operands left out;
// one function at a time and the whole pass alike.
TEST_F(ZeroCrossingFixture, ScalingByTheLargerMagnitudeWithNaNAndInfinities) {
    const double nan = std::nan(""), inf = INFINITY;
    const double pairs[][2] = {{2000.0, -1500.0}, {-3.0, 7.5}, {0.5, 0.25},  {nan, 4.0},  {4.0, nan},
                               {nan, nan},        {-inf, 2.0}, {3.0, 3.0},   {-3.0, 3.0}, {nan, 0.5}};
    const int n = static_cast<int>(sizeof pairs / sizeof pairs[0]);
    Make(std::vector<std::pair<std::int32_t, std::int32_t>>(n, {RelationGreater, 1}));
    p->context.hysteresisOn = 1;
    p->context.eventMode = 0;
    sim->settings.scaleEpsilon = 1;
    for (int i = 0; i < n; ++i) {
        // Alternating old signs cover both directions of the offset in one pass: even functions
        // get a positive one, odd functions a negative one.
        z().oldSign[i] = i % 2 == 0 ? 1 : -1;
        z().lhs[i] = pairs[i][0];
        z().rhs[i] = pairs[i][1];
    }
    UpdateHysteresisEpsilons(p);
    for (int i = 0; i < n; ++i) {
        const double m = std::fmax(std::fabs(pairs[i][0]), std::fabs(pairs[i][1]));
        const double base = (i % 2 == 0 ? 1.0 : -1.0) * sim->settings.epsilon;
        // If both operands are NaN, the magnitude is NaN, the comparison is false and the bare
        // offset remains. With one NaN the other operand decides, so {nan, 4.0} gives a factor of
        // 4. An infinite operand gives an infinite offset.
        const double expected = m > 1.0 ? base * m : base;
        // The result of the whole pass is saved first, because the single update below writes to
        // the same element.
        const double pass = z().epsilon[i];
        UpdateHysteresisEpsilon(p, i);
        // The comparison is bit for bit, so the pass and the single update may not differ even by
        // rounding.
        EXPECT_EQ(std::memcmp(&pass, &expected, sizeof pass), 0) << i << ": " << pass << " " << expected;
        EXPECT_EQ(std::memcmp(&z().epsilon[i], &expected, sizeof pass), 0) << i;
    }
}

TEST_F(ZeroCrossingFixture, HysteresisOffMeansNoEpsilon) {
    Make({{RelationGreater, 1}, {RelationLess, 1}});
    p->context.hysteresisOn = 1;
    // There are two switches, one in the settings and one in the context. Here the setting is off
    // while the context is on, and the old offsets of 3.0 must still be set to zero.
    sim->settings.hysteresis = 0;
    z().epsilon[0] = z().epsilon[1] = 3.0;
    UpdateHysteresisEpsilons(p);
    EXPECT_EQ(z().epsilon[0], 0.0);
    EXPECT_EQ(z().epsilon[1], 0.0);
    sim->settings.hysteresis = 1;
    p->context.hysteresisOn = 0;
    z().epsilon[0] = 3.0;
    z().crossings[0] = 4;
    // With the context switch off the reset gives a zero offset too, and it also clears the
    // crossing count, which the plain update is not asked to do here.
    ResetHysteresisEpsilons(p);
    EXPECT_EQ(z().epsilon[0], 0.0);
    EXPECT_EQ(z().crossings[0], 0);
}

TEST(SignVectors, ChangedDiffersAndStore) {
    double values[] = {1.0, -2.0, 0.0, std::nan("")};
    double signs[] = {1.0, -1.0, 0.0, 0.0};
    // This test only compares and leaves the signs alone. NaN in the last place differs from the
    // stored 0, so leaving it out with a length of 3 gives equality.
    EXPECT_TRUE(SignVectorDiffers(values, signs, 4));  // NaN differs
    EXPECT_FALSE(SignVectorDiffers(values, signs, 3));
    values[0] = -1.0;
    // Unlike the comparison above, this call stores the new signs when it finds a change, so the
    // same call repeated reports none.
    EXPECT_TRUE(SignVectorChanged(values, signs, 3));
    EXPECT_EQ(signs[0], -1.0);
    EXPECT_FALSE(SignVectorChanged(values, signs, 3));
    StoreSignVector(values, signs, 4);
    // A NaN is stored as sign 0, so the stored vector holds no NaN.
    EXPECT_EQ(signs[3], 0.0);
}

}  // namespace
