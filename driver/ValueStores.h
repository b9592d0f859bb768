#pragma once
// Value stores, pre values, previous values, array variables, link records,
// permutations and state limit lists of a partition.
//
// Strings: the stores locals, discrete, pre and delayed are pool-backed (their
// buffers lie in the workspace's string memory, capacities count the text
// length a buffer holds) and are written only through AssignPoolString; the
// stores parameters, inputs and outputs are heap-backed (capacities are buffer
// sizes) and are written only through SetStringValue.

#include <cstdint>

#include "driver/ModelInterface.h"
#include "driver/SimulationInstance.h"

void InitValueStore(ValueStore* store, const ParameterStartValue* table, const double* values,
                    std::int32_t realCount, std::int32_t intCount, std::int32_t stringCount);
void SetStartValuesByKind(ValueStore* store, const ParameterStartValue* table,
                          const double* values, std::int32_t valueCount, std::int32_t rowCount);
void SetStringValue(ValueStore* store, const char* text, std::int32_t index,
                    ModelAllocator allocate, ModelRelease release);
// Allocates the four arrays of a store, zero-filled (strings NULL).
void AllocateValueStore(ValueStore* store, std::int32_t realCount, std::int32_t intCount,
                        std::int32_t stringCount);
void FreeVariableArrays(ValueStore* store, ModelRelease release);
// Releases the separately allocated buffers of a heap-backed store.
void FreeHeapStrings(ValueStore* store, std::int32_t stringCount, ModelRelease release);

// Pool-backed string writes. An empty text is written as well (as an empty
// buffer of capacity 0), unlike StringAssignTracked alone.
void AssignPoolString(ModelWorkspace* workspace, ValueStore* store, std::int32_t index,
                      const char* text);
// Makes every string of a pool-backed store the empty text.
void MakePoolStringsEmpty(ModelWorkspace* workspace, ValueStore* store, std::int32_t count);

void StorePreValues(PartitionInstance* partition, ModelWorkspace* workspace);
void StorePreReals(PartitionInstance* partition);
void RestoreDiscreteValues(PartitionInstance* partition, ModelWorkspace* workspace,
                           const ValueStore* source);
void CopyRealArray(const double* source, double* target, std::int32_t n);
void ShiftPreviousValues(PreviousValueRecord* records, std::int32_t count);

// Array variables.
void CreateArrayRecords(MOX_Array* records, std::int32_t count, const ArrayDescriptor* descriptors,
                        ModelAllocator allocate);
void CreateArrayVariables(PartitionInstance* partition, std::int32_t count,
                          const ArrayDescriptor* descriptors, ModelAllocator allocate);
void ResetArrayVariables(PartitionInstance* partition, std::int32_t count,
                         const ArrayDescriptor* descriptors);
// Releases the records and the storage they own; storage that lies in the
// pools of the given memory is left to the pools.
void FreeArrayVariables(MemoryContext* memory, MOX_Array* records, std::int32_t count,
                        ModelRelease release);
// Releases only the storage of the records (not the record array).
void ReleaseArrayStorage(const MemoryContext* const* pools, int poolCount, MOX_Array* records,
                         std::int32_t count, ModelRelease release);
void FreeArrayVariablesInPools(const MemoryContext* const* pools, int poolCount,
                               MOX_Array* records, std::int32_t count, ModelRelease release);
void FreeArrayVariablesOf(PartitionInstance* partition, MemoryContext* memory);

// Link records, index lists, previous values.
std::int32_t CreateVariableLinks(VariableLinkRecord* records, const VariableLinkRecord* templates,
                                 std::int32_t count, ModelAllocator allocate);
void ClearVariableLinkFlags(VariableLinkRecord* records, std::int32_t count);
void FreeVariableLinks(VariableLinkRecord* records, std::int32_t count, ModelRelease release);

// Permutations.
std::int32_t PermutationDataSize(const PermutationDescriptor* descriptors, std::int32_t count);
void CreatePermutations(PermutationRecord* records, std::int32_t** data,
                        const PermutationDescriptor* descriptors, std::int32_t count,
                        ModelAllocator allocate);
void ResetPermutations(PermutationRecord* records, const PermutationDescriptor* descriptors,
                       std::int32_t count);
void FreePermutations(PermutationRecord* records, std::int32_t** data, std::int32_t count,
                      ModelRelease release);

// State limits.
void CreateStateLimitLists(StateLimitLists* lists, std::int32_t rows);
void BuildStateLimitLists(PartitionHandle* handle, const StateDescriptor* table,
                          std::int32_t rows, double absTol);
void FreeStateLimitLists(StateLimitLists* lists);

void ClearModelSizes(ModelSizes* sizes);

// Small facilities for generated code of other models.
void* CallocOrNull(std::size_t count, std::size_t size);
std::int32_t* IntArrayFromArguments(ModelAllocator allocate, std::int32_t n, ...);
std::int32_t AllocateTwoIntArrays(std::int32_t** record, std::int32_t countA, std::int32_t countB,
                                  ModelAllocator allocate);
void ClearTwoIntArrays(std::int32_t** record, std::int32_t countA, std::int32_t countB);
void FreeTwoIntArrays(std::int32_t** record);
void FreeFourPointers(void** record);
void FreeFivePointers(void** record);
// Two double arrays of count c, one of count a, one of count d, an int array of count b.
struct FiveArrays {
    double* first;
    double* second;
    double* third;
    double* fourth;
    std::int32_t* ints;
};
void AllocateFiveArrays(FiveArrays* record, std::int32_t a, std::int32_t b, std::int32_t c,
                        std::int32_t d, ModelAllocator allocate);
std::int32_t NextRingIndex(const std::int32_t* ring, std::int32_t index);
