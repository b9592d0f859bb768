/*
 * Checks the translation between the processor's floating-point registers and one abstract control
 * and status word. Most tests set the hardware directly, with _mm_setcsr, fldcw or feraiseexcept,
 * and read it through the Fp functions; others write through these functions and read the
 * hardware. They change the real state of the running thread, so the fixture saves the environment
 * before each test and puts it back afterwards.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <xmmintrin.h>

#include "kit/HostStatusFlags.h"
#include "platform/FloatingPointEnvironment.h"

namespace {

struct RestoreEnvironment : ::testing::Test {
    fenv_t saved;
    void SetUp() override { fegetenv(&saved); }
    // Runs after a failed assertion too, so unmasked exceptions or another rounding mode don't
    // reach the next test.
    void TearDown() override { fesetenv(&saved); }
};

using FloatingPointEnvironment = RestoreEnvironment;

TEST_F(FloatingPointEnvironment, ControlWordTranslatesTheProcessorState) {
    struct Case {
        // 0x1F80 is the reset value of the register: all exceptions masked, rounding to nearest.
        // Clearing a mask bit unmasks: 0x0280 is 0x0080 for invalid plus 0x0200 for division by
        // zero.
        std::uint32_t mxcsr;
        std::uint32_t word;
    } cases[] = {
        {0x1F80, FpwMaskAll},
        {0x1F80 & ~0x0280u, FpwMaskAll & ~(FpwInvalid | FpwZeroDivide)},
        {0x1F80 & ~0x0400u, FpwMaskAll & ~FpwOverflow},
        {0x1F80 & ~0x1900u, FpwMaskAll & ~(FpwInexact | FpwUnderflow | FpwDenormal)},
        {0x1F80 | 0x2000, FpwMaskAll | FpwRoundDown},
        {0x1F80 | 0x4000, FpwMaskAll | FpwRoundUp},
        {0x1F80 | 0x6000, FpwMaskAll | FpwRoundTowardZero},
        {0x1F80 | 0x8040, FpwMaskAll | FpwDenormalFlush},
        {0x1F80 | 0x0040, FpwMaskAll | FpwDenormalFlushOperands},
        {0x1F80 | 0x8000, FpwMaskAll | FpwDenormalFlushResults},
    };
    for (const Case& c : cases) {
        _mm_setcsr(c.mxcsr);
        EXPECT_EQ(FpReadControlWord(), c.word) << std::hex << c.mxcsr;
        // Without this reset the register would still hold the case's value, and the write below
        // could pass without doing anything.
        FpResetDefault();
        EXPECT_EQ(FpWriteControlWord(c.word, 0xFFFFFFFFu), c.word) << std::hex << c.mxcsr;
        EXPECT_EQ(FpReadRawMxcsr(), c.mxcsr) << std::hex << c.mxcsr;
        // Masks the exceptions again, because with some of them unmasked a later floating-point
        // operation could trap.
        FpResetDefault();
    }
}

TEST_F(FloatingPointEnvironment, X87PrecisionIsPartOfTheControlWord) {
    struct Case {
        std::uint16_t x87;
        std::uint32_t precision;
    } cases[] = {{0x037F, FpwPrecision64}, {0x027F, FpwPrecision53}, {0x007F, FpwPrecision24}};
    for (const Case& c : cases) {
        FpResetDefault();
        __asm__ __volatile__("fldcw %0" : : "m"(c.x87));
        EXPECT_EQ(FpReadControlWord(), FpwMaskAll | c.precision) << std::hex << c.x87;
        FpResetDefault();   // keeps the precision
        EXPECT_EQ(FpReadControlWord() & FpwPrecisionMask, c.precision) << std::hex << c.x87;
        // Moves to 64 bits first, so for the two shorter precisions the next write has a real
        // change to make.
        FpWriteControlWord(FpwPrecision64, FpwPrecisionMask);
        FpWriteControlWord(c.precision, FpwPrecisionMask);
        std::uint16_t cw;
        __asm__ __volatile__("fnstcw %0" : "=m"(cw));
        // Compares the whole word, so the masks and the rounding bits must have survived both
        // precision writes.
        EXPECT_EQ(cw, c.x87) << std::hex << c.x87;
    }
}

TEST_F(FloatingPointEnvironment, WritingKeepsTheBitsOutsideTheMask) {
    FpResetDefault();
    fesetround(FE_UPWARD);
    // The second argument selects the bits to change. Zero under this mask clears the invalid mask
    // and leaves the upward rounding alone.
    FpWriteControlWord(0, FpwInvalid);   // unmask invalid only
    EXPECT_EQ(FpReadControlWord(), (FpwMaskAll & ~FpwInvalid) | FpwRoundUp);
    EXPECT_EQ(fegetexcept() & FE_ALL_EXCEPT, FE_INVALID);   // the x87 unit follows
    EXPECT_EQ(fegetround(), FE_UPWARD);
}

TEST_F(FloatingPointEnvironment, StatusWordUsesTheAbstractLayout) {
    FpResetDefault();
    EXPECT_EQ(FpReadStatusWord(), 0u);
    feraiseexcept(FE_DIVBYZERO | FE_OVERFLOW);
    EXPECT_EQ(FpReadStatusWord(), FpwZeroDivide | FpwOverflow);
    // Returns the flags as they were before clearing, so one call both reads and resets.
    EXPECT_EQ(FpClearStatus(), FpwZeroDivide | FpwOverflow);
    EXPECT_EQ(FpReadStatusWord(), 0u);
    feraiseexcept(FE_INVALID | FE_UNDERFLOW | FE_INEXACT);
    EXPECT_EQ(FpReadStatusWord(), FpwInvalid | FpwUnderflow | FpwInexact);
    FpResetDefault();
    EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), 0);
    EXPECT_EQ(FpReadRawMxcsr(), 0x1F80u);
}

// Saved flags come back exactly, in both units, whatever was raised or
// cleared in between; the control words stay as they are.
TEST_F(FloatingPointEnvironment, SavedStatusFlagsComeBackExactly) {
    using host_flags::Flags;
    // Each state serves as the saved and as the intermediate one, which gives 25 pairs. Flags set
    // in one unit only would reveal a restore that merges the units or merely adds flags.
    const Flags states[] = {{0, 0},
                            {host_flags::SseInexact, 0},
                            {host_flags::SseDenormal, 0},
                            {0, host_flags::X87Inexact},
                            {host_flags::SseAll, host_flags::X87Inexact | host_flags::X87ZeroDivide}};
    FpResetDefault();
    fesetround(FE_DOWNWARD);
    const std::uint32_t control = FpReadControlWord();
    for (const Flags& saved : states) {
        for (const Flags& between : states) {
            host_flags::Set(saved);
            const FpStatusFlags s = FpSaveStatusFlags();
            host_flags::Set(between);
            FpRestoreStatusFlags(s);
            // Read before FpClearStatus, which would wipe the flags under test.
            const Flags after = host_flags::Read();
            FpClearStatus();
            EXPECT_EQ(after, saved) << host_flags::Text(after) << " for " << host_flags::Text(saved) << " after "
                                    << host_flags::Text(between);
            EXPECT_EQ(FpReadControlWord(), control);
        }
    }
}

}  // namespace
