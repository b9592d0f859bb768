/*
 * Checks the default simulation settings field by field, and that the function filling them in
 * leaves the caller's SaveMask alone and accepts a null pointer.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "driver/SimulationSettings.h"

TEST(SimulationSettings, DefaultsOfEveryField)
{
    SimulationSettings s;
    // A non-zero pattern in every byte exposes a field that is not written, even one whose default
    // is 0.
    std::memset(&s, 0x5A, sizeof s);
    SetDefaultSettings(&s);
    EXPECT_EQ(s.tStart, 0.0);
    EXPECT_EQ(s.tStop, 1.0);
    EXPECT_EQ(s.dtMin, 1e-8);
    EXPECT_EQ(s.dtMax, 0.01);
    EXPECT_EQ(s.absTol, 1e-5);
    EXPECT_EQ(s.relTol, 1e-5);
    EXPECT_EQ(s.dtProtMin, 0.001);
    EXPECT_EQ(s.mode, 1);
    EXPECT_EQ(s.tStopDefined, 1);
    EXPECT_EQ(s.zeros, 1);
    EXPECT_EQ(s.EventHandlingMode, 0);
    EXPECT_EQ(s.saveMode, 1);
    EXPECT_EQ(s.traceOn, 1.0);
    EXPECT_EQ(s.limitdtMin, 0);
    EXPECT_EQ(s.effJac, 2);
    EXPECT_EQ(s.parJac, 0);
    EXPECT_EQ(s.maxOrder, 5);
    EXPECT_EQ(s.blockTol, 1e-7);
    EXPECT_EQ(s.blockLinSolv, 0);
    EXPECT_EQ(s.threadLimit, -1);
    EXPECT_EQ(s.ignoreMinMax, 0);
    EXPECT_EQ(s.minmax, 0);
    EXPECT_EQ(s.maxStepNumberBetweenJacobianEvaluations, 50);
    EXPECT_EQ(s.hysteresis, 1);
    EXPECT_EQ(s.scaleEpsilon, 1);
    EXPECT_EQ(s.adaptEpsilon, 1);
    EXPECT_EQ(s.epsilon, 1e-10);
    EXPECT_EQ(s.maxEpsilon, 1e-4);
    EXPECT_EQ(s.adaptThreshold, 5);
    EXPECT_EQ(s.adaptFactor, 10);
    EXPECT_EQ(s.assertOn, 1);
    EXPECT_EQ(s.assertTraceOn, 0);
    EXPECT_EQ(s.stopOnError, 0);
}

TEST(SimulationSettings, DefaultsLeaveSaveMaskAlone)
{
    SimulationSettings s{};
    // Gives 256, a value that would be lost if the whole structure were cleared.
    s.SaveMask = 2 << 7;
    SetDefaultSettings(&s);
    EXPECT_EQ(s.SaveMask, 256);
    // Passes if the call simply returns; there is no result to compare.
    SetDefaultSettings(nullptr);
}
