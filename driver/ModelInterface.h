#pragma once
// The contract between the runtime and a generated model: the model's counts,
// its 56 ordered interface slots, its partition descriptors and the constant
// description tables. The runtime reaches a model through nothing else.

#include <cstddef>
#include <cstdint>

struct PartitionHandle;
struct ModelWorkspace;
struct EquationBlock;
struct EquationBlockDescriptor;

// calloc- and free-compatible memory functions handed to model entry points.
using ModelAllocator = void* (*)(std::size_t count, std::size_t size);
using ModelRelease = void (*)(void* pointer);

// The model's counts. The runtime zero-fills the record before the model
// writes it; every array of a partition is sized from it.
struct ModelSizes {
    std::int32_t nStates;
    std::int32_t nIterationReals;
    std::int32_t reserved1;
    std::int32_t nAuxiliaryReals;
    std::int32_t nHomotopyResiduals;
    std::int32_t nIntOutputs;
    std::int32_t nRealOutputs;
    std::int32_t nStringOutputs;
    std::int32_t nIntParameters;
    std::int32_t nRealParameters;
    std::int32_t nStringParameters;
    std::int32_t nAuxiliaryRecords;   // array parameters
    std::int32_t nIntInputs;
    std::int32_t nRealInputs;
    std::int32_t nStringInputs;
    std::int32_t nDiscreteInts;
    std::int32_t nDiscreteReals;
    std::int32_t nDiscreteStrings;
    std::int32_t nIntVariables;       // locals
    std::int32_t nRealVariables;
    std::int32_t nStringVariables;
    std::int32_t nExchangeInts;       // delayed values
    std::int32_t nExchangeReals;
    std::int32_t nExchangeStrings;
    std::int32_t nPermutationEntries; // written by the runtime
    std::int32_t nZeroCrossings;
    std::int32_t nIndexLists;
    std::int32_t nSampleTimes;
    std::int32_t nPreviousValueRecords;
    std::int32_t nDelayBuffers;
    std::int32_t nExternalObjects;
    std::int32_t nArrayVariables;
    std::int32_t hasInstanceBuffer;
    std::int32_t nTerminationResetInts; // model flags
    std::int32_t nTemplateRecordsA;
    std::int32_t reserved2;
    std::int32_t nTemplateRecordsB;
    std::int32_t nAsserts;            // warning-level asserts
    std::int32_t reserved3;
    std::int32_t reserved4;
    std::int32_t reserved5;
    std::int32_t nEquationBlocks;
    std::int32_t nStateDescriptors;
    std::int32_t reserved6;
    std::int32_t reserved7;
    std::int32_t reserved8;
    std::int32_t reserved9;
    std::int32_t reserved10;
    std::int32_t reserved11;
    std::int32_t reserved12;
    std::int32_t reserved13;
    std::int32_t nPermutations;
    std::int32_t reserved14;
    std::int32_t reserved15;
    std::int32_t reserved16;
    std::int32_t reserved17;
    std::int32_t homotopyParameterIndex; // negative: no homotopy parameter
    std::int32_t firstSavedIterationReal;
    std::int32_t nHomotopySavedReals;    // end (exclusive) of the homotopy variables
    std::int32_t nPartitions;
    std::int32_t nClockProblems;
    // Per clock-inference problem, allocated by GetModelSizes with its allocator.
    std::int32_t* clockNodeCounts;
    std::int32_t* clockConversionCounts;
    std::int32_t* clockChildCounts;
    std::int32_t* clockRootCounts;
    std::int32_t* clockBaseClockCounts;
    std::int32_t* clockSpareCountsA;
    std::int32_t* clockSpareCountsB;
    std::int32_t* clockCycleCounts;
    std::int32_t* clockStepCounts;
};

// Model function forms.
using ModelFunction = std::int32_t (*)(PartitionHandle* handle, ModelWorkspace* workspace);
using ModelHook = void (*)(PartitionHandle* handle, ModelWorkspace* workspace);
using ModelSizesFunction = void (*)(ModelAllocator allocate, ModelSizes* sizes);
using EquationBlockHookFunction = void (*)(EquationBlock* blocks);
using JacobianPatternFunction = void (*)(PartitionHandle* handle, ModelWorkspace* workspace,
                                         char* pattern);
using StateNamesFunction = void (*)(PartitionHandle* handle);
using PartitionFlagFunction = void (*)(std::int16_t* flag);

// Relation kinds of a zero-crossing row.
enum ZeroCrossingRelationKind : std::int32_t {
    RelationLess = 0,
    RelationLessEqual = 1,
    RelationGreater = 2,
    RelationGreaterEqual = 3,
};

struct ZeroCrossingDescriptor {
    const char* name;
    std::int32_t index;
    std::int32_t zero;
    const char* componentPath;
    std::int32_t relationKind; // 0 "<", 1 "<=", 2 ">", 3 ">=", 4 and 5 without an equality rule
    std::int32_t eventFlag;    // 1 takes part in state-event detection
    const char* relationText;
};

// Twelve words per state: [0] state, [1] start variable, [2]/[3] min/max real
// variable or -1, [7]/[8] exactness int variables or -1, [9] tolerance real or -1.
struct StateDescriptor {
    std::int32_t entries[12];
};
enum StateDescriptorEntry : int {
    StateEntryIndex = 0,
    StateEntryStart = 1,
    StateEntryMin = 2,
    StateEntryMax = 3,
    StateEntryMinExact = 7,
    StateEntryMaxExact = 8,
    StateEntryAbsTol = 9,
};

struct ArrayDescriptor {
    std::int32_t nDims;
    std::int32_t count;
    std::int32_t valueType;
};

// One row per parameter, in parameter order.
struct ParameterStartValue {
    double value;
    const char* stringValue;
    std::int32_t kind; // 0 integer, 1 real, 2 string; other kinds are skipped
};
enum ParameterKind : std::int32_t { ParameterInteger = 0, ParameterReal = 1, ParameterString = 2 };

struct DelayDescriptor {
    std::int32_t size;
    std::int32_t kind; // 0 integer, 1 real
};

struct PermutationDescriptor {
    std::uint32_t k1;
    std::uint32_t k2;
};

// Link records: among model data an item count followed by the item array; the
// runtime owns the item arrays and clears their flag bytes.
struct VariableLinkItem {
    std::uint64_t data;
    std::uint8_t flag;
    std::uint8_t more[7];
};
struct VariableLinkRecord {
    std::uint64_t data;
    std::uint32_t itemCount;
    VariableLinkItem* items;
};

// One per output column of the result writer.
struct OutputDescriptor {
    const char* name;
    const char* description;
    const char* unit;
    const char* text;
    std::int32_t kind; // 0 integer, 1 real, 2 string
    std::int32_t index; // into the output array of that kind
};
// One per real input; nothing in the runtime reads it.
struct InputDescriptor {
    const char* name;
    const char* description;
    const void* reserved;      // null
    std::uint8_t zero;
    std::uint8_t scalar;       // 1 scalar input, 0 element of an input array
    const char* text;          // empty
    std::int32_t zeroWord;
    std::int32_t oneWord;
    std::int64_t index;
};

// 56 slots: 0-32 functions, 33-55 constant tables. Unfilled slots are NULL.
struct ModelInterface {
    ModelFunction InitializeModel;                 // 0
    ModelFunction InitializeConstants;             // 1
    ModelFunction InitializeDependentParameters;   // 2
    ModelFunction InitializeTunableParameters;     // 3
    ModelFunction ComputeConsistentInitialValues;  // 4
    EquationBlockHookFunction InitEquationBlockHook; // 5
    ModelFunction ComputeDerivatives;              // 6
    void* unused7;
    void* unused8;
    ModelFunction ComputeOutputs;                  // 9
    ModelFunction CopyOutputs;                     // 10
    ModelFunction ValidStep;                       // 11
    void* unused12;
    void* unused13;
    void* unused14;
    void* unused15;
    void* unused16;
    void* unused17;
    ModelHook StepCompletedHook;                   // 18
    ModelHook EventIterationHook;                  // 19
    ModelFunction InitSampleTimes;                 // 20
    ModelFunction TerminateModel;                  // 21
    ModelFunction ClockInferencePrologue;          // 22
    ModelFunction ClockInferenceEpilogue;          // 23
    ModelFunction PartitionExchangeIn;             // 24
    ModelFunction PartitionExchangeOut;            // 25
    void* unused26;
    JacobianPatternFunction JacobianSparsityPattern; // 27
    void* unused28;
    void* unused29;
    ModelSizesFunction GetPartitionSizes;          // 30
    StateNamesFunction SetStateNames;              // 31
    PartitionFlagFunction ClearPartitionFlag;      // 32
    const ArrayDescriptor* ArrayDescriptorTable;   // 33
    const ParameterStartValue* ParameterTable;     // 34
    const void* AuxiliaryDataTable;                // 35
    const void* unused36;
    const void* unused37;
    const void* unused38;
    const void* unused39;
    const void* unused40;
    const ZeroCrossingDescriptor* ZeroCrossingTable; // 41
    const void* unused42;
    const VariableLinkRecord* TemplateTableA;      // 43
    const VariableLinkRecord* TemplateTableB;      // 44
    const EquationBlockDescriptor* EquationBlockDescriptorTable; // 45
    const StateDescriptor* StateDescriptorTable;   // 46
    const void* unused47;
    const std::uint32_t* IndexListSizes;           // 48
    const DelayDescriptor* DelayBufferDescriptorTable; // 49
    void* PartitionDataTable;                      // 50
    const std::int32_t* EquationBlockIndexTable;   // 51: column lists
    const PermutationDescriptor* PermutationTable; // 52: also the pair table of blocks
    const void* unused53;
    const void* unused54;
    const void* unused55;
};
static_assert(sizeof(ModelInterface) == 56 * sizeof(void*), "56 slots");

// One per partition, filled by InitPartitionDescriptors.
struct PartitionDescriptor {
    std::int32_t solverDriven;         // 1 solver-driven, 0 clocked
    std::int32_t reservedA;
    std::int32_t parentPartition;      // data partition of a solver-driven sub-partition
    std::int32_t reservedB;
    std::int32_t clockConditionVariable; // base locals int tested for 1, or -1
    std::int32_t clockPendingVariable;   // base locals int: 1 marks a pending tick
    std::int32_t clockActiveVariable;    // base locals int: low byte gates a sub-partition tick
    std::uint8_t reservedC;
    std::uint8_t solverKindGiven;
    std::int32_t solverKind;           // 0, 2, 6, 8: partition 0's kind; 1, 3, 4, 5, 7: Runge-Kutta
    std::int32_t stepSizeVariable;     // base locals real holding the Runge-Kutta step, or -1
    std::uint8_t tickNotByTime;
};

// The entry points that the model exports beside its interfaces. A model
// registers them once (RegisterModelEntryPoints, SimulationInstance.h); an
// instance can also be created for a given set, which the tests use.
struct ModelEntryPoints {
    ModelSizesFunction GetModelSizes;
    ModelHook InitClocksHook;
    ModelHook InitPartitionDescriptors;
    void (*FillModelInterface)(ModelInterface* interfaces);
    void (*AllocInstanceBuffer)(PartitionHandle* handle);
    ModelHook FreeInstanceBuffer;
    const OutputDescriptor* OutputDescriptorTable;
    const InputDescriptor* InputDescriptorTable;
};
