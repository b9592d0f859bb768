/*
 * Brings a partition to the start of integration in a fixed chain: values are cleared and settings
 * corrected, the model's parameter and start functions run, the initial equations are solved, and
 * integration is started. After the preparation, a stage runs only if the one before returned 1.
 * The stages share the discrete and pre values, the zero-crossing signs and the mode flags set
 * during preparation. ComputeDerivativesAtInitialization stands outside the chain and puts back
 * the discrete values and modes it touches.
 */
#include "driver/PartitionInitialization.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "driver/DelayBuffer.h"
#include "driver/DriverSupport.h"
#include "driver/IntegrationControl.h"
#include "driver/ValueStores.h"
#include "driver/ZeroCrossings.h"
#include "nonlinear/EquationBlock.h"
#include "nonlinear/Homotopy.h"
#include "runtime/RuntimeAssert.h"

namespace {

void ZeroReals(double* a, std::int32_t n) {
    for (std::int32_t i = 0; a && i < n; ++i) a[i] = 0.0;
}
void ZeroInts(std::int32_t* a, std::int32_t n) {
    for (std::int32_t i = 0; a && i < n; ++i) a[i] = 0;
}

std::int32_t Fail(PartitionSolver* solver, RuntimeContext* base, const char* text,
                  std::int32_t status) {
    DriverReportError(base, "Solver Error", text);
    if (solver) solver->status = status;
    return status;
}

}  // namespace

// Has no failure result. Corrections to tolerance and step size are written into the shared
// settings, so they also hold for partitions prepared later.
void PreparePartition(int k, SimulationInstance* instance) {
    PartitionHandle& h = instance->handles[k];
    PartitionInstance* p = h.ownPartition;
    ModelWorkspace* w = &instance->workspace;
    SimulationSettings& set = instance->settings;
    const ModelSizes& s = p->sizes;
    const ModelInterface& mi = InterfaceOf(instance, k);
    RuntimeContext* base = BaseContext(instance);

    // 1.
    if (k == 0) p->time = set.tStart;
    // 2.
    ZeroReals(p->locals.reals, s.nRealVariables);
    ZeroReals(p->iterationReals, s.nIterationReals);
    ZeroInts(p->locals.ints, s.nIntVariables);
    MakePoolStringsEmpty(w, &p->locals, s.nStringVariables);
    // 3.
    ZeroReals(p->discrete.reals, s.nDiscreteReals + s.nDiscreteInts);
    ZeroInts(p->discrete.ints, s.nDiscreteInts);
    ZeroReals(p->pre.reals, s.nDiscreteReals);
    ZeroInts(p->pre.ints, s.nDiscreteInts);
    MakePoolStringsEmpty(w, &p->discrete, s.nDiscreteStrings);
    MakePoolStringsEmpty(w, &p->pre, s.nDiscreteStrings);
    ZeroReals(p->delayed.reals, s.nExchangeReals);
    ZeroInts(p->delayed.ints, s.nExchangeInts);
    MakePoolStringsEmpty(w, &p->delayed, s.nExchangeStrings);
    // 4.
    ClearVariableLinkFlags(p->linkRecordsA, s.nTemplateRecordsA);
    ClearVariableLinkFlags(p->linkRecordsB, s.nTemplateRecordsB);
    for (std::int32_t i = 0; p->previousValues && i < s.nPreviousValueRecords; ++i)
        p->previousValues[i].flag = 0;
    // 5.
    ZeroReals(p->states, s.nStates);
    ZeroReals(p->derivatives, s.nStates);
    // 6.
    ResetZeroCrossings(p);
    if (p->delayBuffers) ResetDelayBuffers(p->delayBuffers, s.nDelayBuffers);
    ResetAssertWarnings(&p->context.warnings);
    ResetPermutations(p->permutations, mi.PermutationTable, s.nPermutations);
    // 7.
    if (set.blockTol == 0.0) {
        set.blockTol = 1e-6;
    } else if (set.blockTol >= set.relTol || set.blockTol >= set.absTol) {
        // The block tolerance must lie below both others; equality already counts as too large.
        // With relTol 1e-4, absTol 1e-6 and blockTol 1e-5, the test against absTol holds and the
        // result is 1e-6 / 10 = 1e-7. The old value is kept for the message.
        const double old = set.blockTol;
        set.blockTol = std::min(set.relTol, set.absTol) / 10.0;
        DriverLogFormat(base, DriverMessageWarning, "Warning",
                        "The tolerance for solving implicit blocks (%g) must be smaller than "
                        "absolute and relative tolerance. It is reduced to %g.",
                        old, set.blockTol);
    }
    // 8.
    RuntimeContext& c = p->context;
    c.jumpArmed = 0;
    c.useJumpB = 0;
    c.initialPhase = 1;
    c.terminalPhase = 0;
    c.terminateRequested = 0;
    c.baseEvaluationMode = "residuals";
    c.evaluationMode = "event";
    // Event mode, first pass and initial phase hold through InitializePartition and
    // RunInitialEquations; StartPartitionIntegration switches them off.
    c.eventMode = 1;
    c.firstEventPass = 1;
    c.hysteresisOn = 0;
    c.loggingOn = 1;
    c.eventIterationActive = 1;
    c.stateSelectionChanged = 0;
    c.statesReinitialised = 0;
    c.discreteEventFlag = 0;
    c.stepSize = 0.0;
    c.logBuffer[0] = '\0';
    p->lastStepTime = 0.0;
    p->clockDue = 0;
    // 9.
    if (s.nEquationBlocks > 0 && p->equationBlocks) {
        // Has to follow step 7, since the blocks are given the corrected tolerance.
        SetEquationBlockOptions(s.nEquationBlocks, p->equationBlocks, set.blockTol,
                                set.blockLinSolv, set.ignoreMinMax);
        ResetEquationBlocks(s.nEquationBlocks, p->equationBlocks, mi.EquationBlockDescriptorTable);
    }
    // 10.
    base->homotopyPhase = 0;
    // These flags sit in the base context whichever partition is prepared, so preparing a
    // sub-partition while partition 0 starts resets them for partition 0 as well.
    base->assertOn = set.assertOn;
    base->assertsActive = set.assertOn;
    base->assertTraceOn = set.assertTraceOn;
    base->otherEventFlag = 0;
    base->homotopyRunning = 0;
    // 11.
    if (k == 0 && p->clockSlots)
        for (std::int32_t j = 0; j < s.nPartitions; ++j) p->clockSlots[j].due = 0;
    // 12.
    ResetSolverStatistics(&instance->statistics[k], s.nStates);
    // 13.
    UseNewSigns(p);
    // 14.
    if (set.tStopDefined && set.tStop > set.tStart && set.dtMin > set.tStop - set.tStart) {
        // The condition tStop > tStart keeps the new dtMin positive. With tStart 0, tStop 1 and
        // dtMin 2, it becomes 1.
        set.dtMin = set.tStop - set.tStart;
        DriverLogFormat(base, DriverMessageWarning, "Fixed Step Warning",
                        "dtMin must not be greater than tStop - tStart. It is reduced to tStop - "
                        "tStart = %g.",
                        set.dtMin);
    }
    // 15.
    instance->statistics[k].dtMin = set.dtMin;
    ResetArrayVariables(p, s.nArrayVariables, mi.ArrayDescriptorTable);
}

// Needs PreparePartition first. Returns SolverStatusContinue, SolverStatusTerminate if the model
// asks to end during its own initialisation, or a failure status. The solver may be null; the
// model is then initialised without it.
std::int32_t InitializePartition(int k, SimulationInstance* instance) {
    PartitionInstance* p = OwnPartition(instance, k);
    PartitionSolver* solver = SolverOf(instance, k);
    PartitionSolver* solver0 = SolverOf(instance, 0);
    RuntimeContext* base = BaseContext(instance);
    const ModelInterface& mi = InterfaceOf(instance, k);
    PartitionHandle* h = &instance->handles[k];
    ModelWorkspace* w = &instance->workspace;

    // 1.
    if (solver) {
        solver->phase = SolverPhaseInitialization;
        solver->status = SolverStatusContinue;
        solver->terminate = 0;
        solver->sampleHit = 0;
        solver->timeEvent = 0;
        solver->clockTick = 0;
        solver->stateEvent = 0;
        solver->discreteStateEvent = 0;
    }
    // 2.
    if (k == 0 && solver0 && solver0->ops.inputFunction) {
        if (solver0->ops.inputFunction(instance, instance->settings.tStart, p->inputs.reals) != 0) {
            FlushMessages(base);
            solver0->status = SolverStatusInputFailed;
            return SolverStatusInputFailed;
        }
    }
    // 3.
    if (solver && solver->ops.init && solver->ops.init(k, instance) != 1)
        return Fail(solver, base, "Initialization of solver failed.", SolverStatusInitFailed);
    // 4.
    if (k == 0) {
        // The parameter steps run for partition 0 alone and in this order; the first failure ends
        // the list. Call memory is reset before the result is tested, so a failing step leaves
        // none in use either.
        struct Step {
            ModelFunction f;
            const char* text;
        } steps[] = {
            {mi.InitializeConstants, "Initialization of constants failed."},
            {mi.InitializeDependentParameters, "Initialization of dependent parameters failed."},
            {mi.InitializeTunableParameters, "Initialization of tunable parameters failed."},
        };
        for (const Step& st : steps) {
            const std::int32_t r = st.f(h, w);
            ResetCallMemory(instance);
            if (r != 0) return Fail(solver0, base, st.text, SolverStatusInitFailed);
        }
    }
    // 5.
    p->externalObjectsHeld = 1;
    // externalObjectsHeld is raised before the call, so objects created by an initialisation that
    // fails midway still count as held. TerminatePartition lowers it once TerminateModel has
    // succeeded.
    const std::int32_t r = mi.InitializeModel(h, w);
    if (r != 0) {
        ResetCallMemory(instance);
        return Fail(solver, base, "Initialization of model failed.", SolverStatusInitFailed);
    }
    // 6.
    base->initialised = 1;
    ResetCallMemory(instance);
    UseOldSigns(p);
    // 7.
    if (!instance->settings.ignoreMinMax)
        BuildStateLimitLists(h, mi.StateDescriptorTable, p->sizes.nStateDescriptors,
                             instance->settings.absTol);
    // 8.
    if (base->terminateRequested) {
        FlushMessages(base);
        if (solver) {
            solver->terminate = 1;
            solver->status = SolverStatusTerminate;
        }
        return SolverStatusTerminate;
    }
    // 9.
    SaveZeroCrossingValues(p);
    StoreZeroCrossingSigns(p);
    // These counters of partition 0 are cleared whichever partition is initialised, so work done
    // up to here does not appear in them. StartPartitionIntegration adds its own calls after this
    // point.
    SolverStatistics& st0 = instance->statistics[0];
    st0.validSteps = 0;
    st0.residualCalls = 0;
    st0.furtherCounter = 0;
    st0.timeEvents = 0;
    return SolverStatusContinue;
}

// Tries the direct solution first and falls back to homotopy if that returns a positive result and
// the model has a homotopy parameter. Negative results do not count as failure.
std::int32_t RunInitialEquations(int k, SimulationInstance* instance) {
    PartitionInstance* p = OwnPartition(instance, k);
    PartitionSolver* solver = SolverOf(instance, k);
    PartitionSolver* solver0 = SolverOf(instance, 0);
    RuntimeContext* base = BaseContext(instance);
    const ModelInterface& mi = InterfaceOf(instance, k);
    PartitionHandle* h = &instance->handles[k];
    ModelWorkspace* w = &instance->workspace;
    const ModelSizes& s = p->sizes;

    // 1.
    if (solver) solver->phase = SolverPhaseInitialValues;
    // 2.
    const bool homotopy = s.homotopyParameterIndex >= 0;
    // Both start zeroed, so savedReals is null unless InitHomotopy fills it. Parameter index 0 is
    // valid; a negative one means no homotopy.
    HomotopyWorkspace hws{};
    HomotopySettings hset{};
    // Exclusive end of the saved range. The copy in step 5 also stops at nIterationReals: with end
    // 10 and 8 iteration reals, entries 0 to 7 are saved. It precedes the direct attempt, which
    // may overwrite these values.
    const std::int32_t end = s.nHomotopySavedReals;
    if (homotopy)
        InitHomotopy(p, w, &hws, &hset, s.homotopyParameterIndex, end, s.nHomotopyResiduals,
                     instance->settings.absTol, instance->settings.relTol);
    // 3.
    UseNewSigns(p);
    StoreZeroCrossingSigns(p);
    // 4.
    if (k == 0 && solver0 && solver0->ops.inputFunction) {
        if (solver0->ops.inputFunction(instance, instance->settings.tStart, p->inputs.reals) != 0) {
            FlushMessages(base);
            solver0->status = SolverStatusInputFailed;
            // The homotopy set-up is released on every exit.
            if (homotopy) FreeHomotopy(w, &hws);
            return SolverStatusInputFailed;
        }
    }
    // 5.
    if (homotopy && hws.savedReals)
        for (std::int32_t i = 0; i < end && i < s.nIterationReals; ++i)
            hws.savedReals[i] = p->iterationReals[i];
    // 6.
    base->assertsActive = base->assertOn;
    base->initialEquationsActive = 1;
    std::int32_t r = CallModelFunction(mi.ComputeConsistentInitialValues, h, w);
    base->initialEquationsActive = 0;
    ResetCallMemory(instance);
    UseOldSigns(p);
    // 7.
    if (homotopy && r > 0) {
        // Traces of the failed attempt are removed first: its messages would otherwise remain
        // although homotopy may succeed, a termination request raised in it would persist, and the
        // discrete values go back to pre.
        ClearMessages(base);
        base->terminateRequested = 0;
        RestoreDiscreteValues(p, w, &p->pre);
        r = HomotopyInitialization(p, w, &hws, &hset, instance->modelInterfaces);
    }
    // 8.
    if (r > 0) {
        DriverReportError(base, "Solver Error", "Computation of consistent initial values failed.");
        if (solver) solver->status = SolverStatusInitFailed;
        if (homotopy) FreeHomotopy(w, &hws);
        return SolverStatusInitFailed;
    }
    // 9.
    if (homotopy) FreeHomotopy(w, &hws);
    // 98 is 2 + 32 + 64, so the copy happens for saveMode 0, 4 and 5. The homotopy workspace is
    // already released, so a failed copy has nothing left to free.
    if (CopyOutputsIfSaved(k, instance, 98) != 0) {
        DriverReportError(base, "Solver Error",
                          "Error during computation of outputs after computation of consistent "
                          "initial values.");
        if (solver) solver->status = SolverStatusOutputFailed;
        return SolverStatusOutputFailed;
    }
    return SolverStatusContinue;
}

// Evaluates the derivatives outside event mode. Discrete values, pre, local ints and mode flags
// are afterwards as before, while whatever the model wrote to derivatives and local reals stays.
// Returns the model's result, or 1 if scratch memory could not be allocated.
std::int32_t ComputeDerivativesAtInitialization(int k, SimulationInstance* instance) {
    PartitionInstance* p = OwnPartition(instance, k);
    RuntimeContext& c = p->context;
    RuntimeContext* base = BaseContext(instance);
    ModelWorkspace* w = &instance->workspace;
    const ModelSizes& s = p->sizes;

    // 1.
    const char* savedMode = c.evaluationMode;
    const auto savedEventMode = c.eventMode;
    const auto savedFirstPass = c.firstEventPass;
    const auto savedLogging = c.loggingOn;
    c.evaluationMode = "residuals";
    c.eventMode = 0;
    c.firstEventPass = 0;
    c.loggingOn = 0;

    // 2. Scratch stores sized as discrete; every scratch string starts as a
    // valid empty text.
    ValueStore scratchDiscrete{}, scratchPre{};
    AllocateValueStore(&scratchDiscrete, s.nDiscreteReals + s.nDiscreteInts, s.nDiscreteInts,
                       s.nDiscreteStrings);
    AllocateValueStore(&scratchPre, s.nDiscreteReals + s.nDiscreteInts, s.nDiscreteInts,
                       s.nDiscreteStrings);
    std::int32_t* savedLocalInts = nullptr;
    if (s.nIntVariables > 0) {
        // Local ints are not swapped like the discrete stores but written in place, so a copy is
        // needed to undo the changes.
        savedLocalInts = static_cast<std::int32_t*>(
            std::calloc(static_cast<std::size_t>(s.nIntVariables), sizeof(std::int32_t)));
        if (savedLocalInts)
            std::memcpy(savedLocalInts, p->locals.ints,
                        sizeof(std::int32_t) * static_cast<std::size_t>(s.nIntVariables));
    }
    // An array with a count of 0 may be null without counting as a failure; a null array with a
    // positive count does.
    const bool allocated =
        (s.nDiscreteReals + s.nDiscreteInts == 0 || (scratchDiscrete.reals && scratchPre.reals)) &&
        (s.nDiscreteInts == 0 || (scratchDiscrete.ints && scratchPre.ints)) &&
        (s.nDiscreteStrings == 0 || (scratchDiscrete.strings && scratchPre.strings &&
                                     scratchDiscrete.capacities && scratchPre.capacities)) &&
        (s.nIntVariables == 0 || savedLocalInts);
    std::int32_t r = 1;
    if (allocated) {
        MakePoolStringsEmpty(w, &scratchDiscrete, s.nDiscreteStrings);
        MakePoolStringsEmpty(w, &scratchPre, s.nDiscreteStrings);
        // 3.
        ValueStore ownDiscrete = p->discrete;
        ValueStore ownPre = p->pre;
        // Just the pointers are exchanged. The model then writes into the scratch arrays, and the
        // partition's own discrete arrays stay untouched until step 5 puts them back.
        p->discrete = scratchDiscrete;
        p->pre = scratchPre;
        RestoreDiscreteValues(p, w, &ownDiscrete);
        // Fills pre from the scratch discrete values, so the evaluation starts with both equal;
        // the earlier pre is not carried over.
        StorePreValues(p, w);
        // 4.
        base->auxiliaryEvaluation = 1;
        r = CallModelSlot(instance, k, InterfaceOf(instance, k).ComputeDerivatives);
        base->auxiliaryEvaluation = 0;
        // 5.
        p->discrete = ownDiscrete;
        // Must happen before the scratch stores are freed below, or the partition would point at
        // released memory.
        p->pre = ownPre;
        if (savedLocalInts)
            std::memcpy(p->locals.ints, savedLocalInts,
                        sizeof(std::int32_t) * static_cast<std::size_t>(s.nIntVariables));
    }
    c.evaluationMode = savedMode;
    c.eventMode = savedEventMode;
    c.firstEventPass = savedFirstPass;
    c.loggingOn = savedLogging;
    std::free(savedLocalInts);
    FreeVariableArrays(&scratchDiscrete, nullptr);
    FreeVariableArrays(&scratchPre, nullptr);
    return r;
}

// For a partition that has been through PreparePartition and InitializePartition, as the
// solver-driven sub-partitions have after partition 0 has started.
std::int32_t RunPartitionToStart(int k, SimulationInstance* instance) {
    std::int32_t r = RunInitialEquations(k, instance);
    if (r == 1) r = StartPartitionIntegration(k, instance);
    return r;
}

// A result other than 1, including a termination request, skips the remaining stages and is
// returned as it is.
std::int32_t InitializeAndStartPartition(int k, SimulationInstance* instance) {
    PreparePartition(k, instance);
    std::int32_t r = InitializePartition(k, instance);
    if (r == 1) r = RunInitialEquations(k, instance);
    if (r == 1) r = StartPartitionIntegration(k, instance);
    return r;
}
