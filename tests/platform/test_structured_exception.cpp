#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <thread>

#include "platform/StructuredException.h"

namespace {

// Runs body in a guard whose filter records the code and asks for the handler.
template <class Body>
std::uint32_t CaughtCode(Body&& body) {
    std::uint32_t code = 0;
    GuardedTry([&] { body(); }, [&](std::uint32_t c) { code = c; return 1; }, [] {});
    return code;
}

TEST(StructuredException, RaiseReachesTheGuardWithItsCode) {
    EXPECT_EQ(CaughtCode([] { RaiseException(0xE0000001); }), 0xE0000001u);
    EXPECT_EQ(CaughtCode([] {}), 0u);
    EXPECT_EQ(GuardedRegionDepth(), 0);
}

TEST(StructuredException, OtherExceptionsHaveTheCppCode) {
    EXPECT_EQ(CaughtCode([] { throw 42; }), CppExceptionCode);
}

TEST(StructuredException, FilterRefusalPassesTheExceptionOn) {
    std::uint32_t outer = 0;
    bool innerHandler = false;
    GuardedTry(
        [&] {
            GuardedTry([] { RaiseException(7); }, [](std::uint32_t) { return 0; }, [&] { innerHandler = true; });
        },
        [&](std::uint32_t c) { outer = c; return 1; }, [] {});
    EXPECT_FALSE(innerHandler);
    EXPECT_EQ(outer, 7u);
}

}  // namespace
