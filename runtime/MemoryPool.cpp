#include "runtime/MemoryPool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ZeroFilledStorage.h"
#include "runtime/RuntimeAssert.h"
#include "runtime/RuntimeContext.h"

namespace {

MemoryBlock** CurrentSlot(MemoryContext* context, ValueType type) {
    if (context == nullptr) return nullptr;
    switch (type) {
    case ValueTypeInt: return &context->intCurrent;
    case ValueTypeReal: return &context->realCurrent;
    case ValueTypeChar:
    case ValueTypeString: return &context->charCurrent;
    default: return nullptr;
    }
}

MemoryBlock** FirstSlot(MemoryContext* context, ValueType type) {
    if (context == nullptr) return nullptr;
    switch (type) {
    case ValueTypeInt: return &context->intFirst;
    case ValueTypeReal: return &context->realFirst;
    case ValueTypeChar:
    case ValueTypeString: return &context->charFirst;
    default: return nullptr;
    }
}

const char* OutOfMemoryText(ValueType type) {
    switch (type) {
    case ValueTypeInt: return "Out of memory (MOX_int)";
    case ValueTypeReal: return "Out of memory (MOX_real)";
    case ValueTypeChar: return "Out of memory (MOX_char)";
    case ValueTypeString: return "Out of memory (MOX_char*)";
    default: return nullptr;
    }
}

void* Allocate(MemoryContext* context, std::size_t count, std::size_t size) {
    return context->allocate ? context->allocate(count, size) : ZeroFilledAllocate(count, size);
}

void Release(MemoryContext* context, void* pointer) {
    if (context->release)
        context->release(pointer);
    else
        ZeroFilledRelease(pointer);
}

// The bump step: NULL when the request cannot be served from the current block.
void* Bump(MemoryContext* context, ValueType type, std::int64_t bytes) {
    if (context == nullptr || bytes < 0 || bytes > INT32_MAX) return nullptr;
    MemoryBlock** slot = CurrentSlot(context, type);
    if (slot == nullptr || *slot == nullptr) return nullptr;
    MemoryBlock* block = *slot;
    if (block->top == nullptr || bytes > block->end - block->top) return nullptr;
    char* result = block->top;
    block->top += bytes;
    context->knownUnused = false;
    return result;
}

// Gives a block record storage of count elements of the given size, its end
// count bytes on; a record whose storage cannot be had is released (NULL).
MemoryBlock* GiveStorage(MemoryContext* context, MemoryBlock* block, std::size_t count, std::size_t size,
                         std::int32_t type) {
    char* storage = static_cast<char*>(Allocate(context, count, size));
    if (storage == nullptr) {
        Release(context, block);
        return nullptr;
    }
    block->next = nullptr;
    block->top = block->base = storage;
    block->end = storage + count;
    block->mark = nullptr;
    block->type = type;
    return block;
}

// Gives a block record its storage of 0x100000 elements; without it the pool
// stays without a block.
MemoryBlock* GiveInitialStorage(MemoryContext* context, MemoryBlock* block, std::size_t elementSize) {
    if (block == nullptr) return nullptr;
    return GiveStorage(context, block, static_cast<std::size_t>(MemoryPoolCapacity), elementSize, 0);
}

void ResetBlock(MemoryBlock* block) {
    // An unused block (the usual case of the per-statement resets) is left untouched.
    if (block == nullptr || block->top == block->base || block->base == nullptr) return;
    if (block->top > block->base) std::memset(block->base, 0, static_cast<std::size_t>(block->top - block->base));
    block->top = block->base;
}

// Releases a pool: its first block (storage and record) and the blocks chained to
// it by growing allocation.
void FreeChain(MemoryContext* context, ValueType type) {
    MemoryBlock** first = FirstSlot(context, type);
    MemoryBlock** current = CurrentSlot(context, type);
    MemoryBlock* block = *first;
    while (block != nullptr) {
        MemoryBlock* next = block->next;
        Release(context, block->base);
        Release(context, block);
        block = next;
    }
    *first = nullptr;
    *current = nullptr;
    context->knownUnused = false;
}

}  // namespace

void MemInitContext(MemoryContext* context, MemAllocateFunction allocate, MemReleaseFunction release) {
    // The platform's allocator maps the pools' large blocks as fresh zero pages.
    context->allocate = allocate ? allocate : ZeroFilledAllocate;
    context->release = release ? release : ZeroFilledRelease;
    context->knownUnused = false;
    // Failure of the platform allocator here leaves that pool without a block: its
    // every allocation then reports "Out of memory".
    // The three records first, then the storage of each pool.
    MemoryBlock* records[3];
    for (MemoryBlock*& record : records) record = static_cast<MemoryBlock*>(Allocate(context, 1, sizeof(MemoryBlock)));
    context->intFirst = context->intCurrent = GiveInitialStorage(context, records[0], 4);
    context->realFirst = context->realCurrent = GiveInitialStorage(context, records[1], 8);
    context->charFirst = context->charCurrent = GiveInitialStorage(context, records[2], 1);
}

void MemFreeContext(MemoryContext* context) {
    if (context == nullptr) return;
    FreeChain(context, ValueTypeInt);
    FreeChain(context, ValueTypeReal);
    FreeChain(context, ValueTypeChar);
}

void MemFreePool(MemoryContext* context, ValueType type) {
    if (context == nullptr || FirstSlot(context, type) == nullptr) return;
    FreeChain(context, type);
}

void* MemReportOutOfMemory(MemoryContext*, ValueType type) {
    const char* text = OutOfMemoryText(type);
    if (text == nullptr) return nullptr;
    // Callers do not check for NULL: the failure always leaves the evaluation.
    StoreAssertFailure(text, GetCurrentRuntimeContext());
    RaiseException(AssertExceptionCode);
}

void* MemAllocByType(MemoryContext* context, ValueType type, std::int64_t bytes) {
    if (OutOfMemoryText(type) == nullptr) return nullptr;   // a code without a pool
    void* result = Bump(context, type, bytes);
    return result ? result : MemReportOutOfMemory(context, type);
}

void* MemTryAllocByType(MemoryContext* context, ValueType type, std::int64_t bytes) {
    return Bump(context, type, bytes);
}

namespace {
// Byte count of n elements plus extra bytes; -1 (a failing request) when n is far
// out of range, so that the product cannot overflow.
std::int64_t ByteCount(std::int64_t n, std::int64_t size, std::int64_t extra) {
    if (n > INT32_MAX || n < INT32_MIN) return -1;
    return n * size + extra;
}
}  // namespace

MOX_int* MemAllocInt(MemoryContext* context, std::int64_t n) {
    return static_cast<MOX_int*>(MemAllocByType(context, ValueTypeInt, ByteCount(n, 4, 0)));
}

MOX_real* MemAllocReal(MemoryContext* context, std::int64_t n) {
    return static_cast<MOX_real*>(MemAllocByType(context, ValueTypeReal, ByteCount(n, 8, 0)));
}

MOX_char* MemAllocChar(MemoryContext* context, std::int64_t n) {
    return static_cast<MOX_char*>(MemAllocByType(context, ValueTypeChar, ByteCount(n, 1, 1)));
}

MOX_char** MemAllocCharPtr(MemoryContext* context, std::int64_t n) {
    return static_cast<MOX_char**>(MemAllocByType(context, ValueTypeString, ByteCount(n, 8, 1)));
}

void* MemAllocGrowing(MemoryContext* context, ValueType type, std::int64_t bytes, std::int64_t blockSize) {
    MemoryBlock** slot = CurrentSlot(context, type);
    if (slot == nullptr) return nullptr;
    if (void* result = Bump(context, type, bytes)) return result;
    context->knownUnused = false;
    if (bytes < 0 || bytes > INT32_MAX || *slot == nullptr) return MemReportOutOfMemory(context, type);
    // Reuse a chained block left from before a reset, else chain a new one.
    MemoryBlock* block = (*slot)->next;
    if (block != nullptr) {
        ResetBlock(block);
        block->mark = nullptr;
    }
    if (block == nullptr || bytes > block->end - block->base) {
        MemoryBlock* fresh = MemNewBlock(context, type, bytes > blockSize ? bytes : blockSize);
        if (fresh == nullptr) return MemReportOutOfMemory(context, type);
        fresh->next = (*slot)->next;
        (*slot)->next = fresh;
        block = fresh;
    }
    *slot = block;
    char* result = block->top;
    block->top += bytes;
    return result;
}

namespace {

__attribute__((noinline)) void ResetContextBlocks(MemoryContext* context) {
    ResetBlock(context->intCurrent);
    ResetBlock(context->realCurrent);
    ResetBlock(context->charCurrent);
}

bool Unused(const MemoryBlock* block) { return block != nullptr && block->top == block->base; }

// Out of line, so that the usual case below needs no frame and ends in a jump here when it must.
[[gnu::noinline]] void ResetContextTaken(MemoryContext* context) {
    if (!(Unused(context->intCurrent) && Unused(context->realCurrent) && Unused(context->charCurrent)))
        ResetContextBlocks(context);
    context->knownUnused = true;
}

}  // namespace

void MemResetContext(MemoryContext* context) {
    if (context == nullptr) return;
    // The usual case of the per-statement resets: nothing taken since the last one.
    if (context->knownUnused) [[likely]]
        return;
    ResetContextTaken(context);
}

void MemResetPool(MemoryContext* context, ValueType type) {
    if (context == nullptr) return;
    MemoryBlock** slot = CurrentSlot(context, type);
    if (slot != nullptr) ResetBlock(*slot);
}

void MemMarkPool(MemoryContext* context, ValueType type) {
    if (context == nullptr) return;
    MemoryBlock** slot = CurrentSlot(context, type);
    if (slot != nullptr && *slot != nullptr && (*slot)->top != nullptr) (*slot)->mark = (*slot)->top;
}

void MemReleasePool(MemoryContext* context, ValueType type) {
    if (context == nullptr) return;
    MemoryBlock** slot = CurrentSlot(context, type);
    if (slot != nullptr && *slot != nullptr && (*slot)->mark != nullptr) {
        (*slot)->top = (*slot)->mark;
        (*slot)->mark = nullptr;
        context->knownUnused = false;
    }
}

bool MemIsInPool(const void* pointer, const MemoryContext* context, ValueType type) {
    if (context == nullptr) return false;
    const MemoryBlock* block = type == ValueTypeInt ? context->intCurrent
                               : type == ValueTypeReal ? context->realCurrent
                                                       : nullptr;
    if (block == nullptr) return false;
    const char* p = static_cast<const char*>(pointer);
    return block->base <= p && p <= block->end;
}

std::int32_t MemElementSize(ValueType type) {
    switch (type) {
    case ValueTypeInt: return 4;
    case ValueTypeReal: return 8;
    case ValueTypeChar: return 1;
    case ValueTypeString: return 8;
    default: return 0;
    }
}

MemoryBlock* MemCurrentBlock(const MemoryContext* context, ValueType type) {
    MemoryBlock** slot = CurrentSlot(const_cast<MemoryContext*>(context), type);
    return slot ? *slot : nullptr;
}

MemoryBlock* MemFirstBlock(const MemoryContext* context, ValueType type) {
    MemoryBlock** slot = FirstSlot(const_cast<MemoryContext*>(context), type);
    return slot ? *slot : nullptr;
}

void MemSetCurrentBlock(MemoryContext* context, ValueType type, MemoryBlock* block) {
    if (MemoryBlock** slot = CurrentSlot(context, type)) {
        *slot = block;
        context->knownUnused = false;
    }
}

void MemSetFirstBlock(MemoryContext* context, ValueType type, MemoryBlock* block) {
    if (MemoryBlock** slot = FirstSlot(context, type)) *slot = block;
}

MemoryBlock* MemNewBlock(MemoryContext* context, ValueType type, std::int64_t bytes) {
    if (bytes < 0) return nullptr;
    MemoryBlock* block = static_cast<MemoryBlock*>(Allocate(context, 1, sizeof(MemoryBlock)));
    if (block == nullptr) return nullptr;
    return GiveStorage(context, block, static_cast<std::size_t>(bytes), 1, type);
}

void MemCopyChainFlat(MemoryContext* context, const MemoryBlock* block) {
    std::size_t total = 0;
    for (const MemoryBlock* b = block; b != nullptr; b = b->next) total += static_cast<std::size_t>(b->top - b->base);
    char* flat = static_cast<char*>(Allocate(context, total + 1, 1));
    context->flatCopy = flat;
    if (flat == nullptr) return;
    for (const MemoryBlock* b = block; b != nullptr; b = b->next) {
        std::size_t used = static_cast<std::size_t>(b->top - b->base);
        if (used) std::memcpy(flat, b->base, used);
        flat += used;
    }
}

void MemFreeFlatCopy(MemoryContext* context) {
    if (context != nullptr) Release(context, context->flatCopy);
}

std::int32_t MemAlignUp(std::int32_t a, std::int32_t b) {
    if (b == 0 || a % b == 0) return a;
    return a + b - a % b;
}
