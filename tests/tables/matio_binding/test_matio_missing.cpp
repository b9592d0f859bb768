// The MAT-file layer on a host without matio: every MAT operation raises its
// error through the tables' usual path, touches no file, and the process goes
// on (other tables still load). Its own program: matio is bound once per process.
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/SharedLibrary.h"
#include "tables/MatTableFile.h"
#include "tables/MatioLibrary.h"
#include "tables/SharedTableCache.h"
#include "tables/Table1D.h"
#include "tables/TableTestSupport.h"
#include "tables/TextTableFile.h"

namespace {

// Doubles as the marker that WarnedAboutLibrary looks for in the log, so it must stay different
// from the name libmatio.so.11 that the expected errors carry.
constexpr const char* kMissingLibrary = "/nonexistent/libmatio.so.11";

class WithoutMatio : public TableTest {
protected:
    void SetUp() override
    {
        // The redirection must stand before the first MAT operation of the process: the binding is
        // made once, so a later redirection would come too late.
        RedirectSharedLibraryForTests(kMatioSoname, kMissingLibrary);
        TableTest::SetUp();
    }
    void TearDown() override
    {
        TableTest::TearDown();
        RedirectSharedLibraryForTests(nullptr, nullptr);
    }
    // Finds a warning that carries the redirected path, which shows that the load really went
    // through the redirection. It accepts a match anywhere in the log, so the caller has to clear
    // log_ before the call it wants to judge.
    bool WarnedAboutLibrary() const
    {
        for (const LoggedLine& line : *log_) {
            if (line.type == RuntimeMessageWarning && line.text.find(kMissingLibrary) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    static std::string Contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
};

TEST_F(WithoutMatio, EveryMatOperationFailsWithTheLibraryNamedAndTouchesNoFile)
{
    // The content is no MAT data. It only has to be recognisable afterwards, to show that even the
    // append call left the bytes alone.
    const std::string existing = WriteFile("kept.mat", "not read, not written");
    const std::string created = PathOf("new.mat");
    const std::string read = "Not possible to read MAT file \"" + existing +
                             "\": the matio library (libmatio.so.11) could not be loaded.\n";
    const std::string writeExisting = "Not possible to write MAT file \"" + existing +
                                      "\": the matio library (libmatio.so.11) could not be loaded.\n";
    const std::string writeNew = "Not possible to write MAT file \"" + created +
                                 "\": the matio library (libmatio.so.11) could not be loaded.\n";
    const double values[2] = {1, 2};
    double array[2] = {0, 0};
    // Starts with null members, so the checks after the loop can tell whether the failed
    // MatFileCheckMatrix stored anything.
    MatVariableHandle handle{};
    struct Case {
        const char* what;
        std::function<void()> call;
        // A reference is enough because the three expected texts are locals that outlive the array
        // of cases.
        const std::string& error;
    };
    const Case cases[] = {
        {"ReadTableFile", [&] {
             uint64_t r = 0;
             uint64_t c = 0;
             std::free(ReadTableFile(existing.c_str(), "m", &r, &c, 0));
         }, read},
        {"MatFileReadMatrixSize", [&] {
             int32_t r = 0;
             int32_t c = 0;
             MatFileReadMatrixSize(existing.c_str(), "m", &r, &c);
         }, read},
        {"MatFileReadMatrix", [&] { MatFileReadMatrix(existing.c_str(), "m", array, 1, 2, 0); }, read},
        {"MatFileCheckMatrix", [&] { MatFileCheckMatrix(existing.c_str(), "m", &handle); }, read},
        {"MatFileWriteMatrix append", [&] { MatFileWriteMatrix(existing.c_str(), "m", values, 1, 2, 1, "7"); },
         writeExisting},
        {"MatFileWriteMatrix new", [&] { MatFileWriteMatrix(created.c_str(), "m", values, 1, 2, 0, "4"); },
         writeNew},
    };
    for (int round = 0; round < 2; ++round) { // the failed binding stays failed, with the same text
        for (const Case& c : cases) {
            // Without this the warning of an earlier call would satisfy the next check. With it,
            // each of the six calls must log the warning afresh, in the second round too.
            log_->clear();
            EXPECT_EQ(ErrorOf(c.call), c.error) << c.what;
            EXPECT_TRUE(WarnedAboutLibrary()) << c.what;
        }
    }
    EXPECT_EQ(handle.matFile, nullptr);
    EXPECT_EQ(handle.variable, nullptr);
    EXPECT_EQ(handle.topVariable, nullptr);
    // Releases the handle whose check has failed, so cleanup after an error is covered as well.
    MatFileReleaseHandle(&handle);
    EXPECT_EQ(array[0], 0.0);
    EXPECT_EQ(Contents(existing), "not read, not written");
    // An input stream does not create a missing file, so the check cannot itself produce what it
    // looks for.
    EXPECT_FALSE(std::ifstream(created).good());
    // The version is still checked before anything else.
    EXPECT_EQ(ErrorOf([&] { MatFileWriteMatrix(created.c_str(), "m", values, 1, 2, 0, "5"); }),
              "Invalid version 5 for file \"" + created + "\"\n");
}

TEST_F(WithoutMatio, TablesGoOnWithoutMatFiles)
{
    const std::string matFile = WriteFile("t.mat", "");
    const int32_t column = 2;
    EXPECT_EQ(ErrorOf([&] {
                  Table1DInit(matFile.c_str(), "tab", nullptr, 0, 0, &column, 1, SmoothLinear, ExtrapolateLinear, 0);
              }),
              "Not possible to read MAT file \"" + matFile +
                  "\": the matio library (libmatio.so.11) could not be loaded.\n");
    // The failed constructor must leave no entry in the shared cache.
    EXPECT_EQ(SharedTableCount(), 0u);
    const std::string textFile = WriteFile("t.txt", "#1\ndouble tab(2,2)\n0 0\n1 10\n");
    auto* table = Table1DInit(textFile.c_str(), "tab", nullptr, 0, 0, &column, 1, SmoothLinear, ExtrapolateLinear, 0);
    ASSERT_NE(table, nullptr);
    // Halfway between the points (0, 0) and (1, 10): 0 + 0.5 * 10 = 5.
    EXPECT_EQ(Table1DGetValue(table, 1, 0.5), 5.0);
    Table1DClose(table);
    // Closing the only table that uses the file data must empty the cache again.
    EXPECT_EQ(SharedTableCount(), 0u);
}

} // namespace
