// The BDF partition solver driven through the simulation driver with fixture
// models: Jacobian kinds, time and state events, outputs by occasion,
// termination, state limits and failed set-ups.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include <nvector/nvector_serial.h>

#include "driver/DriverSupport.h"
#include "platform/CLocale.h"
#include "driver/IntegrationControl.h"
#include "integrator/BdfPartitionSolver.h"
#include "integrator/CVDense.h"
#include "integrator/CVSparse.h"
#include "integrator/CVode.h"
#include "integrator/DifferenceQuotientJacobian.h"
#include "integrator/SolverStatisticsText.h"
#include "kit/FixtureModel.h"
#include "kit/FixtureRun.h"
#include "runtime/ModelicaUtilities.h"
#include "runtime/RuntimeAssert.h"

namespace {

using kit::Call;
using kit::FixtureModel;

// Drives a fixture model through the slave's sequence with the BDF solver.
struct Simulation {
    FixtureModel model;
    SimulationInstance* sim = nullptr;
    SimulationSettings settings = kit::TestSettings();
    JacobianPatternFunction pattern = nullptr;
    std::int32_t exitResult = 0, startResult = 0;

    // The slave's sequence: settings, initialisation, settings again, start.
    void Start() {
        kit::ClearLog();
        sim = model.Create(kit::RecordingLogger, CreateBdfSolver);
        ASSERT_NE(sim, nullptr);
        sim->modelInterfaces[0].JacobianSparsityPattern = pattern;
        ApplySettings(sim, &settings);
        ASSERT_EQ(kit::EnterInitialization(sim), 1);
        ApplySettings(sim, &settings);
        exitResult = kit::ExitInitialization(sim);
        sim->solvers[0]->phase = BdfPhaseInitialised;
        startResult = InitSolver(sim);
    }
    ~Simulation() { FreeSimulation(sim); }
    BdfPartitionSolver* solver() const { return BdfSolverOf(sim, 0); }
    IntegratorMemory* mem() const { return solver()->integrator; }
    PartitionInstance* part() const { return OwnPartition(sim, 0); }
    // Communication steps of length dt up to tEnd; the last status.
    std::int32_t Advance(double dt, double tEnd) {
        std::int32_t r = 1;
        for (int k = 1; r == 1 && k * dt <= tEnd + 1e-12; ++k) r = BdfAdvanceToCommunicationPoint(0, sim, k * dt);
        return r;
    }
    std::vector<double> States() const { return std::vector<double>(part()->states, part()->states + part()->sizes.nStates); }
};

// A coupled nonlinear model of four states with an exact Jacobian pattern.
const unsigned char kPattern[16] = {1, 1, 0, 0,  //
                                    1, 1, 1, 0,  //
                                    0, 0, 1, 0,  //
                                    0, 0, 1, 1};
void FillPattern(PartitionHandle*, ModelWorkspace*, char* pattern) { std::memcpy(pattern, kPattern, 16); }

void CoupledModel(FixtureModel& m, Simulation* s = nullptr) {
    if (s != nullptr) s->pattern = FillPattern;
    m.sizes().nStates = 4;
    m.consistentInitialValues = [](Call& c) {
        c.states()[0] = 1.0;
        c.states()[1] = 0.5;
        c.states()[2] = 0.0;
        c.states()[3] = 0.0;
        return 0;
    };
    m.derivatives = [](Call& c) {
        const double* x = c.states();
        double* d = c.derivatives();
        d[0] = -2.0 * x[0] + x[1];
        d[1] = x[0] - 2.0 * x[1] + x[2] * x[2];
        d[2] = -100.0 * (x[2] - std::cos(c.time()));
        d[3] = x[2] - x[3];
        return 0;
    };
}

struct RunFigures {
    std::vector<double> states;
    int steps = 0, newtonIterations = 0, convFailures = 0, errorTestFailures = 0, jacobians = 0, jacobianRhs = 0,
        groups = 0, codeGenerations = 0;
};

RunFigures RunCoupled(int effJac) {
    Simulation s;
    CoupledModel(s.model, &s);
    s.settings.effJac = effJac;
    s.settings.tStopDefined = 0;  // no final event: the integrator's counters cover the whole run
    s.pattern = FillPattern;
    s.Start();
    EXPECT_EQ(s.startResult, 1);
    EXPECT_EQ(s.Advance(0.1, 1.0), 1);
    RunFigures f;
    f.states = s.States();
    CVodeGetNumSteps(s.mem(), &f.steps);
    CVodeGetNonlinSolvStats(s.mem(), &f.newtonIterations, &f.convFailures);
    f.errorTestFailures = s.sim->statistics[0].discardedSteps;
    f.groups = s.sim->statistics[0].columnGroups;
    if (effJac == 2) {
        CVSparseGetNumJacEvals(s.mem(), &f.jacobians);
        CVSparseGetNumRhsEvals(s.mem(), &f.jacobianRhs);
        CVSparseGetNumCodeGen(s.mem(), &f.codeGenerations);
    } else {
        CVDenseGetNumJacEvals(s.mem(), &f.jacobians);
        CVDenseGetNumRhsEvals(s.mem(), &f.jacobianRhs);
    }
    return f;
}

}  // namespace

// A new solver's states and derivatives read zero, whatever the allocator
// left in the memory it hands out (here: blocks of their size full of NaN).
TEST(BdfSolver, NewSolverStartsFromZeroStatesAndDerivatives) {
    constexpr int n = 8;
    std::vector<void*> dirty;
    for (int k = 0; k < 64; ++k) {
        void* p = std::malloc(n * sizeof(double));
        std::memset(p, 0xFF, n * sizeof(double));
        dirty.push_back(p);
    }
    for (void* p : dirty) std::free(p);
    FixtureModel m;
    m.sizes().nStates = n;
    SimulationInstance* sim = m.Create(kit::RecordingLogger, CreateBdfSolver);
    ASSERT_NE(sim, nullptr);
    const PartitionInstance* p = OwnPartition(sim, 0);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(p->states[i], 0.0) << i;
        EXPECT_EQ(p->derivatives[i], 0.0) << i;
    }
    FreeSimulation(sim);
}

TEST(BdfSolver, JacobianKindsGiveTheSameTrajectory) {
    const RunFigures dense = RunCoupled(0), grouped = RunCoupled(1), other = RunCoupled(3), sparse = RunCoupled(2);
    ASSERT_GT(dense.jacobians, 0);
    // One evaluation per column against one per group, nothing else differs.
    EXPECT_EQ(dense.jacobianRhs, 4 * dense.jacobians);
    EXPECT_LT(grouped.groups, 4);
    EXPECT_EQ(grouped.jacobianRhs, grouped.groups * grouped.jacobians);
    EXPECT_EQ(grouped.states, dense.states);  // bitwise
    EXPECT_EQ(grouped.steps, dense.steps);
    EXPECT_EQ(grouped.newtonIterations, dense.newtonIterations);
    EXPECT_EQ(grouped.errorTestFailures, dense.errorTestFailures);
    EXPECT_EQ(grouped.jacobians, dense.jacobians);
    // Any other value behaves like 1.
    EXPECT_EQ(other.states, grouped.states);
    EXPECT_EQ(other.jacobianRhs, grouped.jacobianRhs);
    // The sparse elimination agrees within the tolerance and generates its code once.
    ASSERT_EQ(sparse.states.size(), dense.states.size());
    for (size_t i = 0; i < dense.states.size(); ++i) EXPECT_NEAR(sparse.states[i], dense.states[i], 1e-4);
    EXPECT_EQ(sparse.codeGenerations, 1);
    EXPECT_EQ(sparse.jacobianRhs, sparse.groups * sparse.jacobians);
}

TEST(BdfSolver, TimeEventsFallExactlyOnTheTickGrid) {
    Simulation s;
    FixtureModel& m = s.model;
    m.sizes().nStates = 1;
    m.sizes().nSampleTimes = 1;
    m.layout().sampleTimes = {{0.0, 0.01}};
    std::vector<double> hits;
    m.derivatives = [&hits](Call& c) {
        c.derivatives()[0] = 1.0;
        if (c.context.eventMode && c.own.sampleHits[0]) hits.push_back(c.time());
        return 0;
    };
    s.Start();
    ASSERT_EQ(s.startResult, 1);
    hits.clear();
    EXPECT_EQ(s.Advance(0.025, 0.1), 1);
    ASSERT_EQ(hits.size(), 10u);
    for (size_t k = 0; k < hits.size(); ++k) {
        TickCount ticks;
        TickCountFromTime(&ticks, 0.01 * static_cast<double>(k + 1), s.sim->settings.dtMin);
        EXPECT_EQ(hits[k], TickCountToTime(&ticks, s.sim->settings.dtMin)) << k;
    }
    EXPECT_EQ(s.sim->statistics[0].timeEvents, 11);  // with the hit at the start
    EXPECT_EQ(s.part()->time, 0.1);
}

TEST(BdfSolver, RootRunsTheEventIterationAndRestartsTheIntegrator) {
    Simulation s;
    FixtureModel& m = s.model;
    m.sizes().nStates = 1;
    m.sizes().nDiscreteInts = 1;
    m.AddZeroCrossing(RelationGreater);
    std::vector<double> eventTimes;
    m.derivatives = [&eventTimes](Call& c) {
        c.derivatives()[0] = 1.0;
        c.own.discrete.ints[0] = c.Relation(0, c.states()[0], 0.5) ? 1 : 0;
        if (c.context.eventMode) eventTimes.push_back(c.time());
        return 0;
    };
    s.Start();
    eventTimes.clear();
    EXPECT_EQ(s.Advance(0.25, 1.0), 0);
    EXPECT_EQ(s.sim->statistics[0].stateEvents, 1);
    ASSERT_FALSE(eventTimes.empty());
    EXPECT_NEAR(eventTimes.front(), 0.5, 1e-6);
    EXPECT_EQ(s.part()->discrete.ints[0], 1);
    int steps = 0;
    CVodeGetNumSteps(s.mem(), &steps);
    EXPECT_LT(steps, s.sim->statistics[0].validSteps);  // counted anew after the re-initialisation
    EXPECT_NEAR(s.States()[0], 1.0, 1e-6);

    // The per-root event counters go to "rootCounter.txt" in the working directory.
    char dir[] = "/tmp/bdf_roots_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char* cwd = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir), 0);
    WriteRootCounters(s.sim);
    std::FILE* f = std::fopen("rootCounter.txt", "r");
    EXPECT_NE(f, nullptr);
    if (f != nullptr) std::fclose(f);
    std::remove("rootCounter.txt");
    EXPECT_EQ(chdir(cwd), 0);
    std::free(cwd);
    rmdir(dir);
}

// A relation without event detection that sits exactly on its bound (as a
// limiter on an input that stays at its limit) and then leaves it: leaving to the
// side on which the relation keeps its value is no root and no event; leaving to
// the other side still stops the integrator and runs the event iteration.
TEST(BdfSolver, NoEventRelationLeavingItsBoundStopsOnlyWhenItsValueChanges) {
    struct Case {
        std::int32_t kind;
        double direction;  // sign of lhs - rhs after t = 0.3
        bool changes;      // the relation's value changes there
    };
    const Case cases[] = {
        {RelationGreaterEqual, 1.0, false}, {RelationLess, 1.0, false}, {RelationGreater, -1.0, false},
        {RelationLessEqual, -1.0, false},   {RelationGreaterEqual, -1.0, true}, {RelationLess, -1.0, true},
        {RelationGreater, 1.0, true},       {RelationLessEqual, 1.0, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << k.kind << " direction " << k.direction);
        Simulation s;
        FixtureModel& m = s.model;
        m.sizes().nStates = 1;
        m.AddZeroCrossing(k.kind, 0);
        std::vector<int> values;  // the relation's value as the model reads it
        m.derivatives = [&](Call& c) {
            c.derivatives()[0] = 1.0;
            const double lhs = k.direction * std::fmax(0.0, c.states()[0] - 0.3);
            c.Relation(0, lhs, 0.0);
            const std::int32_t sign = c.base.zeroCrossings.currentSign[0];
            const bool holds = k.kind == RelationGreaterEqual ? sign >= 0
                               : k.kind == RelationGreater    ? sign > 0
                               : k.kind == RelationLess       ? sign < 0
                                                              : sign <= 0;
            if (values.empty() || values.back() != holds) values.push_back(holds);
            return 0;
        };
        s.settings.tStopDefined = 0;
        s.Start();
        ASSERT_EQ(s.Advance(0.25, 1.0), 1);
        EXPECT_EQ(s.sim->statistics[0].stateEvents, k.changes ? 1 : 0);
        EXPECT_EQ(values.size(), k.changes ? 2u : 1u);
        EXPECT_NEAR(s.States()[0], 1.0, 1e-6);
    }
}

// Without root finding a sign change seen after a step still runs the event
// iteration, at the end of that step.
TEST(BdfSolver, SignChangeWithoutRootFindingRunsTheEventAtTheStepEnd) {
    Simulation s;
    FixtureModel& m = s.model;
    m.sizes().nStates = 1;
    m.sizes().nDiscreteInts = 1;
    m.AddZeroCrossing(RelationGreater);
    std::vector<double> eventTimes;
    m.derivatives = [&eventTimes](Call& c) {
        c.derivatives()[0] = 1.0;
        c.own.discrete.ints[0] = c.Relation(0, c.states()[0], 0.5) ? 1 : 0;
        if (c.context.eventMode) eventTimes.push_back(c.time());
        return 0;
    };
    s.settings.zeros = 0;
    s.settings.tStopDefined = 0;
    s.Start();
    eventTimes.clear();
    EXPECT_EQ(s.Advance(0.25, 1.0), 1);
    EXPECT_EQ(s.sim->statistics[0].stateEvents, 1);
    EXPECT_EQ(s.sim->statistics[0].rootFunctionCalls, 0);
    ASSERT_FALSE(eventTimes.empty());
    EXPECT_GT(eventTimes.front(), 0.5);
    EXPECT_EQ(s.part()->discrete.ints[0], 1);
}

TEST(BdfSolver, CoSimulationMaskComputesOutputsOnlyAtCommunicationPoints) {
    Simulation s;
    CoupledModel(s.model, &s);
    s.settings.tStopDefined = 0;
    s.Start();
    ASSERT_EQ(s.sim->settings.SaveMask, 256);
    const int before = s.model.Count("ComputeOutputs");
    EXPECT_EQ(s.Advance(0.05, 0.5), 1);
    EXPECT_EQ(s.model.Count("ComputeOutputs") - before, 10);
    EXPECT_GT(s.sim->statistics[0].validSteps, 10);
}

TEST(BdfSolver, TerminateRequestInValidStepReturnsTwo) {
    Simulation s;
    CoupledModel(s.model, &s);
    s.model.validStep = [](Call& c) {
        if (c.time() > 0.3) c.Terminate("enough");
        return 0;
    };
    s.Start();
    EXPECT_EQ(s.Advance(0.1, 1.0), 2);
    EXPECT_LT(s.part()->time, 0.4);
    EXPECT_GT(s.part()->time, 0.3);
}

TEST(BdfSolver, EqualStartAndStopTimeReturnsWithoutIntegrating) {
    Simulation s;
    CoupledModel(s.model, &s);
    s.settings.tStop = 0.0;
    s.Start();
    const int before = s.model.Count("ComputeDerivatives");
    EXPECT_EQ(BdfAdvanceToCommunicationPoint(0, s.sim, 0.1), 0);
    EXPECT_EQ(s.model.Count("ComputeDerivatives"), before);
    int steps = -1;
    CVodeGetNumSteps(s.mem(), &steps);
    EXPECT_EQ(steps, 0);
}

namespace {
// One state on its maximum of 1 (exact, no widening by absTol), x' = 0; the
// model fails below failBelow.
void LimitedModel(FixtureModel& m, double failBelow) {
    const double limit = 1.0, start = 1.0;
    m.sizes().nStates = 1;
    m.sizes().nRealVariables = 1;
    m.sizes().nIntVariables = 1;
    m.sizes().nStateDescriptors = 1;
    StateDescriptor d{};
    for (std::int32_t& e : d.entries) e = -1;
    d.entries[StateEntryIndex] = 0;
    d.entries[StateEntryMax] = 0;
    d.entries[StateEntryMaxExact] = 0;
    m.layout().stateDescriptors = {d};
    m.initializeConstants = [limit](Call& c) {
        c.base.locals.reals[0] = limit;
        c.base.locals.ints[0] = 1;
        return 0;
    };
    m.consistentInitialValues = [start](Call& c) {
        c.states()[0] = start;
        return 0;
    };
    m.derivatives = [failBelow](Call& c) {
        if (c.states()[0] < failBelow) c.Fail("below");
        c.derivatives()[0] = 0.0;
        return 0;
    };
}
}  // namespace

TEST(BdfSolver, StateLimitWarningsReachTheLoggerOnlyOnFailure) {
    {
        // On its bound: the Jacobian's positive perturbation violates the
        // limit, the retry with the negated increment succeeds, nothing is logged.
        Simulation s;
        LimitedModel(s.model, -1e300);
        s.settings.effJac = 0;
        s.settings.tStopDefined = 0;
        s.Start();
        EXPECT_EQ(s.Advance(0.1, 0.5), 1);
        EXPECT_EQ(s.States()[0], 1.0);
        for (const kit::LoggedMessage& l : kit::Log()) EXPECT_EQ(l.text.find("exceeds the maximum"), std::string::npos);
    }
    {
        // The negated increment fails as well: the step cannot be taken and
        // the integrator's failure flushes the stored warning.
        Simulation s;
        LimitedModel(s.model, 1.0);
        s.settings.effJac = 0;
        s.Start();
        EXPECT_EQ(s.Advance(0.1, 0.5), -1);
        bool found = false;
        for (const kit::LoggedMessage& l : kit::Log())
            found = found || l.text.find("exceeds the maximum (1) of the state x[0].") != std::string::npos;
        EXPECT_TRUE(found);
    }
}

TEST(BdfSolver, FailedSetUpIsReportedAndRefused) {
    Simulation s;
    CoupledModel(s.model, &s);
    s.settings.relTol = -1.0;
    s.Start();
    EXPECT_EQ(s.exitResult, SolverStatusInitFailed);
    EXPECT_EQ(s.startResult, SolverStatusInitFailed);
    bool found = false;
    for (const kit::LoggedMessage& l : kit::Log()) found = found || l.text.find("reltol < 0 illegal.") != std::string::npos;
    EXPECT_TRUE(found);
}

TEST(BdfSolver, ParallelJacobianRequestIsAnsweredOnce) {
    Simulation s;
    CoupledModel(s.model, &s);
    s.settings.parJac = 1;
    s.Start();
    EXPECT_EQ(s.sim->settings.parJac, 0);
    int warnings = 0;
    for (const kit::LoggedMessage& l : kit::Log())
        warnings += l.text == "The Jacobian will not be computed in parallel because OpenMP is not available.";
    EXPECT_EQ(warnings, 1);
}

namespace {
// x0' = 3 x0, x1' = -x1; the right-hand side fails when x0 exceeds its bound.
double failAbove = 1e300;
bool failAlways = false;
void FailingModel(FixtureModel& m) {
    m.sizes().nStates = 2;
    m.consistentInitialValues = [](Call& c) {
        c.states()[0] = 1.0;
        c.states()[1] = 2.0;
        return 0;
    };
    m.derivatives = [](Call& c) {
        if (failAlways || c.states()[0] > failAbove) c.Fail("rhs failed");
        c.derivatives()[0] = 3.0 * c.states()[0];
        c.derivatives()[1] = -c.states()[1];
        return 0;
    };
}
}  // namespace

TEST(BdfSolver, DifferenceQuotientsRetryNegativelyAndRestoreThePrediction) {
    for (int effJac : {0, 1, 2}) {
        SCOPED_TRACE(effJac);
        Simulation s;
        FailingModel(s.model);
        s.pattern = [](PartitionHandle*, ModelWorkspace*, char* p) {
            const char diagonal[4] = {1, 0, 0, 1};
            std::memcpy(p, diagonal, 4);
        };
        s.settings.effJac = effJac;
        failAbove = 1e300;
        failAlways = false;
        s.Start();
        IntegratorMemory* mem = s.mem();
        const int n = 2;
        N_Vector y = N_VClone(s.solver()->stateVector), fy = N_VClone(y), t1 = N_VClone(y), t2 = N_VClone(y),
                 t3 = N_VClone(y);
        N_VGetArrayPointer(y)[0] = 1.0;
        N_VGetArrayPointer(y)[1] = 2.0;
        ASSERT_EQ(RhsCallback(0.0, y, fy, mem->rhsData), 0);
        mem->h = 1e-3;
        mem->tcur = 0.0;
        N_VConst(1e5, mem->ewt);
        SUNDlsMat J = SUNDlsMat_NewDenseMat(n, n);
        auto jacobian = [&]() -> int {
            if (effJac == 0) return DenseJacobianCallback(n, J, 0.0, y, fy, mem, t1, t2, t3);
            if (effJac == 1) return GroupedDenseJacobianCallback(n, J, 0.0, y, fy, mem, t1, t2, t3);
            return SparseJacobianCallback(n, 0.0, y, fy, mem, t1, t2, t3);
        };
        auto entry = [&](int r, int c) -> double {
            if (effJac != 2) return J->cols[c][r];
            auto* sp = static_cast<CVSparseMemory*>(mem->linearSolverData);
            return r == c ? sp->M.value[sp->map[sp->colstart[c]]] : 0.0;
        };
        // Only the positive perturbation of x0 fails: column 0 from the negative one.
        failAbove = 1.0;
        double* t2Own = N_VGetArrayPointer(t2);
        ASSERT_EQ(jacobian(), 0);
        EXPECT_NEAR(entry(0, 0), 3.0, 1e-6);
        EXPECT_NEAR(entry(1, 1), -1.0, 1e-6);
        EXPECT_EQ(N_VGetArrayPointer(t2), t2Own);
        // Both fail: the Jacobian fails and the prediction is as it was.
        failAlways = true;
        const int before = s.sim->statistics[0].jacobianEvaluations;
        EXPECT_NE(jacobian(), 0);
        EXPECT_EQ(N_VGetArrayPointer(y)[0], 1.0);
        EXPECT_EQ(N_VGetArrayPointer(y)[1], 2.0);
        EXPECT_EQ(N_VGetArrayPointer(t2), t2Own);
        EXPECT_STREQ(s.part()->context.evaluationMode, "residuals");
        EXPECT_EQ(s.sim->statistics[0].jacobianEvaluations, before);
        failAlways = false;
        failAbove = 1e300;
        SUNDlsMat_DestroyMat(J);
        for (N_Vector v : {y, fy, t1, t2, t3}) N_VDestroy(v);
    }
}

TEST(SolverStatisticsText, PiecesFollowTheJacobianKind) {
    for (int effJac : {0, 2}) {
        Simulation s;
        CoupledModel(s.model, &s);
        s.settings.effJac = effJac;
        s.settings.tStopDefined = 0;
        s.Start();
        char text[StatisticsTextSize];
        FormatPartitionStatistics(s.sim, 0, text, sizeof text);
        // Before the integration has started (phase 2) the matrix counters read 0.
        s.sim->solvers[0]->phase = BdfPhaseStarted;
        FormatPartitionStatistics(s.sim, 0, text, sizeof text);
        EXPECT_NE(std::string(text).find("    Decomp:\t0\n    Solve:\t0\n"), std::string::npos) << text;
        s.sim->solvers[0]->phase = BdfPhaseInitialised;
        ASSERT_EQ(s.Advance(0.1, 0.3), 1);
        FormatPartitionStatistics(s.sim, 0, text, sizeof text);
        const std::string t(text);
        const SolverStatistics& st = s.sim->statistics[0];
        EXPECT_EQ(t.find("Partition:"), std::string::npos);
        EXPECT_NE(t.find("  Steps:\t" + std::to_string(st.validSteps + st.discardedSteps) + "\n    Valid:\t" +
                         std::to_string(st.validSteps) + "\n"),
                  std::string::npos)
            << t;
        EXPECT_NE(t.find("  States:\t4\n"), std::string::npos);
        EXPECT_EQ(t.find("Code Gen.") != std::string::npos, effJac == 2);
        if (effJac == 2) {
            EXPECT_NE(t.find("  Matrix:\n    Code Gen.:\t1\n    Decomp:\t"), std::string::npos) << t;
        }
        EXPECT_EQ(t.find("Groups:") != std::string::npos, effJac == 2);
        EXPECT_GT(st.solves, 0);
        char roots[400];
        FormatRootStatistics(s.sim, 0, roots, sizeof roots);
        const std::string r(roots);
        EXPECT_EQ(r.find("Details"), std::string::npos);  // no zero crossings
        char expected[100];
        const double perJacobian = effJac > 0 ? st.columnGroups : 4;
        SnprintfC(expected, sizeof expected, "    RHS calls for Jac:\t%.1f %%\n",
                      100.0 * st.jacobianEvaluations * perJacobian / st.residualCalls);
        EXPECT_EQ(r, expected);
        char* all = nullptr;
        ASSERT_GT(CollectStatisticsText(s.sim, &all), 0);
        EXPECT_EQ(std::string(all), t);
        std::free(all);
    }
}

TEST(BdfSolver, EquidistantOutputsLieOnTheOutputGrid) {
    Simulation s;
    CoupledModel(s.model, &s);
    s.settings.saveMode = 1;  // SaveMask 4
    s.settings.dtProtMin = 0.01;
    s.settings.tStopDefined = 0;
    std::vector<double> times;
    s.model.outputs = [&times](Call& c) {
        times.push_back(c.time());
        return 0;
    };
    s.Start();
    ASSERT_EQ(s.sim->settings.SaveMask, 4);
    times.clear();
    EXPECT_EQ(s.Advance(0.025, 0.1), 1);
    ASSERT_EQ(times.size(), 10u);
    for (size_t k = 0; k < times.size(); ++k) {
        SignedTickCount ticks;
        SignedTickCountFromTime(&ticks, 0.01 * static_cast<double>(k + 1), s.sim->settings.dtMin);
        EXPECT_EQ(times[k], SignedTickCountToTime(&ticks, s.sim->settings.dtMin)) << k;
    }
    EXPECT_EQ(s.part()->time, 0.1);  // the model time is restored after each output
}

TEST(BdfSolver, OutputIntervalIsCorrectedToTheTickGrid) {
    struct Case {
        double dtProtMin;
        bool belowDtMin, notMultiple;
        double corrected;
    } cases[] = {{0.0015, false, true, 0.0015}, {0.0001, true, false, 0.001}, {0.002, false, false, 0.002}};
    for (const Case& k : cases) {
        Simulation s;
        CoupledModel(s.model, &s);
        s.settings.saveMode = 1;
        s.settings.dtMin = 0.001;
        s.settings.dtProtMin = k.dtProtMin;
        s.Start();
        bool below = false, multiple = false;
        for (const kit::LoggedMessage& l : kit::Log()) {
            below = below || l.text ==
                                 "Warning: dtProtMin < dtMin for equidistant saving is not allowed! Using dtProtMin = "
                                 "dtMin = 0.001.";
            multiple = multiple || l.text.find("dtProtMin is not a multiple of dtMin!") != std::string::npos;
        }
        EXPECT_EQ(below, k.belowDtMin) << k.dtProtMin;
        EXPECT_EQ(multiple, k.notMultiple) << k.dtProtMin;
        EXPECT_EQ(s.sim->settings.dtProtMin, k.corrected);
        TickCount expected;
        TickCountFromTime(&expected, k.corrected, 0.001);
        EXPECT_TRUE(TickCountEqual(&s.solver()->header.outputIntervalTicks, &expected)) << k.dtProtMin;
    }
}

TEST(BdfSolver, EventLocationByInterpolationAdvancesThroughTimeEvents) {
    Simulation s;
    FixtureModel& m = s.model;
    m.sizes().nStates = 1;
    m.sizes().nSampleTimes = 1;
    m.layout().sampleTimes = {{0.0, 0.01}};
    m.derivatives = [](Call& c) {
        c.derivatives()[0] = 1.0;
        return 0;
    };
    s.settings.EventHandlingMode = 1;
    s.settings.tStopDefined = 0;
    s.Start();
    EXPECT_EQ(s.Advance(0.05, 0.1), 1);
    EXPECT_EQ(s.part()->time, 0.1);
    EXPECT_EQ(s.sim->statistics[0].timeEvents, 11);  // one per hit, with the hit at the start
    EXPECT_NEAR(s.States()[0], 0.1, 1e-9);
}

// The accepted step's derivatives land in the solver's own derivative vector,
// with and without event location by interpolation.
TEST(BdfSolver, AcceptedStepDerivativesReachTheSolverVector) {
    for (int mode : {0, 1}) {
        Simulation s;
        FixtureModel& m = s.model;
        m.sizes().nStates = 1;
        m.consistentInitialValues = [](Call& c) {
            c.states()[0] = 1.0;
            return 0;
        };
        m.derivatives = [](Call& c) {
            c.derivatives()[0] = -c.states()[0];
            return 0;
        };
        s.settings.EventHandlingMode = mode;
        s.settings.tStopDefined = 0;
        s.Start();
        ASSERT_EQ(s.Advance(0.1, 0.3), 1);
        const double x = N_VGetArrayPointer(s.solver()->stateVector)[0];
        EXPECT_NEAR(x, std::exp(-0.3), 1e-4) << "mode " << mode;
        EXPECT_EQ(s.part()->solverDerivatives[0], -x) << "mode " << mode;
    }
}

namespace {
// Two states with a minimum each and a maximum on the first (all exact);
// the model asserts x0 <= 0.5 and watches x0 > 0.5 as a zero crossing.
bool modelicaFailure = false;
void CallbackModel(FixtureModel& m) {
    m.sizes().nStates = 2;
    m.sizes().nRealVariables = 3;
    m.sizes().nIntVariables = 1;
    m.sizes().nStateDescriptors = 2;
    m.AddZeroCrossing(RelationGreater);
    StateDescriptor a{}, b{};
    for (std::int32_t& e : a.entries) e = -1;
    for (std::int32_t& e : b.entries) e = -1;
    a.entries[StateEntryIndex] = 0;
    a.entries[StateEntryMin] = 0;
    a.entries[StateEntryMax] = 2;
    a.entries[StateEntryMinExact] = a.entries[StateEntryMaxExact] = 0;
    b.entries[StateEntryIndex] = 1;
    b.entries[StateEntryMin] = 1;
    b.entries[StateEntryMinExact] = 0;
    m.layout().stateDescriptors = {a, b};
    m.initializeConstants = [](Call& c) {
        c.base.locals.reals[0] = -1.0;  // x0 >= -1
        c.base.locals.reals[1] = -2.0;  // x1 >= -2
        c.base.locals.reals[2] = 1.0;   // x0 <= 1
        c.base.locals.ints[0] = 1;
        return 0;
    };
    m.derivatives = [](Call& c) {
        if (modelicaFailure) ModelicaError("table out of range\n");
        const double x0 = c.states()[0];
        c.Relation(0, x0, 0.5);
        RuntimeAssert(x0 <= 0.5, "x0 beyond 0.5", &c.context);
        c.derivatives()[0] = 1.0;
        c.derivatives()[1] = -1.0;
        return 0;
    };
}
}  // namespace

TEST(BdfCallbacks, StateLimitsAssertRetryRootModesAndModelicaErrors) {
    Simulation s;
    CallbackModel(s.model);
    s.settings.tStopDefined = 0;
    s.Start();
    ASSERT_EQ(s.startResult, 1);
    void* data = s.mem()->rhsData;
    N_Vector y = N_VClone(s.solver()->stateVector), yd = N_VClone(y);
    double* x = N_VGetArrayPointer(y);
    RuntimeContext* base = BaseContext(s.sim);
    auto stored = [&]() -> std::string { return base->messageCount > 0 ? base->messages[base->newestMessage].text : ""; };
    struct Case {
        double x0, x1;
        int result;
        const char* warning;
    } cases[] = {
        // Exactly on the bounds passes; the assert fails only past the event,
        // so the evaluation without asserts decides.
        {1.0, -2.0, 0, ""},
        {-1.5, -3.0, 1, "t=0: The value -1.5 is below the minimum (-1) of the state x[0].\n"},
        {1.5, -3.0, 1, "t=0: The value -3 is below the minimum (-2) of the state x[1].\n"},
        {1.5, 0.0, 1, "t=0: The value 1.5 exceeds the maximum (1) of the state x[0].\n"},
    };
    for (const Case& k : cases) {
        ClearMessages(base);
        x[0] = k.x0;
        x[1] = k.x1;
        EXPECT_EQ(RhsCallback(0.0, y, yd, data), k.result) << k.x0;
        if (*k.warning != '\0') {
            EXPECT_EQ(stored(), k.warning) << k.x0;
        } else {
            EXPECT_EQ(stored().find("of the state"), std::string::npos) << k.x0;
        }
    }
    // A long state name is not cut: the warning is formatted in full.
    {
        std::string name(3000, 'n');
        char* own = s.part()->stateNames[0];
        s.part()->stateNames[0] = name.data();
        ClearMessages(base);
        x[0] = -1.5;
        x[1] = 0.0;
        EXPECT_EQ(RhsCallback(0.0, y, yd, data), 1);
        EXPECT_EQ(stored(), "t=0: The value -1.5 is below the minimum (-1) of the state " + name + ".\n");
        s.part()->stateNames[0] = own;
    }
    // With ignoreMinMax no limit applies.
    s.sim->settings.ignoreMinMax = 1;
    ClearMessages(base);
    x[0] = -1.5;
    x[1] = 0.0;
    EXPECT_EQ(RhsCallback(0.0, y, yd, data), 0);
    EXPECT_EQ(base->messageCount, 0);
    s.sim->settings.ignoreMinMax = 0;

    // Root modes 1 and 2 never evaluate the model.
    const int calls = s.model.Count("ComputeDerivatives");
    double gout[1] = {42.0};
    EXPECT_EQ(RootCallback(0.0, nullptr, gout, data, 1), 0);
    EXPECT_EQ(RootCallback(0.0, nullptr, gout, data, 2), 0);
    EXPECT_EQ(s.model.Count("ComputeDerivatives"), calls);
    EXPECT_EQ(gout[0], 42.0);

    // An error of the Modelica interface is unrecoverable; the root callback
    // still fills gout and counts its call.
    x[0] = 0.25;
    x[1] = 0.0;
    modelicaFailure = true;
    EXPECT_EQ(RhsCallback(0.0, y, yd, data), -1);
    const int rootCalls = s.sim->statistics[0].rootFunctionCalls;
    EXPECT_EQ(RootCallback(0.0, y, gout, data, 0), -1);
    EXPECT_EQ(s.sim->statistics[0].rootFunctionCalls, rootCalls + 1);
    EXPECT_NE(gout[0], 42.0);
    modelicaFailure = false;
    s.part()->context.modelicaErrorRaised = 0;
    N_VDestroy(y);
    N_VDestroy(yd);
}

namespace {
int terminationHookCalls = 0;
void CountTermination(SimulationInstance*) { ++terminationHookCalls; }
}  // namespace

TEST(SimulationApi, CreationSettingsAndTermination) {
    FixtureModel m;
    CoupledModel(m);
    m.sizes().nRealParameters = 1;
    m.layout().parameters = {{2.5, nullptr, ParameterReal}};
    m.Register();
    SimulationInstance* sim = reinterpret_cast<SimulationInstance*>(&m);
    const double values[2] = {1.0, 2.0};
    EXPECT_EQ(CreateSimulation(&sim, nullptr, 2, values, kit::RecordingLogger), -6);
    EXPECT_EQ(sim, nullptr);
    ASSERT_EQ(CreateSimulation(&sim, nullptr, 1, values, kit::RecordingLogger), 1);
    ASSERT_NE(sim, nullptr);
    EXPECT_EQ(sim->solvers[0]->ops.create, CreateBdfSolver);
    EXPECT_EQ(GetRealInputCount(0, sim), 0);
    EXPECT_TRUE(HasAllFlags(0x7, 0x5));
    EXPECT_FALSE(HasAllFlags(0x3, 0x5));

    SimulationSettings set = kit::TestSettings(3);
    EXPECT_EQ(ApplySettings(sim, &set), 1);
    EXPECT_EQ(sim->settings.SaveMask, 16);
    SetPartitionSolverHooks(0, sim, nullptr, nullptr, CountTermination, nullptr, nullptr);
    terminationHookCalls = 0;
    TerminateSimulation(sim);  // never started: no hook
    EXPECT_EQ(terminationHookCalls, 0);

    set = kit::TestSettings();
    ApplySettings(sim, &set);
    ASSERT_EQ(InitializeSimulation(sim), 1);
    EXPECT_EQ(sim->solvers[0]->started, 1);
    ApplySettings(sim, &set);
    ASSERT_EQ(kit::ExitInitialization(sim), 1);
    EXPECT_EQ(InitSolver(sim), 1);
    EXPECT_EQ(BdfAdvanceToCommunicationPoint(0, sim, 0.1), 1);
    EXPECT_EQ(TerminateSimulation(sim), 0);
    EXPECT_EQ(terminationHookCalls, 1);
    EXPECT_EQ(sim->solvers[0]->started, 0);
    FreeSimulation(sim);
    FreeSimulation(nullptr);
}

TEST(BdfSolver, AdamsModeIntegratesWithFunctionalIteration) {
    Simulation adams, bdf;
    for (Simulation* s : {&adams, &bdf}) {
        CoupledModel(s->model, s);
        s->settings.tStopDefined = 0;
    }
    adams.settings.mode = 0;
    adams.Start();
    bdf.Start();
    EXPECT_EQ(adams.mem()->lmm, CV_ADAMS);
    EXPECT_EQ(adams.mem()->iter, CV_FUNCTIONAL);
    ASSERT_EQ(adams.Advance(0.1, 0.5), 1);
    ASSERT_EQ(bdf.Advance(0.1, 0.5), 1);
    const std::vector<double> a = adams.States(), b = bdf.States();
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-3);
}

namespace {
// x' = cos(t) - x + 0.5 d, where the discrete d alternates at every hit of a
// sample time of period 0.05; every model call is counted and the model fails
// past kCallLimit, so that an advance that stops making progress ends with a
// failure instead of running forever.
constexpr int kCallLimit = 20000;
struct SampledRun {
    Simulation s;
    int calls = 0;
    explicit SampledRun(double tStop = 1.0, std::int32_t tStopDefined = 1) {
        FixtureModel& m = s.model;
        m.sizes().nStates = 1;
        m.sizes().nDiscreteInts = 1;
        m.sizes().nSampleTimes = 1;
        m.layout().sampleTimes = {{0.0, 0.05}};
        m.consistentInitialValues = [](Call& c) {
            c.states()[0] = 0.25;
            return 0;
        };
        m.derivatives = [this](Call& c) {
            if (++calls > kCallLimit) c.Fail("runaway advance");
            if (c.context.eventMode && c.own.sampleHits[0])
                c.own.discrete.ints[0] = static_cast<std::int32_t>(std::lround(c.time() / 0.05) % 2);
            c.derivatives()[0] = std::cos(c.time()) - c.states()[0] + 0.5 * c.own.discrete.ints[0];
            return 0;
        };
        s.settings.tStop = tStop;
        s.settings.tStopDefined = tStopDefined;
        s.Start();
    }
    // A time on the tick grid, as the sample hits are.
    double Tick(double t) const {
        TickCount ticks;
        TickCountFromTime(&ticks, t, s.sim->settings.dtMin);
        return TickCountToTime(&ticks, s.sim->settings.dtMin);
    }
    std::int32_t To(double tEnd) { return BdfAdvanceToCommunicationPoint(0, s.sim, tEnd); }
};

struct Trace {
    std::vector<std::int32_t> results;
    std::vector<double> times, states;
    int steps = 0, validSteps = 0, timeEvents = 0, calls = 0;
};

// Advances through targets; a zero-length request is repeated after each
// target listed in repeatAt (as an index into targets; -1 before the first).
Trace RunSampled(const std::vector<double>& targets, const std::vector<int>& repeatAt, double tStop = 1.0) {
    SampledRun r(tStop);
    Trace tr;
    EXPECT_EQ(r.s.startResult, 1);
    auto repeat = [&](int k) {
        for (int at : repeatAt)
            if (at == k) {
                const double now = r.s.part()->time;
                const int calls = r.calls, valid = r.s.sim->statistics[0].validSteps;
                const std::int32_t expected = r.s.solver()->header.status == 0 ? 0 : 1;
                EXPECT_EQ(r.To(now), expected) << "repeat at " << now;
                EXPECT_EQ(r.calls, calls) << "the model is not called, at " << now;
                EXPECT_EQ(r.s.sim->statistics[0].validSteps, valid);
                EXPECT_EQ(r.s.part()->time, now);
            }
    };
    repeat(-1);
    for (size_t k = 0; k < targets.size(); ++k) {
        const std::int32_t result = r.To(r.Tick(targets[k]));
        tr.results.push_back(result);
        tr.times.push_back(r.s.part()->time);
        tr.states.push_back(r.s.States()[0]);
        if (result < 0) break;
        repeat(static_cast<int>(k));
    }
    int steps = 0;
    CVodeGetNumSteps(r.s.mem(), &steps);
    tr.steps = steps;
    tr.validSteps = r.s.sim->statistics[0].validSteps;
    tr.timeEvents = r.s.sim->statistics[0].timeEvents;
    tr.calls = r.calls;
    return tr;
}
}  // namespace

// A zero-length advance (tEnd equal to the model time) returns at once and
// leaves nothing behind: the run continues bitwise as without it, whether it
// comes at the start, right after a time event (integrator just restarted),
// between sample hits, or after the final stop.
TEST(BdfAdvance, ZeroLengthAdvanceLeavesTheRunUnchanged) {
    const std::vector<double> targets = {0.025, 0.05, 0.075, 0.1, 0.125, 0.15, 0.2};
    const Trace plain = RunSampled(targets, {});
    ASSERT_EQ(plain.results, std::vector<std::int32_t>(targets.size(), 1));
    const Trace repeated = RunSampled(targets, {-1, 0, 1, 3, 4, 6});
    EXPECT_EQ(repeated.results, plain.results);
    EXPECT_EQ(repeated.times, plain.times);    // bitwise
    EXPECT_EQ(repeated.states, plain.states);  // bitwise
    EXPECT_EQ(repeated.steps, plain.steps);
    EXPECT_EQ(repeated.validSteps, plain.validSteps);
    EXPECT_EQ(repeated.timeEvents, plain.timeEvents);
    EXPECT_EQ(repeated.calls, plain.calls);

    // At the stop time the simulation is finished: a repeat answers 0 again.
    const Trace finished = RunSampled({0.1, 0.2}, {1}, 0.2);
    EXPECT_EQ(finished.results, (std::vector<std::int32_t>{1, 0}));
}

// Communication points just off the model time or a sample instant end in a
// bounded number of model calls: one ulp behind the model time is refused by
// the integrator (and the run continues as before on the next valid request);
// one ulp before or after a sample instant still hits the sample exactly once.
TEST(BdfAdvance, CommunicationPointsNearTheModelTimeOrASampleEnd) {
    const std::vector<double> targets = {0.05, 0.1, 0.125, 0.2};
    const Trace plain = RunSampled(targets, {});
    for (const int at : {1, 2}) {  // right after a time event, between hits
        SampledRun r;
        for (int k = 0; k <= at; ++k) ASSERT_EQ(r.To(r.Tick(targets[k])), 1);
        const double now = r.s.part()->time;
        kit::ClearLog();
        EXPECT_EQ(r.To(std::nextafter(now, 0.0)), -1) << now;
        EXPECT_TRUE(kit::Logged("Error", "Function: CVode\n")) << now;
        EXPECT_EQ(r.s.part()->time, now);
        for (size_t k = static_cast<size_t>(at) + 1; k < targets.size(); ++k) EXPECT_EQ(r.To(r.Tick(targets[k])), 1);
        EXPECT_EQ(r.s.States()[0], plain.states.back()) << now;
    }
    for (const double direction : {0.0, 1.0}) {
        SampledRun r;
        const double sample = r.Tick(0.1), beside = std::nextafter(sample, direction);
        ASSERT_EQ(r.To(r.Tick(0.05)), 1);
        EXPECT_EQ(r.To(beside), 1);
        EXPECT_EQ(r.s.part()->time, beside);
        EXPECT_EQ(r.To(r.Tick(0.2)), 1);
        EXPECT_LT(r.calls, kCallLimit);
        EXPECT_EQ(r.s.sim->statistics[0].timeEvents, plain.timeEvents) << direction;
        EXPECT_NEAR(r.s.States()[0], plain.states.back(), 1e-6);
    }
}

// After the stop time nothing is integrated any more; an integrator that
// cannot leave the current time, or a stop time at the current time, ends
// the advance with an error instead of looping.
TEST(BdfAdvance, FinishedOrStalledAdvancesEndAtOnce) {
    {
        SampledRun r(0.1);
        ASSERT_EQ(r.To(r.Tick(0.1)), 0);
        const int calls = r.calls;
        EXPECT_EQ(r.To(r.Tick(0.2)), 0);
        EXPECT_EQ(r.calls, calls);
        EXPECT_EQ(r.s.part()->time, r.Tick(0.1));
    }
    {
        // The integrator, restarted at t0 and asked for the stop time t0,
        // returns it without stepping; the next advance runs as usual.
        SampledRun r;
        ASSERT_EQ(r.To(r.Tick(0.1)), 1);
        double t = r.s.part()->time;
        const double from = t;
        CVodeSetStopTime(r.s.mem(), t);
        EXPECT_EQ(CVode(r.s.mem(), t, r.s.solver()->stateVector, &t, CV_ONE_STEP_TSTOP),
                  CV_TSTOP_RETURN);
        EXPECT_EQ(t, from);
        EXPECT_EQ(r.To(r.Tick(0.2)), 1);
        EXPECT_LT(r.calls, kCallLimit);
    }
    {
        // A next time event that was never moved past the current time.
        SampledRun r(1.0, 0);
        ASSERT_EQ(r.To(r.Tick(0.1)), 1);
        r.s.solver()->header.nextTimeEvent = r.s.part()->time;
        kit::ClearLog();
        const int calls = r.calls;
        EXPECT_EQ(BdfAdvance(0, r.s.sim, 0, 1.0), -1);
        EXPECT_TRUE(kit::Logged("CVODE Error", "cannot advance from t = 0.1"));
        EXPECT_EQ(r.calls, calls);
    }
}

// ---- the accepted step after the root functions at its end ----

namespace {

// What a run shows: status, final states, the counters, the messages logged
// and, at every accepted step, the time and the derivatives the model left.
struct ObservedRun {
    std::int32_t status = 0;
    std::vector<double> states, accepted;
    std::vector<std::string> logged;
    long long residualCalls = 0, rootFunctionCalls = 0, validSteps = 0, stateEvents = 0, jacobians = 0;
    int derivativeCalls = 0;
};

// What the model does besides: nothing, a message from 0.6 s on, a terminate
// request from 0.6 s on, or equidistant outputs (model calls between the root
// functions and the accepted step).
enum class Says { Nothing, MessageLate, TerminatesLate, EquidistantOutputs };

// The coupled model with a crossing that fires once; asserts traced makes every
// accepted step evaluate the model itself, the sequence to compare with.
ObservedRun RunWithCrossing(Says says, bool traceAsserts) {
    Simulation s;
    CoupledModel(s.model, &s);
    FixtureModel& m = s.model;
    m.sizes().nDiscreteInts = 1;
    m.AddZeroCrossing(RelationGreater);
    m.derivatives = [says](Call& c) {
        const double* x = c.states();
        double* d = c.derivatives();
        d[0] = -2.0 * x[0] + x[1];
        d[1] = x[0] - 2.0 * x[1] + x[2] * x[2];
        d[2] = -100.0 * (x[2] - std::cos(c.time()));
        d[3] = x[2] - x[3] + (c.own.discrete.ints[0] ? 0.5 : 0.0);
        c.own.discrete.ints[0] = c.Relation(0, x[3], 0.3) ? 1 : 0;
        if (says == Says::MessageLate && c.time() > 0.6) ModelicaFormatMessage("late at %.17g", c.time());
        if (says == Says::TerminatesLate && c.time() > 0.6) c.Terminate("late");
        return 0;
    };
    ObservedRun o;
    m.validStep = [&o](Call& c) {
        o.accepted.push_back(c.time());
        for (int k = 0; k < 4; ++k) o.accepted.push_back(c.own.derivatives[k]);
        return 0;
    };
    s.settings.tStopDefined = 0;
    s.settings.assertTraceOn = traceAsserts ? 1 : 0;
    if (says == Says::EquidistantOutputs) {
        s.settings.saveMode = 1;
        s.settings.dtProtMin = 0.001;
    }
    s.Start();
    EXPECT_EQ(s.startResult, 1);
    m.trace.clear();
    o.status = s.Advance(0.05, 1.0);
    o.states = s.States();
    for (const kit::LoggedMessage& l : kit::Log()) o.logged.push_back(l.category + ": " + l.text);
    const SolverStatistics& st = s.sim->statistics[0];
    o.residualCalls = st.residualCalls;
    o.rootFunctionCalls = st.rootFunctionCalls;
    o.validSteps = st.validSteps;
    o.stateEvents = st.stateEvents;
    o.jacobians = st.jacobianEvaluations;
    o.derivativeCalls = m.Count("ComputeDerivatives");
    return o;
}

}  // namespace

// The root functions evaluate the model at every step's end; the accepted step
// that follows at the same point takes that evaluation instead of repeating it,
// unless it said something or asked to terminate: everything a run shows stays
// bit for bit as when every accepted step evaluates.
TEST(BdfSolver, AcceptedStepTakesTheRootFunctionsEvaluationWithTheSameResults) {
    for (Says says : {Says::Nothing, Says::MessageLate, Says::TerminatesLate, Says::EquidistantOutputs}) {
        SCOPED_TRACE(static_cast<int>(says));
        const ObservedRun reused = RunWithCrossing(says, false);
        const ObservedRun evaluated = RunWithCrossing(says, true);
        EXPECT_EQ(reused.status, says == Says::TerminatesLate ? 2 : 1);
        EXPECT_EQ(reused.status, evaluated.status);
        EXPECT_EQ(reused.states, evaluated.states);   // exact: the same doubles
        EXPECT_EQ(reused.accepted, evaluated.accepted);
        EXPECT_EQ(reused.logged, evaluated.logged);
        EXPECT_EQ(reused.residualCalls, evaluated.residualCalls);
        EXPECT_EQ(reused.rootFunctionCalls, evaluated.rootFunctionCalls);
        EXPECT_EQ(reused.validSteps, evaluated.validSteps);
        EXPECT_EQ(reused.stateEvents, evaluated.stateEvents);
        EXPECT_EQ(reused.jacobians, evaluated.jacobians);
        EXPECT_EQ(reused.stateEvents, 1);
        if (says == Says::MessageLate) {
            bool late = false;
            for (const std::string& l : reused.logged) late = late || l.find("late at") != std::string::npos;
            EXPECT_TRUE(late);
        }
        // Without outputs between, most accepted steps are one model call fewer.
        if (says != Says::EquidistantOutputs) {
            EXPECT_GT(evaluated.derivativeCalls - reused.derivativeCalls, reused.validSteps / 2);
        }
    }
}
