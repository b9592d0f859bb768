#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

#include "runtime/CallSiteMemo.h"
#include "runtime/RuntimeAssert.h"

namespace {

std::uint64_t Bits(double a) { return std::bit_cast<std::uint64_t>(a); }

// A zero-filled record, as an instance holds it before its first evaluation.
struct Memo {
    std::unique_ptr<CallSiteMemo, void (*)(void*)> owner{static_cast<CallSiteMemo*>(std::calloc(1, sizeof(CallSiteMemo))),
                                                         std::free};
    CallSiteMemo* get() const { return owner.get(); }
};

// Every result is the direct call's, bit for bit, whatever the site saw
// before: +0 (the prepared entries' argument) and -0 are different
// arguments, and so are two NaNs of different payloads.
TEST(CallSiteMemo, GivesTheDirectResultForEverySequenceOfArguments) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double otherNan = std::bit_cast<double>(Bits(nan) | 1);
    const double arguments[] = {0.0, -0.0, 0.0, 0.7, 0.7, -0.7, 1e-310, -1e-310, nan, otherNan, nan,
                                1e300, 1e300, -0.0, -0.0, 3.0};
    Memo memo;
    PrepareCallSiteMemo(memo.get());
    for (double a : arguments) {
        SCOPED_TRACE(a);
        EXPECT_EQ(Bits(RememberedAtan(memo.get(), 3, a)), Bits(std::atan(a)));
        EXPECT_EQ(Bits(RememberedTanh(memo.get(), 3, a)), Bits(std::tanh(a)));
        EXPECT_EQ(Bits(RememberedCos(memo.get(), 3, a)), Bits(std::cos(a)));
    }
    // Sites are separate: the last site still answers for its own last argument.
    EXPECT_EQ(Bits(RememberedCos(memo.get(), 0, 0.0)), Bits(1.0));
    EXPECT_EQ(Bits(RememberedCos(memo.get(), CallSiteMemoCosSites - 1, 0.0)), Bits(1.0));
}

// Entries made under one rounding mode are not reused under another.
TEST(CallSiteMemo, StartsAgainUnderAnotherRoundingMode) {
    volatile double a = 0.7;
    const double nearest = std::tanh(a);
    std::fesetround(FE_UPWARD);
    const double upward = std::tanh(a);
    std::fesetround(FE_TONEAREST);
    ASSERT_NE(Bits(nearest), Bits(upward));  // the case tells the two modes apart

    Memo memo;
    PrepareCallSiteMemo(memo.get());
    EXPECT_EQ(Bits(RememberedTanh(memo.get(), 0, a)), Bits(nearest));
    std::fesetround(FE_UPWARD);
    PrepareCallSiteMemo(memo.get());
    const double underUpward = RememberedTanh(memo.get(), 0, a);
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(Bits(underUpward), Bits(upward));
    PrepareCallSiteMemo(memo.get());
    EXPECT_EQ(Bits(RememberedTanh(memo.get(), 0, a)), Bits(nearest));
}

// A call that traps leaves its entry as it was, so that the same argument
// traps again instead of giving a remembered value.
TEST(CallSiteMemo, ATrappingCallIsNotRemembered) {
    std::unique_ptr<RuntimeContext, void (*)(void*)> context{
        static_cast<RuntimeContext*>(std::calloc(1, sizeof(RuntimeContext))), std::free};
    Memo memo;
    volatile double result = 0.0;
    const double infinity = std::numeric_limits<double>::infinity();
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const std::int32_t status = RunGuardedModelFunction(context.get(), FloatingPointTraps::Enable, [&] {
            PrepareCallSiteMemo(memo.get());
            result = RememberedCos(memo.get(), 2, 0.5);
            result = RememberedCos(memo.get(), 2, infinity);  // invalid operation
        });
        EXPECT_EQ(status, 1);
        EXPECT_EQ(memo.get()->cos[2].argument, Bits(0.5));
        EXPECT_EQ(Bits(memo.get()->cos[2].result), Bits(std::cos(0.5)));
    }
}

}  // namespace
