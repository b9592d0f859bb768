// Registration: the model's counts, its interface slots, its partition
// descriptor and the empty functions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "model/GearboxModel.h"
#include "model/kit/ModelKit.h"

namespace {

// Checks what the model registers without simulating it. Two tests pass zeroed structures straight
// to the model's fill functions and compare the result with fixed numbers and addresses; the other
// two let a ModelInstance build a complete instance and inspect its partition. The counter below
// is at namespace scope because the allocator is passed as a plain function and cannot carry
// state, so a test has to reset it before reading it.
int allocations = 0;
void* CountingAllocator(std::size_t count, std::size_t size) {
    ++allocations;
    return std::calloc(count, size);
}

TEST(ModelSizes, WritesExactlyTheModelsCounts) {
    ModelSizes sizes;
    // Clears padding as well as members, since the memcmp below compares the two structures whole.
    std::memset(&sizes, 0, sizeof sizes);
    allocations = 0;
    gearbox::GetModelSizes(CountingAllocator, &sizes);
    EXPECT_EQ(allocations, 0);

    ModelSizes expected;
    std::memset(&expected, 0, sizeof expected);
    expected.nStates = 59;
    expected.nIterationReals = 1;
    expected.nRealOutputs = 21;
    expected.nRealInputs = 21;
    expected.nDiscreteInts = 33;
    expected.nDiscreteReals = 22;
    expected.nIntVariables = 419;
    expected.nRealVariables = 5878;
    expected.nStringVariables = 365;
    expected.nZeroCrossings = 52;
    expected.nSampleTimes = 1;
    expected.nExternalObjects = 268;
    expected.nArrayVariables = 160;
    expected.nAsserts = 2;
    expected.nEquationBlocks = 0;
    expected.nStateDescriptors = 59;
    expected.firstSavedIterationReal = 1;
    expected.nHomotopySavedReals = 1;
    expected.nPartitions = 1;
    // Also catches a non-zero write to a member not listed above, but a failure does not say which
    // member differs.
    EXPECT_EQ(std::memcmp(&sizes, &expected, sizeof sizes), 0);
    EXPECT_EQ(sizes.homotopyParameterIndex, 0);
    EXPECT_EQ(sizes.clockNodeCounts, nullptr);
}

// Slots the runtime never reads stay null; the others are filled.
TEST(ModelInterface, FillsTheModelsSlotsAndNoOther) {
    ModelInterface mi;
    std::memset(&mi, 0, sizeof mi);
    gearbox::FillModelInterface(&mi);
    // Reads the structure as an array of 56 pointers, so slot numbers follow member order: a
    // member inserted in the middle shifts every later number in the list below.
    void* const* slot = reinterpret_cast<void* const*>(&mi);
    // 22 of the 56 slots, counted from 0, so 34 must be filled.
    const int empty[] = {7, 8, 12, 13, 14, 15, 16, 17, 26, 28, 29, 30, 36, 37, 38, 39, 40, 42, 47, 53, 54, 55};
    for (int k = 0; k < 56; ++k) {
        bool shouldBeEmpty = false;
        for (int e : empty) shouldBeEmpty = shouldBeEmpty || e == k;
        // Fails both ways: slot 7 is listed and must be null, slot 6 is not and must be set.
        EXPECT_EQ(slot[k] == nullptr, shouldBeEmpty) << "slot " << k;
    }
    // The null check cannot notice two filled slots being swapped; comparing addresses can, for
    // these members.
    EXPECT_EQ(mi.ComputeDerivatives, &gearbox::ComputeDerivatives);
    EXPECT_EQ(mi.TerminateModel, &gearbox::TerminateModel);
    EXPECT_EQ(mi.InitializeModel, &gearbox::InitializeModel);
    EXPECT_EQ(mi.ZeroCrossingTable, gearbox::ZeroCrossingTable);
    EXPECT_EQ(mi.StateDescriptorTable, gearbox::StateDescriptorTable);
    EXPECT_EQ(mi.ArrayDescriptorTable, gearbox::ArrayDescriptorTable);

    const ModelEntryPoints* e = gearbox::GearboxModelEntryPoints();
    EXPECT_EQ(e->GetModelSizes, &gearbox::GetModelSizes);
    EXPECT_EQ(e->FillModelInterface, &gearbox::FillModelInterface);
    EXPECT_EQ(e->OutputDescriptorTable, gearbox::OutputDescriptorTable);
    EXPECT_EQ(e->InputDescriptorTable, gearbox::InputDescriptorTable);
    EXPECT_EQ(gearbox::GetStateCount(), 59);
    EXPECT_EQ(gearbox::GetConstant8(), 8);
    EXPECT_EQ(gearbox::GetConstant0(), 0);
}

TEST(ModelInstance, IsBuiltByTheDriverWithItsDescriptorAndNoInstanceBuffer) {
    model_kit::ModelInstance m;
    ASSERT_NE(m.instance(), nullptr);
    PartitionInstance& p = m.base();
    const PartitionDescriptor& d = p.partitionDescriptors[0];
    EXPECT_EQ(d.solverDriven, 1);
    EXPECT_EQ(d.parentPartition, 0);
    EXPECT_EQ(d.clockConditionVariable, -1);
    EXPECT_EQ(d.clockPendingVariable, -1);
    EXPECT_EQ(d.clockActiveVariable, -1);
    EXPECT_EQ(d.solverKindGiven, 1);
    EXPECT_EQ(d.solverKind, 0);
    EXPECT_EQ(d.stepSizeVariable, -1);
    EXPECT_EQ(d.tickNotByTime, 0);
    EXPECT_EQ(p.instanceBuffer, nullptr);
    EXPECT_EQ(p.partitionFlag, 0);
    EXPECT_EQ(p.sizes.nPermutationEntries, 0);
    EXPECT_EQ(p.clockProblems, nullptr);
    // Construction alone builds no table objects.
    EXPECT_EQ(m.LiveObjects(), 0);
    // The empty framed bodies succeed; the clock functions do nothing.
    EXPECT_EQ(m.Call(&ModelInterface::ValidStep), 0);
    EXPECT_EQ(m.Call(&ModelInterface::PartitionExchangeIn), 0);
    EXPECT_EQ(m.Call(&ModelInterface::PartitionExchangeOut), 0);
    EXPECT_EQ(m.Call(&ModelInterface::ClockInferencePrologue), 0);
    EXPECT_EQ(m.Call(&ModelInterface::ClockInferenceEpilogue), 0);
    EXPECT_TRUE(m.StoredMessages().empty());
}

TEST(ModelInstance, InstanceBufferIsAllocatedAndReleasedOnlyWhenAsked) {
    model_kit::ModelInstance m;
    PartitionInstance& p = m.base();
    // Set by hand, because an instance as built has no buffer, as the previous test checks.
    p.sizes.hasInstanceBuffer = 1;
    gearbox::AllocInstanceBuffer(m.handle());
    ASSERT_NE(p.instanceBuffer, nullptr);
    // Looks at the first eight bytes only.
    EXPECT_EQ(*static_cast<std::uint64_t*>(p.instanceBuffer), 0u);
    gearbox::FreeInstanceBuffer(m.handle(), m.workspace());
    EXPECT_EQ(p.instanceBuffer, nullptr);
    // Restores the flag before m is destroyed, so teardown sees the sizes as they were built.
    p.sizes.hasInstanceBuffer = 0;
}

}  // namespace
