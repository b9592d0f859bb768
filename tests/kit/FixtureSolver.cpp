/*
 * Moves a partition through time with explicit Euler steps and offers this to the driver as a
 * table of solver operations. Creation fills the table and allocates the tick counters; init,
 * start and sample time preparation each leave a trace entry before doing their work. The advance
 * integrates, evaluates derivatives, checks crossings, validates the step, evaluates outputs and
 * commits history, and only then handles events. A failed slot call ends the advance with the
 * step-failed status, without a retry at a smaller step.
 */
#include "kit/FixtureSolver.h"

#include <algorithm>
#include <cstdlib>

#include "driver/DelayBuffer.h"
#include "driver/DriverSupport.h"
#include "driver/EventIteration.h"
#include "driver/IntegrationControl.h"
#include "driver/SampleTimes.h"
#include "driver/ValueStores.h"
#include "driver/ZeroCrossings.h"
#include "kit/FixtureModel.h"
#include "runtime/RuntimeAssert.h"
#include "runtime/TickTime.h"

namespace kit {

namespace {

void RecordOp(SimulationInstance* instance, int k, const char* name) {
    FixtureSolver* s = AsFixtureSolver(instance->solvers[k]);
    if (s && s->model) s->model->Record(name, &instance->handles[k]);
}

std::int32_t Init(int k, SimulationInstance* instance) {
    RecordOp(instance, k, "solver.init");
    FixtureSolver* s = AsFixtureSolver(instance->solvers[k]);
    PartitionInstance* p = OwnPartition(instance, k);
    // Partition 0 gets one counter more when a stop time is defined: 2 sample times give 3. The
    // arrays allocated at creation have room for it.
    s->header.sampleCounterCount =
        p->sizes.nSampleTimes + ((k == 0 && instance->settings.tStopDefined) ? 1 : 0);
    s->header.time = instance->settings.tStart;
    if (!s->header.started) s->header.started = 1;
    return s->initResult;
}

std::int32_t Start(int k, SimulationInstance* instance) {
    RecordOp(instance, k, "solver.start");
    PartitionSolver* s = instance->solvers[k];
    s->relTol = instance->settings.relTol;
    s->absTol = instance->settings.absTol;
    s->lastOutputTime = instance->settings.tStart;
    return 1;
}

std::int32_t Prepare(int k, SimulationInstance* instance) {
    RecordOp(instance, k, "solver.prepareSampleTimes");
    return SetupSampleTimes(k, instance);
}

void Destroy(PartitionSolver* solver) {
    std::free(solver->periodTicks);
    std::free(solver->ticksToNextHit);
    std::free(solver);
}

}  // namespace

// The create pointer serves as the type tag. The cast works because the header is the first member
// of FixtureSolver, which also lets Destroy free the whole block through the header's address.
FixtureSolver* AsFixtureSolver(PartitionSolver* solver) {
    if (!solver || solver->ops.create != FixtureSolverCreate) return nullptr;
    return reinterpret_cast<FixtureSolver*>(solver);
}

PartitionSolver* FixtureSolverCreate(int k, SimulationInstance* instance, std::int32_t methodCode) {
    auto* s = static_cast<FixtureSolver*>(std::calloc(1, sizeof(FixtureSolver)));
    if (!s) return nullptr;
    PartitionSolverOps& ops = s->header.ops;
    ops.create = FixtureSolverCreate;
    ops.init = Init;
    ops.start = Start;
    ops.prepareSampleTimes = Prepare;
    ops.advance = FixtureAdvance;
    ops.destroy = Destroy;
    s->header.eventIterationAtStart = 1;
    s->header.methodCode = methodCode;
    // Without interface data on partition 0, the model currently being built is taken instead.
    void* data = instance->handles[0].ownPartition->interfaceData;
    s->model = data ? static_cast<FixtureModel*>(data) : FixtureModel::Building();
    s->initResult = 1;
    s->stepSize = 1e-3;
    const std::int32_t n = OwnPartition(instance, k)->sizes.nSampleTimes + 1;
    s->header.sampleCounterCount = n;
    s->header.periodTicks = static_cast<TickCount*>(std::calloc(static_cast<std::size_t>(n), sizeof(TickCount)));
    s->header.ticksToNextHit =
        static_cast<TickCount*>(std::calloc(static_cast<std::size_t>(n), sizeof(TickCount)));
    return &s->header;
}

std::int32_t FixtureAdvance(int k, SimulationInstance* instance, double tEnd) {
    PartitionInstance* p = OwnPartition(instance, k);
    FixtureSolver* fs = AsFixtureSolver(instance->solvers[k]);
    PartitionSolver* solver = &fs->header;
    RuntimeContext& c = p->context;
    RuntimeContext* base = BaseContext(instance);
    const ModelInterface& mi = InterfaceOf(instance, k);
    SolverStatistics& st = instance->statistics[k];
    const double dtMin = instance->settings.dtMin;
    solver->status = SolverStatusContinue;
    // Half a tick of tolerance keeps rounding in the summed time from causing an extra step: ten
    // steps of 0.001 may end just below 0.01.
    while (p->time < tEnd - 0.5 * dtMin) {
        TickCount step;
        TickCountFromTime(&step, std::min(fs->stepSize, tEnd - p->time), dtMin);
        // A remainder that converts to zero ticks becomes one tick, so that time still advances.
        if (TickCountIsZero(&step)) TickCountIncrement(&step);
        // The step is cut to end on the nearest sample hit: 1000 ticks with a hit 400 ticks away
        // become 400.
        for (std::int32_t i = 0; i < p->sizes.nSampleTimes; ++i)
            if (TickCountLess(&solver->ticksToNextHit[i], &step)) step = solver->ticksToNextHit[i];
        const double h = TickCountToTime(&step, dtMin);

        c.eventMode = 0;
        c.firstEventPass = 0;
        c.eventIterationActive = 0;
        c.statesReinitialised = 0;
        c.evaluationMode = "residuals";
        solver->sampleHit = 0;
        solver->stateEvent = 0;
        ClearMessages(base);
        // The derivatives are still those from before the step, as Euler needs; the slot call
        // below replaces them. A state of 2 with derivative -4 and h = 0.001 becomes 1.996.
        for (std::int32_t j = 0; j < p->sizes.nStates; ++j) p->states[j] += h * p->derivatives[j];
        p->time += h;
        p->lastStepTime = p->time;
        solver->time = p->time;

        st.residualCalls += 1;
        if (CallModelSlot(instance, k, mi.ComputeDerivatives) != 0) {
            FlushMessages(base);
            solver->status = SolverStatusStepFailed;
            return solver->status;
        }
        // Needs the relation values recorded by the derivative call just made. The crossing is not
        // located within the step, so its event is handled at the step's end.
        solver->stateEvent = ZeroCrossingSignChanged(p) ? 1 : 0;

        // The accepted step.
        c.evaluationMode = "validStep";
        // Only a positive result fails the step here, whereas ComputeDerivatives fails it with any
        // nonzero one.
        if (CallModelSlot(instance, k, mi.ValidStep) > 0) {
            FlushMessages(base);
            solver->status = SolverStatusStepFailed;
            return solver->status;
        }
        c.evaluationMode = "residuals";
        UpdateHysteresisEpsilons(p);
        CallModelHook(instance, k, mi.StepCompletedHook);
        // Outputs are evaluated before the delay buffers are committed and the previous values
        // shifted.
        if (EvaluateOutputsIfSaved(k, instance, OccasionAcceptedStep) != 0) {
            solver->status = SolverStatusStepFailed;
            return solver->status;
        }
        st.validSteps += 1;
        fs->steps += 1;
        if (p->delayBuffers) CommitDelayBuffers(p->delayBuffers, p->sizes.nDelayBuffers);
        ShiftPreviousValues(p->previousValues, p->sizes.nPreviousValueRecords);
        ReportRevokedWarnings(base);
        // A terminate request is marked as a sample hit to reach the event iteration even when no
        // relation changed sign.
        if (base->terminateRequested) {
            solver->terminate = 1;
            solver->sampleHit = 1;
        }
        solver->elapsedTicks = step;
        UpdateSampleHits(k, instance);

        if (solver->stateEvent || solver->sampleHit) {
            if (solver->stateEvent) st.stateEvents += 1;
            if (solver->sampleHit) st.timeEvents += 1;
            solver->status = EventIteration(k, instance);
            solver->stateEvent = 0;
            solver->sampleHit = 0;
            // These exits skip the communication point outputs below. Any other status is kept
            // through later steps without events and becomes the final answer.
            if (solver->status < 1 || solver->status == SolverStatusTerminate) return solver->status;
        }
    }
    if (EvaluateOutputsIfSaved(k, instance, OccasionCommunicationPoint) != 0) {
        solver->status = SolverStatusStepFailed;
        return solver->status;
    }
    return solver->status;
}

}  // namespace kit
