#pragma once
// Resource names at partition level: the directory lives in the partition's
// runtime context, resolved names are taken from the workspace's string memory.

#include "driver/SimulationInstance.h"
#include "runtime/NumericUtilities.h"

// Stores the directory as the partition's resource directory (a directory longer
// than 1044 characters is refused with an error in the log).
inline void SetResourceDirectory(PartitionInstance* partition, const char* directory) {
    SetContextResourceDirectory(&partition->context, directory);
}

// A name beginning with "fmu://resources/" becomes the resource directory followed
// by the rest of the name; any other name, and a failed allocation, give the name.
inline const char* ResolveResourceUri(PartitionInstance* partition, ModelWorkspace* workspace, const char* name) {
    return ResolveResourceUriIn(&partition->context, &workspace->stringMemory, name);
}
