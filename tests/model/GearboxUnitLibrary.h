/*
 * Loads the unit's shared library, resolves its functions into members of one object and supplies
 * the callbacks a component needs. What the unit logs goes into one process-wide list, which the
 * helpers clear, search and join under a shared mutex.
 */
#pragma once
// The packed GEARBOXPLANT unit loaded with dlopen, as a master loads it: its
// 34 exports of one loaded copy, a logger that records what the unit says,
// and the process's resident memory.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Fmi2Types.h"

namespace gearbox_unit {

constexpr const char* Guid = "{5f0d2a8e-7c1b-4d3e-9a64-2b8c1e7f3a90}";

struct Unit {
// The function list is included twice: here each entry declares a null pointer, in the constructor
// it looks up the export of the same name. An entry therefore needs a matching type name ending in
// TYPE.
#define UNIT_API_FUNCTION(name) name##TYPE* name = nullptr;
#include "UnitApiFunctions.inc"
#undef UNIT_API_FUNCTION
    void* library = nullptr;

    explicit Unit(const std::string& path) {
        library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // After a failed load the library and all function pointers stay null, so check library
        // before calling anything.
        if (library == nullptr) return;
#define UNIT_API_FUNCTION(name) name = reinterpret_cast<name##TYPE*>(dlsym(library, #name));
#include "UnitApiFunctions.inc"
#undef UNIT_API_FUNCTION
    }
    ~Unit() {
        // The function pointers dangle once the library is unloaded, so components must be freed
        // before.
        if (library) dlclose(library);
    }
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;
};

#ifdef GEARBOX_UNIT_DIR
inline const std::string UnitLibrary = std::string(GEARBOX_UNIT_DIR) + "/binaries/linux64/GEARBOXPLANT.so";
#endif

// Every message of every component, formatted as a standard logger shows it.
inline std::mutex logMutex;
// Returns the list without locking; callers hold logMutex while they use it.
inline std::vector<std::string>& Logged() {
    static std::vector<std::string> messages;
    return messages;
}

inline void Logger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String message, ...) {
    char text[4096];
    va_list arguments;
    va_start(arguments, message);
    // Messages longer than 4095 characters are cut.
    std::vsnprintf(text, sizeof text, message, arguments);
    va_end(arguments);
    std::lock_guard<std::mutex> lock(logMutex);
    Logged().push_back(text);
}

inline const fmi2CallbackFunctions Callbacks = {Logger, std::calloc, std::free, nullptr, nullptr};

inline void ClearLog() {
    std::lock_guard<std::mutex> lock(logMutex);
    Logged().clear();
}

inline bool LogHas(const std::string& part) {
    std::lock_guard<std::mutex> lock(logMutex);
    for (const std::string& m : Logged())
        if (m.find(part) != std::string::npos) return true;
    return false;
}

inline std::string LogText() {
    std::lock_guard<std::mutex> lock(logMutex);
    std::string all;
    for (const std::string& m : Logged()) all += m + "\n";
    return all;
}

// The second field of statm counts resident pages: 1000 pages of 4096 bytes give 4096000. The
// result is 0 when the file can't be read.
inline long ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace gearbox_unit
