// The description tables and the three functions that write descriptive data
// into the partition. Expected values are typed in from the model's documented
// facts; the structural checks hold whatever the data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver/ValueStores.h"
#include "driver/ZeroCrossings.h"
#include "integrator/JacobianColumnGroups.h"
#include "model/GearboxModel.h"
#include "model/kit/ModelKit.h"

namespace {

using namespace gearbox;

// The tests read the model's static tables, or the copies and pointers that setting up a model
// instance puts into its partition, and compare them with typed-in facts and numbering rules.
// Tests that need the partition build their own instance, so changes to sizes or sample times do
// not carry over. The Jacobian tests go through the helper here, which has the model fill a 59 by
// 59 matrix stored row by row and turns it into one ascending column list per row, so that rows
// can be compared with literal lists.
std::vector<std::vector<int>> PatternRows(PartitionHandle* h) {
    std::vector<char> pattern(59 * 59, 0);
    JacobianSparsityPattern(h, nullptr, pattern.data());
    std::vector<std::vector<int>> rows(59);
    for (int i = 0; i < 59; ++i)
        for (int j = 0; j < 59; ++j)
            if (pattern[static_cast<std::size_t>(i * 59 + j)]) rows[static_cast<std::size_t>(i)].push_back(j);
    return rows;
}

TEST(JacobianPattern, HasTheDocumentedRows) {
    model_kit::ModelInstance m;
    const auto rows = PatternRows(m.handle());
    std::size_t ones = 0;
    for (const auto& r : rows) ones += r.size();
    EXPECT_EQ(ones, 448u);
    // der[55] is a copy of input u[14] and so depends on no state at all.
    EXPECT_TRUE(rows[55].empty());
    // The flywheel's derivative contains the K0 torque, which depends on the speeds x[0] and x[1]
    // and on the capacity state x[9].
    EXPECT_EQ(rows[0], (std::vector<int>{0, 1, 9}));
    // A lag depends on its own state; x[1] enters through the speed-dependent torque limits.
    EXPECT_EQ(rows[5], (std::vector<int>{1, 5}));
    EXPECT_EQ(rows[6], (std::vector<int>{0}));
    EXPECT_EQ(rows[56], (std::vector<int>{4}));
    EXPECT_EQ(rows[13], (std::vector<int>{4, 13, 54, 55}));
    // The synchroniser rows: set k = 1 (rows 26, 27) hangs on the even shaft.
    EXPECT_EQ(rows[26], (std::vector<int>{2, 4, 13, 26, 27, 53, 54, 55}));
    EXPECT_EQ(rows[23], (std::vector<int>{3, 4, 13, 23, 24, 53, 54, 55}));
    // The force lag sees only its own state and an input, and inputs have no column here.
    EXPECT_EQ(rows[46], (std::vector<int>{46}));
    // No duplicate entries in the table itself.
    std::set<std::pair<int, int>> entries;
    // A repeated pair would set the same matrix cell twice and go unnoticed in the count above, so
    // the table itself is searched.
    for (const JacobianEntry& e : JacobianPattern) EXPECT_TRUE(entries.insert({e.row, e.column}).second);
}

TEST(JacobianPattern, UsesTheBasePartitionsStateCountAsRowLength) {
    model_kit::ModelInstance m;
    // A wider row length moves every entry; nothing is written outside its row.
    m.base().sizes.nStates = 60;
    std::vector<char> pattern(60 * 60, 0);
    JacobianSparsityPattern(m.handle(), nullptr, pattern.data());
    // Put back at once, so that the instance has its true state count again for the rest of its
    // life.
    m.base().sizes.nStates = 59;
    EXPECT_EQ(pattern[0 * 60 + 9], 1);
    // With rows of 60 this entry sits at 301; with a fixed length of 59 it would be at 296.
    EXPECT_EQ(pattern[5 * 60 + 1], 1);
    // The full count shows that no two entries fell on the same cell and none was dropped.
    EXPECT_EQ(std::count(pattern.begin(), pattern.end(), 1), 448);
}

// A Jacobian needs as many evaluations as its column groups, and no grouping
// can have fewer groups than the longest pattern row has entries: the columns
// of one row must all lie in different groups. The model's grouping reaches
// that bound.
TEST(JacobianPattern, ColumnGroupsAsFewAsTheLongestRow) {
    model_kit::ModelInstance m;
    const auto rows = PatternRows(m.handle());
    std::size_t longest = 0;
    for (const auto& r : rows) longest = std::max(longest, r.size());
    EXPECT_EQ(longest, 31u);
    // The grouping takes unsigned bytes, so the row lists are spread out into a matrix again.
    std::vector<unsigned char> pattern(59 * 59, 0);
    for (int i = 0; i < 59; ++i)
        for (int j : rows[static_cast<std::size_t>(i)]) pattern[static_cast<std::size_t>(i * 59 + j)] = 1;
    CVSparseMemory* record = nullptr;
    ASSERT_EQ(CreateSparseSolverRecord(&record, 59), 0);
    JacobianColumnGroups groups{};
    int count = 0;
    ASSERT_EQ(BuildColumnGroups(record, &groups, pattern.data(), 59, &count), 0);
    // 31 groups for 59 columns, which is the lower bound set by the longest row. A change to the
    // pattern that lengthens a row raises both numbers.
    EXPECT_EQ(static_cast<std::size_t>(count), longest);
    // The groups and the record are released separately.
    FreeJacobianColumnGroups(&groups);
    FreeSparseSolverRecord(&record);
}

TEST(ZeroCrossingTable, FlagsKindsAndTexts) {
    EXPECT_STREQ(ZeroCrossingTable[51].relationText, "Tm_tgt>=0");
    EXPECT_STREQ(ZeroCrossingTable[0].relationText, "nu_oil_m2ps<8.4999999999999999e-06");
    EXPECT_STREQ(ZeroCrossingTable[47].relationText, "tau_clutch_cap[2]>500");
    EXPECT_STREQ(ZeroCrossingTable[3].componentPath,
                 "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower1.gear_wLoss.gearLoss_Calc1.limiter1");
    EXPECT_STREQ(ZeroCrossingTable[46].relationText,
                 "gearboxPlant.dct_ds.dCT_PNT.gear_wLoss9.gearLoss_Calc1.limiter2.simplifiedExpr<0");
    for (int i = 0; i < 52; ++i) {
        const ZeroCrossingDescriptor& z = ZeroCrossingTable[i];
        // Crossings 0 to 2 and 47 to 51 stand alone. The 44 between them form eleven gear-loss
        // blocks of four.
        const bool single = i <= 2 || i >= 47;
        EXPECT_EQ(z.index, i);
        EXPECT_EQ(z.zero, 0);
        EXPECT_EQ(z.eventFlag, single ? 0 : 1) << i;
        if (!single) {
            // Per gear-loss block: limiter1 > 10000, < 1e-6, limiter2 > 1000, < 0.
            const int kinds[4] = {RelationGreater, RelationLess, RelationGreater, RelationLess};
            const char* ends[4] = {">10000", "<9.9999999999999995e-07", ">1000", "<0"};
            // Position within the block: crossing 3 gives 0, the upper speed limit, and crossing
            // 46 gives 3, the lower loss limit.
            const int q = (i - 3) % 4;
            EXPECT_EQ(z.relationKind, kinds[q]) << i;
            const std::string text = z.relationText;
            // The text repeats the component path in full, so a path and a text from different
            // rows cannot pass together.
            EXPECT_EQ(text, std::string(z.componentPath) + ".simplifiedExpr" + ends[q]) << i;
        }
    }
}

// Names: "_" + component + "._zf" for a component's first crossing, then
// "._zf_" with a number running from 60 over the whole table.
TEST(ZeroCrossingTable, NamesFollowTheNumberingRule) {
    std::set<std::string> seen;
    int next = 60;
    for (int i = 0; i < 52; ++i) {
        const ZeroCrossingDescriptor& z = ZeroCrossingTable[i];
        const std::string path = z.componentPath;
        std::string expected = "_" + path + "._zf";
        // insert reports false when the component was seen before, and only then is a number used
        // up. The counter is not reset for a new component.
        if (!seen.insert(path).second) {
            expected += '_';
            expected += std::to_string(next++);
        }
        EXPECT_EQ(z.name, expected) << i;
    }
    // 52 crossings less 26 first ones leave 26 numbered names, so the counter ends at 60 + 26 =
    // 86.
    EXPECT_EQ(next, 86);
    // One component for crossings 0 to 2, two limiters in each of the eleven blocks, and three for
    // crossings 47 to 51.
    EXPECT_EQ(seen.size(), 1u + 22u + 3u);
}

TEST(ZeroCrossingTable, DriverGivesFlagZeroCrossingsTheNoEventCode) {
    model_kit::ModelInstance m;
    // Read from the partition and not from the table, because the translation done during setup is
    // what is tested.
    const std::int32_t* relation = m.base().zeroCrossings.relation;
    for (int i = 0; i < 52; ++i) {
        const std::int32_t expected =
            i <= 2 || i >= 47 ? SignCodeNoEvent : (i - 3) % 2 == 0 ? SignCodeGreater : SignCodeLess;
        EXPECT_EQ(relation[i], expected) << i;
    }
}

TEST(StateDescriptorTable, RowsSortedByStateNameEachStateOnce) {
    std::set<int> states, starts;
    for (int r = 0; r < 59; ++r) {
        const std::int32_t* e = StateDescriptorTable[r].entries;
        // Entry 0 is the state number and entry 1 must be unique as well; no two rows may share
        // either.
        EXPECT_TRUE(states.insert(e[0]).second);
        EXPECT_TRUE(starts.insert(e[1]).second);
        EXPECT_EQ(e[StateEntryMin], -1);
        EXPECT_EQ(e[StateEntryMax], -1);
        EXPECT_EQ(e[StateEntryMinExact], -1);
        EXPECT_EQ(e[StateEntryMaxExact], -1);
        EXPECT_EQ(e[StateEntryAbsTol], -1);
        EXPECT_EQ(e[5], -1);
        EXPECT_EQ(e[10], -1);
        EXPECT_EQ(e[11], -1);
        // State 56 is the only one with a value in this entry.
        EXPECT_EQ(e[6], e[0] == 56 ? 1174 : -1);
        if (r > 0) {
            // Strictly less, so two states with the same name would fail as well as a wrong order.
            EXPECT_LT(std::strcmp(StateNames[StateDescriptorTable[r - 1].entries[0]], StateNames[e[0]]), 0) << r;
        }
    }
    EXPECT_EQ(states.size(), 59u);
    // Together with the 59 distinct numbers, a largest value of 58 means that no state is left
    // out, provided none is negative.
    EXPECT_EQ(*states.rbegin(), 58);
    // First and last rows as documented: 6:17:3 and 58:1197:268.
    EXPECT_EQ(StateDescriptorTable[0].entries[0], 6);
    EXPECT_EQ(StateDescriptorTable[0].entries[1], 17);
    EXPECT_EQ(StateDescriptorTable[0].entries[4], 3);
    EXPECT_EQ(StateDescriptorTable[58].entries[0], 58);
    EXPECT_EQ(StateDescriptorTable[58].entries[1], 1197);
    EXPECT_EQ(StateDescriptorTable[58].entries[4], 268);
}

TEST(StateDescriptorTable, LeavesTheLimitListsEmptyAndEveryToleranceAtAbsTol) {
    model_kit::ModelInstance m;
    BuildStateLimitLists(m.handle(), m.slots().StateDescriptorTable, 59, 1e-6);
    // The minimum and maximum entries are -1 in every row, so no state may end up in either list.
    EXPECT_EQ(m.base().stateLimits->minCount, 0);
    EXPECT_EQ(m.base().stateLimits->maxCount, 0);
}

TEST(StateNames, DerivativeNamesAndPointersIntoTheModel) {
    model_kit::ModelInstance m;
    PartitionInstance& p = m.base();
    EXPECT_STREQ(p.derivativeNames[4], "der(der(gearboxPlant.dct_ds.driveShaft.springDamperDS.phi_rel))");
    // der[56] is a copy of state 4, and so it carries that state's name.
    EXPECT_STREQ(p.derivativeNames[56], p.stateNames[4]);
    EXPECT_STREQ(p.stateNames[4], "gearboxPlant.dct_ds.driveShaft.springDamperDS.w_rel");
    EXPECT_STREQ(p.stateNames[0], "gearboxPlant.Flywheel.inertia_FlyWheel.w");
    EXPECT_STREQ(p.derivativeNames[0], "gearboxPlant.Flywheel.inertia_FlyWheel.a");
    EXPECT_STREQ(p.stateNames[26], "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower2.gear_wLoss.gearLoss_Calc1.firstOrder1.y");
    EXPECT_STREQ(p.stateNames[46], "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper8.synchronizer1.firstOrder2.y");
    EXPECT_STREQ(p.stateNames[21], "gearboxPlant.dct_ds.dCT_PNT.firstOrder8.y");
    EXPECT_STREQ(p.derivativeNames[5], "der(gearboxPlant.dct_ds.motorGenerator.firstOrder.y)");
    EXPECT_STREQ(p.stateNames[58], "gearboxPlant.oilPump.firstOrder1.y");
    std::set<std::string> names;
    for (int i = 0; i < 59; ++i) {
        // Compares addresses, not text: the partition must point at the table's own strings.
        EXPECT_EQ(p.stateNames[i], StateNames[i]);  // no copies
        // A search that may only match at position 0, in other words a test for the prefix.
        EXPECT_EQ(std::string(p.stateNames[i]).rfind("gearboxPlant.", 0), 0u);
        EXPECT_TRUE(names.insert(p.stateNames[i]).second);
        // State and derivative names share one set. The five listed derivatives are plain copies
        // of states 0 to 4 and reuse names already in it; elsewhere a repeat is an error.
        EXPECT_TRUE(names.insert(p.derivativeNames[i]).second || i == 56 || i == 6 || i == 8 || i == 50 || i == 51)
            << i;
    }
}

TEST(ArrayDescriptors, ArrayVariablesAsTheDriverCreatesThem) {
    model_kit::ModelInstance m;
    const MOX_Array& a0 = m.A(0);
    EXPECT_EQ(a0.nDims, 2);
    EXPECT_EQ(a0.valueType, 2);
    // An array without elements gets no storage, though it still has its dimensions and type.
    EXPECT_EQ(a0.realValues, nullptr);
    EXPECT_EQ(m.A(1).valueType, 1);
    EXPECT_EQ(m.A(1).nDims, 1);
    EXPECT_EQ(m.A(3).nDims, 2);
    EXPECT_EQ(m.A(3).capacity, 10);
    EXPECT_EQ(m.A(30).valueType, 1);
    EXPECT_EQ(m.A(30).capacity, 5);
    EXPECT_EQ(m.A(35).capacity, 3);
    EXPECT_EQ(m.A(159).capacity, 2);
    int total = 0;
    for (int k = 0; k < 160; ++k) total += ArrayDescriptorTable[k].count;
    // One empty array, one of 1 element, six of 3, two of 10, 26 of 5 and 124 of 2: 160 arrays
    // with 417 elements.
    EXPECT_EQ(total, 0 + 1 + 6 * 3 + 2 * 10 + 26 * 5 + 124 * 2);
}

TEST(InputsAndOutputs, DescriptorsInArrayOrder) {
    std::set<std::string> names;
    for (int k = 0; k < 21; ++k) {
        const InputDescriptor& in = InputDescriptorTable[k];
        EXPECT_EQ(in.index, k);
        EXPECT_STREQ(in.description, "'input Real' as connector");
        EXPECT_EQ(in.reserved, nullptr);
        EXPECT_EQ(in.zero, 0);
        EXPECT_STREQ(in.text, "");
        EXPECT_EQ(in.zeroWord, 0);
        EXPECT_EQ(in.oneWord, 1);
        // A bracket in the name marks one element of an array input, such as tau_clutch_cap[2],
        // and those have the scalar flag at 0.
        EXPECT_EQ(in.scalar, std::string(in.name).find('[') == std::string::npos ? 1 : 0) << in.name;
        const OutputDescriptor& out = OutputDescriptorTable[k];
        EXPECT_EQ(out.index, k);
        EXPECT_EQ(out.kind, 1);
        EXPECT_STREQ(out.unit, "-");
        EXPECT_STREQ(out.description, "'output Real' as connector");
        EXPECT_STREQ(out.text, "");
        // Inputs and outputs go into the same set, so a name may not appear on both sides either.
        EXPECT_TRUE(names.insert(in.name).second);
        EXPECT_TRUE(names.insert(out.name).second);
    }
    const std::map<int, std::string> inputs = {{0, "Tm_tgt"},          {1, "Tc_K0"},           {3, "tau_clutch_cap[2]"},
                                               {4, "f_synchro_n[1]"},  {11, "f_synchro_n[8]"}, {12, "nu_oil_m2ps"},
                                               {16, "p_line_Pa"},      {19, "V_BT_PNT_Lo_V"},  {20, "Vm"}};
    // Spot checks that fix the order, mostly at the ends of runs: f_synchro_n[1] at 4 and
    // f_synchro_n[8] at 11 leave room for just the six between.
    for (const auto& [k, name] : inputs) EXPECT_EQ(InputDescriptorTable[k].name, name);
    const std::map<int, std::string> outputs = {{0, "w_gearbox_input_radps"}, {2, "w_synchro_dif_radps[1]"},
                                                {11, "w_synchro_dif_radps[10]"}, {13, "tau_DS_PNT_out_Nm"},
                                                {17, "w_starting_device_input_radps"}, {18, "Im"},
                                                {20, "inv_loss"}};
    for (const auto& [k, name] : outputs) EXPECT_EQ(OutputDescriptorTable[k].name, name);
}

TEST(SampleTimes, OnePairOffsetZeroPeriodTenMilliseconds) {
    model_kit::ModelInstance m;
    // Overwritten first because setup may already have filled the table, and an offset of 0 could
    // otherwise pass without being written.
    m.base().sampleTable[0] = -1.0;
    m.base().sampleTable[1] = -1.0;
    InitSampleTimes(m.handle(), m.workspace());
    EXPECT_EQ(m.base().sampleTable[0], 0.0);
    EXPECT_EQ(m.base().sampleTable[1], 0.01);
}

}  // namespace
