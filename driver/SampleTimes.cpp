/*
 * Turns the sample times of a partition into tick counters, detects their hits, and runs the
 * clocked partitions of an instance. SetupSampleTimes checks the table and fills the counters
 * once; UpdateSampleHits then counts them down by the elapsed ticks. Clocks go through the base
 * partition's slots: a slot becomes due by time or by request, TickDueClocks ticks the due ones,
 * and each tick also runs the solver-driven sub-partitions whose parent it is. The remaining
 * functions read descriptor fields and the clock variables among the base partition's integers.
 * Failures travel upwards as nonzero results.
 */
#include "driver/SampleTimes.h"

#include <cmath>
#include <cstring>

#include "clocks/ClockInference.h"
#include "driver/DriverSupport.h"
#include "driver/ValueStores.h"
#include "runtime/RuntimeAssert.h"
#include "runtime/TickTime.h"

namespace {

// NULL means that the base partition or its descriptor table is absent. The partition index itself
// is not checked against the table.
const PartitionDescriptor* DescriptorOf(const PartitionHandle* h) {
    const PartitionInstance* base = h->basePartition;
    if (!base || !base->partitionDescriptors) return nullptr;
    return &base->partitionDescriptors[h->partitionIndex];
}

// An index out of range gives NULL, which callers treat as a variable that is not there. Unlike
// DescriptorOf, this needs a base partition, so callers look up the descriptor first.
std::int32_t* BaseLocalInt(const PartitionHandle* h, std::int32_t index) {
    PartitionInstance* base = h->basePartition;
    if (index < 0 || !base->locals.ints || index >= base->sizes.nIntVariables) return nullptr;
    return &base->locals.ints[index];
}

}  // namespace

// Returns 1 on success and SolverStatusInitFailed otherwise. Without a solver the table and
// settings are still checked and adjusted, but no counters are filled. Changes to dtMin and tStop
// are made in the settings of the whole instance, and a dtMin lowered before a failure stays
// lowered.
std::int32_t SetupSampleTimes(int k, SimulationInstance* instance) {
    PartitionInstance* p = OwnPartition(instance, k);
    PartitionSolver* solver = SolverOf(instance, k);
    RuntimeContext* base = BaseContext(instance);
    SimulationSettings& set = instance->settings;
    const ModelInterface& mi = InterfaceOf(instance, k);
    const std::int32_t n = p->sizes.nSampleTimes;

    // 1.
    if (mi.InitSampleTimes) CallModelSlot(instance, k, mi.InitSampleTimes);
    // 2.
    for (std::int32_t i = 0; i < n; ++i) {
        const double offset = p->sampleTable[2 * i];
        const double period = p->sampleTable[2 * i + 1];
        // Written as a negated comparison so that a NaN period is rejected along with zero and
        // negative ones.
        if (!(period > 0.0)) {
            DriverReportError(base, "Solver Error",
                              "One of the sample times is zero or not constant. This is not "
                              "allowed for this solver!");
            if (solver) solver->status = SolverStatusInitFailed;
            return SolverStatusInitFailed;
        }
        // After this loop dtMin is no larger than any period or positive offset. With dtMin =
        // 0.01, a period of 0.001 lowers it to 0.001. The warning comes first because it prints
        // the old value.
        if (set.dtMin > period) {
            DriverLogFormat(base, DriverMessageWarning, "Warning",
                            "The model contains a sample time of %g s which is smaller than the "
                            "minimum step size dtMin (%g s). The minimum step size is reduced to "
                            "that value in order to represent the sample time precisely.",
                            period, set.dtMin);
            set.dtMin = period;
        }
        if (offset > 0.0 && set.dtMin > offset) {
            DriverLogFormat(base, DriverMessageWarning, "Warning",
                            "The model contains a sample offset time of %g s which is smaller "
                            "than the minimum step size dtMin (%g s). The minimum step size is "
                            "reduced to that value in order to represent the sample offset time "
                            "precisely.",
                            offset, set.dtMin);
            set.dtMin = offset;
        }
    }
    // 3.
    const double dtMin = set.dtMin;
    // Has to follow the loop above, because the largest representable time depends on the final
    // dtMin.
    const double T = MaxRepresentableTime(dtMin);
    // 4. and 5.
    for (std::int32_t i = 0; i < n; ++i) {
        // References into the table, so the limits below change the values that the later passes
        // and the model data hold.
        double& offset = p->sampleTable[2 * i];
        double& period = p->sampleTable[2 * i + 1];
        if (period > T) {
            DriverLogFormat(base, DriverMessageWarning, "Warning",
                            "The model contains a large sample time of %g s. This sample time "
                            "cannot be expressed using the current setting for dtMin (%g s).\nThe "
                            "biggest representable value is %g s. The sample time is reduced to "
                            "that value.\nPlease consider an increasing of dtMin or a reduction of "
                            "the sample time if this leads to wrong behavior.",
                            period, dtMin, T);
            period = T;
        }
        if (std::fabs(offset - set.tStart) > T) {
            DriverLogFormat(base, DriverMessageWarning, "Warning",
                            "The model contains a large sample offset time of %g s. This offset "
                            "time value cannot be expressed using the current setting for dtMin "
                            "(%g s).\nThe biggest representable value is %g s. The sample time is "
                            "reduced to that value.\nPlease consider an increasing of dtMin or a "
                            "reduction of the offset time if this leads to wrong behavior.",
                            offset, dtMin, T);
            offset = set.tStart + T;
        }
    }
    for (std::int32_t i = 0; i < n; ++i) {
        const double offset = p->sampleTable[2 * i];
        const double period = p->sampleTable[2 * i + 1];
        // Time from the start to the first hit. An offset before the start is moved forward by
        // whole periods: with offset 0, start 0.25 and period 0.1, the ratio is 2.5, its fraction
        // 0.5, and the first hit comes 0.05 after the start, at 0.3.
        double d = offset - set.tStart;
        if (d < 0.0) {
            double f = std::fmod(std::fabs(d) / period, 1.0);
            // A start that lies on a hit may give a fraction just above 0 or just below 1 through
            // rounding. Both count as a hit at the start itself; otherwise the hit could come a
            // full period late or a tiny moment after the start.
            if (std::fabs(f) < 1e-12) f = 0.0;
            if (std::fabs(f - 1.0) < 1e-12 || f == 0.0 || f == 1.0)
                d = 0.0;
            else
                d = (1.0 - f) * period;
        }
        if (solver && i < solver->sampleCounterCount)
            TickCountFromTime(&solver->ticksToNextHit[i], std::fabs(d), dtMin);
    }
    // 6.
    if (set.tStopDefined) {
        if (set.tStop - set.tStart > T) {
            DriverLogFormat(base, DriverMessageWarning, "Solver Warning",
                            "The stop time (%g s) is larger than the maximum representable time "
                            "value. Thus the stop time is reduced to the maximum value of %g s. To "
                            "resolve the problem you can also try to sufficiently increase dtMin.",
                            set.tStop, set.tStart + T);
            set.tStop = set.tStart + T;
        }
        // Checked after the limit above, which can only bring the stop time down to a value not
        // before the start. A stop equal to the start is accepted.
        if (set.tStop < set.tStart) {
            DriverReportError(base, "Solver Error", "tStop must not be smaller than tStart.");
            if (solver) solver->status = SolverStatusInitFailed;
            return SolverStatusInitFailed;
        }
        // The counter after those of the sample times, if the solver has one, holds the distance
        // to the stop time. UpdateSampleHits does not count it down, as its loop ends before n.
        if (solver && n < solver->sampleCounterCount) {
            TickCountFromTime(&solver->periodTicks[n], std::fabs(set.tStop - set.tStart), dtMin);
            solver->ticksToNextHit[n] = solver->periodTicks[n];
        }
    }
    // 7.
    for (std::int32_t i = 0; solver && i < n && i < solver->sampleCounterCount; ++i) {
        // The period in ticks must be known before the test below, which reloads the counter from
        // it. A count of zero means a hit at the start: it is flagged at once and the next one is
        // due a full period later.
        TickCountFromTime(&solver->periodTicks[i], p->sampleTable[2 * i + 1], dtMin);
        if (TickCountIsZero(&solver->ticksToNextHit[i])) {
            solver->sampleHit = 1;
            solver->timeEvent = 1;
            solver->ticksToNextHit[i] = solver->periodTicks[i];
            p->sampleHits[i] = 1;
        }
    }
    return 1;
}

// Expects elapsedTicks to hold the ticks since the last call. With 10 ticks left, calls with 4 and
// then 6 elapsed ticks give a hit on the second, and the counter restarts from its period. Flags
// are only set here, so clearing them is up to the caller.
void UpdateSampleHits(int k, SimulationInstance* instance) {
    PartitionInstance* p = OwnPartition(instance, k);
    PartitionSolver* solver = SolverOf(instance, k);
    if (!solver) return;
    const std::int32_t n = p->sizes.nSampleTimes;
    for (std::int32_t i = 0; i < n && i < solver->sampleCounterCount; ++i) {
        TickCountSubtract(&solver->ticksToNextHit[i], &solver->elapsedTicks);
        if (TickCountIsZero(&solver->ticksToNextHit[i])) {
            solver->ticksToNextHit[i] = solver->periodTicks[i];
            p->sampleHits[i] = 1;
            solver->sampleHit = 1;
            solver->timeEvent = 1;
        }
    }
}

// Without a base partition the count is 0, so loops over the partitions do not run.
std::int32_t GetPartitionCount(const PartitionHandle* h) {
    return h->basePartition ? h->basePartition->sizes.nPartitions : 0;
}

// Not the exact opposite of IsSolverDrivenDescriptor: without a descriptor both are false.
bool IsClockedPartition(const PartitionHandle* h) {
    const PartitionDescriptor* d = DescriptorOf(h);
    return d && d->solverDriven == 0;
}

bool IsSolverDrivenDescriptor(const PartitionHandle* h) {
    const PartitionDescriptor* d = DescriptorOf(h);
    return d && d->solverDriven != 0;
}

bool PartitionSolverKindGiven(const PartitionHandle* h) {
    const PartitionDescriptor* d = DescriptorOf(h);
    return d && d->solverKindGiven;
}

// The 0 returned without a descriptor looks like a stored kind of 0; PartitionSolverKindGiven is
// true only when a descriptor exists.
std::int32_t PartitionSolverKind(const PartitionHandle* h) {
    const PartitionDescriptor* d = DescriptorOf(h);
    return d ? d->solverKind : 0;
}

bool TicksNotByTime(const PartitionHandle* h) {
    const PartitionDescriptor* d = DescriptorOf(h);
    return d && d->tickNotByTime;
}

// Index 0 is left out. The count includes slots that were already due, and nextTickTime is not
// moved on here, so a slot stays eligible until SetClockSlotTime gives it a later time.
std::int32_t MarkDueClockTicks(SimulationInstance* instance, double t) {
    PartitionInstance* base = BasePartition(instance);
    const std::int32_t n = base->sizes.nPartitions;
    std::int32_t count = 0;
    for (std::int32_t j = 1; base->clockSlots && j < n; ++j) {
        const PartitionHandle* h = &instance->handles[j];
        if (!IsClockedPartition(h) || TicksNotByTime(h)) continue;
        if (t >= base->clockSlots[j].nextTickTime) {
            base->clockSlots[j].due = 1;
            ++count;
        }
    }
    return count;
}

std::int32_t TickDueClocks(SimulationInstance* instance, double t) {
    PartitionInstance* base = BasePartition(instance);
    const std::int32_t n = base->sizes.nPartitions;
    for (std::int32_t j = 1; base->clockSlots && j < n; ++j) {
        // The flag is read when the partition's turn comes, so a tick that requests a partition
        // with a higher index has it served in this same pass.
        if (!IsClockedPartition(&instance->handles[j]) || !base->clockSlots[j].due) continue;
        const std::int32_t r = TickClockPartition(j, instance, t);
        if (r != 0) return r;
    }
    // The flags are dropped only after all due partitions have ticked. An error return or a
    // requested termination leaves them set.
    if (!base->context.terminateRequested)
        for (std::int32_t j = 1; base->clockSlots && j < n; ++j) base->clockSlots[j].due = 0;
    return 0;
}

namespace {

// Messages are flushed before they are cleared, otherwise they would be lost; the failure code is
// passed through unchanged.
std::int32_t FailTick(SimulationInstance* instance, std::int32_t r) {
    RuntimeContext* base = BaseContext(instance);
    FlushMessages(base);
    ClearMessages(base);
    return r;
}

}  // namespace

// Runs exchange in, then the sub-partitions, then exchange out, so the sub-partitions sit between
// the two transfers. A partition that is not clocked returns 0 untouched.
std::int32_t TickClockPartition(int i, SimulationInstance* instance, double t) {
    PartitionHandle* h = &instance->handles[i];
    if (!IsClockedPartition(h)) return 0;
    PartitionInstance* own = h->ownPartition;
    const char* remembered = h->dataPartition ? h->dataPartition->context.evaluationMode
                                              : own->context.evaluationMode;
    own->context.evaluationMode = "clockTick";
    own->time = t;
    const ModelInterface& mi = InterfaceOf(instance, i);
    std::int32_t r = mi.PartitionExchangeIn ? CallModelSlot(instance, i, mi.PartitionExchangeIn) : 0;
    if (r != 0) return FailTick(instance, r);
    const std::int32_t n = GetPartitionCount(h);
    const PartitionDescriptor* descriptors = h->basePartition->partitionDescriptors;
    for (std::int32_t j = 1; j < n; ++j) {
        // Only solver-driven partitions that name this one as their parent belong to the tick;
        // they run by rising index.
        if (!descriptors[j].solverDriven || descriptors[j].parentPartition != i) continue;
        r = TickSubClockPartition(j, instance, t);
        if (r != 0) return r;  // the sub-partition flushed already
    }
    r = mi.PartitionExchangeOut ? CallModelSlot(instance, i, mi.PartitionExchangeOut) : 0;
    if (r != 0) return FailTick(instance, r);
    own->context.evaluationMode = remembered;
    return 0;
}

std::int32_t TickSubClockPartition(int j, SimulationInstance* instance, double) {
    PartitionHandle* h = &instance->handles[j];
    if (!IsSolverDrivenDescriptor(h)) return 0;
    const std::int32_t* active = BaseLocalInt(h, DescriptorOf(h)->clockActiveVariable);
    // Only the low byte decides whether the clock is active: 1 runs the partition, while 256 does
    // not.
    if (!active || (*active & 0xFF) == 0) return 0;
    PartitionInstance* own = h->ownPartition;
    PartitionInstance* data = h->dataPartition ? h->dataPartition : own;
    const char* remembered = data->context.evaluationMode;
    own->context.evaluationMode = "clockTick";
    // The time comes from the data partition when there is one, which is why the time argument has
    // no name.
    own->time = data->time;
    const ModelInterface& mi = InterfaceOf(instance, j);
    const ModelFunction steps[] = {mi.PartitionExchangeIn, mi.ComputeDerivatives, mi.ValidStep,
                                   mi.ComputeOutputs,      mi.CopyOutputs,        mi.PartitionExchangeOut};
    // The array fixes the calling order. Functions the model lacks are skipped, and the first
    // failure ends the tick before StorePreValues is reached.
    for (ModelFunction f : steps) {
        if (!f) continue;
        const std::int32_t r = CallModelSlot(instance, j, f);
        if (r != 0) return FailTick(instance, r);
    }
    StorePreValues(own, &instance->workspace);
    // Passes the request on to the base context, because TickDueClocks does not look at the
    // sub-partition's own flag.
    if (own->context.terminateRequested) BaseContext(instance)->terminateRequested = 1;
    own->context.evaluationMode = remembered;
    return 0;
}

// Goes through all clocked partitions without stopping at the first match, so no pending value of
// 1 survives. Values other than 1 are left alone and do not count.
bool ClearClockActivations(SimulationInstance* instance) {
    PartitionInstance* base = BasePartition(instance);
    const std::int32_t n = base->sizes.nPartitions;
    bool any = false;
    for (std::int32_t j = 1; j < n; ++j) {
        const PartitionHandle* h = &instance->handles[j];
        if (!IsClockedPartition(h)) continue;
        std::int32_t* pending = BaseLocalInt(h, DescriptorOf(h)->clockPendingVariable);
        if (pending && *pending == 1) {
            *pending = 0;
            any = true;
        }
    }
    return any;
}

// Returns 0 when no problem reports anything, 1 after warnings only and -3 after an error.
// Statuses 2, 5 and 1 in a row give a warning, an error and a warning, and the result is -3. The
// loop carries on after an error so that later messages are logged too.
std::int32_t RunClockInference(PartitionHandle* handle, ModelWorkspace*) {
    PartitionInstance* p = handle->basePartition ? handle->basePartition : handle->ownPartition;
    RuntimeContext* base = &p->context;
    std::int32_t result = 0;
    bool error = false;
    for (std::int32_t i = 0; p->clockProblems && i < p->sizes.nClockProblems; ++i) {
        const std::int32_t status = ClockInferenceRun(&p->clockProblems[i]);
        if (status <= 0) continue;
        FlushMessages(base);
        char text[1000];
        const char* message = ClockInferenceGetMessage(&p->clockProblems[i]);
        // strncpy adds no terminator when the message fills the space, so the last character is
        // set by hand; longer messages are cut to 999 characters.
        std::strncpy(text, message ? message : "", sizeof text - 1);
        text[sizeof text - 1] = '\0';
        if (status > 3) {
            DriverLog(base, DriverMessageError, "Solver Error", text);
            error = true;
        } else {
            DriverLog(base, DriverMessageWarning, "Solver Warning", text);
            result = 1;
        }
    }
    // An error of any problem fails the start, also when a later problem only warned.
    return error ? -3 : result;
}

// Sets the slot's flag and the common clockDue flag of the base partition. Without clock slots the
// request has no effect.
void RequestClockTick(int k, SimulationInstance* instance) {
    PartitionInstance* base = BasePartition(instance);
    if (!base->clockSlots) return;
    base->clockSlots[k].due = 1;
    base->clockDue = 1;
}

void SetClockSlotTime(int k, SimulationInstance* instance, double t) {
    PartitionInstance* base = BasePartition(instance);
    if (base->clockSlots) base->clockSlots[k].nextTickTime = t;
}

bool ClockIntVarIsOne(const PartitionHandle* h) {
    const PartitionDescriptor* d = DescriptorOf(h);
    const std::int32_t* v = d ? BaseLocalInt(h, d->clockConditionVariable) : nullptr;
    return v && *v == 1;
}

// Reading consumes the request: after a true result the next call returns false until the variable
// is 1 again.
bool TakeClockTickPending(PartitionHandle* h) {
    const PartitionDescriptor* d = DescriptorOf(h);
    std::int32_t* v = d ? BaseLocalInt(h, d->clockPendingVariable) : nullptr;
    if (v && *v == 1) {
        *v = 0;
        return true;
    }
    return false;
}

// Gives the whole value, while TickSubClockPartition tests only its low byte. A missing variable
// reads as 0.
std::int32_t ClockActiveValue(const PartitionHandle* h) {
    const PartitionDescriptor* d = DescriptorOf(h);
    const std::int32_t* v = d ? BaseLocalInt(h, d->clockActiveVariable) : nullptr;
    return v ? *v : 0;
}

// Uses the create operation of the solver already in slot k, so an empty slot gives NULL. The new
// solver is only returned, not stored in the instance, and the caller has to take care of it.
PartitionSolver* CallPartitionSolverSlot(int k, SimulationInstance* instance,
                                         std::int32_t methodCode) {
    PartitionSolver* solver = SolverOf(instance, k);
    if (!solver || !solver->ops.create) return nullptr;
    return solver->ops.create(k, instance, methodCode);
}
