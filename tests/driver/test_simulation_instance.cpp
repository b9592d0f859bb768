// Creation and destruction of simulation instances, solver re-creation and
// the release of what termination did not release.

#include <gtest/gtest.h>

#include "driver/IntegrationControl.h"
#include "driver/PartitionInitialization.h"
#include "driver/RungeKuttaSolver.h"
#include "driver/SimulationInstance.h"
#include "kit/FixtureModel.h"
#include "kit/FixtureRun.h"
#include "kit/FixtureSolver.h"
#include "runtime/RuntimeContext.h"

namespace {

using kit::Call;
using kit::FixtureModel;

// Builds simulation instances from fixture models and checks how they are wired, how their solvers
// are chosen and how their storage is released. Creation hangs partitions, solvers and a workspace
// on the instance and makes its runtime and memory contexts current. Later tests edit the
// partition descriptors and call the solver re-creation again, or stop an instance part way and
// count the external objects still held. The last test creates through the registered model, which
// has to be set before those calls can succeed.
TEST(SimulationInstance, OnePartitionWithoutClocks) {
    FixtureModel m;
    m.sizes().nStates = 2;
    m.sizes().nExternalObjects = 3;
    kit::InstanceGuard sim(m.Create());
    ASSERT_NE(sim.instance, nullptr);
    const PartitionHandle& h = sim->handles[0];
    EXPECT_EQ(h.partitionIndex, 0);
    EXPECT_EQ(h.basePartition, h.ownPartition);
    EXPECT_EQ(h.dataPartition, nullptr);
    EXPECT_EQ(h.sharedPartition, nullptr);
    EXPECT_NE(h.ownPartition->clockSlots, nullptr);
    EXPECT_EQ(h.ownPartition->states, h.ownPartition->stateStorage);
    EXPECT_EQ(h.ownPartition->simulation, sim.instance);
    EXPECT_EQ(h.ownPartition->context.instance, sim.instance);
    EXPECT_EQ(h.ownPartition->context.settings, &sim->settings);
    EXPECT_EQ(h.ownPartition->clockProblems, nullptr);
    EXPECT_NE(sim->workspace.externalObjects, nullptr);
    EXPECT_NE(kit::AsFixtureSolver(sim->solvers[0]), nullptr);
    EXPECT_STREQ(h.ownPartition->stateNames[1], "x[1]");
    EXPECT_EQ(GetCurrentRuntimeContext(), &h.ownPartition->context);
    EXPECT_EQ(GetCurrentMemoryContext(), &sim->workspace.callMemory);
}

// The count passed to creation has to equal the model's parameter count, here 2. The value array
// has three entries, so that the rejected counts 1 and 3 both stay within it.
TEST(SimulationInstance, ParameterVectorLength) {
    FixtureModel m;
    m.sizes().nRealParameters = 2;
    m.layout().parameters = {{1.0, nullptr, ParameterReal}, {2.0, nullptr, ParameterReal}};
    const double values[] = {5.0, 6.0, 7.0};
    {
        kit::InstanceGuard ok(m.Create(nullptr, nullptr, 2, values));
        ASSERT_NE(ok.instance, nullptr);
        // The passed vector replaces the start value: row 1 of the table says 2.0, but the
        // instance holds 6.0.
        EXPECT_EQ(ok->handles[0].ownPartition->parameters.reals[1], 6.0);
    }
    for (std::uint32_t count : {1u, 3u}) {
        // No logger was given to creation, so the message goes to standard output. The capture has
        // to begin before the call and end before the text is compared.
        testing::internal::CaptureStdout();
        SimulationInstance* bad = m.Create(nullptr, nullptr, count, values);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(bad, nullptr);
        EXPECT_EQ(out, "\nERROR: The number of parameters from parameter file (" + std::to_string(count) +
                           ") is not equal to the number of model parameters (2).\nPlease check the "
                           "parameter file.\n\n");
    }
}

// The current contexts are global and belong to the instance created last. Freeing that instance
// sets them to null; they do not fall back to the older one, which stays valid but is not current.
TEST(SimulationInstance, SecondInstanceTakesTheCurrentContexts) {
    FixtureModel m;
    SimulationInstance* a = m.Create();
    SimulationInstance* b = m.Create();
    EXPECT_EQ(GetCurrentRuntimeContext(), &b->handles[0].ownPartition->context);
    FreeSimulationInstance(b);
    // Freeing B leaves no pointer at it behind; A is untouched.
    EXPECT_EQ(GetCurrentRuntimeContext(), nullptr);
    EXPECT_EQ(GetCurrentMemoryContext(), nullptr);
    EXPECT_EQ(a->handles[0].ownPartition->context.instance, a);
    FreeSimulationInstance(a);
    FreeSimulationInstance(nullptr);  // accepted and ignored
}

// A sub-partition's solver follows its descriptor's kind.
TEST(RecreatePartitionSolvers, KindsKeepAndReplace) {
    FixtureModel m;
    // The descriptor is zeroed by the braces, so each field that needs another value is set by
    // hand. The clocked one is a copy of it that differs in solverDriven alone.
    PartitionDescriptor sub{};
    sub.solverDriven = 1;
    sub.solverKindGiven = 1;
    sub.solverKind = 0;
    sub.clockConditionVariable = sub.clockPendingVariable = sub.clockActiveVariable = -1;
    sub.stepSizeVariable = -1;
    m.AddPartition(sub);
    PartitionDescriptor clocked = sub;
    clocked.solverDriven = 0;
    m.AddPartition(clocked);
    kit::InstanceGuard sim(m.Create());
    ASSERT_NE(sim.instance, nullptr);
    // These are the instance's own descriptors, which the solver re-creation reads at each call,
    // so the edits to d[1] below take effect at the next call. Index 1 belongs to the first added
    // partition and matches solvers[1].
    PartitionDescriptor* d = sim->handles[0].ownPartition->partitionDescriptors;
    ASSERT_EQ(RecreatePartitionSolvers(sim), 0);
    PartitionSolver* first = sim->solvers[1];
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->methodCode, 0);
    EXPECT_EQ(sim->solvers[2], nullptr);  // clocked partitions get none
    ASSERT_EQ(RecreatePartitionSolvers(sim), 0);
    EXPECT_EQ(sim->solvers[1], first);  // same kind: kept
    // The existing solver has code 0, so a request for kind 8 replaces it. The pointer in first
    // must not be used from here on.
    d[1].solverKind = 8;
    ASSERT_EQ(RecreatePartitionSolvers(sim), 0);
    ASSERT_NE(sim->solvers[1], nullptr);
    EXPECT_EQ(sim->solvers[1]->methodCode, 8);
    d[1].solverKind = 9;
    // Kind 9 is refused with -1. The solver of kind 8 is gone by then and its slot is null, so a
    // caller that goes on after the failure must check the slot.
    EXPECT_EQ(RecreatePartitionSolvers(sim), -1);
    EXPECT_EQ(sim->solvers[1], nullptr);
    // Runge-Kutta codes get the explicit kind; no kind at all gets code -1.
    d[1].solverKind = 3;
    ASSERT_EQ(RecreatePartitionSolvers(sim), 0);
    ASSERT_NE(sim->solvers[1], nullptr);
    EXPECT_EQ(sim->solvers[1]->methodCode, 3);
    // The conversion to a fixture solver gives null here, which shows that the solver did not come
    // from the fixture's factory. Only then does the cast to the Runge-Kutta type in the next
    // check make sense.
    EXPECT_EQ(kit::AsFixtureSolver(sim->solvers[1]), nullptr);
    EXPECT_EQ(reinterpret_cast<ExplicitRungeKuttaSolver*>(sim->solvers[1])->tableau.stages, 2);
    d[1].solverKindGiven = 0;
    ASSERT_EQ(RecreatePartitionSolvers(sim), 0);
    EXPECT_EQ(sim->solvers[1]->methodCode, 3);  // a solver exists: kept
    // Re-creation keeps whatever solver the slot holds when no kind is given. The slot therefore
    // has to be set to null after the destroy call, or the next call would keep a dangling
    // pointer.
    sim->solvers[1]->ops.destroy(sim->solvers[1]);
    sim->solvers[1] = nullptr;
    ASSERT_EQ(RecreatePartitionSolvers(sim), 0);
    ASSERT_NE(sim->solvers[1], nullptr);
    EXPECT_EQ(sim->solvers[1]->methodCode, -1);
}

// Table objects (external objects) are built by InitializeModel and released
// by the model's TerminateModel; when termination is skipped, freeing the
// instance releases them through the same path.
void TableModel(FixtureModel& m, bool failLoad) {
    m.sizes().nExternalObjects = 2;
    // The flag is captured by value because the function object outlives this helper and runs
    // later, during initialization.
    m.initializeModel = [failLoad](Call& c) -> std::int32_t {
        c.model.Acquire(c, 0);
        // Control does not come back from this call: the tests expect one object outstanding after
        // a failed load, so object 0 is held and object 1 is not acquired.
        if (failLoad) c.Fail("Table file \"fmu://resources/missing.txt\" not found");
        c.model.Acquire(c, 1);
        return 0;
    };
}

TEST(ExternalObjects, TwoInstancesWithAFailedTableLoad) {
    // Each instance has its own model, so that the acquired objects and the calls can be counted
    // separately.
    FixtureModel ma, mb;
    TableModel(ma, true);
    TableModel(mb, false);
    SimulationInstance* a = ma.Create(kit::RecordingLogger);
    SimulationInstance* b = mb.Create(kit::RecordingLogger);
    kit::ApplyTestSettings(a, kit::TestSettings());
    kit::ApplyTestSettings(b, kit::TestSettings());
    ASSERT_EQ(kit::RunToStart(b), 1);
    // B's start may have logged messages of its own. Clearing them leaves only those from A's
    // failed initialization for the loop over the log.
    kit::ClearLog();
    EXPECT_EQ(kit::EnterInitialization(a), -3);
    // A's failure is reported through A's context, although B is the current one.
    ASSERT_FALSE(kit::Log().empty());
    for (const kit::LoggedMessage& msg : kit::Log())
        EXPECT_EQ(msg.context, &a->handles[0].ownPartition->context) << msg.text;
    EXPECT_TRUE(kit::Logged("Error", "missing.txt"));
    // Object 0 was acquired before the load failed and stays held; the failure by itself releases
    // nothing.
    EXPECT_EQ(ma.outstanding(), 1);
    EXPECT_EQ(TerminateAllPartitions(b), 0);
    FreeSimulationInstance(b);
    EXPECT_EQ(mb.outstanding(), 0);
    // A goes on: the failed load is repaired and the model initialised again.
    ma.initializeModel = [](Call& c) -> std::int32_t {
        c.model.Acquire(c, 0);
        c.model.Acquire(c, 1);
        return 0;
    };
    ASSERT_EQ(kit::RunToStart(a), 1);
    // Two objects are outstanding, not three, although object 0 was already held after the first
    // attempt. A repeated initialization must not count it twice.
    EXPECT_EQ(ma.outstanding(), 2);
    EXPECT_EQ(kit::FixtureAdvance(0, a, 0.01), 1);
    EXPECT_EQ(TerminateAllPartitions(a), 0);
    EXPECT_EQ(ma.outstanding(), 0);
    FreeSimulationInstance(a);
    // One call over A's whole life: neither the failed initialization nor freeing the instance
    // after termination adds another.
    EXPECT_EQ(ma.Count("TerminateModel"), 1);
}

// Three ways to reach the free call with objects still held: initialization failed, the
// partition's termination ran with the error flag raised, or termination was not called at all.
TEST(ExternalObjects, ReleasedWhenTerminationIsSkipped) {
    struct Case {
        const char* name;
        bool failLoad;
        bool modelicaError;
        bool start;
    } cases[] = {{"failed InitializeModel", true, false, false},
                 {"Modelica-interface error", false, true, true},
                 {"free without terminate", false, false, true}};
    for (const Case& k : cases) {
        FixtureModel m;
        TableModel(m, k.failLoad);
        SimulationInstance* sim = m.Create(kit::RecordingLogger);
        kit::ApplyTestSettings(sim, kit::TestSettings());
        if (k.start)
            ASSERT_EQ(kit::RunToStart(sim), 1) << k.name;
        else
            EXPECT_EQ(kit::EnterInitialization(sim), -3) << k.name;
        if (k.modelicaError) {
            // The flag is raised by hand, as if a model call had reported an error. Termination
            // then returns the solver's status and calls neither TerminateModel nor
            // ComputeDerivatives, which the unchanged sum of both counts shows.
            sim->handles[0].ownPartition->context.modelicaErrorRaised = 1;
            const int before = m.Count("TerminateModel") + m.Count("ComputeDerivatives");
            EXPECT_EQ(TerminatePartition(0, sim), sim->solvers[0]->status) << k.name;
            EXPECT_EQ(m.Count("TerminateModel") + m.Count("ComputeDerivatives"), before);
        }
        // Without this check the last one could pass for the wrong reason, with the objects
        // released before the instance was freed.
        EXPECT_GT(m.outstanding(), 0) << k.name;
        FreeSimulationInstance(sim);
        // The model is a local of the loop body and outlives the instance, so its count can still
        // be read after the free.
        EXPECT_EQ(m.outstanding(), 0) << k.name;
    }
}

// The result is exactly -1, 0 or 1. A text that is a prefix of the other sorts before it: "ab"
// against "ABC" gives -1, and "abc" against "ab" gives 1.
TEST(SimulationInstance, CompareNoCase) {
    EXPECT_EQ(CompareNoCase("dtMin", "DTMIN"), 0);
    EXPECT_EQ(CompareNoCase("abc", "abd"), -1);
    EXPECT_EQ(CompareNoCase("abc", "ab"), 1);
    EXPECT_EQ(CompareNoCase("ab", "ABC"), -1);
}

// The report goes through the logger of the given context and returns -6, so a caller can hand the
// result straight on. The log is cleared first, so that exactly one entry is expected.
TEST(SimulationInstance, AllocationFailureReport) {
    FixtureModel m;
    kit::InstanceGuard sim(m.Create(kit::RecordingLogger));
    kit::ClearLog();
    EXPECT_EQ(ReportAllocationFailure(&sim->handles[0].ownPartition->context), -6);
    ASSERT_EQ(kit::Log().size(), 1u);
    EXPECT_EQ(kit::Log()[0].type, 4);
    EXPECT_EQ(kit::Log()[0].category, "Error: Memory allocation");
    EXPECT_EQ(kit::Log()[0].text, "\nError: Allocation of needed memory failed.\n\n");
}

}  // namespace

namespace {

// The FMI layer and the integrator create instances of the registered model.
TEST(RegisteredModel, CreateAndDescribe) {
    kit::FixtureModel m;
    m.sizes().nStates = 3;
    // This part needs a process in which no model is registered yet. Registration is global, since
    // the creation call takes no model argument.
    testing::internal::CaptureStdout();
    EXPECT_EQ(CreateSimulationInstance(nullptr, 0, nullptr, nullptr, kit::FixtureSolverCreate, nullptr),
              nullptr);  // nothing registered yet
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nERROR: No model is registered with the simulation runtime.\n\n");
    m.Register();
    EXPECT_EQ(RegisteredModelEntryPoints(), m.EntryPoints());
    SimulationInstance* sim = CreateSimulationInstanceNoStart(nullptr, 0, nullptr, kit::RecordingLogger,
                                                              kit::FixtureSolverCreate);
    ASSERT_NE(sim, nullptr);
    EXPECT_EQ(sim->handles[0].ownPartition->sizes.nStates, 3);
    EXPECT_EQ(sim->handles[0].ownPartition->interfaceData, &m);
    FreeSimulationInstance(sim);
    // A zeroed instance that did not go through creation is enough for the description, which
    // fills in the interface table and the entry points itself.
    SimulationInstance bare{};
    ModelSizes sizes{};
    EXPECT_EQ(DescribeModelInterface(&bare, &sizes).nStates, 3);
    EXPECT_EQ(sizes.nPartitions, 1);
    EXPECT_NE(bare.modelInterfaces[0].ComputeDerivatives, nullptr);
    EXPECT_EQ(bare.getModelSizes, m.EntryPoints()->GetModelSizes);
    // The instance is a local variable, so FreeSimulationInstance must not be used on it. The
    // interface table was allocated by the description and is released here on its own.
    std::free(bare.modelInterfaces);
}

}  // namespace
