/*
 * Covers the memory pools of ints, reals and characters: allocation by moving a top pointer, mark
 * and release, reset, growth by chained blocks, and the storage underneath. An allocation takes
 * bytes from top up to end. A release moves top to the mark and keeps the content, while a reset
 * moves it to base and zeroes what was used. A full pool raises an exception and reports through
 * the current runtime context, so tests that read the message set that context first. Blocks a
 * test creates outside the pools' chains are freed by the test itself.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "context_fixture.h"
#include "platform/ZeroFilledStorage.h"
#include "runtime/MemoryPool.h"
#include "runtime/RuntimeAssert.h"

namespace {

// Provides freshly initialised pools with default storage next to the base fixture's context, and
// frees them before the base is torn down.
struct Pools : ContextTest {
    MemoryContext memory{};
    void SetUp() override {
        ContextTest::SetUp();
        MemInitContext(&memory, nullptr, nullptr);
    }
    void TearDown() override {
        MemFreeContext(&memory);
        ContextTest::TearDown();
    }
    // Code that left an allocation (0: it returned).
    template <class Body>
    std::uint32_t RaisedCode(Body&& body) {
        // Stays 0 unless the second callable runs, which receives the code of a raised exception.
        // The exception ends there, so a test can go on after an expected failure.
        std::uint32_t code = 0;
        GuardedTry([&] { body(); }, [&](std::uint32_t c) { code = c; return 1; }, [] {});
        return code;
    }
};

TEST_F(Pools, EachPoolHoldsExactlyOneMebibyte) {
    // The allocators take only the memory context; a failure is reported to whichever runtime
    // context is current.
    SetCurrentRuntimeContext(context);
    struct Case {
        ValueType type;
        // 262144 ints of 4 bytes and 131072 reals of 8 bytes are both 1048576 bytes. A character
        // request takes one byte more than it names, so its limit is one lower.
        std::int64_t fill;   // elements that fill the pool exactly
        const char* text;
    } cases[] = {
        {ValueTypeInt, 262144, "Out of memory (MOX_int)"},
        {ValueTypeReal, 131072, "Out of memory (MOX_real)"},
        {ValueTypeChar, 1048575, "Out of memory (MOX_char)"},   // n + 1 bytes
    };
    for (const Case& c : cases) {
        // Drops the message of the previous case, so that the count of 1 below belongs to this
        // one.
        ClearMessages(context);
        void* first = nullptr;
        EXPECT_EQ(RaisedCode([&] {
                      first = c.type == ValueTypeInt    ? static_cast<void*>(MemAllocInt(&memory, c.fill))
                              : c.type == ValueTypeReal ? static_cast<void*>(MemAllocReal(&memory, c.fill))
                                                        : static_cast<void*>(MemAllocChar(&memory, c.fill));
                  }),
                  0u)
            << c.text;
        EXPECT_EQ(first, MemFirstBlock(&memory, c.type)->base);
        // With top equal to end, even a request for a single element must fail.
        EXPECT_EQ(MemCurrentBlock(&memory, c.type)->top, MemCurrentBlock(&memory, c.type)->end);
        EXPECT_EQ(RaisedCode([&] { MemAllocByType(&memory, c.type, 1); }), AssertExceptionCode) << c.text;
        ASSERT_EQ(context->messageCount, 1);
        EXPECT_STREQ(context->messages[0].kind, "Error");
        EXPECT_EQ(std::string(context->messages[0].text), std::string("In model (null)\n") + c.text + "\nHelp: Modelica.Assert");
    }
    // The character pool also serves pointer arrays, with their own text.
    MemResetContext(&memory);
    // The pools were reset just before because the last case filled the character pool; otherwise
    // the failure below would say nothing about the size of the request.
    ClearMessages(context);
    EXPECT_EQ(RaisedCode([&] { MemAllocCharPtr(&memory, 131072); }), AssertExceptionCode);   // 8n + 1 > 1 MiB
    EXPECT_NE(std::string(context->messages[0].text).find("Out of memory (MOX_char*)"), std::string::npos);
}

TEST_F(Pools, ExhaustionIsRaisedEvenWithAssertsInactive) {
    SetCurrentRuntimeContext(context);
    context->assertOn = context->assertsActive = 0;
    // 131073 reals are 8 bytes more than the pool holds. The flags cleared above silence ordinary
    // checks, but an allocation that failed must not return to its caller.
    EXPECT_EQ(RaisedCode([&] { MemAllocReal(&memory, 131073); }), AssertExceptionCode);
    EXPECT_EQ(context->messageCount, 1);
    SetCurrentRuntimeContext(nullptr);
    // With no current context there is no store for the message, so it goes to stdout, and the
    // exception is raised all the same.
    testing::internal::CaptureStdout();
    EXPECT_EQ(RaisedCode([&] { MemAllocInt(&memory, 262145); }), AssertExceptionCode);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Out of memory (MOX_int)"), std::string::npos);
}

TEST_F(Pools, SizesAndEdgeCounts) {
    MOX_int* a = MemAllocInt(&memory, 0);
    EXPECT_EQ(MemAllocInt(&memory, 0), a);   // zero bytes: the same address, no advance
    char* before = memory.charCurrent->top;
    MemAllocChar(&memory, -1);               // asks for 0 bytes
    EXPECT_EQ(memory.charCurrent->top, before);
    MemAllocCharPtr(&memory, 2);
    // Two pointers of 8 bytes and the extra byte that each character pool request carries make 17.
    // The pool does not round this up, so top may be left unaligned.
    EXPECT_EQ(memory.charCurrent->top - before, 17);
    MemAllocInt(&memory, 3);
    // The two requests for zero ints took nothing, so only the 3 * 4 bytes count.
    EXPECT_EQ(memory.intCurrent->top - memory.intCurrent->base, 12);

    // With the extra byte added, -2 still asks for -1 bytes and is refused, while -1 above comes
    // to exactly 0.
    EXPECT_EQ(RaisedCode([&] { MemAllocChar(&memory, -2); }), AssertExceptionCode);
    EXPECT_EQ(RaisedCode([&] { MemAllocInt(&memory, std::int64_t(1) << 29); }), AssertExceptionCode);   // 2^31 bytes
    // Eight times this count does not fit into 64 bits, so the size must be refused before a
    // wrapped product could look small enough.
    EXPECT_EQ(RaisedCode([&] { MemAllocReal(&memory, INT64_MAX / 2); }), AssertExceptionCode);         // no overflow
    EXPECT_EQ(MemTryAllocByType(&memory, ValueTypeReal, std::int64_t(1) << 21), nullptr);   // no message, no raise
    EXPECT_EQ(MemAllocByType(&memory, 9, 8), nullptr);    // a code without a pool
    EXPECT_EQ(MemReportOutOfMemory(&memory, 0), nullptr);
}

TEST_F(Pools, MarkReleaseKeepsContentResetZeroes) {
    MemMarkPool(&memory, ValueTypeReal);
    MOX_real* first = MemAllocReal(&memory, 4);
    for (int i = 0; i < 4; ++i) first[i] = i + 1.5;
    MemReleasePool(&memory, ValueTypeReal);
    // A release uses up its mark, so a second release without a new mark changes nothing.
    EXPECT_EQ(memory.realCurrent->mark, nullptr);
    MOX_real* again = MemAllocReal(&memory, 4);
    EXPECT_EQ(again, first);
    // Callers that need zeros after a release must write them themselves. The old value here is 3
    // + 1.5.
    EXPECT_EQ(again[3], 4.5);   // a release does not zero
    MemResetContext(&memory);
    MOX_real* fresh = MemAllocReal(&memory, 4);
    EXPECT_EQ(fresh, first);
    EXPECT_EQ(fresh[3], 0.0);
    MemReleasePool(&memory, ValueTypeReal);   // no mark: nothing happens
    // Four reals of 8 bytes are still in use, which shows that the release without a mark left top
    // alone.
    EXPECT_EQ(memory.realCurrent->top - memory.realCurrent->base, 32);

    MemAllocInt(&memory, 2)[0] = 7;
    MemResetPool(&memory, ValueTypeInt);
    EXPECT_EQ(MemAllocInt(&memory, 2)[0], 0);

    // A reset keeps the mark: a later release moves top forward to it.
    MemMarkPool(&memory, ValueTypeInt);
    // Two ints are in use, so the mark lies 8 bytes above base. The reset takes top down to base
    // and the release lifts it back to the mark.
    char* marked = memory.intCurrent->top;
    MemResetContext(&memory);
    EXPECT_EQ(memory.intCurrent->mark, marked);
    MemReleasePool(&memory, ValueTypeInt);
    EXPECT_EQ(memory.intCurrent->top, marked);
}

// A reset that found nothing to do is skipped until something moves a top or
// changes a current block: each way of doing so is seen by the next reset.
TEST_F(Pools, AResetAfterAnEmptyResetStillSeesEveryWayATopMoves) {
    struct Case {
        const char* name;
        void (*use)(MemoryContext*);
    } cases[] = {
        {"allocation", [](MemoryContext* m) { MemAllocReal(m, 3)[2] = 5.0; }},
        {"character allocation without a message",
         [](MemoryContext* m) { static_cast<char*>(MemTryAllocByType(m, ValueTypeChar, 4))[0] = 'x'; }},
        {"release forward to a mark kept over a reset",
         [](MemoryContext* m) {
             // The first reset takes top back from the mark and the second finds nothing to do.
             // The release then moves top without an allocation, so tracking allocations alone
             // would miss it.
             MemAllocInt(m, 2);
             MemMarkPool(m, ValueTypeInt);
             MemResetContext(m);
             MemResetContext(m);
             MemReleasePool(m, ValueTypeInt);
         }},
        {"growing allocation", [](MemoryContext* m) { MemAllocGrowing(m, ValueTypeChar, 0x100000 + 8, 64); }},
    };
    for (const Case& c : cases) {
        // The first reset cleans up after the previous case; the second brings the pools into the
        // state in which a further reset may be skipped.
        MemResetContext(&memory);
        MemResetContext(&memory);   // nothing to do
        c.use(&memory);
        MemResetContext(&memory);
        // Looks at the current blocks, since the growing case asks for 8 bytes more than the pool
        // holds and needs a further block.
        for (MemoryBlock* b : {memory.intCurrent, memory.realCurrent, memory.charCurrent})
            EXPECT_EQ(b->top, b->base) << c.name;
    }
    // The first case wrote 5.0 into this element, so a skipped reset would show here as well.
    EXPECT_EQ(MemAllocReal(&memory, 3)[2], 0.0);

    // A current block replaced by one in use.
    MemResetContext(&memory);
    MemoryBlock* used = MemNewBlock(&memory, ValueTypeReal, 16);
    ASSERT_NE(used, nullptr);
    // Content and top are set by hand, so no allocator call gives a hint that the block is in use;
    // the change of the current block has to be enough.
    used->base[0] = 1;
    used->top = used->base + 8;
    // Kept so that the fixture's own block can be put back before the test releases the other one.
    // Otherwise the pool would be left pointing at freed memory.
    MemoryBlock* own = memory.realCurrent;
    MemSetCurrentBlock(&memory, ValueTypeReal, used);
    MemResetContext(&memory);
    EXPECT_EQ(used->top, used->base);
    EXPECT_EQ(used->base[0], 0);
    MemSetCurrentBlock(&memory, ValueTypeReal, own);
    // Storage goes first, because its address is read from the record.
    ZeroFilledRelease(used->base);
    ZeroFilledRelease(used);
}

TEST_F(Pools, MembershipIncludesTheEndAndOnlyNumericPools) {
    MemoryBlock* ints = memory.intCurrent;
    EXPECT_TRUE(MemIsInPool(ints->base, &memory, ValueTypeInt));
    // An address equal to end counts as inside, although no element can start there.
    EXPECT_TRUE(MemIsInPool(ints->end, &memory, ValueTypeInt));
    EXPECT_FALSE(MemIsInPool(ints->end + 1, &memory, ValueTypeInt));
    EXPECT_TRUE(MemIsInPool(memory.realCurrent->base, &memory, ValueTypeReal));
    // Character and string codes answer false even for an address that does lie in the character
    // pool, so a false result does not show that an address is foreign.
    EXPECT_FALSE(MemIsInPool(memory.charCurrent->base, &memory, ValueTypeChar));
    EXPECT_FALSE(MemIsInPool(memory.charCurrent->base, &memory, ValueTypeString));
    int local = 0;
    EXPECT_FALSE(MemIsInPool(&local, &memory, ValueTypeInt));
}

TEST_F(Pools, ElementSizesAndAlignment) {
    // Indexed by type code. Codes 0 and 5 have no element size and give 0.
    const std::int32_t sizes[] = {0, 4, 8, 1, 8, 0};
    for (int code = 0; code <= 5; ++code) EXPECT_EQ(MemElementSize(code), sizes[code]) << code;
    EXPECT_EQ(MemAlignUp(16, 8), 16);
    EXPECT_EQ(MemAlignUp(17, 8), 24);
    EXPECT_EQ(MemAlignUp(1, 4), 4);
}

TEST_F(Pools, BlocksAndFlatCopies) {
    // A null chain gives an allocated empty string, not a null pointer, so the copy can be read
    // and freed like any other.
    MemCopyChainFlat(&memory, nullptr);
    ASSERT_NE(memory.flatCopy, nullptr);
    EXPECT_STREQ(memory.flatCopy, "");
    MemFreeFlatCopy(&memory);

    MemoryBlock* a = MemNewBlock(&memory, ValueTypeChar, 8);
    MemoryBlock* b = MemNewBlock(&memory, ValueTypeChar, 8);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->type, ValueTypeChar);
    EXPECT_EQ(a->end - a->base, 8);
    // The two blocks are linked to each other but not to a pool, so freeing the context would not
    // reach them and the loop below has to.
    a->next = b;
    std::memcpy(a->base, "abc", 3);
    a->top = a->base + 3;
    std::memcpy(b->base, "de", 2);
    b->top = b->base + 2;
    MemCopyChainFlat(&memory, a);
    // Only the bytes from base to top of each block are joined, 3 and 2 of the 8, and a terminator
    // is added.
    EXPECT_STREQ(memory.flatCopy, "abcde");
    MemFreeFlatCopy(&memory);
    for (MemoryBlock* block : {a, b}) {
        std::free(block->base);
        std::free(block);
    }
    EXPECT_EQ(MemNewBlock(&memory, ValueTypeChar, -1), nullptr);
}

TEST_F(Pools, GrowingAllocationChainsBlocks) {
    // Fills the first block to the last byte. Unlike MemAllocChar, this call adds no extra byte,
    // or the request would not have fitted there.
    char* first = static_cast<char*>(MemAllocGrowing(&memory, ValueTypeChar, 0x100000, 64));
    EXPECT_EQ(first, memory.charFirst->base);
    char* second = static_cast<char*>(MemAllocGrowing(&memory, ValueTypeChar, 10, 64));
    // No byte was left for the second request, so it got a new block, which became the current
    // one; charFirst remains the start of the chain.
    ASSERT_NE(memory.charCurrent, memory.charFirst);
    EXPECT_EQ(memory.charFirst->next, memory.charCurrent);
    EXPECT_EQ(second, memory.charCurrent->base);
    std::memcpy(second, "tail", 4);
    MemCopyChainFlat(&memory, memory.charFirst);
    // The first block contributes its full 0x100000 bytes, so the text from the second begins
    // exactly there.
    EXPECT_EQ(std::memcmp(memory.flatCopy + 0x100000, "tail", 4), 0);
    MemFreeFlatCopy(&memory);
    // MemFreeContext in TearDown releases the chained block too (checked by the leak checker).
}

// Filled by CountingAllocate, which as a plain function has no other place to keep its record; the
// test clears it before use.
std::vector<std::pair<std::size_t, std::size_t>> g_requests;
void* CountingAllocate(std::size_t count, std::size_t size) {
    g_requests.emplace_back(count, size);
    return std::calloc(count, size);
}

TEST_F(Pools, TheGivenAllocatorServesRecordsAndStorage) {
    MemoryContext counted{};
    g_requests.clear();
    MemInitContext(&counted, CountingAllocate, nullptr);
    // The three records, then the storage of the int, real and character pools.
    const std::vector<std::pair<std::size_t, std::size_t>> expected = {
        {1, sizeof(MemoryBlock)}, {1, sizeof(MemoryBlock)}, {1, sizeof(MemoryBlock)},
        {0x100000, 4},            {0x100000, 8},            {0x100000, 1}};
    EXPECT_EQ(g_requests, expected);
    // 0x100000 elements are requested, 4 MiB for ints and 8 MiB for reals, but end lies only
    // 0x100000 bytes above base, so this is the usable part.
    EXPECT_EQ(counted.intCurrent->end - counted.intCurrent->base, 0x100000);
    EXPECT_EQ(counted.realCurrent->end - counted.realCurrent->base, 0x100000);
    EXPECT_EQ(counted.intFirst, counted.intCurrent);
    // Leaves a null first block behind, and the MemFreeContext call below has to cope with a pool
    // that is already gone.
    MemFreePool(&counted, ValueTypeInt);
    EXPECT_EQ(counted.intFirst, nullptr);
    MemFreeContext(&counted);
}

// Pages of [p, p + bytes) now resident.
std::size_t ResidentPages(const void* p, std::size_t bytes) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounded up, since mincore writes one byte for each page that the range touches.
    std::vector<unsigned char> flags((bytes + page - 1) / page);
    // mincore refuses a start that is not on a page boundary. The huge result then makes the
    // checks for 0 and for at most 3 pages fail instead of passing unnoticed.
    if (mincore(const_cast<void*>(p), bytes, flags.data()) != 0) return SIZE_MAX;
    std::size_t n = 0;
    // Only the lowest bit tells whether the page is resident; the others carry no defined meaning.
    for (unsigned char f : flags) n += f & 1;
    return n;
}

TEST_F(Pools, TheDefaultStorageBecomesResidentOnlyWhereUsedAndGoesBackOnFree) {
    MemoryContext fresh{};
    // Counted beforehand because the fixture's own pools already hold mappings.
    const std::size_t held = ZeroFilledMappingCount();
    MemInitContext(&fresh, nullptr, nullptr);
    EXPECT_EQ(ZeroFilledMappingCount(), held + 3);   // the three pools' storage
    const MemoryBlock* real = fresh.realFirst;
    EXPECT_EQ(ResidentPages(real->base, 0x100000 * 8), 0u);
    MOX_real* values = MemAllocReal(&fresh, 1000);
    for (int k = 0; k < 1000; ++k) ASSERT_EQ(values[k], 0.0);
    values[999] = 1.0;
    // 1000 reals are 8000 bytes, two pages of 4096, out of a mapping of 8 MiB.
    EXPECT_LE(ResidentPages(real->base, 0x100000 * 8), 3u);
    MemResetContext(&fresh);
    EXPECT_EQ(MemAllocReal(&fresh, 1000)[999], 0.0);
    // The reset must zero only what was used: clearing the whole 1 MiB would make 256 such pages
    // resident.
    EXPECT_LE(ResidentPages(real->base, 0x100000 * 8), 3u);
    MemFreeContext(&fresh);
    EXPECT_EQ(ZeroFilledMappingCount(), held);
}

}  // namespace
