// Instantiation, reset, freeing, logging and the resource location.
#include <gtest/gtest.h>

#include <cstring>

#include "FmiHarness.h"

using harness::Component;
using harness::Log;

namespace {

TEST(Component, VersionAndPlatform) {
    EXPECT_STREQ(fmi2GetVersion(), "2.0");
    EXPECT_STREQ(fmi2GetTypesPlatform(), "default");
}

TEST(Component, RunsToTheEnd) {
    Component c(harness::Instantiate());
    ASSERT_NE(c.c, nullptr);
    ASSERT_TRUE(harness::Initialize(c));
    for (int k = 0; k < 100; ++k) ASSERT_EQ(fmi2DoStep(c, 0.01 * k, 0.01, fmi2True), fmi2OK) << k;
    double y[2];
    const fmi2ValueReference vr[2] = {fixture_unit::Y, fixture_unit::V};
    ASSERT_EQ(fmi2GetReal(c, vr, 2, y), fmi2OK);
    EXPECT_NE(y[0], 0.0);
    EXPECT_EQ(fmi2Terminate(c), fmi2OK);
    EXPECT_EQ(c.state(), SlaveTerminated);
}

}  // namespace
