/*
 * Runs a command through popen and returns its output and error text together, with the exit code
 * handed back through status.
 */
#include "ShellCommand.h"

#include <sys/wait.h>

#include <cstdio>

namespace harness {

std::string Shell(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    const int rc = pclose(pipe);
    // A command ended by a signal has no exit code and gives -1.
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

}  // namespace harness
