// What the command-line tools share in turning their arguments into what they
// pass on: numbers read in the C locale and file URIs of local folders.
#pragma once

#include <string>

namespace fmusim {

// A finite number written in the C locale, the whole text and nothing else.
bool ParseFiniteNumber(const char* text, double& out);

// The "file://" URI of a local path, made absolute first (a relative path
// would otherwise read as a host name), with every byte other than letters,
// digits and "/-_.~" percent-escaped.
std::string FileUri(const std::string& path);

}  // namespace fmusim
