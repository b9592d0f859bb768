// Every packed unit loads on a host that has nothing beyond the C and C++
// runtimes: the reference LAPACK archives are linked in and their one runtime
// helper is ours, and matio (with HDF5 and zlib) is bound only when a MAT file
// is used.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FmiHarness.h"

namespace {

const char* const kUnitLibraries[] = {
#include "UnitLibraries.inc"
};

std::string ReadElfDynamic(const std::string& path) {
    const std::string command = "readelf -d '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    std::string out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    if (pclose(pipe) != 0) return "";
    return out;
}

// The names of the NEEDED entries.
std::vector<std::string> NeededLibraries(const std::string& dynamic) {
    std::vector<std::string> names;
    std::istringstream lines(dynamic);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("(NEEDED)") == std::string::npos) continue;
        const size_t open = line.find('[');
        const size_t close = line.find(']', open);
        if (open != std::string::npos && close != std::string::npos) names.push_back(line.substr(open + 1, close - open - 1));
    }
    return names;
}

bool AllowedAtLoadTime(const std::string& name) {
    static const std::set<std::string> runtimes = {
        "libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1", "ld-linux-x86-64.so.2",
        "libdl.so.2", "libpthread.so.0"};
    if (runtimes.count(name) != 0) return true;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer build links its runtimes into the unit too.
    for (const char* sanitizer : {"libasan.so", "libubsan.so", "libtsan.so"}) {
        if (name.rfind(sanitizer, 0) == 0) return true;
    }
#endif
    return false;
}

}  // namespace

TEST(UnitPackage, NeedsNothingBeyondTheCAndCppRuntimes) {
    std::set<std::string> checked;
    for (const char* path : kUnitLibraries) checked.insert(path);
    EXPECT_EQ(checked.count(harness::UnitLibraryPath()), 1u) << "the fixture unit is not among the unit libraries";
    for (const std::string& path : checked) {
        const std::string dynamic = ReadElfDynamic(path);
        const std::vector<std::string> needed = NeededLibraries(dynamic);
        EXPECT_FALSE(needed.empty()) << path << "\n" << dynamic;
        for (const std::string& name : needed) {
            EXPECT_TRUE(AllowedAtLoadTime(name)) << path << " needs " << name;
        }
    }
}
