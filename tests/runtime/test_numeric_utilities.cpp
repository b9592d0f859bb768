/*
 * Tests the numeric helpers on their edge cases (NaN, overflow, clamping, half-open ranges), then
 * formatted texts, visualisation codes and the resolving of resource names. Formatted and resolved
 * texts are allocated from a MemoryContext, so those tests initialise one, check how much was
 * taken or what happens when it is full, and free it at the end. The numeric helpers need no such
 * state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "context_fixture.h"
#include "runtime/MemoryPool.h"
#include "runtime/NumericUtilities.h"
#include "runtime/ResourceNames.h"

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(NumericUtilities, RemainderPowersAndSpecialValues) {
    // The result is the distance to the nearest multiple: 0.36 lies 0.04 below 0.4. A plain fmod
    // of 0.3 and 0.1 would give nearly 0.1, because the double 0.1 is slightly too large to fit
    // three times.
    EXPECT_NEAR(AbsRemainder(0.35, 0.1), 0.05, 1e-15);
    EXPECT_NEAR(AbsRemainder(0.3, 0.1), 0.0, 1e-15);
    EXPECT_NEAR(AbsRemainder(-0.36, 0.1), 0.04, 1e-15);

    // Comparisons with NaN are false, so the second argument is returned, and the order of the
    // arguments decides whether a NaN survives.
    EXPECT_EQ(RealMax(NaN, 1.0), 1.0);
    EXPECT_TRUE(std::isnan(RealMax(1.0, NaN)));
    EXPECT_EQ(RealMin(NaN, 1.0), 1.0);
    EXPECT_TRUE(std::isnan(RealMin(1.0, NaN)));
    EXPECT_EQ(RealMax(2.0, 3.0), 3.0);
    EXPECT_EQ(RealMin(2.0, 3.0), 2.0);
    EXPECT_EQ(IntMax(-1, 4), 4);
    EXPECT_EQ(IntMin(-1, 4), -1);

    EXPECT_EQ(IntegerPower(2.0, -3), 0.125);
    EXPECT_EQ(IntegerPower(NaN, 0), 1.0);
    EXPECT_EQ(IntegerPower(3.0, 11), 177147.0);   // one round of eight, then single factors
    EXPECT_EQ(IntegerPower(2.0, 20), 1048576.0);
    // The negated exponent does not fit into 32 bits, so the sign cannot simply be flipped in an
    // int.
    EXPECT_EQ(IntegerPower(1.0, INT32_MIN), 1.0);

    EXPECT_EQ(RealSign(3.0), 1.0);
    EXPECT_EQ(RealSign(-0.5), -1.0);
    EXPECT_EQ(RealSign(NaN), 0.0);

    // The cap takes effect near 230.26, the natural logarithm of 1e100: 230 is still computed and
    // 231 is not. NaN gets the cap as well.
    EXPECT_EQ(CappedExp(231.0), 1e100);
    EXPECT_EQ(CappedExp(230.0), std::exp(230.0));
    EXPECT_EQ(CappedExp(NaN), 1e100);

    // The larger magnitude scales the constant, here 4. When no magnitude is left, as with NaN and
    // 0, the constant itself stands in for it and the result is its square instead of zero.
    EXPECT_EQ(RelativeEpsilon(1.0, -4.0), 4.0 * 2.220446049250313e-15);
    EXPECT_EQ(RelativeEpsilon(NaN, 0.0), 2.220446049250313e-15 * 2.220446049250313e-15);
    EXPECT_FALSE(IsFinite(NaN));
    EXPECT_TRUE(IsFinite(1.0));
}

TEST(NumericUtilities, RangeCopies) {
    double source[4] = {1, 2, 3, 4}, destination[4] = {0, 0, 0, 0};
    // The end index is exclusive: elements 1 and 2 are copied, 0 and 3 stay.
    CopyRealRange(source, destination, 1, 3);
    EXPECT_EQ(destination[0], 0.0);
    EXPECT_EQ(destination[2], 3.0);
    EXPECT_EQ(destination[3], 0.0);
    // The pointers run backwards, so gathering puts source[3] first and scattering writes
    // values[0] into source[3]. A mix-up of index and target would show at once.
    double* pointers[4] = {&source[3], &source[2], &source[1], &source[0]};
    GatherRealRange(pointers, destination, 0, 4);
    EXPECT_EQ(destination[0], 4.0);
    double values[2] = {9, 8};
    ScatterRealRange(values, pointers, 0, 2);
    EXPECT_EQ(source[3], 9.0);
    double a = 1, b = 2;
    SwapReals(&a, &b);
    EXPECT_EQ(a, 2.0);
}

TEST(NumericUtilities, FormattedTexts) {
    char* text = nullptr;
    // The result is the length without the terminator, and the caller owns the new string and must
    // free it.
    EXPECT_EQ(FormatToNewString(&text, "%d-%s", 12, "ab"), 5);
    EXPECT_STREQ(text, "12-ab");
    std::free(text);
    MemoryContext memory{};
    MemInitContext(&memory, nullptr, nullptr);
    std::string longText(3000, 'q');
    char* inPool = FormatInPool(nullptr, &memory, "%s", longText.c_str());
    EXPECT_EQ(std::string(inPool).size(), 2u + 1023u);   // cut at length of format + 1023
    // The format has 2 characters, so 2 + 1024 are requested and the character pool adds one byte,
    // 1027 in all. This space stays taken whatever the length of the text.
    EXPECT_EQ(memory.charCurrent->top - memory.charCurrent->base, 2 + 1024 + 1);
    MemFreeContext(&memory);
}

TEST(NumericUtilities, VisualisationCodes) {
    // Names are compared with regard to case, and one that is not in the list gives 200 plus its
    // leading integer: "Box" has none and gives 200, "12abc" gives 212. A number too large for an
    // int stops at 2147483647.
    struct {
        const char* name;
        double code;
    } shapes[] = {{"box", 101},  {"sphere", 102}, {"cylinder", 103}, {"cone", 104},    {"pipe", 105},
                  {"beam", 106}, {"wirebox", 107}, {"gearwheel", 108}, {"vector", 109}, {"pipecylinder", 110},
                  {"spring", 111}, {"tire", 112}, {"tyre", 112},     {"Box", 200},     {"12abc", 212},
                  {"", 200},   {"99999999999", 200.0 + 2147483647.0}};
    for (const auto& s : shapes) EXPECT_EQ(ShapeCode(s.name), s.code) << s.name;

    // The digits are 99, 00, 49 and 4, that is 99 * 100000 + 0 * 1000 + 49 * 10 + 4: fractions are
    // dropped, so 0.5 gives 49 of 99 and 4 of 9.
    EXPECT_EQ(MaterialCode(1, 0, 0.5, 0.5), 9900494.0);
    EXPECT_EQ(MaterialCode(2, 2, 2, 2), 9999999.0);   // clamped to 99 and 9
    EXPECT_EQ(MaterialCode(-1, 1e300, NaN, 0), 0.0 * 100000 + 0 + 0 + 0);   // out of range and NaN clamp to 0
}

using ResourceNames = ContextTest;

TEST_F(ResourceNames, ResolveIntoTheResourceDirectory) {
    MemoryContext strings{};
    MemInitContext(&strings, nullptr, nullptr);
    EXPECT_EQ(SetContextResourceDirectory(context, "C:/r/"), 1);
    EXPECT_STREQ(ResolveResourceUriIn(context, &strings, "fmu://resources/A1.txt"), "C:/r/A1.txt");
    const char* other = "fmu://resource/A1.txt";
    // Compares pointers, not texts: a name without the exact prefix comes back as the very same
    // string.
    EXPECT_EQ(ResolveResourceUriIn(context, &strings, other), other);   // unchanged, no allocation
    EXPECT_EQ(SetContextResourceDirectory(context, "/d/"), 1);
    EXPECT_STREQ(context->resourceDirectory, "/d/");
    std::string tooLong(1045, 'x');
    testing::internal::CaptureStdout();
    EXPECT_EQ(SetContextResourceDirectory(context, tooLong.c_str()), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(context->resourceDirectory, "/d/");   // refused, not cut
    // A failed allocation returns the name itself.
    MemAllocChar(&strings, 0x100000 - 20);
    // The block above leaves fewer than 20 bytes of the 1 MiB, and "/d/some/long/name.txt" needs
    // 22 with its terminator.
    const char* name = "fmu://resources/some/long/name.txt";
    EXPECT_EQ(ResolveResourceUriIn(context, &strings, name), name);
    MemFreeContext(&strings);
}

TEST(ResourceNamesOfPartitions, UseTheContextAndTheStringMemory) {
    auto* partition = static_cast<PartitionInstance*>(std::calloc(1, sizeof(PartitionInstance)));
    auto* workspace = static_cast<ModelWorkspace*>(std::calloc(1, sizeof(ModelWorkspace)));
    // The workspace is only zero-filled, so its string memory needs its pools before a name can be
    // resolved. They must also be freed before the workspace that holds them.
    MemInitContext(&workspace->stringMemory, nullptr, nullptr);
    SetResourceDirectory(partition, "/fmu/resources/");
    const char* resolved = ResolveResourceUri(partition, workspace, "fmu://resources/T.txt");
    EXPECT_STREQ(resolved, "/fmu/resources/T.txt");
    // The resolved text is the first allocation, so it must start at the base of the workspace's
    // own character pool.
    EXPECT_EQ(resolved, workspace->stringMemory.charCurrent->base);
    MemFreeContext(&workspace->stringMemory);
    std::free(workspace);
    std::free(partition);
}

}  // namespace
