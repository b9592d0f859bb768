/*
 * Tests reading and writing of MAT matrices through files made on the spot, with matio building
 * the variables that the writer under test is not used for. The fixture holds one variable for
 * each shape the reader must accept or refuse, so the tests mostly differ in the dotted path they
 * ask for. matio keeps matrices in column order while the tables want rows, so the expected values
 * also check the transposition. Failures are compared with the full error text, and matio's own
 * messages are looked up in the log kept by the base class.
 */
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <matio.h>

#include "TableTestSupport.h"
#include "tables/MatTableFile.h"
#include "tables/SharedTableCache.h"
#include "tables/Table1D.h"
#include "tables/TextTableFile.h"

namespace {

class MatTable : public TableTest {
protected:
    // Copies the matrix out of the block the reader allocated and frees that block, so tests can
    // compare whole vectors. The caller's rows and cols are set by the reader and give the length
    // of the copy.
    std::vector<double> Read(const std::string& path, const char* name, uint64_t* rows, uint64_t* cols)
    {
        double* m = ReadTableFile(path.c_str(), name, rows, cols, 0);
        std::vector<double> out(m, m + *rows * *cols);
        std::free(m);
        return out;
    }
    std::string ReadError(const std::string& path, const char* name)
    {
        return ErrorOf([&] {
            uint64_t r = 0;
            uint64_t c = 0;
            // Freeing the result keeps the check from leaking when a read that should fail
            // succeeds; the test then fails on the text.
            std::free(ReadTableFile(path.c_str(), name, &r, &c, 0));
        });
    }
    // A MAT 5 file with a numeric matrix "m", an int32 matrix "i", a complex
    // matrix "z", a struct "outer" with outer.inner.matrix and outer.value,
    // and a 1x2 struct "pair".
    std::string MakeFixture(const std::string& name)
    {
        const std::string path = PathOf(name);
        mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT5);
        size_t dims[2] = {2, 3};
        double m[6] = {1, 4, 2, 5, 3, 6}; // column order of [1 2 3; 4 5 6]
        Write(mat, Mat_VarCreate("m", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, m, 0));
        // Same column order as "m", with one negative value: read back by rows it must be 1 2 3 4
        // 5 -6 as doubles.
        int32_t ints[6] = {1, 4, 2, 5, 3, -6};
        Write(mat, Mat_VarCreate("i", MAT_C_INT32, MAT_T_INT32, 2, dims, ints, 0));
        double re[6] = {1, 2, 3, 4, 5, 6};
        double im[6] = {0, 0, 0, 0, 0, 1};
        // For a complex variable matio takes a pointer to the two part arrays in place of the
        // data.
        mat_complex_split_t z = {re, im};
        Write(mat, Mat_VarCreate("z", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, &z, MAT_F_COMPLEX));

        size_t one[2] = {1, 1};
        const char* outerFields[] = {"inner", "value", nullptr};
        matvar_t* outer = Mat_VarCreateStruct2("outer", 2, one, outerFields);
        const char* innerFields[] = {"matrix", nullptr};
        matvar_t* inner = Mat_VarCreateStruct2("inner", 2, one, innerFields);
        size_t d22[2] = {2, 2};
        // Column order of [10 20; 30 40], so a read by rows gives 10, 20, 30, 40.
        double inm[4] = {10, 30, 20, 40};
        // The struct takes over the field variable, so freeing "outer" at the end frees the whole
        // tree. The option 0 lets matio copy the numbers, which is why local arrays will do.
        Mat_VarSetStructFieldByName(inner, "matrix", 0, Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, d22, inm, 0));
        Mat_VarSetStructFieldByName(outer, "inner", 0, inner);
        double v = 7;
        Mat_VarSetStructFieldByName(outer, "value", 0, Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &v, 0));
        Write(mat, outer);

        // Two elements make the path "pair.a" ambiguous, which the reader has to refuse; the field
        // itself needs no value for that.
        size_t twoStructs[2] = {1, 2};
        const char* pairFields[] = {"a", nullptr};
        Write(mat, Mat_VarCreateStruct2("pair", 2, twoStructs, pairFields));
        Mat_Close(mat);
        return path;
    }
    // Writes one variable and frees it, so callers can pass a freshly created one and must not use
    // it afterwards. It returns void because ASSERT_NE leaves the function with a plain return; on
    // a null variable the write is skipped and the fixture goes on without it.
    static void Write(mat_t* mat, matvar_t* var)
    {
        ASSERT_NE(var, nullptr);
        EXPECT_EQ(Mat_VarWrite(mat, var, MAT_COMPRESSION_NONE), 0);
        Mat_VarFree(var);
    }
};

TEST_F(MatTable, WriteAndReadRoundTripsForEverySupportedVersion)
{
    std::vector<const char*> versions = {"4", "6", "7"};
#if GEARBOX_MATIO_HAS_MAT73
    // Version 7.3 is tried where the build says its matio can write it.
    versions.push_back("7.3");
#endif
    // The comparison is exact, so 1/3 and 3e-300 would show any loss of digits. The 2x3 shape,
    // being not square, would show rows and columns swapped.
    const std::vector<double> m = {1.5, -2, 3e-300, 4, 5, 1.0 / 3.0};
    for (const char* version : versions) {
        const std::string path = PathOf(std::string("v") + version + ".mat");
        // The argument before the version is the append flag: 0 starts a new file, 1 keeps what is
        // there.
        EXPECT_EQ(MatFileWriteMatrix(path.c_str(), "tab", m.data(), 2, 3, 0, version), 1) << version;
        uint64_t rows = 0;
        uint64_t cols = 0;
        EXPECT_EQ(Read(path, "tab", &rows, &cols), m) << version;
        EXPECT_EQ(rows, 2u);
        EXPECT_EQ(cols, 3u);
        // Appending a variable that exists replaces it; others stay.
        const std::vector<double> other = {9, 8, 7};
        // The replacement has another shape, 3x1 in place of 2x3, so left-over dimensions would be
        // noticed as well as left-over values.
        EXPECT_EQ(MatFileWriteMatrix(path.c_str(), "tab", other.data(), 3, 1, 1, version), 1) << version;
        // The same six numbers as a 3x2 matrix. They are read back after "tab" was replaced, so
        // both variables must live side by side.
        EXPECT_EQ(MatFileWriteMatrix(path.c_str(), "more", m.data(), 3, 2, 1, version), 1) << version;
        EXPECT_EQ(Read(path, "tab", &rows, &cols), other) << version;
        EXPECT_EQ(rows, 3u);
        EXPECT_EQ(Read(path, "more", &rows, &cols), m) << version;
        int32_t r = 0;
        int32_t c = 0;
        MatFileReadMatrixSize(path.c_str(), "more", &r, &c);
        EXPECT_EQ(r, 3);
        EXPECT_EQ(c, 2);
    }
}

TEST_F(MatTable, InvalidVersionBeforeAnyFileIsTouched)
{
    const double m[1] = {1};
    // "7.0" is refused although "7" is accepted: the version text has to match exactly. The append
    // flag is set, and still no file may appear.
    for (const char* version : {"5", "7.0", ""}) {
        const std::string path = PathOf("never.mat");
        EXPECT_EQ(ErrorOf([&] { MatFileWriteMatrix(path.c_str(), "x", m, 1, 1, 1, version); }),
                  std::string("Invalid version ") + version + " for file \"" + path + "\"\n");
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST_F(MatTable, ReadsNumericVariablesAndDottedPaths)
{
    const std::string path = MakeFixture("f.mat");
    uint64_t rows = 0;
    uint64_t cols = 0;
    EXPECT_EQ(Read(path, "m", &rows, &cols), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Read(path, "i", &rows, &cols), (std::vector<double>{1, 2, 3, 4, 5, -6}));
    EXPECT_EQ(Read(path, "outer.inner.matrix", &rows, &cols), (std::vector<double>{10, 20, 30, 40}));
    EXPECT_EQ(Read(path, "outer.value", &rows, &cols), (std::vector<double>{7}));
    std::vector<double> array(6);
    // Fills an array the caller owns, which must have room for the 2x3 values. The last argument
    // asks for the loading message checked below.
    MatFileReadMatrix(path.c_str(), "m", array.data(), 2, 3, 1);
    EXPECT_EQ(array, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Infos().back(), "... loading \"m\" from \"" + path + "\"\n");
    // A successful check leaves both pointers of the handle set, and each such check is paired
    // with a release.
    MatVariableHandle handle{};
    MatFileCheckMatrix(path.c_str(), "outer.inner.matrix", &handle);
    EXPECT_NE(handle.matFile, nullptr);
    EXPECT_NE(handle.variable, nullptr);
    MatFileReleaseHandle(&handle);
}

// A MAT matrix with nan or inf is refused with the value's row and column;
// a named pipe in place of the file is refused without waiting for a writer.
TEST_F(MatTable, NonFiniteNumbersAndNonRegularFilesAreRefused)
{
    const std::string path = PathOf("n.mat");
    // Values are given by rows. The NaN at index 3 of a 2x3 matrix is row 3/3+1 = 2, column 3%3+1
    // = 1; the infinity at index 5 of a 3x2 one is row 5/2+1 = 3, column 5%2+1 = 2.
    const std::vector<double> withNan = {0, 1, 2, NAN, 4, 5};
    const std::vector<double> withInf = {0, 1, 2, 3, 4, -INFINITY};
    // Writing accepts non-finite values, so the refusal tested here is the reader's.
    ASSERT_EQ(MatFileWriteMatrix(path.c_str(), "a", withNan.data(), 2, 3, 0, "6"), 1);
    ASSERT_EQ(MatFileWriteMatrix(path.c_str(), "b", withInf.data(), 3, 2, 1, "6"), 1);
    const std::string tail = " from file \"" + path + "\" is not a finite number.\n";
    EXPECT_EQ(ReadError(path, "a"), "The value a(2,1) (=nan) of matrix \"a(2,3)\"" + tail);
    EXPECT_EQ(ReadError(path, "b"), "The value b(3,2) (=-inf) of matrix \"b(3,2)\"" + tail);

    // A plain open of a pipe for reading blocks until someone opens it for writing. The pipe has
    // to be turned down before that, with the same text as for a missing file.
    NamedPipe pipe(PathOf("pipe.mat"));
    EXPECT_EQ(ReadError(pipe.Path(), "a"),
              "Not possible to open file \"" + pipe.Path() + "\": No such file or directory\n");
    EXPECT_FALSE(pipe.Used()) << "the reader waited for a writer";
}

TEST_F(MatTable, ErrorTexts)
{
    const std::string path = MakeFixture("f.mat");
    const std::string q = "\"" + path + "\"";
    struct Case {
        const char* name;
        std::string error;
    };
    // The text depends on where the path breaks. A missing first part is reported by that part
    // alone, a missing last field by the whole path, and a missing field in the middle as a failed
    // read of a 0x0 matrix.
    const Case cases[] = {
        {"nothing", "Variable \"nothing\" not found on file " + q + ".\n"},
        {"nothing.x", "Variable \"nothing\" not found on file " + q + ".\n"},
        {"m.x", "Variable \"m\" of \"m.x\" is not a struct array.\n"},
        {"pair.a", "Variable \"pair\" of \"pair.a\" is not a 1x1 struct array.\n"},
        {"outer.missing", "Variable \"outer.missing\" not found on file " + q + ".\n"},
        {"outer.missing.matrix",
         "Error when reading numeric data of matrix \"outer.missing.matrix(0,0)\" from file " + q + "\n"},
        {"outer", "Matrix \"outer\" is not a numeric array.\n"},
        {"z", "Matrix \"z\" must not be complex.\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadError(path, c.name), c.error) << c.name;
    }
    // Names longer than 63 characters are cut there and end in dots in the message. It holds for
    // the first part of a dotted path as well as for a plain name.
    const std::string longName(70, 'v');
    EXPECT_EQ(ReadError(path, (longName + ".x").c_str()),
              "Variable \"" + longName.substr(0, 63) + "...\" not found on file " + q + ".\n");
    EXPECT_EQ(ReadError(PathOf("missing.MAT"), "m"),
              "Not possible to open file \"" + PathOf("missing.MAT") + "\": No such file or directory\n");
    std::vector<double> array(6);
    // 3x2 has as many values as the stored 2x3, yet it is refused: rows and columns are checked
    // one by one, not by their product. Asking for 2 of the 3 columns is refused too.
    EXPECT_EQ(ErrorOf([&] { MatFileReadMatrix(path.c_str(), "m", array.data(), 3, 2, 0); }),
              "Cannot read 3 rows of array \"m(2,3)\" from file " + q + "\n");
    EXPECT_EQ(ErrorOf([&] { MatFileReadMatrix(path.c_str(), "m", array.data(), 2, 2, 0); }),
              "Cannot read 2 columns of array \"m(2,3)\" from file " + q + "\n");
    // Starting from 5 shows that the zeros are written by the call. For this path the size query
    // reports 0x0, where reading the values raises an error.
    int32_t r = 5;
    int32_t c = 5;
    MatFileReadMatrixSize(path.c_str(), "outer.missing.matrix", &r, &c);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(ReadError(path, longName.c_str()),
              "Variable \"" + longName.substr(0, 63) + "...\" not found on file " + q + ".\n");
    // matio's own complaints are handed on once its call has returned; the
    // error raised is the text of the step that failed.
    const auto logged = [&](const char* text) {
        for (const LoggedLine& line : *log_) {
            // Error lines are skipped, since the raised text would otherwise count as a message of
            // matio's.
            if (line.type != RuntimeMessageError && line.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    const std::string garbage = WriteFile("g.mat", std::string(200, 'x'));
    EXPECT_EQ(ReadError(garbage, "m"), "Not possible to open file \"" + garbage + "\": No such file or directory\n");
    EXPECT_TRUE(logged("does not seem to be a valid MAT file"));
    const double one = 1.0;
    // The folder does not exist, so creation fails for either version, and the text with its
    // remark on 7.3 is the same for both.
    for (const char* version : {"6", "7.3"}) {
        const std::string nowhere = PathOf("no/such/folder.mat");
        EXPECT_EQ(ErrorOf([&] { MatFileWriteMatrix(nowhere.c_str(), "x", &one, 1, 1, 0, version); }),
                  "Not possible to newly create file \"" + nowhere + "\"\n(maybe version 7.3 not supported)\n")
            << version;
    }
}

TEST_F(MatTable, ExtensionChoosesTheReader)
{
    const std::string source = MakeFixture("f.mat");
    const std::string upper = PathOf("F.MAT");
    const std::string mixed = PathOf("F.Mat");
    // The three names differ in case alone, so the test needs a case-sensitive file system:
    // copy_file throws when its target exists.
    std::filesystem::copy_file(source, upper);
    std::filesystem::copy_file(source, mixed);
    uint64_t rows = 0;
    uint64_t cols = 0;
    EXPECT_EQ(Read(upper, "m", &rows, &cols).size(), 6u);
    // Mixed case is not taken for a MAT extension, so the text reader gets the file and stops at
    // its first line. rfind with position 0 tests for a prefix, leaving the rest of the message
    // open.
    EXPECT_EQ(ReadError(mixed, "m").rfind("Error reading format and version information in first line", 0), 0u);
    // A file table through the cache.
    const int32_t column = 2;
    auto* t = Table1DInit(source.c_str(), "outer.inner.matrix", nullptr, 0, 0, &column, 1, SmoothLinear,
                          ExtrapolateLinear, 0);
    // The matrix is [10 20; 30 40] with abscissae 10 and 30, so halfway, at 20, the value is 20 +
    // 10 * 20 / 20 = 30.
    EXPECT_EQ(Table1DGetValue(t, 1, 20.0), 30.0);
    Table1DClose(t);
    EXPECT_EQ(SharedTableCount(), 0u);
}

} // namespace
