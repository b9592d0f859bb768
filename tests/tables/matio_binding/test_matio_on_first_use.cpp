// matio is loaded on the first MAT-file operation, not with the program (which,
// like the unit, is not linked with it), and serves every later one.
#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tables/MatTableFile.h"
#include "tables/MatioLibrary.h"
#include "tables/TableTestSupport.h"
#include "tables/TextTableFile.h"

namespace {

bool MatioLoaded()
{
    void* library = dlopen(kMatioSoname, RTLD_NOW | RTLD_NOLOAD);
    if (library != nullptr) {
        dlclose(library);
    }
    return library != nullptr;
}

class MatioOnFirstUse : public TableTest {};

TEST_F(MatioOnFirstUse, LoadedByTheFirstMatOperationOnly)
{
    const std::string text = WriteFile("t.txt", "#1\ndouble tab(1,2)\n0 1\n");
    uint64_t rows = 0;
    uint64_t cols = 0;
    std::free(ReadTableFile(text.c_str(), "tab", &rows, &cols, 0));
    EXPECT_FALSE(MatioLoaded());

    const std::string path = PathOf("t.mat");
    const std::vector<double> m = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(MatFileWriteMatrix(path.c_str(), "tab", m.data(), 2, 3, 0, "7"), 1);
    EXPECT_TRUE(MatioLoaded());
    double* read = ReadTableFile(path.c_str(), "tab", &rows, &cols, 0);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::vector<double>(read, read + rows * cols), m);
    EXPECT_EQ(rows, 2u);
    std::free(read);
    // matio's own complaints still reach the log through the bound functions.
    EXPECT_EQ(ErrorOf([&] { std::free(ReadTableFile(path.c_str(), "none", &rows, &cols, 0)); }),
              "Variable \"none\" not found on file \"" + path + "\".\n");
}

} // namespace
