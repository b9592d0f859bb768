/*
 * Manages the storage and status of a partition's clock problems. Allocation turns the per-problem
 * counts in ModelSizes into an array of records with their lists, and the matching release frees
 * both the records and those counts. Between the two, ClockInferenceInit sets the starting values
 * of a problem, and ClockInferenceRun answers with an error status and a text that
 * ClockInferenceGetMessage hands out.
 */
#include "clocks/ClockInference.h"

#include <cstdlib>
#include <cstring>

#include "driver/SimulationInstance.h"

namespace {

// A count of zero or less gives null without calling the allocator, so an empty list is a null
// pointer.
template <typename T>
T* AllocList(ModelAllocator allocate, std::int32_t n) {
    if (n <= 0) return nullptr;
    return static_cast<T*>(allocate(static_cast<std::size_t>(n), sizeof(T)));
}

std::int32_t CountAt(const std::int32_t* counts, std::int32_t j) { return counts ? counts[j] : 0; }

// Cuts the text at 999 characters for the 1001-byte buffer. strncpy adds no terminator when the
// text fills its limit, so one is written at index 999.
void SetMessage(ClockInferenceProblem* problem, const char* text) {
    if (!problem->message) return;
    std::strncpy(problem->message, text, ClockInferenceMessageSize - 2);
    problem->message[ClockInferenceMessageSize - 2] = '\0';
}

}  // namespace

std::int32_t AllocateClockInferenceProblems(PartitionHandle* handle, ModelAllocator allocate) {
    // A caller's allocator must return zeroed memory, as calloc does: node names and conversion
    // texts are not set here, yet ClockInferenceFree passes them to free.
    if (!allocate) allocate = std::calloc;
    PartitionInstance* p = handle->ownPartition;
    const ModelSizes& s = p->sizes;
    if (s.nClockProblems <= 0) {
        p->clockProblems = nullptr;
        return 1;
    }
    p->clockProblems = AllocList<ClockInferenceProblem>(allocate, s.nClockProblems);
    for (std::int32_t j = 0; p->clockProblems && j < s.nClockProblems; ++j) {
        ClockInferenceProblem& q = p->clockProblems[j];
        q.nodeCount = CountAt(s.clockNodeCounts, j);
        q.conversionCount = CountAt(s.clockConversionCounts, j);
        const std::int32_t childSlots = CountAt(s.clockChildCounts, j);
        q.rootCount = CountAt(s.clockRootCounts, j);
        q.baseClockCount = CountAt(s.clockBaseClockCounts, j);
        q.cycleCount = CountAt(s.clockCycleCounts, j);
        q.stepCount = CountAt(s.clockStepCounts, j);
        q.message = static_cast<char*>(allocate(ClockInferenceMessageSize, 1));
        q.nodes = AllocList<ClockNode>(allocate, q.nodeCount);
        q.conversions = AllocList<ClockConversion>(allocate, q.conversionCount);
        q.baseClocks = AllocList<std::int32_t>(allocate, q.baseClockCount);
        // Three roots get four entries, while zero roots get no list at all instead of a single
        // entry.
        q.rootStart = q.rootCount > 0 ? AllocList<std::int32_t>(allocate, q.rootCount + 1) : nullptr;
        q.cycles = AllocList<ClockCycle>(allocate, q.cycleCount);
        q.steps = AllocList<ClockCycleStep>(allocate, q.stepCount);
        q.childNode = AllocList<std::int32_t>(allocate, childSlots);
        q.childConversion = AllocList<std::int32_t>(allocate, childSlots);
    }
    return 1;
}

// Frees what the problem owns but not the record itself. Names and texts go first, since they can
// be reached only through their lists. Clearing the pointers makes a second call harmless.
void ClockInferenceFree(ClockInferenceProblem* q) {
    for (std::int32_t i = 0; q->nodes && i < q->nodeCount; ++i) std::free(q->nodes[i].name);
    std::free(q->nodes);
    for (std::int32_t i = 0; q->conversions && i < q->conversionCount; ++i)
        std::free(q->conversions[i].text);
    std::free(q->conversions);
    std::free(q->baseClocks);
    std::free(q->rootStart);
    std::free(q->cycles);
    std::free(q->childNode);
    std::free(q->childConversion);
    std::free(q->steps);
    std::free(q->message);
    q->nodes = nullptr;
    q->conversions = nullptr;
    q->baseClocks = nullptr;
    q->rootStart = nullptr;
    q->cycles = nullptr;
    q->childNode = nullptr;
    q->childConversion = nullptr;
    q->steps = nullptr;
    q->message = nullptr;
}

std::int32_t FreeClockInferenceProblems(PartitionHandle* handle, ModelRelease release) {
    if (!release) release = std::free;
    PartitionInstance* p = handle->ownPartition;
    ModelSizes& s = p->sizes;
    if (s.nClockProblems <= 0) return 1;
    std::int32_t** lists[] = {&s.clockNodeCounts,   &s.clockConversionCounts, &s.clockChildCounts,
                              &s.clockRootCounts,   &s.clockBaseClockCounts,  &s.clockSpareCountsA,
                              &s.clockSpareCountsB, &s.clockCycleCounts,      &s.clockStepCounts};
    // The count arrays can go before the problems because ClockInferenceFree reads the counts
    // copied into each record, not these arrays.
    for (std::int32_t** list : lists) {
        release(*list);
        *list = nullptr;
    }
    for (std::int32_t j = 0; p->clockProblems && j < s.nClockProblems; ++j)
        ClockInferenceFree(&p->clockProblems[j]);
    release(p->clockProblems);
    p->clockProblems = nullptr;
    // With the count at zero, a repeated call returns at the check above.
    s.nClockProblems = 0;
    return 1;
}

// Resets only the run state; lists, counts and any earlier message stay. The LCM starts at 1, its
// neutral value. Success is 0 here, whereas the allocate and free functions return 1.
std::int32_t ClockInferenceInit(ClockInferenceProblem* q, std::int32_t mode, double baseInterval) {
    q->baseInterval = baseInterval;
    q->visitStamp = 0;
    q->status = ClockInferenceOk;
    q->denominatorLcm = 1;
    q->numeratorGcd = -1;
    q->intervalMode = mode;
    return 0;
}

std::int32_t ClockInferenceRun(ClockInferenceProblem* q) {
    // The inference passes are not part of this build: a model with a clock
    // problem must not start as if its clocks had been inferred.
    q->status = ClockInferenceNotAvailable;
    // The status is already set, so the failure is reported even when there is no message buffer.
    SetMessage(q, "Clock inference is not available in this runtime; the model's clocked "
                  "partitions cannot be set up.");
    return q->status;
}

// Gives an empty text, not null, when there is no buffer. Otherwise the pointer belongs to the
// problem and is valid until ClockInferenceFree.
const char* ClockInferenceGetMessage(const ClockInferenceProblem* q) {
    return q->message ? q->message : "";
}
