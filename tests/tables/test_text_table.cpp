/*
 * Checks the reading of tables from text files: a first line "#1", then headers with a name and
 * dimensions, each followed by its numbers. Tests write a small file, read one table by name and
 * compare either the matrix and its dimensions or the complete error text with its line number,
 * where the first line of the file is 1. Surplus lines are reported as information and do not stop
 * the reading. The last tests cover helpers that need no file: number recognition, transposing in
 * place and the test for the MAT file extension.
 */
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "TableTestSupport.h"
#include "tables/TextTableFile.h"

namespace {

class TextTable : public TableTest {
protected:
    // Reads a table; returns the matrix as a vector (empty when none).
    std::vector<double> Read(const std::string& path, const char* table, uint64_t* rows, uint64_t* cols)
    {
        // The reader returns a row-major array owned by the caller. It is copied and freed here,
        // so the tests can compare plain vectors; a null result and an empty table look the same
        // afterwards.
        double* m = ReadTextTable(path.c_str(), table, rows, cols);
        std::vector<double> out;
        if (m != nullptr) {
            out.assign(m, m + *rows * *cols);
            std::free(m);
        }
        return out;
    }
    std::string ReadError(const std::string& contents, const char* table = "tab1")
    {
        const std::string path = WriteFile("t.txt", contents);
        return ErrorOf([&] {
            uint64_t r = 0;
            uint64_t c = 0;
            // The result is freed in case the reading succeeds against expectation; free accepts
            // null.
            std::free(ReadTextTable(path.c_str(), table, &r, &c));
        });
    }
};

TEST_F(TextTable, AcceptedLayouts)
{
    struct Case {
        const char* name;
        std::string contents;
        const char* table;
    };
    const std::vector<double> expected = {1, 2, 3, 4};
    // The layouts must all give the same 2 x 2 matrix. Line ends mean nothing to the numbers,
    // which are counted off row by row: in "1, 2; 3 # four" the rest of the line after # is
    // dropped and the fourth value comes from the next line. Names must match in full and in case.
    // A header for tab1 with unreadable dimensions is passed over when a readable one follows.
    const Case cases[] = {
        {"one line", "#1\ndouble tab1(2,2)\n1 2 3 4\n", "tab1"},
        {"byte-order mark", "\xEF\xBB\xBF#1\ndouble tab1(2,2)\n1 2\n3 4\n", "tab1"},
        {"rows across lines and a comment token", "#1\ndouble tab1(2,2)\n1, 2; 3 # four\n4\n", "tab1"},
        {"CRLF", "#1\r\ndouble tab1(2,2)\r\n1\t2\r\n\r\n  # comment\r\n3 4\r\n", "tab1"},
        {"float header with blanks", "#1 anything\nfloat tab1 2 2\n1 2 3 4", "tab1"},
        {"other tables first", "#1\ndouble tab2(1,1)\n9\ndouble tab1(2,2)\n1 2 3 4 # x\n", "tab1"},
        {"exact name among near names", "#1\ndouble Tab1(2,2)\n9 9 9 9\ndouble tab1x(2,2)\n8 8 8 8\n"
                                        "double tab1(2,2)\n1 2 3 4\n", "tab1"},
        {"unreadable header skipped", "#1\ndouble tab1(2x,2)\ndouble tab1(2,2)\n1 2 3 4\n", "tab1"},
        {"C locale numbers", "#1\ndouble tab1(2,2)\n1.0e0 2. +3 .4e1\n", "tab1"},
    };
    for (const Case& c : cases) {
        const std::string path = WriteFile("t.txt", c.contents);
        // Reset for each case, so that dimensions left over from the previous case cannot pass.
        uint64_t rows = 0;
        uint64_t cols = 0;
        EXPECT_EQ(Read(path, c.table, &rows, &cols), expected) << c.name;
        EXPECT_EQ(rows, 2u) << c.name;
        EXPECT_EQ(cols, 2u) << c.name;
    }
}

TEST_F(TextTable, DecimalCommaGivesTwoValues)
{
    // The comma separates values, so "1,5" is 1 and 5, not one and a half; the header asks for two
    // values accordingly.
    const std::string path = WriteFile("t.txt", "#1\ndouble tab1(1,2)\n1,5\n");
    uint64_t rows = 0;
    uint64_t cols = 0;
    EXPECT_EQ(Read(path, "tab1", &rows, &cols), (std::vector<double>{1, 5}));
}

TEST_F(TextTable, ErrorTexts)
{
    struct Case {
        std::string contents;
        std::string expected; // "<f>" stands for the file name
        const char* table;
    };
    // A fifth number on the line of the last value is an error, as is a word there or a number
    // with a letter attached. An unreadable header is an error when no usable one follows. The
    // dimensions 65536 x 65536 are readable but their product, 2^32, is too large, while
    // 99999999999 already fails as a single count.
    const Case cases[] = {
        {"#2\ndouble tab1(1,1)\n1\n",
         "Error reading format and version information in first line of file \"<f>\": \"#1\" expected, but \"#2\" "
         "found.\n",
         "tab1"},
        {"\ndouble tab1(1,1)\n1\n",
         "Error reading format and version information in first line of file \"<f>\": \"#1\" expected.\n", "tab1"},
        {"x\n", "Error reading format and version information in first line of file \"<f>\": \"#1\" expected, but "
                "\"x\" found.\n",
         "tab1"},
        {"", "Error reading first line from file \"<f>\": End-Of-File reached.\n", "tab1"},
        {"#1\ndouble tab1(2,2)\n1 2 3\n",
         "End-of-file reached when reading numeric data of matrix \"tab1(2,2)\" from file \"<f>\"\n", "tab1"},
        {"#1\ndouble tab1(2,2)\n1 2\n3 4 5\n",
         "The table dimensions of matrix \"tab1(2,2)\" from file \"<f>\" do not match the actual table size (line "
         "4).\n",
         "tab1"},
        {"#1\ndouble tab1(2,2)\n1 2\n3 4 x\n",
         "Error in line 4 when reading numeric data of matrix \"tab1(2,2)\" from file \"<f>\"\n", "tab1"},
        {"#1\ndouble tab1(2,2)\n1 2\n3 4x\n",
         "Error in line 4 when reading numeric data of matrix \"tab1(2,2)\" from file \"<f>\"\n", "tab1"},
        {"#1\ndouble tab1(2,2)\n1 2 3 4\n", "Table matrix \"Tab1\" not found on file \"<f>\".\n", "Tab1"},
        {"#1\ndouble tab1(2,2)\n1 2 3 4\n", "Table matrix \"tab\" not found on file \"<f>\".\n", "tab"},
        // Headers whose counts cannot be used.
        {"#1\n\ndouble tab1(2,2x)\n1 2 3 4\n",
         "The dimensions of table matrix \"tab1\" cannot be read in line 3 of file \"<f>\".\n", "tab1"},
        {"#1\ndouble tab1(-2,2)\n1 2 3 4\n",
         "Table matrix \"tab1(-2,2)\" has negative dimensions in line 2 of file \"<f>\".\n", "tab1"},
        {"#1\ndouble tab1(65536,65536)\n1\n",
         "Table matrix \"tab1(65536,65536)\" is too large in line 2 of file \"<f>\".\n", "tab1"},
        {"#1\ndouble tab1(99999999999,2)\n1\n",
         "The dimensions of table matrix \"tab1\" cannot be read in line 2 of file \"<f>\".\n", "tab1"},
    };
    for (const Case& c : cases) {
        std::string expected = c.expected;
        const std::string path = PathOf("t.txt");
        // The expected texts each hold exactly one placeholder of three characters. A case without
        // it would make replace throw, as find then returns npos. The path must be that of the
        // file which ReadError writes.
        expected.replace(expected.find("<f>"), 3, path);
        EXPECT_EQ(ReadError(c.contents, c.table), expected) << c.contents;
    }
    EXPECT_EQ(ErrorOf([&] {
                  uint64_t r = 0;
                  uint64_t c = 0;
                  ReadTextTable(PathOf("missing.txt").c_str(), "tab1", &r, &c);
              }),
              "Not possible to open file \"" + PathOf("missing.txt") + "\": No such file or directory\n");
}

// nan, inf and numbers beyond the range of a double are refused where they
// stand; finite numbers, down to the smallest and up to the largest, are
// read as they always were, and other tables of the file are not looked at.
TEST_F(TextTable, NonFiniteNumbersAreRefusedWhereTheyStand)
{
    struct Case {
        std::string contents;
        const char* place; // "(row,col) (=value)"
        const char* matrix;
        int line;
    };
    const Case cases[] = {
        {"#1\ndouble tab1(3,2)\n0 1\nnan 2\n3 4\n", "(2,1) (=nan)", "tab1(3,2)", 4},
        {"#1\ndouble tab1(2,2)\n0 1 2 -inf\n", "(2,2) (=-inf)", "tab1(2,2)", 3},
        {"#1\ndouble tab1(2,2)\n0 1\r\n2 Infinity\r\n", "(2,2) (=inf)", "tab1(2,2)", 4},
        {"#1\n# comment\ndouble tab1(1,3)\n\n1, NAN(7);\n3\n", "(1,2) (=nan)", "tab1(1,3)", 5},
        {"#1\ndouble tab1(1,2)\n-nan 0\n", "(1,1) (=-nan)", "tab1(1,2)", 3},
        {"#1\ndouble tab1(1,2)\n1e999 0\n", "(1,1) (=inf)", "tab1(1,2)", 3},
        {"#1\ndouble tab1(1,2)\n0 -1e400\n", "(1,2) (=-inf)", "tab1(1,2)", 3},
        // More values promised than the file can hold: checked though not stored.
        {"#1\ndouble tab1(40000,40000)\n1 inf\n", "(1,2) (=inf)", "tab1(40000,40000)", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadError(c.contents), std::string("The value tab1") + c.place + " of matrix \"" + c.matrix +
                                             "\" from file \"" + PathOf("t.txt") +
                                             "\" is not a finite number (line " + std::to_string(c.line) + ").\n")
            << c.contents;
    }
    // The nan belongs to another table and must not disturb the reading of tab1.
    const std::string path = WriteFile("f.txt", "#1\ndouble other(1,1)\nnan\n"
                                                "double tab1(1,4)\n1e-400 4.9e-324 1.7976931348623157e308 -0\n");
    uint64_t rows = 0;
    uint64_t cols = 0;
    const std::vector<double> read = Read(path, "tab1", &rows, &cols);
    ASSERT_EQ(read.size(), 4u);
    // 1e-400 is too small for a double and becomes 0, which is finite and therefore accepted,
    // unlike an overflow.
    EXPECT_EQ(read[0], 0.0);
    EXPECT_EQ(read[1], 4.9e-324);
    EXPECT_EQ(read[2], 1.7976931348623157e308);
    // Negative zero compares equal to 0.0, so the sign has to be checked separately.
    EXPECT_TRUE(read[3] == 0.0 && std::signbit(read[3]));
}

// Only regular files are opened: a named pipe must not block the reading
// until a writer comes, /dev/zero must not fill the memory with one endless
// line, a folder is no file.
TEST_F(TextTable, OnlyRegularFilesAreOpened)
{
    NamedPipe pipe(PathOf("pipe.txt"));
    const std::string folder = PathOf("folder.txt");
    std::filesystem::create_directory(folder);
    // The pipe, the endless device and the folder get the same text as a file that does not exist.
    for (const std::string& path : {pipe.Path(), std::string("/dev/zero"), folder}) {
        EXPECT_EQ(ErrorOf([&] {
                      uint64_t r = 0;
                      uint64_t c = 0;
                      std::free(ReadTableFile(path.c_str(), "tab1", &r, &c, 0));
                  }),
                  "Not possible to open file \"" + path + "\": No such file or directory\n");
    }
    EXPECT_FALSE(pipe.Used()) << "the reader waited for a writer";
    // A link to a regular file is that file.
    const std::string target = WriteFile("t.txt", "#1\ndouble tab1(1,2)\n1 2\n");
    const std::string link = PathOf("link.txt");
    std::filesystem::create_symlink(target, link);
    uint64_t rows = 0;
    uint64_t cols = 0;
    EXPECT_EQ(Read(link, "tab1", &rows, &cols), (std::vector<double>{1, 2}));
}

TEST_F(TextTable, SurplusNumericLineIsReportedAndTheDeclaredTableKept)
{
    const std::string path = WriteFile("t.txt", "#1\ndouble tab1(2,2)\n1 2\n3 4\n\n# c\n5 6\n");
    uint64_t rows = 0;
    uint64_t cols = 0;
    // The two surplus numbers stand on a line of their own, so the declared matrix is still
    // returned. Had they followed on the line of the last value, the reading would have failed.
    EXPECT_EQ(Read(path, "tab1", &rows, &cols), (std::vector<double>{1, 2, 3, 4}));
    const auto infos = Infos();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0], "The table dimensions of matrix \"tab1(2,2)\" from file \"" + path +
                            "\" do not match the actual table size (line 7).\n");
    // A comment after the last value ends the reading: no look-ahead.
    const std::string commented = WriteFile("c.txt", "#1\ndouble tab1(1,2)\n1 2 # end\n3 4\n");
    EXPECT_EQ(Read(commented, "tab1", &rows, &cols), (std::vector<double>{1, 2}));
    // The count stays at 1, so this reading added no message of its own.
    EXPECT_EQ(Infos().size(), 1u);
    // A following header is not surplus data.
    const std::string other = WriteFile("u.txt", "#1\ndouble tab1(1,1)\n1\ndouble tab2(1,1)\n2\n");
    EXPECT_EQ(Read(other, "tab1", &rows, &cols), (std::vector<double>{1}));
    EXPECT_EQ(Infos().size(), 1u);
}

TEST_F(TextTable, LongLinesAndEmptyTables)
{
    std::string line;
    std::vector<double> expected;
    // Builds one line of more than 3000 characters, to show that the length of a line is not bound
    // to a small buffer. Quarters are exact in binary, so the values can be compared for equality.
    for (int k = 0; k < 500; ++k) {
        line += std::to_string(k) + ".25 ";
        expected.push_back(k + 0.25);
    }
    const std::string path = WriteFile("t.txt", "#1\ndouble tab1(1,500)\n" + line + "\ndouble e(0,3)\n");
    uint64_t rows = 0;
    uint64_t cols = 0;
    EXPECT_EQ(Read(path, "tab1", &rows, &cols), expected);
    // Called directly, because the helper cannot tell an empty table from a missing one. A table
    // with 0 rows is a success: the pointer is not null, the dimensions are reported, and the
    // array still has to be freed.
    double* empty = ReadTextTable(path.c_str(), "e", &rows, &cols);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(rows, 0u);
    EXPECT_EQ(cols, 3u);
    std::free(empty);
}

TEST_F(TextTable, HeaderLargerThanTheFileEndsInTheEndOfFileError)
{
    // Far more values than the file could hold: nothing of that size is allocated.
    const std::string path = WriteFile("t.txt", "#1\ndouble tab1(40000,40000)\n1 2 3\n");
    EXPECT_EQ(ErrorOf([&] {
                  uint64_t r = 0;
                  uint64_t c = 0;
                  ReadTextTable(path.c_str(), "tab1", &r, &c);
              }),
              "End-of-file reached when reading numeric data of matrix \"tab1(40000,40000)\" from file \"" + path +
                  "\"\n");
}

TEST(NumberToken, Classification)
{
    // Digits may be missing on one side of the decimal point, but not on both.
    for (const char* yes : {"1.5e-3", ".5", "5.", "1e5+", "-3", "+0", "7E2"}) {
        EXPECT_EQ(IsNumberToken(yes), 1) << yes;
    }
    // An exponent needs digits before and after the e and must be a whole number, so "e5", "1e"
    // and "1e2.5" fail. A sign or a point alone is no number, nor is the empty text.
    for (const char* no : {"1e", "e5", ".", "1.2.3", "", "+", "1e5e", "1e+-5", "1.e.5", "a1", "1e2.5"}) {
        EXPECT_EQ(IsNumberToken(no), 0) << no;
    }
}

TEST(TransposeInPlace, MatchesACopyForManyShapes)
{
    // Shapes from 0 x 0 to 7 x 7 include empty matrices, single rows and columns, squares, and
    // sizes with and without a common divisor, which lead to different cycles when elements are
    // moved in place.
    for (uint64_t rows = 0; rows <= 7; ++rows) {
        for (uint64_t cols = 0; cols <= 7; ++cols) {
            std::vector<double> columnWise(rows * cols);
            for (uint64_t k = 0; k < columnWise.size(); ++k) {
                // Distinct values make a misplaced element visible.
                columnWise[k] = static_cast<double>(k);
            }
            std::vector<double> expected(rows * cols);
            for (uint64_t i = 0; i < rows; ++i) {
                for (uint64_t j = 0; j < cols; ++j) {
                    // Element (i, j) moves from j * rows + i to i * cols + j. For 2 x 3 the input
                    // 0 1 2 3 4 5 becomes 0 2 4 1 3 5.
                    expected[i * cols + j] = columnWise[j * rows + i];
                }
            }
            TransposeInPlace(columnWise.data(), rows, cols);
            EXPECT_EQ(columnWise, expected) << rows << "x" << cols;
        }
    }
}

TEST(TableFileName, MatExtension)
{
    EXPECT_TRUE(IsMatFileName("a.mat"));
    // The point in the folder name must not be taken for the start of the extension.
    EXPECT_TRUE(IsMatFileName("dir.x/a.MAT"));
    // The letters after "mat" are not looked at, so longer extensions that begin with it count as
    // well.
    EXPECT_TRUE(IsMatFileName("a.matrix"));
    // Lower case and upper case are accepted, but not a mixture of them.
    EXPECT_FALSE(IsMatFileName("a.Mat"));
    // The last point decides, so a "mat" further to the left does not count, and a name without a
    // point has no extension.
    EXPECT_FALSE(IsMatFileName("a.mat.txt"));
    EXPECT_FALSE(IsMatFileName("mat"));
}

} // namespace
