#pragma once
// Hand-written fixture models for the driver, integrator and FMI tests. A
// FixtureModel fills a ModelInterface the way generated code does (guarded
// frames, zero crossings through ZeroCrossing, pending/active bytes, relations
// read from the sign view) and records, at every slot call, the evaluation
// flags, phases and sign view the model sees, so that call traces can be
// compared with golden ones.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "driver/ModelInterface.h"
#include "driver/SimulationInstance.h"

namespace kit {

class FixtureModel;

// What a slot body gets.
struct Call {
    FixtureModel& model;
    PartitionHandle* handle;
    ModelWorkspace* workspace;
    int partition;
    PartitionInstance& own;   // the partition's own instance
    PartitionInstance& base;  // partition 0
    RuntimeContext& context;  // base partition's context (as generated code uses)

    // Evaluates relation i as generated code does: records lhs - rhs through
    // ZeroCrossing, sets pending and active, and answers from the sign view.
    bool Relation(std::int32_t i, double lhs, double rhs);
    bool Initial() const { return context.initialPhase != 0; }
    bool Terminal() const { return context.terminalPhase != 0; }
    void Terminate(const char* why);  // the model's terminate()
    void Fail(const char* text);      // RaiseModelError: leaves the guarded body
    double* states() { return own.states; }
    double* derivatives() { return own.derivatives; }
    double time() const { return own.time; }
};

// One recorded slot call.
struct SlotCall {
    std::string slot;
    int partition = 0;
    std::string evaluationMode;
    int eventMode = 0;
    int firstEventPass = 0;
    int initialPhase = 0;
    int terminalPhase = 0;
    int hysteresisOn = 0;
    bool newSignView = false;  // the model reads the new signs
    double time = 0.0;
    std::vector<std::int32_t> sampleHits;

    // "slot mode e=eventMode f=firstEventPass i=initialPhase t=terminalPhase new|old"
    // and, with sample times, " s=" and the sample hits the model sees.
    std::string Brief() const;
};

using Body = std::function<std::int32_t(Call&)>;
using Hook = std::function<void(Call&)>;

struct PartitionLayout {
    ModelSizes sizes{};
    PartitionDescriptor descriptor{};
    std::vector<ZeroCrossingDescriptor> zeroCrossings;
    std::vector<StateDescriptor> stateDescriptors;
    std::vector<ArrayDescriptor> arrays;
    std::vector<ParameterStartValue> parameters;
    std::vector<DelayDescriptor> delays;
    std::vector<PermutationDescriptor> permutations;
    std::vector<std::pair<double, double>> sampleTimes;  // {offset, period}
    std::vector<VariableLinkRecord> templatesA, templatesB;
    std::vector<std::uint32_t> indexListSizes;
};

class FixtureModel {
public:
    // A one-partition model with the given counts filled in by the caller.
    FixtureModel();
    ~FixtureModel();
    FixtureModel(const FixtureModel&) = delete;
    FixtureModel& operator=(const FixtureModel&) = delete;

    std::vector<PartitionLayout> partitions;  // partition 0 first
    PartitionLayout& layout(int k = 0) { return partitions[static_cast<std::size_t>(k)]; }
    ModelSizes& sizes(int k = 0) { return layout(k).sizes; }

    // Adds a zero crossing row (kind 0 "<", 1 "<=", 2 ">", 3 ">="); returns its index.
    std::int32_t AddZeroCrossing(std::int32_t kind, std::int32_t eventFlag = 1, int k = 0);
    // Adds a partition with its descriptor; returns its index.
    int AddPartition(const PartitionDescriptor& descriptor);

    // Slot bodies; an empty body returns 0. Guarded bodies run in the frame.
    Body initializeModel, initializeConstants, initializeDependentParameters,
        initializeTunableParameters, consistentInitialValues, derivatives, outputs, copyOutputs,
        validStep, terminateModel, exchangeIn, exchangeOut, clockPrologue, clockEpilogue;
    Hook eventIterationHook, stepCompletedHook;

    // Everything the model was called with, in order.
    std::vector<SlotCall> trace;
    bool recordTrace = true;
    std::vector<std::string> TraceBriefs() const;
    std::vector<std::string> SlotNames() const;
    int Count(const std::string& slot) const;

    // External objects: InitializeModel may acquire them through Acquire(), the
    // model's TerminateModel releases them; outstanding() says how many live.
    void* Acquire(Call& call, std::int32_t slot);
    int outstanding() const { return liveObjects_; }
    bool releaseOnTerminate = true;

    // Entry points with this model's trampolines.
    const ModelEntryPoints* EntryPoints();
    // Creates an instance of this model (default: the fixture solver, no logger).
    SimulationInstance* Create(RuntimeLogger logger = nullptr,
                               PartitionSolverCreate constructor = nullptr,
                               std::uint32_t parameterCount = 0,
                               const double* parameterValues = nullptr);
    // Makes this model the one CreateSimulationInstance uses (for the FMI layer).
    void Register();

    // Internals used by the trampolines.
    static FixtureModel* Of(PartitionHandle* handle);
    static FixtureModel* Building();
    void Record(const char* slot, PartitionHandle* handle);
    std::int32_t Run(const char* slot, const Body& body, PartitionHandle* handle,
                     ModelWorkspace* workspace, bool traps);
    void RunHook(const char* slot, const Hook& hook, PartitionHandle* handle,
                 ModelWorkspace* workspace);
    void ReleaseObjects(ModelWorkspace* workspace);
    void FillInterfaces(ModelInterface* interfaces);

private:
    ModelEntryPoints entryPoints_{};
    int liveObjects_ = 0;
};

// Logger that keeps every message (installed as the RuntimeLogger).
struct LoggedMessage {
    std::int32_t type;
    std::string category;
    std::string text;
    RuntimeContext* context;
};
std::vector<LoggedMessage>& Log();
void ClearLog();
void RecordingLogger(void* reserved, RuntimeMessageType type, const char* category,
                     const char* message, RuntimeContext* context);
// True when a logged message has the category and its text contains the part.
bool Logged(const std::string& category, const std::string& textPart);

}  // namespace kit
