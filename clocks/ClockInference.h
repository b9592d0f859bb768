#pragma once
// Clock-inference problems of models with clocked partitions: the records,
// their life inside partition 0, and the run the driver calls at the start of
// integration.
//
// This build carries the records, their allocation and release, and a run
// that reports that inference is not available: a model that declares no
// problem never reaches it.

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
    ClockInferenceNotAvailable = 13,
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
};

// Partition 0's problems from the per-problem counts of its ModelSizes; 1.
std::int32_t AllocateClockInferenceProblems(PartitionHandle* handle, ModelAllocator allocate);
// Releases the problems, their lists and the count arrays of ModelSizes; 1.
std::int32_t FreeClockInferenceProblems(PartitionHandle* handle, ModelRelease release);
void ClockInferenceFree(ClockInferenceProblem* problem);
std::int32_t ClockInferenceInit(ClockInferenceProblem* problem, std::int32_t mode,
                                double baseInterval);
// 0 success, 1 to 3 warnings, above 3 errors.
std::int32_t ClockInferenceRun(ClockInferenceProblem* problem);
const char* ClockInferenceGetMessage(const ClockInferenceProblem* problem);
