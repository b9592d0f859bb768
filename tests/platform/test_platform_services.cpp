/*
 * Exercises the platform helpers through googletest: the table lock, the steady timer and its raw
 * counter, the library and working directories, and the number conversions. The current directory
 * and LC_NUMERIC belong to the whole process, so the tests that change them put them back before
 * they end. One lock is taken before main by a static constructor, and the first test only reads
 * the result that it left behind.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/SteadyTimer.h"
#include "platform/CLocale.h"
#include "platform/TableLock.h"
#include "platform/WorkingDirectory.h"

namespace {

// Taken by a static constructor: the lock must already be usable then.
struct TakesTheLockAtStart {
    // Set only once the guard has been constructed, so true means the lock was acquired during
    // static initialisation.
    bool ok = false;
    TakesTheLockAtStart() {
        TableLockGuard hold;
        ok = true;
    }
} g_takesTheLockAtStart;

TEST(PlatformServices, TableLockIsUsableFromStaticInitialisationAndExcludes) {
    EXPECT_TRUE(g_takesTheLockAtStart.ok);
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 10000; ++i) {
            TableLockGuard hold;
            // A plain int, not an atomic: the two threads reach 2 * 10000 = 20000 dependably only
            // if the lock excludes one from the other.
            ++counter;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 20000);
}

TEST(PlatformServices, SteadyTimerIsMonotonic) {
    // 10^9 ticks per second, so one tick of PerformanceCounter is a nanosecond.
    EXPECT_EQ(PerformanceFrequency(), 1000000000);
    std::int64_t first = PerformanceCounter();
    SteadyTimer timer;
    timer.start();
    EXPECT_GE(PerformanceCounter(), first);
    EXPECT_GE(timer.seconds(), 0.0);
}

TEST(PlatformServices, LibraryFolderIsAbsoluteAndHoldsThisCode) {
    const std::string& folder = LibraryFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
    EXPECT_EQ(folder.back(), '/');
    // rfind with position 0 can match only at index 0, which makes this a test that the path
    // starts with the folder.
    EXPECT_EQ(LibraryPath().rfind(folder, 0), 0u);
    EXPECT_EQ(access(LibraryPath().c_str(), R_OK), 0);
}

TEST(PlatformServices, WorkingDirectoryIsRestoredOnEveryPath) {
    const std::string start = GetCurrentDirectoryPath();
    ASSERT_FALSE(start.empty());
    {
        WorkingDirectoryGuard guard("/");
        EXPECT_TRUE(guard.changed());
        EXPECT_EQ(GetCurrentDirectoryPath(), "/");
    }
    EXPECT_EQ(GetCurrentDirectoryPath(), start);
    try {
        WorkingDirectoryGuard guard("/tmp");
        // The exception leaves the scope through the guard's destructor, so the directory must
        // come back during unwinding as well.
        throw std::runtime_error("failure inside");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(GetCurrentDirectoryPath(), start);
    {
        WorkingDirectoryGuard guard("/no/such/folder");
        EXPECT_FALSE(guard.changed());
        EXPECT_EQ(GetCurrentDirectoryPath(), start);
    }
    EXPECT_FALSE(SetCurrentDirectoryPath(""));
}

TEST(PlatformServices, UnreadableWorkingDirectoryIsNotChanged) {
    // A writable array, because mkdtemp replaces the X characters in place; the later calls use
    // the resulting name.
    char pattern[] = "/tmp/platform_cwd_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    WorkingDirectoryGuard back(pattern);  // returns to the test's directory at the end
    ASSERT_TRUE(back.changed());
    // Removing the directory while the process stands in it leaves the current directory without a
    // path, which the helper reports as an empty string.
    ASSERT_EQ(rmdir(pattern), 0);
    ASSERT_TRUE(GetCurrentDirectoryPath().empty());
    {
        // "/" exists, but the guard has no path to return to, so it does not move at all.
        WorkingDirectoryGuard guard("/");
        EXPECT_FALSE(guard.changed());
        EXPECT_TRUE(GetCurrentDirectoryPath().empty());
    }
    EXPECT_TRUE(GetCurrentDirectoryPath().empty());
}

TEST(PlatformServices, CLocaleConversions) {
    char* end = nullptr;
    EXPECT_EQ(StringToDoubleC("1.5e3xyz", &end), 1500.0);
    EXPECT_STREQ(end, "xyz");
    EXPECT_EQ(AtofC("  -0.25"), -0.25);
    struct {
        const char* text;
        // Text after the digits is ignored, text without digits gives 0, and values outside the
        // range stop at its ends: 2147483648 is one too many and becomes INT32_MAX.
        std::int32_t value;
    } integers[] = {{"42", 42},          {"-17abc", -17},         {"2147483647", INT32_MAX},
                    {"2147483648", INT32_MAX}, {"99999999999999999999", INT32_MAX},
                    {"-2147483649", INT32_MIN}, {"x", 0}};
    for (const auto& c : integers) EXPECT_EQ(AtoiC(c.text), c.value) << c.text;
    EXPECT_EQ(StringToLong32C("ff", &end, 16), 255);

    // The host's locale does not change the decimal point.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
        // The German decimal separator is a comma, so a conversion that followed the locale would
        // stop at the point and give 2. The check runs only where that locale is installed.
        EXPECT_EQ(StringToDoubleC("2.5", nullptr), 2.5);
        std::setlocale(LC_NUMERIC, "C");
    }
}

TEST(PlatformServices, DoublesBecomeIntegersOnlyInRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The 5 shows that a refused conversion leaves the output alone; it is checked after three
    // refusals.
    std::int32_t out = 5;
    EXPECT_FALSE(DoubleToInt32Checked(nan, &out));
    EXPECT_FALSE(DoubleToInt32Checked(2147483648.0, &out));
    EXPECT_FALSE(DoubleToInt32Checked(-2147483649.0, &out));
    EXPECT_EQ(out, 5);
    // The fraction is dropped before the range matters: -2147483648.9 becomes -2147483648, which
    // still fits, while -2147483649.0 above does not.
    EXPECT_TRUE(DoubleToInt32Checked(-2147483648.9, &out));
    EXPECT_EQ(out, INT32_MIN);
    EXPECT_TRUE(DoubleToInt32Checked(2147483647.9, &out));
    EXPECT_EQ(out, INT32_MAX);
    EXPECT_EQ(DoubleToInt32Clamped(nan), 0);
    EXPECT_EQ(DoubleToInt32Clamped(1e300), INT32_MAX);
    EXPECT_EQ(DoubleToInt32Clamped(-1e300), INT32_MIN);
    EXPECT_EQ(DoubleToInt32Clamped(-3.7), -3);
}

}  // namespace
