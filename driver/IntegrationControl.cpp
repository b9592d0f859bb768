/*
 * Takes a partition from solved initial values into integration, evaluates its outputs by occasion
 * and terminates it at the end. The start compares discrete values and zero-crossing signs with
 * stored references, runs an event iteration if something changed, then starts the solver and
 * writes the first outputs. Progress and failure are kept in solver->status, while mode and event
 * flags are split between the partition's own context and the base context. Termination resets
 * string memory that the partitions share, so it renews the strings of all of them.
 */
#include "driver/IntegrationControl.h"

#include <cstdio>

#include "clocks/ClockInference.h"
#include "driver/DelayBuffer.h"
#include "driver/DriverSupport.h"
#include "driver/EventIteration.h"
#include "driver/PartitionInitialization.h"
#include "driver/SampleTimes.h"
#include "driver/ValueStores.h"
#include "driver/ZeroCrossings.h"
#include "runtime/RuntimeAssert.h"

namespace {

// Reports to the base context, stores the status and hands it back for the caller's return. A null
// text skips the report, a null solver the store.
std::int32_t FailStart(PartitionSolver* solver, RuntimeContext* base, const char* text,
                       std::int32_t status) {
    if (text) DriverReportError(base, "Solver Error", text);
    if (solver) solver->status = status;
    return status;
}

// After a reset of the string memory the pool-backed strings point at fresh
// empty buffers of capacity 0, never into released pool space.
void RenewPoolStrings(SimulationInstance* instance) {
    ModelWorkspace* w = &instance->workspace;
    const std::int32_t n = BasePartition(instance)->sizes.nPartitions;
    // All partitions are walked, not just the terminated one, because their strings come from the
    // one workspace and a reset takes the memory of all of them.
    for (std::int32_t k = 0; k < n; ++k) {
        PartitionInstance* p = OwnPartition(instance, k);
        const ModelSizes& s = p->sizes;
        struct {
            ValueStore* store;
            std::int32_t count;
        } stores[] = {{&p->locals, s.nStringVariables},
                      {&p->discrete, s.nDiscreteStrings},
                      {&p->pre, s.nDiscreteStrings},
                      {&p->delayed, s.nExchangeStrings}};
        for (auto& entry : stores) {
            for (std::int32_t i = 0; entry.store->strings && i < entry.count; ++i) {
                entry.store->strings[i] = nullptr;
                entry.store->capacities[i] = 0;
            }
            MakePoolStringsEmpty(w, entry.store, entry.count);
        }
    }
}

}  // namespace

// Expects that RunInitialEquations has returned 1. The local change collects reasons for an event
// iteration: discrete values that differ from pre, a termination request, reinitialised states or
// a finished clock inference.
std::int32_t StartPartitionIntegration(int k, SimulationInstance* instance) {
    PartitionInstance* p = OwnPartition(instance, k);
    PartitionSolver* solver = SolverOf(instance, k);
    PartitionSolver* solver0 = SolverOf(instance, 0);
    RuntimeContext& c = p->context;
    RuntimeContext* base = BaseContext(instance);
    PartitionInstance* base0 = BasePartition(instance);
    const ModelInterface& mi = InterfaceOf(instance, k);
    ModelWorkspace* w = &instance->workspace;
    const SimulationSettings& set = instance->settings;
    const ModelSizes& s = p->sizes;
    SolverStatistics& st = instance->statistics[k];
    // For k == 0 solver and solver0 are the same, so this check also covers the later uses of
    // solver0 without a null test.
    if (!solver) return SolverStatusInitFailed;

    // 1.
    bool change = DiscreteValuesChanged(p, set.relTol, set.absTol);
    // The request does not cut the start short. The event iteration may overwrite the status set
    // here, which is why step 14 tests the flag again and sets the status once more.
    if (c.terminateRequested) {
        change = true;
        solver->terminate = 1;
        solver->status = SolverStatusTerminate;
    }
    ResetCallMemory(instance);
    if (c.statesReinitialised) {
        c.statesReinitialised = 0;
        change = true;
    }
    // 2.
    const std::int32_t nPartitions = base0->sizes.nPartitions;
    // Clock inference covers the whole instance, so it runs from partition 0 alone and is skipped
    // with a single partition. Solver-driven sub-partitions are then brought as far as
    // InitializePartition; RunPartitionToStart holds the two stages they still need.
    if (k == 0 && nPartitions > 1) {
        if (mi.ClockInferencePrologue) CallModelSlot(instance, 0, mi.ClockInferencePrologue);
        if (RunClockInference(&instance->handles[0], w) == -3) {
            if (solver0) solver0->status = SolverStatusInitFailed;
            return SolverStatusInitFailed;
        }
        if (mi.ClockInferenceEpilogue) CallModelSlot(instance, 0, mi.ClockInferenceEpilogue);
        bool failed = RecreatePartitionSolvers(instance) == -1;
        for (std::int32_t j = 1; !failed && j < nPartitions; ++j) {
            if (!base0->partitionDescriptors[j].solverDriven) continue;
            PreparePartition(j, instance);
            if (InitializePartition(j, instance) != SolverStatusContinue) failed = true;
        }
        if (failed)
            return FailStart(solver0, base, "Error during initialization of partition solvers.",
                             SolverStatusInitFailed);
        change = true;
    }
    // 3.
    if (k == 0) {
        if (solver0->ops.prepareSampleTimes && solver0->ops.prepareSampleTimes(0, instance) < 0)
            return solver0->status;
        if (p->clockSlots) {
            // Partitions that tick by time get tStart, the others a time one unit earlier: with
            // tStart = 0 that is 0 against -1. The times must be in place before MarkDueClockTicks
            // looks for ticks at tStart.
            p->clockSlots[0].nextTickTime = set.tStart - 1.0;
            for (std::int32_t j = 1; j < nPartitions; ++j) {
                const bool byTime = IsClockedPartition(&instance->handles[j]) &&
                                    !TicksNotByTime(&instance->handles[j]);
                p->clockSlots[j].nextTickTime = byTime ? set.tStart : set.tStart - 1.0;
            }
            if (MarkDueClockTicks(instance, set.tStart) > 0) solver->clockTick = 1;
        }
    }
    // 4.
    SaveZeroCrossingValues(p);
    StoreZeroCrossingSigns(p);
    CallModelHook(instance, k, mi.EventIterationHook);
    // From here pre holds the current discrete values. The comparison in step 1 has to come
    // earlier, since after this copy it would find no difference.
    StorePreValues(p, w);
    CallModelHook(instance, k, mi.StepCompletedHook);
    ShiftPreviousValues(p->previousValues, s.nPreviousValueRecords);
    // 5.
    if (k == 0 && solver0->ops.inputFunction &&
        solver0->ops.inputFunction(instance, set.tStart, p->inputs.reals) != 0) {
        FlushMessages(base);
        solver0->status = SolverStatusInputFailed;
        return SolverStatusInputFailed;
    }
    // 6.
    c.initialPhase = 0;
    c.terminalPhase = 0;
    c.baseEvaluationMode = "residuals";
    c.eventMode = 1;
    c.firstEventPass = 0;
    c.loggingOn = 1;
    c.eventIterationActive = 1;
    c.evaluationMode = "validInitialization";
    c.otherEventFlag = 0;
    base->auxiliaryEvaluation = 1;
    st.residualCalls += 1;
    // 7.
    UseNewSigns(p);
    if (CallModelSlot(instance, k, mi.ComputeDerivatives) != 0) {
        UseOldSigns(p);
        base->auxiliaryEvaluation = 0;
        return FailStart(solver, base, "Error in first RHS call after initialization.",
                         SolverStatusInitFailed);
    }
    // 8.
    if (p->delayBuffers) CommitDelayBuffers(p->delayBuffers, s.nDelayBuffers);
    UseOldSigns(p);
    SaveZeroCrossingValues(p);
    StoreZeroCrossingSigns(p);
    // The evaluation may have changed discrete values. They are put back from pre, while the delay
    // buffer entries and the zero-crossing references taken from it are kept.
    RestoreDiscreteValues(p, w, &p->pre);
    base->auxiliaryEvaluation = 0;
    c.eventMode = 0;
    c.evaluationMode = "residuals";
    // 9.
    if (!change && !base->otherEventFlag && !solver->sampleHit) {
        // A trial evaluation outside event mode, made when nothing yet asks for an event
        // iteration. It brings the residualCalls added by this function to 2; a start with change
        // already set stays at 1 here.
        st.residualCalls += 1;
        if (CallModelSlot(instance, k, mi.ComputeDerivatives) != 0)
            return FailStart(solver, base, "Error in first RHS call after initialization.",
                             SolverStatusInitFailed);
        // Compare first, restore second: the other way round the values would equal pre and change
        // would stay false.
        change = DiscreteValuesChanged(p, set.relTol, set.absTol);
        RestoreDiscreteValues(p, w, &p->pre);
    }
    // 10.
    solver->stateEvent = DetectZeroCrossingEvent(p) ? 1 : 0;
    // 11.
    if (solver->eventIterationAtStart &&
        (change || base->otherEventFlag || solver->sampleHit || solver->stateEvent)) {
        // One iteration may count under several causes: a sample hit together with a sign change
        // raises both timeEvents and stateEvents by 1. If change is the sole reason, none of the
        // three counters moves.
        if (solver->stateEvent) st.stateEvents += 1;
        if (solver->sampleHit) st.timeEvents += 1;
        if (base->otherEventFlag) st.otherEvents += 1;
        base->initialPhase = 1;
        solver->status = EventIteration(k, instance);
        solver->stateEvent = 0;
        solver->sampleHit = 0;
        c.otherEventFlag = 0;
    }
    // 12.
    if (solver->eventIterationAtStart) {
        if (solver->status < 0) {
            base->initialPhase = 0;
            // The negative results of EventIteration merge into one status, so the caller cannot
            // tell a cycle (-2) from a failed re-initialisation (-4). Results 1 and 2 are kept.
            solver->status = SolverStatusInitFailed;
            return SolverStatusInitFailed;
        }
        base->evaluationMode = "validStep";
        if (CallModelSlot(instance, k, mi.ValidStep) > 0) {
            FlushMessages(base);
            solver->status = SolverStatusStepFailed;
            return SolverStatusStepFailed;
        }
        base->evaluationMode = "residuals";
        CallModelHook(instance, k, mi.StepCompletedHook);
        if (p->delayBuffers) CommitDelayBuffers(p->delayBuffers, s.nDelayBuffers);
        ShiftPreviousValues(p->previousValues, s.nPreviousValueRecords);
        ReportRevokedWarnings(base);
        c.loggingOn = 0;
    }
    // 13.
    if (solver->ops.start) solver->ops.start(k, instance);
    // 14.
    std::int32_t occasion = OccasionStartOfIntegration;
    // 382 contains each power of two from 2 to 256 except 128. A SaveMask of 128 (saveMode 6) thus
    // gives no outputs at the start, unless termination is requested and the occasion becomes 128.
    if (c.terminateRequested) {
        occasion = OccasionTermination;
        solver->status = SolverStatusTerminate;
    }
    if (EvaluateOutputsIfSaved(k, instance, occasion) != 0) {
        FlushMessages(base);
        solver->status = SolverStatusStepFailed;
        return SolverStatusStepFailed;
    }
    // 15.
    base->initialPhase = 0;
    if (solver->ops.afterEventIterationHook) solver->ops.afterEventIterationHook(k, instance);
    return solver->status;
}

// CopyOutputs runs only if ComputeOutputs returned 0, so a failed computation is not copied. Any
// nonzero model result becomes -1, and loggingOn ends at 0 whatever it was before.
std::int32_t EvaluateOutputs(int k, SimulationInstance* instance) {
    PartitionInstance* p = OwnPartition(instance, k);
    RuntimeContext& c = p->context;
    const ModelInterface& mi = InterfaceOf(instance, k);
    c.loggingOn = 1;
    std::int32_t r = CallModelFunction(mi.ComputeOutputs, &instance->handles[k], &instance->workspace);
    if (r == 0 && mi.CopyOutputs)
        r = CallModelFunction(mi.CopyOutputs, &instance->handles[k], &instance->workspace);
    if (r == 0) {
        ResetCallMemory(instance);
        c.loggingOn = 0;
        return 0;
    }
    FlushMessages(&c);
    LogError("Error: While computing outputs.\n", &c);
    FlushLogBuffer(&c);
    ResetCallMemory(instance);
    c.loggingOn = 0;
    return -1;
}

// With SaveMask 4 (saveMode 1), OccasionEquidistant (4) is evaluated and OccasionAcceptedStep (2)
// is not. A skipped occasion returns 0 like a successful one. lastOutputTime is set before the
// evaluation and so changes even if that fails.
std::int32_t EvaluateOutputsIfSaved(int k, SimulationInstance* instance, std::int32_t occasion) {
    if ((occasion & instance->settings.SaveMask) == 0) return 0;
    PartitionSolver* solver = SolverOf(instance, k);
    if (solver) solver->lastOutputTime = OwnPartition(instance, k)->time;
    if (EvaluateOutputs(k, instance) != 0) return -1;
    if (solver && solver->ops.afterOutputsHook) solver->ops.afterOutputsHook(k, instance);
    return 0;
}

// For outputs that are already computed: copies them without calling ComputeOutputs. A failure
// returns the model's own code, not -1, and a model without CopyOutputs still gets the time stamp
// and the hook call.
std::int32_t CopyOutputsIfSaved(int k, SimulationInstance* instance, std::int32_t occasion) {
    if ((occasion & instance->settings.SaveMask) == 0) return 0;
    PartitionSolver* solver = SolverOf(instance, k);
    if (solver) solver->lastOutputTime = OwnPartition(instance, k)->time;
    const ModelInterface& mi = InterfaceOf(instance, k);
    if (mi.CopyOutputs) {
        const std::int32_t r =
            CallModelFunction(mi.CopyOutputs, &instance->handles[k], &instance->workspace);
        if (r != 0) return r;
        ResetCallMemory(instance);
    }
    if (solver && solver->ops.afterOutputsHook) solver->ops.afterOutputsHook(k, instance);
    return 0;
}

void SetPartitionSolverHooks(int k, SimulationInstance* instance, PartitionSolverHook startedHook,
                             PartitionSolverHook afterOutputsHook,
                             PartitionSolverTerminationHook terminationHook,
                             PartitionSolverHook afterEventIterationHook,
                             PartitionSolverHook eventIterationStartHook) {
    PartitionSolver* solver = SolverOf(instance, k);
    if (!solver) return;
    solver->ops.startedHook = startedHook;
    solver->ops.afterOutputsHook = afterOutputsHook;
    solver->ops.terminationHook = terminationHook;
    solver->ops.afterEventIterationHook = afterEventIterationHook;
    solver->ops.eventIterationStartHook = eventIterationStartHook;
}

void PrintMessage(void*, std::int32_t type, const char* category, const char* text,
                  RuntimeContext*) {
    const char* name = "Message";
    switch (type) {
        case DriverMessageInfo: name = "Information"; break;
        case DriverMessageWarning: name = "Warning"; break;
        case DriverMessageError: name = "Error"; break;
        case DriverMessageDebug: name = "Debug"; break;
        default: break;
    }
    std::printf("\n%s: %s\n%s\n", name, category ? category : "", text ? text : "");
}

// Makes a last evaluation with outputs, lets the model end, then clears the shared memory. A
// negative solver status skips the evaluation but not TerminateModel, which depends on initialised
// alone.
std::int32_t TerminatePartition(int k, SimulationInstance* instance) {
    PartitionInstance* p = OwnPartition(instance, k);
    PartitionSolver* solver = SolverOf(instance, k);
    RuntimeContext& c = p->context;
    RuntimeContext* base = BaseContext(instance);
    const ModelInterface& mi = InterfaceOf(instance, k);
    const ModelSizes& s = p->sizes;

    // 1. The model is not terminated after a Modelica-interface error; its
    // external objects are released when the instance is freed.
    if (c.modelicaErrorRaised) return solver ? solver->status : 0;
    // 2.
    c.initialPhase = 0;
    c.terminateRequested = 0;
    c.baseEvaluationMode = "residuals";
    c.evaluationMode = "event";
    c.eventMode = 1;
    c.firstEventPass = 1;
    c.eventIterationActive = 1;
    c.stateSelectionChanged = 0;
    c.statesReinitialised = 0;
    c.loggingOn = 1;
    // 3.
    const std::int32_t status = solver ? solver->status : 0;
    // Without a solver the status counts as 0 and the evaluation can still run. After a failure in
    // it terminalPhase stays 1, so a second call skips it and goes on to TerminateModel.
    if (!c.terminalPhase && status >= 0 && base->initialised) {
        c.terminalPhase = 1;
        instance->statistics[k].residualCalls += 1;
        if (CallModelSlot(instance, k, mi.ComputeDerivatives) != 0)
            return FailStart(solver, base,
                             "Error in computation of derivatives during termination of model",
                             SolverStatusStepFailed);
        if (EvaluateOutputsIfSaved(k, instance, OccasionTermination) != 0)
            return FailStart(solver, base,
                             "Error in computation of outputs during termination of model",
                             SolverStatusStepFailed);
    }
    // 4.
    if (c.initialised) {
        c.terminalPhase = 1;
        const std::int32_t r = CallModelSlot(instance, k, mi.TerminateModel);
        // After a failed release the rest is released when the instance is freed.
        if (r <= 0) p->externalObjectsHeld = 0;
        if (r > 0) {
            FlushMessages(&c);
            return FailStart(solver, base, "Error during termination.", SolverStatusStepFailed);
        }
        // With this cleared, later calls skip step 3 until InitializePartition sets it again.
        base->initialised = 0;
        if (solver && solver->ops.afterEventIterationHook)
            solver->ops.afterEventIterationHook(k, instance);
    }
    // 5.
    ResetCallMemory(instance);
    // The strings must be renewed after the reset and before anything reads them, since their old
    // buffers are gone.
    instance->memResetContext(&instance->workspace.stringMemory);
    RenewPoolStrings(instance);
    for (std::int32_t i = 0; p->modelFlags && i < s.nTerminationResetInts; ++i) p->modelFlags[i] = 0;
    return 0;
}

// A failed partition does not stop the others. The result is the last negative status, or 0;
// positive results are dropped.
std::int32_t TerminateAllPartitions(SimulationInstance* instance) {
    PartitionInstance* base = BasePartition(instance);
    const std::int32_t n = base->sizes.nPartitions;
    std::int32_t result = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        if (!base->partitionDescriptors || !base->partitionDescriptors[k].solverDriven) continue;
        const std::int32_t r = TerminatePartition(k, instance);
        if (r < 0) result = r;
    }
    // TerminatePartition returns before its own reset when it fails or after a Modelica-interface
    // error, so the cleanup is repeated here for the whole instance.
    ResetCallMemory(instance);
    instance->memResetContext(&instance->workspace.stringMemory);
    RenewPoolStrings(instance);
    return result;
}
