#pragma once
// The packed GEARBOXPLANT unit loaded with dlopen, as a master loads it: its
// 34 exports of one loaded copy.

#include <dlfcn.h>

#include <string>

#include "platform/Fmi2Types.h"

namespace gearbox_unit {

constexpr const char* Guid = "{5f0d2a8e-7c1b-4d3e-9a64-2b8c1e7f3a90}";

struct Unit {
#define UNIT_API_FUNCTION(name) name##TYPE* name = nullptr;
#include "UnitApiFunctions.inc"
#undef UNIT_API_FUNCTION
    void* library = nullptr;

    explicit Unit(const std::string& path) {
        library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return;
#define UNIT_API_FUNCTION(name) name = reinterpret_cast<name##TYPE*>(dlsym(library, #name));
#include "UnitApiFunctions.inc"
#undef UNIT_API_FUNCTION
    }
    ~Unit() {
        if (library) dlclose(library);
    }
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;
};

}  // namespace gearbox_unit
