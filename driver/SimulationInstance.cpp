/*
 * Builds, describes and frees a SimulationInstance, the root object that holds the partitions,
 * solvers, memory pools and statistics of one simulation. Creation copies the model's entry points
 * into the instance, asks the model for its counts, links the partition handles, and then has
 * InitPartitionInstance allocate the storage of one partition after another. Most failures on the
 * way end in FreeSimulationInstance, which accepts a half-built instance because the memory starts
 * zeroed. Counts kept in partition 0 drive both allocation and release, so they must stay
 * unchanged for the life of the instance. The statistics and block timer helpers at the end
 * measure the equation blocks.
 */
#include "driver/SimulationInstance.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clocks/ClockInference.h"
#include "driver/DelayBuffer.h"
#include "driver/DriverSupport.h"
#include "driver/RungeKuttaSolver.h"
#include "driver/ValueStores.h"
#include "nonlinear/EquationBlock.h"
#include "platform/SteadyTimer.h"
#include <atomic>

#include "runtime/Array.h"
#include "runtime/RuntimeContext.h"
#include "runtime/RuntimeAssert.h"

namespace {

// Registered once by the unit; read by instances created on any thread.
std::atomic<const ModelEntryPoints*> registeredModel{nullptr};

// Returns zeroed memory, on which the release code relies to recognise what was not yet created. A
// null result means either an empty count or a failed allocation, so it is an error only where the
// count is known to be positive.
template <typename T>
T* Alloc(std::int64_t n) {
    if (n <= 0) return nullptr;
    return static_cast<T*>(std::calloc(static_cast<std::size_t>(n), sizeof(T)));
}

// Takes the pointer by reference and nulls it, so releasing the same member twice does no harm.
template <typename T>
void Release(T*& p) {
    std::free(p);
    p = nullptr;
}

// Has to run before anything is called through the instance, including the memInitContext calls in
// creation. The memory functions come from the runtime, the rest from the model.
void StoreEntryPoints(SimulationInstance* instance, const ModelEntryPoints* model) {
    instance->getModelSizes = model->GetModelSizes;
    instance->initClocks = model->InitClocksHook;
    instance->initPartitionDescriptors = model->InitPartitionDescriptors;
    instance->fillModelInterface = model->FillModelInterface;
    instance->memInitContext = MemInitContext;
    instance->memFreeContext = MemFreeContext;
    instance->memResetContext = MemResetContext;
    instance->memAllocChar = MemAllocChar;
    instance->allocInstanceBuffer = model->AllocInstanceBuffer;
    instance->freeInstanceBuffer = model->FreeInstanceBuffer;
    instance->outputDescriptors = model->OutputDescriptorTable;
    instance->inputDescriptors = model->InputDescriptorTable;
}

std::int32_t PartitionCount(const SimulationInstance* instance) {
    return instance->handles ? instance->handles[0].ownPartition->sizes.nPartitions : 0;
}

}  // namespace

// Keeps the pointer and not a copy, so the table must outlive its use by creation and
// DescribeModelInterface.
void RegisterModelEntryPoints(const ModelEntryPoints* model) { registeredModel.store(model); }
const ModelEntryPoints* RegisteredModelEntryPoints() { return registeredModel.load(); }

SimulationInstance* CreateSimulationInstance(void* reserved, std::uint32_t parameterCount,
                                             const double* parameterValues, RuntimeLogger logger,
                                             PartitionSolverCreate solverConstructor,
                                             const ParameterStartValue* startValues) {
    if (!registeredModel) {
        std::printf("\nERROR: No model is registered with the simulation runtime.\n\n");
        return nullptr;
    }
    return CreateSimulationInstanceForModel(registeredModel, reserved, parameterCount,
                                            parameterValues, logger, solverConstructor, startValues);
}

SimulationInstance* CreateSimulationInstanceNoStart(void* reserved, std::uint32_t parameterCount,
                                                    const double* parameterValues,
                                                    RuntimeLogger logger,
                                                    PartitionSolverCreate solverConstructor) {
    // With null start values, InitPartitionInstance takes them from the model's ParameterTable.
    return CreateSimulationInstance(reserved, parameterCount, parameterValues, logger,
                                    solverConstructor, nullptr);
}

// Returns null on failure after releasing what was built. The numbered steps depend on each other:
// counts size the arrays, interfaces supply the per-partition hooks, and descriptors decide how
// handles are linked.
SimulationInstance* CreateSimulationInstanceForModel(const ModelEntryPoints* model, void*,
                                                     std::uint32_t parameterCount,
                                                     const double* parameterValues,
                                                     RuntimeLogger logger,
                                                     PartitionSolverCreate solverConstructor,
                                                     const ParameterStartValue* startValues) {
    auto* instance = Alloc<SimulationInstance>(1);
    if (!instance) return nullptr;
    // 1. Pools and settings.
    StoreEntryPoints(instance, model);
    // All three pools are set up before the first possible failure, because FreeSimulationInstance
    // frees all three without asking.
    instance->memInitContext(&instance->workspace.callMemory, nullptr, nullptr);
    instance->memInitContext(&instance->workspace.statementMemory, nullptr, nullptr);
    instance->memInitContext(&instance->workspace.stringMemory, nullptr, nullptr);
    instance->settings.tStop = 0.0;
    instance->settings.dtMin = 0.0;

    // 2. The model's counts.
    ModelSizes sizes;
    ClearModelSizes(&sizes);
    // The model receives calloc so that it can allocate its clock counts; they are later given
    // back with std::free.
    instance->getModelSizes(std::calloc, &sizes);
    // A model that reports no partitions still gets one, the base partition 0. The adjusted value
    // is written back so that later code sees the same count.
    const std::int32_t nPartitions = sizes.nPartitions > 0 ? sizes.nPartitions : 1;
    sizes.nPartitions = nPartitions;

    // 3. Interfaces.
    instance->modelInterfaces = Alloc<ModelInterface>(nPartitions);
    if (!instance->modelInterfaces) {
        FreeSimulationInstance(instance);
        return nullptr;
    }
    // Must come before the partitions are initialised, since their sizes and tables are read from
    // these interfaces.
    instance->fillModelInterface(instance->modelInterfaces);

    // 4. An external parameter vector must match the model's parameters.
    const std::int64_t modelParameters = static_cast<std::int64_t>(sizes.nIntParameters) +
                                         sizes.nRealParameters + sizes.nStringParameters;
    // With 3 integer, 5 real and 1 string parameter the vector must have 9 entries. Without a
    // vector, parameterCount is ignored. The sum is formed in 64 bits so that it cannot overflow.
    if (parameterValues && static_cast<std::int64_t>(parameterCount) != modelParameters) {
        std::printf("\nERROR: The number of parameters from parameter file (%d) is not equal to the "
                    "number of model parameters (%d).\nPlease check the parameter file.\n\n",
                    static_cast<int>(parameterCount), static_cast<int>(modelParameters));
        // The model's clock counts were allocated for us; nothing else holds them yet.
        PartitionInstance scratch{};
        scratch.sizes = sizes;
        PartitionHandle scratchHandle{0, &scratch, nullptr, nullptr, &scratch};
        FreeClockInferenceProblems(&scratchHandle, std::free);
        FreeSimulationInstance(instance);
        return nullptr;
    }

    // 5. Handles and partition instances.
    instance->handles = Alloc<PartitionHandle>(nPartitions);
    if (!instance->handles) {
        FreeSimulationInstance(instance);
        return nullptr;
    }
    for (std::int32_t k = 0; k < nPartitions; ++k) {
        PartitionInstance* p = Alloc<PartitionInstance>(1);
        instance->handles[k].partitionIndex = k;
        // Stored before the null test; the release loop skips a handle whose partition is null.
        instance->handles[k].ownPartition = p;
        if (!p) {
            FreeSimulationInstance(instance);
            return nullptr;
        }
        p->simulation = instance;
        // Partition 0 carries the count that freeing a half-made instance needs.
        if (k == 0) p->sizes = sizes;
    }
    PartitionInstance* base = instance->handles[0].ownPartition;
    instance->handles[0].basePartition = base;

    // 6. Clock-inference problems.
    AllocateClockInferenceProblems(&instance->handles[0], std::calloc);
    if (sizes.nClockProblems > 0 && instance->initClocks)
        instance->initClocks(&instance->handles[0], &instance->workspace);

    // 7. Partition descriptors.
    base->partitionDescriptors = Alloc<PartitionDescriptor>(nPartitions);
    if (instance->initPartitionDescriptors)
        instance->initPartitionDescriptors(&instance->handles[0], &instance->workspace);

    // 8. Complete the handles.
    instance->handles[0].dataPartition = nullptr;
    instance->handles[0].sharedPartition = nullptr;
    for (std::int32_t k = 1; k < nPartitions; ++k) {
        PartitionHandle& h = instance->handles[k];
        h.basePartition = base;
        const PartitionDescriptor& d = base->partitionDescriptors[k];
        // A solver-driven partition works on the data of its parent and keeps its own record as
        // the shared one. With parentPartition 2 of 4 partitions, dataPartition is the record of
        // partition 2; with -1 or 4 it falls back to the base. Other partitions use their own data
        // and have no shared record. All records exist by now, so a parent may have a higher index
        // than its child.
        if (d.solverDriven) {
            const std::int32_t parent = d.parentPartition;
            h.dataPartition = (parent >= 0 && parent < nPartitions)
                                  ? instance->handles[parent].ownPartition
                                  : base;
            h.sharedPartition = h.ownPartition;
        } else {
            h.dataPartition = h.ownPartition;
            h.sharedPartition = nullptr;
        }
    }

    // 9. Partition flag, solver and statistics arrays.
    if (instance->modelInterfaces[0].ClearPartitionFlag)
        instance->modelInterfaces[0].ClearPartitionFlag(&base->partitionFlag);
    // Starts with null slots. Creation fills slot 0 at most; RecreatePartitionSolvers fills those
    // of solver-driven partitions.
    instance->solvers = Alloc<PartitionSolver*>(nPartitions);
    instance->statistics = Alloc<SolverStatistics>(nPartitions);
    if (!instance->solvers || !instance->statistics) {
        FreeSimulationInstance(instance);
        return nullptr;
    }

    // 10. Each partition.
    for (std::int32_t k = 0; k < nPartitions; ++k) {
        PartitionHandle& h = instance->handles[k];
        PartitionInstance* p = h.ownPartition;
        if (k > 0) {
            // Partition 0 already has the model's counts. The others ask their own interface, and
            // without that hook they keep cleared sizes.
            ClearModelSizes(&p->sizes);
            if (instance->modelInterfaces[k].GetPartitionSizes)
                instance->modelInterfaces[k].GetPartitionSizes(std::calloc, &p->sizes);
            // Clears the partition total that the hook may have set, so that partition 0 stays the
            // one source of it.
            p->sizes.nPartitions = 0;
        }
        if (InitPartitionInstance(instance, k, parameterValues, logger, startValues) != 0) {
            FreeSimulationInstance(instance);
            return nullptr;
        }
        // Built after partition 0 is initialised, so the constructor gets an instance whose base
        // storage exists, though higher partitions are still bare.
        if (k == 0 && solverConstructor) instance->solvers[0] = solverConstructor(0, instance, 0);
        p->context.instance = instance;
        p->modelFlags = Alloc<std::int32_t>(p->sizes.nTerminationResetInts);
        // Done in the first pass, before any instance-buffer hook runs, and undone by
        // ForgetCurrentContexts on release.
        if (k == 0) SetCurrentContexts(&base->context, &instance->workspace.callMemory);
        if (p->sizes.hasInstanceBuffer > 0 && instance->allocInstanceBuffer)
            instance->allocInstanceBuffer(&h);
        SolverStatistics& st = instance->statistics[k];
        st.validSteps = 0;
        st.residualCalls = 0;
        st.furtherCounter = 0;
        st.timeEvents = 0;
        CreateStatisticsArrays(&st, p->sizes.nEquationBlocks);
        p->interfaceData = instance->modelInterfaces[k].PartitionDataTable;
        // One slot per equation block, the same length as the statistics arrays made above, as
        // CollectBlockStatistics requires.
        p->blockTimer = CreateBlockTimer(p->sizes.nEquationBlocks);
    }

    // 11. External objects.
    instance->workspace.externalObjects = Alloc<void*>(sizes.nExternalObjects);
    return instance;
}

// Expects the partition's sizes and the model interface to be filled in. It returns 0, or -1 after
// a failure, and then leaves the partial storage for the caller to release through
// FreeSimulationInstance.
std::int32_t InitPartitionInstance(SimulationInstance* instance, int k,
                                   const double* parameterValues, RuntimeLogger logger,
                                   const ParameterStartValue* startValues) {
    PartitionHandle& h = instance->handles[k];
    PartitionInstance* p = h.ownPartition;
    const ModelInterface& mi = instance->modelInterfaces[k];
    ModelSizes& s = p->sizes;

    // 1.
    s.nPermutationEntries = PermutationDataSize(mi.PermutationTable, s.nPermutations);
    // 2.
    RuntimeContext& c = p->context;
    c.logger = logger;
    // The partitions share one settings record, so a change there is seen by all of them.
    c.settings = &instance->settings;
    if (k == 0) {
        c.initialised = 0;
        c.auxiliaryEvaluation = 0;
        c.discreteEventFlag = 0;
        c.host = nullptr;
        c.hysteresisOn = 0;
        c.homotopyRunning = 0;
        // Partition 0 holds one slot for each partition of the model; the others have none.
        p->clockSlots = Alloc<ClockSlot>(s.nPartitions);
    } else {
        p->clockSlots = nullptr;
    }
    // 3.
    p->stateStorage = Alloc<double>(s.nStates);
    p->derivativeStorage = Alloc<double>(s.nStates);
    p->stateWork = Alloc<double>(s.nStates);
    p->stateMarks = Alloc<std::int16_t>(s.nStates);
    // These two are aliases of the storage arrays. Memory is freed through the storage pointers,
    // and the aliases are merely set to null.
    p->states = p->stateStorage;
    p->derivatives = p->derivativeStorage;
    p->auxReals = Alloc<double>(s.nAuxiliaryReals);
    p->iterationReals = Alloc<double>(s.nIterationReals);
    p->iterationRealsSaved = Alloc<double>(s.nIterationReals);
    AllocateValueStore(&p->outputs, s.nRealOutputs, s.nIntOutputs, s.nStringOutputs);
    AllocateValueStore(&p->inputs, s.nRealInputs, s.nIntInputs, s.nStringInputs);
    // 4.
    InitValueStore(&p->parameters, startValues ? startValues : mi.ParameterTable, parameterValues,
                   s.nRealParameters, s.nIntParameters, s.nStringParameters);
    // 5.
    p->arrayParameters = Alloc<MOX_Array>(s.nAuxiliaryRecords);
    AllocateValueStore(&p->locals, s.nRealVariables, s.nIntVariables, s.nStringVariables);
    AllocateValueStore(&p->localsAux, s.nRealVariables, s.nIntVariables, s.nStringVariables);
    AllocateValueStore(&p->delayed, s.nExchangeReals, s.nExchangeInts, s.nExchangeStrings);
    // The real part has room for the discrete integers as well: 4 reals and 3 integers give 7
    // entries here but 4 in the pre store below. The two real arrays therefore must not be copied
    // with the larger length.
    AllocateValueStore(&p->discrete, s.nDiscreteReals + s.nDiscreteInts, s.nDiscreteInts,
                       s.nDiscreteStrings);
    AllocateValueStore(&p->pre, s.nDiscreteReals, s.nDiscreteInts, s.nDiscreteStrings);
    p->reinitRequests = Alloc<std::int32_t>(s.nStates);
    p->reinitValues = Alloc<double>(s.nStates);
    p->reinitDone = Alloc<std::int32_t>(s.nStates);
    // 6.
    CreateZeroCrossingState(p, mi.ZeroCrossingTable, 1, nullptr);
    // 7.
    p->sampleHits = Alloc<std::int32_t>(s.nSampleTimes);
    p->savedSampleHits = Alloc<std::int32_t>(s.nSampleTimes);
    // Two doubles per sample time, so 3 sample times take 6 entries. The product is formed in 64
    // bits to avoid overflow.
    p->sampleTable = Alloc<double>(2 * static_cast<std::int64_t>(s.nSampleTimes));
    // 8.
    p->linkRecordsB = Alloc<VariableLinkRecord>(s.nTemplateRecordsB);
    // A null record array, as with a count of zero, skips this step; a failure inside it makes the
    // whole creation fail.
    if (p->linkRecordsB && CreateVariableLinks(p->linkRecordsB, mi.TemplateTableB,
                                               s.nTemplateRecordsB, nullptr) != 0)
        return -1;
    p->linkRecordsA = Alloc<VariableLinkRecord>(s.nTemplateRecordsA);
    if (p->linkRecordsA && CreateVariableLinks(p->linkRecordsA, mi.TemplateTableA,
                                               s.nTemplateRecordsA, nullptr) != 0)
        return -1;
    CreateArrayVariables(p, s.nArrayVariables, mi.ArrayDescriptorTable, nullptr);
    p->indexLists = Alloc<IndexTriple*>(s.nIndexLists);
    for (std::int32_t i = 0; p->indexLists && i < s.nIndexLists; ++i) {
        // Without a size table the lists are empty and their pointers stay null, which the inner
        // loop tests.
        const std::uint32_t n = mi.IndexListSizes ? mi.IndexListSizes[i] : 0;
        p->indexLists[i] = Alloc<IndexTriple>(n);
        // Replaces the zero from calloc by -1, so an unused triple differs from one whose first
        // word is index 0.
        for (std::uint32_t j = 0; p->indexLists[i] && j < n; ++j) p->indexLists[i][j].words[0] = -1;
    }
    p->previousValues = Alloc<PreviousValueRecord>(s.nPreviousValueRecords);
    for (std::int32_t i = 0; p->previousValues && i < s.nPreviousValueRecords; ++i)
        p->previousValues[i].indices[0].words[0] = -1;
    // 9.
    p->delayBuffers = Alloc<DelayBuffer>(s.nDelayBuffers);
    if (p->delayBuffers)
        CreateDelayBuffers(p->delayBuffers, s.nDelayBuffers, mi.DelayBufferDescriptorTable, nullptr);
    p->permutations = Alloc<PermutationRecord>(s.nPermutations);
    if (p->permutations)
        CreatePermutations(p->permutations, &p->permutationData, mi.PermutationTable,
                           s.nPermutations, nullptr);
    // 10.
    if (s.nEquationBlocks > 0) {
        p->equationBlocks = Alloc<EquationBlock>(s.nEquationBlocks);
        // The count is positive here, so null can only mean that memory ran out.
        if (!p->equationBlocks) return -1;
        if (CreateEquationBlocks(p->equationBlocks, s.nEquationBlocks,
                                 mi.EquationBlockDescriptorTable, mi.EquationBlockIndexTable,
                                 reinterpret_cast<const std::int32_t*>(mi.PermutationTable),
                                 nullptr) != 0) {
            // Clearing the pointer keeps FreePartitionInstance from calling FreeEquationBlocks on
            // blocks whose creation failed.
            Release(p->equationBlocks);
            return -1;
        }
        // Runs after the blocks are built, because the hook receives the finished array.
        if (mi.InitEquationBlockHook) mi.InitEquationBlockHook(p->equationBlocks);
    }
    // 11.
    CreateAssertWarningTable(&c.warnings, static_cast<std::uint64_t>(s.nAsserts > 0 ? s.nAsserts : 0),
                             nullptr);
    p->stateLimits = Alloc<StateLimitLists>(1);
    if (p->stateLimits) CreateStateLimitLists(p->stateLimits, s.nStateDescriptors);
    // These hold pointers for SetStateNames to fill and must exist before that call. Release frees
    // the two arrays but not the texts they point to.
    p->stateNames = Alloc<char*>(s.nStates);
    p->derivativeNames = Alloc<char*>(s.nStates);
    if (mi.SetStateNames) mi.SetStateNames(&h);
    return 0;
}

// Brings the solver slots in line with the descriptors and can be called again: a solver that
// already fits is kept. Starts at 1 because the solver of partition 0 comes from the creation
// call. Returns -1 for a kind outside 0 to 8, and later partitions are then not handled.
std::int32_t RecreatePartitionSolvers(SimulationInstance* instance) {
    const std::int32_t n = PartitionCount(instance);
    PartitionInstance* base = BasePartition(instance);
    for (std::int32_t i = 1; i < n; ++i) {
        const PartitionDescriptor& d = base->partitionDescriptors[i];
        if (!d.solverDriven) continue;
        PartitionSolver*& slot = instance->solvers[i];
        if (!d.solverKindGiven) {
            // Without a given kind an existing solver stays whatever its method; an empty slot
            // gets a Runge-Kutta solver with code -1.
            if (!slot) slot = CreateExplicitRungeKuttaSolver(i, instance, -1);
            continue;
        }
        const std::int32_t kind = d.solverKind;
        // If the slot holds method 3 and the descriptor now asks for 5, the old solver is
        // destroyed and the switch below makes a new one.
        if (slot && slot->methodCode != kind) {
            if (slot->ops.destroy) slot->ops.destroy(slot);
            slot = nullptr;
        }
        if (slot) continue;
        // The unsigned cast rejects negative kinds in the same test, since -1 becomes 4294967295.
        if (static_cast<std::uint32_t>(kind) > 8u) return -1;
        switch (kind) {
            case 0:
            case 2:
            case 6:
            case 8: {
                // These kinds are made by the create function of partition 0's solver. If there is
                // none, the slot stays null and the loop goes on.
                PartitionSolver* zero = instance->solvers[0];
                if (zero && zero->ops.create) slot = zero->ops.create(i, instance, kind);
                break;
            }
            default:
                slot = CreateExplicitRungeKuttaSolver(i, instance, kind);
                break;
        }
    }
    return 0;
}

// Frees what the partition owns but not its record, which the caller frees. The counts in sizes
// must still be those used for allocation, as they give the lengths of the nested data.
void FreePartitionInstance(PartitionHandle* handle) {
    PartitionInstance* p = handle->ownPartition;
    if (!p) return;
    SimulationInstance* instance = p->simulation;
    ModelSizes& s = p->sizes;
    if (handle->partitionIndex == 0) {
        // The clock problems and descriptors belong to partition 0, so the other partitions must
        // not touch them.
        FreeClockInferenceProblems(handle, std::free);
        Release(p->partitionDescriptors);
    }
    // Array storage the model took from any pool of the workspace stays with the pool.
    const MemoryContext* pools[] = {
        instance ? &instance->workspace.callMemory : nullptr,
        instance ? &instance->workspace.statementMemory : nullptr,
        instance ? &instance->workspace.stringMemory : nullptr};
    // The pools must still be alive here, since they are what tells pool storage from heap
    // storage. FreeSimulationInstance therefore frees them after the partitions.
    FreeArrayVariablesInPools(pools, 3, p->arrayVariables, s.nArrayVariables, nullptr);
    p->arrayVariables = nullptr;
    // Uses the same size condition as the allocation, so the hook is not called for a partition
    // that declared no buffer.
    if (instance && s.hasInstanceBuffer > 0 && instance->freeInstanceBuffer)
        instance->freeInstanceBuffer(handle, &instance->workspace);

    Release(p->stateStorage);
    Release(p->derivativeStorage);
    Release(p->stateWork);
    Release(p->stateMarks);
    p->states = nullptr;
    p->derivatives = nullptr;
    Release(p->auxReals);
    Release(p->iterationReals);
    Release(p->iterationRealsSaved);
    // Heap-backed strings are separate buffers; pool-backed ones die with the pool.
    FreeHeapStrings(&p->outputs, s.nStringOutputs, nullptr);
    FreeHeapStrings(&p->inputs, s.nStringInputs, nullptr);
    FreeHeapStrings(&p->parameters, s.nStringParameters, nullptr);
    // Has to follow the string release above, because these arrays hold the string pointers.
    FreeVariableArrays(&p->outputs, nullptr);
    FreeVariableArrays(&p->inputs, nullptr);
    FreeVariableArrays(&p->parameters, nullptr);
    FreeVariableArrays(&p->locals, nullptr);
    FreeVariableArrays(&p->localsAux, nullptr);
    FreeVariableArrays(&p->delayed, nullptr);
    FreeVariableArrays(&p->discrete, nullptr);
    FreeVariableArrays(&p->pre, nullptr);
    // Releases the storage behind the records before the record array itself goes.
    ReleaseArrayStorage(pools, 3, p->arrayParameters, s.nAuxiliaryRecords, nullptr);
    Release(p->arrayParameters);
    Release(p->reinitRequests);
    Release(p->reinitValues);
    Release(p->reinitDone);
    FreeZeroCrossingState(p, 1, nullptr);
    Release(p->sampleHits);
    Release(p->savedSampleHits);
    Release(p->sampleTable);
    // The contents of the links are freed first; their record arrays follow.
    FreeVariableLinks(p->linkRecordsA, s.nTemplateRecordsA, nullptr);
    FreeVariableLinks(p->linkRecordsB, s.nTemplateRecordsB, nullptr);
    Release(p->linkRecordsA);
    Release(p->linkRecordsB);
    // The inner lists must go before the outer array that points to them.
    for (std::int32_t i = 0; p->indexLists && i < s.nIndexLists; ++i) Release(p->indexLists[i]);
    Release(p->indexLists);
    Release(p->previousValues);
    if (p->delayBuffers) FreeDelayBuffers(p->delayBuffers, s.nDelayBuffers, nullptr);
    Release(p->delayBuffers);
    if (p->permutations) FreePermutations(p->permutations, &p->permutationData, s.nPermutations, nullptr);
    Release(p->permutations);
    Release(p->permutationData);
    if (p->equationBlocks) FreeEquationBlocks(p->equationBlocks, s.nEquationBlocks);
    Release(p->equationBlocks);
    FreeStateLimitLists(p->stateLimits);
    Release(p->stateLimits);
    FreeAssertWarningTable(&p->context.warnings, nullptr);
    Release(p->stateNames);
    Release(p->derivativeNames);
    Release(p->modelFlags);
    Release(p->clockSlots);
}

// Accepts null and half-built instances. The order matters: model termination needs everything
// intact, solvers go before the partitions they were created for, and the pools outlive the
// partitions whose arrays may lie in them.
void FreeSimulationInstance(SimulationInstance* instance) {
    if (!instance) return;
    // Without partition 0 there is no count to read, so n is 0 and the partition loops do nothing.
    const std::int32_t n = instance->handles && instance->handles[0].ownPartition
                               ? PartitionCount(instance)
                               : 0;
    // Termination was skipped (failed initialisation, Modelica-interface error,
    // free or reset without terminate): release the model's external objects
    // through its own release path.
    bool objectsLeft = false;
    const std::int32_t objectCount =
        n > 0 ? instance->handles[0].ownPartition->sizes.nExternalObjects : 0;
    for (std::int32_t i = 0; instance->workspace.externalObjects && i < objectCount; ++i)
        objectsLeft = objectsLeft || instance->workspace.externalObjects[i] != nullptr;
    // Goes downwards so that partition 0, the base of the others, is terminated last.
    for (std::int32_t k = n - 1; k >= 0; --k) {
        PartitionInstance* p = instance->handles[k].ownPartition;
        // The flag covers a partition that holds objects itself. Objects still found in the shared
        // table are charged to partition 0.
        const bool held = p && (p->externalObjectsHeld || (k == 0 && objectsLeft));
        if (held && instance->modelInterfaces && instance->modelInterfaces[k].TerminateModel) {
            CallModelSlot(instance, k, instance->modelInterfaces[k].TerminateModel);
            p->externalObjectsHeld = 0;
        }
    }
    if (instance->solvers) {
        for (std::int32_t k = n - 1; k >= 0; --k) {
            PartitionSolver* s = instance->solvers[k];
            if (s && s->ops.destroy) s->ops.destroy(s);
            instance->solvers[k] = nullptr;
        }
    }
    // Must happen before partition 0 is freed, as its context lies inside that record.
    if (instance->handles && instance->handles[0].ownPartition)
        ForgetCurrentContexts(&instance->handles[0].ownPartition->context,
                              &instance->workspace.callMemory);
    if (instance->handles) {
        // A partition whose creation stopped early still has its record to free.
        std::int32_t allocated = n;
        for (std::int32_t k = allocated - 1; k >= 0; --k) {
            PartitionHandle& h = instance->handles[k];
            // Null when creation stopped before this partition was allocated.
            if (!h.ownPartition) continue;
            FreeBlockTimer(h.ownPartition->blockTimer);
            h.ownPartition->blockTimer = nullptr;
            FreePartitionInstance(&h);
            // The record goes last, after FreePartitionInstance has used its sizes and pointers.
            std::free(h.ownPartition);
            h.ownPartition = nullptr;
            if (instance->statistics) FreeStatisticsArrays(&instance->statistics[k]);
        }
    }
    // Frees the table of pointers alone; the objects were left to the model's termination above.
    Release(instance->workspace.externalObjects);
    Release(instance->modelInterfaces);
    instance->memFreeContext(&instance->workspace.callMemory);
    instance->memFreeContext(&instance->workspace.statementMemory);
    instance->memFreeContext(&instance->workspace.stringMemory);
    Release(instance->handles);
    Release(instance->statistics);
    Release(instance->solvers);
    std::free(instance);
}

// Fills a caller's record with entry points and interfaces without building an instance. Without a
// registered model it returns cleared sizes and leaves both arguments untouched. The returned copy
// shares any arrays that the model allocated with the sizes argument, so they must be freed once.
ModelSizes DescribeModelInterface(SimulationInstance* record, ModelSizes* sizes) {
    ModelSizes local;
    ClearModelSizes(&local);
    if (!registeredModel) return local;
    StoreEntryPoints(record, registeredModel);
    ModelSizes* target = sizes ? sizes : &local;
    ClearModelSizes(target);
    record->getModelSizes(std::calloc, target);
    // The minimum of one partition applies to the interface array, while the reported count stays
    // as the model gave it.
    const std::int32_t n = target->nPartitions > 0 ? target->nPartitions : 1;
    // An existing array is reused, so it must already have room for n interfaces.
    if (!record->modelInterfaces) record->modelInterfaces = Alloc<ModelInterface>(n);
    if (record->modelInterfaces) record->fillModelInterface(record->modelInterfaces);
    return *target;
}

// Logs the failure and returns -6, so that callers can pass the code straight on.
std::int32_t ReportAllocationFailure(RuntimeContext* context) {
    DriverLog(context, DriverMessageError, "Error: Memory allocation",
              "\nError: Allocation of needed memory failed.\n\n");
    return -6;
}

// Orders like strcmp but with results limited to -1, 0 and 1. Neither text may be null.
int CompareNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        // The cast is needed because tolower is undefined for negative char values.
        const int ca = std::tolower(static_cast<unsigned char>(*a));
        const int cb = std::tolower(static_cast<unsigned char>(*b));
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

// ---- statistics ------------------------------------------------------------

void ResetSolverStatistics(SolverStatistics* st, std::int32_t stateCount) {
    // The pointers and the block count are set aside because the assignment below wipes the whole
    // record and would lose the arrays. The contents of these arrays are not cleared.
    void* bdf[3] = {st->bdfWork[0], st->bdfWork[1], st->bdfWork[2]};
    const std::int32_t blockCount = st->blockCount;
    std::int32_t* a = st->blockIterations;
    std::int32_t* b = st->blockCalls;
    double* t = st->blockTimes;
    *st = SolverStatistics{};
    // These two start at 1 and not at zero.
    st->lastOrder = 1;
    st->unitScale = 1.0;
    st->stateCount = stateCount;
    for (int i = 0; i < 3; ++i) st->bdfWork[i] = bdf[i];
    st->blockCount = blockCount;
    st->blockIterations = a;
    st->blockCalls = b;
    st->blockTimes = t;
    st->blockTime = 0.0;
}

// A negative count is treated as 0, which leaves the three arrays null.
void CreateStatisticsArrays(SolverStatistics* st, std::int32_t blockCount) {
    st->blockCount = blockCount > 0 ? blockCount : 0;
    st->blockIterations = Alloc<std::int32_t>(st->blockCount);
    st->blockCalls = Alloc<std::int32_t>(st->blockCount);
    st->blockTimes = Alloc<double>(st->blockCount);
}

void FreeStatisticsArrays(SolverStatistics* st) {
    Release(st->blockIterations);
    Release(st->blockCalls);
    Release(st->blockTimes);
}

// Returns null when memory runs out, and the other timer functions accept that. The counter
// frequency is stored once for the later conversion to seconds.
BlockTimer* CreateBlockTimer(std::int32_t slotCount) {
    auto* t = Alloc<BlockTimer>(1);
    if (!t) return nullptr;
    t->frequency = PerformanceFrequency();
    t->slotCount = slotCount > 0 ? slotCount : 0;
    t->slotCounts = Alloc<std::int64_t>(t->slotCount);
    return t;
}

void FreeBlockTimer(BlockTimer* timer) {
    if (!timer) return;
    std::free(timer->slotCounts);
    std::free(timer);
}


// A negative slot starts the total. The other slots share one start time, so their intervals must
// not overlap, though they may lie inside the total.
void BlockTimerStart(BlockTimer* timer, std::int32_t slot) {
    if (!timer || timer->disabled) return;
    if (slot < 0)
        timer->totalStart = PerformanceCounter();
    else
        timer->slotStart = PerformanceCounter();
}

void BlockTimerStop(BlockTimer* timer, std::int32_t slot) {
    if (!timer || timer->disabled) return;
    // Read once, before the slot is chosen. A start at 5000 and a stop at 25000 add 20000 counts
    // to the running sum.
    const std::int64_t now = PerformanceCounter();
    if (slot < 0)
        timer->totalCount += now - timer->totalStart;
    else if (slot < timer->slotCount)
        timer->slotCounts[slot] += now - timer->slotStart;
}

// Later starts and stops are ignored, but the sums gathered so far can still be read.
void BlockTimerDisable(BlockTimer* timer) {
    if (timer) timer->disabled = 1;
}

// Divides counts by counts per second: 20000 counts at a frequency of 10000000 give 0.002 s.
// Either output may be null; slots needs room for slotCount values.
void BlockTimerSeconds(const BlockTimer* timer, double* total, double* slots) {
    if (!timer) return;
    const double f = static_cast<double>(timer->frequency);
    if (total) *total = static_cast<double>(timer->totalCount) / f;
    for (std::int32_t i = 0; slots && i < timer->slotCount; ++i)
        slots[i] = static_cast<double>(timer->slotCounts[i]) / f;
}

void CollectBlockStatistics(PartitionInstance* partition, SolverStatistics* statistics) {
    BlockTimer* timer = partition->blockTimer;
    // Without a timer nothing is copied, not even the iteration counts, and the statistics keep
    // their earlier values.
    if (!timer) return;
    BlockTimerSeconds(timer, &statistics->blockTime, statistics->blockTimes);
    // The smaller count protects both the statistics arrays and the block array from being
    // overrun.
    const std::int32_t n = statistics->blockCount < partition->sizes.nEquationBlocks
                               ? statistics->blockCount
                               : partition->sizes.nEquationBlocks;
    for (std::int32_t i = 0; partition->equationBlocks && i < n; ++i)
    {
        statistics->blockIterations[i] = partition->equationBlocks[i].iteration;
        statistics->blockCalls[i] = partition->equationBlocks[i].columnCount;
    }
}
