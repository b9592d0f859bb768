#pragma once
// Typed bump pools. A MemoryContext holds three pools (MOX_int, MOX_real, and one
// shared by characters and string-pointer arrays) of 1 MiB usable space each.
// Nothing is freed piece by piece: a pool is reset as a whole or released back to
// a remembered mark.
//
// Exhaustion: the "Out of memory (...)" text is stored as an error in the current
// runtime context of the calling thread (printed when there is none) and the
// evaluation leaves through AssertExceptionCode, so the allocating functions below
// never hand NULL to a caller. Only MemTryAllocByType, MemNewBlock and a code
// without a pool yield NULL.

#include <cstddef>
#include <cstdint>

#include "runtime/Types.h"

typedef void* (*MemAllocateFunction)(std::size_t count, std::size_t size);  // calloc-compatible
typedef void (*MemReleaseFunction)(void* pointer);                          // free-compatible

struct MemoryBlock {
    MemoryBlock* next;   // following block of a chain; NULL for the blocks of MemInitContext
    char* top;           // first free byte
    char* base;          // start of the block's storage
    char* end;           // one past the last usable byte
    char* mark;          // top remembered by MemMarkPool; NULL when no mark is set
    std::int32_t type;   // ValueType of a block made by MemNewBlock; 0 for MemInitContext's
};

struct MemoryContext {
    MemAllocateFunction allocate;
    MemReleaseFunction release;
    MemoryBlock* intCurrent;
    MemoryBlock* intFirst;
    MemoryBlock* realCurrent;
    MemoryBlock* realFirst;
    MemoryBlock* charCurrent;
    MemoryBlock* charFirst;
    char* flatCopy;      // buffer made by MemCopyChainFlat
    // Set by MemResetContext once every current block is empty; cleared by every
    // pool function that hands out bytes, moves a top or changes a current block.
    // While it is set a reset has nothing to do (the per-statement resets of the
    // generated code mostly find nothing taken).
    bool knownUnused;
};

constexpr std::int64_t MemoryPoolCapacity = 0x100000;

// Initialisation and release. The caller provides the record zero-filled.
// NULL functions stand for the platform's zero-filling allocator and its release
// (ZeroFilledAllocate, ZeroFilledRelease).
void MemInitContext(MemoryContext* context, MemAllocateFunction allocate, MemReleaseFunction release);
void MemFreeContext(MemoryContext* context);
void MemFreePool(MemoryContext* context, ValueType type);

// Allocation from the current block of the pool.
MOX_int* MemAllocInt(MemoryContext* context, std::int64_t n);         // 4n bytes
MOX_real* MemAllocReal(MemoryContext* context, std::int64_t n);       // 8n bytes
MOX_char* MemAllocChar(MemoryContext* context, std::int64_t n);       // n + 1 bytes
MOX_char** MemAllocCharPtr(MemoryContext* context, std::int64_t n);   // 8n + 1 bytes
void* MemAllocByType(MemoryContext* context, ValueType type, std::int64_t bytes);
void* MemTryAllocByType(MemoryContext* context, ValueType type, std::int64_t bytes);  // no message, may be NULL
// Reports the code's "Out of memory" text; leaves through AssertExceptionCode for
// a code with a pool, yields NULL for any other code.
void* MemReportOutOfMemory(MemoryContext* context, ValueType type);
// Grows the pool by chained blocks of blockSize bytes (at least the request) when
// its current block is full.
void* MemAllocGrowing(MemoryContext* context, ValueType type, std::int64_t bytes, std::int64_t blockSize);

// Rewinding.
void MemResetContext(MemoryContext* context);
void MemResetPool(MemoryContext* context, ValueType type);
void MemMarkPool(MemoryContext* context, ValueType type);
void MemReleasePool(MemoryContext* context, ValueType type);

// Queries and block access.
bool MemIsInPool(const void* pointer, const MemoryContext* context, ValueType type);
std::int32_t MemElementSize(ValueType type);
MemoryBlock* MemCurrentBlock(const MemoryContext* context, ValueType type);
MemoryBlock* MemFirstBlock(const MemoryContext* context, ValueType type);
void MemSetCurrentBlock(MemoryContext* context, ValueType type, MemoryBlock* block);
void MemSetFirstBlock(MemoryContext* context, ValueType type, MemoryBlock* block);
MemoryBlock* MemNewBlock(MemoryContext* context, ValueType type, std::int64_t bytes);
void MemCopyChainFlat(MemoryContext* context, const MemoryBlock* block);
void MemFreeFlatCopy(MemoryContext* context);
std::int32_t MemAlignUp(std::int32_t a, std::int32_t b);
