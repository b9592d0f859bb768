#pragma once
// Counts the C allocations of a whole program while `counting` is set, by
// wrapping malloc, calloc and realloc. Include it in exactly one translation
// unit of a test or benchmark program. Under the sanitizers, which own the
// allocation functions, nothing is wrapped and GB_COUNTING_ALLOCATOR is 0.
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define GB_COUNTING_ALLOCATOR 0
#else
#define GB_COUNTING_ALLOCATOR 1
#endif

namespace counting_allocator {
inline bool counting = false;
inline long long allocations = 0;
}  // namespace counting_allocator

#if GB_COUNTING_ALLOCATOR
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* malloc(std::size_t n) {
    if (counting_allocator::counting) ++counting_allocator::allocations;
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t s) {
    if (counting_allocator::counting) ++counting_allocator::allocations;
    return __libc_calloc(n, s);
}
void* realloc(void* p, std::size_t n) {
    if (counting_allocator::counting) ++counting_allocator::allocations;
    return __libc_realloc(p, n);
}
}
#endif
