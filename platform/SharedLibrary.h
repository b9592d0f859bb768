#pragma once
// Libraries bound at run time: a dependency that only some features need is
// loaded on their first use, so that the unit itself loads without it.

#include <string>

// Loads a library by its soname under the dynamic loader's own search rules,
// resolving every symbol now and keeping them out of the global scope. The
// library stays loaded. nullptr when it cannot be loaded; *reason then says why.
void* LoadSharedLibrary(const char* soname, std::string* reason);
// Unloads a library that turned out unusable.
void UnloadSharedLibrary(void* library);
// The address of a symbol of a loaded library; nullptr when it has none.
void* SharedLibrarySymbol(void* library, const char* name);

// For tests only: later loads of soname load replacement instead (a missing
// name shows how a feature behaves on a host without the library); nullptr
// as replacement ends the redirection.
void RedirectSharedLibraryForTests(const char* soname, const char* replacement);
