/*
 * Stands in for a generated model: the runtime calls plain functions through a table of entry
 * points, and these forward to the callbacks and layout tables of one FixtureModel object. Create
 * marks the model as being built on this thread, so that size and descriptor calls can find it
 * before an instance exists; later calls find it through the partition handle. A recorded slot
 * call goes into the trace first, and then its callback, if set, runs with a Call that bundles
 * handle, workspace and context. The layouts should be complete before Create, because sizes are
 * copied and table addresses handed out during it.
 */
#include "kit/FixtureModel.h"

#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <cstring>
#include <sstream>

#include "driver/ZeroCrossings.h"
#include "kit/FixtureSolver.h"
#include "runtime/RuntimeAssert.h"
#include "runtime/RuntimeContext.h"

namespace kit {

namespace {

// The size callbacks receive no handle, so this is how they learn which model is being created.
// Being thread-local, it keeps creations on several threads apart.
thread_local FixtureModel* building = nullptr;
// Fallback for Building when no Create is running on the calling thread. It is atomic because such
// threads may read it while another one registers a model.
std::atomic<FixtureModel*> registered{nullptr};
// Layout that the next GetPartitionSizes call reports. It starts at 1 because GetModelSizes has
// already reported layout 0.
thread_local int nextPartitionSizes = 1;

// Loggers of instances on several threads append here.
std::mutex logLock;
std::vector<LoggedMessage> logged;

// Saves the model that was building before, so if model A's creation creates model B on the same
// thread, A is current again once B is done.
struct BuildScope {
    FixtureModel* previous;
    explicit BuildScope(FixtureModel* m) : previous(building) {
        building = m;
        nextPartitionSizes = 1;
    }
    ~BuildScope() { building = previous; }
};

}  // namespace

// ---- Call ------------------------------------------------------------------

bool Call::Relation(std::int32_t i, double lhs, double rhs) {
    ZeroCrossing(lhs, rhs, i, &base);
    ZeroCrossingState& z = base.zeroCrossings;
    z.pending[i] = 1;
    z.active[i] = 1;
    // The answer comes from the sign array currently in view, not from comparing lhs with rhs
    // here. A sign of 0 counts as false.
    return z.currentSign[i] > 0;
}

void Call::Terminate(const char* why) { LogTerminating(why, &context); }

void Call::Fail(const char* text) { RaiseModelError(0, text, &context); }

// Gives one line per call for comparing traces, for example "ComputeOutputs M e=1 f=0 i=0 t=0 new
// s=10" for evaluation mode "M" and sample hits 1 and 0. Partition, time and hysteresis are left
// out, so calls that differ only in these read the same.
std::string SlotCall::Brief() const {
    std::ostringstream s;
    s << slot << ' ' << evaluationMode << " e=" << eventMode << " f=" << firstEventPass
      << " i=" << initialPhase << " t=" << terminalPhase << (newSignView ? " new" : " old");
    if (!sampleHits.empty()) {
        s << " s=";
        for (std::int32_t h : sampleHits) s << h;
    }
    return s.str();
}

// ---- trampolines -----------------------------------------------------------

namespace {

// Defines one entry function per slot. The function name also becomes the trace text through
// #name, so renaming a slot changes what Count and SlotNames see.
#define KIT_GUARDED(name, member, traps)                                         \
    std::int32_t name(PartitionHandle* h, ModelWorkspace* w) {                 \
        FixtureModel* m = FixtureModel::Of(h);                                 \
        return m->Run(#name, m->member, h, w, traps);                          \
    }

// The four initialisation slots run with floating-point traps disabled; the computing, step and
// exchange slots below enable them.
KIT_GUARDED(InitializeModel, initializeModel, false)
KIT_GUARDED(InitializeConstants, initializeConstants, false)
KIT_GUARDED(InitializeDependentParameters, initializeDependentParameters, false)
KIT_GUARDED(InitializeTunableParameters, initializeTunableParameters, false)
KIT_GUARDED(ComputeConsistentInitialValues, consistentInitialValues, true)
KIT_GUARDED(ComputeDerivatives, derivatives, true)
KIT_GUARDED(ComputeOutputs, outputs, true)
KIT_GUARDED(CopyOutputs, copyOutputs, true)
KIT_GUARDED(ValidStep, validStep, true)
KIT_GUARDED(PartitionExchangeIn, exchangeIn, true)
KIT_GUARDED(PartitionExchangeOut, exchangeOut, true)
#undef KIT_GUARDED

std::int32_t TerminateModel(PartitionHandle* h, ModelWorkspace* w) {
    // Written out instead of using the macro because the release has to follow the callback, which
    // may still use the external objects.
    FixtureModel* m = FixtureModel::Of(h);
    const std::int32_t r = m->Run("TerminateModel", m->terminateModel, h, w, true);
    // A failed release leaves the objects held, as a failing table release does.
    if (m->releaseOnTerminate && r == 0) m->ReleaseObjects(w);
    return r;
}

// Calls its callback directly, without the guard that Run adds, so the callback's result goes
// straight back to the runtime. No callback means success, 0.
std::int32_t ClockInferencePrologue(PartitionHandle* h, ModelWorkspace* w) {
    FixtureModel* m = FixtureModel::Of(h);
    m->Record("ClockInferencePrologue", h);
    if (!m->clockPrologue) return 0;
    Call c{*m, h, w, static_cast<int>(h->partitionIndex), *h->ownPartition, *h->basePartition,
           h->basePartition->context};
    return m->clockPrologue(c);
}

std::int32_t ClockInferenceEpilogue(PartitionHandle* h, ModelWorkspace* w) {
    FixtureModel* m = FixtureModel::Of(h);
    m->Record("ClockInferenceEpilogue", h);
    if (!m->clockEpilogue) return 0;
    Call c{*m, h, w, static_cast<int>(h->partitionIndex), *h->ownPartition, *h->basePartition,
           h->basePartition->context};
    return m->clockEpilogue(c);
}

// Hooks return nothing, so they go through RunHook, which records the call but adds no guard and
// no trap setting.
void EventIterationHook(PartitionHandle* h, ModelWorkspace* w) {
    FixtureModel* m = FixtureModel::Of(h);
    m->RunHook("EventIterationHook", m->eventIterationHook, h, w);
}

void StepCompletedHook(PartitionHandle* h, ModelWorkspace* w) {
    FixtureModel* m = FixtureModel::Of(h);
    m->RunHook("StepCompletedHook", m->stepCompletedHook, h, w);
}

std::int32_t InitSampleTimes(PartitionHandle* h, ModelWorkspace*) {
    FixtureModel* m = FixtureModel::Of(h);
    m->Record("InitSampleTimes", h);
    const PartitionLayout& s = m->layout(static_cast<int>(h->partitionIndex));
    // The table is flat, two values per sample time: the pair at i = 2 lands in entries 4 and 5.
    // It must have room for twice as many values as the layout has sample times.
    for (std::size_t i = 0; i < s.sampleTimes.size(); ++i) {
        h->ownPartition->sampleTable[2 * i] = s.sampleTimes[i].first;
        h->ownPartition->sampleTable[2 * i + 1] = s.sampleTimes[i].second;
    }
    return 0;
}

void GetModelSizes(ModelAllocator allocate, ModelSizes* sizes) {
    FixtureModel* m = FixtureModel::Building();
    // Restarts the count, so that the GetPartitionSizes calls that follow begin at layout 1.
    nextPartitionSizes = 1;
    *sizes = m->layout(0).sizes;
    // The partition count is taken from the layout list, partition 0 included, and overrides
    // whatever layout 0 states.
    sizes->nPartitions = static_cast<std::int32_t>(m->partitions.size());
    // The per-problem count arrays belong to the instance, which releases them.
    const std::size_t n = sizes->nClockProblems > 0 ? static_cast<std::size_t>(sizes->nClockProblems) : 0;
    std::int32_t** lists[] = {&sizes->clockNodeCounts,   &sizes->clockConversionCounts,
                              &sizes->clockChildCounts,  &sizes->clockRootCounts,
                              &sizes->clockBaseClockCounts, &sizes->clockSpareCountsA,
                              &sizes->clockSpareCountsB, &sizes->clockCycleCounts,
                              &sizes->clockStepCounts};
    // Without clock problems every list becomes null, which also replaces any pointer copied from
    // the layout.
    for (std::int32_t** list : lists)
        *list = n ? static_cast<std::int32_t*>(allocate(n, sizeof(std::int32_t))) : nullptr;
    if (n) sizes->clockNodeCounts[0] = 1;
}

// No partition index is passed in, so this relies on being called once per partition in rising
// order: the first call reports layout 1, the second layout 2.
void GetPartitionSizes(ModelAllocator, ModelSizes* sizes) {
    FixtureModel* m = FixtureModel::Building();
    *sizes = m->layout(nextPartitionSizes++).sizes;
}

void InitClocksHook(PartitionHandle* h, ModelWorkspace*) {
    FixtureModel::Building()->Record("InitClocksHook", h);
}

void InitPartitionDescriptors(PartitionHandle* h, ModelWorkspace*) {
    FixtureModel* m = FixtureModel::Building();
    // Copies a descriptor for every partition, 0 included, so the target array needs
    // partitions.size() entries.
    for (std::size_t k = 0; k < m->partitions.size(); ++k)
        h->ownPartition->partitionDescriptors[k] = m->partitions[k].descriptor;
}

void FillModelInterface(ModelInterface* interfaces) { FixtureModel::Building()->FillInterfaces(interfaces); }

void AllocInstanceBuffer(PartitionHandle* h) {
    // The buffer exists only if the sizes ask for it; otherwise the pointer is left as it was.
    if (h->ownPartition->sizes.hasInstanceBuffer > 0) h->ownPartition->instanceBuffer = std::calloc(1, 8);
}

void FreeInstanceBuffer(PartitionHandle* h, ModelWorkspace*) {
    std::free(h->ownPartition->instanceBuffer);
    // Cleared so that a repeated call frees null, which does nothing.
    h->ownPartition->instanceBuffer = nullptr;
}

void ClearPartitionFlag(std::int16_t* flag) { *flag = 0; }

// "x[i]" and "der(x[i])" are the same for every instance: one shared, locked
// list that grows to the largest state count seen, never per instance.
struct IndexedNames {
    std::mutex lock;
    std::deque<std::string> states, derivatives;   // a deque keeps the texts in place
};

void SetStateNames(PartitionHandle* h) {
    static IndexedNames names;
    PartitionInstance* p = h->ownPartition;
    // Held for the whole loop, because another thread may be appending and a deque cannot be
    // indexed during that.
    std::lock_guard<std::mutex> hold(names.lock);
    for (std::int32_t i = 0; i < p->sizes.nStates; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        // Both lists grow together, so k is valid in each. If an instance with 3 states is
        // followed by one with 5, the second adds only x[3] and x[4] and reuses the rest.
        while (names.states.size() <= k) {
            const std::string index = std::to_string(names.states.size());
            names.states.push_back("x[" + index + "]");
            names.derivatives.push_back("der(x[" + index + "])");
        }
        // The instance gets pointers into the shared texts, not copies, so it must neither change
        // nor free them.
        p->stateNames[i] = names.states[k].data();
        p->derivativeNames[i] = names.derivatives[k].data();
    }
}

}  // namespace

// ---- FixtureModel ----------------------------------------------------------

FixtureModel::FixtureModel() {
    partitions.resize(1);
    PartitionDescriptor& d = partitions[0].descriptor;
    d.solverDriven = 1;
    d.solverKindGiven = 1;
    d.solverKind = 0;
    // -1 can't be a table position, whereas a zeroed field would read as entry 0.
    d.clockConditionVariable = d.clockPendingVariable = d.clockActiveVariable = -1;
    d.stepSizeVariable = -1;
    partitions[0].sizes.homotopyParameterIndex = -1;
    entryPoints_.GetModelSizes = GetModelSizes;
    entryPoints_.InitClocksHook = InitClocksHook;
    entryPoints_.InitPartitionDescriptors = InitPartitionDescriptors;
    entryPoints_.FillModelInterface = FillModelInterface;
    entryPoints_.AllocInstanceBuffer = AllocInstanceBuffer;
    entryPoints_.FreeInstanceBuffer = FreeInstanceBuffer;
}

FixtureModel::~FixtureModel() {
    // Only the model registered last withdraws the entry points. If B registered after A,
    // destroying A leaves B in place.
    if (registered == this) {
        registered = nullptr;
        RegisterModelEntryPoints(nullptr);
    }
}

// Returns the row's position, 0 for the first and 1 for the second, which is the index Relation
// expects. The count in sizes is kept in step with the table here, so rows pushed directly would
// need it set by hand.
std::int32_t FixtureModel::AddZeroCrossing(std::int32_t kind, std::int32_t eventFlag, int k) {
    PartitionLayout& s = layout(k);
    ZeroCrossingDescriptor row{};
    row.name = "zc";
    row.index = static_cast<std::int32_t>(s.zeroCrossings.size());
    row.componentPath = "";
    row.relationKind = kind;
    row.eventFlag = eventFlag;
    row.relationText = "";
    s.zeroCrossings.push_back(row);
    s.sizes.nZeroCrossings = static_cast<std::int32_t>(s.zeroCrossings.size());
    return row.index;
}

// The descriptor is taken as given: the solver settings and -1 indices that the constructor gives
// partition 0 are not filled in. Returns the new partition's index, 1 for the first one added.
int FixtureModel::AddPartition(const PartitionDescriptor& descriptor) {
    PartitionLayout s{};
    s.descriptor = descriptor;
    s.sizes.homotopyParameterIndex = -1;
    partitions.push_back(s);
    return static_cast<int>(partitions.size()) - 1;
}

// All partitions share the same functions, which tell them apart by the handle's partitionIndex.
// The table pointers lead into the layouts' own storage, so adding rows afterwards can leave them
// dangling. An empty table is passed as null.
void FixtureModel::FillInterfaces(ModelInterface* interfaces) {
    for (std::size_t k = 0; k < partitions.size(); ++k) {
        ModelInterface& mi = interfaces[k];
        PartitionLayout& s = partitions[k];
        mi.InitializeModel = InitializeModel;
        mi.InitializeConstants = InitializeConstants;
        mi.InitializeDependentParameters = InitializeDependentParameters;
        mi.InitializeTunableParameters = InitializeTunableParameters;
        mi.ComputeConsistentInitialValues = ComputeConsistentInitialValues;
        mi.ComputeDerivatives = ComputeDerivatives;
        mi.ComputeOutputs = ComputeOutputs;
        mi.CopyOutputs = CopyOutputs;
        mi.ValidStep = ValidStep;
        mi.StepCompletedHook = StepCompletedHook;
        mi.EventIterationHook = EventIterationHook;
        mi.InitSampleTimes = InitSampleTimes;
        mi.TerminateModel = TerminateModel;
        mi.ClockInferencePrologue = ClockInferencePrologue;
        mi.ClockInferenceEpilogue = ClockInferenceEpilogue;
        mi.PartitionExchangeIn = PartitionExchangeIn;
        mi.PartitionExchangeOut = PartitionExchangeOut;
        // Partition 0 has its sizes reported by GetModelSizes instead.
        mi.GetPartitionSizes = k > 0 ? GetPartitionSizes : nullptr;
        mi.SetStateNames = SetStateNames;
        mi.ClearPartitionFlag = ClearPartitionFlag;
        mi.ArrayDescriptorTable = s.arrays.empty() ? nullptr : s.arrays.data();
        mi.ParameterTable = s.parameters.empty() ? nullptr : s.parameters.data();
        mi.ZeroCrossingTable = s.zeroCrossings.empty() ? nullptr : s.zeroCrossings.data();
        mi.StateDescriptorTable = s.stateDescriptors.empty() ? nullptr : s.stateDescriptors.data();
        mi.DelayBufferDescriptorTable = s.delays.empty() ? nullptr : s.delays.data();
        mi.PermutationTable = s.permutations.empty() ? nullptr : s.permutations.data();
        mi.TemplateTableA = s.templatesA.empty() ? nullptr : s.templatesA.data();
        mi.TemplateTableB = s.templatesB.empty() ? nullptr : s.templatesB.data();
        mi.IndexListSizes = s.indexListSizes.empty() ? nullptr : s.indexListSizes.data();
        // Carries the model itself through the runtime's untyped pointer; Of casts interfaceData
        // back to FixtureModel, so nothing else may be stored here. The model must outlive the
        // calls made on its instances.
        mi.PartitionDataTable = this;
    }
}

// Tries the handle's own partition, then the base partition, and falls back to the model being
// built or registered while neither has its interface data yet.
FixtureModel* FixtureModel::Of(PartitionHandle* h) {
    if (h && h->ownPartition && h->ownPartition->interfaceData)
        return static_cast<FixtureModel*>(h->ownPartition->interfaceData);
    if (h && h->basePartition && h->basePartition->interfaceData)
        return static_cast<FixtureModel*>(h->basePartition->interfaceData);
    return Building();
}

// A creation running on this thread wins over the registered model. The result is null if there is
// neither.
FixtureModel* FixtureModel::Building() { return building ? building : registered.load(); }

// Takes its snapshot before the callback runs, so the trace shows the state a slot was entered
// with, not what it left behind.
void FixtureModel::Record(const char* slot, PartitionHandle* h) {
    if (!recordTrace) return;
    SlotCall call;
    call.slot = slot;
    call.partition = static_cast<int>(h->partitionIndex);
    PartitionInstance* own = h->ownPartition;
    const RuntimeContext& c = own->context;
    call.evaluationMode = c.evaluationMode ? c.evaluationMode : "";
    call.eventMode = c.eventMode;
    call.firstEventPass = c.firstEventPass;
    call.initialPhase = c.initialPhase;
    call.terminalPhase = c.terminalPhase;
    call.hysteresisOn = c.hysteresisOn;
    // Phase flags come from the partition's own context, but the signs are read from the base
    // partition, where Relation also works.
    const ZeroCrossingState& z = h->basePartition ? h->basePartition->zeroCrossings : own->zeroCrossings;
    // Compares addresses, not contents: true only while currentSign points at the newSign array
    // itself.
    call.newSignView = z.newSign && z.currentSign == z.newSign;
    call.time = own->time;
    for (std::int32_t i = 0; own->sampleHits && i < own->sizes.nSampleTimes; ++i)
        call.sampleHits.push_back(own->sampleHits[i]);
    trace.push_back(std::move(call));
}

std::int32_t FixtureModel::Run(const char* slot, const Body& body, PartitionHandle* h,
                               ModelWorkspace* w, bool traps) {
    // Recorded outside the guard, so a call whose body fails still appears in the trace.
    Record(slot, h);
    // The guard and the callback both get the base partition's context, whichever partition is
    // being called.
    RuntimeContext* context = &h->basePartition->context;
    return RunGuardedModelFunction(
        context, traps ? FloatingPointTraps::Enable : FloatingPointTraps::Disable,
        [&]() -> std::int32_t {
            if (!body) return 0;
            Call c{*this, h, w, static_cast<int>(h->partitionIndex), *h->ownPartition,
                   *h->basePartition, *context};
            return body(c);
        });
}

void FixtureModel::RunHook(const char* slot, const Hook& hook, PartitionHandle* h,
                           ModelWorkspace* w) {
    Record(slot, h);
    if (!hook) return;
    Call c{*this, h, w, static_cast<int>(h->partitionIndex), *h->ownPartition, *h->basePartition,
           h->basePartition->context};
    hook(c);
}

// Fills a workspace slot with a fresh object and counts it as live. Replacing one leaves the total
// unchanged, for example 3, then 2, then 3. The slot must lie below layout 0's nExternalObjects,
// or ReleaseObjects won't reach it.
void* FixtureModel::Acquire(Call& call, std::int32_t slot) {
    if (call.workspace->externalObjects[slot]) {  // built again: the old one goes
        std::free(call.workspace->externalObjects[slot]);
        --liveObjects_;
    }
    void* object = std::malloc(16);
    call.workspace->externalObjects[slot] = object;
    ++liveObjects_;
    return object;
}

void FixtureModel::ReleaseObjects(ModelWorkspace* w) {
    const std::int32_t n = layout(0).sizes.nExternalObjects;
    for (std::int32_t i = 0; w->externalObjects && i < n; ++i) {
        if (!w->externalObjects[i]) continue;
        std::free(w->externalObjects[i]);
        // Clearing the slot makes a second release skip it, so the live count drops once per
        // object.
        w->externalObjects[i] = nullptr;
        --liveObjects_;
    }
}

std::vector<std::string> FixtureModel::TraceBriefs() const {
    std::vector<std::string> out;
    for (const SlotCall& c : trace) out.push_back(c.Brief());
    return out;
}

std::vector<std::string> FixtureModel::SlotNames() const {
    std::vector<std::string> out;
    for (const SlotCall& c : trace) out.push_back(c.slot);
    return out;
}

int FixtureModel::Count(const std::string& slot) const {
    int n = 0;
    // The comparison adds 1 for each exact match, over all partitions together.
    for (const SlotCall& c : trace) n += c.slot == slot;
    return n;
}

const ModelEntryPoints* FixtureModel::EntryPoints() { return &entryPoints_; }

SimulationInstance* FixtureModel::Create(RuntimeLogger logger, PartitionSolverCreate constructor,
                                         std::uint32_t parameterCount,
                                         const double* parameterValues) {
    // Stays in force until the creation call has returned, so callbacks made on this thread
    // meanwhile find this model without Register.
    BuildScope scope(this);
    return CreateSimulationInstanceForModel(&entryPoints_, nullptr, parameterCount, parameterValues,
                                            logger, constructor ? constructor : FixtureSolverCreate,
                                            nullptr);
}

void FixtureModel::Register() {
    // Set before the table is handed over, so Building can already find the model once the runtime
    // knows its entry points. A later Register by another model replaces this one.
    registered = this;
    RegisterModelEntryPoints(&entryPoints_);
}

// ---- logger ----------------------------------------------------------------

std::vector<LoggedMessage>& Log() { return logged; }
void ClearLog() {
    std::lock_guard<std::mutex> hold(logLock);
    logged.clear();
}

void RecordingLogger(void*, RuntimeMessageType type, const char* category, const char* message,
                     RuntimeContext* context) {
    std::lock_guard<std::mutex> hold(logLock);
    // Null texts become empty strings, since a std::string can't be built from null. The context
    // is kept as a pointer only, so it is of use only while its instance exists.
    logged.push_back({type, category ? category : "", message ? message : "", context});
}

// The category must match exactly but the text only in part: "singular" finds "matrix is
// singular". An empty textPart accepts any message of the category.
bool Logged(const std::string& category, const std::string& textPart) {
    for (const LoggedMessage& m : logged)
        if (m.category == category && m.text.find(textPart) != std::string::npos) return true;
    return false;
}

}  // namespace kit
