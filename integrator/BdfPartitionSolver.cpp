// The BDF partition solver: creation, solver-init, start (integrator set-up
// with linear solver and Jacobian by effJac) and destruction.
#include "integrator/BdfPartitionSolver.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <nvector/nvector_serial.h>

#include "driver/DriverSupport.h"
#include "driver/ResultFiles.h"
#include "driver/SampleTimes.h"
#include "integrator/CVDense.h"
#include "integrator/CVSparse.h"
#include "integrator/CVode.h"
#include "integrator/DifferenceQuotientJacobian.h"
#include "integrator/JacobianColumnGroups.h"
#include "runtime/NumericUtilities.h"

// Builds, resets and destroys the integrator of one partition behind the PartitionSolver operation
// table. CreateBdfSolver allocates the record and its vectors and points the partition's states
// and derivatives into them. ResetBdfSolver zeroes these for a run, and InitBdfSolver then makes
// the integrator from the current settings, with tolerances, callbacks, linear solver, root
// finding and event times. Stepping itself is passed on to BdfAdvance. The vectors share one
// context, made on the first call here and kept.
SUNContext BdfVectorContext() {
    static SUNContext context = [] {
        SUNContext c = nullptr;
        SUNContext_Create(nullptr, &c);
        return c;
    }();
    return context;
}

namespace {

constexpr const char* kWarningCategory = "CVODE Warning";
constexpr const char* kErrorCategory = "CVODE Error";

// A partition without states still gets one dummy state, so that vectors, pattern and integrator
// never have length 0.
int StateCount(SimulationInstance* instance, int partition) {
    const int n = OwnPartition(instance, partition)->sizes.nStates;
    return n > 0 ? n : 1;
}

void DestroyVector(N_Vector* v) {
    if (*v != nullptr) N_VDestroy(*v);
    *v = nullptr;
}

// The callback data hangs on the integrator, so it has to go first: after CVodeDestroy there is no
// way left to reach it.
void FreeIntegrator(BdfPartitionSolver* s) {
    if (s->integrator == nullptr) return;
    std::free(s->integrator->rhsData);
    s->integrator->rhsData = nullptr;
    CVodeDestroy(&s->integrator);
}

// The start fails: the reason and the failing call go to the logger.
std::int32_t StartFailed(SimulationInstance* instance, int partition, const char* what, int code) {
    RuntimeContext* base = BaseContext(instance);
    FlushMessages(base);
    DriverLogFormat(base, DriverMessageError, kErrorCategory, "The solver could not be set up: %s failed (%d).", what,
                    code);
    instance->solvers[partition]->status = SolverStatusInitFailed;
    return SolverStatusInitFailed;
}

// Jacobian kind and linear solver by effJac; 0, or the failing call's code with *what set.
int AttachLinearSolver(BdfPartitionSolver* s, int partition, SimulationInstance* instance, int n, const char** what) {
    IntegratorMemory* mem = s->integrator;
    const int effJac = instance->settings.effJac;
    SolverStatistics& stats = instance->statistics[partition];
    if (effJac == 0) {
        int r = CVDense(mem, n);
        if (r != 0) return *what = "CVDense", r;
        r = CVDenseSetJacFn(mem, DenseJacobianCallback, mem);
        if (r != 0) return *what = "CVDenseSetJacFn", r;
        return 0;
    }
    // The product is formed as size_t because n * n leaves the range of a 32-bit int above 46340
    // states.
    const size_t nn = static_cast<size_t>(n) * static_cast<size_t>(n);
    unsigned char* pattern = static_cast<unsigned char*>(std::calloc(nn, 1));
    if (pattern == nullptr) return *what = "the pattern allocation", -4;
    // The column groups belong to the solver record: a later start reuses them and
    // DestroyBdfSolver frees them. The pattern, by contrast, is needed only while the groups are
    // built.
    if (s->columnGroups == nullptr)
        s->columnGroups = static_cast<JacobianColumnGroups*>(std::calloc(1, sizeof(JacobianColumnGroups)));
    if (s->columnGroups == nullptr) {
        std::free(pattern);
        return *what = "the column-group allocation", -4;
    }
    // A single state, real or dummy, needs no question to the model: its 1 by 1 pattern is simply
    // full.
    if (n == 1) {
        pattern[0] = 1;
    } else {
        JacobianPatternFunction fill = InterfaceOf(instance, partition).JacobianSparsityPattern;
        if (fill != nullptr) {
            fill(&instance->handles[partition], &instance->workspace, reinterpret_cast<char*>(pattern));
            ResetCallMemory(instance);
        }
    }
    int r = 0;
    if (effJac == 2) {
        if ((r = CVSparse(mem, n)) != 0) {
            *what = "CVSparse";
        } else {
            // The record is in place once CVSparse has succeeded. The calls below complete it in
            // order, groups before column map before structure copy, and the callback is set last;
            // the first nonzero code ends the chain.
            auto* sparse = static_cast<CVSparseMemory*>(mem->linearSolverData);
            if ((r = BuildColumnGroups(sparse, s->columnGroups, pattern, n, &stats.columnGroups)) != 0)
                *what = "BuildColumnGroups";
            else if ((r = CVSparseBuildColumnMap(sparse)) != 0)
                *what = "CVSparseBuildColumnMap";
            else {
                CVSparseCopyStructure(sparse);
                if ((r = CVSparseSetJacFn(mem, SparseJacobianCallback, mem)) != 0) *what = "CVSparseSetJacFn";
            }
        }
    } else {
        // For the remaining effJac values the matrix stays dense and only the grouping of columns
        // is wanted. BuildColumnGroups needs a sparse record to work on, so a temporary one is
        // created and freed again, whether the grouping succeeded or not.
        CVSparseMemory* scratch = nullptr;
        if ((r = CreateSparseSolverRecord(&scratch, n)) != 0) {
            *what = "CreateSparseSolverRecord";
        } else {
            r = BuildColumnGroups(scratch, s->columnGroups, pattern, n, &stats.columnGroups);
            FreeSparseSolverRecord(&scratch);
            if (r != 0)
                *what = "BuildColumnGroups";
            else if ((r = CVDense(mem, n)) != 0)
                *what = "CVDense";
            else if ((r = CVDenseSetJacFn(mem, GroupedDenseJacobianCallback, mem)) != 0)
                *what = "CVDenseSetJacFn";
        }
    }
    std::free(pattern);
    return r;
}

}  // namespace

// Allocates what depends only on the model's sizes; the integrator is made later by InitBdfSolver,
// since it depends on the settings. Returns null when an allocation fails.
PartitionSolver* CreateBdfSolver(int partition, SimulationInstance* instance, std::int32_t methodCode) {
    // Zeroed memory is what lets DestroyBdfSolver clean up a half-built record: whatever was not
    // reached is null.
    auto* s = static_cast<BdfPartitionSolver*>(std::calloc(1, sizeof(BdfPartitionSolver)));
    if (s == nullptr) return nullptr;
    PartitionSolver& h = s->header;
    h.ops.create = CreateBdfSolver;
    h.ops.init = ResetBdfSolver;
    h.ops.start = InitBdfSolver;
    h.ops.prepareSampleTimes = BdfSetupSampleTimes;
    h.ops.advance = BdfAdvanceToCommunicationPoint;
    h.ops.destroy = DestroyBdfSolver;
    h.methodCode = methodCode;
    h.started = 0;
    h.eventIterationAtStart = 1;

    PartitionInstance* part = OwnPartition(instance, partition);
    const int n = StateCount(instance, partition);
    SUNContext ctx = BdfVectorContext();
    bool ok = ctx != nullptr;
    if (ok) {
        s->stateVector = N_VNew_Serial(n, ctx);
        s->derivativeVector = N_VNew_Serial(n, ctx);
        s->absTolVector = N_VNew_Serial(n, ctx);
        ok = s->stateVector && s->derivativeVector && s->absTolVector;
        for (N_Vector& v : s->workVectors) ok = ok && (v = N_VNew_Serial(n, ctx)) != nullptr;
        for (N_Vector& v : s->extraVectors) ok = ok && (v = N_VNew_Serial(n, ctx)) != nullptr;
    }
    // With 3 sample times 4 entries are allocated, of which ResetBdfSolver uses 4 in partition 0
    // when a stop time is defined and 3 otherwise.
    const int counters = part->sizes.nSampleTimes + 1;
    h.sampleCounterCount = counters;
    h.periodTicks = static_cast<TickCount*>(std::calloc(counters, sizeof(TickCount)));
    h.ticksToNextHit = static_cast<TickCount*>(std::calloc(counters, sizeof(TickCount)));
    ok = ok && h.periodTicks && h.ticksToNextHit;
    if (!ok) {
        // The partition's pointers are set only after this test, so a failed creation leaves them
        // as they were.
        DestroyBdfSolver(&s->header);
        return nullptr;
    }
    // The partition reads its states and derivatives here from now on: zero
    // until set, as every record, never what the allocator left.
    N_VConst(0.0, s->stateVector);
    N_VConst(0.0, s->derivativeVector);
    // Kept because the vector's data pointer can be redirected: ResetBdfSolver and
    // DestroyBdfSolver put this array back.
    s->ownStateData = N_VGetArrayPointer(s->stateVector);
    part->states = s->ownStateData;
    part->derivatives = N_VGetArrayPointer(s->derivativeVector);
    N_VConst(0.0, s->extraVectors[2]);
    instance->statistics[partition].bdfWork[2] = N_VGetArrayPointer(s->extraVectors[2]);
    return &s->header;
}

// Returns the solver to the start of a run without allocating anything itself. State values
// written before this call are lost, so initial values have to be set after it.
std::int32_t ResetBdfSolver(int partition, SimulationInstance* instance) {
    BdfPartitionSolver* s = BdfSolverOf(instance, partition);
    PartitionSolver& h = s->header;
    PartitionInstance* part = OwnPartition(instance, partition);
    const SimulationSettings& set = instance->settings;
    int counters = part->sizes.nSampleTimes + ((partition == 0 && set.tStopDefined) ? 1 : 0);
    // The counter arrays hold one entry per sample time plus one for the stop time.
    if (counters > part->sizes.nSampleTimes + 1) counters = part->sizes.nSampleTimes + 1;
    h.sampleCounterCount = counters;
    h.discreteStateEvent = 0;
    h.time = set.tStart;
    N_VSetArrayPointer(s->ownStateData, s->stateVector);
    part->states = s->ownStateData;
    part->derivatives = N_VGetArrayPointer(s->derivativeVector);
    part->solverDerivatives = part->derivatives;
    N_VConst(0.0, s->stateVector);
    N_VConst(0.0, s->derivativeVector);
    // The hook runs only at the first reset of a record, as nothing here clears started again.
    if (!h.started) {
        h.started = 1;
        if (h.ops.startedHook != nullptr) h.ops.startedHook(partition, instance);
    }
    return 1;
}

// Can be called again, since the previous integrator is freed first. Returns 1, or
// SolverStatusInitFailed with the reason logged. When a step after CVodeMalloc fails, the partly
// set-up integrator stays in the record until the next start or the destruction frees it.
std::int32_t InitBdfSolver(int partition, SimulationInstance* instance) {
    BdfPartitionSolver* s = BdfSolverOf(instance, partition);
    PartitionSolver& h = s->header;
    PartitionInstance* part = OwnPartition(instance, partition);
    SimulationSettings& set = instance->settings;
    RuntimeContext* base = BaseContext(instance);
    const int n = StateCount(instance, partition);

    h.phase = BdfPhaseStarted;
    h.relTol = set.relTol;
    h.absTol = set.absTol;
    // Each state starts with the common tolerance, and the loop replaces it where a descriptor row
    // names a real local variable. With absTol 1e-6 and a row for state 2 naming variable 7, entry
    // 2 becomes locals.reals[7]. A variable of -1 means no tolerance of its own, and indices out
    // of range are passed over.
    N_VConst(set.absTol, s->absTolVector);
    const StateDescriptor* rows = InterfaceOf(instance, partition).StateDescriptorTable;
    double* absTol = N_VGetArrayPointer(s->absTolVector);
    for (int r = 0; rows != nullptr && r < part->sizes.nStateDescriptors; ++r) {
        const int var = rows[r].entries[StateEntryAbsTol];
        const int state = rows[r].entries[StateEntryIndex];
        if (var == -1) continue;
        if (state >= 0 && state < n && var >= 0 && var < part->sizes.nRealVariables)
            absTol[state] = part->locals.reals[var];
    }

    FreeIntegrator(s);
    // Without its copies the accepted step simply always evaluates.
    PrepareStepEndEvaluation(&s->stepEnd, part->sizes.nStates, part->sizes.nRealInputs);
    // Mode 1 pairs BDF with Newton iteration; other values select Adams with functional iteration.
    const bool bdf = set.mode == 1;
    s->integrator = CVodeCreate(bdf ? CV_BDF : CV_ADAMS, bdf ? CV_NEWTON : CV_FUNCTIONAL, set.maxOrder);
    if (s->integrator == nullptr) return StartFailed(instance, partition, "CVodeCreate", CV_MEM_FAIL);
    IntegratorMemory* mem = s->integrator;

    // Until the integrator takes over this block below, each failure has to free it by hand.
    auto* data = static_cast<PartitionCallbackData*>(std::calloc(1, sizeof(PartitionCallbackData)));
    if (data == nullptr) {
        CVodeDestroy(&s->integrator);
        return StartFailed(instance, partition, "the callback data allocation", CV_MEM_FAIL);
    }
    data->simulation = instance;
    data->handle = &instance->handles[partition];
    // The error handler first, so that every later failure reaches the logger.
    int r = CVodeSetErrHandlerFn(mem, IntegratorErrorHandler, data);
    if (r != CV_SUCCESS) {
        std::free(data);
        CVodeDestroy(&s->integrator);
        return StartFailed(instance, partition, "CVodeSetErrHandlerFn", r);
    }
    r = CVodeMalloc(mem, RhsCallback, set.tStart, s->stateVector, CV_SV, h.relTol, s->absTolVector);
    if (r != CV_SUCCESS) {
        std::free(data);
        CVodeDestroy(&s->integrator);
        return StartFailed(instance, partition, "CVodeMalloc", r);
    }
    mem->rhsData = data;  // owned from here on: freed with the integrator
    auto check = [&](int code, const char* what) {
        if (code == 0) return true;
        StartFailed(instance, partition, what, code);
        return false;
    };
    if (!check(CVodeSetMaxStepsBetweenJac(mem, set.maxStepNumberBetweenJacobianEvaluations),
               "CVodeSetMaxStepsBetweenJac"))
        return SolverStatusInitFailed;

    if (set.parJac) {
        DriverLog(base, DriverMessageWarning, kWarningCategory,
                  "The Jacobian will not be computed in parallel because OpenMP is not available.");
        set.parJac = 0;
    }
    const char* what = "";
    if (!check(AttachLinearSolver(s, partition, instance, n, &what), what)) return SolverStatusInitFailed;
    if (!check(CVodeSetFdata(mem, data), "CVodeSetFdata")) return SolverStatusInitFailed;

    if (set.zeros == 1) {
        const int count = part->sizes.nZeroCrossings;
        if (!check(CVodeRootInit(mem, count, RootCallback, data), "CVodeRootInit") ||
            !check(CVodeSetRootSigns(mem, part->zeroCrossings.oldSign), "CVodeSetRootSigns") ||
            !check(CVodeSetHysteresis(mem, set.hysteresis), "CVodeSetHysteresis") ||
            !check(CVodeSetEpsilon(mem, set.epsilon), "CVodeSetEpsilon"))
            return SolverStatusInitFailed;
    }
    base->initialPhase = 0;
    // dtMin bounds the step from below only with limitdtMin set; it is still the unit of the tick
    // counts and the first step size further down.
    if (set.limitdtMin && !check(CVodeSetMinStep(mem, set.dtMin), "CVodeSetMinStep")) return SolverStatusInitFailed;
    // A negative limit turns off CVODE's warnings about steps too small to change t.
    if (!check(CVodeSetMaxHnilWarns(mem, -1), "CVodeSetMaxHnilWarns") ||
        !check(CVodeSetMaxStep(mem, set.dtMax), "CVodeSetMaxStep") ||
        !check(CVodeSetMaxErrTestFails(mem, 12), "CVodeSetMaxErrTestFails"))
        return SolverStatusInitFailed;

    // Times are turned into counts of dtMin: a tStart of 0.5 with dtMin 0.125 is 4 ticks. Without
    // a stop time, or with one before the start, the ticks to stop get the largest count.
    SignedTickCountFromTime(&h.nextEventTicks, set.tStart, set.dtMin);
    if (set.tStopDefined && set.tStop >= set.tStart)
        TickCountFromTime(&h.ticksToStop, set.tStop - set.tStart, set.dtMin);
    else
        TickCountSetMax(&h.ticksToStop);

    h.timeEvent = 1;
    // Both times start out beyond any event. After scheduling, the earlier one becomes the stop
    // time, so that the integrator does not step across an event: 0.5 and 1e300 give 0.5.
    h.nextTimeEvent = 1e300;
    h.nextClockTick = 1e300;
    ScheduleNextTimeEvent(partition, instance, set.tStart);
    h.stopTime = h.nextTimeEvent < h.nextClockTick ? h.nextTimeEvent : h.nextClockTick;
    if (!check(CVodeSetStopTime(mem, h.stopTime), "CVodeSetStopTime") ||
        !check(CVodeSetInitStep(mem, set.dtMin), "CVodeSetInitStep"))
        return SolverStatusInitFailed;
    h.lastOutputTime = set.tStart;

    if (set.SaveMask & 4) {
        if (set.dtMin > set.dtProtMin) {
            // The message is built in two passes: the first puts in the number of digits, so 3
            // digits turn %%.%df into %.3f, and the second prints dtMin with that.
            char format[160];
            std::snprintf(format, sizeof format,
                          "Warning: dtProtMin < dtMin for equidistant saving is not allowed! Using dtProtMin = dtMin = "
                          "%%.%df.",
                          DecimalDigits(set.dtMin));
            DriverLogFormat(base, DriverMessageWarning, kWarningCategory, format, set.dtMin);
            set.dtProtMin = set.dtMin;
        }
        // A remainder of rounding size is taken as zero: 0.25 over 0.125 leaves none, while 0.3
        // over 0.125 leaves 0.05 and gives the warning.
        if (AbsRemainder(set.dtProtMin, set.dtMin) > set.dtProtMin * 2.220446049250313e-16)
            DriverLog(base, DriverMessageWarning, kWarningCategory,
                      "\nWarning: dtProtMin is not a multiple of dtMin!\nThe solver will adjust dtProtMin "
                      "automatically.\n\n");
        TickCountFromTime(&h.outputIntervalTicks, set.dtProtMin, set.dtMin);
        // The first saving point lies one interval after the start: with tStart 0, dtMin 0.125 and
        // dtProtMin 0.25 it is tick 0 + 2 = 2.
        SignedTickCountFromTime(&h.nextOutputTicks, set.tStart, set.dtMin);
        SignedTickCountAdd(&h.nextOutputTicks, &h.outputIntervalTicks);
        h.lastOutputTime = SignedTickCountToTime(&h.nextOutputTicks, set.dtMin);
    }
    if (!check(CVodeSetUserSerialization(mem, NoUserStateWrite, NoUserStateRead, NoUserStateSize, instance),
               "CVodeSetUserSerialization"))
        return SolverStatusInitFailed;
    return 1;
}

std::int32_t BdfSetupSampleTimes(int partition, SimulationInstance* instance) {
    return SetupSampleTimes(partition, instance);
}

std::int32_t BdfAdvanceToCommunicationPoint(int partition, SimulationInstance* instance, double tEnd) {
    return BdfAdvance(partition, instance, 1, tEnd);
}

// Copes with a record at any stage of construction, which CreateBdfSolver relies on when it fails.
// The cast needs header to be the first member, as its address is what callers hold.
void DestroyBdfSolver(PartitionSolver* solver) {
    if (solver == nullptr) return;
    auto* s = reinterpret_cast<BdfPartitionSolver*>(solver);
    if (s->columnGroups != nullptr) {
        FreeJacobianColumnGroups(s->columnGroups);
        std::free(s->columnGroups);
        s->columnGroups = nullptr;
    }
    FreeStepEndEvaluation(&s->stepEnd);
    // N_VDestroy frees the array the vector points to when the vector owns its data, so its own
    // array has to be put back first; otherwise a foreign array would be freed and the own one
    // lost.
    if (s->stateVector != nullptr && s->ownStateData != nullptr) N_VSetArrayPointer(s->ownStateData, s->stateVector);
    DestroyVector(&s->stateVector);
    DestroyVector(&s->derivativeVector);
    DestroyVector(&s->absTolVector);
    for (N_Vector& v : s->workVectors) DestroyVector(&v);
    for (N_Vector& v : s->extraVectors) DestroyVector(&v);
    std::free(s->header.periodTicks);
    std::free(s->header.ticksToNextHit);
    FreeIntegrator(s);
    std::free(s);
}

// These three stubs report success and write nothing, as this solver adds no data of its own to
// the integrator's serialisation.
int NoUserStateWrite(void*, char**) { return 0; }
int NoUserStateRead(void*, char**, std::size_t) { return 0; }
int NoUserStateSize(void*) { return 0; }
