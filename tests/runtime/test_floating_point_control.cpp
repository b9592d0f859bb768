/*
 * Switches floating-point traps on and off and checks that the caller's SSE and x87 settings come
 * back. The tests first set a chosen environment, then call the functions directly or through
 * RunGuardedModelFunction, and read the control registers or divide by zero to see which mode is
 * in force. The fixture saves the whole environment and restores it after each test, so changed
 * masks or rounding do not reach the next one. The last test drives the signal handlers, which
 * leave through jump buffers in the context.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <xmmintrin.h>

#include "context_fixture.h"
#include "platform/FloatingPointEnvironment.h"
#include "runtime/FloatingPointControl.h"
#include "runtime/RuntimeAssert.h"

namespace {

// Volatile keeps the compiler from working out the divisions in advance or dropping them, so they
// really run under the current mode.
volatile double g_zero = 0.0;
volatile double g_one = 1.0;
volatile double g_sink = 0.0;

struct FloatingPointControl : ContextTest {
    fenv_t saved;
    void SetUp() override {
        ContextTest::SetUp();
        fegetenv(&saved);
    }
    void TearDown() override {
        fesetenv(&saved);
        ContextTest::TearDown();
    }
};

// Sets the SSE register and an x87 control word that agrees with it, as the C
// library's own mode functions leave them.
void SetCallerEnvironment(std::uint32_t mxcsr) {
    _mm_setcsr(mxcsr);
    // The exception masks move from bits 7-12 to bits 0-5 and the rounding mode from bits 13-14 to
    // bits 10-11; 0x0300 selects extended precision. For example, 0x1F80 gives 0x033F, and 0x7F80
    // gives 0x0F3F.
    std::uint16_t cw = static_cast<std::uint16_t>(0x0300 | ((mxcsr >> 7) & 0x3F) | (((mxcsr >> 13) & 3) << 10));
    __asm__ __volatile__("fldcw %0" : : "m"(cw));
}

// Caller environments that must come back unchanged: masks, rounding, FTZ/DAZ.
const std::uint32_t CallerMxcsr[] = {0x1F80, 0x1F80 | 0x6000, 0x1F80 | 0x8040, 0x1F80 & ~0x0200u,
                                     (0x1F80 | 0x2000 | 0x8000) & ~0x0080u};

TEST_F(FloatingPointControl, EnableTrapsAndRestoreTheCallersEnvironment) {
    for (std::uint32_t caller : CallerMxcsr) {
        SetCallerEnvironment(caller);
        fenv_t before;
        fegetenv(&before);
        std::uint32_t savedWord = 0, untouched = 0xABCD;
        EnableFloatingPointTraps(&savedWord, &untouched);
        EXPECT_EQ(untouched, 0xABCDu);
        std::uint32_t mx = _mm_getcsr();
        // A set mask bit suppresses its trap. 0x0680 joins the masks for invalid (0x0080), divide
        // (0x0200) and overflow (0x0400), so 0x1900 must remain whatever the caller had masked.
        EXPECT_EQ(mx & 0x1F80, 0x1F80u & ~0x0680u) << std::hex << caller;   // invalid, divide, overflow unmasked
        EXPECT_EQ(mx & 0xE040, caller & 0xE040) << std::hex << caller;      // rounding and flushing untouched
        RestoreFloatingPointControl(savedWord);
        EXPECT_EQ(_mm_getcsr(), caller) << std::hex << caller;
        fenv_t after;
        fegetenv(&after);
        EXPECT_EQ(after.__control_word, before.__control_word) << std::hex << caller;
        EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), 0);
    }
}

TEST_F(FloatingPointControl, DisableMasksEverything) {
    for (std::uint32_t caller : CallerMxcsr) {
        _mm_setcsr(caller);
        std::uint32_t savedWord = 0;
        DisableFloatingPointTraps(&savedWord);
        // Unlike enabling, this also resets rounding and flushing: a caller value of 0x7F80
        // becomes 0x1F80 until the restore.
        EXPECT_EQ(_mm_getcsr(), 0x1F80u);
        g_sink = g_zero / g_zero;   // does not trap
        EXPECT_TRUE(std::isnan(g_sink));
        RestoreFloatingPointControl(savedWord);
        EXPECT_EQ(_mm_getcsr(), caller) << std::hex << caller;   // no status flag left either
    }
}

TEST_F(FloatingPointControl, DivisionTrapsOnlyWhileEnabled) {
    std::uint32_t savedWord = 0;
    int result = RunGuardedModelFunction(context, FloatingPointTraps::Enable, [] { g_sink = g_one / g_zero; });
    EXPECT_EQ(result, 1);
    // Switching on and straight back off must leave the division below giving infinity instead of
    // a trap.
    EnableFloatingPointTraps(&savedWord);
    RestoreFloatingPointControl(savedWord);
    g_sink = g_one / g_zero;
    EXPECT_TRUE(std::isinf(g_sink));
    // The set-up frame masks everything: the same division is no failure.
    EXPECT_EQ(RunGuardedModelFunction(context, FloatingPointTraps::Disable, [] { g_sink = g_one / g_zero; }), 0);
}

TEST_F(FloatingPointControl, ClearReturnsTheRaisedFlags) {
    // Drops flags left by earlier arithmetic, so the next clear returns just the two raised here.
    ClearFloatingPointStatus();
    feraiseexcept(FE_OVERFLOW | FE_INEXACT);
    EXPECT_EQ(ClearFloatingPointStatus(), FpMaskOverflow | FpMaskInexact);
    EXPECT_EQ(ClearFloatingPointStatus(), 0u);
}

TEST_F(FloatingPointControl, GuardedFunctionsPassTheirOwnResultAndNest) {
    EXPECT_EQ(RunGuardedModelFunction(context, FloatingPointTraps::Enable, [] { return 0; }), 0);
    EXPECT_EQ(RunGuardedModelFunction(context, FloatingPointTraps::Enable, [] { return 5; }), 5);
    int inner = -1;
    int outer = RunGuardedModelFunction(context, FloatingPointTraps::Disable, [&] {
        // The inner fault ends the inner call alone, with 1. Had it left traps enabled, the
        // division after it would trap and outer would be 1 instead of 0.
        inner = RunGuardedModelFunction(context, FloatingPointTraps::Enable, [] { g_sink = g_one / g_zero; });
        g_sink = g_one / g_zero;   // the outer frame's masked mode is back
    });
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(outer, 0);
}

TEST_F(FloatingPointControl, SignalHandlersActOnlyForSignalEight) {
    testing::internal::CaptureStdout();
    FloatingPointSignalHandlerWithCode(8, 0);   // subcode 0: nothing
    FloatingPointSignalHandler(11);
    FloatingPointSignalHandlerWithCode(11, 131);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // The handlers take no context argument; they find the message list and jump buffers through
    // the current context.
    SetCurrentRuntimeContext(context);
    context->jumpArmed = 1;
    // setjmp returns 0 on the first pass, and the handler is called. Its jump makes setjmp return
    // again with a nonzero value, which skips the failure line.
    if (setjmp(context->jumpA) == 0) {
        FloatingPointSignalHandlerWithCode(8, 131);
        ADD_FAILURE() << "did not jump";
    }
    ASSERT_EQ(context->messageCount, 1);
    EXPECT_STREQ(context->messages[0].text, "\n\n***Floating Point exception!***\n\n***Divide by zero***");
    // Selects the second jump buffer, which must be filled by setjmp before the handler runs.
    context->useJumpB = 1;
    if (setjmp(context->jumpB) == 0) {
        FloatingPointSignalHandler(8);
        ADD_FAILURE() << "did not jump";
    }
    EXPECT_STREQ(context->messages[1].text, "***Floating Point exception!***");
}

}  // namespace
