// Advance of a continuous partition to a communication point: one-step
// integration with a stop time on the exact tick grid, processing of every
// accepted step, and the event handling after it.
#include <cmath>
#include <cstring>

#include <nvector/nvector_serial.h>

#include "driver/DelayBuffer.h"
#include "driver/DriverSupport.h"
#include "driver/EventIteration.h"
#include "driver/IntegrationControl.h"
#include "driver/SampleTimes.h"
#include "driver/ValueStores.h"
#include "driver/ZeroCrossings.h"
#include "integrator/BdfPartitionSolver.h"
#include "integrator/CVode.h"
#include "runtime/NumericUtilities.h"
#include "runtime/RuntimeAssert.h"

namespace {

double* ArrayOf(N_Vector v) { return N_VGetArrayPointer(v); }

// Returns 0 when no input function is set, so a partition without one passes the callers' "> 0 is
// a failure" test. The function is asked for the inputs at part->time, so callers set that time
// first.
int InputAt(SimulationInstance* instance, int partition, PartitionInstance* part) {
    PartitionInputFunction input = instance->solvers[partition]->ops.inputFunction;
    return input != nullptr ? input(instance, part->time, part->inputs.reals) : 0;
}

// Stores the status in the header and returns the same value, so `return Fail(...)` keeps the two
// in agreement for callers that read h.status afterwards.
std::int32_t Fail(PartitionSolver& h, RuntimeContext* base, std::int32_t status) {
    FlushMessages(base);
    h.status = status;
    return status;
}

// The stop-time counter of partition 0 after an advance; true when it reached zero.
bool CountDownStopTime(BdfPartitionSolver* s, int partition, SimulationInstance* instance) {
    // The stop time's counter is the last entry of ticksToNextHit. Each call takes the elapsed
    // ticks off it: with 5 left, an advance of 2 leaves 3 and returns false, and a further 3
    // brings it to zero, which raises both terminate and sampleHit so that the stop time is
    // handled as an event.
    PartitionSolver& h = s->header;
    if (partition != 0 || !instance->settings.tStopDefined || h.sampleCounterCount < 1) return false;
    TickCount& counter = h.ticksToNextHit[h.sampleCounterCount - 1];
    TickCountSubtract(&counter, &h.elapsedTicks);
    if (!TickCountIsZero(&counter)) return false;
    TickCountSetZero(&h.elapsedTicks);
    h.terminate = 1;
    h.sampleHit = 1;
    return true;
}

// Logs both times with 17 significant digits, enough to tell neighbouring doubles apart, because
// the two may differ only in their last bits or not at all.
std::int32_t Stalled(PartitionSolver& h, RuntimeContext* base, double t, double stop) {
    FlushMessages(base);
    DriverLogFormat(base, DriverMessageError, "CVODE Error",
                    "The integration cannot advance from t = %.17g (stop time %.17g).", t, stop);
    h.status = SolverStatusStepFailed;
    return SolverStatusStepFailed;
}

// A communication point that rounds to the tick count of the next time event
// is that event: masters form their points in doubles (30 x 0.001 is 0.03,
// the event's tick time 0.030000000000000002), and the event must be handled
// within the step that ends there.
bool EndIsNextTimeEvent(const PartitionSolver& h, double tEnd, double dtMin) {
    // The value 1e300 stands for "no event scheduled". The comparison is written negated so that a
    // NaN is turned away here too, before anything is converted to ticks.
    if (h.sampleCounterCount < 1 || !(h.nextTimeEvent < 1e300)) return false;
    SignedTickCount end;
    SignedTickCountFromTime(&end, tEnd, dtMin);
    return SignedTickCountCompare(&end, &h.nextEventTicks) == 0;
}

// Only reads the counter that CountDownStopTime decreases. BdfAdvance can therefore ask on entry
// and again after every step without moving the stop time.
bool StopCounterAtZero(BdfPartitionSolver* s, int partition, SimulationInstance* instance) {
    const PartitionSolver& h = s->header;
    return partition == 0 && instance->settings.tStopDefined && h.sampleCounterCount > 0 &&
           TickCountIsZero(&h.ticksToNextHit[h.sampleCounterCount - 1]);
}

}  // namespace

// Restarts the integrator at header.time from the partition's state array, so the caller must have
// set both to the values after the event. The state vector borrows that array for the call only
// and then gets back the one it was created with, so that later redirections of part->states do
// not affect it.
std::int32_t ReinitIntegrator(int partition, SimulationInstance* instance) {
    BdfPartitionSolver* s = BdfSolverOf(instance, partition);
    PartitionInstance* part = OwnPartition(instance, partition);
    N_VSetArrayPointer(part->states, s->stateVector);
    CVodeReInit(s->integrator, RhsCallback, s->header.time, s->stateVector, CV_SV, s->header.relTol, s->absTolVector);
    N_VSetArrayPointer(s->ownStateData, s->stateVector);
    return 0;
}

// Compares two vectors element by element, with `a` as the reference. It serves for derivatives as
// well as states: EventRequiresRestart passes derivative vectors. The flags in reinitDone are only
// ever set here, so the caller clears them beforehand.
bool DetectStateChanges(int partition, SimulationInstance* instance, N_Vector a, N_Vector b) {
    PartitionInstance* part = OwnPartition(instance, partition);
    const double* x = ArrayOf(a);
    const double* y = ArrayOf(b);
    const double absTol = instance->settings.absTol, relTol = instance->settings.relTol;
    bool any = false;
    for (int i = 0; i < part->sizes.nStates; ++i) {
        const double d = x[i] - y[i];
        // Exceeding either tolerance is enough. With absTol 1e-6 and relTol 1e-4, values 0.001 and
        // 0.0010005 differ by 5e-7, which passes the absolute test, but the relative difference
        // 5e-4 counts as a change. A zero reference has the absolute test alone, which avoids the
        // division. The loop runs on after a hit because every changed element needs its flag.
        if (std::fabs(d) > absTol || (x[i] != 0.0 && std::fabs(d / x[i]) > relTol)) {
            part->reinitDone[i] = 1;
            any = true;
        }
    }
    return any;
}

// Works in two ways, chosen by h.timeEvent. After a time event it finds the next one from the tick
// counters and moves nextTimeEvent on; otherwise it leaves nextTimeEvent alone and only derives
// stopTime from ticksToStop. In the terminal phase nothing more is scheduled.
std::int32_t ScheduleNextTimeEvent(int partition, SimulationInstance* instance, double t) {
    BdfPartitionSolver* s = BdfSolverOf(instance, partition);
    PartitionSolver& h = s->header;
    PartitionInstance* base = BasePartition(instance);
    const SimulationSettings& set = instance->settings;
    if (base->context.terminalPhase) return 0;
    if (partition == 0) {
        // The minimum search below can only lower nextClockTick, so it starts from 1e300. During a
        // time event the old value is kept as the starting point.
        if (!h.timeEvent) h.nextClockTick = 1e300;
        const int partitions = base->sizes.nPartitions;
        for (int j = 0; base->clockSlots != nullptr && j < partitions; ++j) {
            const double tick = base->clockSlots[j].nextTickTime;
            // The tick must be strictly later than t, or the tick just handled would be chosen
            // again.
            if (tick > t && tick < h.nextClockTick) h.nextClockTick = tick;
        }
    }
    if (h.timeEvent && h.sampleCounterCount > 0) {
        // elapsedTicks becomes the number of ticks to the next event: it starts at ticksToStop and
        // is lowered to the smallest counter. With ticksToStop 100 and counters 30, 20 and 100 it
        // ends at 20 with chosen = 1. The comparison is strict, so of equal counters the first one
        // wins.
        TickCountCopy(&h.elapsedTicks, &h.ticksToStop);
        int chosen = -1;
        for (int i = 0; i < h.sampleCounterCount; ++i) {
            if (TickCountLess(&h.ticksToNextHit[i], &h.elapsedTicks)) {
                TickCountCopy(&h.elapsedTicks, &h.ticksToNextHit[i]);
                chosen = i;
            }
        }
        // The event time is summed in whole ticks and converted to a double only afterwards, so
        // rounding does not build up over many events. An event at tick 10 with 20 elapsed ticks
        // is followed by one at tick 30.
        SignedTickCountAdd(&h.nextEventTicks, &h.elapsedTicks);
        h.nextTimeEvent = SignedTickCountToTime(&h.nextEventTicks, set.dtMin);
        s->stopAtStopTime = set.tStopDefined && chosen == h.sampleCounterCount - 1;
        h.timeEvent = 0;
    } else {
        h.stopTime = TickCountToTime(&h.ticksToStop, set.dtMin);
    }
    return 0;
}

// Writes the outputs for each grid point that the last step reached or passed, from the
// integrator's interpolation. Between calls lastOutputTime holds the first grid point not yet
// written, hence the early return when the step ended before it. With dtMin 0.001, an interval of
// 10 ticks and the next point at tick 20, a step to 0.035 writes 0.02 and 0.03 and leaves 0.04.
std::int32_t WriteEquidistantOutputs(int partition, SimulationInstance* instance) {
    BdfPartitionSolver* s = BdfSolverOf(instance, partition);
    PartitionSolver& h = s->header;
    PartitionInstance* part = OwnPartition(instance, partition);
    RuntimeContext& ctx = part->context;
    const SimulationSettings& set = instance->settings;
    const double t = h.time;
    if (t < h.lastOutputTime) return 0;
    h.phase = BdfPhaseEquidistantOutput;
    const int from = part->sizes.firstSavedIterationReal, to = part->sizes.nIterationReals;
    // The model evaluations at the grid points overwrite the iteration variables. They are saved
    // here and put back by `restore`, so that the next solve starts from the step's values and not
    // from those of an interpolated point.
    CopyRealRange(part->iterationReals, part->iterationRealsSaved, from, to);
    double* savedStates = part->states;
    h.savedModelTime = part->time;
    part->states = ArrayOf(s->workVectors[0]);
    part->derivatives = part->solverDerivatives;
    ModelFunction derivatives = InterfaceOf(instance, partition).ComputeDerivatives;
    auto restore = [&] {
        part->time = h.savedModelTime;
        part->states = savedStates;
        CopyRealRange(part->iterationRealsSaved, part->iterationReals, from, to);
    };
    h.lastOutputTime = SignedTickCountToTime(&h.nextOutputTicks, set.dtMin);
    while (h.lastOutputTime <= t) {
        // Derivative order 0 gives the solution itself. The integrator can interpolate only within
        // its last step, so the grid points must be written before the next step is taken.
        CVodeGetDky(s->integrator, h.lastOutputTime, 0, s->workVectors[0]);
        instance->statistics[partition].residualCalls += 1;
        part->time = h.lastOutputTime;
        InputAt(instance, partition, part);
        ctx.assertsActive = 0;
        const int r = derivatives != nullptr ? CallModelSlot(instance, partition, derivatives) : 0;
        ctx.assertsActive = ctx.assertOn;
        // The two results have opposite signs of failure: a model call fails with a positive
        // value, an output evaluation with a negative one.
        if (r > 0 || EvaluateOutputsIfSaved(partition, instance, OccasionEquidistant) < 0) {
            restore();
            return 1;
        }
        // The grid advances in whole ticks, so its points do not drift from multiples of the
        // interval.
        SignedTickCountAdd(&h.nextOutputTicks, &h.outputIntervalTicks);
        h.lastOutputTime = SignedTickCountToTime(&h.nextOutputTicks, set.dtMin);
    }
    restore();
    h.phase = BdfPhaseAcceptingStep;
    return 0;
}

// Completes a step at h.time: grid outputs, inputs, the model's evaluation and its ValidStep
// function, the saved outputs, and last the history that later steps read. The caller must have
// set h.time, part->time and the step size. A negative result means failure; otherwise the status
// already in the header is returned.
std::int32_t AcceptStep(int partition, SimulationInstance* instance) {
    BdfPartitionSolver* s = BdfSolverOf(instance, partition);
    PartitionSolver& h = s->header;
    PartitionInstance* part = OwnPartition(instance, partition);
    RuntimeContext& ctx = part->context;
    RuntimeContext* base = BaseContext(instance);
    const SimulationSettings& set = instance->settings;
    SolverStatistics& stats = instance->statistics[partition];
    const ModelInterface& model = InterfaceOf(instance, partition);

    h.phase = BdfPhaseAcceptingStep;
    // The grid points lie inside the step, so they are evaluated before the delay buffers and
    // previous values below move on to the step's end.
    if ((set.SaveMask & OccasionEquidistant) && WriteEquidistantOutputs(partition, instance) != 0)
        return Fail(h, base, SolverStatusStepFailed);
    ZeroCrossingState& z = part->zeroCrossings;
    stats.residualCalls += 1;
    part->states = ArrayOf(s->stateVector);
    // The step's derivatives go to the solver's own vector, never into one of
    // the integrator's work vectors that the last right-hand side used; the
    // event location by interpolation points them at its own work vectors.
    if (set.EventHandlingMode != 1) part->derivatives = part->solverDerivatives;
    // These requests are cleared before the model runs, so whatever BdfAdvance reads after the
    // step was raised by this step.
    base->stateSelectionChanged = 0;
    base->otherEventFlag = 0;
    base->terminateRequested = 0;
    base->loggingOn = 1;
    // The inputs must be refreshed before the comparison below, because StepEndEvaluationMatches
    // also checks them against the recorded ones.
    if (InputAt(instance, partition, part) > 0) return Fail(h, base, SolverStatusInputFailed);
    // The root functions evaluated the model at the step's end a moment ago:
    // with the same time, states, inputs and target, and no model call since,
    // asserts off and no trace, the evaluation here would repeat it bit for bit.
    const bool repeat = set.EventHandlingMode != 1 && !ctx.assertTraceOn &&
                        StepEndEvaluationMatches(&s->stepEnd, part);
    // A record serves one accepted step at most. It is dropped whether it was used or not, since
    // the calls that follow may change what the model would return.
    s->stepEnd.valid = 0;
    // A repeated evaluation keeps the crossing values the root functions' one left.
    if (!repeat && part->sizes.nZeroCrossings > 0)
        std::memcpy(z.values, z.savedValues, sizeof(double) * static_cast<std::size_t>(part->sizes.nZeroCrossings));

    ctx.evaluationMode = "validStep";
    ctx.assertsActive = 0;
    int r = !repeat && model.ComputeDerivatives != nullptr
                ? CallModelSlot(instance, partition, model.ComputeDerivatives)
                : 0;
    ctx.evaluationMode = "validStep";
    // ValidStep also runs when the evaluation was reused, as r is then 0. It is left out only when
    // the evaluation failed.
    if (r <= 0 && model.ValidStep != nullptr) r = CallModelSlot(instance, partition, model.ValidStep);
    // The assert switch and the mode are put back before the result is tested, so a failed step
    // leaves them restored too.
    ctx.assertsActive = ctx.assertOn;
    ctx.evaluationMode = "residuals";
    if (r > 0) return Fail(h, base, SolverStatusStepFailed);

    UpdateHysteresisEpsilons(part);
    CallModelHook(instance, partition, model.StepCompletedHook);
    // Saves at most once per dtProtMin: after an output at 0.5 with dtProtMin 0.1, accepted steps
    // are skipped until one ends at 0.6 or later.
    if ((set.SaveMask & OccasionAcceptedStepThrottled) && h.time >= h.lastOutputTime + set.dtProtMin) {
        h.lastOutputTime = h.time;
        if (EvaluateOutputsIfSaved(partition, instance, OccasionAcceptedStepThrottled) < 0)
            return Fail(h, base, SolverStatusStepFailed);
    }
    if (EvaluateOutputsIfSaved(partition, instance, OccasionAcceptedStep) < 0)
        return Fail(h, base, SolverStatusStepFailed);
    if (s->validStepHook != nullptr) s->validStepHook(partition, instance);
    base->loggingOn = 0;
    stats.validSteps += 1;
    // The history is committed only after every evaluation and output above succeeded, so a step
    // that fails leaves the delay buffers and previous values as they were.
    CommitDelayBuffers(part->delayBuffers, part->sizes.nDelayBuffers);
    ShiftPreviousValues(part->previousValues, part->sizes.nPreviousValueRecords);
    ReportRevokedWarnings(base);
    // Raising sampleHit along with terminate makes the step's end count as an event, so an event
    // iteration runs there before the advance ends.
    if (base->terminateRequested) {
        h.terminate = 1;
        h.sampleHit = 1;
    }
    return h.status;
}

// Decides whether the integrator may keep its history after an event located inside a step. All
// tests run even once one has asked for a restart, because DetectStateChanges also marks each
// changed element in reinitDone. LocateEventByInterpolation must have set savedStepEnd and must
// not yet have overwritten stateVector.
bool EventRequiresRestart(int partition, SimulationInstance* instance) {
    BdfPartitionSolver* s = BdfSolverOf(instance, partition);
    PartitionInstance* part = OwnPartition(instance, partition);
    RuntimeContext* base = BaseContext(instance);
    if (base->terminalPhase) return true;
    bool restart = false;
    if (base->statesReinitialised) {
        base->statesReinitialised = 0;
        restart = true;
    }
    // Compares the derivatives held from before the event iteration with those it wrote.
    if (DetectStateChanges(partition, instance, s->workVectors[4], s->workVectors[5])) restart = true;
    double* savedStates = part->states;
    double* savedDerivatives = part->derivatives;
    const double savedTime = part->time;
    // Evaluates the model again at the step's end, now with the event handled, into
    // workVectors[6]. If the result differs from derivativeVector, the event changed the equations
    // that the step was integrated with. The partition's pointers and time are put back before the
    // result is used.
    part->states = ArrayOf(s->stateVector);
    part->derivatives = ArrayOf(s->workVectors[6]);
    part->time = s->savedStepEnd;
    InputAt(instance, partition, part);
    instance->statistics[partition].residualCalls += 1;
    ModelFunction derivatives = InterfaceOf(instance, partition).ComputeDerivatives;
    const int r = derivatives != nullptr ? CallModelSlot(instance, partition, derivatives) : 0;
    part->states = savedStates;
    part->derivatives = savedDerivatives;
    part->time = savedTime;
    // When the evaluation fails there is nothing to compare, so every state is marked and the
    // integrator restarts.
    if (r > 0) {
        for (int i = 0; i < part->sizes.nStates; ++i) part->reinitDone[i] = 1;
        restart = true;
    }
    if (DetectStateChanges(partition, instance, s->derivativeVector, s->workVectors[6])) restart = true;
    if (s->header.stateEvent) restart = true;
    if (ZeroCrossingSignChanged(part)) restart = true;
    return restart;
}

// Handles time events after the integrator has already stepped over them, by interpolating back
// into the step. An event that changes nothing relevant leaves the step valid; one that does sends
// the integration back to the event time.
std::int32_t LocateEventByInterpolation(int partition, SimulationInstance* instance) {
    BdfPartitionSolver* s = BdfSolverOf(instance, partition);
    PartitionSolver& h = s->header;
    PartitionInstance* part = OwnPartition(instance, partition);
    RuntimeContext* base = BaseContext(instance);
    const SimulationSettings& set = instance->settings;
    SolverStatistics& stats = instance->statistics[partition];
    ModelFunction derivatives = InterfaceOf(instance, partition).ComputeDerivatives;

    s->savedStepEnd = h.time;
    // The step ended before the next event, so there is nothing to locate and it is accepted as it
    // is.
    if (h.time < h.stopTime) {
        part->time = part->lastStepTime = h.time;
        CVodeGetLastStep(s->integrator, &base->stepSize);
        // As after a step without event location: the step's derivatives go
        // to the solver's own vector, which the restart test compares.
        part->derivatives = part->solverDerivatives;
        AcceptStep(partition, instance);
        return h.status;
    }
    // One pass per time event inside the step. Each pass handles the event at
    // the current stop time and then moves the stop time to the next time
    // event; a pass that cannot move it ends the loop, so that the loop never
    // repeats an event time or runs without progress.
    for (;;) {
        // As an example, a step from 1.0 to 1.8 with events at 1.2 and 1.5 takes two passes, with
        // step sizes 0.2 and 0.3. The next event, at 2.0, lies beyond 1.8 and ends the loop, and
        // the step's end is then accepted with a size of 0.3.
        const double handled = h.stopTime;
        if (part->sizes.nZeroCrossings == 0) {
            stats.residualCalls += 1;
            part->derivatives = ArrayOf(s->derivativeVector);
            if (derivatives != nullptr) CallModelSlot(instance, partition, derivatives);
        }
        stats.timeEvents += 1;
        // DetectStateChanges only sets these flags, so each pass clears what the previous event
        // left.
        for (int i = 0; i < part->sizes.nStates; ++i) part->reinitDone[i] = 0;
        part->states = ArrayOf(s->workVectors[1]);
        part->derivatives = ArrayOf(s->workVectors[4]);
        CVodeGetDky(s->integrator, handled, 0, s->workVectors[1]);
        h.time = part->time = handled;
        InputAt(instance, partition, part);
        base->stepSize = h.time - part->lastStepTime;
        if (AcceptStep(partition, instance) < 0) return h.status;
        if (s->externalEventHook != nullptr && s->externalEventHook(instance) > 0) base->otherEventFlag = 1;
        if (base->otherEventFlag) stats.otherEvents += 1;
        // The event iteration writes its derivatives to workVectors[5] and so leaves
        // workVectors[4] untouched, which lets EventRequiresRestart compare the two.
        part->derivatives = ArrayOf(s->workVectors[5]);
        if (h.nextTimeEvent != 0.0) {
            UpdateSampleHits(partition, instance);
            if (!set.tStopDefined)
                h.sampleHit = 1;
            else
                CountDownStopTime(s, partition, instance);
        }
        bool restart = false;
        if (h.sampleHit) {
            const std::int32_t r = EventIteration(partition, instance);
            h.status = r;
            if (r != 1) return r;
            restart = EventRequiresRestart(partition, instance);
            if (restart) {
                stats.rootLocations += 1;
                // On a restart the time goes back to the event, and the part of the step beyond it
                // is integrated anew. That is why the function returns below without accepting the
                // step's end.
                h.time = part->time = handled;
                N_VScale(1.0, s->workVectors[1], s->stateVector);
                part->states = ArrayOf(s->stateVector);
                ReinitIntegrator(partition, instance);
                h.stateEvent = 0;
            }
            part->lastStepTime = handled;
            // Makes ScheduleNextTimeEvent take its tick-counter branch, which moves nextTimeEvent
            // on and clears the flag again.
            h.timeEvent = 1;
            ScheduleNextTimeEvent(partition, instance, h.time);
        }
        h.sampleHit = 0;
        h.stopTime = h.nextTimeEvent;
        if (restart) return h.status;
        if (base->terminalPhase || !(h.stopTime > handled) || s->savedStepEnd < h.stopTime) break;
    }
    const ZeroCrossingState& z = part->zeroCrossings;
    CVodeSetRootValues(s->integrator, z.values);
    // No event asked for a restart, so the integrator's step stands. The partition returns to the
    // step's end and accepts it, with the step size counted from the last event handled.
    h.time = part->time = s->savedStepEnd;
    base->stepSize = h.time - part->lastStepTime;
    part->lastStepTime = h.time;
    part->states = ArrayOf(s->stateVector);
    part->derivatives = ArrayOf(s->derivativeVector);
    AcceptStep(partition, instance);
    return h.status;
}

// Each pass of the loop chooses a stop time, takes one integrator step, accepts it, handles any
// event at its end and then checks whether the advance is over. With stopAtEnd it ends exactly at
// tEnd; without it, it runs until the stop time, a termination request, a failure or the
// after-step hook ends it.
std::int32_t BdfAdvance(int partition, SimulationInstance* instance, std::int32_t stopAtEnd, double tEnd) {
    BdfPartitionSolver* s = BdfSolverOf(instance, partition);
    PartitionSolver& h = s->header;
    PartitionInstance* part = OwnPartition(instance, partition);
    RuntimeContext& ctx = part->context;
    RuntimeContext* base = BaseContext(instance);
    const SimulationSettings& set = instance->settings;
    SolverStatistics& stats = instance->statistics[partition];

    if (set.tStopDefined && set.tStart == set.tStop) {
        h.status = SolverStatusFinished;
        return SolverStatusFinished;
    }
    // Nothing to integrate: the run already reached its stop time, or the
    // communication point is the current time. The integrator is not asked
    // for a zero-length interval (it would take a step of size zero and keep
    // that size) and the model is not called, so that the next advance runs
    // exactly as if this call had not happened.
    if (StopCounterAtZero(s, partition, instance)) {
        h.status = SolverStatusFinished;
        return SolverStatusFinished;
    }
    if (stopAtEnd && tEnd == h.time) {
        h.status = SolverStatusContinue;
        return SolverStatusContinue;
    }
    h.status = SolverStatusContinue;
    base->loggingOn = 0;
    bool done = false;
    while (!done) {
        ctx.eventMode = 0;
        ctx.firstEventPass = 0;
        ctx.eventIterationActive = 0;
        ctx.statesReinitialised = 0;
        ctx.evaluationMode = "residuals";
        stats.eventIterations = 0;
        h.sampleHit = 0;
        h.stateEvent = 0;
        ClearMessages(base);

        const bool timed = part->sizes.nSampleTimes > 0 || part->sizes.nPartitions != 0;
        // If tEnd and the event fall on the same tick, tEnd itself is taken as the event time.
        // With tEnd 0.03 and an event at 0.030000000000000002, the step stops at 0.03 and both
        // exact comparisons below hold, for the event and for the end of the advance.
        const double eventTime = stopAtEnd && set.EventHandlingMode != 1 && EndIsNextTimeEvent(h, tEnd, set.dtMin)
                                     ? tEnd
                                     : h.nextTimeEvent;
        const double scheduled = timed ? std::fmin(eventTime, h.nextClockTick) : 1e300;
        // h.stopTime is the next event, while `stop` is the time the integrator may not pass. With
        // an event at 1.2 and tEnd 2.0, mode 1 integrates towards 2.0 and locates 1.2 afterwards;
        // the other modes stop at 1.2.
        h.stopTime = scheduled;
        double stop;
        if (stopAtEnd)
            stop = set.EventHandlingMode == 1 ? tEnd : std::fmin(scheduled, tEnd);
        else if (set.EventHandlingMode == 1)
            stop = (set.tStopDefined && s->stopAtStopTime) ? set.tStop : 1e300;
        else
            stop = scheduled;
        // A stop time at the current time cannot be integrated to, and a step
        // that returns where it started would repeat forever: both end the
        // advance with an error instead of hanging the host.
        const double from = h.time;
        if (stop == from) return Stalled(h, base, from, stop);
        CVodeSetStopTime(s->integrator, stop);
        // A record from an earlier step must not be taken for this one. The root functions fill it
        // again while the integrator runs.
        s->stepEnd.valid = 0;
        double t = from;
        s->lastIntegratorFlag = CVode(s->integrator, stop, s->stateVector, &t, CV_ONE_STEP_TSTOP);
        // A root return at an unchanged time is not a stall: it is handled as a state event below.
        if (s->lastIntegratorFlag >= 0 && s->lastIntegratorFlag != CV_ROOT_RETURN && t == from)
            return Stalled(h, base, from, stop);
        h.time = t;
        int failures = 0;
        CVodeGetNumErrTestFails(s->integrator, &failures);
        stats.errorTestFailures = failures;
        stats.discardedSteps += failures;
        if (s->lastIntegratorFlag < 0) {
            h.status = SolverStatusStepFailed;
            return SolverStatusStepFailed;
        }
        ClearMessages(base);
        if (s->lastIntegratorFlag == CV_ROOT_RETURN) h.stateEvent = 1;
        if (set.zeros == 0 && ZeroCrossingSignChanged(part)) h.stateEvent = 1;

        if (set.EventHandlingMode == 1) {
            if (LocateEventByInterpolation(partition, instance) < 0) return h.status;
        } else {
            part->time = t;
            part->lastStepTime = t;
            CVodeGetLastStep(s->integrator, &base->stepSize);
            if (AcceptStep(partition, instance) < 0) return h.status;
            h.phase = BdfPhaseStepDone;
            // Exact comparisons: the integrator returns the stop time bitwise.
            if (t == eventTime) {
                // The order matters: CountDownStopTime reads elapsedTicks, the span that led to
                // this event, and ScheduleNextTimeEvent overwrites it with the span to the next
                // one.
                UpdateSampleHits(partition, instance);
                h.timeEvent = 1;
                CountDownStopTime(s, partition, instance);
                ScheduleNextTimeEvent(partition, instance, t);
                h.timeEvent = 1;
            }
            // A clock tick may coincide with a time event. Both then set their flags and share one
            // event iteration.
            if (t == h.nextClockTick) {
                h.sampleHit = 1;
                h.clockTick = 1;
            }
        }
        // Asked only after the step was accepted, because AcceptStep clears otherEventFlag and
        // would lose the request.
        if (s->externalEventHook != nullptr && s->externalEventHook(instance) > 0) base->otherEventFlag = 1;

        const bool event = h.stateEvent || base->stateSelectionChanged || h.sampleHit || base->otherEventFlag;
        if (h.stateEvent) stats.stateEvents += 1;
        if (h.sampleHit) stats.timeEvents += 1;
        if (base->otherEventFlag) stats.otherEvents += 1;
        if (base->stateSelectionChanged) stats.stateSelectionEvents += 1;
        if (event) {
            part->states = ArrayOf(s->stateVector);
            h.status = EventIteration(partition, instance);
            // An event may make the states or their derivatives jump, and the integrator's
            // multistep history assumes a smooth solution, so in this branch it always restarts.
            ReinitIntegrator(partition, instance);
            if (h.timeEvent || h.clockTick) ScheduleNextTimeEvent(partition, instance, h.time);
            h.clockTick = 0;
            h.sampleHit = 0;
            h.stateEvent = 0;
            if (h.status < 1) return h.status;
        }

        h.phase = SolverPhaseEventDone;
        // The outputs at the communication point are saved after the event handling, so they show
        // the values after an event at tEnd.
        if (stopAtEnd && h.time == tEnd) {
            if (EvaluateOutputsIfSaved(partition, instance, OccasionCommunicationPoint) < 0)
                return Fail(h, base, SolverStatusStepFailed);
            done = true;
            h.phase = BdfPhaseInitialised;
            h.status = SolverStatusContinue;
        }
        // Reaching the stop time takes precedence: it replaces the status set for tEnd just above,
        // and a termination request counts only when the stop time has not been reached.
        if (StopCounterAtZero(s, partition, instance)) {
            done = true;
            h.status = SolverStatusFinished;
            h.phase = BdfPhaseInitialised;
        } else if (base->terminateRequested) {
            FlushMessages(base);
            done = true;
            h.status = SolverStatusTerminate;
        } else {
            h.phase = BdfPhaseInitialised;
        }
        if (s->afterStepHook != nullptr && s->afterStepHook(instance) != 0) return h.status;
    }
    if (h.status >= 0) {
        // The advance-end output is requested only when lastOutputTime shows no output at this
        // very time yet, which avoids a duplicate point.
        const bool advanceEnd = (set.SaveMask & OccasionAdvanceEnd) && h.lastOutputTime != h.time;
        if (EvaluateOutputsIfSaved(partition, instance, advanceEnd ? OccasionAdvanceEnd : OccasionTermination) < 0)
            return Fail(h, base, SolverStatusStepFailed);
    }
    ResetCallMemory(instance);
    return h.status;
}
