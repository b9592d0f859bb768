/*
 * Checks the zero-filled allocator on both of its routes: large requests get a mapping of their
 * own, which ZeroFilledMappingCount counts, and small ones come from the heap. Release accepts
 * storage from either route. The tests compare the count with its value at their start, so
 * mappings held elsewhere in the process do not disturb them.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/ZeroFilledStorage.h"

namespace {

// Pages of [p, p + bytes) now resident.
std::size_t ResidentPages(void* p, std::size_t bytes) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // One byte per page, rounded up so that a partial last page is counted too.
    std::vector<unsigned char> flags((bytes + page - 1) / page);
    // mincore fails for an address that is not page-aligned; SIZE_MAX then makes the caller's
    // comparison with 0 fail.
    if (mincore(p, bytes, flags.data()) != 0) return SIZE_MAX;
    std::size_t n = 0;
    // Only the lowest bit says whether the page is resident.
    for (unsigned char f : flags) n += f & 1;
    return n;
}

TEST(ZeroFilledStorage, LargeBlocksAreFreshZeroPagesGivenBackOnRelease) {
    const std::size_t held = ZeroFilledMappingCount();
    const std::size_t bytes = 0x100000 * 8;   // a real pool's request
    for (int round = 0; round < 2; ++round) {
        auto* p = static_cast<unsigned char*>(ZeroFilledAllocate(0x100000, 8));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
        EXPECT_EQ(ZeroFilledMappingCount(), held + 1);
        // Has to come before the scan below, whose reads bring pages in.
        EXPECT_EQ(ResidentPages(p, bytes), 0u);   // nothing cleared by hand
        // Zero wherever it is read, also after the first round wrote into it.
        for (std::size_t k = 0; k < bytes; k += 4093) ASSERT_EQ(p[k], 0) << k;
        // The stride of 4093 is just under 4096, so it visits every 4 KiB page at a shifting
        // offset but misses the last byte, which is checked here.
        EXPECT_EQ(p[bytes - 1], 0);
        // Dirties both ends, so a block reused in the second round without clearing would show it.
        std::memset(p, 0xAB, 3 * 4096);
        std::memset(p + bytes - 100, 0xCD, 100);
        ZeroFilledRelease(p);
        EXPECT_EQ(ZeroFilledMappingCount(), held);
    }
}

TEST(ZeroFilledStorage, SmallBlocksAndForeignHeapStorageComeFromTheHeap) {
    const std::size_t held = ZeroFilledMappingCount();
    // Below the threshold: calloc's storage, which free takes as well.
    auto* record = static_cast<unsigned char*>(ZeroFilledAllocate(1, 48));
    ASSERT_NE(record, nullptr);
    for (int k = 0; k < 48; ++k) EXPECT_EQ(record[k], 0);
    EXPECT_EQ(ZeroFilledMappingCount(), held);
    std::free(record);
    // Twice the threshold, yet from malloc: release must recognise its own mappings by the
    // pointer, not by the size.
    ZeroFilledRelease(std::malloc(ZeroFilledMappingThreshold * 2));   // heap storage of any size
    ZeroFilledRelease(ZeroFilledAllocate(ZeroFilledMappingThreshold - 1, 1));
    ZeroFilledRelease(nullptr);
    EXPECT_EQ(ZeroFilledMappingCount(), held);
}

TEST(ZeroFilledStorage, OverflowingAndImpossibleRequestsYieldNull) {
    EXPECT_EQ(ZeroFilledAllocate(SIZE_MAX / 2, 4), nullptr);
    // The product itself fits in size_t here, but rounding it up to whole pages would not.
    EXPECT_EQ(ZeroFilledAllocate(SIZE_MAX, 1), nullptr);
    const std::size_t held = ZeroFilledMappingCount();
    void* empty = ZeroFilledAllocate(0, 8);   // as calloc: NULL or storage to release
    ZeroFilledRelease(empty);
    EXPECT_EQ(ZeroFilledMappingCount(), held);
}

TEST(ZeroFilledStorage, ThreadsAllocateAndReleaseAtTheSameTime) {
    const std::size_t held = ZeroFilledMappingCount();
    auto work = [] {
        for (int k = 0; k < 200; ++k) {
            auto* p = static_cast<char*>(ZeroFilledAllocate(ZeroFilledMappingThreshold, 1));
            // A failed ASSERT returns from the lambda only, so it ends this thread's loop and the
            // others go on.
            ASSERT_NE(p, nullptr);
            ASSERT_EQ(p[k], 0);
            p[k] = 1;
            ZeroFilledRelease(p);
        }
    };
    std::thread a(work), b(work), c(work);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(ZeroFilledMappingCount(), held);
}

}  // namespace
