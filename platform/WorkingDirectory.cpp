#include "platform/WorkingDirectory.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

#include <vector>

namespace {

std::string FindLibraryPath() {
    Dl_info info{};
    // Any address inside this library will do.
    if (dladdr(reinterpret_cast<void*>(&FindLibraryPath), &info) == 0 || info.dli_fname == nullptr) return {};
    std::string name = info.dli_fname;
    if (name.empty()) return {};
    char* resolved = realpath(name.c_str(), nullptr);
    if (resolved == nullptr) {
        // Relative to the directory at load time; this is why it is computed once, early.
        if (name[0] == '/') return name;
        std::string cwd = GetCurrentDirectoryPath();
        return cwd.empty() ? std::string() : cwd + "/" + name;
    }
    std::string absolute = resolved;
    std::free(resolved);
    return absolute;
}

struct LibraryLocation {
    std::string path;
    std::string folder;
    LibraryLocation() : path(FindLibraryPath()) {
        std::size_t slash = path.rfind('/');
        if (slash != std::string::npos) folder = path.substr(0, slash + 1);
    }
};

// Filled by a static constructor when the library loads.
const LibraryLocation& Location() {
    static const LibraryLocation location;
    return location;
}
[[maybe_unused]] const LibraryLocation& g_locationAtLoad = Location();

}  // namespace

std::string GetCurrentDirectoryPath() {
    std::vector<char> buffer(PATH_MAX > 0 ? PATH_MAX : 4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

bool SetCurrentDirectoryPath(const std::string& path) { return !path.empty() && chdir(path.c_str()) == 0; }

const std::string& LibraryFolder() { return Location().folder; }
const std::string& LibraryPath() { return Location().path; }

WorkingDirectoryGuard::WorkingDirectoryGuard(const std::string& changeTo) : saved_(GetCurrentDirectoryPath()) {
    // Without a directory to come back to, the process stays where it is.
    if (!changeTo.empty() && !saved_.empty()) changed_ = SetCurrentDirectoryPath(changeTo);
}

WorkingDirectoryGuard::~WorkingDirectoryGuard() {
    if (!saved_.empty()) (void)SetCurrentDirectoryPath(saved_);
}
