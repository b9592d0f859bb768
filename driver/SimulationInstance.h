#pragma once
// The simulation instance behind one slave: the model's entry points and
// interfaces, the workspace, one handle, partition instance, solver and
// statistics record per partition, and a copy of the settings.

#include <cstdint>

#include "driver/ModelInterface.h"
#include "driver/PartitionSolver.h"
#include "driver/SimulationSettings.h"
#include "driver/ZeroCrossings.h"
#include "runtime/CallSiteMemo.h"
#include "runtime/MemoryPool.h"
#include "runtime/RuntimeContext.h"
#include "runtime/Types.h"

struct MOX_Array;
struct DelayBuffer;
struct EquationBlock;
struct ClockInferenceProblem;
struct VariableBounds;
struct SimulationInstance;
struct PartitionInstance;

// The second argument of every model function.
struct ModelWorkspace {
    MemoryContext callMemory;       // reset after every model call of the driver
    MemoryContext statementMemory;  // belongs to the generated code
    MemoryContext stringMemory;     // strings of the value stores; reset at termination
    void** externalObjects;         // one pointer per external object, NULL when none
    VariableBounds* variableBounds; // homotopy links
    double* residuals;
    double* jacobian;
    // The model's own: the last arguments and results of its pure library
    // calls (runtime/CallSiteMemo.h); zero-filled with the instance.
    CallSiteMemo callSiteMemo;
};

// The first argument of every model function.
struct PartitionHandle {
    std::int64_t partitionIndex;
    PartitionInstance* basePartition;   // partition 0
    PartitionInstance* dataPartition;   // NULL for partition 0
    PartitionInstance* sharedPartition; // own instance of a solver-driven sub-partition, else NULL
    PartitionInstance* ownPartition;
};

// Four parallel arrays of one group of variables. String capacities are the
// buffer sizes; 0 means no buffer of its own.
struct ValueStore {
    double* reals;
    std::int32_t* ints;
    char** strings;
    std::uint64_t* capacities;
};

struct IndexTriple {
    std::int32_t words[3]; // words[0] == -1: empty entry
};

struct PreviousValueRecord {
    IndexTriple indices[3];
    double previousValue;
    double currentValue;
    std::uint64_t modelData;
    std::uint8_t flag;
};

struct PermutationRecord {
    std::int32_t* data;     // k1 + k2 ints inside permutationData
    std::uint64_t* entries; // k2 entries
    std::int32_t mode;
};

struct StateLimitLists {
    std::int32_t minCount;
    std::int32_t maxCount;
    std::int32_t* minState;
    std::int32_t* maxState;
    double* minValue;
    double* maxValue;
};

struct ClockSlot {
    double nextTickTime;
    std::int16_t due;
};

struct BlockTimer {
    std::int64_t frequency;
    std::int64_t totalCount;
    std::int32_t slotCount;
    std::int64_t* slotCounts;
    std::int64_t totalStart;
    std::int64_t slotStart;
    std::int32_t disabled;
};

struct SolverStatistics {
    std::int32_t lastOrder;
    std::int32_t validSteps;
    std::int32_t eventIterations;
    std::int32_t stateEvents;
    std::int32_t jacobianEvaluations;
    std::int32_t codeGenerations;
    std::int32_t decompositions;
    std::int32_t solves;
    double unitScale;            // 1.0 after preparation
    double dtMin;
    void* bdfWork[3];            // BDF solver's words; preparation leaves them alone
    std::int32_t errorTestFailures;
    std::int32_t discardedSteps;
    std::int32_t residualCalls;
    std::int32_t stateCount;
    std::int64_t clearedWord;
    std::int32_t columnGroups;
    std::int32_t furtherCounter;
    std::int32_t timeEvents;
    std::int32_t rootLocations;
    std::int32_t stateSelectionEvents;
    std::int32_t otherEvents;
    std::int32_t rootFunctionCalls;
    std::int32_t blockCount;
    std::int32_t* blockIterations;
    std::int32_t* blockCalls;
    double* blockTimes;
    double blockTime;
};

struct PartitionInstance {
    double* states;
    double* stateStorage;
    double* derivatives;
    double* derivativeStorage;
    double* solverDerivatives;
    double* stateWork;
    double* auxReals;
    double* iterationReals;
    double* iterationRealsSaved;
    ValueStore locals;
    ValueStore localsAux;
    ValueStore outputs;
    ValueStore inputs;
    ValueStore parameters;
    ValueStore discrete;   // reals sized discrete reals plus discrete integers
    ValueStore pre;
    ValueStore delayed;
    MOX_Array* arrayParameters;
    MOX_Array* arrayVariables;
    ZeroCrossingState zeroCrossings;
    VariableLinkRecord* linkRecordsA;
    VariableLinkRecord* linkRecordsB;
    IndexTriple** indexLists;
    PreviousValueRecord* previousValues;
    double time;
    double lastStepTime;
    RuntimeContext context;
    ClockSlot* clockSlots;           // partition 0 only, one per partition
    std::uint8_t clockDue;
    std::int32_t* reinitRequests;
    double* reinitValues;
    std::int32_t* reinitDone;
    std::int16_t* stateMarks;
    std::int32_t* sampleHits;
    std::int32_t* savedSampleHits;
    DelayBuffer* delayBuffers;
    EquationBlock* equationBlocks;
    PermutationRecord* permutations;
    std::int32_t permutationDataCount;
    std::int32_t* permutationData;
    ModelSizes sizes;
    double* sampleTable;             // {offset, period} pairs
    StateLimitLists* stateLimits;
    std::int16_t partitionFlag;
    void* interfaceData;
    ClockInferenceProblem* clockProblems;
    PartitionDescriptor* partitionDescriptors; // partition 0 only
    BlockTimer* blockTimer;
    SimulationInstance* simulation;
    char** stateNames;
    char** derivativeNames;
    std::int32_t stateNameWidth;
    std::int32_t* modelFlags;
    void* instanceBuffer;            // the model's instance buffer
    // Set before InitializeModel runs, cleared by TerminateModel: the model may
    // hold external objects that freeing the instance must release.
    std::uint8_t externalObjectsHeld;
};

using MemInitContextFunction = void (*)(MemoryContext*, MemAllocateFunction, MemReleaseFunction);
using MemFreeContextFunction = void (*)(MemoryContext*);
using MemResetContextFunction = void (*)(MemoryContext*);
using MemAllocCharFunction = MOX_char* (*)(MemoryContext*, std::int64_t);

struct SimulationInstance {
    PartitionSolver** solvers;
    ModelInterface* modelInterfaces;
    ModelSizesFunction getModelSizes;
    ModelHook initClocks;
    ModelHook initPartitionDescriptors;
    void (*fillModelInterface)(ModelInterface* interfaces);
    MemInitContextFunction memInitContext;
    MemFreeContextFunction memFreeContext;
    MemResetContextFunction memResetContext;
    MemAllocCharFunction memAllocChar;
    void (*allocInstanceBuffer)(PartitionHandle* handle);
    ModelHook freeInstanceBuffer;
    const OutputDescriptor* outputDescriptors;
    const InputDescriptor* inputDescriptors;
    ModelWorkspace workspace;
    PartitionHandle* handles;
    SimulationSettings settings;
    SolverStatistics* statistics;
};

// The model whose entry points CreateSimulationInstance uses.
void RegisterModelEntryPoints(const ModelEntryPoints* model);
const ModelEntryPoints* RegisteredModelEntryPoints();

// Creating an instance points the current runtime and memory contexts
// (runtime/RuntimeContext.h) at its partition 0 and call memory.
SimulationInstance* CreateSimulationInstance(void* reserved, std::uint32_t parameterCount,
                                             const double* parameterValues, RuntimeLogger logger,
                                             PartitionSolverCreate solverConstructor,
                                             const ParameterStartValue* startValues);
SimulationInstance* CreateSimulationInstanceNoStart(void* reserved, std::uint32_t parameterCount,
                                                    const double* parameterValues,
                                                    RuntimeLogger logger,
                                                    PartitionSolverCreate solverConstructor);
// The same for a given model.
SimulationInstance* CreateSimulationInstanceForModel(const ModelEntryPoints* model, void* reserved,
                                                     std::uint32_t parameterCount,
                                                     const double* parameterValues,
                                                     RuntimeLogger logger,
                                                     PartitionSolverCreate solverConstructor,
                                                     const ParameterStartValue* startValues);
std::int32_t InitPartitionInstance(SimulationInstance* instance, int partition,
                                   const double* parameterValues, RuntimeLogger logger,
                                   const ParameterStartValue* startValues);
std::int32_t RecreatePartitionSolvers(SimulationInstance* instance);
void FreePartitionInstance(PartitionHandle* handle);
void FreeSimulationInstance(SimulationInstance* instance);
ModelSizes DescribeModelInterface(SimulationInstance* record, ModelSizes* sizes);
std::int32_t ReportAllocationFailure(RuntimeContext* context);
int CompareNoCase(const char* a, const char* b);

// Handle accessors.
inline PartitionInstance* OwnPartition(SimulationInstance* instance, int partition) {
    return instance->handles[partition].ownPartition;
}
inline PartitionInstance* BasePartition(SimulationInstance* instance) {
    return instance->handles[0].ownPartition;
}

// Statistics and block timers.
void ResetSolverStatistics(SolverStatistics* statistics, std::int32_t stateCount);
void CreateStatisticsArrays(SolverStatistics* statistics, std::int32_t blockCount);
void FreeStatisticsArrays(SolverStatistics* statistics);
BlockTimer* CreateBlockTimer(std::int32_t slotCount);
void FreeBlockTimer(BlockTimer* timer);
void BlockTimerStart(BlockTimer* timer, std::int32_t slot);
void BlockTimerStop(BlockTimer* timer, std::int32_t slot);
void BlockTimerDisable(BlockTimer* timer);
// Writes total seconds and per-slot seconds (slotCount entries).
void BlockTimerSeconds(const BlockTimer* timer, double* total, double* slots);
void CollectBlockStatistics(PartitionInstance* partition, SolverStatistics* statistics);
