/*
 * Checks the 96-bit tick counter: conversion from and to seconds, then unsigned and signed
 * arithmetic and comparison. A count is three 32-bit limbs, least significant first, and the
 * signed form adds a separate sign word. Many cases sit on limb borders, where a carry or borrow
 * has to travel, or at the top of the range, where functions either saturate or wrap.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/TickTime.h"

namespace {

// Seconds per tick, so one tick is ten nanoseconds and 0.01 s is 1000000 ticks.
constexpr double R = 1e-8;
constexpr std::uint32_t M = TickLimbMax;

// Low limb first: T(0, 5, 0) is 5 * 2^32 ticks.
TickCount T(std::uint32_t l0, std::uint32_t l1 = 0, std::uint32_t l2 = 0) { return TickCount{{l0, l1, l2}}; }

::testing::AssertionResult Same(const TickCount& a, const TickCount& b) {
    if (TickCountEqual(&a, &b)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "{" << a.limb[0] << ", " << a.limb[1] << ", " << a.limb[2] << "} != {"
                                         << b.limb[0] << ", " << b.limb[1] << ", " << b.limb[2] << "}";
}

TEST(TickTime, TimeToTicksAtOneNanosecondResolution) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double t;
        TickCount expected;
    } cases[] = {
        {0.01, T(1000000)},
        {0.5e-8, T(0)},
        {1e-8, T(1)},
        {1.25e-8, T(1)},
        {2.5e-8, T(2)},     // an exact half goes down
        {1.51e-8, T(2)},
        {0.0, T(0)},
        {-1.0, T(0)},
        {nan, T(0)},
        {5 * 4294967296.0 * R, T(0, 5, 0)},
        {std::ldexp(1.0, 96) * R, T(M, M, M)},   // 2^96 ticks saturate
        {1e300, T(M, M, M)},
        {std::numeric_limits<double>::infinity(), T(M, M, M)},
    };
    for (const Case& c : cases) {
        // Filled with sevens so that a conversion which leaves a limb unwritten fails, also where
        // zero is expected.
        TickCount ticks = T(7, 7, 7);
        TickCountFromTime(&ticks, c.t, R);
        EXPECT_TRUE(Same(ticks, c.expected)) << "t = " << c.t;
    }
}

TEST(TickTime, TicksBackToTime) {
    TickCount ticks = T(0, 5, 0);
    EXPECT_EQ(TickCountToTime(&ticks, R), 5 * 4294967296.0 * R);
    TickCount million = T(1000000);
    EXPECT_DOUBLE_EQ(TickCountToTime(&million, R), 0.01);
    // 2^96 is about 7.92e28 ticks, which at 1e-8 s each makes 7.92e20 s.
    EXPECT_NEAR(MaxRepresentableTime(1e-8), 7.9e20, 0.05e20);
    // A scale beyond the largest double over 2^32 is not multiplied again.
    TickCount high = T(0, 1, 0);
    // The full product, 1e299 * 2^32, would be about 4.3e308 and overflow a double, which traps
    // when floating-point traps are on.
    EXPECT_EQ(TickCountToTime(&high, 1e299), 1e299);
    SignedTickCount negative{T(1000000), -1};
    EXPECT_DOUBLE_EQ(SignedTickCountToTime(&negative, R), -0.01);
}

TEST(TickTime, SignedConversionKeepsZeroPositive) {
    SignedTickCount s;
    SignedTickCountFromTime(&s, -0.01, R);
    EXPECT_TRUE(Same(s.magnitude, T(1000000)));
    EXPECT_EQ(s.sign, -1);
    // A tenth of a tick rounds to zero, and the sign must then turn positive although the time was
    // negative.
    SignedTickCountFromTime(&s, -0.1e-8, R);
    EXPECT_TRUE(Same(s.magnitude, T(0)));
    EXPECT_EQ(s.sign, 1);
}

TEST(TickTime, UnsignedArithmetic) {
    TickCount a = T(0, 1, 0), one = T(1);
    TickCountSubtract(&a, &one);
    EXPECT_TRUE(Same(a, T(M, 0, 0)));

    TickCount s = T(0, M, M), b = T(0, 1, 0);
    // The middle limb overflows and carries into the full top limb, so the sum is exactly 2^96.
    // Saturating gives all ones; the plain addition of the same values below wraps to zero.
    TickCountAddSaturating(&s, &b);
    EXPECT_TRUE(Same(s, T(M, M, M)));

    TickCount w = T(0, M, M);
    TickCountAdd(&w, &b);   // modulo 2^96
    EXPECT_TRUE(Same(w, T(0, 0, 0)));

    TickCount c = T(M, M, 0);
    TickCountIncrement(&c);
    // The carry crosses two full limbs, and the decrement has to borrow back through both.
    EXPECT_TRUE(Same(c, T(0, 0, 1)));
    TickCountDecrement(&c);
    EXPECT_TRUE(Same(c, T(M, M, 0)));

    TickCount top = T(M, M, M);
    TickCountCarryFrom(&top, 0);   // never past limb 2
    EXPECT_TRUE(Same(top, T(0, 0, 0)));

    EXPECT_TRUE(TickCountLess(&one, &b));
    EXPECT_TRUE(TickCountGreater(&b, &one));
    EXPECT_FALSE(TickCountAboveOne(&one));
    TickCount two = T(2);
    EXPECT_TRUE(TickCountAboveOne(&two));
}

TEST(TickTime, SignedArithmetic) {
    // The operand b is unsigned; the sign belongs to the first value alone. When b is the larger,
    // the magnitudes swap roles and the sign flips: 2 - 5 gives magnitude 3, sign -1. In the row
    // with sign 0, -4 + 1 gives magnitude 3 and the sign word stays 0.
    struct Case {
        std::uint32_t magnitude;
        int sign;
        std::uint32_t b;
        bool add;
        std::uint32_t expectedMagnitude;
        int expectedSign;
    } cases[] = {
        {5, -1, 3, true, 2, -1}, {3, -1, 3, true, 0, 1},  {2, -1, 5, true, 3, 1},   {2, 1, 5, true, 7, 1},
        {5, 1, 3, false, 2, 1},  {3, 1, 3, false, 0, 1},  {2, 1, 5, false, 3, -1},  {2, -1, 5, false, 7, -1},
        {4, 0, 1, true, 3, 0},   // a sign word that is not positive counts as negative
        {0, 0, 0, false, 0, 1},  // a zero result is +0, also from a zero-filled record
    };
    for (const Case& c : cases) {
        SignedTickCount s{T(c.magnitude), c.sign};
        TickCount b = T(c.b);
        if (c.add)
            SignedTickCountAdd(&s, &b);
        else
            SignedTickCountSubtract(&s, &b);
        EXPECT_TRUE(Same(s.magnitude, T(c.expectedMagnitude))) << c.magnitude << " " << c.sign << " " << c.b;
        EXPECT_EQ(s.sign, c.expectedSign) << c.magnitude << " " << c.sign << " " << c.b;
    }
}

TEST(TickTime, SignedComparison) {
    // Zeros are equal whatever their signs, and among negatives the larger magnitude is the
    // smaller value. T(0, 1) against T(M) is 2^32 against 2^32 - 1, so higher limbs must be
    // compared first.
    struct Case {
        SignedTickCount a, b;
        int expected;
    } cases[] = {
        {{T(5), 1}, {T(3), 1}, 1},      {{T(3), 1}, {T(5), 1}, -1},        {{T(5), -1}, {T(3), -1}, -1},
        {{T(3), -1}, {T(5), -1}, 1},    {{T(1), -1}, {T(1), 1}, -1},       {{T(0), -1}, {T(0), 1}, 0},
        {{T(0), 0}, {T(1), -1}, 1},     {{T(0, 1), 1}, {T(M), 1}, 1},      {{T(7, 2, 1), 1}, {T(7, 2, 1), 1}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SignedTickCountCompare(&c.a, &c.b), c.expected)
            << c.a.magnitude.limb[0] << "/" << c.a.sign << " vs " << c.b.magnitude.limb[0] << "/" << c.b.sign;
}

}  // namespace
