/*
 * Tests the cache through which tables on the same file and table name share one set of data.
 * Tables are opened and closed through their public functions, and the cache is watched by its
 * entry count, its reference counts and the loading messages. Each entry lives as long as some
 * table refers to it, so the tests end by checking that no entry is left. Re-reading, failing
 * construction, two threads and a released lock are the cases where that count or the shared data
 * could go wrong.
 */
#include <atomic>
#include <thread>
#include <vector>

#include "TableTestSupport.h"
#include "tables/SharedTableCache.h"
#include "tables/Table1D.h"
#include "tables/Table2D.h"
#include "tables/TimeTable.h"

namespace {

class SharedCache : public TableTest {
protected:
    // Counts the readings by their log lines. Tables have to be opened with the last argument 1,
    // or their readings leave no line to count.
    size_t Loadings() const
    {
        size_t n = 0;
        for (const std::string& line : Infos()) {
            n += line.rfind("... loading", 0) == 0 ? 1 : 0;
        }
        return n;
    }
    // Columns are counted from 1, so 2 is the first ordinate column. It is a member because the
    // tables take the columns by address.
    const int32_t column_ = 2;
};

TEST(TableNames, GivenOrNot)
{
    EXPECT_EQ(IsTableNameGiven(nullptr), 0);
    EXPECT_EQ(IsTableNameGiven("NoName"), 0);
    EXPECT_EQ(IsTableNameGiven(""), 0);
    EXPECT_EQ(IsTableNameGiven("   "), 0);
    // Only the exact text "NoName", an empty name or one of blanks counts as not given. A leading
    // blank, another case or a tab makes it a name.
    EXPECT_EQ(IsTableNameGiven(" NoName"), 1);
    EXPECT_EQ(IsTableNameGiven("noname"), 1);
    EXPECT_EQ(IsTableNameGiven("\t"), 1);
    EXPECT_EQ(GetTableSource("NoName", "NoName"), TableFromModel);
    EXPECT_EQ(GetTableSource("f.txt", "t"), TableFromFile);
    EXPECT_EQ(GetTableSource("", "t"), TableFromFunction);
    // A key is the file name, a zero and the table name. Its length includes the inner zero but
    // not the last one: 5 + 1 + 3 = 9.
    const char key[] = "f.txt\0tab";
    EXPECT_EQ(SharedTableKeyLength(key), 9u);
}

TEST_F(SharedCache, SourceErrors)
{
    const double m[4] = {0, 1, 1, 2};
    // A table name without a file name selects the user function, even though a matrix is passed,
    // and no such function is present here.
    EXPECT_EQ(ErrorOf([&] { Table1DInit("NoName", "tab1", m, 2, 2, &column_, 1, SmoothLinear, ExtrapolateLinear, 0); }),
              "Function \"usertab\" is not implemented\n");
    EXPECT_EQ(ErrorOf([&] { Table2DInit("data.txt", "NoName", m, 2, 2, SmoothLinear, ExtrapolateLinear, 0); }),
              "The file name for a table (= \"data.txt\") is defined, but not the corresponding table name.\n");
    EXPECT_EQ(ErrorOf([&] { GetTableSource("data.txt", "  "); }),
              "The file name for a table (= \"data.txt\") is defined, but not the corresponding table name.\n");
    EXPECT_EQ(SharedTableCount(), 0u);
}

// A table closed after the lock's release at exit (a late static destructor)
// must still find a working lock.
TEST_F(SharedCache, LockStaysUsableAfterItsRelease)
{
    const std::string f = WriteFile("t.txt", "#1\ndouble tab1(2,2)\n0 0\n1 10\n");
    InitTableLock();
    RegisterTableLockRelease();
    auto* a = Table1DInit(f.c_str(), "tab1", nullptr, 0, 0, &column_, 1, SmoothLinear, ExtrapolateLinear, 0);
    // Stands in for the release at exit while a table is still open. The second table must then
    // join the entry of the first, which the count of 2 shows, and both closings need the lock
    // again.
    DeleteTableLock();
    auto* b = Table1DInit(f.c_str(), "tab1", nullptr, 0, 0, &column_, 1, SmoothLinear, ExtrapolateLinear, 0);
    EXPECT_EQ(SharedTableReferences(f.c_str(), "tab1"), 2u);
    Table1DClose(a);
    Table1DClose(b);
    EXPECT_EQ(SharedTableCount(), 0u);
}

TEST_F(SharedCache, ObjectsOnOnePairShareOneReading)
{
    const std::string f = WriteFile("t.txt", "#1\ndouble tab1(2,2)\n0 0\n1 10\ndouble tab2(2,2)\n0 5\n1 6\n");
    auto* a = Table1DInit(f.c_str(), "tab1", nullptr, 0, 0, &column_, 1, SmoothLinear, ExtrapolateLinear, 1);
    auto* b = Table1DInit(f.c_str(), "tab1", nullptr, 0, 0, &column_, 1, SmoothLinear, ExtrapolateLinear, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Loadings(), 1u);
    EXPECT_EQ(Infos()[0], "... loading \"tab1\" from \"" + f + "\"\n");
    // Equal pointers show that the data are shared and not merely equal.
    EXPECT_EQ(a->data, b->data);
    EXPECT_EQ(SharedTableReferences(f.c_str(), "tab1"), 2u);
    // Another table of the same file is a second entry and a second reading.
    auto* c = Table1DInit(f.c_str(), "tab2", nullptr, 0, 0, &column_, 1, SmoothLinear, ExtrapolateLinear, 1);
    EXPECT_EQ(Loadings(), 2u);
    EXPECT_EQ(SharedTableCount(), 2u);
    Table1DClose(a);
    EXPECT_EQ(SharedTableReferences(f.c_str(), "tab1"), 1u);
    // Closing the first table must leave the data alive for the second, which still reads from
    // them.
    EXPECT_EQ(Table1DGetValue(b, 1, 0.5), 5.0);
    Table1DClose(b);
    Table1DClose(c);
    EXPECT_EQ(SharedTableCount(), 0u);
}

TEST_F(SharedCache, ForcedUpdateNeedsASingleUser)
{
    const std::string f = WriteFile("t.txt", "#1\ndouble tab1(2,2)\n0 0\n1 10\n");
    auto* a = Table1DInit(f.c_str(), "tab1", nullptr, 0, 0, &column_, 1, SmoothLinear, ExtrapolateLinear, 0);
    EXPECT_EQ(Table1DGetValue(a, 1, 0.5), 5.0);
    WriteFile("t.txt", "#1\ndouble tab1(3,2)\n0 0\n1 20\n2 40\n");
    const SharedTableKey* keyBefore = a->key;
    // A hint into the old data. The re-read has to reset it, since a smaller new table might not
    // have that segment.
    a->last = 1;
    EXPECT_EQ(Table1DRead(a, 1, 0), 1.0);
    EXPECT_EQ(a->key, keyBefore);
    EXPECT_EQ(a->rowCount, 3u);
    EXPECT_EQ(a->last, 0u);
    // Between the new rows (1, 20) and (2, 40): 20 + 0.5 * 20 = 30.
    EXPECT_EQ(Table1DGetValue(a, 1, 1.5), 30.0);

    auto* b = Table1DInit(f.c_str(), "tab1", nullptr, 0, 0, &column_, 1, SmoothLinear, ExtrapolateLinear, 0);
    WriteFile("t.txt", "#1\ndouble tab1(2,2)\n0 0\n1 99\n");
    // With two users the forced read is refused, because it would change the data under the other
    // table. Both go on with the old values: 30 at 1.5, where the new file would give 1.5 * 99 =
    // 148.5.
    EXPECT_EQ(ErrorOf([&] { Table1DRead(a, 1, 0); }),
              "Not possible to update shared table \"tab1\" from \"" + f +
                  "\": File and table name must be unique.\n");
    EXPECT_EQ(Table1DGetValue(a, 1, 1.5), 30.0);
    EXPECT_EQ(Table1DGetValue(b, 1, 1.5), 30.0);
    EXPECT_EQ(SharedTableReferences(f.c_str(), "tab1"), 2u);
    Table1DClose(a);
    Table1DClose(b);
    EXPECT_EQ(SharedTableCount(), 0u);
}

TEST_F(SharedCache, RereadKeepsTheOldDataWhenTheNewOnesFailTheirChecks)
{
    const std::string f = WriteFile("t.txt", "#1\ndouble tab1(3,3)\n0 1 2\n0 0 0\n1 10 10\n");
    auto* t = Table2DInit(f.c_str(), "tab1", nullptr, 0, 0, SmoothLinear, ExtrapolateLinear, 0);
    EXPECT_EQ(Table2DGetValue(t, 0.5, 1.5), 5.0);
    // The file parses, but its first row goes from 2 down to 1. The failure thus comes after
    // reading, and the table must still hold its former data.
    WriteFile("t.txt", "#1\ndouble tab1(3,3)\n0 2 1\n0 0 0\n1 10 10\n");
    EXPECT_EQ(ErrorOf([&] { Table2DRead(t, 1, 0); }),
              "The values of the first row of table \"tab1(3,3)\" are not strictly increasing because tab1(1,2) "
              "(=2.000000) >= tab1(1,3) (=1.000000).\n");
    EXPECT_EQ(Table2DGetValue(t, 0.5, 1.5), 5.0);
    Table2DClose(t);

    const std::string g = WriteFile("g.txt", "#1\ndouble tab1(2,2)\n0 0\n1 1\n");
    auto* tt = TimeTableInit(g.c_str(), "tab1", nullptr, 0, 0, 0.0, &column_, 1, SmoothLinear, ExtrapolateLinear,
                             0.0, EventsAlways, 0);
    // Asking for an event builds the intervals, so that there is something for the re-read to
    // drop.
    EXPECT_EQ(TimeTableNextEvent(tt, 0.0), 1.0);
    ASSERT_NE(tt->intervals, nullptr);
    WriteFile("g.txt", "#1\ndouble tab1(3,2)\n0 0\n1 1\n2 5\n");
    EXPECT_EQ(TimeTableRead(tt, 1, 0), 1.0);
    EXPECT_EQ(tt->intervals, nullptr) << "the event intervals of the old data are dropped";
    EXPECT_EQ(TimeTableNextEvent(tt, 0.0), 1.0);
    // Time 2 exists in the new file alone, so this event shows that the intervals were rebuilt
    // from the new data.
    EXPECT_EQ(TimeTableNextEvent(tt, 1.0), 2.0);
    TimeTableClose(tt);
    EXPECT_EQ(SharedTableCount(), 0u);
}

TEST_F(SharedCache, FailedConstructionLeavesNoReference)
{
    // Equal abscissae already break the strict order. This failure comes once the data are loaded,
    // the one below when the file cannot be opened; neither may leave an entry behind.
    const std::string f = WriteFile("t.txt", "#1\ndouble tab1(2,2)\n1 0\n1 10\n");
    EXPECT_EQ(ErrorOf([&] {
                  Table1DInit(f.c_str(), "tab1", nullptr, 0, 0, &column_, 1, SmoothLinear, ExtrapolateLinear, 0);
              }),
              "The values of the first column of table \"tab1(2,2)\" are not strictly increasing because tab1(1,1) "
              "(=1.000000) >= tab1(2,1) (=1.000000).\n");
    EXPECT_EQ(SharedTableCount(), 0u);
    EXPECT_EQ(ErrorOf([&] {
                  Table1DInit(PathOf("none.txt").c_str(), "tab1", nullptr, 0, 0, &column_, 1, SmoothLinear,
                              ExtrapolateLinear, 0);
              }),
              "Not possible to open file \"" + PathOf("none.txt") + "\": No such file or directory\n");
    EXPECT_EQ(SharedTableCount(), 0u);
}

TEST_F(SharedCache, ConcurrentLoadsAndCloses)
{
    std::string contents = "#1\ndouble tab1(50,2)\n";
    for (int i = 0; i < 50; ++i) {
        contents += std::to_string(i) + " " + std::to_string(2 * i) + "\n";
    }
    const std::string f = WriteFile("t.txt", contents);
    std::atomic<int> wrong{0};
    // Each round takes two references and gives both back. Depending on the other thread, the
    // entry is shared, or dropped and loaded anew, so loading and closing keep crossing.
    auto worker = [&] {
        for (int round = 0; round < 200; ++round) {
            auto* a = Table1DInit(f.c_str(), "tab1", nullptr, 0, 0, &column_, 1, SmoothLinear, ExtrapolateHold, 0);
            auto* b = Table1DInit(f.c_str(), "tab1", nullptr, 0, 0, &column_, 1, SmoothLinear, ExtrapolateHold, 0);
            // Row i holds 2i, so 10.5 gives 21; 60 lies past the last abscissa 49, where the value
            // is held at 98. The null checks come first so that a failed opening is counted and
            // not used.
            if (a == nullptr || b == nullptr || Table1DGetValue(a, 1, 10.5) != 21.0 ||
                Table1DGetValue(b, 1, 60.0) != 98.0) {
                ++wrong;
            }
            Table1DClose(a);
            Table1DClose(b);
        }
    };
    std::thread t1(worker);
    std::thread t2(worker);
    t1.join();
    t2.join();
    EXPECT_EQ(wrong.load(), 0);
    // Checked after both joins, when no worker can still hold a reference.
    EXPECT_EQ(SharedTableCount(), 0u);
}

} // namespace
