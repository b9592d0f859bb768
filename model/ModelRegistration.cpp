// Registration: the model's counts, its interface slots, its partition
// descriptor, the instance buffer and the functions that do nothing here.
#include <cstdlib>

#include "model/GearboxModel.h"
#include "nonlinear/EquationBlock.h"

namespace gearbox {

namespace {

// Placeholders behind zero counts: never read, but not null.
const ParameterStartValue NoParameters[1] = {};
const std::int64_t NoAuxiliaryData[1] = {};
const VariableLinkRecord NoTemplates[1] = {};
const EquationBlockDescriptor NoEquationBlocks[1] = {};
const std::uint32_t NoIndexLists[1] = {};
const DelayDescriptor NoDelays[1] = {};
std::int64_t NoPartitionData[1] = {};  // the runtime only copies the pointer
const std::int32_t NoBlockIndices[1] = {};
const PermutationDescriptor NoPermutations[1] = {};

// The initializer is positional, so the order here has to follow the member order of
// ModelEntryPoints. InitClocksHook, InitPartitionDescriptors and FreeInstanceBuffer share one
// signature, so swapping two of them would still compile and would only show at run time.
const ModelEntryPoints EntryPoints = {
    GetModelSizes,        InitClocksHook,     InitPartitionDescriptors, FillModelInterface,
    AllocInstanceBuffer,  FreeInstanceBuffer, OutputDescriptorTable,    InputDescriptorTable,
};

}  // namespace

// The table has static storage, so the pointer stays valid for the whole run and the caller must
// not free it.
const ModelEntryPoints* GearboxModelEntryPoints() { return &EntryPoints; }

// Writes counts only and leaves the allocator argument unused. The named constants follow their
// tables, but the literal counts have to be changed by hand.
void GetModelSizes(ModelAllocator, ModelSizes* sizes) {
    sizes->nStates = StateCount;
    sizes->nIterationReals = 1;
    sizes->nRealOutputs = RealOutputCount;
    sizes->nRealInputs = RealInputCount;
    sizes->nDiscreteInts = 33;
    sizes->nDiscreteReals = 22;
    sizes->nIntVariables = 419;
    sizes->nRealVariables = 5878;
    sizes->nStringVariables = 365;
    sizes->nZeroCrossings = ZeroCrossingCount;
    sizes->nSampleTimes = 1;
    sizes->nExternalObjects = TableObjectCount;
    sizes->nArrayVariables = ArrayVariableCount;
    sizes->nAsserts = 2;
    sizes->nEquationBlocks = 0;
    sizes->nStateDescriptors = StateCount;
    sizes->firstSavedIterationReal = 1;
    sizes->nHomotopySavedReals = 1;
    // One partition is why FillModelInterface fills only interfaces[0] and
    // InitPartitionDescriptors only element 0. A larger count would need both extended.
    sizes->nPartitions = 1;
}

void RegisterInitializationFunctions(ModelInterface* mi) {
    mi->InitializeConstants = InitializeConstants;
    mi->InitializeDependentParameters = InitializeDependentParameters;
    mi->InitializeTunableParameters = InitializeTunableParameters;
    mi->InitializeModel = InitializeModel;
    mi->ComputeConsistentInitialValues = ComputeConsistentInitialValues;
    mi->ClockInferencePrologue = ClockInferencePrologue;
    mi->ClockInferenceEpilogue = ClockInferenceEpilogue;
}

void RegisterEquationFunctions(ModelInterface* mi) {
    mi->ComputeDerivatives = ComputeDerivatives;
    mi->ComputeOutputs = ComputeOutputs;
    mi->CopyOutputs = CopyOutputs;
    mi->ValidStep = ValidStep;
    mi->StepCompletedHook = StepCompletedHook;
    mi->EventIterationHook = EventIterationHook;
    mi->TerminateModel = TerminateModel;
    mi->PartitionExchangeIn = PartitionExchangeIn;
    mi->PartitionExchangeOut = PartitionExchangeOut;
}

// Three tables carry data: arrays, zero crossings and states. Each must have as many entries as
// GetModelSizes reports for it. The other pointers get one-element placeholders, so raising one of
// those counts from zero also means supplying a real table here.
void SetModelDataTables(ModelInterface* mi) {
    mi->ArrayDescriptorTable = ArrayDescriptorTable;
    mi->ParameterTable = NoParameters;
    mi->AuxiliaryDataTable = NoAuxiliaryData;
    mi->ZeroCrossingTable = ZeroCrossingTable;
    mi->TemplateTableA = NoTemplates;
    mi->TemplateTableB = NoTemplates;
    mi->EquationBlockDescriptorTable = NoEquationBlocks;
    mi->StateDescriptorTable = StateDescriptorTable;
    mi->IndexListSizes = NoIndexLists;
    mi->DelayBufferDescriptorTable = NoDelays;
    mi->PartitionDataTable = NoPartitionData;
    mi->EquationBlockIndexTable = NoBlockIndices;
    mi->PermutationTable = NoPermutations;
}

// The three helpers and the assignments below write different members, so their order is free.
// Nothing registered here is called yet, and a slot that is not assigned keeps what the caller
// left in it.
void FillModelInterface(ModelInterface* interfaces) {
    ModelInterface* mi = &interfaces[0];
    RegisterInitializationFunctions(mi);
    RegisterEquationFunctions(mi);
    SetModelDataTables(mi);
    mi->InitSampleTimes = InitSampleTimes;
    mi->InitEquationBlockHook = InitEquationBlockHook;
    mi->JacobianSparsityPattern = JacobianSparsityPattern;
    mi->SetStateNames = SetStateNames;
    mi->ClearPartitionFlag = ClearPartitionFlag;
}

void InitPartitionDescriptors(PartitionHandle* h, ModelWorkspace*) {
    PartitionDescriptor& p = h->basePartition->partitionDescriptors[0];
    p.solverDriven = 1;
    p.reservedA = 0;
    p.parentPartition = 0;
    p.reservedB = 0;
    // An index of -1 names no variable; 0 would not do, since it is itself a valid array index.
    // The step size variable below is marked the same way.
    p.clockConditionVariable = -1;
    p.clockPendingVariable = -1;
    p.clockActiveVariable = -1;
    p.reservedC = 0;
    p.solverKindGiven = 1;
    p.solverKind = 0;
    p.stepSizeVariable = -1;
    p.tickNotByTime = 0;
}

// Provides 8 zeroed bytes, but only if the partition's sizes ask for a buffer; otherwise the
// pointer is left as it was. Pair each call with FreeInstanceBuffer, because a second call would
// overwrite the pointer and lose the first block.
void AllocInstanceBuffer(PartitionHandle* h) {
    PartitionInstance* p = h->ownPartition;
    if (p->sizes.hasInstanceBuffer > 0) p->instanceBuffer = std::calloc(1, 8);
}

void FreeInstanceBuffer(PartitionHandle* h, ModelWorkspace*) {
    PartitionInstance* p = h->ownPartition;
    // The same test as in AllocInstanceBuffer, so the flag must not change between the two calls.
    if (p->sizes.hasInstanceBuffer > 0) {
        std::free(p->instanceBuffer);
        // With the pointer cleared, a repeated call hands null to free, which does nothing.
        p->instanceBuffer = nullptr;
    }
}

void ClearPartitionFlag(std::int16_t* flag) { *flag = 0; }

void InitClocksHook(PartitionHandle*, ModelWorkspace*) {}
void InitEquationBlockHook(EquationBlock*) {}
void EventIterationHook(PartitionHandle*, ModelWorkspace*) {}
void StepCompletedHook(PartitionHandle*, ModelWorkspace*) {}

std::int32_t ClockInferencePrologue(PartitionHandle*, ModelWorkspace*) { return 0; }
std::int32_t ClockInferenceEpilogue(PartitionHandle*, ModelWorkspace*) { return 0; }

// The empty body leaves no model work, so the returned status is entirely what RunFramed yields.
// The two partition exchange functions below work the same way.
std::int32_t ValidStep(PartitionHandle* h, ModelWorkspace*) {
    return RunFramed(h, FrameMode::TrapsOn, [] {});
}
std::int32_t PartitionExchangeIn(PartitionHandle* h, ModelWorkspace*) {
    return RunFramed(h, FrameMode::TrapsOn, [] {});
}
std::int32_t PartitionExchangeOut(PartitionHandle* h, ModelWorkspace*) {
    return RunFramed(h, FrameMode::TrapsOn, [] {});
}

std::int32_t GetStateCount() { return StateCount; }
std::int32_t GetConstant8() { return 8; }
std::int32_t GetConstant0() { return 0; }

}  // namespace gearbox
