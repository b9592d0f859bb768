// Constants, integer parameters, inline table data, file names and their
// resolution, through the real model's first three initialisation slots.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model/GearboxModel.h"
#include "model/ModelData.h"
#include "model/kit/ModelKit.h"

namespace {

using model_kit::ModelInstance;

// Each slot builds on the one before: the dependent parameters are formed from values that the
// constants slot wrote. A failed ASSERT_EQ leaves only this helper, so the calling test runs on
// and its own expectations are still evaluated.
void RunParameterSlots(ModelInstance& m) {
    ASSERT_EQ(m.Call(&ModelInterface::InitializeConstants), 0);
    ASSERT_EQ(m.Call(&ModelInterface::InitializeDependentParameters), 0);
    ASSERT_EQ(m.Call(&ModelInterface::InitializeTunableParameters), 0);
}

TEST(ModelParameters, ConstantsOverwriteEarlierWritesAndLeaveTheRestAlone) {
    ModelInstance m;
    // 42.0 differs from the expected 1e-05, so the check on v(6) below passes only if the slot
    // really overwrote it. The preset iv(233) works the same way, while iv(265) must come through
    // unchanged.
    m.v(6) = 42.0;    // as a value-reference write before initialisation would
    m.iv(233) = -1;
    m.iv(265) = 77;   // computed later, not a parameter
    ASSERT_EQ(m.Call(&ModelInterface::InitializeConstants), 0);
    EXPECT_EQ(m.v(1451), -1.0);
    EXPECT_EQ(m.v(1453), -0.2);
    EXPECT_EQ(m.v(1457), 0.2);
    EXPECT_EQ(m.v(1463), -0.1);
    EXPECT_EQ(m.v(1950), -1.0);
    EXPECT_EQ(m.v(1947), 0.1);
    EXPECT_EQ(m.iv(233), 20);
    EXPECT_EQ(m.iv(231), 7);
    EXPECT_EQ(m.iv(234), 6);
    EXPECT_EQ(m.iv(41), 3);
    EXPECT_EQ(m.iv(72), 4);
    EXPECT_EQ(m.iv(70), 0);
    EXPECT_EQ(m.iv(267), 5);
    EXPECT_EQ(m.iv(268), 1);
    EXPECT_EQ(m.iv(2), 1);
    EXPECT_EQ(m.iv(265), 77);
    EXPECT_EQ(m.v(1174), 0.0001);
    EXPECT_EQ(m.v(6), 1e-05);
    EXPECT_EQ(m.v(8), 1e-12);
    EXPECT_EQ(m.v(13), 1.0);
    EXPECT_EQ(m.v(1952), 0.0);  // past the inline data
    EXPECT_STREQ(m.s(225), "fmu://resources/OS.txt");
    EXPECT_STREQ(m.s(227), "fmu://resources/OS.txt");
    EXPECT_STREQ(m.s(229), "fmu://resources/OS.txt");
    // These compare addresses, not text: the three names are equal, but each variable must have a
    // buffer of its own.
    EXPECT_NE(m.s(225), m.s(227));
    EXPECT_NE(m.s(227), m.s(229));
    // Constants fill only the source names. Variables that later slots derive from them, such as
    // 255 to 259, have to be null at this point.
    for (int k : {1, 3, 5}) EXPECT_EQ(m.s(k), nullptr) << k;
    for (int k = 245; k <= 364; ++k) EXPECT_EQ(m.s(k), nullptr) << k;
}

// The start-value parameter of every state is zero and the exactness flag of
// every state whose start comes from a parameter is 1.
TEST(ModelParameters, StateDescriptorsNameZeroStartsAndSetFlags) {
    ModelInstance m;
    // The 9s make a missing write visible, since a start value of zero could otherwise come from
    // memory that was zero already.
    for (int k = 0; k < 5878; ++k) m.v(k) = 9.0;
    for (int k = 0; k < 419; ++k) m.iv(k) = 9;
    ASSERT_EQ(m.Call(&ModelInterface::InitializeConstants), 0);
    int flagged = 0;
    for (const StateDescriptor& row : gearbox::StateDescriptorTable) {
        EXPECT_EQ(m.v(row.entries[StateEntryStart]), 0.0) << "state " << row.entries[StateEntryIndex];
        // A negative entry means that the state has no flag variable, and it must not be used as
        // an index.
        if (row.entries[4] >= 0) {
            EXPECT_EQ(m.iv(row.entries[4]), 1) << "state " << row.entries[StateEntryIndex];
            ++flagged;
        }
    }
    // The count keeps the flag check from passing on a table whose rows all lack a flag.
    EXPECT_EQ(flagged, 55);
    EXPECT_EQ(m.v(12), 0.0);
    EXPECT_EQ(m.v(1055), 0.0);
    // v(1450) lies directly before v(1451), which the constants set to -1.0, so the surviving 9.0
    // shows that this write begins no earlier.
    EXPECT_EQ(m.v(1450), 9.0);
    EXPECT_EQ(m.v(7), 9.0);  // a dependent parameter
}

TEST(ModelParameters, SecondCallReusesTheBuffers) {
    ModelInstance m;
    ASSERT_EQ(m.Call(&ModelInterface::InitializeConstants), 0);
    std::vector<const char*> before;
    for (const gearbox::TableFileName& f : gearbox::TableFileNames) before.push_back(m.s(f.stringVariable));
    // The top of the character memory moves when a string is allocated there. An equal top after
    // the second call means that the names were written into the buffers they already had.
    const char* top = m.workspace()->stringMemory.charCurrent->top;
    ASSERT_EQ(m.Call(&ModelInterface::InitializeConstants), 0);
    EXPECT_EQ(m.workspace()->stringMemory.charCurrent->top, top);
    for (std::size_t i = 0; i < before.size(); ++i) {
        const int k = gearbox::TableFileNames[i].stringVariable;
        EXPECT_EQ(m.s(k), before[i]) << k;
        // The capacity counts characters without the terminating zero, as strlen does.
        EXPECT_EQ(m.sCapacity(k), std::strlen(gearbox::TableFileNames[i].resource)) << k;
    }
}

TEST(ModelParameters, DependentParametersAreFormedFromTheConstants) {
    ModelInstance m;
    RunParameterSlots(m);
    // With v(12) = 0 and v(13) = 1 from the constants, the results are 0.1 and 0.0. The values 2
    // and 7 below give 0.5 and 2.0, which fits v(7) = 0.1 * (v(13) - v(12)) and v(14) = v(12).
    EXPECT_EQ(m.v(7), 0.1);
    EXPECT_EQ(m.v(14), 0.0);
    m.v(12) = 2.0;
    m.v(13) = 7.0;
    // Only this slot is repeated, because running the constants again would replace the 2.0 and
    // 7.0 just written.
    ASSERT_EQ(m.Call(&ModelInterface::InitializeDependentParameters), 0);
    EXPECT_EQ(m.v(7), 0.5);
    EXPECT_EQ(m.v(14), 2.0);
}

TEST(ModelParameters, TunableParametersWriteNothing) {
    ModelInstance m;
    RunParameterSlots(m);
    std::vector<double> v(5878);
    std::vector<std::int32_t> iv(419);
    std::vector<const char*> s(365);
    for (int k = 0; k < 5878; ++k) v[k] = m.v(k);
    for (int k = 0; k < 419; ++k) iv[k] = m.iv(k);
    for (int k = 0; k < 365; ++k) s[k] = m.s(k);
    EXPECT_EQ(m.Call(&ModelInterface::InitializeTunableParameters), 0);
    // memcmp compares bit patterns, so a change from 0.0 to -0.0 is caught and an unchanged NaN
    // counts as equal. Strings are compared by pointer further down, so even an equal text in a
    // new buffer would fail.
    for (int k = 0; k < 5878; ++k) ASSERT_EQ(std::memcmp(&v[k], &m.v(k), sizeof(double)), 0) << k;
    for (int k = 0; k < 419; ++k) ASSERT_EQ(iv[k], m.iv(k)) << k;
    for (int k = 0; k < 365; ++k) ASSERT_EQ(s[k], m.s(k)) << k;
}

TEST(ModelParameters, FileNamesResolveIntoTheResourceDirectory) {
    ModelInstance m;
    m.SetResourceDirectory("/D/res/");
    RunParameterSlots(m);
    EXPECT_STREQ(m.s(66), "/D/res/G3.txt");
    EXPECT_STREQ(m.s(239), "fmu://resources/Motor_MaxTrqMap.txt");
    EXPECT_STREQ(m.s(240), "fmu://resources/Motor_MaxTrqMap.txt");
    for (int k : {225, 227, 229}) EXPECT_STREQ(m.s(k), "fmu://resources/OS.txt") << k;
    EXPECT_STREQ(m.s(243), "fmu://resources/OP.txt");
    // Tracked copies have buffers of their own, shared copies point at their source.
    EXPECT_STREQ(m.s(60), "/D/res/G3.txt");
    EXPECT_STREQ(m.s(65), "/D/res/G3.txt");
    EXPECT_NE(m.s(60), m.s(65));
    EXPECT_NE(m.s(65), m.s(66));
    EXPECT_NE(m.s(60), m.s(66));
    EXPECT_EQ(m.sCapacity(66), std::strlen("/D/res/G3.txt"));
    for (int k = 255; k <= 259; ++k) {
        EXPECT_EQ(m.s(k), m.s(66)) << k;
        // A shared copy has capacity 0 because it owns no buffer; the characters belong to
        // variable 66.
        EXPECT_EQ(m.sCapacity(k), 0u) << k;
    }
    for (int k = 360; k <= 364; ++k) EXPECT_STREQ(m.s(k), "/D/res/OP.txt") << k;
}

// Every file table's own variable ends its chain at the path of its file.
TEST(ModelParameters, EveryTableFindsItsFileInItsVariable) {
    ModelInstance m;
    m.SetResourceDirectory("/D/res/");
    RunParameterSlots(m);
    int checked = 0;
    for (const gearbox::TableObject& o : gearbox::TableObjects) {
        if (o.fileNameVariable < 0) continue;
        // Variables 239 and 240 keep the unresolved resource name, while the others carry the
        // directory in front of the file name.
        const std::string expected = o.fileNameVariable == 239 || o.fileNameVariable == 240
                                         ? std::string("fmu://resources/") + o.fileName
                                         : std::string("/D/res/") + o.fileName;
        EXPECT_STREQ(m.s(o.fileNameVariable), expected.c_str()) << "slot " << o.slot;
        ++checked;
    }
    EXPECT_EQ(checked, 218);
}

TEST(ModelParameters, EmptyResourceDirectoryGivesBareNames) {
    ModelInstance m;
    m.SetResourceDirectory("");
    RunParameterSlots(m);
    // The directory is put in front exactly as given, with no separator added, so an empty one
    // leaves just the file name.
    EXPECT_STREQ(m.s(66), "G3.txt");
    EXPECT_STREQ(m.s(226), "OS.txt");
    EXPECT_STREQ(m.s(364), "OP.txt");
}

}  // namespace
