/*
 * Wraps the dlopen family, with one process-wide redirection, guarded by its own mutex, that each
 * load consults before it reaches the loader.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace {

struct Redirection {
    std::mutex lock;
    std::string soname;
    std::string replacement;
};

Redirection& TestRedirection()
{
    // Built on first use, so a load made during static initialization finds it ready.
    static Redirection redirection;
    return redirection;
}

} // namespace

void* LoadSharedLibrary(const char* soname, std::string* reason)
{
    std::string name = soname;
    {
        // The replacement is copied under the lock, which is released before dlopen runs the
        // library's initializers.
        Redirection& r = TestRedirection();
        const std::lock_guard<std::mutex> hold(r.lock);
        if (!r.soname.empty() && r.soname == name) {
            name = r.replacement;
        }
    }
    void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr && reason != nullptr) {
        // Reading dlerror also clears it, so it is called once and the result kept.
        const char* text = dlerror();
        *reason = text != nullptr ? text : name + ": cannot be loaded";
    }
    return library;
}

void UnloadSharedLibrary(void* library)
{
    if (library != nullptr) {
        dlclose(library);
    }
}

void* SharedLibrarySymbol(void* library, const char* name)
{
    return library != nullptr ? dlsym(library, name) : nullptr;
}

void RedirectSharedLibraryForTests(const char* soname, const char* replacement)
{
    Redirection& r = TestRedirection();
    const std::lock_guard<std::mutex> hold(r.lock);
    // A null soname ends the redirection too; LoadSharedLibrary takes an empty soname as none set.
    if (soname == nullptr || replacement == nullptr) {
        r.soname.clear();
        r.replacement.clear();
        return;
    }
    r.soname = soname;
    r.replacement = replacement;
}
