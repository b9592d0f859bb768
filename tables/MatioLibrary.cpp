/*
 * Loads matio at run time and hands out a table of its functions. The first call of Matio runs
 * Bind, which opens the library and lets Resolve fill the slots; later calls return the stored
 * outcome. The table is complete or not offered.
 */
#include "tables/MatioLibrary.h"

#include <mutex>
#include <string>

#include "platform/SharedLibrary.h"

namespace {

// Outcome of the one binding attempt; functions may be used only when bound is true.
struct MatioBinding {
    MatioFunctions functions{};
    bool bound = false;
    std::string reason;
};

// Keeps the first reason, so the message names the first missing function.
template <typename Function>
bool Resolve(void* library, const char* name, Function* slot, std::string* reason)
{
    *slot = reinterpret_cast<Function>(SharedLibrarySymbol(library, name));
    if (*slot == nullptr && reason->empty()) {
        *reason = std::string(kMatioSoname) + ": the function " + name + " is missing";
    }
    return *slot != nullptr;
}

void Bind(MatioBinding* b)
{
    void* library = LoadSharedLibrary(kMatioSoname, &b->reason);
    if (library == nullptr) {
        return;
    }
    MatioFunctions& f = b->functions;
    bool ok = Resolve(library, "Mat_LogInitFunc", &f.LogInitFunc, &b->reason);
    // Resolve stands left of && so that it runs even after an earlier miss.
    ok = Resolve(library, "Mat_Open", &f.Open, &b->reason) && ok;
    ok = Resolve(library, "Mat_CreateVer", &f.CreateVer, &b->reason) && ok;
    ok = Resolve(library, "Mat_Close", &f.Close, &b->reason) && ok;
    ok = Resolve(library, "Mat_VarReadInfo", &f.VarReadInfo, &b->reason) && ok;
    ok = Resolve(library, "Mat_VarGetStructField", &f.VarGetStructField, &b->reason) && ok;
    ok = Resolve(library, "Mat_VarReadData", &f.VarReadData, &b->reason) && ok;
    ok = Resolve(library, "Mat_VarCreate", &f.VarCreate, &b->reason) && ok;
    ok = Resolve(library, "Mat_VarDelete", &f.VarDelete, &b->reason) && ok;
    ok = Resolve(library, "Mat_VarWrite", &f.VarWrite, &b->reason) && ok;
    ok = Resolve(library, "Mat_VarFree", &f.VarFree, &b->reason) && ok;
    if (!ok) {
        // Emptied before unloading, so no slot points into a library that is gone.
        f = MatioFunctions{};
        UnloadSharedLibrary(library);
        return;
    }
    b->bound = true;
}

} // namespace

const MatioFunctions* Matio(const char** reason)
{
    // Static, so the returned pointers stay valid after the call. A failed attempt is not
    // repeated.
    static MatioBinding binding;
    static std::once_flag once;
    std::call_once(once, [] { Bind(&binding); });
    if (reason != nullptr) {
        *reason = binding.reason.c_str();
    }
    return binding.bound ? &binding.functions : nullptr;
}
