/*
 * Serves zeroed blocks from two sources and records which blocks are mappings. Requests below
 * ZeroFilledMappingThreshold go to calloc; larger ones become anonymous mappings, rounded up to
 * whole pages and entered in the registry by address. Release looks the address up: a hit gives
 * the length for munmap, a miss means heap storage for free. The registry's mutex guards the
 * shared map.
 */
#include "platform/ZeroFilledStorage.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

// The mappings held, by address, with their lengths: release must tell a
// mapping from heap storage and needs its length for munmap.
struct MappingRegistry {
    std::mutex lock;
    std::unordered_map<void*, std::size_t> lengths;
};

MappingRegistry& Registry() {
    // Never destroyed: storage may be released from static destructors of any unit.
    static MappingRegistry* registry = new MappingRegistry;
    return *registry;
}

std::size_t PageSize() {
    static const std::size_t size = [] {
        const long page = sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<std::size_t>(page) : std::size_t{4096};
    }();
    return size;
}

}  // namespace

void* ZeroFilledAllocate(std::size_t count, std::size_t size) {
    // Dividing first finds an overflowing product before it is formed; a wrapped product would
    // yield a block that is too small.
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    const std::size_t bytes = count * size;
    if (bytes < ZeroFilledMappingThreshold) return std::calloc(count, size);
    const std::size_t page = PageSize();
    if (bytes > SIZE_MAX - page) return nullptr;
    // Rounds up to whole pages: with 4096-byte pages, 131073 bytes become 33 pages, 135168 bytes.
    const std::size_t length = (bytes + page - 1) / page * page;
    void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    MappingRegistry& registry = Registry();
    try {
        std::lock_guard<std::mutex> hold(registry.lock);
        registry.lengths.emplace(mapping, length);
    } catch (const std::bad_alloc&) {
        // A mapping that could not be registered would later be passed to free, so it is given
        // back at once.
        munmap(mapping, length);
        return nullptr;
    }
    return mapping;
}

void ZeroFilledRelease(void* pointer) {
    if (pointer == nullptr) return;
    std::size_t length = 0;
    {
        MappingRegistry& registry = Registry();
        std::lock_guard<std::mutex> hold(registry.lock);
        const auto found = registry.lengths.find(pointer);
        if (found != registry.lengths.end()) {
            length = found->second;
            // The entry goes before munmap: once unmapped, the address may be handed to another
            // thread, whose emplace would then meet the stale entry.
            registry.lengths.erase(found);
        }
    }
    if (length != 0)
        munmap(pointer, length);
    else
        std::free(pointer);
}

std::size_t ZeroFilledMappingCount() {
    MappingRegistry& registry = Registry();
    std::lock_guard<std::mutex> hold(registry.lock);
    return registry.lengths.size();
}
