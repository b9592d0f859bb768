/*
 * Provokes hardware faults inside RunGuardedModelFunction and checks what the caller finds
 * afterwards. A fault must come back as result 1 with one stored warning naming it, and with the
 * SSE and x87 state as it was before the call. The cases cover double, long double and integer
 * division, because these fault in different units of the processor. A second test alternates good
 * and faulting calls while the caller holds a long double.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "runtime/RuntimeAssert.h"

namespace {

struct ContextFixture : ::testing::Test {
    // Declared before context, which is initialised from it. The record starts zero-filled, so
    // SetUp has to turn the asserts on.
    std::unique_ptr<RuntimeContext, void (*)(void*)> owner{static_cast<RuntimeContext*>(std::calloc(1, sizeof(RuntimeContext))),
                                                           std::free};
    RuntimeContext* context = owner.get();
    void SetUp() override {
        ClearMessages(context);
        context->assertOn = context->assertsActive = 1;
    }
};

volatile double g_zero = 0.0;
volatile double g_one = 1.0;
// Its square, about 1e616, is far beyond the largest double of about 1.8e308, so the product
// overflows.
volatile double g_huge = 1e308;
volatile int g_intZero = 0;
volatile long double g_longZero = 0.0L;
volatile long double g_longOne = 1.0L;

// The hardware fault is what is tested here, not the sanitizer's report of it.
__attribute__((no_sanitize("integer-divide-by-zero"))) void DivideIntegerByZero() { g_intZero = 1 / g_intZero; }

using GuardedFunction = ContextFixture;

TEST_F(GuardedFunction, FloatingPointFaultsReturnOneWithTheirText) {
    struct Case {
        const char* name;
        void (*body)();
        const char* text;
    } cases[] = {
        {"divide", [] { g_one = g_one / g_zero; }, "*** Floating Point exception! ***\n*** Divide by zero ***"},
        {"invalid", [] { g_one = g_zero / g_zero; }, "*** Floating Point exception! ***\n*** Invalid Operation ***"},
        {"overflow", [] { g_one = g_huge * g_huge; }, "*** Floating Point exception! ***\n*** Overflow ***"},
        {"integer", DivideIntegerByZero, "*** Floating Point exception! ***\n*** Integer divide by zero ***"},
        // The x87 unit (long double) traps as well.
        {"x87 divide", [] { g_longOne = g_longOne / g_longZero; },
         "*** Floating Point exception! ***\n*** Divide by zero ***"},
        {"x87 invalid", [] { g_longOne = g_longZero / g_longZero; },
         "*** Floating Point exception! ***\n*** Invalid Operation ***"},
    };
    // The caller's x87 precision comes back too, also after a fault.
    for (std::uint16_t callerControl : {std::uint16_t(0x037F), std::uint16_t(0x027F)})
    for (const Case& c : cases) {
        // The two control words differ in precision, extended for 0x037F and double for 0x027F, so
        // a guard that put back a fixed default would fail one of them.
        __asm__ __volatile__("fldcw %0" : : "m"(callerControl));
        ClearMessages(context);
        fenv_t before;
        fegetenv(&before);
        int result = RunGuardedModelFunction(context, FloatingPointTraps::Enable, [&] { c.body(); });
        EXPECT_EQ(result, 1) << c.name;
        ASSERT_EQ(context->messageCount, 1) << c.name;
        EXPECT_STREQ(context->messages[0].kind, "Warning") << c.name;
        EXPECT_STREQ(context->messages[0].text, c.text) << c.name;
        fenv_t after;
        fegetenv(&after);
        // Covers the whole SSE register: masks, rounding and status flags.
        EXPECT_EQ(std::memcmp(&before.__mxcsr, &after.__mxcsr, sizeof before.__mxcsr), 0) << c.name;
        EXPECT_EQ(before.__control_word, after.__control_word) << c.name << std::hex << " " << callerControl;
        // Two tag bits per register, both set when it is empty, so 0xFFFF means all eight are
        // free. A fault in mid-expression can leave operands behind, and these would use up the
        // stack over repeated calls.
        EXPECT_EQ(after.__tags & 0xFFFF, 0xFFFFu) << c.name;   // the x87 stack is clean again
        EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), 0) << c.name;
    }
    // The loop ends with double precision selected, so extended precision is put back for the code
    // that follows.
    const std::uint16_t defaultControl = 0x037F;
    __asm__ __volatile__("fldcw %0" : : "m"(defaultControl));
    // Traps are off again for the caller.
    EXPECT_TRUE(std::isinf(g_one / g_zero));
    EXPECT_TRUE(std::isinf(static_cast<double>(g_longOne / g_longZero)));
    // The case bodies assign to these globals, so later tests get them back as 1.
    g_one = 1.0;
    g_longOne = 1.0L;
}

// A long double held by the caller across guarded calls keeps its value.
TEST_F(GuardedFunction, CallersLongDoublesSurvive) {
    // One third needs the full long double precision. If a guarded call left the unit at double
    // precision, the multiplication by 1 in the loop would round kept and the final comparison
    // would fail.
    long double kept = g_longOne / 3.0L;
    long double expected = kept;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(RunGuardedModelFunction(context, FloatingPointTraps::Enable, [] { g_longOne = g_longOne * 1.0L; }), 0);
        EXPECT_EQ(RunGuardedModelFunction(context, FloatingPointTraps::Enable, [] { g_longOne = g_longOne / g_longZero; }),
                  1);
        g_longOne = 1.0L;
        kept = kept * 1.0L;
    }
    EXPECT_EQ(kept, expected);
}

}  // namespace
