/*
 * Repeats a partition's model evaluation at an event until its discrete values and zero crossings
 * stop changing. On entry EventIteration stores the crossing signs; each pass then calls the
 * model, compares the discrete values with the pre values and stores new pre values for the next
 * pass. Partition 0 also runs due clocked partitions at the start of a pass. Once the values
 * settle, the exit commits history such as the delay buffers and returns the model to the old
 * signs. A failure leaves through FailIteration, which restores the old signs too.
 */
#include "driver/EventIteration.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "driver/DelayBuffer.h"
#include "driver/DriverSupport.h"
#include "driver/IntegrationControl.h"
#include "driver/SampleTimes.h"
#include "driver/ValueStores.h"
#include "driver/ZeroCrossings.h"
#include "runtime/RuntimeAssert.h"
#include "platform/CLocale.h"

// The equality test comes first because two equal infinities differ by NaN, which would count as a
// change. With reference 100 and both tolerances 1e-4 the threshold is 0.0101, so 100.01 is
// unchanged and 100.02 is a change.
bool RealValueChanged(double value, double reference, double relTol, double absTol) {
    if (value == reference) return false;
    // NaN fails the comparison below and so counts as a change.
    return !(std::fabs(value - reference) <= std::fabs(reference) * relTol + absTol);
}

// Only reals get a tolerance, relative to the current value and not to the pre value. A null
// string equals an empty one.
bool DiscreteValuesChanged(const PartitionInstance* p, double relTol, double absTol) {
    if (!p) return false;
    const ModelSizes& s = p->sizes;
    for (std::int32_t i = 0; i < s.nDiscreteReals; ++i)
        if (RealValueChanged(p->pre.reals[i], p->discrete.reals[i], relTol, absTol)) return true;
    for (std::int32_t i = 0; i < s.nDiscreteInts; ++i)
        if (p->discrete.ints[i] != p->pre.ints[i]) return true;
    for (std::int32_t i = 0; i < s.nDiscreteStrings; ++i) {
        const char* a = p->discrete.strings[i] ? p->discrete.strings[i] : "";
        const char* b = p->pre.strings[i] ? p->pre.strings[i] : "";
        if (std::strcmp(a, b) != 0) return true;
    }
    return false;
}

// Applies the same tests as DiscreteValuesChanged to integers and reals, so it names the variables
// that keep the iteration going. It must run before the pre values are overwritten.
void TraceEventStep(PartitionInstance* p, std::int32_t pass, double relTol, double absTol) {
    char text[256];
    const ModelSizes& s = p->sizes;
    for (std::int32_t i = 0; i < s.nDiscreteInts; ++i) {
        if (p->discrete.ints[i] == p->pre.ints[i]) continue;
        std::snprintf(text, sizeof text, "Event step %d: z_int[%lu] = %d\tpre(z_int) = %d\n", pass,
                      static_cast<unsigned long>(i), p->discrete.ints[i], p->pre.ints[i]);
        StoreWarning(text, &p->context);
    }
    for (std::int32_t i = 0; i < s.nDiscreteReals; ++i) {
        if (!RealValueChanged(p->pre.reals[i], p->discrete.reals[i], relTol, absTol)) continue;
        SnprintfC(text, sizeof text, "Event step %d: z_real[%lu] = %.15f\tpre(z_real) = %.15f\n",
                      pass, static_cast<unsigned long>(i), p->discrete.reals[i], p->pre.reals[i]);
        StoreWarning(text, &p->context);
    }
}

// Compares reals exactly, unlike TraceEventStep, so the smallest difference is reported. A
// crossing value of -0.3 has sign -1 and is reported when its old sign was 0 or 1.
void TraceEventChanges(const ValueStore* current, const ValueStore* pre,
                       const double* zeroCrossingValues, const std::int32_t* oldSigns,
                       RuntimeContext* context, std::int32_t intCount, std::int32_t realCount,
                       std::int32_t zeroCrossingCount) {
    char text[256];
    for (std::int32_t i = 0; i < intCount; ++i) {
        if (current->ints[i] == pre->ints[i]) continue;
        std::snprintf(text, sizeof text, "Event Iteration: z_int[%d] = %d\tpre(z_int) = %d\n", i,
                      current->ints[i], pre->ints[i]);
        StoreWarning(text, context);
    }
    for (std::int32_t i = 0; i < realCount; ++i) {
        if (current->reals[i] == pre->reals[i]) continue;
        SnprintfC(text, sizeof text,
                      "Event Iteration: z_real[%d] = %.15f\tpre(z_real) = %.15f\n", i,
                      current->reals[i], pre->reals[i]);
        StoreWarning(text, context);
    }
    for (std::int32_t i = 0; i < zeroCrossingCount; ++i) {
        const double v = zeroCrossingValues[i];
        const double sign = v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0);
        if (sign == static_cast<double>(oldSigns[i])) continue;
        SnprintfC(text, sizeof text,
                      "Event Iteration: sign(zf[%d]) = %g\tsign(old_zf) = %g\n", i, sign,
                      static_cast<double>(oldSigns[i]));
        StoreWarning(text, context);
    }
}

namespace {

// Every failure leaves the status in the solver and the model reading the old signs.
std::int32_t FailIteration(PartitionInstance* p, PartitionSolver* solver, RuntimeContext* report,
                           const char* category, const char* text, std::int32_t status) {
    // A null text means there is no message to add, so only the stored ones are flushed.
    if (text) DriverReportError(report, category, text);
    else FlushMessages(report);
    UseOldSigns(p);
    if (solver) solver->status = status;
    return status;
}

const char* const OutputsAfterEvent =
    "Error in computation of outputs during reinitialization after an Event";

// Evaluates the due clocked partitions inside a pass of partition 0.
// Returns false when a clocked partition failed.
bool EvaluateClocks(SimulationInstance* instance, PartitionInstance* p, bool& clockMark,
                    bool& change) {
    const ModelInterface& mi = InterfaceOf(instance, 0);
    if (mi.PartitionExchangeOut) CallModelSlot(instance, 0, mi.PartitionExchangeOut);
    // The ticks run between the two exchanges. If one fails, the second exchange is skipped and
    // clockDue stays as it was.
    if (TickDueClocks(instance, p->time) > 0) return false;
    if (mi.PartitionExchangeIn) CallModelSlot(instance, 0, mi.PartitionExchangeIn);
    p->clockDue = 0;
    change = ClearClockActivations(instance);
    // A termination request asks for one more clock evaluation, in the next pass.
    if (p->context.terminateRequested && !p->context.terminalPhase) clockMark = true;
    return true;
}

}  // namespace

// Returns SolverStatusContinue or SolverStatusTerminate once the values settle, otherwise the
// failure status that FailIteration also stored in the solver. A partition may have no solver,
// which is why uses of solver are guarded. The phase values written to it mark the stage reached,
// from entry through the passes to the end.
std::int32_t EventIteration(int k, SimulationInstance* instance) {
    PartitionInstance* p = OwnPartition(instance, k);
    PartitionSolver* solver = SolverOf(instance, k);
    RuntimeContext& c = p->context;
    RuntimeContext* base = BaseContext(instance);
    const ModelInterface& mi = InterfaceOf(instance, k);
    ModelWorkspace* w = &instance->workspace;
    const ModelSizes& s = p->sizes;
    const double relTol = instance->settings.relTol;
    const double absTol = instance->settings.absTol;
    SolverStatistics& st = instance->statistics[k];

    // Entry.
    bool clockMark = solver && solver->clockTick;
    if (solver) solver->phase = SolverPhaseEventEntered;
    bool outputsMark = false;
    bool reinitMark = false;
    if (solver && solver->ops.eventIterationStartHook) solver->ops.eventIterationStartHook(k, instance);
    // Outside the initial phase outputs are evaluated before the event changes anything, and
    // outputsMark makes the exit call ValidStep.
    if (!base->initialPhase) {
        outputsMark = true;
        if (EvaluateOutputsIfSaved(k, instance, 96) != 0)
            return FailIteration(p, solver, base, "Solver Error", OutputsAfterEvent,
                                 SolverStatusOutputFailed);
    }
    c.discreteEventFlag = 0;
    if (solver) solver->discreteStateEvent = 0;
    c.eventIterationActive = 1;
    c.stateSelectionChanged = 0;
    c.loggingOn = 1;
    c.eventMode = 1;
    c.firstEventPass = 1;
    c.evaluationMode = "event";
    if (!c.initialPhase) {
        CallModelHook(instance, k, mi.EventIterationHook);
        StorePreReals(p);
        c.hysteresisOn = 1;
    } else {
        c.hysteresisOn = 0;
        // For a time event in the initial phase, the sample hits are hidden from the first pass
        // and parked until it has run.
        if (solver && solver->timeEvent) {
            for (std::int32_t i = 0; i < s.nSampleTimes; ++i) {
                p->savedSampleHits[i] = p->sampleHits[i];
                p->sampleHits[i] = 0;
            }
        }
    }
    StoreZeroCrossingSigns(p);
    UseNewSigns(p);
    ClearZeroCrossingPending(p);
    c.stepSize = 0.0;
    if (solver) solver->phase = SolverPhaseEventPasses;

    // Passes.
    std::int32_t pass = 0;
    for (;;) {
        st.residualCalls += 1;
        st.eventIterations += 1;
        bool change = false;
        // Cleared for each pass so that a request is seen once; reinitMark remembers it for the
        // exit.
        c.statesReinitialised = 0;

        if (k == 0) {
            bool evaluate = false;
            if (clockMark) {
                if (!c.initialPhase) MarkDueClockTicks(instance, p->time);
                clockMark = false;
                evaluate = true;
            } else if (p->clockDue) {
                evaluate = true;
            }
            if (evaluate && !EvaluateClocks(instance, p, clockMark, change))
                return FailIteration(p, solver, &c, "Solver Error",
                                     "Error during evaluation of clock partitions.",
                                     SolverStatusOutputFailed);
        }

        const std::int32_t r = CallModelSlot(instance, k, mi.ComputeDerivatives);
        c.firstEventPass = 0;

        // The initial phase lasts for one model call. The parked sample hits come back for the
        // second pass, and timeEvent stays set so that this pass is sure to follow; the other
        // branch then clears both.
        if (c.initialPhase) {
            c.initialPhase = 0;
            if (solver && solver->timeEvent)
                for (std::int32_t i = 0; i < s.nSampleTimes; ++i) p->sampleHits[i] = p->savedSampleHits[i];
        } else if (solver && (solver->timeEvent || solver->sampleHit)) {
            // Sample hits are visible to the model in the first pass only.
            solver->timeEvent = 0;
            solver->sampleHit = 0;
            for (std::int32_t i = 0; i < s.nSampleTimes; ++i) p->sampleHits[i] = 0;
        }

        if (r > 0)
            return FailIteration(p, solver, &c, "Solver Error",
                                 "Error during Reinitialization after an Event",
                                 SolverStatusOutputFailed);
        if (c.discreteEventFlag && solver) solver->discreteStateEvent = 1;
        if (c.statesReinitialised) {
            c.statesReinitialised = 0;
            reinitMark = true;
            for (std::int32_t j = 0; j < s.nStates; ++j) {
                if (p->reinitRequests[j]) {
                    p->reinitDone[j] = 1;
                    p->reinitRequests[j] = 0;
                }
            }
        }
        // Still set here only after the initial pass, since the branch above clears it otherwise.
        if (solver && solver->timeEvent) change = true;
        CallModelHook(instance, k, mi.EventIterationHook);
        // The comparison and the trace need the pre values of this pass, so both come before
        // StorePreValues.
        if (DiscreteValuesChanged(p, relTol, absTol)) change = true;
        CommitZeroCrossingActivation(p);
        if (DetectZeroCrossingEvent(p)) change = true;
        // pass counts from 0, so an iteration still changing in its twelfth pass gets hysteresis
        // even if it started without.
        if (change && pass > 10) c.hysteresisOn = 1;
        if (c.hysteresisOn) UpdateHysteresisEpsilons(p);
        if (pass > 995) TraceEventStep(p, pass, relTol, absTol);
        StorePreValues(p, w);
        pass += 1;

        // A termination request from the model in pass n enters the terminal phase and forces pass
        // n + 1, after which change is dropped and the loop ends. A terminate flag in the solver
        // enters the terminal phase without forcing another pass.
        if (solver && solver->terminate) {
            c.terminalPhase = 1;
            solver->terminate = 0;
        } else if (c.terminalPhase) {
            change = false;
        } else if (c.terminateRequested) {
            c.terminalPhase = 1;
            change = true;  // one more pass with terminal() true
        }

        // Tested before change, so reaching the limit fails the iteration even if its last pass
        // settled.
        if (pass >= MaxEventIterationPasses)
            return FailIteration(p, solver, &c, "Solver Error", "Cycle in Event Iteration",
                                 SolverStatusCycle);
        if (!change) break;
        if (EvaluateOutputsIfSaved(k, instance, 64) != 0)
            return FailIteration(p, solver, &c, "Solver ERROR", OutputsAfterEvent,
                                 SolverStatusOutputFailed);
    }

    // Exit.
    if (solver) solver->phase = SolverPhaseEventPassesDone;
    if (outputsMark) {
        c.evaluationMode = "validStep";
        const std::int32_t r = CallModelSlot(instance, k, mi.ValidStep);
        if (r > 0) return FailIteration(p, solver, &c, nullptr, nullptr, SolverStatusStepFailed);
        c.evaluationMode = "residuals";
    }
    CallModelHook(instance, k, mi.StepCompletedHook);
    if (EvaluateOutputsIfSaved(k, instance, 112) != 0)
        return FailIteration(p, solver, &c, "Solver ERROR", OutputsAfterEvent,
                             SolverStatusOutputFailed);
    if (solver && solver->ops.afterEventIterationHook) solver->ops.afterEventIterationHook(k, instance);
    c.loggingOn = 0;
    UseOldSigns(p);
    SaveZeroCrossingValues(p);
    ResetHysteresisEpsilons(p);
    // Committed only now, so the samples written in the passes overwrite one another and the ring
    // takes just the settled values.
    if (p->delayBuffers) CommitDelayBuffers(p->delayBuffers, s.nDelayBuffers);
    ShiftPreviousValues(p->previousValues, s.nPreviousValueRecords);
    ReportRevokedWarnings(&c);
    // An iteration begun in the initial phase can settle with hysteresis still off; from here on
    // it is switched on.
    if (!c.hysteresisOn) {
        c.hysteresisOn = 1;
        UpdateHysteresisEpsilons(p);
    }
    c.eventIterationActive = 0;
    c.discreteEventFlag = 0;
    if (solver) solver->discreteStateEvent = 0;
    // Tells the caller whether any pass reinitialised states, since the flag itself was cleared in
    // each pass.
    c.statesReinitialised = reinitMark ? 1 : 0;
    if (solver) solver->phase = SolverPhaseEventDone;
    return c.terminateRequested ? SolverStatusTerminate : SolverStatusContinue;
}
