/*
 * Creates, fills, copies and frees the per-partition storage of a simulation: value stores, array
 * variables, link records, permutations and state limit lists. A start value table is spread over
 * the real, integer and string arrays of a store, and discrete values are then copied to and from
 * their pre values. Strings live either on the heap, with their buffer size in capacities, or in
 * the workspace's string memory, and the two kinds need different assign and free functions. Where
 * an allocator or release function is a parameter, NULL selects calloc or free, and both must
 * belong to the same heap.
 */
#include "driver/ValueStores.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "runtime/Array.h"
#include "runtime/StringAssign.h"

namespace {

// Gives NULL for a count of zero or less, so an empty group has no array and the loops over it
// must be bounded by its count.
template <typename T>
T* AllocN(ModelAllocator allocate, std::int64_t n) {
    if (n <= 0) return nullptr;
    return static_cast<T*>(allocate(static_cast<std::size_t>(n), sizeof(T)));
}

// Takes the pointer by reference and clears it, which makes a second release of the same member do
// nothing.
template <typename T>
void Release(ModelRelease release, T*& p) {
    if (p) release(p);
    p = nullptr;
}

}  // namespace

// The zeroed capacities matter: they make the first SetStringValue on an entry allocate a buffer
// instead of writing through a NULL pointer.
void AllocateValueStore(ValueStore* store, std::int32_t realCount, std::int32_t intCount,
                        std::int32_t stringCount) {
    store->reals = AllocN<double>(std::calloc, realCount);
    store->ints = AllocN<std::int32_t>(std::calloc, intCount);
    store->strings = AllocN<char*>(std::calloc, stringCount);
    store->capacities = AllocN<std::uint64_t>(std::calloc, stringCount);
}

// Frees the four arrays but not the texts that strings points to. Heap texts must go first through
// FreeHeapStrings, because their pointers are lost here; pool texts stay with their memory
// context.
void FreeVariableArrays(ValueStore* store, ModelRelease release) {
    if (!release) release = std::free;
    Release(release, store->reals);
    Release(release, store->ints);
    Release(release, store->strings);
    Release(release, store->capacities);
}

// Only for stores whose texts came from SetStringValue; a text in pool memory must not reach
// release.
void FreeHeapStrings(ValueStore* store, std::int32_t stringCount, ModelRelease release) {
    if (!release) release = std::free;
    if (!store->strings) return;
    for (std::int32_t i = 0; i < stringCount; ++i) {
        Release(release, store->strings[i]);
        // A stale capacity would make the next SetStringValue copy into the released buffer.
        if (store->capacities) store->capacities[i] = 0;
    }
}

// For heap stores only, since growing releases the old buffer. A text that fits is copied over the
// old one without allocation, and NULL is stored as an empty text.
void SetStringValue(ValueStore* store, const char* text, std::int32_t index,
                    ModelAllocator allocate, ModelRelease release) {
    if (!allocate) allocate = std::calloc;
    if (!release) release = std::free;
    if (!text) text = "";
    const std::size_t length = std::strlen(text);
    if (store->capacities[index] < length + 1) {
        Release(release, store->strings[index]);
        // Doubling leaves room for later growth: a text of 5 characters gets 10 bytes, so up to 9
        // characters fit afterwards. For an empty text doubling gives 0, and the next line raises
        // it to 1 for the terminator.
        std::size_t size = 2 * length;
        if (size < length + 1) size = length + 1;
        store->strings[index] = static_cast<char*>(allocate(size, 1));
        // After a failed allocation the entry is NULL with capacity 0, so a later call tries
        // again; the old text is already gone.
        store->capacities[index] = store->strings[index] ? size : 0;
        if (!store->strings[index]) return;
    }
    std::memcpy(store->strings[index], text, length + 1);
}

// Allocates the store and fills it from the table, whose rows may mix the kinds in any order. Each
// kind has its own running index, while values is indexed by the row. Rows real, string, integer
// with values {1.5, 0, 3.7} give reals[0] = 1.5 and ints[0] = 3, as the cast cuts off the
// fraction. The string row takes its text from the table, but still uses up a place in values.
void InitValueStore(ValueStore* store, const ParameterStartValue* table, const double* values,
                    std::int32_t realCount, std::int32_t intCount, std::int32_t stringCount) {
    AllocateValueStore(store, realCount, intCount, stringCount);
    const std::int32_t rows = realCount + intCount + stringCount;
    std::int32_t nextReal = 0, nextInt = 0, nextString = 0;
    for (std::int32_t k = 0; table && k < rows; ++k) {
        const ParameterStartValue& row = table[k];
        switch (row.kind) {
            case ParameterInteger:
                // The limits guard against a table whose mix of kinds differs from the three
                // counts; surplus rows of a kind are dropped.
                if (nextInt < intCount)
                    store->ints[nextInt++] =
                        static_cast<std::int32_t>(values ? values[k] : row.value);
                break;
            case ParameterReal:
                if (nextReal < realCount) store->reals[nextReal++] = values ? values[k] : row.value;
                break;
            case ParameterString:
                if (nextString < stringCount)
                    SetStringValue(store, row.stringValue, nextString++, nullptr, nullptr);
                break;
            default:
                break;
        }
    }
}

// Works like the loop in InitValueStore, but on a store that is already allocated, and values may
// be shorter than the table. The running indices are not checked, so the store must have room for
// the rows of each kind.
void SetStartValuesByKind(ValueStore* store, const ParameterStartValue* table,
                          const double* values, std::int32_t valueCount, std::int32_t rowCount) {
    std::int32_t nextReal = 0, nextInt = 0, nextString = 0;
    for (std::int32_t k = 0; table && k < rowCount; ++k) {
        const ParameterStartValue& row = table[k];
        // Rows beyond the end of values keep their table value: with valueCount 2 and four rows,
        // rows 2 and 3 come from the table.
        const bool fromVector = values && k < valueCount;
        switch (row.kind) {
            case ParameterInteger:
                store->ints[nextInt++] = static_cast<std::int32_t>(fromVector ? values[k] : row.value);
                break;
            case ParameterReal:
                store->reals[nextReal++] = fromVector ? values[k] : row.value;
                break;
            case ParameterString:
                SetStringValue(store, row.stringValue, nextString++, nullptr, nullptr);
                break;
            default:
                break;
        }
    }
}

// The counterpart of SetStringValue for stores whose texts live in the workspace's string memory.
// Nothing is released here, because pool memory is given back as a whole.
void AssignPoolString(ModelWorkspace* workspace, ValueStore* store, std::int32_t index,
                      const char* text) {
    if (!text || text[0] == '\0') {
        // StringAssignTracked leaves an empty text unassigned; the store must
        // still read as empty afterwards.
        if (store->strings[index]) {
            // Shortens the text in place and keeps buffer and capacity. Two entries must therefore
            // not share one buffer, or emptying one would empty the other.
            store->strings[index][0] = '\0';
        } else {
            // Relies on a request for length 0 still giving room for the terminator.
            char* buffer = MemAllocChar(&workspace->stringMemory, 0);
            if (buffer) buffer[0] = '\0';
            store->strings[index] = buffer;
            store->capacities[index] = 0;
        }
        return;
    }
    StringAssignTracked(&workspace->stringMemory, &store->strings[index], text, store->strings,
                        store->capacities, index);
}

// Entries that are still NULL get a small buffer of their own, so that readers find an empty text
// instead of a NULL pointer.
void MakePoolStringsEmpty(ModelWorkspace* workspace, ValueStore* store, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) AssignPoolString(workspace, store, i, "");
}

// Saves the current discrete values as the pre values. The texts are assigned rather than their
// pointers copied, since AssignPoolString may later change a discrete text in place and the pre
// value must not follow.
void StorePreValues(PartitionInstance* partition, ModelWorkspace* workspace) {
    if (!partition || !workspace) return;
    const ModelSizes& s = partition->sizes;
    for (std::int32_t i = 0; i < s.nDiscreteInts; ++i) partition->pre.ints[i] = partition->discrete.ints[i];
    for (std::int32_t i = 0; i < s.nDiscreteReals; ++i)
        partition->pre.reals[i] = partition->discrete.reals[i];
    for (std::int32_t i = 0; i < s.nDiscreteStrings; ++i)
        AssignPoolString(workspace, &partition->pre, i, partition->discrete.strings[i]);
}

// Copies no strings and so needs no workspace; the integer and string pre values keep their older
// state.
void StorePreReals(PartitionInstance* partition) {
    const ModelSizes& s = partition->sizes;
    for (std::int32_t i = 0; i < s.nDiscreteReals; ++i)
        partition->pre.reals[i] = partition->discrete.reals[i];
}

// The reverse of StorePreValues, with a source chosen by the caller. The source must hold at least
// as many entries of each kind as the partition has discrete values.
void RestoreDiscreteValues(PartitionInstance* partition, ModelWorkspace* workspace,
                           const ValueStore* source) {
    const ModelSizes& s = partition->sizes;
    for (std::int32_t i = 0; i < s.nDiscreteInts; ++i) partition->discrete.ints[i] = source->ints[i];
    for (std::int32_t i = 0; i < s.nDiscreteReals; ++i)
        partition->discrete.reals[i] = source->reals[i];
    for (std::int32_t i = 0; i < s.nDiscreteStrings; ++i)
        AssignPoolString(workspace, &partition->discrete, i, source->strings[i]);
}

// Copies upwards from index 0, so overlapping ranges work only when target does not start inside
// source.
void CopyRealArray(const double* source, double* target, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) target[i] = source[i];
}

// Makes the current value the previous one and leaves currentValue in place, so a second call
// without a new current value makes both equal for good.
void ShiftPreviousValues(PreviousValueRecord* records, std::int32_t count) {
    for (std::int32_t i = 0; records && i < count; ++i) records[i].previousValue = records[i].currentValue;
}

// ---- array variables -------------------------------------------------------

namespace {

// Value types 3 and 4 both hold string pointers. An unknown type has size 0, which matches the
// NULL that ValuesOf returns for it.
std::size_t ElementSize(std::int32_t valueType) {
    switch (valueType) {
        case 1: return sizeof(MOX_int);
        case 2: return sizeof(MOX_real);
        case 3:
        case 4: return sizeof(MOX_char*);
        default: return 0;
    }
}

void* ValuesOf(const MOX_Array& a) {
    switch (a.valueType) {
        case 1: return a.intValues;
        case 2: return a.realValues;
        case 3:
        case 4: return a.strValues;
        default: return nullptr;
    }
}

}  // namespace

// Writes only the value pointer that belongs to the type. The records must come in zero-filled,
// because ReleaseArrayStorage later looks at all three value pointers.
void CreateArrayRecords(MOX_Array* records, std::int32_t count, const ArrayDescriptor* descriptors,
                        ModelAllocator allocate) {
    if (!allocate) allocate = std::calloc;
    for (std::int32_t i = 0; i < count; ++i) {
        const ArrayDescriptor& d = descriptors[i];
        MOX_Array& a = records[i];
        a.nDims = d.nDims;
        // A record with nDims of 0 or 1 still gets one entry, so dims is NULL only when the
        // allocation fails.
        a.dims = static_cast<MOX_int*>(allocate(static_cast<std::size_t>(d.nDims > 1 ? d.nDims : 1),
                                                sizeof(MOX_int)));
        a.valueType = d.valueType;
        const std::size_t n = d.count > 0 ? static_cast<std::size_t>(d.count) : 0;
        switch (d.valueType) {
            case 1: a.intValues = n ? static_cast<MOX_int*>(allocate(n, sizeof(MOX_int))) : nullptr; break;
            case 2: a.realValues = n ? static_cast<MOX_real*>(allocate(n, sizeof(MOX_real))) : nullptr; break;
            case 3:
            case 4: a.strValues = n ? static_cast<MOX_char**>(allocate(n, sizeof(MOX_char*))) : nullptr; break;
            default: break;
        }
        // Capacity follows the storage actually obtained: a failed allocation, an empty array or
        // an unknown type gives 0.
        a.capacity = ValuesOf(a) ? static_cast<std::int32_t>(n) : 0;
    }
}

// A custom allocator must return zeroed memory like calloc, as CreateArrayRecords leaves some
// pointers of a record unwritten.
void CreateArrayVariables(PartitionInstance* partition, std::int32_t count,
                          const ArrayDescriptor* descriptors, ModelAllocator allocate) {
    if (!allocate) allocate = std::calloc;
    if (count <= 0) {
        partition->arrayVariables = nullptr;
        return;
    }
    partition->arrayVariables =
        static_cast<MOX_Array*>(allocate(static_cast<std::size_t>(count), sizeof(MOX_Array)));
    if (partition->arrayVariables)
        CreateArrayRecords(partition->arrayVariables, count, descriptors, allocate);
}

// Clears values but keeps storage and dimensions. For string arrays this sets the pointers to NULL
// and does not touch the texts.
void ResetArrayVariables(PartitionInstance* partition, std::int32_t count,
                         const ArrayDescriptor* descriptors) {
    if (!partition->arrayVariables) return;
    for (std::int32_t i = 0; i < count; ++i) {
        MOX_Array& a = partition->arrayVariables[i];
        void* values = ValuesOf(a);
        const std::size_t n = descriptors[i].count > 0 ? static_cast<std::size_t>(descriptors[i].count) : 0;
        if (values && n) std::memset(values, 0, n * ElementSize(a.valueType));
    }
}

namespace {

// True when the pointer lies in any block of any pool of the context: the
// current blocks, earlier blocks of a grown chain, and the character pool that
// holds string-pointer arrays.
bool InPoolStorage(const void* pointer, const MemoryContext* memory) {
    if (!pointer || !memory) return false;
    const char* p = static_cast<const char*>(pointer);
    for (ValueType type : {ValueTypeInt, ValueTypeReal, ValueTypeChar}) {
        // The end of a block counts as inside. The current block is tested on its own as well, so
        // it is found even if the walk from the first block does not reach it.
        for (const MemoryBlock* b = MemFirstBlock(memory, type); b; b = b->next)
            if (b->base <= p && p <= b->end) return true;
        const MemoryBlock* current = MemCurrentBlock(memory, type);
        if (current && current->base <= p && p <= current->end) return true;
    }
    return false;
}

bool InAnyPool(const void* pointer, const MemoryContext* const* pools, int poolCount) {
    for (int i = 0; i < poolCount; ++i)
        if (InPoolStorage(pointer, pools[i])) return true;
    return false;
}

}  // namespace

// Frees what the records point to, but not the records. It must run while the memory contexts
// still exist, since their block lists decide which pointers go to release, and pools must name
// each context the model may have used.
void ReleaseArrayStorage(const MemoryContext* const* pools, int poolCount, MOX_Array* records,
                         std::int32_t count, ModelRelease release) {
    if (!release) release = std::free;
    for (std::int32_t i = 0; records && i < count; ++i) {
        MOX_Array& a = records[i];
        // The model may have given a record pool storage (ArrayAssign into a
        // record without storage, string arrays included): pool storage is
        // never released piece by piece.
        if (a.intValues && !InAnyPool(a.intValues, pools, poolCount)) release(a.intValues);
        if (a.realValues && !InAnyPool(a.realValues, pools, poolCount)) release(a.realValues);
        if (a.strValues && !InAnyPool(a.strValues, pools, poolCount)) release(a.strValues);
        if (a.dims && !InAnyPool(a.dims, pools, poolCount)) release(a.dims);
        // Cleared for pool pointers too, so a second call finds nothing to release and no record
        // points into a pool that is reset later.
        a.intValues = nullptr;
        a.realValues = nullptr;
        a.strValues = nullptr;
        a.dims = nullptr;
    }
}

void FreeArrayVariablesInPools(const MemoryContext* const* pools, int poolCount,
                               MOX_Array* records, std::int32_t count, ModelRelease release) {
    if (!release) release = std::free;
    if (!records) return;
    ReleaseArrayStorage(pools, poolCount, records, count, release);
    release(records);
}

// Without a memory context the pool count is 0, and each pointer that is set is then taken as heap
// storage.
void FreeArrayVariables(MemoryContext* memory, MOX_Array* records, std::int32_t count,
                        ModelRelease release) {
    const MemoryContext* pools[] = {memory};
    FreeArrayVariablesInPools(pools, memory ? 1 : 0, records, count, release);
}

// Reads the count from the partition's sizes, so it has to run before those are cleared. The
// arrays must come from calloc, because the NULL release function means free.
void FreeArrayVariablesOf(PartitionInstance* partition, MemoryContext* memory) {
    FreeArrayVariables(memory, partition->arrayVariables, partition->sizes.nArrayVariables, nullptr);
    partition->arrayVariables = nullptr;
}

// ---- link records ----------------------------------------------------------

std::int32_t CreateVariableLinks(VariableLinkRecord* records, const VariableLinkRecord* templates,
                                 std::int32_t count, ModelAllocator allocate) {
    if (!allocate) allocate = std::calloc;
    for (std::int32_t i = 0; i < count; ++i) {
        records[i] = templates[i];
        // The struct copy above also took over the template's item pointer. Clearing it at once
        // keeps FreeVariableLinks from releasing the template's items when the count is 0 or the
        // allocation fails.
        records[i].items = nullptr;
        const std::uint32_t n = templates[i].itemCount;
        if (n == 0) continue;
        records[i].items = static_cast<VariableLinkItem*>(allocate(n, sizeof(VariableLinkItem)));
        // Stops at the first failure. Records before this one keep their items, and later ones are
        // not written at all, so they must have been zeroed for FreeVariableLinks to run over the
        // whole array.
        if (!records[i].items) return -1;
        if (templates[i].items)
            std::memcpy(records[i].items, templates[i].items, n * sizeof(VariableLinkItem));
        // Flags start at 0 whatever the template holds.
        for (std::uint32_t k = 0; k < n; ++k) records[i].items[k].flag = 0;
    }
    return 0;
}

// itemCount can be positive while items is NULL, after a failed allocation or after
// FreeVariableLinks, hence the test of items in the loop.
void ClearVariableLinkFlags(VariableLinkRecord* records, std::int32_t count) {
    for (std::int32_t i = 0; records && i < count; ++i)
        for (std::uint32_t k = 0; records[i].items && k < records[i].itemCount; ++k)
            records[i].items[k].flag = 0;
}

void FreeVariableLinks(VariableLinkRecord* records, std::int32_t count, ModelRelease release) {
    if (!release) release = std::free;
    for (std::int32_t i = 0; records && i < count; ++i) Release(release, records[i].items);
}

// ---- permutations ----------------------------------------------------------

std::int32_t PermutationDataSize(const PermutationDescriptor* descriptors, std::int32_t count) {
    std::int64_t sum = 0;
    for (std::int32_t i = 0; descriptors && i < count; ++i) sum += descriptors[i].k1 + descriptors[i].k2;
    return static_cast<std::int32_t>(sum);
}

// Restores the starting order, in which the first k1 places and the k1 places from k2 on refer to
// each other and those between refer to themselves. With k1 = 2 and k2 = 3 the data becomes {3, 4,
// 2, 0, 1}. This is a permutation only for k1 no larger than k2.
void ResetPermutations(PermutationRecord* records, const PermutationDescriptor* descriptors,
                       std::int32_t count) {
    for (std::int32_t r = 0; records && r < count; ++r) {
        PermutationRecord& p = records[r];
        const std::int32_t k1 = static_cast<std::int32_t>(descriptors[r].k1);
        const std::int32_t k2 = static_cast<std::int32_t>(descriptors[r].k2);
        p.mode = 65536;
        // The mode is set even when there is no data to fill.
        if (!p.data) continue;
        for (std::int32_t i = 0; i < k1; ++i) {
            p.data[i] = k2 + i;
            p.data[k2 + i] = i;
        }
        for (std::int32_t j = k1; j < k2; ++j) p.data[j] = j;
    }
}

// All records share one block of integers, and each gets a slice of k1 + k2. Descriptors (2, 3)
// and (1, 1) need 7 integers, with slices starting at 0 and 5. The entries arrays are allocated
// separately.
void CreatePermutations(PermutationRecord* records, std::int32_t** data,
                        const PermutationDescriptor* descriptors, std::int32_t count,
                        ModelAllocator allocate) {
    if (!allocate) allocate = std::calloc;
    const std::int32_t total = PermutationDataSize(descriptors, count);
    *data = total > 0 ? static_cast<std::int32_t*>(allocate(static_cast<std::size_t>(total),
                                                            sizeof(std::int32_t)))
                      : nullptr;
    std::int32_t offset = 0;
    for (std::int32_t r = 0; r < count; ++r) {
        const std::uint32_t k1 = descriptors[r].k1, k2 = descriptors[r].k2;
        // Adding an offset to a NULL block would give a pointer that looks valid, so the record
        // gets NULL and ResetPermutations skips it.
        records[r].data = *data ? *data + offset : nullptr;
        records[r].entries =
            k2 ? static_cast<std::uint64_t*>(allocate(k2, sizeof(std::uint64_t))) : nullptr;
        offset += static_cast<std::int32_t>(k1 + k2);
    }
    ResetPermutations(records, descriptors, count);
}

// The shared block is released once through data. The data pointers of the records lie inside it
// and are only cleared, while each entries array is released on its own.
void FreePermutations(PermutationRecord* records, std::int32_t** data, std::int32_t count,
                      ModelRelease release) {
    if (!release) release = std::free;
    Release(release, *data);
    for (std::int32_t r = 0; records && r < count; ++r) {
        Release(release, records[r].entries);
        records[r].data = nullptr;
    }
}

// ---- state limits ----------------------------------------------------------

void CreateStateLimitLists(StateLimitLists* lists, std::int32_t rows) {
    // Both lists get room for one entry per table row, which is enough because
    // BuildStateLimitLists adds at most one minimum and one maximum per row.
    lists->minCount = 0;
    lists->maxCount = 0;
    lists->minState = AllocN<std::int32_t>(std::calloc, rows);
    lists->maxState = AllocN<std::int32_t>(std::calloc, rows);
    lists->minValue = AllocN<double>(std::calloc, rows);
    lists->maxValue = AllocN<double>(std::calloc, rows);
}

// Collects the states that have a limit, with the limit values as they are now in the locals of
// the base partition. Those locals must be set before, and a later change takes effect only after
// another call. The counts restart at 0, so repeated calls do not pile up entries.
void BuildStateLimitLists(PartitionHandle* handle, const StateDescriptor* table,
                          std::int32_t rows, double absTol) {
    PartitionInstance* p = handle->ownPartition;
    PartitionInstance* base = handle->basePartition;
    StateLimitLists* lists = p->stateLimits;
    if (!lists) return;
    lists->minCount = 0;
    lists->maxCount = 0;
    for (std::int32_t r = 0; table && r < rows; ++r) {
        const std::int32_t* e = table[r].entries;
        const std::int32_t state = e[StateEntryIndex];
        if (e[StateEntryMin] != -1) {
            double v = base->locals.reals[e[StateEntryMin]];
            const std::int32_t exact = e[StateEntryMinExact];
            // A limit is widened by absTol unless its exact entry exists and is positive. With
            // absTol 1e-5 a minimum of 0 becomes -1e-5, so a state that misses it by less than the
            // tolerance does not count as below it.
            if (!(exact != -1 && base->locals.ints[exact] > 0)) v -= absTol;
            lists->minState[lists->minCount] = state;
            lists->minValue[lists->minCount] = v;
            lists->minCount++;
        }
        if (e[StateEntryMax] != -1) {
            double v = base->locals.reals[e[StateEntryMax]];
            const std::int32_t exact = e[StateEntryMaxExact];
            // Mirrors the minimum: the tolerance is added, so a maximum of 1 becomes 1.00001.
            if (!(exact != -1 && base->locals.ints[exact] > 0)) v += absTol;
            lists->maxState[lists->maxCount] = state;
            lists->maxValue[lists->maxCount] = v;
            lists->maxCount++;
        }
    }
}

// The lists record itself stays with the caller. Zero counts keep loops over it away from the
// released arrays.
void FreeStateLimitLists(StateLimitLists* lists) {
    if (!lists) return;
    Release(std::free, lists->minState);
    Release(std::free, lists->maxState);
    Release(std::free, lists->minValue);
    Release(std::free, lists->maxValue);
    lists->minCount = lists->maxCount = 0;
}

void ClearModelSizes(ModelSizes* sizes) { std::memset(sizes, 0, sizeof(*sizes)); }

// ---- small facilities ------------------------------------------------------

void* CallocOrNull(std::size_t count, std::size_t size) {
    // calloc may return a non-NULL pointer for a count of 0; here the result is then NULL on each
    // platform.
    return count ? std::calloc(count, size) : nullptr;
}

// The caller must pass at least n further arguments of type int, since va_arg can check neither
// their number nor their type. Both early returns come before va_start and so need no va_end.
std::int32_t* IntArrayFromArguments(ModelAllocator allocate, std::int32_t n, ...) {
    if (!allocate) allocate = std::calloc;
    if (n <= 0) return nullptr;
    auto* a = static_cast<std::int32_t*>(allocate(static_cast<std::size_t>(n), sizeof(std::int32_t)));
    if (!a) return nullptr;
    va_list args;
    va_start(args, n);
    for (std::int32_t i = 0; i < n; ++i) a[i] = va_arg(args, int);
    va_end(args);
    return a;
}

// Allocates at least one element for each array, so NULL means failure even for a count of 0.
// Returns 1 when both exist; on 0 one of them may still be allocated and has to be freed.
std::int32_t AllocateTwoIntArrays(std::int32_t** record, std::int32_t countA, std::int32_t countB,
                                  ModelAllocator allocate) {
    if (!allocate) allocate = std::calloc;
    record[0] = static_cast<std::int32_t*>(allocate(static_cast<std::size_t>(countA > 0 ? countA : 1), sizeof(std::int32_t)));
    record[1] = static_cast<std::int32_t*>(allocate(static_cast<std::size_t>(countB > 0 ? countB : 1), sizeof(std::int32_t)));
    return (record[0] && record[1]) ? 1 : 0;
}

// Uses the true counts, so the single element reserved for an empty array is not touched.
void ClearTwoIntArrays(std::int32_t** record, std::int32_t countA, std::int32_t countB) {
    if (record[0]) std::memset(record[0], 0, sizeof(std::int32_t) * static_cast<std::size_t>(countA > 0 ? countA : 0));
    if (record[1]) std::memset(record[1], 0, sizeof(std::int32_t) * static_cast<std::size_t>(countB > 0 ? countB : 0));
}

// Always uses free, so arrays from a custom allocator with another heap must not be passed here.
void FreeTwoIntArrays(std::int32_t** record) {
    Release(std::free, record[0]);
    Release(std::free, record[1]);
}

void FreeFourPointers(void** record) {
    for (int i = 0; i < 4; ++i) Release(std::free, record[i]);
}

void FreeFivePointers(void** record) {
    for (int i = 0; i < 5; ++i) Release(std::free, record[i]);
}

// The sizes do not follow the order of the members: c sizes both first and second, a sizes third,
// d sizes fourth and b sizes ints. A size of zero or less gives NULL.
void AllocateFiveArrays(FiveArrays* record, std::int32_t a, std::int32_t b, std::int32_t c,
                        std::int32_t d, ModelAllocator allocate) {
    if (!allocate) allocate = std::calloc;
    record->first = AllocN<double>(allocate, c);
    record->second = AllocN<double>(allocate, c);
    record->third = AllocN<double>(allocate, a);
    record->fourth = AllocN<double>(allocate, d);
    record->ints = AllocN<std::int32_t>(allocate, b);
}

// ring[0] holds the number of places. With 4 places, index 2 goes to 3 and index 3 wraps to 0.
std::int32_t NextRingIndex(const std::int32_t* ring, std::int32_t index) {
    const std::int32_t next = index + 1;
    return next >= ring[0] ? 0 : next;
}
