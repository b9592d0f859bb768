/*
 * Advances the continuous states of one partition by a fixed explicit Runge-Kutta step and offers
 * this through a table of solver operations. Creation allocates the buffers and picks the tableau,
 * the start operation saves the first step start, and a step then loads its width, runs the stages
 * and saves the new step start. A stage works with the derivatives left by the evaluation before
 * it, so they must already belong to the start state when a step begins; the last evaluation of a
 * step provides them for the next. The base partition's time must already stand at the step end.
 */
#include "driver/RungeKuttaSolver.h"

#include <cstdlib>
#include <cstring>

#include "driver/DriverSupport.h"
#include "driver/SampleTimes.h"
#include "driver/SimulationInstance.h"
#include "runtime/RuntimeAssert.h"

namespace {

// The cast relies on the header being the solver's first field. The upper bound of the index and
// the kind of the solver are not checked, so the slot must hold a Runge-Kutta solver or NULL.
ExplicitRungeKuttaSolver* SolverOfPartition(SimulationInstance* instance, int partition)
{
    if (instance == nullptr || instance->solvers == nullptr || partition < 0) {
        return nullptr;
    }
    return reinterpret_cast<ExplicitRungeKuttaSolver*>(instance->solvers[partition]);
}

PartitionInstance* Own(SimulationInstance* instance, int partition)
{
    return instance->handles[partition].ownPartition;
}

int StateCount(const PartitionInstance* p)
{
    return p->sizes.nStates > 0 ? p->sizes.nStates : 0;
}

int DelayedRealCount(const PartitionInstance* p)
{
    return p->sizes.nExchangeReals > 0 ? p->sizes.nExchangeReals : 0;
}

// NULL stands for an empty array as well as for a failed allocation, so a caller has to test the
// pointer together with the count.
double* AllocateReals(int n)
{
    return n > 0 ? static_cast<double*>(std::calloc(static_cast<std::size_t>(n), sizeof(double)))
                 : nullptr;
}

void CopyReals(double* to, const double* from, int n)
{
    if (n > 0 && to != nullptr && from != nullptr) {
        std::memcpy(to, from, static_cast<std::size_t>(n) * sizeof(double));
    }
}

// Fits the step to the advance operation. The end time is ignored because the width comes from the
// model variable.
std::int32_t AdvanceOneStep(int partition, SimulationInstance* instance, double /*tEnd*/)
{
    return ExplicitRungeKuttaStep(partition, instance);
}

// Stage i counted from 1, as the tableau tables are.
inline double Node(const ButcherTableau& t, int i)
{
    return t.nodes[i - 1];
}

} // namespace

// RungeKuttaAccumulate does not read the first weight: it takes it as 1, except with two stages,
// where the second stage replaces the sum.
ButcherTableau RungeKuttaTableau(std::int32_t methodCode)
{
    switch (methodCode) {
    case 1:
        return {1, 1, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
    case 3:
        return {2, 1, {0, 0.5, 0, 0}, {0, 1, 0, 0}, {0.5, 1, 0, 0}};
    case 4:
        return {4, 6, {0, 0.5, 0.5, 1}, {1, 2, 2, 1}, {0, 0.5, 0.5, 1}};
    default:
        // A stage count of -1 keeps the stage loop from running at all, so the other entries are
        // not used by a step.
        return {-1, -1, {-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}};
    }
}

PartitionSolver* CreateExplicitRungeKuttaSolver(int partition, SimulationInstance* instance,
                                                std::int32_t methodCode)
{
    if (instance == nullptr || instance->handles == nullptr || partition < 0) {
        return nullptr;
    }
    // Zeroed memory leaves the four array pointers NULL, so the destroy call below can also
    // release a half-built solver.
    auto* s = static_cast<ExplicitRungeKuttaSolver*>(std::calloc(1, sizeof(ExplicitRungeKuttaSolver)));
    if (s == nullptr) {
        return nullptr;
    }
    PartitionSolverOps& ops = s->header.ops;
    ops.create = CreateExplicitRungeKuttaSolver;
    ops.init = ExplicitRungeKuttaInit;
    ops.start = ExplicitRungeKuttaStart;
    ops.prepareSampleTimes = ExplicitRungeKuttaPrepareSampleTimes;
    ops.advance = AdvanceOneStep;
    ops.destroy = ExplicitRungeKuttaDestroy;
    s->header.methodCode = methodCode;
    s->header.eventIterationAtStart = 1;
    s->header.time = 0.0;
    s->tableau = RungeKuttaTableau(methodCode);

    const PartitionInstance* p = Own(instance, partition);
    const int n = p != nullptr ? StateCount(p) : 0;
    const int nz = p != nullptr ? DelayedRealCount(p) : 0;
    s->stageSum = AllocateReals(n);
    s->stepStartStates = AllocateReals(n);
    s->delayedOut = AllocateReals(nz);
    s->delayedStart = AllocateReals(nz);
    // A NULL array is a failure only where its count is positive; a partition without states or
    // delayed reals is valid.
    if ((n > 0 && (s->stageSum == nullptr || s->stepStartStates == nullptr)) ||
        (nz > 0 && (s->delayedOut == nullptr || s->delayedStart == nullptr))) {
        ExplicitRungeKuttaDestroy(&s->header);
        return nullptr;
    }
    return &s->header;
}

// Nothing is left to prepare, as creation already filled the buffers and the tableau.
// SetupSampleTimes also reports success as 1.
std::int32_t ExplicitRungeKuttaInit(int, SimulationInstance*)
{
    return 1;
}

// Must run before the first step, since stage states are built from stepStartStates and not from
// the current states.
std::int32_t ExplicitRungeKuttaStart(int partition, SimulationInstance* instance)
{
    ExplicitRungeKuttaSolver* s = SolverOfPartition(instance, partition);
    if (s == nullptr) {
        return 0;
    }
    s->header.status = 0;
    const PartitionInstance* p = Own(instance, partition);
    CopyReals(s->stepStartStates, p->states, StateCount(p));
    return 0;
}

std::int32_t ExplicitRungeKuttaPrepareSampleTimes(int partition, SimulationInstance* instance)
{
    return SetupSampleTimes(partition, instance);
}

void RungeKuttaLoadStep(int partition, SimulationInstance* instance)
{
    ExplicitRungeKuttaSolver* s = SolverOfPartition(instance, partition);
    if (s == nullptr) {
        return;
    }
    const PartitionHandle& handle = instance->handles[partition];
    const PartitionInstance* base = handle.basePartition;
    // The width stays 0 when the descriptors are absent or the variable index is out of range; the
    // stages then put the states back to the step start.
    double h = 0.0;
    if (base != nullptr && base->partitionDescriptors != nullptr) {
        const std::int32_t at = base->partitionDescriptors[partition].stepSizeVariable;
        if (at >= 0 && at < base->sizes.nRealVariables && base->locals.reals != nullptr) {
            h = base->locals.reals[at];
        }
    }
    s->stepWidth = h;
    const PartitionInstance* p = handle.ownPartition;
    CopyReals(s->delayedOut, p->delayed.reals, DelayedRealCount(p));
}

void RungeKuttaStageTime(int partition, SimulationInstance* instance, int stage)
{
    ExplicitRungeKuttaSolver* s = SolverOfPartition(instance, partition);
    if (s == nullptr) {
        return;
    }
    const ButcherTableau& t = s->tableau;
    PartitionInstance* p = Own(instance, partition);
    // Moves the time by the distance between two nodes. For the fourth-order method with h = 0.1
    // the first three stages add 0.05, 0 and 0.05. The last stage takes the base partition's time,
    // so rounding in these additions does not build up over the steps.
    if (stage < t.stages) {
        p->time += (Node(t, stage + 1) - Node(t, stage)) * s->stepWidth;
    } else {
        p->time = instance->handles[partition].basePartition->time;
    }
}

void RungeKuttaAccumulate(int partition, SimulationInstance* instance, int stage)
{
    ExplicitRungeKuttaSolver* s = SolverOfPartition(instance, partition);
    if (s == nullptr) {
        return;
    }
    const PartitionInstance* p = Own(instance, partition);
    const int n = StateCount(p);
    const double h = s->stepWidth;
    const double* f = p->derivatives;
    // Stage 1 starts a new sum. With two stages the second one overwrites it too, which drops the
    // first slope as the midpoint method requires. With four stages the sum becomes h * (f1 + 2 f2
    // + 2 f3 + f4), and RungeKuttaStageStates divides it by 6.
    if (stage == 1 || s->tableau.stages == 2) {
        for (int k = 0; k < n; ++k) {
            s->stageSum[k] = h * f[k];
        }
    } else {
        const double w = s->tableau.weights[stage - 1];
        for (int k = 0; k < n; ++k) {
            s->stageSum[k] += w * h * f[k];
        }
    }
}

// Must follow RungeKuttaAccumulate and precede the evaluation, because both use the derivatives of
// the previous evaluation. Each stage restarts from the saved step start, never from the states of
// the stage before.
void RungeKuttaStageStates(int partition, SimulationInstance* instance, int stage)
{
    ExplicitRungeKuttaSolver* s = SolverOfPartition(instance, partition);
    if (s == nullptr) {
        return;
    }
    PartitionInstance* p = Own(instance, partition);
    const int n = StateCount(p);
    const ButcherTableau& t = s->tableau;
    double* x = p->states;
    if (stage < t.stages) {
        // The zero-based index picks the coefficient of the following stage: in the midpoint
        // method, stage 1 reads 0.5, so h = 0.1 and a slope of 2 move the state by 0.1.
        const double ah = t.coefficients[stage] * s->stepWidth;  // a[stage + 1]
        const double* f = p->derivatives;
        for (int k = 0; k < n; ++k) {
            x[k] = s->stepStartStates[k] + ah * f[k];
        }
    } else {
        for (int k = 0; k < n; ++k) {
            x[k] = s->stepStartStates[k] + s->stageSum[k] / t.divisor;
        }
    }
}

void RungeKuttaInterpolateDelayed(int partition, SimulationInstance* instance, int stage)
{
    ExplicitRungeKuttaSolver* s = SolverOfPartition(instance, partition);
    if (s == nullptr) {
        return;
    }
    const PartitionInstance* p = Own(instance, partition);
    const int nz = DelayedRealCount(p);
    const double c = Node(s->tableau, stage);
    const double* z = p->delayed.reals;
    for (int k = 0; k < nz; ++k) {
        // Linear blend between the step start and the current values: c = 0 gives the start, c = 1
        // the current value, and c = 0.5 turns 2 and 4 into 3.
        s->delayedOut[k] = (1.0 - c) * s->delayedStart[k] + c * z[k];
    }
}

// A model without this function counts as a success and leaves the derivatives as they were.
std::int32_t RungeKuttaEvaluate(int partition, SimulationInstance* instance)
{
    ModelFunction f = instance->modelInterfaces[partition].ComputeDerivatives;
    if (f == nullptr) {
        return 0;
    }
    return CallModelFunction(f, &instance->handles[partition], &instance->workspace);
}

// The reset runs after a failed evaluation too; the result is kept first so it can still be
// returned.
std::int32_t RungeKuttaEvaluateAndReset(int partition, SimulationInstance* instance)
{
    const std::int32_t result = RungeKuttaEvaluate(partition, instance);
    ResetCallMemory(instance);
    return result;
}

// Makes the values reached the base of the next step. States changed between steps take effect
// only if they are saved here or by the start operation, since the stages overwrite them from the
// saved copy.
void RungeKuttaSaveStepStart(int partition, SimulationInstance* instance)
{
    ExplicitRungeKuttaSolver* s = SolverOfPartition(instance, partition);
    if (s == nullptr) {
        return;
    }
    const PartitionInstance* p = Own(instance, partition);
    CopyReals(s->delayedStart, p->delayed.reals, DelayedRealCount(p));
    CopyReals(s->stepStartStates, p->states, StateCount(p));
}

void NoOperation() {}

std::int32_t ExplicitRungeKuttaStep(int partition, SimulationInstance* instance)
{
    ExplicitRungeKuttaSolver* s = SolverOfPartition(instance, partition);
    if (s == nullptr) {
        return -1;
    }
    // The tableau holds at most four stages; a larger count would read past its arrays.
    if (s->tableau.stages > 4) {
        return -1;
    }
    RungeKuttaLoadStep(partition, instance);
    // Within a stage the order matters: the sum and the states need the old derivatives, and the
    // evaluation needs the new time and states.
    for (int stage = 1; stage <= s->tableau.stages; ++stage) {
        RungeKuttaStageTime(partition, instance, stage);
        RungeKuttaAccumulate(partition, instance, stage);
        RungeKuttaStageStates(partition, instance, stage);
        RungeKuttaInterpolateDelayed(partition, instance, stage);
        if (RungeKuttaEvaluateAndReset(partition, instance) != 0) {
            // The states stay those of the failed stage; the step start is kept.
            return -1;
        }
    }
    RungeKuttaSaveStepStart(partition, instance);
    return 0;
}

// Accepts NULL. The solver's slot in the instance is not cleared, so the caller must drop that
// pointer itself.
void ExplicitRungeKuttaDestroy(PartitionSolver* solver)
{
    if (solver == nullptr) {
        return;
    }
    auto* s = reinterpret_cast<ExplicitRungeKuttaSolver*>(solver);
    std::free(s->stageSum);
    std::free(s->stepStartStates);
    std::free(s->delayedOut);
    std::free(s->delayedStart);
    std::free(s);
}
