#pragma once
// Opening input files that are plain files on disk. A named pipe would block
// the open until some writer appears, and a device such as /dev/zero never
// ends, so anything but a regular file is refused without waiting on it.

#include <cstdio>

// The file opened for reading with the given fopen mode ("r" or "rb"), or
// nullptr when it cannot be opened or is not a regular file (errno tells why).
std::FILE* OpenRegularFile(const char* path, const char* mode);
// True when path names a regular file that can be opened for reading; for
// libraries that open the file by name themselves.
bool IsReadableRegularFile(const char* path);
