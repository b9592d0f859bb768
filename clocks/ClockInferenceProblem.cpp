// The problem records: allocation inside partition 0 and on their own, the
// build interface, setters, getters and the integer arithmetic.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "clocks/ClockInferenceInternal.h"
#include "driver/SimulationInstance.h"

using namespace clockinf;

namespace {

using i32 = std::int32_t;
using i64 = std::int64_t;

bool Fits(i64 v) {
    return v >= std::numeric_limits<i32>::min() && v <= std::numeric_limits<i32>::max();
}

template <typename T>
T* AllocList(ModelAllocator allocate, i64 n) {
    // A count of zero or less gives null without a call to allocate; CheckGraph accepts a null
    // list where the count is 0.
    if (n <= 0) return nullptr;
    return static_cast<T*>(allocate(static_cast<std::size_t>(n), sizeof(T)));
}

i32 CountAt(const i32* counts, i32 j) { return counts ? counts[j] : 0; }

// Euclid's algorithm in 64 bits, so that the smallest 32-bit number can be divided by -1. With 4
// and 6 the pair (a, b) goes (4, 6), (2, 4), (0, 2) and gives 2. A zero argument gives the other
// one, two zeros give 0, and the result may be negative: 4 and -6 give -2.
i32 GcdOf(i64 a, i64 b) {
    while (a != 0) {
        const i64 r = b % a;
        b = a;
        a = r;
    }
    return static_cast<i32>(b);  // one of the arguments or a smaller remainder
}

// A copy of text in a block from allocate, which must be zero-filled.
char* CopyText(const char* text, ClockAllocator allocate) {
    if (!text) text = "";
    const std::size_t length = std::strlen(text);
    char* copy = static_cast<char*>((allocate ? allocate : std::calloc)(length + 1, 1));
    // strncat needs a terminated string to append to, which the zero-filled block gives.
    // ClockInferenceFree returns the copy through std::free, so a caller's own allocate must hand
    // out blocks that std::free accepts.
    if (copy) std::strncat(copy, text, length);
    return copy;
}

// The callers return nothing, so a bad index is counted here, and CheckGraph then turns the
// problem down. ClockInferenceAllocate resets the count; ClockInferenceInit does not.
void Refuse(ClockInferenceProblem* q) { ++q->rejectedCalls; }

// Turns the k-th child position of a clock into an index of the shared child lists: firstChild 5
// and k 2 give slot 7 if the clock has at least 3 children. The sum is made in 64 bits, and slot
// is written on success alone.
bool SlotOf(const ClockInferenceProblem* q, i32 clock, i32 k, i32* slot) {
    if (!NodeInRange(q, clock)) return false;
    const ClockNode& n = q->nodes[clock];
    const i64 s = static_cast<i64>(n.firstChild) + k;
    if (k < 0 || k >= n.childCount || s < 0 || s >= q->childSlotCount || !q->childNode ||
        !q->childConversion)
        return false;
    *slot = static_cast<i32>(s);
    return true;
}

}  // namespace

// ---- life in the simulation instance -------------------------------------

std::int32_t AllocateClockInferenceProblems(PartitionHandle* handle, ModelAllocator allocate) {
    if (!allocate) allocate = std::calloc;
    PartitionInstance* p = handle->ownPartition;
    const ModelSizes& s = p->sizes;
    if (s.nClockProblems <= 0) {
        p->clockProblems = nullptr;
        return 1;
    }
    p->clockProblems = AllocList<ClockInferenceProblem>(allocate, s.nClockProblems);
    for (i32 j = 0; p->clockProblems && j < s.nClockProblems; ++j) {
        ClockInferenceProblem& q = p->clockProblems[j];
        q.nodeCount = CountAt(s.clockNodeCounts, j);
        q.conversionCount = CountAt(s.clockConversionCounts, j);
        q.childSlotCount = CountAt(s.clockChildCounts, j);
        q.rootCount = CountAt(s.clockRootCounts, j);
        q.baseClockCount = CountAt(s.clockBaseClockCounts, j);
        q.cycleCount = CountAt(s.clockCycleCounts, j);
        q.stepCount = CountAt(s.clockStepCounts, j);
        q.message = static_cast<char*>(allocate(ClockInferenceMessageSize, 1));
        q.nodes = AllocList<ClockNode>(allocate, q.nodeCount);
        q.conversions = AllocList<ClockConversion>(allocate, q.conversionCount);
        q.baseClocks = AllocList<i32>(allocate, q.baseClockCount);
        // One entry more than there are groups: a group ends where the next one starts, so the
        // last needs an end too. In 64 bits the + 1 cannot overflow.
        q.rootStart = q.rootCount > 0 ? AllocList<i32>(allocate, i64{q.rootCount} + 1) : nullptr;
        q.cycles = AllocList<ClockCycle>(allocate, q.cycleCount);
        q.steps = AllocList<ClockCycleStep>(allocate, q.stepCount);
        q.childNode = AllocList<i32>(allocate, q.childSlotCount);
        q.childConversion = AllocList<i32>(allocate, q.childSlotCount);
    }
    // The result is 1 even when an allocation failed; a list left null inside a problem shows up
    // later in CheckGraph.
    return 1;
}

// Two ways of freeing meet here: release takes the count lists and the problem array, while
// ClockInferenceFree uses std::free for what a problem holds, so the model's allocator has to fit
// both. A second call finds nClockProblems 0 and returns at once.
std::int32_t FreeClockInferenceProblems(PartitionHandle* handle, ModelRelease release) {
    if (!release) release = std::free;
    PartitionInstance* p = handle->ownPartition;
    ModelSizes& s = p->sizes;
    if (s.nClockProblems <= 0) return 1;
    i32** lists[] = {&s.clockNodeCounts,   &s.clockConversionCounts, &s.clockChildCounts,
                     &s.clockRootCounts,   &s.clockBaseClockCounts,  &s.clockSpareCountsA,
                     &s.clockSpareCountsB, &s.clockCycleCounts,      &s.clockStepCounts};
    for (i32** list : lists) {
        release(*list);
        *list = nullptr;
    }
    // Before the array itself goes, since the pointers to free are stored in it.
    for (i32 j = 0; p->clockProblems && j < s.nClockProblems; ++j)
        ClockInferenceFree(&p->clockProblems[j]);
    release(p->clockProblems);
    p->clockProblems = nullptr;
    s.nClockProblems = 0;
    return 1;
}

// ---- one problem ------------------------------------------------------------

void ClockInferenceAllocate(ClockInferenceProblem* q, const ClockInferenceSizes* sizes) {
    q->nodeCount = sizes->nodeCount;
    q->baseClockCount = sizes->baseClockCount;
    q->rootCount = sizes->rootCount;
    q->conversionCount = sizes->conversionCount;
    q->cycleCount = sizes->cycleCount;
    q->stepCount = sizes->stepCount;
    q->childSlotCount = sizes->childSlotCount;
    q->rejectedCalls = 0;
    // Zero-filled, so that a record the model never builds holds no pointer
    // that the release would free and the message is a text from the start.
    q->message = static_cast<char*>(std::calloc(ClockInferenceMessageSize, 1));
    if (!q->message) q->status = ClockInferenceAllocationFailed;
    struct Want {
        void** list;
        i64 count;
        std::size_t size;
        const char* name;
    };
    const Want wants[] = {
        {reinterpret_cast<void**>(&q->nodes), q->nodeCount, sizeof(ClockNode), "nodes"},
        {reinterpret_cast<void**>(&q->conversions), q->conversionCount, sizeof(ClockConversion),
         "edges"},
        {reinterpret_cast<void**>(&q->childNode), sizes->childSlotCount, sizeof(i32),
         "child nodes"},
        {reinterpret_cast<void**>(&q->childConversion), sizes->childSlotCount, sizeof(i32),
         "child edges"},
        {reinterpret_cast<void**>(&q->baseClocks), q->baseClockCount, sizeof(i32), "base clocks"},
        {reinterpret_cast<void**>(&q->rootStart), i64{q->rootCount} + 1, sizeof(i32),
         "root clocks"},
        {reinterpret_cast<void**>(&q->cycles), q->cycleCount, sizeof(ClockCycle), "cycles"},
        {reinterpret_cast<void**>(&q->steps), q->stepCount, sizeof(ClockCycleStep), "steps"},
    };
    for (const Want& w : wants) {
        *w.list = w.count > 0 ? std::calloc(static_cast<std::size_t>(w.count), w.size) : nullptr;
        // The loop goes on after a failure so that no pointer is left unset; the text then names
        // the last missing list. ClockInferenceInit puts the status back to ok, but CheckGraph
        // finds the null pointer again.
        if (w.count > 0 && !*w.list) ListMissing(q, w.name);
    }
    // Without a caller's list the entries stay 0, which names the first clock and is not the empty
    // mark -1.
    if (q->baseClocks && sizes->baseClockList)
        std::memcpy(q->baseClocks, sizes->baseClockList,
                    static_cast<std::size_t>(q->baseClockCount) * sizeof(i32));
    if (q->rootStart && sizes->rootStartList && q->rootCount >= 0)
        std::memcpy(q->rootStart, sizes->rootStartList,
                    (static_cast<std::size_t>(q->rootCount) + 1) * sizeof(i32));
}

// Names and texts go before the arrays that point to them. The pointers become null but the counts
// stay, so a second call does nothing, and a run on an emptied record with a count above 0 ends in
// CheckGraph. The record itself stays with the caller.
void ClockInferenceFree(ClockInferenceProblem* q) {
    for (i32 i = 0; q->nodes && i < q->nodeCount; ++i) std::free(q->nodes[i].name);
    std::free(q->nodes);
    for (i32 i = 0; q->conversions && i < q->conversionCount; ++i)
        std::free(q->conversions[i].text);
    std::free(q->conversions);
    std::free(q->baseClocks);
    std::free(q->rootStart);
    std::free(q->cycles);
    std::free(q->childNode);
    std::free(q->childConversion);
    std::free(q->steps);
    std::free(q->message);
    q->nodes = nullptr;
    q->conversions = nullptr;
    q->baseClocks = nullptr;
    q->rootStart = nullptr;
    q->cycles = nullptr;
    q->childNode = nullptr;
    q->childConversion = nullptr;
    q->steps = nullptr;
    q->message = nullptr;
}

// Puts the accumulators at their starting values: 1 leaves a least common multiple unchanged, and
// -1 in numeratorGcd says that no clock has added a numerator yet. The lists stay as built.
std::int32_t ClockInferenceInit(ClockInferenceProblem* q, std::int32_t mode, double baseInterval) {
    q->baseInterval = baseInterval;
    q->visitStamp = 0;
    q->status = ClockInferenceOk;
    q->denominatorLcm = 1;
    q->numeratorGcd = -1;
    q->intervalMode = mode;
    return 0;
}

// Clocks come before the conversions that touch them, because ClockInferenceAddConversion reads
// firstChild and childCount to find its slots. The child range is stored unchecked here;
// CheckGraph tests it.
void ClockInferenceAddNode(ClockInferenceProblem* q, std::int32_t i, std::int32_t firstChild,
                           std::int32_t childCount, double interval, std::int32_t resolution,
                           std::uint8_t fixed, const char* name, ClockAllocator allocate) {
    if (!NodeInRange(q, i)) return Refuse(q);
    ClockNode& n = q->nodes[i];
    std::free(n.name);  // a node built twice keeps no stale copy
    n = ClockNode{};
    n.index = i;
    n.firstChild = firstChild;
    n.childCount = childCount;
    n.interval = interval;
    n.resolution = resolution;
    n.fixed = fixed;
    n.name = CopyText(name, allocate);
    // -1 matches no stamp a walk uses, so the first visit is not skipped.
    n.visitStamp = -1;
}

// Files a conversion in one of three ways. An unchained one takes a slot at both of its clocks, so
// that walks can cross it either way; the head of a chain, given as its own predecessor, takes one
// at the source; a later member takes none and hangs on its predecessor's next link. The checks
// come before the first write, so a refused call leaves the lists as they were.
void ClockInferenceAddConversion(ClockInferenceProblem* q, std::int32_t from, std::int32_t to,
                                 std::int32_t e, std::int32_t slotAtSource,
                                 std::int32_t slotAtTarget, std::int32_t kind, std::int32_t factor,
                                 std::int32_t shiftCounter, std::uint8_t chained,
                                 std::int32_t predecessor, std::uint8_t inferFactor,
                                 const char* text, ClockAllocator allocate) {
    if (!ConversionInRange(q, e) || !NodeInRange(q, from) || !NodeInRange(q, to))
        return Refuse(q);
    i32 sourceSlot = -1, targetSlot = -1;
    const bool head = chained && predecessor == e;
    if (!chained && (!SlotOf(q, from, slotAtSource, &sourceSlot) ||
                     !SlotOf(q, to, slotAtTarget, &targetSlot)))
        return Refuse(q);
    if (head && !SlotOf(q, from, slotAtSource, &sourceSlot)) return Refuse(q);
    if (chained && !head && !ConversionInRange(q, predecessor)) return Refuse(q);
    ClockConversion& c = q->conversions[e];
    std::free(c.text);
    c.from = from;
    c.to = to;
    // Drops the link to a follower, so a predecessor has to be added before the member behind it.
    c.next = -1;
    c.factor = factor;
    c.shiftCounter = shiftCounter;
    c.kind = kind;
    c.inferFactor = inferFactor;
    c.text = CopyText(text, allocate);
    if (!chained) {
        q->childNode[sourceSlot] = to;
        q->childConversion[sourceSlot] = e;
        q->childNode[targetSlot] = from;
        q->childConversion[targetSlot] = e;
    } else if (head) {
        q->childNode[sourceSlot] = to;
        q->childConversion[sourceSlot] = e;
    } else {
        q->conversions[predecessor].next = e;
    }
}

void ClockInferenceAddCycle(ClockInferenceProblem* q, std::int32_t c, std::int32_t firstStep,
                            std::int32_t stepCount, std::int32_t startNode, std::int32_t endNode,
                            std::uint8_t isCycle) {
    if (!CycleInRange(q, c)) return Refuse(q);
    ClockCycle& r = q->cycles[c];
    r.firstStep = firstStep;
    r.stepCount = stepCount;
    r.startNode = startNode;
    r.endNode = endNode;
    r.isCycle = isCycle;
    // -1 stands for pairs not computed yet; ComputeCycleProducts fills them in.
    r.startDenominator = r.startNumerator = r.endDenominator = r.endNumerator = -1;
    r.openFactorCount = 0;
    r.verified = 0;
}

// s must equal the cycle's firstStep plus position, which CheckGraph tests. ringNext links steps
// that are updated together once one of them is solved; a step on its own names itself.
void ClockInferenceAddCycleStep(ClockInferenceProblem* q, std::int32_t s, std::int32_t position,
                                std::int32_t auxiliaryA, std::int32_t auxiliaryB,
                                std::int32_t cycle, std::int32_t ringNext,
                                std::int32_t conversion, std::uint8_t direction) {
    if (!StepInRange(q, s)) return Refuse(q);
    ClockCycleStep& r = q->steps[s];
    r.index = s;
    r.position = position;
    r.auxiliaryA = auxiliaryA;
    r.auxiliaryB = auxiliaryB;
    r.cycle = cycle;
    r.ringNext = ringNext;
    r.conversion = conversion;
    r.direction = direction;
    r.beforeDenominator = r.afterDenominator = r.beforeNumerator = r.afterNumerator = -1;
    r.factorKnown = 0;
}

void ClockInferenceSetCycle(ClockInferenceProblem* q, std::int32_t c, const ClockCycle* cycle) {
    if (!CycleInRange(q, c) || !cycle) return Refuse(q);
    q->cycles[c] = *cycle;
}

void ClockInferenceSetCycleStep(ClockInferenceProblem* q, std::int32_t s,
                                const ClockCycleStep* step) {
    if (!StepInRange(q, s) || !step) return Refuse(q);
    q->steps[s] = *step;
}

// ---- setters ------------------------------------------------------------------

void ClockInferenceSetConversion(ClockInferenceProblem* q, std::int32_t e, std::int32_t factor,
                                 std::int32_t shiftCounter) {
    // Written for whatever kind, so unlike the two setters below this one can change the
    // resolution of a shift, which lives in the factor field.
    if (!ConversionInRange(q, e)) return Refuse(q);
    q->conversions[e].factor = factor;
    q->conversions[e].shiftCounter = shiftCounter;
}

void ClockInferenceSetFactor(ClockInferenceProblem* q, std::int32_t e, std::int32_t factor) {
    if (!ConversionInRange(q, e)) return Refuse(q);
    // A shift keeps its resolution in factor, so it is passed over without counting a refusal.
    if (q->conversions[e].kind < ClockShiftSample) q->conversions[e].factor = factor;
}

void ClockInferenceSetChainFactor(ClockInferenceProblem* q, std::int32_t e, std::int32_t factor) {
    if (!ConversionInRange(q, e)) return Refuse(q);
    // A chain is at most conversionCount long; a longer walk is a loop.
    for (i32 m = e, n = 0; ConversionInRange(q, m) && n < q->conversionCount;
         m = q->conversions[m].next, ++n)
        if (q->conversions[m].kind < ClockShiftSample) q->conversions[m].factor = factor;
}

void ClockInferenceSetClock(ClockInferenceProblem* q, std::int32_t i, double interval,
                            std::int32_t resolution, std::int32_t firstTicks, std::int32_t ticks) {
    if (!NodeInRange(q, i)) return Refuse(q);
    ClockNode& n = q->nodes[i];
    n.interval = interval;
    n.resolution = resolution;
    n.firstTicks = firstTicks;
    n.ticks = ticks;
}

void ClockInferenceSetInterval(ClockInferenceProblem* q, std::int32_t i, double interval) {
    if (!NodeInRange(q, i)) return Refuse(q);
    q->nodes[i].interval = interval;
    q->nodes[i].numerator = 0;
}

// ---- getters ------------------------------------------------------------------

const char* ClockInferenceGetMessage(const ClockInferenceProblem* q) {
    return q && q->message ? q->message : "";
}

void ClockInferenceGetBaseInterval(const ClockInferenceProblem* q, double* baseInterval) {
    if (baseInterval) *baseInterval = q->baseInterval;
}

// The interval is rebuilt from the result of the run, not read from the clock: 3 ticks of a base
// interval of 0.5 give 1.5. firstTicks equal to ticks means an offset of 0. Each output pointer
// may be null.
void ClockInferenceGetClock(const ClockInferenceProblem* q, std::int32_t i, double* interval,
                            std::int32_t* ticks, std::int32_t* firstTicks,
                            std::uint8_t* startsAtFirstTick) {
    const bool ok = NodeInRange(q, i);
    const ClockNode n = ok ? q->nodes[i] : ClockNode{};
    if (interval) *interval = ok ? static_cast<double>(n.ticks) * q->baseInterval : 0.0;
    if (ticks) *ticks = n.ticks;
    if (firstTicks) *firstTicks = n.firstTicks;
    if (startsAtFirstTick) *startsAtFirstTick = ok && n.firstTicks == n.ticks ? 1 : 0;
}

// The factor field has two meanings, so the getters split it by kind: a shift reports 1 here and
// its resolution from ClockInferenceGetResolution, the other kinds the reverse. 0 stands for an
// index out of range and also for a factor not inferred yet.
std::int32_t ClockInferenceGetFactor(const ClockInferenceProblem* q, std::int32_t e) {
    if (!ConversionInRange(q, e)) return 0;
    return q->conversions[e].kind > ClockSuperSample ? 1 : q->conversions[e].factor;
}

std::int32_t ClockInferenceGetResolution(const ClockInferenceProblem* q, std::int32_t e) {
    if (!ConversionInRange(q, e)) return 0;
    return q->conversions[e].kind > ClockSuperSample ? q->conversions[e].factor : 1;
}

std::int32_t ClockInferenceGetShift(const ClockInferenceProblem* q, std::int32_t e) {
    if (!ConversionInRange(q, e)) return 0;
    return q->conversions[e].kind > ClockSuperSample ? q->conversions[e].shiftCounter : 0;
}

namespace {

// A shift whose counter is not a whole number of resolutions: its reduced
// counter and resolution.
bool FractionalShift(const ClockInferenceProblem* q, i32 e, i32* counter, i32* resolution) {
    if (!ConversionInRange(q, e) || q->conversions[e].kind <= ClockSuperSample) return false;
    const i32 r = q->conversions[e].factor, s = q->conversions[e].shiftCounter;
    // Counter 6 of resolution 4 leaves 2 and is reduced to 3 of 2; counter 8 of 4 is two whole
    // intervals and gives false.
    if (r == 0 || static_cast<i64>(s) % r == 0) return false;
    const i32 g = GcdOf(r, s);
    if (!Fits(i64{s} / g) || !Fits(i64{r} / g)) return false;
    *counter = static_cast<i32>(i64{s} / g);
    *resolution = static_cast<i32>(i64{r} / g);
    return true;
}

}  // namespace

// A fractional shift counts with the part beyond whole intervals, 3 of 2 giving 1, and the clock
// index then plays no part. CollectNumerator follows the same rule.
std::int32_t ClockInferenceGetEffectiveNumerator(const ClockInferenceProblem* q, std::int32_t i,
                                                 std::int32_t e) {
    i32 s = 0, r = 0;
    if (FractionalShift(q, e, &s, &r)) return static_cast<i32>(i64{s} % r);
    return NodeInRange(q, i) ? q->nodes[i].numerator : 0;
}

// The resolution is used as stored, not reduced: denominator 3 and shift 1 of 2 give 6. A product
// beyond 32 bits gives 0.
std::int32_t ClockInferenceGetEffectiveDenominator(const ClockInferenceProblem* q, std::int32_t i,
                                                   std::int32_t e) {
    if (!NodeInRange(q, i)) return 0;
    const i32 d = q->nodes[i].denominator;
    if (ConversionInRange(q, e) && q->conversions[e].kind > ClockSuperSample) {
        const i32 r = q->conversions[e].factor;
        if (r != 0 && static_cast<i64>(q->conversions[e].shiftCounter) % r != 0) {
            const i64 product = i64{d} * r;
            return Fits(product) ? static_cast<i32>(product) : 0;
        }
    }
    return d;
}

// The slow end is the target of a subsample and the source of the other kinds. For a shift the
// answer does not change an interval, as its factor counts as 1. The test is on c.to alone, so a
// clock at neither end is treated like the source.
std::uint8_t ClockInferenceIsSlowEnd(const ClockInferenceProblem* q, std::int32_t i,
                                     std::int32_t e) {
    if (!ConversionInRange(q, e)) return 0;
    const ClockConversion& c = q->conversions[e];
    return (i == c.to) == (c.kind == ClockSubSample) ? 1 : 0;
}

// ---- arithmetic ---------------------------------------------------------------

std::int32_t ClockInferenceGcd(std::int32_t a, std::int32_t b) { return GcdOf(a, b); }

// Divides before it multiplies to keep the numbers small: 4 and 6 have gcd 2, and 6 * 2 gives 12.
// A zero argument gives 0, and so does a result that does not fit.
std::int32_t ClockInferenceLcm(std::int32_t a, std::int32_t b) {
    const i32 g = GcdOf(a, b);
    if (g == 0) return 0;
    const i64 quotient = i64{a} / g;
    const i64 result = i64{b} * quotient;
    return Fits(quotient) && Fits(result) ? static_cast<i32>(result) : 0;
}

// Zero takes the single form 0/1; 6/4 becomes 3/2.
void ClockInferenceReduce(std::int32_t* numerator, std::int32_t* denominator) {
    if (*numerator == 0) {
        *denominator = 1;
        return;
    }
    const i32 g = GcdOf(*numerator, *denominator);
    const i64 n = i64{*numerator} / g, d = i64{*denominator} / g;
    // Both parts are tested before either is stored, so a pair that does not fit stays as it was.
    if (!Fits(n) || !Fits(d)) return;
    *numerator = static_cast<i32>(n);
    *denominator = static_cast<i32>(d);
}

namespace clockinf {

// In 64 bits the product itself cannot overflow: 50000 * 50000 is 2500000000, above 2147483647, so
// the problem becomes invalid. The caller goes on with 0 until it next looks at the status.
std::int32_t Mul(ClockInferenceProblem* q, std::int32_t a, std::int32_t b) {
    const i64 r = i64{a} * b;
    if (Fits(r)) return static_cast<i32>(r);
    Invalid(q, "a product exceeds the 32-bit range.");
    return 0;
}

std::int32_t Div(ClockInferenceProblem* q, std::int32_t a, std::int32_t b) {
    if (b == 0) {
        Invalid(q, "division by zero (a zero denominator, resolution or factor).");
        return 0;
    }
    const i64 r = i64{a} / b;
    // Just one quotient fails this test: -2147483648 divided by -1.
    if (Fits(r)) return static_cast<i32>(r);
    Invalid(q, "a quotient exceeds the 32-bit range.");
    return 0;
}

std::int32_t Mod(ClockInferenceProblem* q, std::int32_t a, std::int32_t b) {
    if (b == 0) {
        Invalid(q, "division by zero (a zero denominator, resolution or factor).");
        return 0;
    }
    return static_cast<i32>(i64{a} % b);
}

std::int32_t Sub(ClockInferenceProblem* q, std::int32_t a, std::int32_t b) {
    const i64 r = i64{a} - b;
    if (Fits(r)) return static_cast<i32>(r);
    Invalid(q, "a difference exceeds the 32-bit range.");
    return 0;
}

std::int32_t Add(ClockInferenceProblem* q, std::int32_t a, std::int32_t b) {
    const i64 r = i64{a} + b;
    if (Fits(r)) return static_cast<i32>(r);
    Invalid(q, "a sum exceeds the 32-bit range.");
    return 0;
}

std::int32_t Lcm(ClockInferenceProblem* q, std::int32_t a, std::int32_t b) {
    const i32 g = GcdOf(a, b);
    if (g == 0) return 0;
    return Mul(q, b, Div(q, a, g));
}

// A zero denominator survives: 5/0 has gcd 5 and becomes 1/0.
void Reduce(ClockInferenceProblem* q, std::int32_t& numerator, std::int32_t& denominator) {
    if (numerator == 0) {
        denominator = 1;
        return;
    }
    const i32 g = GcdOf(numerator, denominator);
    numerator = Div(q, numerator, g);
    denominator = Div(q, denominator, g);
}

// The bounds lie one beyond the range because the fraction is cut off: -2147483648.5 still gives
// -2147483648. NaN fails both comparisons.
std::int32_t Truncate(ClockInferenceProblem* q, double value) {
    if (value > -2147483649.0 && value < 2147483648.0) return static_cast<i32>(value);
    Invalid(q, "an interval counter is not a number or beyond the 32-bit range.");
    return 0;
}

}  // namespace clockinf
