// FMU state snapshots: the slave's fields, the model's variables and the
// integrator in one byte image, and the checks that an image coming from
// outside must pass before anything of the slave changes.
#include "fmi/FmuState.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>
#include <nvector/nvector_serial.h>

#include "driver/DelayBuffer.h"
#include "driver/ValueStores.h"
#include "fmi/CoSimulationSlave.h"
#include "fmi/ExportGuard.h"
#include "fmi/FmuComponent.h"
#include "integrator/BdfPartitionSolver.h"
#include "integrator/CVode.h"

namespace {

// One walk over the model part serves all modes. Check mode reads nothing
// into the instance: it verifies that every stored length, count and text
// fits the instance and the bytes that are left.
enum WalkMode { WalkStore, WalkRestore, WalkSize, WalkCheck };

// One walk function drives this class in four modes, so the size, the write, the check and the
// restore share a single description of the layout. Store and restore copy through the cursor.
// Size only adds up bytes and never moves the cursor, which may then be null. Check reads the
// image but leaves the instance's values as they are. The first failure sticks: later field calls
// return early, so the walk needs no error test after each field.
class Walker {
public:
    // The available length counts only when reading, that is in restore and check. With
    // requireStage the check also demands that the component already owns the arrays the image
    // would fill; without it a null array is tolerated, because check mode never dereferences it.
    Walker(WalkMode mode, char* cursor, std::size_t available, ModelWorkspace* workspace, bool requireStage)
        : mode_(mode), cursor_(cursor), left_(available), workspace_(workspace), requireStage_(requireStage) {}

    // The reason text doubles as the failure flag, so a call to Fail has to pass a non-empty text
    // to take effect.
    bool ok() const { return reason_.empty(); }
    const std::string& reason() const { return reason_; }
    std::int64_t bytes() const { return bytes_; }
    char* cursor() const { return cursor_; }

    // Keeps the first reason, since later failures are usually consequences of it.
    void Fail(const std::string& why) {
        if (reason_.empty()) reason_ = why;
    }

    // Copies n elements as raw bytes, for example 3 doubles as 24 bytes. A count of zero or less
    // takes no room in the image, so an absent array with no elements passes in every mode. In
    // store and restore the data pointer must be valid whenever n is positive; WalkModel calls
    // Fail beforehand where a pointer may be null, and the ok() test then keeps the copy from
    // running.
    template <class T>
    void Array(T* data, std::int64_t n, const char* what) {
        if (n <= 0 || !ok()) return;
        const std::size_t width = sizeof(T) * static_cast<std::size_t>(n);
        // Tested before the length, so that a component without the array is reported as such and
        // not as an image that ends too early.
        if (mode_ == WalkCheck && requireStage_ && data == nullptr) Fail(std::string("the component has no ") + what);
        if (!Take(width, what)) return;
        if (mode_ == WalkStore) std::memcpy(cursor_, data, width);
        if (mode_ == WalkRestore) std::memcpy(data, cursor_, width);
        Advance(width);
    }

    // A 32-bit field kept as it is in the instance.
    void Word(std::int32_t& field, const char* what) { Array(&field, 1, what); }

    // A 32-bit field whose stored value must lie in [lo, hi].
    void Ranged(std::int32_t& field, std::int32_t lo, std::int32_t hi, const char* what) {
        if (!ok()) return;
        // The range is enforced in check mode alone. Restore copies the value unexamined through
        // Word, so an image has to pass the check before it is restored.
        if (mode_ == WalkCheck) {
            if (!Take(4, what)) return;
            std::int32_t v;
            std::memcpy(&v, cursor_, 4);
            if (v < lo || v > hi) Fail(std::string("the stored ") + what + " is out of range");
            Advance(4);
            return;
        }
        Word(field, what);
    }

    // A count that the instance decides: stored as it is, checked on reading.
    void Count(std::int32_t expected, const char* what) {
        // A count is never copied into the instance: restore just steps over its 4 bytes, because
        // the check has already found it equal to the component's own value.
        if (!ok()) return;
        if (!Take(4, what)) return;
        if (mode_ == WalkStore) std::memcpy(cursor_, &expected, 4);
        if (mode_ == WalkCheck) {
            std::int32_t v;
            std::memcpy(&v, cursor_, 4);
            if (v != expected) Fail(std::string("the stored ") + what + " does not match the component");
        }
        Advance(4);
    }

    // Texts with their terminating zero byte; heap-backed stores get their
    // room through SetStringValue, pool-backed ones from the string memory.
    void Texts(ValueStore* store, std::int32_t n, bool pool, const char* what) {
        for (std::int32_t i = 0; i < n && ok(); ++i) {
            // Room depends on the current text: "ab" takes 3 bytes with its zero byte. Size and
            // store measure it in the same way, so a text must not change between the two walks,
            // or the bytes written would no longer match the size reserved.
            if (mode_ == WalkStore || mode_ == WalkSize) {
                const char* text = store->strings && store->strings[i] ? store->strings[i] : "";
                const std::size_t width = std::strlen(text) + 1;
                if (mode_ == WalkStore) std::memcpy(cursor_, text, width);
                Advance(width);
                continue;
            }
            if (mode_ == WalkCheck && requireStage_ && store->strings == nullptr)
                Fail(std::string("the component has no ") + what);
            // The search stops at the end of the image, so a last text without its zero byte is
            // refused and strlen never runs past the buffer. With no bytes left, memchr is not
            // called at all.
            const void* zero = left_ > 0 ? std::memchr(cursor_, '\0', left_) : nullptr;
            if (zero == nullptr) {
                Fail(std::string("a text of the ") + what + " has no terminating zero byte");
                return;
            }
            const std::size_t width = static_cast<std::size_t>(static_cast<const char*>(zero) - cursor_) + 1;
            // Both setters receive the text straight from the image, where the zero byte found
            // above ends it. The pool flag must match the way the store owns its strings: inputs
            // and parameters use the heap, pre and discrete strings the pool.
            if (mode_ == WalkRestore) {
                if (pool)
                    AssignPoolString(workspace_, store, i, cursor_);
                else
                    SetStringValue(store, cursor_, i, nullptr, nullptr);
            }
            Advance(width);
        }
    }

    bool checking() const { return mode_ == WalkCheck; }
    bool restoring() const { return mode_ == WalkRestore; }
    bool requireStage() const { return requireStage_; }

private:
    // Guards the reading modes only. When storing, the caller must have reserved the number of
    // bytes that a size walk returned.
    bool Take(std::size_t width, const char* what) {
        if ((mode_ == WalkRestore || mode_ == WalkCheck) && width > left_) {
            Fail(std::string("the image ends inside the ") + what);
            return false;
        }
        return true;
    }
    // Assumes that Take or the zero-byte search has already accepted the width; otherwise the
    // unsigned left_ would wrap around to a huge value.
    void Advance(std::size_t width) {
        if (mode_ != WalkSize) cursor_ += width;
        if (mode_ == WalkRestore || mode_ == WalkCheck) left_ -= width;
        bytes_ += static_cast<std::int64_t>(width);
    }

    WalkMode mode_;
    char* cursor_;
    // Bytes between the cursor and the end of the image; kept up to date in restore and check
    // only.
    std::size_t left_;
    ModelWorkspace* workspace_;
    bool requireStage_;
    // Counted in all modes. After a successful check it is the length of the model part, and so
    // tells where the integrator part begins.
    std::int64_t bytes_ = 0;
    std::string reason_;
};

// A tick count travels as its three limbs. A null pointer is acceptable only in a check that does
// not require the stage; WalkModel fails the walk before a null could reach a copying mode.
void TickWords(Walker& w, TickCount* ticks, const char* what) { w.Array(ticks ? ticks->limb : nullptr, 3, what); }

// Defines the order and width of the model part for all four modes. A field added, removed or
// moved here changes the image for writer, reader and check together, and images serialized
// earlier no longer fit. Each branch that depends on the mode must consume the same number of
// bytes as its counterpart. Only partition 0 is walked.
void WalkModel(SimulationInstance* instance, Walker& w) {
    PartitionInstance* p = BasePartition(instance);
    const ModelSizes& s = p->sizes;
    const ModelInterface& mi = instance->modelInterfaces[0];
    w.Array(&p->time, 1, "model time");
    w.Array(p->states, s.nStates, "states");
    w.Array(p->iterationReals, s.nIterationReals, "iteration reals");
    w.Array(p->inputs.reals, s.nRealInputs, "real inputs");
    w.Array(p->inputs.ints, s.nIntInputs, "integer inputs");
    w.Texts(&p->inputs, s.nStringInputs, false, "string inputs");
    w.Array(p->parameters.reals, s.nRealParameters, "real parameters");
    w.Array(p->parameters.ints, s.nIntParameters, "integer parameters");
    w.Texts(&p->parameters, s.nStringParameters, false, "string parameters");
    w.Array(p->pre.reals, s.nDiscreteReals, "pre reals");
    w.Array(p->pre.ints, s.nDiscreteInts, "pre integers");
    w.Texts(&p->pre, s.nDiscreteStrings, true, "pre strings");
    ZeroCrossingState& z = p->zeroCrossings;
    const std::int32_t nz = s.nZeroCrossings;
    w.Array(z.savedValues, nz, "zero-crossing values");
    w.Array(z.active, nz, "zero-crossing activations");
    w.Array(z.pending, nz, "pending zero crossings");
    w.Array(z.newSign, nz, "new signs");
    w.Array(z.oldSign, nz, "old signs");
    w.Array(z.currentSign, nz, "current signs");
    // Check mode tests the codes one by one as 4-byte values, while the other modes copy the array
    // in one piece. The two agree only as long as an element of the relation array is 4 bytes
    // wide.
    if (w.checking()) {
        // Relation codes select the sign rule of each crossing.
        for (std::int32_t i = 0; i < nz && w.ok(); ++i) {
            std::int32_t dummy = 0;
            w.Ranged(dummy, SignCodeLess, SignCodeNoEvent, "relation code");
        }
    } else {
        w.Array(z.relation, nz, "relation codes");
    }
    w.Array(z.epsilon, nz, "hysteresis epsilons");
    w.Array(z.lhs, nz, "relation operands");
    w.Array(z.rhs, nz, "relation operands");
    w.Array(z.crossings, nz, "crossing counters");
    for (std::int32_t i = 0; i < s.nIndexLists && w.ok(); ++i) {
        // Of each triple only the first word is kept; the other two are neither stored nor changed
        // by a restore. A list that is null still takes its 4 bytes per entry, written from the
        // placeholder, so that the layout does not depend on it.
        const std::uint32_t entries = mi.IndexListSizes ? mi.IndexListSizes[i] : 0;
        for (std::uint32_t j = 0; j < entries && w.ok(); ++j) {
            IndexTriple* list = p->indexLists ? p->indexLists[i] : nullptr;
            if (list == nullptr && w.checking() && w.requireStage()) w.Fail("the component has no index lists");
            std::int32_t unused = -1;
            w.Word(list ? list[j].words[0] : unused, "index lists");
        }
    }
    for (std::int32_t i = 0; i < s.nPreviousValueRecords && w.ok(); ++i) {
        PreviousValueRecord* r = p->previousValues ? p->previousValues + i : nullptr;
        if (r == nullptr) {
            w.Fail("the component has no previous-value records");
            break;
        }
        w.Array(&r->previousValue, 1, "previous values");
        w.Array(&r->currentValue, 1, "previous values");
        // The one-byte flag goes through a 32-bit local because Ranged works on 32-bit fields. The
        // range 0 to 255 protects the narrowing afterwards: a stored 300 would otherwise come back
        // as 44. In modes other than restore the write-back leaves the flag unchanged.
        std::int32_t flag = r->flag;
        w.Ranged(flag, 0, 255, "previous-value flag");
        r->flag = static_cast<std::uint8_t>(flag);
    }
    for (std::int32_t i = 0; i < s.nDelayBuffers && w.ok(); ++i) {
        DelayBuffer* b = p->delayBuffers ? p->delayBuffers + i : nullptr;
        if (b == nullptr) {
            w.Fail("the component has no delay buffers");
            break;
        }
        // Capacity and kind belong to the component and must match the image, since they decide
        // how many values follow and of which type. The index limits come from the component's
        // capacity too: with 4 entries the write index may be 0 to 3 and the read index and the
        // marks -1 to 3.
        const std::int32_t cap = b->capacity;
        w.Count(cap, "delay buffer capacity");
        w.Count(b->kind, "delay buffer kind");
        w.Ranged(b->writeIndex, 0, cap > 0 ? cap - 1 : 0, "delay write index");
        w.Ranged(b->readIndex, -1, cap > 0 ? cap - 1 : -1, "delay read index");
        w.Array(b->times, cap, "delay times");
        if (b->kind == DelayBufferReal)
            w.Array(b->realValues, cap, "delay values");
        else
            w.Array(b->intValues, cap, "delay values");
        w.Ranged(b->lowerMark, -1, cap - 1, "delay mark");
        w.Ranged(b->upperMark, -1, cap - 1, "delay mark");
        w.Ranged(b->searchFlag, 0, 1, "delay search flag");
        w.Ranged(b->eventWrite, 0, 1, "delay event flag");
        // Without it a restored ring would search only its unwrapped part.
        w.Ranged(b->wrapped, 0, 1, "delay wrap flag");
    }
    // The whole permutation data, so that a restore puts it all back.
    const std::int32_t permutations =
        p->permutationData ? PermutationDataSize(mi.PermutationTable, s.nPermutations) : 0;
    // The count is zero for a component without permutation data, so an image that carries such
    // data is refused there before the null pointer could be used.
    w.Count(permutations, "permutation count");
    w.Array(p->permutationData, permutations, "permutation data");
    if (w.restoring() && w.ok()) p->permutationDataCount = permutations;
    w.Count(s.nSampleTimes, "number of sample times");
    w.Count(3, "words per tick count");
    PartitionSolver* solver = instance->solvers[0];
    const std::int32_t nst = s.nSampleTimes;
    // Store, restore and a check before restoring need the counters to exist. Only the check made
    // while deserializing lets them be absent, because that image may be put back at a later
    // stage.
    if (nst > 0 && solver->ticksToNextHit == nullptr && (w.requireStage() || !w.checking()))
        w.Fail("the component has no sample counters");
    for (std::int32_t i = 0; i < nst && w.ok(); ++i)
        TickWords(w, solver->ticksToNextHit ? solver->ticksToNextHit + i : nullptr, "sample counters");

    // The time-event schedule beyond the sample counters, so that a restored
    // run stops at every sample instant and at the stop time as before. The
    // solver always holds room for the stop-time counter after the others.
    BdfPartitionSolver* bdf = BdfSolverOf(instance, 0);
    // Either the sample counters alone or one more for the stop time: with 2 sample times the
    // stored count must be 2 or 3. The stop counter sits at index nst and is always part of the
    // image, whether or not it is counted.
    w.Ranged(solver->sampleCounterCount, nst, nst + 1, "sample counter count");
    // Not covered by the test above, which is skipped when there are no sample times; the stop
    // counter is needed even then.
    if (solver->ticksToNextHit == nullptr && (w.requireStage() || !w.checking()))
        w.Fail("the component has no stop counter");
    TickWords(w, solver->ticksToNextHit ? solver->ticksToNextHit + nst : nullptr, "stop counter");
    TickWords(w, &solver->elapsedTicks, "elapsed ticks");
    TickWords(w, &solver->nextEventTicks.magnitude, "next event ticks");
    w.Word(solver->nextEventTicks.sign, "next event ticks");
    TickWords(w, &solver->ticksToStop, "ticks to stop");
    TickWords(w, &solver->nextOutputTicks.magnitude, "next output ticks");
    w.Word(solver->nextOutputTicks.sign, "next output ticks");
    w.Array(&solver->time, 1, "solver time");
    w.Array(&solver->stopTime, 1, "stop time");
    w.Array(&solver->nextTimeEvent, 1, "next time event");
    w.Array(&solver->nextClockTick, 1, "next clock tick");
    w.Array(&solver->lastOutputTime, 1, "last output time");
    w.Array(&solver->savedModelTime, 1, "saved model time");
    w.Array(&solver->sampleHit, 1, "sample hit flag");
    w.Array(&solver->timeEvent, 1, "time event flag");
    w.Array(&solver->stateEvent, 1, "state event flag");
    w.Array(&solver->discreteStateEvent, 1, "discrete state event flag");
    w.Word(solver->phase, "solver phase");
    w.Word(solver->status, "solver status");
    w.Ranged(bdf->stopAtStopTime, 0, 1, "stop-time flag");
    w.Array(&bdf->savedStepEnd, 1, "saved step end");
    w.Array(p->sampleHits, nst, "sample hits");
    // Current discrete values: outside events the model keeps them, so they
    // must come back with the pre values.
    w.Array(p->discrete.reals, s.nDiscreteReals, "discrete reals");
    w.Array(p->discrete.ints, s.nDiscreteInts, "discrete integers");
    w.Texts(&p->discrete, s.nDiscreteStrings, true, "discrete strings");
}

IntegratorMemory* IntegratorOf(SimulationInstance* instance) { return BdfSolverOf(instance, 0)->integrator; }

}  // namespace

// These two predicates fix which parts an image has for a given slave state. The writer, the size
// and the check all ask them, so a change here alters the format everywhere at once.
bool SlaveStateHasModelPart(std::int32_t state) { return state != SlaveInstantiated && state != SlaveError; }
// During initialization mode and after termination the image has the model's variables but no
// integrator part.
bool SlaveStateHasIntegratorPart(std::int32_t state) {
    return SlaveStateHasModelPart(state) && state != SlaveInitializationMode && state != SlaveTerminated;
}

// Any mode other than store and restore is treated as a size request. Store and restore need a
// cursor, which is moved behind the model part on return.
std::int64_t SerializeModelState(SimulationInstance* instance, std::int32_t mode, char** cursor) {
    const WalkMode m = mode == StoreModelStateMode ? WalkStore : mode == RestoreModelStateMode ? WalkRestore : WalkSize;
    // The available length is half the range of size_t, so in effect restore does no bounds check.
    // CheckFmuStateImage has to accept the image first.
    Walker w(m, cursor ? *cursor : nullptr, static_cast<std::size_t>(-1) / 2, &instance->workspace, false);
    WalkModel(instance, w);
    if (cursor && m != WalkSize) *cursor = w.cursor();
    return w.bytes();
}

void StoreModelState(SimulationInstance* instance, char** cursor) {
    SerializeModelState(instance, StoreModelStateMode, cursor);
}
void RestoreModelState(SimulationInstance* instance, char** cursor) {
    SerializeModelState(instance, RestoreModelStateMode, cursor);
}
// The result can differ from one snapshot to the next, because it contains the lengths of the
// current strings.
std::int64_t GetModelStateSize(SimulationInstance* instance) {
    return SerializeModelState(instance, ModelStateSizeMode, nullptr);
}

namespace {

// Four 32-bit fields (16 bytes), four doubles (32) and one more 32-bit field (4) come before the
// input vectors. It must follow any change in WriteSlavePart.
constexpr std::size_t SlaveFixedBytes = 52;

// Copies with memcpy because image offsets are not aligned: with one input, the second vector's
// length lies at 64 and its double at 68. The width is that of the argument's type, so changing
// the type of a slave field changes the image, and the Get call that reads it must change too.
template <class T>
void Put(char*& cursor, T value) {
    std::memcpy(cursor, &value, sizeof value);
    cursor += sizeof value;
}
template <class T>
T Get(const char*& cursor) {
    T value;
    std::memcpy(&value, cursor, sizeof value);
    cursor += sizeof value;
    return value;
}

// Writes a 32-bit length and then the values: 3 values take 4 + 24 = 28 bytes, an empty vector 4.
void PutVector(char*& cursor, N_Vector v) {
    const std::int32_t n = static_cast<std::int32_t>(N_VGetLength(v));
    Put(cursor, n);
    if (n > 0) std::memcpy(cursor, N_VGetArrayPointer(v), sizeof(double) * static_cast<std::size_t>(n));
    cursor += sizeof(double) * static_cast<std::size_t>(n);
}

// Copies as many values as the stored length says, without comparing it with the vector.
// CheckFmuStateImage must have found the two equal, or the copy would overrun the vector.
void GetVector(const char*& cursor, N_Vector v) {
    const std::int32_t n = Get<std::int32_t>(cursor);
    if (n > 0) std::memcpy(N_VGetArrayPointer(v), cursor, sizeof(double) * static_cast<std::size_t>(n));
    cursor += sizeof(double) * static_cast<std::size_t>(n);
}

// Stands for all three input vectors: the check compares the length of each stored vector with
// this one number.
std::int64_t InputCount(CoSimulationSlave* s) { return N_VGetLength(s->inputValues); }

std::int64_t ImageSize(CoSimulationSlave* s) {
    // The 64 bytes are the 52 fixed ones plus three 4-byte vector lengths. With 2 inputs the slave
    // part is 64 + 8 * 6 = 112 bytes.
    std::int64_t size = 64 + 8 * (N_VGetLength(s->inputValues) + N_VGetLength(s->inputFirstDerivatives) +
                                  N_VGetLength(s->inputSecondDerivatives));
    if (SlaveStateHasModelPart(s->state)) size += GetModelStateSize(s->instance);
    if (SlaveStateHasIntegratorPart(s->state)) size += CVodeStateSize(IntegratorOf(s->instance));
    return size;
}

// The order is part of the format. ReadSlavePart repeats it field by field, and the check and
// StoredState rely on fixed offsets: the flags at 0, 4 and 8, the state at 12 and
// extrapolationValid at 48.
void WriteSlavePart(CoSimulationSlave* s, char*& cursor) {
    Put(cursor, s->reinitPending);
    Put(cursor, s->initialValuesDone);
    Put(cursor, s->outputsValid);
    Put(cursor, s->state);
    Put(cursor, s->communicationPoint);
    Put(cursor, s->stepEnd);
    Put(cursor, s->stepSize);
    Put(cursor, s->lastExtrapolationTime);
    Put(cursor, s->extrapolationValid);
    PutVector(cursor, s->inputValues);
    PutVector(cursor, s->inputFirstDerivatives);
    PutVector(cursor, s->inputSecondDerivatives);
}

// Overwrites the slave's state together with the other fields, so a caller that needs the old
// state must read it beforehand.
void ReadSlavePart(CoSimulationSlave* s, const char*& cursor) {
    s->reinitPending = Get<std::int32_t>(cursor);
    s->initialValuesDone = Get<std::int32_t>(cursor);
    s->outputsValid = Get<std::int32_t>(cursor);
    s->state = Get<std::int32_t>(cursor);
    s->communicationPoint = Get<double>(cursor);
    s->stepEnd = Get<double>(cursor);
    s->stepSize = Get<double>(cursor);
    s->lastExtrapolationTime = Get<double>(cursor);
    s->extrapolationValid = Get<std::int32_t>(cursor);
    GetVector(cursor, s->inputValues);
    GetVector(cursor, s->inputFirstDerivatives);
    GetVector(cursor, s->inputSecondDerivatives);
}

// The state follows three 32-bit flags, hence offset 12. The image must hold at least 16 bytes.
std::int32_t StoredState(const char* image) {
    std::int32_t state;
    std::memcpy(&state, image + 12, sizeof state);
    return state;
}

// Keeps a buffer that already has the right size. Otherwise the new one is allocated before the
// old one is freed, so running out of memory leaves the snapshot intact. Old contents are not
// carried over; the caller fills the whole buffer.
bool Reallocate(FmuState* state, std::int64_t size) {
    if (state->size == size && (state->buffer || size == 0)) return true;
    char* buffer = static_cast<char*>(std::calloc(static_cast<std::size_t>(size > 0 ? size : 1), 1));
    if (buffer == nullptr) return false;
    std::free(state->buffer);
    state->buffer = buffer;
    state->size = size;
    return true;
}

}  // namespace

// Walks the image from front to back, part by part, and changes neither the image nor the slave's
// values. With requireStage it also tests whether the component can take the image now;
// deserializing leaves that question to fmi2SetFMUstate. On success modelBytes is the length of
// the model part, or 0 if the state has none. On refusal the reason is set.
bool CheckFmuStateImage(CoSimulationSlave* s, const char* image, std::size_t size, bool requireStage,
                        std::size_t* modelBytes, std::string& reason) {
    *modelBytes = 0;
    if (image == nullptr) {
        reason = "the image is missing";
        return false;
    }
    if (size < SlaveFixedBytes) {
        reason = "the image is shorter than the slave's fields";
        return false;
    }
    const std::int32_t state = StoredState(image);
    // Comes before the state is used, because the state decides which parts are expected behind
    // the vectors.
    if (state < 0 || state >= SlaveStateCount) {
        reason = "the stored slave state is not a state";
        return false;
    }
    const char* flags = image;
    for (int k = 0; k < 3; ++k)
        if (Get<std::int32_t>(flags) & ~1) {
            reason = "a stored slave flag is neither 0 nor 1";
            return false;
        }
    std::int32_t extrapolationValid;
    std::memcpy(&extrapolationValid, image + 48, sizeof extrapolationValid);
    if (extrapolationValid & ~1) {
        reason = "a stored slave flag is neither 0 nor 1";
        return false;
    }
    if (requireStage) {
        // The model must be alive for an image that holds its variables (an
        // instantiated slave's image goes into a reset component instead).
        const bool modelInitialised = SlavePartition(s)->context.initialised != 0;
        // A terminated slave's image has a model part as well, but it is accepted even if the
        // component's model is no longer initialised.
        const bool needsModel = SlaveStateHasModelPart(state) && state != SlaveTerminated;
        if (needsModel && !modelInitialised) {
            reason = "the component has not initialised its model, or has terminated it";
            return false;
        }
    }
    const std::int64_t n = InputCount(s);
    std::size_t offset = SlaveFixedBytes;
    // The offset never exceeds the size, so the unsigned differences below cannot wrap. With 2
    // inputs it runs 52, 56, 72, 76, 92, 96 and ends at 112, the size of the slave part.
    for (int k = 0; k < 3; ++k) {
        if (size - offset < 4) {
            reason = "the image ends inside an input vector";
            return false;
        }
        std::int32_t length;
        std::memcpy(&length, image + offset, sizeof length);
        if (length != n) {
            reason = "a stored input vector has another length than the component's";
            return false;
        }
        offset += 4;
        const std::size_t width = 8 * static_cast<std::size_t>(n);
        if (size - offset < width) {
            reason = "the image ends inside an input vector";
            return false;
        }
        offset += width;
    }
    if (SlaveStateHasModelPart(state)) {
        // The const_cast is needed only for the type of the cursor: check mode reads through it
        // and never writes.
        Walker w(WalkCheck, const_cast<char*>(image + offset), size - offset, &s->instance->workspace,
                 requireStage);
        WalkModel(s->instance, w);
        if (!w.ok()) {
            reason = w.reason();
            return false;
        }
        *modelBytes = static_cast<std::size_t>(w.bytes());
        offset += *modelBytes;
    }
    const std::size_t rest = size - offset;
    if (SlaveStateHasIntegratorPart(state)) {
        IntegratorMemory* integrator = IntegratorOf(s->instance);
        // A slave whose model asked to terminate while its initial values were
        // computed never started its integrator: its image has an empty
        // integrator part, which fits a component in the same stage. A slave
        // that may step needs its integrator.
        const bool started = integrator != nullptr && CVodeStateSize(integrator) > 0;
        if (rest == 0 && !started && state == SlaveTerminationRequested) return true;
        // Without an integrator to compare with, deserializing accepts the remaining bytes as they
        // are; they are judged when the state is set.
        if (integrator == nullptr) {
            if (requireStage) {
                reason = "the component has not started its integrator";
                return false;
            }
            return true;
        }
        // Its size follows its content (the linear solver's recorded code);
        // the integrator's reader checks it when the image is put back.
        if (rest == 0) {
            reason = "the image has no integrator part";
            return false;
        }
        if (!started && requireStage) {
            reason = "the component has not started its integrator";
            return false;
        }
        return true;
    }
    // A state without an integrator part must use up the image exactly, so trailing bytes are
    // refused.
    if (rest != 0) {
        reason = "the image is longer than its parts";
        return false;
    }
    return true;
}

// ---- exports -----------------------------------------------------------------

FMI2_EXPORT fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate* out) {
    // Takes a snapshot into a new state if *out is null and otherwise reuses the state found
    // there, so the caller must set the pointer to null before the first call. *out is assigned
    // only at the end: after a failure a reused state still belongs to the caller, and a newly
    // created one has been freed.
    return GuardedExport(c, "fmi2GetFMUstate", [&](CoSimulationSlave* s) {
        if (out == nullptr) {
            LogFmiError(s->component, "fmi2GetFMUstate: The FMU state pointer is NULL.");
            return fmi2Error;
        }
        FmuState* state = static_cast<FmuState*>(*out);
        const bool created = state == nullptr;
        if (created) state = static_cast<FmuState*>(std::calloc(1, sizeof(FmuState)));
        const std::int64_t size = ImageSize(s);
        if (state == nullptr || !Reallocate(state, size)) {
            if (created && state) std::free(state);
            LogFmiError(s->component, "fmi2GetFMUstate: Out of memory.");
            return fmi2Error;
        }
        // The three writers share one cursor and must together fill exactly ImageSize bytes. Both
        // sides use the same state predicates, and the slave must not change between sizing and
        // writing.
        char* cursor = state->buffer;
        WriteSlavePart(s, cursor);
        if (SlaveStateHasModelPart(s->state)) StoreModelState(s->instance, &cursor);
        if (SlaveStateHasIntegratorPart(s->state)) CVodeWriteState(IntegratorOf(s->instance), &cursor);
        *out = state;
        return fmi2OK;
    });
}

FMI2_EXPORT fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate fmuState) {
    // The steps are ordered so that a refusal leaves the component as it was: the image is
    // checked, then the integrator, whose reader may still refuse, is read, and only then are the
    // slave and the model overwritten. Once that has begun, a failed evaluation ends in the error
    // state.
    return GuardedExport(c, "fmi2SetFMUstate", [&](CoSimulationSlave* s) {
        FmuState* state = static_cast<FmuState*>(fmuState);
        if (state == nullptr || state->size < 0) {
            LogFmiError(s->component, "fmi2SetFMUstate: The FMU state is NULL.");
            return fmi2Error;
        }
        const std::size_t size = static_cast<std::size_t>(state->size);
        std::size_t modelBytes = 0;
        std::string reason;
        if (!CheckFmuStateImage(s, state->buffer, size, true, &modelBytes, reason)) {
            LogFmiError(s->component, "fmi2SetFMUstate: The FMU state does not fit this component: %s.",
                        reason.c_str());
            return fmi2Error;
        }
        const std::int32_t target = StoredState(state->buffer);
        const std::size_t slaveBytes = static_cast<std::size_t>(SlaveStateSize(InputCount(s)));
        // The size test skips an empty integrator part, which the check allows for a slave that
        // was asked to terminate before its integrator started.
        if (SlaveStateHasIntegratorPart(target) && size > slaveBytes + modelBytes) {
            // The integrator's reader checks its part before it changes
            // anything; an image with bytes left over behind that part is
            // refused after the read, so the integrator is put back from a copy.
            IntegratorMemory* integrator = IntegratorOf(s->instance);
            const std::size_t rest = size - slaveBytes - modelBytes;
            std::vector<char> backup(static_cast<std::size_t>(CVodeStateSize(integrator)));
            char* out = backup.data();
            CVodeWriteState(integrator, &out);
            char* cursor = state->buffer + slaveBytes + modelBytes;
            const int read = CVodeReadState(integrator, &cursor, rest);
            // The read succeeded but did not use all bytes, for example 992 of 1000, so the
            // integrator has already changed and the copy is read back. A negative result needs no
            // such step, since the reader then has changed nothing.
            if (read >= 0 && static_cast<std::size_t>(read) != rest) {
                char* in = backup.data();
                CVodeReadState(integrator, &in, backup.size());
            }
            if (read < 0 || static_cast<std::size_t>(read) != rest) {
                LogFmiError(s->component, "fmi2SetFMUstate: The integrator part does not fit this component.");
                return fmi2Error;
            }
        }
        // An image of a fresh component goes into a fresh component: one that
        // has gone further is reset first, so that its model is never
        // initialised twice and nothing of its run is left behind.
        if (target == SlaveInstantiated && (s->state != SlaveInstantiated || SlavePartition(s)->context.initialised)) {
            // The component is remembered first because the reset replaces the slave; s has to be
            // fetched again before anything is written through it. The image lives in the FmuState
            // and is not affected. A failed reset has already been reported, so no message is
            // added here.
            FmuComponent* component = s->component;
            if (ResetComponent(component) != fmi2OK) return fmi2Fatal;
            s = component->slave;
        }
        const char* in = state->buffer;
        ReadSlavePart(s, in);
        if (SlaveStateHasModelPart(target)) {
            // The model part starts right behind the slave part, so SlaveStateSize must agree with
            // the bytes WriteSlavePart produces.
            char* cursor = state->buffer + slaveBytes;
            RestoreModelState(s->instance, &cursor);
        }
        // The walk stores neither derivatives nor outputs, so they are computed again from the
        // restored states, inputs and discrete values. Without this the importer could read
        // outputs that belong to the run before the restore.
        if (SlaveStateHasIntegratorPart(target)) {
            SimulationInstance* instance = s->instance;
            const ModelInterface& mi = instance->modelInterfaces[0];
            PartitionHandle* handle = &instance->handles[0];
            ModelWorkspace* workspace = &instance->workspace;
            bool failed = false;
            for (ModelFunction f : {mi.ComputeDerivatives, mi.ComputeOutputs, mi.CopyOutputs}) {
                // Functions the model does not have are skipped, and after the first failure the
                // remaining ones are not called. The call memory is reset after each call,
                // including a failing one.
                if (f == nullptr || failed) continue;
                failed = f(handle, workspace) != 0;
                instance->memResetContext(&workspace->callMemory);
            }
            if (failed) {
                LogFmiError(s->component, "fmi2SetFMUstate: The model could not be evaluated at the restored state.");
                // The old values are gone by now, so the slave cannot return to its former state
                // and is marked as failed.
                s->state = SlaveError;
                return fmi2Error;
            }
        }
        return fmi2OK;
    });
}

FMI2_EXPORT fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate* fmuState) {
    (void)c;
    // The component is not used, so a state can be freed whatever stage its component is in. Null
    // is accepted, and the pointer is cleared at the end, so a second call with the same variable
    // does nothing.
    const UnitEntryScope entry;
    if (fmuState == nullptr || *fmuState == nullptr) return fmi2OK;
    FmuState* state = static_cast<FmuState*>(*fmuState);
    std::free(state->buffer);
    std::free(state);
    *fmuState = nullptr;
    return fmi2OK;
}

FMI2_EXPORT fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate fmuState, size_t* size) {
    // The serialized form is the snapshot buffer byte for byte, so its size is simply the size of
    // the buffer.
    return GuardedExport(c, "fmi2SerializedFMUstateSize", [&](CoSimulationSlave* s) {
        FmuState* state = static_cast<FmuState*>(fmuState);
        if (state == nullptr || size == nullptr) {
            LogFmiError(s->component, "fmi2SerializedFMUstateSize: The FMU state or the size pointer is NULL.");
            return fmi2Error;
        }
        *size = static_cast<size_t>(state->size);
        return fmi2OK;
    });
}

FMI2_EXPORT fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate fmuState, fmi2Byte bytes[], size_t size) {
    return GuardedExport(c, "fmi2SerializeFMUstate", [&](CoSimulationSlave* s) {
        FmuState* state = static_cast<FmuState*>(fmuState);
        if (state == nullptr || (bytes == nullptr && size > 0)) {
            LogFmiError(s->component, "fmi2SerializeFMUstate: The FMU state or the byte array is NULL.");
            return fmi2Error;
        }
        // The size must match exactly; a larger array is refused as well, because the check on
        // reading back accepts no bytes behind the parts.
        if (static_cast<std::int64_t>(size) != state->size) {
            LogFmiError(s->component, "fmi2SerializeFMUstate: The byte array has %zu bytes, the FMU state %lld.", size,
                        static_cast<long long>(state->size));
            return fmi2Error;
        }
        if (size > 0) std::memcpy(bytes, state->buffer, size);
        return fmi2OK;
    });
}

FMI2_EXPORT fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte bytes[], size_t size,
                                               fmi2FMUstate* out) {
    // Checks the bytes before *out is touched, so rejected input leaves an existing state as it
    // was. The stage is not required here: a component that has only been instantiated may load an
    // image of a running slave and set it later.
    return GuardedExport(c, "fmi2DeSerializeFMUstate", [&](CoSimulationSlave* s) {
        if (out == nullptr || (bytes == nullptr && size > 0)) {
            LogFmiError(s->component, "fmi2DeSerializeFMUstate: The FMU state pointer or the byte array is NULL.");
            return fmi2Error;
        }
        std::size_t modelBytes = 0;
        std::string reason;
        if (!CheckFmuStateImage(s, bytes, size, false, &modelBytes, reason)) {
            LogFmiError(s->component, "fmi2DeSerializeFMUstate: The bytes are no FMU state of this component: %s.",
                        reason.c_str());
            return fmi2Error;
        }
        FmuState* state = static_cast<FmuState*>(*out);
        const bool created = state == nullptr;
        if (created) state = static_cast<FmuState*>(std::calloc(1, sizeof(FmuState)));
        if (state == nullptr || !Reallocate(state, static_cast<std::int64_t>(size))) {
            if (created && state) std::free(state);
            LogFmiError(s->component, "fmi2DeSerializeFMUstate: Out of memory.");
            return fmi2Error;
        }
        // Copies the image unchanged, including an integrator part whose content is examined only
        // when fmi2SetFMUstate reads it.
        std::memcpy(state->buffer, bytes, size);
        *out = state;
        return fmi2OK;
    });
}
