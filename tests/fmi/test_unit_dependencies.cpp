// The packed unit loads on a host that has no Fortran runtime installed: the
// reference LAPACK archives are linked in and their one runtime helper is ours.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "FmiHarness.h"

TEST(UnitPackage, NeedsNoFortranRuntime) {
    const std::string command = "readelf -d " + harness::UnitLibraryPath() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0) << out;
    EXPECT_NE(out.find("(NEEDED)"), std::string::npos) << out;
    EXPECT_EQ(out.find("gfortran"), std::string::npos) << out;
    EXPECT_EQ(out.find("quadmath"), std::string::npos) << out;
}
