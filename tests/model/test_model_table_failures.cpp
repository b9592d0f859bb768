// How InitializeModel fails: missing files, missing tables, bad axes, names
// that are no file, objects that could not be had; what is left behind, and
// that nothing leaks from the shared table cache.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "GearboxUnitLibrary.h"
#include "TableFileSet.h"
#include "driver/PartitionInitialization.h"
#include "model/GearboxModel.h"
#include "model/ModelData.h"
#include "model/TableConstruction.h"
#include "model/kit/ModelKit.h"
#include "tables/SharedTableCache.h"
#include "tables/Table1D.h"
#include "tables/Table2D.h"

namespace {

using model_kit::ModelInstance;
using table_files::TableFileSet;

// What the instance logged and what it still holds in its message store.
std::string Messages(ModelInstance& m) {
    std::string all;
    for (const model_kit::Logged& l : m.log()) all += l.category + " " + l.text + "\n";
    for (const std::string& s : m.StoredMessages()) all += s + "\n";
    return all;
}

std::int32_t RunParameterSlots(ModelInstance& m) {
    for (auto slot : {&ModelInterface::InitializeConstants, &ModelInterface::InitializeDependentParameters,
                      &ModelInterface::InitializeTunableParameters})
        if (std::int32_t r = m.Call(slot)) return r;
    return 0;
}

// An instance over the data set whose objects are released when it is freed.
std::unique_ptr<ModelInstance> NewInstance(const TableFileSet& files) {
    auto m = std::make_unique<ModelInstance>();
    m->SetResourceDirectory(files.Directory());
    m->base().externalObjectsHeld = 1;
    return m;
}

int FirstGroupOf(const std::string& file) {
    for (const gearbox::TableObject& o : gearbox::TableObjects)
        if (o.fileName != nullptr && file == o.fileName) return o.group;
    return -1;
}

// Without any one of the 72 files initialisation fails at the first group that
// reads it: the groups before keep their objects, no later slot is filled, and
// freeing the instance leaves the cache as it was.
TEST(ModelTableFailures, EveryMissingFileStopsAtItsFirstGroup) {
    TableFileSet files;
    const std::size_t cached = SharedTableCount();
    const auto all = TableFileSet::Files();
    ASSERT_EQ(all.size(), 72u);
    for (const std::string& file : all) {
        SCOPED_TRACE(file);
        files.Remove(file);
        {
            auto m = NewInstance(files);
            ASSERT_EQ(RunParameterSlots(*m), 0);
            m->x(0) = 5.0;
            m->v(425) = 1.0;
            EXPECT_EQ(m->Call(&ModelInterface::InitializeModel), 1);
            EXPECT_NE(Messages(*m).find(files.Path(file)), std::string::npos) << Messages(*m);
            EXPECT_EQ(m->v(425), -350.0);  // start values come first
            EXPECT_EQ(m->x(0), file == "G11K.txt" ? 5.0 : 0.0);
            const int failing = FirstGroupOf(file);
            for (const gearbox::TableObject& o : gearbox::TableObjects)
                EXPECT_EQ(m->object(o.slot) != nullptr, o.group < failing) << "slot " << o.slot;
        }
        EXPECT_EQ(SharedTableCount(), cached);
        files.WriteFile(file);
    }
}

struct BrokenTable {
    const char* file;
    const char* table;
    const char* replacement;  // null: the table is left out of the file
    const char* message;      // part of the table library's error
};

TEST(ModelTableFailures, MissingTablesAndBadAxesFailWithTheLibrarysError) {
    const BrokenTable cases[] = {
        {"G4.txt", "tab3", nullptr, "tab3"},
        {"Motor_MaxTrqMap.txt", "powring", nullptr, "powring"},
        {"OS.txt", "tab1", nullptr, "tab1"},
        {"G10K.txt", "tab2", "double tab2(3,2)\n0 1\n0 2\n1 3\n", "not strictly increasing"},
        {"N11.txt", "tab1", "double tab1(3,3)\n0 1 2\n1 5 6\n0 7 8\n", "not strictly increasing"},
        {"SR.txt", "tab1", "double tab1(3,3)\n0 2 1\n1 5 6\n2 7 8\n", "not strictly increasing"},
    };
    TableFileSet files;
    const std::size_t cached = SharedTableCount();
    for (const BrokenTable& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.table);
        if (c.replacement)
            files.WriteFile(c.file, "", {{c.table, c.replacement}});
        else
            files.WriteFile(c.file, c.table);
        {
            auto m = NewInstance(files);
            ASSERT_EQ(RunParameterSlots(*m), 0);
            EXPECT_EQ(m->Call(&ModelInterface::InitializeModel), 1);
            EXPECT_NE(Messages(*m).find(c.message), std::string::npos) << Messages(*m);
        }
        EXPECT_EQ(SharedTableCount(), cached);
        files.WriteFile(c.file);
    }
}

// The driver's report of the same failure.
TEST(ModelTableFailures, DriverReportsTheFailedInitialization) {
    TableFileSet files;
    files.Remove("G9.txt");
    auto m = NewInstance(files);
    m->context().loggingOn = 1;
    EXPECT_NE(InitializePartition(0, m->instance()), 0);
    bool reported = false, library = false;
    for (const model_kit::Logged& l : m->log()) {
        reported = reported || l.text.find("Initialization of model failed.") != std::string::npos;
        library = library || l.text.find(files.Path("G9.txt")) != std::string::npos;
    }
    EXPECT_TRUE(reported);
    EXPECT_TRUE(library);
}

struct NotAFile {
    const char* text;
    const char* message;
};

TEST(ModelTableFailures, NamesThatAreNoFileFailAsUserTables) {
    static const char* const usertab = "Function \"usertab\" is not implemented\n";
    const NotAFile cases[] = {
        {"NoName", usertab}, {"", usertab},           {"   ", usertab},
        {" \t ", usertab},   {"NoName ", "NoName "}, {nullptr, usertab},  // a variable without text
    };
    TableFileSet files;
    for (const NotAFile& c : cases) {
        SCOPED_TRACE(c.text ? std::string("\"") + c.text + "\"" : "null");
        auto m = NewInstance(files);
        ASSERT_EQ(RunParameterSlots(*m), 0);
        // The OS table of group 19, after earlier groups were built.
        m->base().locals.strings[226] = const_cast<char*>(c.text);
        EXPECT_EQ(m->Call(&ModelInterface::InitializeModel), 1);
        EXPECT_NE(Messages(*m).find(c.message), std::string::npos) << Messages(*m);
        EXPECT_NE(m->object(58), nullptr);  // group 17
        EXPECT_EQ(m->object(48), nullptr);
    }
}

TEST(ModelTableFailures, AnObjectThatCouldNotBeHadFailsTheInitialization) {
    ModelInstance m;
    const gearbox::TablePass pass{m.handle(), m.workspace(), gearbox::VariablesOf(m.handle(), m.workspace())};
    const std::int32_t r = gearbox::RunFramed(m.handle(), gearbox::FrameMode::Masked, [&] {
        gearbox::RequireTableObject(pass, nullptr, "tab1", "/D/res/G4.txt");
    });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(Messages(m), "Error: Error: Table \"tab1\" could not be loaded from \"/D/res/G4.txt\".\n\n");
    EXPECT_TRUE(m.context().terminateRequested);
}

// Instances that fail on a missing file leave nothing behind; an instance
// made after every user of a file was freed reads the file as it is now.
TEST(ModelTableFailures, FailedInstancesLeaveNothingAndAReplacedFileIsReadAgain) {
    using gearbox_unit::ResidentBytes;
    TableFileSet files;
    const std::size_t cached = SharedTableCount();
    files.Remove("Inverter_LossMap.txt");  // fails after the G11K and OP tables were built
    auto fail = [&](int n) {
        for (int i = 0; i < n; ++i) {
            auto m = NewInstance(files);
            ASSERT_EQ(RunParameterSlots(*m), 0);
            ASSERT_EQ(m->Call(&ModelInterface::InitializeModel), 1);
            m.reset();
            ASSERT_EQ(SharedTableCount(), cached) << i;
        }
    };
    fail(50);
    const long before = ResidentBytes();
    fail(1000);
    const long growth = ResidentBytes() - before;
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(growth, 2L << 20) << "grew by " << growth << " bytes";
#else
    (void)growth;  // the sanitizer's quarantine grows; its leak check judges instead
#endif
    files.WriteFile("Inverter_LossMap.txt");
    double old = 0.0;
    {
        auto m = NewInstance(files);
        ASSERT_EQ(RunParameterSlots(*m), 0);
        ASSERT_EQ(m->Call(&ModelInterface::InitializeModel), 0) << Messages(*m);
        old = m->v(1320);
    }
    files.WriteFile("G11K.txt", "", {{"tab1", "double tab1(2,2)\n-1 41\n1 43\n"}});
    auto m = NewInstance(files);
    ASSERT_EQ(RunParameterSlots(*m), 0);
    ASSERT_EQ(m->Call(&ModelInterface::InitializeModel), 0) << Messages(*m);
    EXPECT_NE(old, 42.0);
    EXPECT_EQ(m->v(1320), 42.0);
}

// Reading the 72 files reports one "loading" message per (file, table) pair;
// a second instance finds every table cached and keeps working after the
// first is gone.
TEST(ModelTableFailures, EachTableIsReadOnceForAllInstances) {
    TableFileSet files;
    // The "loading" texts, in the order the tables were read.
    auto loaded = [](ModelInstance& m) {
        std::vector<std::string> texts;
        // Debug texts reach the logger in its category argument.
        for (const model_kit::Logged& l : m.log()) {
            const std::string text = l.category + l.text;
            if (text.find("... loading \"") != std::string::npos) texts.push_back(text);
        }
        return texts;
    };
    auto count = [&](ModelInstance& m) { return static_cast<int>(loaded(m).size()); };
    auto first = NewInstance(files);
    first->context().loggingOn = 1;
    ASSERT_EQ(RunParameterSlots(*first), 0);
    ASSERT_EQ(first->Call(&ModelInterface::InitializeModel), 0) << Messages(*first);
    EXPECT_EQ(count(*first), 215);
    // One per pair, in the order the construction groups first reach it.
    const std::vector<std::string> texts = loaded(*first);
    ASSERT_EQ(texts.size(), table_files::FileTables().size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const table_files::FileTable& p = table_files::FileTables()[i];
        EXPECT_NE(texts[i].find("... loading \"" + p.table + "\" from \"" + files.Path(p.file) + "\""),
                  std::string::npos)
            << i << ": " << texts[i];
    }
    auto second = NewInstance(files);
    second->context().loggingOn = 1;
    ASSERT_EQ(RunParameterSlots(*second), 0);
    ASSERT_EQ(second->Call(&ModelInterface::InitializeModel), 0) << Messages(*second);
    EXPECT_EQ(count(*second), 0);
    const double expected = second->v(1330);
    EXPECT_EQ(first->Call(&ModelInterface::TerminateModel), 0);
    first.reset();
    auto* os = static_cast<InterpolationTable1D*>(second->object(48));
    EXPECT_EQ(Table1DGetValue(os, 1, second->v(1065)), expected);
    auto* op = static_cast<InterpolationTable2D*>(second->object(16));
    EXPECT_EQ(Table2DGetValue(op, second->v(1195), second->x(58)), second->v(2066));
}

}  // namespace
