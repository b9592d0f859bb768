// Callbacks of the integrator into the model: right-hand side, root
// functions, error handler and trace sink.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <nvector/nvector_serial.h>

#include "driver/DriverSupport.h"
#include "driver/ZeroCrossings.h"
#include "integrator/BdfPartitionSolver.h"
#include "integrator/CVode.h"
#include "runtime/NumericUtilities.h"
#include "platform/CLocale.h"

namespace {

// Connects the integrator to the model through the callback data pointer. The right-hand side and
// root callbacks point the partition at the integrator's state vector, set the time, call the
// input function and run the same derivative evaluation; they return 0 for success, a positive
// value for a recoverable failure and a negative one for an unrecoverable one. A quiet, successful
// root evaluation is recorded in the solver's step-end record, which StepEndEvaluationMatches
// later compares with the partition to tell whether the results still apply. The error handler and
// trace sink pass their text to the base context.
constexpr std::int32_t kWarningCode = 99;

// The first letter decides for every other mode, without the library call.
bool IsJacobianMode(const RuntimeContext& c) {
    return c.evaluationMode != nullptr && c.evaluationMode[0] == 'j' && std::strcmp(c.evaluationMode, "jacobian") == 0;
}

// Falls back to an empty string, so the %s in the warning formats never receives a null pointer.
const char* StateName(const PartitionInstance* p, int i) {
    return p->stateNames != nullptr && p->stateNames[i] != nullptr ? p->stateNames[i] : "";
}

// Stores the limit warning formatted in full, whatever the length of the state name.
void StoreLimitWarning(SimulationInstance* instance, const char* format, double t, double value, double limit,
                       const char* name) {
    // This first call only measures the text; the buffer then gets one more byte for the
    // terminator. A negative length means the formatting failed, and no warning is stored.
    const int length = SnprintfC(nullptr, 0, format, t, value, limit, name);
    if (length < 0) return;
    std::string text(static_cast<size_t>(length) + 1, '\0');
    SnprintfC(text.data(), text.size(), format, t, value, limit, name);
    StoreWarning(text.c_str(), BaseContext(instance));
}

// First violated limit, minimum list first: stores the warning and returns true.
bool StateLimitViolated(SimulationInstance* instance, PartitionInstance* part, const double* x, double t) {
    const StateLimitLists* l = part->stateLimits;
    if (l == nullptr) return false;
    for (int i = 0; i < l->minCount; ++i) {
        const int k = l->minState[i];
        // The comparison is strict, so a state exactly on its limit passes. With a minimum of 0, a
        // value of -1e-12 is already a violation. The lists hold state indices, so k, not i,
        // selects the state.
        if (l->minValue[i] > x[k]) {
            StoreLimitWarning(instance, "t=%.16g: The value %-.17g is below the minimum (%-.17g) of the state %s.\n", t,
                              x[k], l->minValue[i], StateName(part, k));
            return true;
        }
    }
    for (int i = 0; i < l->maxCount; ++i) {
        const int k = l->maxState[i];
        if (x[k] > l->maxValue[i]) {
            StoreLimitWarning(instance, "t=%.16g: The value %-.17g exceeds the maximum (%-.17g) of the state %s.\n", t,
                              x[k], l->maxValue[i], StateName(part, k));
            return true;
        }
    }
    return false;
}

int CallInputFunction(SimulationInstance* instance, int partition, PartitionInstance* part) {
    PartitionInputFunction input = instance->solvers[partition]->ops.inputFunction;
    if (input == nullptr) return 0;
    // Only a positive result counts as a failure and is reduced to 1; zero and negative results
    // both give 0.
    return input(instance, part->time, part->inputs.reals) > 0 ? 1 : 0;
}

// ComputeDerivatives with the retry without asserts when a zero crossing
// changed sign: an assert that fails only beyond an event does not fail the call.
int EvaluateDerivatives(SimulationInstance* instance, int partition, PartitionInstance* part, bool* modelicaError) {
    ModelFunction derivatives = InterfaceOf(instance, partition).ComputeDerivatives;
    RuntimeContext& ctx = part->context;
    int r = derivatives != nullptr ? CallModelSlot(instance, partition, derivatives) : 0;
    *modelicaError = false;
    // Tested before the retry, so an error raised by the model is never repeated with asserts off
    // but goes back as unrecoverable.
    if (r > 0 && ctx.modelicaErrorRaised) {
        *modelicaError = true;
        return -1;
    }
    if (r > 0 && ctx.assertsActive && ZeroCrossingSignChanged(part)) {
        ctx.assertsActive = 0;
        r = CallModelSlot(instance, partition, derivatives);
        // Asserts return to their configured setting whatever the retry gave, so the suppression
        // covers this single call.
        ctx.assertsActive = ctx.assertOn;
    }
    // Positive results are reduced to 1, the recoverable failure; zero and negative ones pass
    // unchanged.
    return r > 0 ? 1 : r;
}

// Records a successful root-function evaluation for the accepted step that may
// follow at the same point: only when it said nothing (the accepted step
// evaluates with logging on and would say it again) and left none of the
// requests that the accepted step clears before its evaluation and reads after.
void RememberStepEndEvaluation(StepEndEvaluation* e, const PartitionInstance* part, const RuntimeContext* base,
                               std::uint64_t messagesBefore) {
    // The buffer was allocated for fixed counts. If the partition's sizes differ, the copies below
    // would not fit, so the record stays invalid.
    if (e->values == nullptr || e->stateCount != part->sizes.nStates || e->inputCount != part->sizes.nRealInputs)
        return;
    if (MessageActivityCount() != messagesBefore || base->stateSelectionChanged || base->otherEventFlag ||
        base->terminateRequested)
        return;
    // States come first and inputs follow at index stateCount: 3 states and 2 inputs fill values 0
    // to 4.
    if (e->stateCount > 0)
        std::memcpy(e->values, part->states, sizeof(double) * static_cast<std::size_t>(e->stateCount));
    if (e->inputCount > 0)
        std::memcpy(e->values + e->stateCount, part->inputs.reals,
                    sizeof(double) * static_cast<std::size_t>(e->inputCount));
    e->time = part->time;
    // Only the pointer is kept, not the derivative values. They are still the right ones only
    // while no further model call has run, which is why the call count is stored beside it.
    e->derivatives = part->derivatives;
    e->modelCalls = ModelCallCount();
    e->valid = 1;
}

}  // namespace

bool PrepareStepEndEvaluation(StepEndEvaluation* e, std::int32_t stateCount, std::int32_t inputCount) {
    // Invalidated even when the buffer can be kept, so a record from before this call cannot
    // match.
    e->valid = 0;
    if (stateCount < 0 || inputCount < 0) return false;
    if (e->values != nullptr && e->stateCount == stateCount && e->inputCount == inputCount) return true;
    FreeStepEndEvaluation(e);
    const std::size_t n = static_cast<std::size_t>(stateCount) + static_cast<std::size_t>(inputCount);
    // At least one element is requested, so a null result means a failed allocation even when both
    // counts are zero.
    e->values = static_cast<double*>(std::calloc(n > 0 ? n : 1, sizeof(double)));
    if (e->values == nullptr) return false;
    e->stateCount = stateCount;
    e->inputCount = inputCount;
    return true;
}

// Leaves an empty record with a null buffer, so it may be called again or followed by
// PrepareStepEndEvaluation.
void FreeStepEndEvaluation(StepEndEvaluation* e) {
    std::free(e->values);
    e->values = nullptr;
    e->valid = 0;
    e->stateCount = e->inputCount = 0;
}

bool StepEndEvaluationMatches(const StepEndEvaluation* e, const PartitionInstance* part) {
    // Any model call since the recording may have changed the model's results, so the counts must
    // be equal.
    if (!e->valid || e->modelCalls != ModelCallCount()) return false;
    // Compared bit by bit: 0.0 and -0.0 count as different, and a NaN matches one with the same
    // bits. The record is thus accepted only for exactly the same inputs.
    if (std::memcmp(&e->time, &part->time, sizeof(double)) != 0 || e->derivatives != part->derivatives) return false;
    if (e->stateCount != part->sizes.nStates || e->inputCount != part->sizes.nRealInputs) return false;
    if (e->stateCount > 0 &&
        std::memcmp(e->values, part->states, sizeof(double) * static_cast<std::size_t>(e->stateCount)) != 0)
        return false;
    return e->inputCount == 0 || std::memcmp(e->values + e->stateCount, part->inputs.reals,
                                             sizeof(double) * static_cast<std::size_t>(e->inputCount)) == 0;
}

int RhsCallback(double t, N_Vector y, N_Vector ydot, void* data) {
    auto* cb = static_cast<PartitionCallbackData*>(data);
    SimulationInstance* instance = cb->simulation;
    const int partition = static_cast<int>(cb->handle->partitionIndex);
    PartitionInstance* part = cb->handle->ownPartition;
    RuntimeContext& ctx = part->context;
    // The partition works directly on the integrator's arrays, so the model writes its derivatives
    // into ydot without a copy. The pointers change from call to call.
    part->states = N_VGetArrayPointer(y);
    part->derivatives = N_VGetArrayPointer(ydot);
    part->time = t;
    ctx.stepSize = t - part->lastStepTime;
    // Evaluations made for a Jacobian are left out of this count when parJac is set; otherwise
    // they count like any other.
    if (!(instance->settings.parJac && IsJacobianMode(ctx))) instance->statistics[partition].residualCalls += 1;
    part->derivatives[0] = 0.0;
    // Checked before the model runs, so it is not evaluated with a state outside its limits. The
    // recoverable result lets the integrator try again with a smaller step.
    if (!instance->settings.ignoreMinMax && StateLimitViolated(instance, part, part->states, t)) return 1;
    if (CallInputFunction(instance, partition, part) != 0) return 1;
    if (!IsJacobianMode(ctx))
        CopyRealRange(part->iterationReals, part->iterationRealsSaved, part->sizes.firstSavedIterationReal,
                      part->sizes.nIterationReals);
    bool modelicaError;
    return EvaluateDerivatives(instance, partition, part, &modelicaError);
}

int RootCallback(double t, N_Vector y, double* gout, void* data, int mode) {
    auto* cb = static_cast<PartitionCallbackData*>(data);
    SimulationInstance* instance = cb->simulation;
    const int partition = static_cast<int>(cb->handle->partitionIndex);
    PartitionInstance* part = cb->handle->ownPartition;
    const int from = part->sizes.firstSavedIterationReal, to = part->sizes.nIterationReals;
    // Mode 1 and any other nonzero mode copy the same range of iteration values in opposite
    // directions between the working and the saved array. Neither evaluates the model nor writes
    // gout.
    if (mode == 1) {
        CopyRealRange(part->iterationReals, part->iterationRealsSaved, from, to);
        return 0;
    }
    if (mode != 0) {
        CopyRealRange(part->iterationRealsSaved, part->iterationReals, from, to);
        return 0;
    }
    RuntimeContext& ctx = part->context;
    StepEndEvaluation& stepEnd = BdfSolverOf(instance, partition)->stepEnd;
    // Cleared before anything can fail, so an early return or a failed evaluation leaves no older
    // record behind.
    stepEnd.valid = 0;
    // Taken before the input function and the model run, so a message from either of them prevents
    // the recording.
    const std::uint64_t messagesBefore = MessageActivityCount();
    part->states = N_VGetArrayPointer(y);
    // A root function gets no derivative vector from the integrator, so the results go to the
    // partition's own array.
    part->derivatives = part->solverDerivatives;
    part->time = t;
    ctx.stepSize = t - part->lastStepTime;
    instance->statistics[partition].residualCalls += 1;
    const int count = part->sizes.nZeroCrossings;
    ZeroCrossingState& z = part->zeroCrossings;
    // Whole-array copies: the compiler cannot tell that these arrays are apart.
    if (count > 0) std::memcpy(z.values, z.savedValues, sizeof(double) * static_cast<std::size_t>(count));
    if (CallInputFunction(instance, partition, part) != 0) return 1;
    bool modelicaError;
    const int r = EvaluateDerivatives(instance, partition, part, &modelicaError);
    // Filled even when the evaluation failed; the result r tells whether the values count. Entries
    // the model did not write carry the saved values copied above.
    if (count > 0) std::memcpy(gout, z.values, sizeof(double) * static_cast<std::size_t>(count));
    instance->statistics[partition].rootFunctionCalls += 1;
    if (r == 0) RememberStepEndEvaluation(&stepEnd, part, BaseContext(instance), messagesBefore);
    return r;
}

void IntegratorErrorHandler(int code, const char* module, const char* function, char* message, void* data) {
    auto* cb = static_cast<PartitionCallbackData*>(data);
    RuntimeContext* base = BaseContext(cb->simulation);
    // Longer messages are cut to 1023 characters plus the terminator.
    char text[1024];
    std::snprintf(text, sizeof text, "   Module: %s\n   Function: %s\n   %s", module ? module : "",
                  function ? function : "", message ? message : "");
    // Warnings are only stored, while errors are also flushed at once.
    if (code == kWarningCode) {
        StoreWarning(text, base);
    } else {
        StoreError(text, base);
        FlushMessages(base);
    }
}

int TraceToLogger(const char* title, const char* text, void* data) {
    auto* cb = static_cast<PartitionCallbackData*>(data);
    RuntimeContext* base = BaseContext(cb->simulation);
    // Without a logger the trace text is dropped, and the integrator still sees success.
    if (base->logger == nullptr) return 0;
    base->logger(nullptr, DriverMessageDebug, title, text, base);
    return 0;
}
