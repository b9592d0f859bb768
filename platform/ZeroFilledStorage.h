#pragma once
// The unit's zero-filling allocator, calloc- and free-compatible. Large blocks
// are fresh anonymous mappings: the system hands them out as zero pages, so they
// are never cleared by hand, pages never touched never become resident, and the
// storage goes back to the system on release, whatever the host has made of its
// malloc settings (glibc raises its mapping threshold after the first free and
// then serves such blocks from the heap, clearing every byte). Small blocks come
// from calloc; a pointer from calloc or malloc may be released here as well.

#include <cstddef>

// Zero-filled storage of count elements of size bytes; NULL when the product
// overflows or the system has no storage.
void* ZeroFilledAllocate(std::size_t count, std::size_t size);
// Releases storage from ZeroFilledAllocate (or calloc/malloc); NULL is ignored.
void ZeroFilledRelease(void* pointer);

// Requests of at least this many bytes are mapped.
constexpr std::size_t ZeroFilledMappingThreshold = 128 * 1024;
// Number of mappings now held (for tests and benchmarks).
std::size_t ZeroFilledMappingCount();
