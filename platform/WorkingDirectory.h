#pragma once
// Current directory and the folder of the library that holds this code.

#include <string>

// The working directory; empty when it cannot be read.
std::string GetCurrentDirectoryPath();
// Changes the working directory; false on failure.
bool SetCurrentDirectoryPath(const std::string& path);
// Absolute path of the folder of the library (or program) containing this code,
// with a trailing '/'; determined once at load time. Empty when unknown.
const std::string& LibraryFolder();
// Absolute path of the library file itself; empty when unknown.
const std::string& LibraryPath();

// Remembers the working directory and restores it when it goes out of scope, on
// every path out of the scope. changeTo, when not empty, becomes the working
// directory meanwhile; changed() says whether that worked. When the current
// directory cannot be read, nothing is changed (it could never be restored).
class WorkingDirectoryGuard {
public:
    explicit WorkingDirectoryGuard(const std::string& changeTo = std::string());
    ~WorkingDirectoryGuard();
    WorkingDirectoryGuard(const WorkingDirectoryGuard&) = delete;
    WorkingDirectoryGuard& operator=(const WorkingDirectoryGuard&) = delete;
    bool changed() const { return changed_; }
    const std::string& saved() const { return saved_; }

private:
    std::string saved_;
    bool changed_ = false;
};
