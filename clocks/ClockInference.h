#pragma once
// Clock inference for models with clocked partitions: the problem records,
// their life inside partition 0, the build interface the generated code fills
// them through, the run that infers intervals, factors, offsets and first
// ticks, and the accessors the model reads the results through.
//
// The library never raises the runtime's exceptions: every finding is a
// status with a text in the problem's message buffer.

#include <cstdint>

#include "driver/ModelInterface.h"

struct PartitionHandle;

enum ClockConversionKind : std::int32_t {
    ClockSubSample = 0,
    ClockSuperSample = 1,
    ClockShiftSample = 2,
    ClockBackSample = 3,
};

enum ClockIntervalMode : std::int32_t {
    ClockIntervalsNone = 1,
    ClockIntervalsRational = 2,
    ClockIntervalsSeconds = 3,
};

enum ClockInferenceStatus : std::int32_t {
    ClockInferenceOk = 0,
    ClockInferenceDefaultBaseClock = 3,
    ClockInferenceChainConflict = 5,
    ClockInferenceInvertedOperator = 6,
    ClockInferenceNonIntegerFactor = 7,
    ClockInferenceUnderdetermined = 8,
    ClockInferenceInconsistentPath = 9,
    ClockInferenceInconsistentCycle = 10,
    ClockInferenceInvalidBackShift = 11,
    ClockInferenceAllocationFailed = 12,
    // Our own: the problem's graph or numbers are outside what the run can
    // handle safely (an index outside the counts, a division by zero, a value
    // beyond the 32-bit range); the run stops instead of reading or writing
    // outside the lists.
    ClockInferenceInvalidProblem = 14,
};

struct ClockNode {
    std::int32_t index;
    std::int32_t firstChild;
    std::int32_t childCount;
    double interval;
    std::int32_t resolution;
    std::int32_t numerator;
    std::int32_t denominator;
    std::int32_t offset;
    std::int32_t firstTicks;
    std::int32_t ticks;
    std::int32_t visitStamp;
    char* name;
    std::uint8_t fixed;
};

struct ClockConversion {
    std::int32_t from;
    std::int32_t to;
    std::int32_t next;
    std::int32_t factor;
    std::int32_t shiftCounter;
    std::int32_t kind;  // ClockConversionKind
    std::uint8_t inferFactor;
    char* text;
};

struct ClockCycle {
    std::int32_t firstStep;
    std::int32_t stepCount;
    std::int32_t startNode;
    std::int32_t endNode;
    std::int32_t startDenominator;
    std::int32_t startNumerator;
    std::int32_t endDenominator;
    std::int32_t endNumerator;
    std::int32_t openFactorCount;
    std::uint8_t isCycle;
    std::uint8_t verified;
};

struct ClockCycleStep {
    std::int32_t index;
    std::int32_t position;
    std::int32_t auxiliaryA;
    std::int32_t auxiliaryB;
    std::int32_t cycle;
    std::int32_t ringNext;
    std::int32_t conversion;
    std::int32_t beforeDenominator;
    std::int32_t afterDenominator;
    std::int32_t beforeNumerator;
    std::int32_t afterNumerator;
    std::uint8_t factorKnown;
    std::uint8_t direction;
};

constexpr int ClockInferenceMessageSize = 1001;

struct ClockInferenceProblem {
    std::int32_t nodeCount;
    std::int32_t baseClockCount;
    std::int32_t conversionCount;
    std::int32_t* rootStart;   // rootCount + 1 entries
    std::int32_t rootCount;
    std::int32_t cycleCount;
    std::int32_t stepCount;
    char* message;             // ClockInferenceMessageSize bytes
    ClockNode* nodes;
    ClockConversion* conversions;
    std::int32_t* childNode;
    std::int32_t* childConversion;
    std::int32_t* baseClocks;
    std::int32_t intervalMode; // ClockIntervalMode
    ClockCycle* cycles;
    ClockCycleStep* steps;
    std::int32_t visitStamp;
    std::int32_t denominatorLcm;
    std::int32_t numeratorGcd;
    double baseInterval;
    std::int32_t status;       // ClockInferenceStatus
    // Kept so that child-slot indices can be checked against the lists.
    std::int32_t childSlotCount;
    // Build, setter calls refused for an index outside the counts; a problem
    // with any of them is not run.
    std::int32_t rejectedCalls;
};

// Input of the stand-alone allocation.
struct ClockInferenceSizes {
    std::int32_t nodeCount;
    std::int32_t baseClockCount;
    std::int32_t rootCount;
    std::int32_t conversionCount;
    std::int32_t childSlotCount;
    std::int32_t cycleCount;
    std::int32_t stepCount;
    const std::int32_t* baseClockList;  // baseClockCount entries
    const std::int32_t* rootStartList;  // rootCount + 1 entries
};

using ClockAllocator = void* (*)(std::size_t count, std::size_t size);

// ---- life in the simulation instance -------------------------------------

// Partition 0's problems from the per-problem counts of its ModelSizes; 1.
std::int32_t AllocateClockInferenceProblems(PartitionHandle* handle, ModelAllocator allocate);
// Releases the problems, their lists and the count arrays of ModelSizes; 1.
std::int32_t FreeClockInferenceProblems(PartitionHandle* handle, ModelRelease release);

// ---- one problem ------------------------------------------------------------

void ClockInferenceAllocate(ClockInferenceProblem* problem, const ClockInferenceSizes* sizes);
void ClockInferenceFree(ClockInferenceProblem* problem);
std::int32_t ClockInferenceInit(ClockInferenceProblem* problem, std::int32_t mode,
                                double baseInterval);

void ClockInferenceAddNode(ClockInferenceProblem* problem, std::int32_t i, std::int32_t firstChild,
                           std::int32_t childCount, double interval, std::int32_t resolution,
                           std::uint8_t fixed, const char* name, ClockAllocator allocate);
void ClockInferenceAddConversion(ClockInferenceProblem* problem, std::int32_t from, std::int32_t to,
                                 std::int32_t e, std::int32_t slotAtSource,
                                 std::int32_t slotAtTarget, std::int32_t kind, std::int32_t factor,
                                 std::int32_t shiftCounter, std::uint8_t chained,
                                 std::int32_t predecessor, std::uint8_t inferFactor,
                                 const char* text, ClockAllocator allocate);
void ClockInferenceAddCycle(ClockInferenceProblem* problem, std::int32_t c, std::int32_t firstStep,
                            std::int32_t stepCount, std::int32_t startNode, std::int32_t endNode,
                            std::uint8_t isCycle);
void ClockInferenceAddCycleStep(ClockInferenceProblem* problem, std::int32_t s,
                                std::int32_t position, std::int32_t auxiliaryA,
                                std::int32_t auxiliaryB, std::int32_t cycle,
                                std::int32_t ringNext, std::int32_t conversion,
                                std::uint8_t direction);
void ClockInferenceSetCycle(ClockInferenceProblem* problem, std::int32_t c, const ClockCycle* cycle);
void ClockInferenceSetCycleStep(ClockInferenceProblem* problem, std::int32_t s,
                                const ClockCycleStep* step);

// Setters.
void ClockInferenceSetConversion(ClockInferenceProblem* problem, std::int32_t e, std::int32_t factor,
                                 std::int32_t shiftCounter);
void ClockInferenceSetFactor(ClockInferenceProblem* problem, std::int32_t e, std::int32_t factor);
void ClockInferenceSetChainFactor(ClockInferenceProblem* problem, std::int32_t e,
                                  std::int32_t factor);
void ClockInferenceSetClock(ClockInferenceProblem* problem, std::int32_t i, double interval,
                            std::int32_t resolution, std::int32_t firstTicks, std::int32_t ticks);
void ClockInferenceSetInterval(ClockInferenceProblem* problem, std::int32_t i, double interval);

// Getters; an index outside the counts gives 0 (and zero outputs).
const char* ClockInferenceGetMessage(const ClockInferenceProblem* problem);
void ClockInferenceGetBaseInterval(const ClockInferenceProblem* problem, double* baseInterval);
void ClockInferenceGetClock(const ClockInferenceProblem* problem, std::int32_t i, double* interval,
                            std::int32_t* ticks, std::int32_t* firstTicks,
                            std::uint8_t* startsAtFirstTick);
std::int32_t ClockInferenceGetFactor(const ClockInferenceProblem* problem, std::int32_t e);
std::int32_t ClockInferenceGetResolution(const ClockInferenceProblem* problem, std::int32_t e);
std::int32_t ClockInferenceGetShift(const ClockInferenceProblem* problem, std::int32_t e);
std::int32_t ClockInferenceGetEffectiveNumerator(const ClockInferenceProblem* problem,
                                                 std::int32_t i, std::int32_t e);
std::int32_t ClockInferenceGetEffectiveDenominator(const ClockInferenceProblem* problem,
                                                   std::int32_t i, std::int32_t e);
std::uint8_t ClockInferenceIsSlowEnd(const ClockInferenceProblem* problem, std::int32_t i,
                                     std::int32_t e);

// Integer arithmetic on truncating division. Lcm gives 0 when both are 0 or
// the result is beyond the 32-bit range; Reduce leaves a pair it cannot
// represent reduced unchanged.
std::int32_t ClockInferenceGcd(std::int32_t a, std::int32_t b);
std::int32_t ClockInferenceLcm(std::int32_t a, std::int32_t b);
void ClockInferenceReduce(std::int32_t* numerator, std::int32_t* denominator);

// ---- the run ----------------------------------------------------------------

// 0 success, 3 a default base clock was used, above 3 errors.
std::int32_t ClockInferenceRun(ClockInferenceProblem* problem);
// Re-validates a problem that was run before after its base-clock intervals changed.
std::int32_t ClockInferenceRecheck(ClockInferenceProblem* problem);

// The passes one by one. Each checks the problem's graph first and gives
// status 14 (or 12 for a missing list) instead of walking a broken one.
void ClockInferenceChooseBaseClocks(ClockInferenceProblem* problem);
void ClockInferenceChooseBaseClock(ClockInferenceProblem* problem, std::int32_t group);
void ClockInferenceFactorPass(ClockInferenceProblem* problem);
void ClockInferencePropagateFactors(ClockInferenceProblem* problem, std::int32_t clock,
                                    std::int32_t conversion);
void ClockInferenceApplyConversion(ClockInferenceProblem* problem, std::int32_t clock,
                                   std::int32_t conversion);
void ClockInferenceCollectChainFactors(ClockInferenceProblem* problem, std::int32_t clock,
                                       std::int32_t firstMember, std::int32_t* slowFactor,
                                       std::int32_t* fastFactor);
void ClockInferenceCheckChainFactors(ClockInferenceProblem* problem, std::int32_t clock,
                                     std::int32_t conversion, std::int32_t slowFactor,
                                     std::int32_t fastFactor);
void ClockInferenceSolveCycles(ClockInferenceProblem* problem);
void ClockInferenceComputeCycleProducts(ClockInferenceProblem* problem, std::int32_t cycle);
std::uint8_t ClockInferenceUpdateStep(ClockInferenceProblem* problem, std::int32_t step,
                                      std::int32_t* denominator, std::int32_t* numerator,
                                      std::uint8_t forward);
void ClockInferenceCheckCycle(ClockInferenceProblem* problem, std::int32_t cycle);
void ClockInferenceCompletePath(ClockInferenceProblem* problem, std::int32_t cycle);
void ClockInferenceCheckKnownCycle(ClockInferenceProblem* problem, std::int32_t cycle);
std::int32_t ClockInferenceSolveStep(ClockInferenceProblem* problem, std::int32_t step);
void ClockInferenceUpdateCycleProducts(ClockInferenceProblem* problem, std::int32_t cycle,
                                       std::int32_t step);
void ClockInferenceSolveCycle(ClockInferenceProblem* problem, std::int32_t cycle,
                              std::uint8_t* changed);
void ClockInferenceComputeIntervals(ClockInferenceProblem* problem);
void ClockInferenceDeriveIntervals(ClockInferenceProblem* problem, std::int32_t parent,
                                   std::int32_t clock, std::int32_t conversion);
void ClockInferenceCollectDenominators(ClockInferenceProblem* problem, std::int32_t clock,
                                       std::int32_t conversion);
void ClockInferenceScaleIntervals(ClockInferenceProblem* problem, std::int32_t clock,
                                  std::int32_t conversion);
void ClockInferenceCollectNumerators(ClockInferenceProblem* problem, std::int32_t clock,
                                     std::int32_t conversion);
void ClockInferenceComputeTicks(ClockInferenceProblem* problem, std::int32_t clock);
void ClockInferenceTicksPass(ClockInferenceProblem* problem);
void ClockInferenceComputeOffsets(ClockInferenceProblem* problem, std::int32_t parent,
                                  std::int32_t clock, std::int32_t conversion);
void ClockInferenceOffsetsPass(ClockInferenceProblem* problem);
void ClockInferenceComputeFirstTicks(ClockInferenceProblem* problem, std::int32_t clock);
void ClockInferenceFirstTicksPass(ClockInferenceProblem* problem);
