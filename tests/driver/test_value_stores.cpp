// Value stores and their strings, pre values, change tests, permutations,
// state limits and array variables.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "driver/EventIteration.h"
#include "driver/IntegrationControl.h"
#include "driver/PartitionInitialization.h"
#include "driver/ValueStores.h"
#include "kit/FixtureModel.h"
#include "kit/FixtureRun.h"
#include "runtime/Array.h"
#include "runtime/ArrayAccess.h"
#include "runtime/MemoryPool.h"

namespace {

using kit::FixtureModel;

// Checks how values and strings are stored, copied, compared and released. Some tests work on bare
// stores or records and release them by hand; the others use a fixture that creates an instance
// after the test has set the model's sizes. In those, preparing a partition gives the start state,
// assignments change the current values, and storing or restoring moves them to and from the pre
// values. Strings come either from the heap or from the workspace pool, and the two are released
// in different ways.
TEST(SetStringValue, GrowsToTwiceTheLengthAndReuses) {
    ValueStore store{};
    AllocateValueStore(&store, 0, 0, 2);
    SetStringValue(&store, "abc", 0, nullptr, nullptr);
    // The capacity is twice the text length: 3 characters give 6 bytes, and the 5 of "hello" give
    // 10 below.
    EXPECT_EQ(store.capacities[0], 6u);
    store.capacities[0] = 4;  // a buffer of 4 bytes
    // With the terminator this text needs 6 bytes and the store claims 4, so a new buffer is
    // taken. The shorter "hi" afterwards fits and keeps the same buffer.
    SetStringValue(&store, "hello", 0, nullptr, nullptr);
    EXPECT_EQ(store.capacities[0], 10u);
    char* buffer = store.strings[0];
    SetStringValue(&store, "hi", 0, nullptr, nullptr);
    EXPECT_EQ(store.strings[0], buffer);
    EXPECT_STREQ(store.strings[0], "hi");
    SetStringValue(&store, "", 1, nullptr, nullptr);
    // Twice the length would be 0 here, but the terminator still needs one byte.
    EXPECT_EQ(store.capacities[1], 1u);
    EXPECT_STREQ(store.strings[1], "");
    // The strings go first, because their pointers are held in the array that the next call
    // releases and sets to null.
    FreeHeapStrings(&store, 2, nullptr);
    FreeVariableArrays(&store, nullptr);
    EXPECT_EQ(store.strings, nullptr);
}

TEST(InitValueStore, RowsByKindAndTheValueVector) {
    // Rows are numbered separately for each kind: the two real rows, 1 and 3, become reals[0] and
    // reals[1]. The value vector is indexed by table row, so reals[1] takes values[3], which is
    // 7.25.
    const ParameterStartValue table[] = {
        {2.7, nullptr, ParameterInteger}, {1.5, nullptr, ParameterReal}, {0.0, "text", ParameterString},
        {4.0, nullptr, ParameterReal}};
    const double values[] = {9.9, 8.5, 0.0, 7.25};
    ValueStore a{}, b{};
    InitValueStore(&a, table, nullptr, 2, 1, 1);
    // Integers are stored as doubles in the table and lose their fraction: 2.7 becomes 2, and 9.9
    // from the vector becomes 9.
    EXPECT_EQ(a.ints[0], 2);
    EXPECT_EQ(a.reals[0], 1.5);
    EXPECT_EQ(a.reals[1], 4.0);
    EXPECT_STREQ(a.strings[0], "text");
    InitValueStore(&b, table, values, 2, 1, 1);
    EXPECT_EQ(b.ints[0], 9);
    EXPECT_EQ(b.reals[0], 8.5);
    EXPECT_EQ(b.reals[1], 7.25);
    EXPECT_STREQ(b.strings[0], "text");  // strings always come from the table
    for (ValueStore* s : {&a, &b}) {
        FreeHeapStrings(s, 1, nullptr);
        FreeVariableArrays(s, nullptr);
    }
}

// Base for tests that need a whole instance. Creation is not done in SetUp, because each test
// first sets the sizes and layout that creation reads.
struct StoresFixture : ::testing::Test {
    FixtureModel model;
    SimulationInstance* sim = nullptr;
    PartitionInstance* p = nullptr;
    // A failed assertion leaves only this function, not the calling test. The partition pointer is
    // taken last and is valid until the instance is freed.
    void Make() {
        sim = model.Create(kit::RecordingLogger);
        ASSERT_NE(sim, nullptr);
        kit::ApplyTestSettings(sim, kit::TestSettings());
        p = sim->handles[0].ownPartition;
    }
    // Freeing null is accepted, so a test may stop before creation. A test that frees the instance
    // itself has to set the pointer to null.
    void TearDown() override { FreeSimulationInstance(sim); }
};

// The change threshold |value|·relTol + absTol, NaN and exact equality.
TEST_F(StoresFixture, DiscreteRealChangeThreshold) {
    model.sizes().nDiscreteReals = 1;
    Make();
    // At 1000 the threshold is about 0.01001, so a step of 0.005 is no change and one of 0.02 is.
    // Near zero the absolute part of 1e-5 decides. NaN counts as changed even against NaN.
    struct Row {
        double pre, value;
        bool changed;
    } rows[] = {
        {1000.0, 1000.005, false}, {1000.0, 1000.02, true}, {0.0, 1e-5, false}, {0.0, 2.1e-5, true},
        {1.0, std::nan(""), true}, {std::nan(""), std::nan(""), true}, {-5.0, -5.0, false},
    };
    for (const Row& r : rows) {
        p->pre.reals[0] = r.pre;
        p->discrete.reals[0] = r.value;
        EXPECT_EQ(DiscreteValuesChanged(p, 1e-5, 1e-5), r.changed) << r.pre << " -> " << r.value;
    }
    EXPECT_FALSE(DiscreteValuesChanged(nullptr, 1e-5, 1e-5));
    EXPECT_FALSE(RealValueChanged(1000.005, 1000.0, 1e-5, 1e-5));
}

TEST_F(StoresFixture, DiscreteIntsAndStringsChange) {
    model.sizes().nDiscreteInts = 1;
    model.sizes().nDiscreteStrings = 1;
    Make();
    // Preparation brings the current and the pre values into agreement, which the first check
    // relies on.
    PreparePartition(0, sim);
    EXPECT_FALSE(DiscreteValuesChanged(p, 1e-5, 1e-5));
    p->discrete.ints[0] = 1;
    EXPECT_TRUE(DiscreteValuesChanged(p, 1e-5, 1e-5));
    // The integer goes back to its pre value, so that the string alone must account for the next
    // change.
    p->discrete.ints[0] = 0;
    AssignPoolString(&sim->workspace, &p->discrete, 0, "on");
    EXPECT_TRUE(DiscreteValuesChanged(p, 1e-5, 1e-5));
    // The text is copied into the pre store and compared by content, so both stores agree again.
    StorePreValues(p, &sim->workspace);
    EXPECT_STREQ(p->pre.strings[0], "on");
    EXPECT_FALSE(DiscreteValuesChanged(p, 1e-5, 1e-5));
}

// Pool strings: an empty text is copied too, a one-byte empty buffer has
// capacity 0 so that a later one-character text gets its own buffer.
TEST_F(StoresFixture, PoolStringsCopyTheEmptyText) {
    model.sizes().nDiscreteStrings = 1;
    Make();
    PreparePartition(0, sim);
    EXPECT_STREQ(p->discrete.strings[0], "");
    EXPECT_EQ(p->discrete.capacities[0], 0u);
    AssignPoolString(&sim->workspace, &p->discrete, 0, "x");
    EXPECT_STREQ(p->discrete.strings[0], "x");
    EXPECT_EQ(p->discrete.capacities[0], 1u);
    StorePreValues(p, &sim->workspace);
    // The current value is overwritten after storing. Restoring can bring "x" back only if the pre
    // store holds its own copy of the text.
    AssignPoolString(&sim->workspace, &p->discrete, 0, "");
    EXPECT_STREQ(p->discrete.strings[0], "");
    RestoreDiscreteValues(p, &sim->workspace, &p->pre);
    EXPECT_STREQ(p->discrete.strings[0], "x");
    // This puts the pre value back to an empty text of capacity 0. Storing "x" must then take a
    // new buffer instead of writing into the one-byte one.
    AssignPoolString(&sim->workspace, &p->pre, 0, "");
    StorePreValues(p, &sim->workspace);  // "x" into pre again
    EXPECT_STREQ(p->pre.strings[0], "x");
}

TEST_F(StoresFixture, TerminationLeavesEmptyStringsOfCapacityZero) {
    model.sizes().nDiscreteStrings = 1;
    model.sizes().nStringVariables = 1;
    model.sizes().nExchangeStrings = 1;
    Make();
    ASSERT_EQ(kit::RunToStart(sim), 1);
    AssignPoolString(&sim->workspace, &p->locals, 0, "a longer text");
    AssignPoolString(&sim->workspace, &p->delayed, 0, "delayed");
    ASSERT_EQ(TerminateAllPartitions(sim), 0);
    // The discrete and pre stores were not assigned by the test itself, yet the same rule holds
    // for them. After termination each string is still readable as an empty text.
    for (ValueStore* s : {&p->locals, &p->discrete, &p->pre, &p->delayed}) {
        EXPECT_EQ(s->capacities[0], 0u);
        EXPECT_STREQ(s->strings[0], "");
    }
}

TEST(Permutations, DescriptorTwoThree) {
    const PermutationDescriptor d[] = {{2, 3}, {1, 1}};
    // Each descriptor needs the sum of its two numbers: 2 + 3 gives 5 and 1 + 1 gives 2, so 7 in
    // all.
    EXPECT_EQ(PermutationDataSize(d, 2), 7);
    PermutationRecord records[2]{};
    std::int32_t* data = nullptr;
    CreatePermutations(records, &data, d, 2, nullptr);
    const std::int32_t expected[] = {3, 4, 2, 0, 1};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(records[0].data[i], expected[i]) << i;
    EXPECT_EQ(records[0].mode, 65536);
    // Both records share one block, and the second starts after the 5 entries of the first. The
    // block is released once, through the data pointer.
    EXPECT_EQ(records[1].data, data + 5);
    FreePermutations(records, &data, 2, nullptr);
    EXPECT_EQ(data, nullptr);
}

TEST_F(StoresFixture, StateLimitsWithTolerancesAndExactness) {
    model.sizes().nStates = 2;
    model.sizes().nRealVariables = 2;
    model.sizes().nIntVariables = 1;
    model.sizes().nStateDescriptors = 2;
    StateDescriptor a{}, b{};
    for (auto* d : {&a, &b})
        for (auto& e : d->entries) e = -1;
    a.entries[StateEntryIndex] = 0;
    // The entry is an index into the real variables, not the limit itself. The limit is reals[0],
    // which initialization sets to 0.0.
    a.entries[StateEntryMin] = 0;  // minimum 0, not exact
    b.entries[StateEntryIndex] = 1;
    b.entries[StateEntryMax] = 1;  // maximum 5, exact
    // This one points at ints[0], which initialization sets to 1, so the maximum counts as exact.
    b.entries[StateEntryMaxExact] = 0;
    model.layout().stateDescriptors = {a, b};
    model.initializeModel = [](kit::Call& c) {
        c.base.locals.reals[0] = 0.0;
        c.base.locals.reals[1] = 5.0;
        c.base.locals.ints[0] = 1;
        return 0;
    };
    Make();
    ASSERT_EQ(kit::EnterInitialization(sim), 1);
    const StateLimitLists* l = p->stateLimits;
    ASSERT_EQ(l->minCount, 1);
    ASSERT_EQ(l->maxCount, 1);
    EXPECT_EQ(l->minState[0], 0);
    // A limit that is not exact is widened by the tolerance: 0 less 1e-5. The exact maximum stays
    // at 5.0.
    EXPECT_DOUBLE_EQ(l->minValue[0], -1e-5);
    EXPECT_EQ(l->maxState[0], 1);
    EXPECT_DOUBLE_EQ(l->maxValue[0], 5.0);
}

TEST_F(StoresFixture, ArrayVariablesFromDescriptors) {
    model.sizes().nArrayVariables = 3;
    // Each row gives the number of dimensions, the capacity and the value type. Type 2 fills
    // realValues, type 1 intValues and type 3 strValues.
    model.layout().arrays = {{2, 6, 2}, {0, 3, 1}, {1, 2, 3}};
    Make();
    MOX_Array* a = p->arrayVariables;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a[0].nDims, 2);
    ASSERT_NE(a[0].realValues, nullptr);
    EXPECT_EQ(a[0].capacity, 6);
    EXPECT_NE(a[1].dims, nullptr);  // max(nDims, 1) sizes
    ASSERT_NE(a[1].intValues, nullptr);
    ASSERT_NE(a[2].strValues, nullptr);
    // Values other than zero are written first, so that the clearing done by the preparation can
    // be seen.
    a[0].realValues[5] = 3.0;
    a[1].intValues[2] = 4;
    PreparePartition(0, sim);
    EXPECT_EQ(a[0].realValues[5], 0.0);
    EXPECT_EQ(a[1].intValues[2], 0);
    // A record the model pointed at call memory is not released piece by
    // piece when the instance goes (the sanitizer build checks the frees).
    std::free(a[0].realValues);
    a[0].realValues = MemAllocReal(&sim->workspace.callMemory, 6);
    ASSERT_NE(a[0].realValues, nullptr);
}

// Pool storage the model gave an array variable or array parameter is left to
// the pool: a string array that ArrayAssign gave storage, and a real array in a block that is no
// longer the pool's current one. The sanitizer build checks the frees.
TEST_F(StoresFixture, ArrayVariablesWithPoolStorageAreNotFreed) {
    model.sizes().nArrayVariables = 2;
    model.sizes().nAuxiliaryRecords = 1;  // zeroed array parameters the model may assign
    // A capacity of 0 leaves the value pointers null until something assigns storage.
    model.layout().arrays = {{1, 0, 3}, {1, 0, 2}};
    Make();
    MOX_Array* a = p->arrayVariables;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a[0].strValues, nullptr);
    MemoryContext* mc = &sim->workspace.callMemory;
    std::int32_t dims[] = {2};
    MOX_char text0[] = "a", text1[] = "b";
    MOX_char* texts[] = {text0, text1};
    MOX_Array source{};
    source.nDims = 1;
    source.dims = dims;
    source.strValues = texts;
    source.valueType = 3;
    source.capacity = 2;
    ArrayAssign(mc, &p->context, &a[0], &source);
    ASSERT_NE(a[0].strValues, nullptr);
    EXPECT_STREQ(a[0].strValues[1], "b");
    ArrayAssign(mc, &p->context, &p->arrayParameters[0], &source);
    ASSERT_NE(p->arrayParameters[0].strValues, nullptr);
    a[1].realValues = MemAllocReal(mc, 4);
    // A request for the full pool capacity does not fit beside the four reals already taken, so
    // the pool moves on to another block. The reals then lie outside the current block, which the
    // next line confirms.
    ASSERT_NE(MemAllocGrowing(mc, ValueTypeReal, MemoryPoolCapacity, 64), nullptr);
    ASSERT_FALSE(MemIsInPool(a[1].realValues, mc, ValueTypeReal));
    FreeSimulationInstance(sim);
    // The instance is freed inside the test, so the pointer is cleared to keep TearDown from
    // freeing it a second time.
    sim = nullptr;
}

TEST(ClearModelSizes, ZeroesEveryField) {
    ModelSizes s;
    // Filling the structure with a nonzero pattern makes sure that the zeros found afterwards come
    // from the call and not from memory that happened to be zero.
    std::memset(&s, 0xAB, sizeof s);
    ClearModelSizes(&s);
    EXPECT_EQ(s.nStates, 0);
    EXPECT_EQ(s.clockStepCounts, nullptr);
}

}  // namespace

namespace {

TEST_F(StoresFixture, LinkRecordsIndexListsAndPreviousValues) {
    VariableLinkItem items[2] = {{11, 1, {}}, {12, 1, {}}};
    model.layout().templatesA = {{7, 2, items}};
    model.layout().templatesB = {{8, 0, nullptr}};
    model.layout().indexListSizes = {3};
    model.sizes().nTemplateRecordsA = 1;
    model.sizes().nTemplateRecordsB = 1;
    model.sizes().nIndexLists = 1;
    model.sizes().nPreviousValueRecords = 2;
    Make();
    const VariableLinkRecord& a = p->linkRecordsA[0];
    EXPECT_EQ(a.data, 7u);
    ASSERT_EQ(a.itemCount, 2u);
    // Flags are later written through this pointer, so sharing the items would change the model's
    // layout.
    ASSERT_NE(a.items, items);  // the runtime's own copy
    EXPECT_EQ(a.items[1].data, 12u);
    EXPECT_EQ(a.items[0].flag, 0);
    EXPECT_EQ(p->linkRecordsB[0].items, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p->indexLists[0][i].words[0], -1);
    EXPECT_EQ(p->previousValues[1].indices[0].words[0], -1);
    a.items[0].flag = 1;
    p->previousValues[0].flag = 1;
    p->previousValues[0].currentValue = 2.5;
    // Preparation clears the flags but leaves the current value alone: the shift that follows
    // still finds 2.5 and moves it to the previous value.
    PreparePartition(0, sim);
    EXPECT_EQ(a.items[0].flag, 0);
    EXPECT_EQ(p->previousValues[0].flag, 0);
    ShiftPreviousValues(p->previousValues, 2);
    EXPECT_EQ(p->previousValues[0].previousValue, 2.5);
}

}  // namespace
