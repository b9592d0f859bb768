#pragma once
// Runs a command through the shell for the unit tests (nm, readelf, the master)
// and gives back what it printed on both streams.

#include <string>

namespace harness {

std::string Shell(const std::string& command, int* status = nullptr);

}  // namespace harness
