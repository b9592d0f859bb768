// The inference run: base clocks, factor propagation, cycles and paths,
// rational intervals over one common denominator, ticks, offsets and first
// ticks. Every walk is a depth-first pre-order walk from the group roots that
// reaches each clock once per pass.

#include <limits>
#include <utility>

#include "clocks/ClockInferenceInternal.h"

using namespace clockinf;

namespace {

using i32 = std::int32_t;
using Q = ClockInferenceProblem;

// The default-clock warning ranks just below the errors: a run goes on with it, while a higher
// status stops the passes.
bool Failed(const Q* q) { return q->status > ClockInferenceDefaultBaseClock; }

// 0 means a factor still open. A shift does not change the interval and counts as 1; its factor
// field is the resolution and must not be read as a factor.
i32 FactorValue(const Q* q, i32 e) {
    const ClockConversion& c = q->conversions[e];
    return c.kind <= ClockSuperSample ? c.factor : 1;
}

bool IsShift(const ClockConversion& c) { return c.kind >= ClockShiftSample; }

bool SlowEnd(const Q* q, i32 x, i32 e) { return ClockInferenceIsSlowEnd(q, x, e) != 0; }

// Group i's root; a group without entries has none.
i32 Root(const Q* q, i32 i) {
    // The first entry is the chosen clock, as ChooseBaseClock swaps it there. i + 1 is readable
    // for the last group too, since rootStart holds one extra entry.
    const i32 first = q->rootStart[i];
    return first < q->rootStart[i + 1] ? q->baseClocks[first] : -1;
}

// A new number per pass makes old stamps stale without touching the clocks. At the largest number
// the stamps are wiped and counting restarts, or an old stamp could match again.
void NextStamp(Q* q) {
    if (q->visitStamp == std::numeric_limits<i32>::max()) {
        for (i32 i = 0; i < q->nodeCount; ++i) q->nodes[i].visitStamp = -1;
        q->visitStamp = 0;
    }
    ++q->visitStamp;
}

// One visit of x reached from p through e (p and e -1 for a root); a visit
// ends as soon as an error stands.
template <typename Work>
void Visit(Q* q, i32 p, i32 x, i32 e, Work& work) {
    if (x == -1 || Failed(q)) return;
    ClockNode& n = q->nodes[x];
    if (n.visitStamp == q->visitStamp) return;
    // Stamped before the children, or a loop in the graph would recurse without end.
    n.visitStamp = q->visitStamp;
    // The parent's work comes first because DeriveInterval and ComputeOffset on a child read what
    // it has stored.
    work(p, x, e);
    for (i32 k = 0; k < n.childCount && !Failed(q); ++k) {
        const i32 slot = n.firstChild + k;
        Visit(q, x, q->childNode[slot], q->childConversion[slot], work);
    }
}

template <typename Work>
void Walk(Q* q, Work& work) {
    NextStamp(q);
    for (i32 i = 0; i < q->rootCount && !Failed(q); ++i) Visit(q, -1, Root(q, i), -1, work);
}

// A pair divided by its gcd when both parts are nonzero.
void DivideByGcd(Q* q, i32& numerator, i32& denominator) {
    // Unlike Reduce, this keeps both numbers of a pair with a zero, which tells SolveStep that
    // something along the steps is not known.
    if (numerator == 0 || denominator == 0) return;
    const i32 g = ClockInferenceGcd(numerator, denominator);
    numerator = Div(q, numerator, g);
    denominator = Div(q, denominator, g);
}

// ---- base clocks ----------------------------------------------------------

void ChooseBaseClock(Q* q, i32 i) {
    if (Failed(q)) return;
    // Gives each usable entry of the group its pair and moves the first of them to the front,
    // where Root finds it. Entries of -1 are passed over, and so is an interval of 0 unless the
    // mode is ClockIntervalsNone.
    const i32 begin = q->rootStart[i], end = q->rootStart[i + 1];
    i32 first = -1;
    for (i32 j = begin; j < end; ++j) {
        const i32 c = q->baseClocks[j];
        if (c == -1) continue;
        ClockNode& n = q->nodes[c];
        if (q->intervalMode != ClockIntervalsNone && n.interval == 0.0) continue;
        // In rational mode interval 3.0 with resolution 10 becomes 3/10; in the other modes a base
        // clock is the unit, 1/1.
        const bool rational = q->intervalMode == ClockIntervalsRational;
        n.numerator = rational ? Truncate(q, n.interval) : 1;
        n.denominator = rational ? n.resolution : 1;
        if (first == -1) first = j;
    }
    if (first != -1) {
        std::swap(q->baseClocks[first], q->baseClocks[begin]);
        return;
    }
    // With no usable entry the group's first clock stands in, with the pair 1/1. An empty group,
    // or one led by -1, gets the warning and no change.
    DefaultClockWarning(q);
    if (begin == end || q->baseClocks[begin] == -1) return;
    ClockNode& n = q->nodes[q->baseClocks[begin]];
    if (q->baseClockCount != 0 && q->intervalMode != ClockIntervalsNone) n.interval = 1.0;
    n.numerator = 1;
    n.denominator = 1;
}

void ChooseBaseClocks(Q* q) {
    for (i32 i = 0; i < q->rootCount && !Failed(q); ++i) ChooseBaseClock(q, i);
}

// ---- factor propagation ---------------------------------------------------------

void CollectChainFactors(Q* q, i32 x, i32 m, i32& slow, i32& fast) {
    // Each side keeps the first positive factor met on the chain. -1 means no operator on that
    // side yet and 0 an open factor; both may still be replaced.
    for (; m != -1; m = q->conversions[m].next) {
        if (slow <= 0 && SlowEnd(q, x, m))
            slow = FactorValue(q, m);
        else if (fast <= 0 && !SlowEnd(q, x, m))
            fast = FactorValue(q, m);
    }
}

void CheckChainFactors(Q* q, i32 x, i32 e, i32 slow, i32 fast) {
    for (i32 m = e; m != -1; m = q->conversions[m].next) {
        ClockConversion& c = q->conversions[m];
        // Members on one side must agree: with slow 3, an open factor on the slow side becomes 3
        // and a factor of 2 is a conflict.
        const i32 expected = SlowEnd(q, x, m) ? slow : fast;
        if (c.kind <= ClockSuperSample && c.factor == 0)
            c.factor = expected;
        else if (FactorValue(q, m) != expected)
            ChainConflict(q, m, FactorValue(q, m), expected);
    }
}

void ApplyConversion(Q* q, i32 x, i32 e) {
    i32 slow = -1, fast = -1;
    (SlowEnd(q, x, e) ? slow : fast) = FactorValue(q, e);
    CollectChainFactors(q, x, q->conversions[e].next, slow, fast);
    // The chain is treated as one relation between two clocks, so x can be the slow end of one
    // member and the fast end of another just when the factors are 1. An open side therefore
    // becomes 1 once the other side occurs, and the whole chain is checked against 1.
    if (slow == 0 && fast >= 0) slow = 1;
    if (fast == 0 && slow >= 0) fast = 1;
    // Factor 1 also applies where nothing is known and inferFactor is 0. Otherwise one side is in
    // use: slow 3 with fast -1 checks against 3, and slow 0 leaves the factor open for
    // SolveCycles.
    if ((slow > 0 && fast > 0) || (slow <= 0 && fast <= 0 && q->conversions[e].inferFactor == 0))
        CheckChainFactors(q, x, e, 1, 1);
    else if (slow != -1 || fast != -1)
        CheckChainFactors(q, x, e, slow, fast);
}

struct FactorWork {
    Q* q;
    void operator()(i32, i32 x, i32 e) const {
        if (e != -1) ApplyConversion(q, x, e);
    }
};

void FactorPass(Q* q) {
    if (Failed(q)) return;
    FactorWork work{q};
    Walk(q, work);
}

// ---- cycles and paths ---------------------------------------------------------

bool UpdateStep(Q* q, i32 s, i32& denominator, i32& numerator, bool forward) {
    // Carries a pair over one step and keeps it as it arrived: before the operator when coming
    // from the start, after it when coming from the end. The stored pair leaves out the step's own
    // factor, which lets SolveStep work that factor out.
    ClockCycleStep& step = q->steps[s];
    if (forward) {
        step.beforeNumerator = numerator;
        step.beforeDenominator = denominator;
    } else {
        step.afterNumerator = numerator;
        step.afterDenominator = denominator;
    }
    const i32 f = FactorValue(q, step.conversion);
    // A nonzero direction multiplies on the way forward and divides on the way back, zero the
    // other way round. 1/2 with factor 4 and direction 1 goes forward to 4/2, reduced to 2/1. An
    // open factor turns one part into 0, and it stays 0 for the steps that follow.
    if ((step.direction != 0) == forward)
        numerator = Mul(q, numerator, f);
    else
        denominator = Mul(q, denominator, f);
    DivideByGcd(q, numerator, denominator);
    step.factorKnown = f != 0 ? 1 : 0;
    return step.factorKnown != 0;
}

void EndPair(Q* q, i32 node, i32& numerator, i32& denominator) {
    // Interval 4.0 with resolution 6 gives 2/3. An interval of 0 gives 0/1, which CompletePath
    // takes for an unknown end.
    numerator = Truncate(q, q->nodes[node].interval);
    denominator = q->nodes[node].resolution;
    Reduce(q, numerator, denominator);
}

void ComputeCycleProducts(Q* q, i32 c) {
    ClockCycle& cy = q->cycles[c];
    // Going round a closed cycle must lead back to the same interval, so both ends are 1/1; a path
    // has the pairs of its two base clocks.
    i32 sN = 1, sD = 1, eN = 1, eD = 1;
    if (!cy.isCycle) {
        EndPair(q, cy.startNode, sN, sD);
        EndPair(q, cy.endNode, eN, eD);
    }
    cy.startNumerator = sN;
    cy.startDenominator = sD;
    cy.endNumerator = eN;
    cy.endDenominator = eD;
    // Counted afresh, so that a run repeated on an underdetermined problem
    // does not count its open factors twice.
    cy.openFactorCount = 0;
    const i32 n = cy.stepCount;
    for (i32 k = 0; k < n; ++k) {
        // One loop runs both ways, from the last step backward and from the first forward, and
        // leaves each step with its before and after pairs. Open factors are counted in the
        // backward run alone, or they would count twice.
        if (!UpdateStep(q, cy.firstStep + n - 1 - k, eD, eN, false)) ++cy.openFactorCount;
        UpdateStep(q, cy.firstStep + k, sD, sN, true);
    }
}

// The pair carried through the cycle's steps in path order (forward) or
// backward with the inverse rule, reduced after each step.
void Carry(Q* q, const ClockCycle& cy, i32& numerator, i32& denominator, bool forward) {
    for (i32 k = 0; k < cy.stepCount; ++k) {
        const ClockCycleStep& step = q->steps[cy.firstStep + (forward ? k : cy.stepCount - 1 - k)];
        const i32 f = FactorValue(q, step.conversion);
        if ((step.direction != 0) == forward)
            numerator = Mul(q, numerator, f);
        else
            denominator = Mul(q, denominator, f);
        // CheckCycle compares part by part, and an unreduced 4/2 would not match 2/1.
        Reduce(q, numerator, denominator);
    }
}

void CheckCycle(Q* q, i32 c) {
    ClockCycle& cy = q->cycles[c];
    if (cy.verified) return;
    i32 n = cy.startNumerator, d = cy.startDenominator;
    Carry(q, cy, n, d, true);
    if (!Failed(q) && (n != cy.endNumerator || d != cy.endDenominator)) InconsistentCycle(q, c);
    cy.verified = 1;
}

void CompletePath(Q* q, i32 c) {
    ClockCycle& cy = q->cycles[c];
    // A zero part marks an end whose interval is not known; it is worked out from the other end
    // and stored in both the cycle and the clock. Start 1/2, one step of factor 4 with a nonzero
    // direction and end 0/1 make the end 2/1.
    if (cy.startNumerator != 0) {
        if (cy.startDenominator != 0 && cy.endNumerator != 0 && cy.endDenominator != 0) return;
        i32 n = cy.startNumerator, d = cy.startDenominator;
        Carry(q, cy, n, d, true);
        q->nodes[cy.endNode].numerator = cy.endNumerator = n;
        q->nodes[cy.endNode].denominator = cy.endDenominator = d;
    } else {
        if (cy.startDenominator == 0 && cy.endNumerator == 0 && cy.endDenominator == 0) return;
        i32 n = cy.endNumerator, d = cy.endDenominator;
        Carry(q, cy, n, d, false);
        q->nodes[cy.startNode].numerator = cy.startNumerator = n;
        q->nodes[cy.startNode].denominator = cy.startDenominator = d;
    }
}

void CheckKnownCycle(Q* q, i32 c) {
    // An unknown end has to be filled in first, or the comparison in CheckCycle would fail on its
    // zero.
    if (!q->cycles[c].isCycle) CompletePath(q, c);
    CheckCycle(q, c);
}

bool SolveStep(Q* q, i32 s) {
    ClockCycleStep& step = q->steps[s];
    // A zero in one of the pairs means that a second factor or an end is unknown too, so this step
    // cannot be solved yet.
    if (step.factorKnown || step.beforeDenominator == 0 || step.afterDenominator == 0 ||
        step.beforeNumerator == 0 || step.afterNumerator == 0)
        return false;
    // Both pairs are brought to the common denominator L, and the factor is the ratio of the
    // numerators S and E. Before 1/2 and after 3/1 with a nonzero direction: L is 2, S is 1, E is
    // 6, and the factor is 6, as 1/2 * 6 is 3.
    const i32 g = ClockInferenceGcd(step.beforeDenominator, step.afterDenominator);
    const i32 L = Mul(q, step.beforeDenominator, Div(q, step.afterDenominator, g));
    const i32 S = Div(q, Mul(q, step.beforeNumerator, L), step.beforeDenominator);
    const i32 E = Div(q, Mul(q, step.afterNumerator, L), step.afterDenominator);
    if (Failed(q)) return false;
    const bool multiplies = step.direction != 0;
    const i32 big = multiplies ? E : S, small = multiplies ? S : E;
    if (small > big) {
        InvertedOperator(q, step.conversion);
        return false;
    }
    // Before 1/2 and after 3/4 with a nonzero direction give S 2 and E 3, reported as 3/2.
    if (Mod(q, big, small) != 0) {
        NonIntegerFactor(q, step.conversion, big, small);
        return false;
    }
    const i32 factor = Div(q, big, small);
    if (Failed(q)) return false;
    // Members chained behind the operator get the same factor. Shifts are left out, as their
    // factor field is the resolution.
    for (i32 m = step.conversion; m != -1; m = q->conversions[m].next)
        if (q->conversions[m].kind <= ClockSuperSample) q->conversions[m].factor = factor;
    step.factorKnown = 1;
    return true;
}

// Brings the stored pairs up to date after step s was solved, going outward from s instead of from
// the ends. Both loops start at s itself, as its stored pairs lack the new factor. Call it once
// per solved step, since the count of open factors drops by one each time.
void UpdateCycleProducts(Q* q, i32 c, i32 s) {
    ClockCycle& cy = q->cycles[c];
    --cy.openFactorCount;
    const i32 p = q->steps[s].position;
    i32 n = q->steps[s].beforeNumerator, d = q->steps[s].beforeDenominator;
    i32 an = q->steps[s].afterNumerator, ad = q->steps[s].afterDenominator;
    for (i32 k = p; k < cy.stepCount; ++k) UpdateStep(q, cy.firstStep + k, d, n, true);
    for (i32 k = p; k >= 0; --k) UpdateStep(q, cy.firstStep + k, ad, an, false);
}

bool SolveCycle(Q* q, i32 c) {
    const ClockCycle& cy = q->cycles[c];
    bool changed = false;
    // Two open factors would be two unknowns in one equation; with none there is nothing to solve.
    if (cy.openFactorCount != 1) return false;
    for (i32 k = 0; k < cy.stepCount; ++k) {
        const i32 s = cy.firstStep + k;
        if (!SolveStep(q, s)) continue;
        UpdateCycleProducts(q, c, s);
        // The ring leads to the other steps that count as solved along with s. Their cycles'
        // counts drop too, so a cycle with two open factors may now have one and be solvable.
        for (i32 r = q->steps[s].ringNext; r != s; r = q->steps[r].ringNext)
            UpdateCycleProducts(q, q->steps[r].cycle, r);
        changed = true;
    }
    return changed;
}

void SolveCycles(Q* q) {
    if (Failed(q)) return;
    for (i32 c = 0; c < q->cycleCount; ++c) {
        ComputeCycleProducts(q, c);
        if (q->cycles[c].openFactorCount == 0) CheckKnownCycle(q, c);
        if (Failed(q)) return;
    }
    // A solved cycle can make one already passed over solvable, hence another round. Each success
    // removes an open factor, so the rounds come to an end.
    for (bool changed = true; changed;) {
        changed = false;
        for (i32 c = 0; c < q->cycleCount; ++c) {
            // SolveCycle stands on the left so that it is called even when changed is already
            // true.
            changed = SolveCycle(q, c) || changed;
            if (Failed(q)) return;
        }
    }
    for (i32 c = 0; c < q->cycleCount; ++c)
        if (q->cycles[c].openFactorCount != 0) return Underdetermined(q);
}

// ---- intervals, ticks, offsets ---------------------------------------------------

void DeriveInterval(Q* q, i32 p, i32 x, i32 e) {
    ClockNode& n = q->nodes[x];
    if (e == -1 || n.fixed) return;
    const ClockConversion& c = q->conversions[e];
    const i32 f = c.kind <= ClockSuperSample ? c.factor : 1;
    // A factor still open here lies on no listed cycle: the clock would get a
    // zero interval.
    if (f == 0) return Underdetermined(q);
    const bool slow = SlowEnd(q, x, e);
    // From a parent at 1/2, a factor of 3 gives 3/2 at the slow end and 1/6 at the fast end.
    n.numerator = Mul(q, q->nodes[p].numerator, slow ? f : 1);
    n.denominator = Mul(q, q->nodes[p].denominator, slow ? 1 : f);
    Reduce(q, n.numerator, n.denominator);
}

void CollectDenominator(Q* q, i32 x, i32 e) {
    i32 d = q->nodes[x].denominator;
    if (e != -1 && IsShift(q->conversions[e])) {
        ClockConversion& c = q->conversions[e];
        const i32 g = ClockInferenceGcd(c.shiftCounter, c.factor);
        if (g != 0) {
            c.shiftCounter = Div(q, c.shiftCounter, g);
            c.factor = Div(q, c.factor, g);
        }
        // A shift by a fraction of an interval needs a finer step: denominator 2 and shift 1 of 3
        // collect 6 rather than 2.
        if (Mod(q, c.shiftCounter, c.factor) != 0) d = Mul(q, d, c.factor);
    }
    if (Failed(q)) return;
    if (d == 0) return Invalid(q, "a clock has a zero denominator.");
    q->denominatorLcm = Lcm(q, q->denominatorLcm, d);
}

void ScaleInterval(Q* q, i32 x, i32 e) {
    ClockNode& n = q->nodes[x];
    // Needs the finished denominatorLcm, so it cannot share a walk with CollectDenominator. With 6
    // in common, 1/2 has k 3 and becomes 3/6. The shift's counter and resolution both grow, 1 of 3
    // to 3 of 9, so their ratio holds.
    const i32 k = Div(q, q->denominatorLcm, n.denominator);
    n.numerator = Mul(q, n.numerator, k);
    if (e != -1 && IsShift(q->conversions[e])) {
        ClockConversion& c = q->conversions[e];
        c.shiftCounter = Mul(q, c.shiftCounter, k);
        c.factor = Mul(q, c.factor, k);
    }
    n.denominator = q->denominatorLcm;
}

void CollectNumerator(Q* q, i32 x, i32 e) {
    i32 n = q->nodes[x].numerator;
    if (e != -1 && IsShift(q->conversions[e])) {
        const ClockConversion& c = q->conversions[e];
        // A fractional shift enters with its remainder in place of the interval: 3 of 9 is reduced
        // to 1 of 3 and adds 1.
        if (Mod(q, c.shiftCounter, c.factor) != 0) {
            const i32 g = ClockInferenceGcd(c.factor, c.shiftCounter);
            n = Mod(q, Div(q, c.shiftCounter, g), Div(q, c.factor, g));
        }
    }
    if (Failed(q)) return;
    const i32 gcd = q->numeratorGcd;
    // -1 is the start value; a 0 gives way to the next numerator.
    q->numeratorGcd = gcd == -1 || gcd == 0 ? n : ClockInferenceGcd(gcd, n);
}

template <void (*Step)(Q*, i32, i32, i32)>
struct ParentWork {
    Q* q;
    void operator()(i32 p, i32 x, i32 e) const { Step(q, p, x, e); }
};

template <void (*Step)(Q*, i32, i32)>
struct ClockWork {
    Q* q;
    void operator()(i32, i32 x, i32 e) const { Step(q, x, e); }
};

void ComputeIntervals(Q* q) {
    if (Failed(q)) return;
    ParentWork<DeriveInterval> derive{q};
    ClockWork<CollectDenominator> denominators{q};
    ClockWork<ScaleInterval> scale{q};
    ClockWork<CollectNumerator> numerators{q};
    // Four separate walks, as each needs the one before finished for all clocks reached: the
    // pairs, their common denominator, the scaling to it, the gcd of the numerators.
    Walk(q, derive);
    Walk(q, denominators);
    Walk(q, scale);
    Walk(q, numerators);
    // Without any clock reached there is no common step; the interval stays.
    if (Failed(q) || q->numeratorGcd == -1) return;
    // The intervals 1/2 and 1/3 become 3/6 and 2/6; the gcd is 1, so the common step is 1/6.
    const double quotient =
        static_cast<double>(q->numeratorGcd) / static_cast<double>(q->denominatorLcm);
    // In seconds mode the pairs are multiples of a base clock, so the step is scaled by the
    // interval of the first one. Other modes leave baseInterval as it was.
    if (q->intervalMode == ClockIntervalsRational) {
        q->baseInterval = quotient;
    } else if (q->intervalMode == ClockIntervalsSeconds && q->baseClockCount > 0 &&
               q->baseClocks[0] != -1) {
        q->baseInterval = quotient * q->nodes[q->baseClocks[0]].interval;
    }
}

void ComputeTicks(Q* q, i32 x, i32) {
    // 3/6 and 2/6 with gcd 1 give 3 and 2 ticks. A gcd of 0 ends in Div as an invalid problem.
    q->nodes[x].ticks = Div(q, q->nodes[x].numerator, q->numeratorGcd);
}

void ComputeOffset(Q* q, i32 p, i32 x, i32 e) {
    if (e == -1) return;
    const ClockConversion& c = q->conversions[e];
    ClockNode& n = q->nodes[x];
    const i32 parentOffset = q->nodes[p].offset;
    // A walk may cross an operator from either end, so the sign depends on kind and direction:
    // shiftSample puts its target later than its source, backSample puts it earlier.
    const bool later = (c.kind == ClockShiftSample && c.from == p) ||
                       (c.kind == ClockBackSample && c.from == x);
    const bool earlier = (c.kind == ClockShiftSample && c.from == x) ||
                         (c.kind == ClockBackSample && c.from == p);
    if (later || earlier) {
        // Multiplied before dividing, so that a shift by part of an interval is not cut to 0: 3 of
        // 9 on a clock of 3 ticks gives 9 / 9, a shift of 1.
        const i32 shift = Div(q, Mul(q, c.shiftCounter, n.ticks), c.factor);
        n.offset = later ? Add(q, parentOffset, shift) : Sub(q, parentOffset, shift);
    } else {
        n.offset = parentOffset;
    }
    // Tested for whatever kind of operator led here, since a shiftSample crossed backward can also
    // take the offset below 0.
    if (!Failed(q) && n.offset < 0) InvalidBackShift(q, e);
}

void ComputeFirstTicks(Q* q, i32 x, i32) {
    // Ticks 3 with offset 1 give 2.
    q->nodes[x].firstTicks = Sub(q, q->nodes[x].ticks, q->nodes[x].offset);
}

// ComputeOffset reads the ticks and ComputeFirstTicks reads both, so the three passes run in this
// order.
void TicksPass(Q* q) {
    if (Failed(q)) return;
    ClockWork<ComputeTicks> work{q};
    Walk(q, work);
}

void OffsetsPass(Q* q) {
    if (Failed(q)) return;
    ParentWork<ComputeOffset> work{q};
    Walk(q, work);
}

void FirstTicksPass(Q* q) {
    if (Failed(q)) return;
    ClockWork<ComputeFirstTicks> work{q};
    Walk(q, work);
}

// Index checks of the one-by-one entry points (on top of the graph check).
bool Clock(Q* q, i32 x) {
    if (x == -1 || NodeInRange(q, x)) return true;
    Invalid(q, "a clock index outside the counts.");
    return false;
}
bool Conversion(Q* q, i32 e) {
    if (ConversionInRange(q, e)) return true;
    Invalid(q, "a conversion index outside the counts.");
    return false;
}
bool CycleIndex(Q* q, i32 c) {
    if (CycleInRange(q, c)) return true;
    Invalid(q, "a cycle index outside the counts.");
    return false;
}
bool StepIndex(Q* q, i32 s) {
    if (StepInRange(q, s)) return true;
    Invalid(q, "a cycle step index outside the counts.");
    return false;
}

}  // namespace

// ---- the graph check ---------------------------------------------------------------

namespace clockinf {

// The checks build on each other: counts before lists, lists before their entries. The first
// failure ends the check with its own text.
bool CheckGraph(Q* q) {
    if (q->nodeCount < 0 || q->baseClockCount < 0 || q->conversionCount < 0 || q->rootCount < 0 ||
        q->cycleCount < 0 || q->stepCount < 0 || q->childSlotCount < 0) {
        Invalid(q, "a negative count.");
        return false;
    }
    if (q->rejectedCalls > 0) {
        Invalid(q, "a build or setter call named an index outside the counts.");
        return false;
    }
    const struct {
        bool missing;
        const char* name;
    } lists[] = {
        {q->nodeCount > 0 && !q->nodes, "nodes"},
        {q->conversionCount > 0 && !q->conversions, "edges"},
        {q->childSlotCount > 0 && !q->childNode, "child nodes"},
        {q->childSlotCount > 0 && !q->childConversion, "child edges"},
        {q->baseClockCount > 0 && !q->baseClocks, "base clocks"},
        {q->rootCount > 0 && !q->rootStart, "root clocks"},
        {q->cycleCount > 0 && !q->cycles, "cycles"},
        {q->stepCount > 0 && !q->steps, "steps"},
    };
    for (const auto& list : lists) {
        if (list.missing) {
            ListMissing(q, list.name);
            return false;
        }
    }
    // One entry per group plus the end of the last. Starts 0, 2, 5 over 5 base clocks make the
    // groups 0 to 1 and 2 to 4; equal neighbours make an empty group.
    const std::int64_t starts = q->rootCount > 0 ? std::int64_t{q->rootCount} + 1 : 0;
    for (std::int64_t i = 0; i < starts; ++i) {
        const i32 start = q->rootStart[i];
        if (start < 0 || start > q->baseClockCount || (i > 0 && start < q->rootStart[i - 1])) {
            Invalid(q, "the group starts are not ordered within the base-clock list.");
            return false;
        }
    }
    for (i32 j = 0; j < q->baseClockCount; ++j) {
        if (q->baseClocks[j] != -1 && !NodeInRange(q, q->baseClocks[j])) {
            Invalid(q, "a base clock outside the clocks.");
            return false;
        }
    }
    for (i32 i = 0; i < q->nodeCount; ++i) {
        const ClockNode& n = q->nodes[i];
        if (n.childCount < 0 || (n.childCount > 0 && (n.firstChild < 0 ||
                                                      std::int64_t{n.firstChild} + n.childCount >
                                                          q->childSlotCount))) {
            Invalid(q, "a clock's child slots lie outside the child-slot lists.");
            return false;
        }
    }
    for (i32 s = 0; s < q->childSlotCount; ++s) {
        const i32 child = q->childNode[s];
        // An empty slot is skipped before its conversion is looked at. A filled one needs a real
        // conversion, because the passes take -1 there for a root.
        if (child == -1) continue;
        if (!NodeInRange(q, child) || !ConversionInRange(q, q->childConversion[s])) {
            Invalid(q, "a child slot names a clock or conversion outside the counts.");
            return false;
        }
    }
    for (i32 e = 0; e < q->conversionCount; ++e) {
        const ClockConversion& c = q->conversions[e];
        if (!NodeInRange(q, c.from) || !NodeInRange(q, c.to) || c.kind < ClockSubSample ||
            c.kind > ClockBackSample || (c.next != -1 && !ConversionInRange(q, c.next))) {
            Invalid(q, "a conversion with a clock, kind or chain link outside the counts.");
            return false;
        }
        // A chain without a loop has no more members than there are conversions, so a longer walk
        // has come back on itself.
        i32 length = 0;
        for (i32 m = c.next; m != -1 && length <= q->conversionCount; m = q->conversions[m].next)
            ++length;
        if (length > q->conversionCount) {
            Invalid(q, "an operator chain does not end.");
            return false;
        }
    }
    for (i32 c = 0; c < q->cycleCount; ++c) {
        const ClockCycle& cy = q->cycles[c];
        // End clocks are tested for a path, whose intervals are read from them and stored to them.
        // A closed cycle uses its start clock for the message, where the name lookup checks the
        // index.
        if (cy.firstStep < 0 || cy.stepCount < 0 ||
            std::int64_t{cy.firstStep} + cy.stepCount > q->stepCount ||
            (!cy.isCycle && (!NodeInRange(q, cy.startNode) || !NodeInRange(q, cy.endNode)))) {
            Invalid(q, "a cycle with steps or end clocks outside the counts.");
            return false;
        }
    }
    for (i32 s = 0; s < q->stepCount; ++s) {
        const ClockCycleStep& step = q->steps[s];
        const bool placed = CycleInRange(q, step.cycle) && step.position >= 0 &&
                            step.position < q->cycles[step.cycle].stepCount &&
                            q->cycles[step.cycle].firstStep + step.position == s;
        if (!placed || !ConversionInRange(q, step.conversion) || !StepInRange(q, step.ringNext)) {
            Invalid(q, "a cycle step with a cycle, position, conversion or ring link outside "
                       "the counts.");
            return false;
        }
        // A step alone in its ring has length 1. The walk must come back to s itself, since that
        // is where SolveCycle stops.
        i32 length = 1;
        for (i32 r = step.ringNext; r != s && length <= q->stepCount; r = q->steps[r].ringNext)
            ++length;
        if (length > q->stepCount) {
            Invalid(q, "a ring of cycle steps does not return to its step.");
            return false;
        }
    }
    return true;
}

}  // namespace clockinf

// ---- the run ----------------------------------------------------------------------

std::int32_t ClockInferenceRun(ClockInferenceProblem* q) {
    q->denominatorLcm = 1;
    q->numeratorGcd = -1;
    q->visitStamp = 0;
    q->status = ClockInferenceOk;
    if (!CheckGraph(q)) return q->status;
    // Stamps and checks of an earlier run would make this one skip clocks and
    // cycles.
    for (i32 i = 0; i < q->nodeCount; ++i) q->nodes[i].visitStamp = -1;
    for (i32 c = 0; c < q->cycleCount; ++c) q->cycles[c].verified = 0;
    // Walks start from the base clocks, intervals are derived from the factors, and ticks need the
    // gcd of the intervals. The status at the end may be the default-clock warning, with the later
    // passes carried out.
    ChooseBaseClocks(q);
    if (!Failed(q)) FactorPass(q);
    SolveCycles(q);
    ComputeIntervals(q);
    if (!Failed(q)) TicksPass(q);
    if (!Failed(q)) OffsetsPass(q);
    if (!Failed(q)) FirstTicksPass(q);
    return q->status;
}

// For changed base intervals with the factors kept: base clocks, paths and intervals are done
// again, while ticks, offsets and first ticks stay as they were. The status is not cleared, so an
// error that already stands makes ChooseBaseClock and ComputeIntervals return at once.
std::int32_t ClockInferenceRecheck(ClockInferenceProblem* q) {
    // -1 works like 1 as a start: with 6 next, the gcd is -1, -1 / -1 is 1 and the result is 6.
    q->denominatorLcm = -1;
    q->numeratorGcd = -1;
    if (!CheckGraph(q)) return q->status;
    ChooseBaseClocks(q);
    for (i32 c = 0; c < q->cycleCount; ++c) {
        // A closed cycle starts from 1/1 and does not depend on the base intervals.
        if (q->cycles[c].isCycle) continue;
        q->cycles[c].verified = 0;
        ComputeCycleProducts(q, c);
        if (q->cycles[c].openFactorCount == 0) CheckKnownCycle(q, c);
    }
    ComputeIntervals(q);
    return q->status;
}

// ---- the passes one by one -----------------------------------------------------------

void ClockInferenceChooseBaseClocks(ClockInferenceProblem* q) {
    // The status of an earlier call stays, and with an error standing this pass does nothing until
    // ClockInferenceInit or a run clears it.
    if (CheckGraph(q)) ChooseBaseClocks(q);
}

void ClockInferenceChooseBaseClock(ClockInferenceProblem* q, std::int32_t group) {
    if (!CheckGraph(q)) return;
    if (group < 0 || group >= q->rootCount) return Invalid(q, "a group index outside the counts.");
    ChooseBaseClock(q, group);
}

void ClockInferenceFactorPass(ClockInferenceProblem* q) {
    if (CheckGraph(q)) FactorPass(q);
}

void ClockInferencePropagateFactors(ClockInferenceProblem* q, std::int32_t clock,
                                    std::int32_t conversion) {
    if (!CheckGraph(q) || !Clock(q, clock) || (conversion != -1 && !Conversion(q, conversion)))
        return;
    FactorWork work{q};
    // Uses the current stamp without starting a new one, so clocks already reached on it are
    // skipped. The parent is -1, as FactorWork does not look at it.
    Visit(q, -1, clock, conversion, work);
}

void ClockInferenceApplyConversion(ClockInferenceProblem* q, std::int32_t clock,
                                   std::int32_t conversion) {
    if (CheckGraph(q) && Clock(q, clock) && Conversion(q, conversion))
        ApplyConversion(q, clock, conversion);
}

void ClockInferenceCollectChainFactors(ClockInferenceProblem* q, std::int32_t clock,
                                       std::int32_t firstMember, std::int32_t* slowFactor,
                                       std::int32_t* fastFactor) {
    if (!slowFactor || !fastFactor || !CheckGraph(q) || !Clock(q, clock) ||
        (firstMember != -1 && !Conversion(q, firstMember)))
        return;
    // The two values are read as well as written; -1 in both starts from nothing.
    CollectChainFactors(q, clock, firstMember, *slowFactor, *fastFactor);
}

void ClockInferenceCheckChainFactors(ClockInferenceProblem* q, std::int32_t clock,
                                     std::int32_t conversion, std::int32_t slowFactor,
                                     std::int32_t fastFactor) {
    if (CheckGraph(q) && Clock(q, clock) && Conversion(q, conversion))
        CheckChainFactors(q, clock, conversion, slowFactor, fastFactor);
}

void ClockInferenceSolveCycles(ClockInferenceProblem* q) {
    if (CheckGraph(q)) SolveCycles(q);
}

void ClockInferenceComputeCycleProducts(ClockInferenceProblem* q, std::int32_t cycle) {
    if (CheckGraph(q) && CycleIndex(q, cycle)) ComputeCycleProducts(q, cycle);
}

std::uint8_t ClockInferenceUpdateStep(ClockInferenceProblem* q, std::int32_t step,
                                      std::int32_t* denominator, std::int32_t* numerator,
                                      std::uint8_t forward) {
    if (!denominator || !numerator || !CheckGraph(q) || !StepIndex(q, step)) return 0;
    return UpdateStep(q, step, *denominator, *numerator, forward != 0) ? 1 : 0;
}

void ClockInferenceCheckCycle(ClockInferenceProblem* q, std::int32_t cycle) {
    if (CheckGraph(q) && CycleIndex(q, cycle)) CheckCycle(q, cycle);
}

void ClockInferenceCompletePath(ClockInferenceProblem* q, std::int32_t cycle) {
    if (CheckGraph(q) && CycleIndex(q, cycle)) CompletePath(q, cycle);
}

void ClockInferenceCheckKnownCycle(ClockInferenceProblem* q, std::int32_t cycle) {
    if (CheckGraph(q) && CycleIndex(q, cycle)) CheckKnownCycle(q, cycle);
}

std::int32_t ClockInferenceSolveStep(ClockInferenceProblem* q, std::int32_t step) {
    if (!CheckGraph(q) || !StepIndex(q, step)) return 0;
    // Sets the factor but leaves the cycle's pairs and count alone;
    // ClockInferenceUpdateCycleProducts has to follow.
    return SolveStep(q, step) ? 1 : 0;
}

void ClockInferenceUpdateCycleProducts(ClockInferenceProblem* q, std::int32_t cycle,
                                       std::int32_t step) {
    if (!CheckGraph(q) || !CycleIndex(q, cycle) || !StepIndex(q, step)) return;
    // position counts within the step's own cycle, so with another cycle the loops would start at
    // the wrong step.
    if (q->steps[step].cycle != cycle) return Invalid(q, "a cycle step of another cycle.");
    UpdateCycleProducts(q, cycle, step);
}

void ClockInferenceSolveCycle(ClockInferenceProblem* q, std::int32_t cycle, std::uint8_t* changed) {
    if (!CheckGraph(q) || !CycleIndex(q, cycle)) return;
    // changed is set but not cleared, so one flag can gather the results of several cycles; it has
    // to start at 0.
    if (SolveCycle(q, cycle) && changed) *changed = 1;
}

void ClockInferenceComputeIntervals(ClockInferenceProblem* q) {
    if (CheckGraph(q)) ComputeIntervals(q);
}

namespace {

// One visit of the named kind from x (reached from p through e) on the
// current stamp, after the index checks.
template <typename Work>
void VisitFrom(Q* q, i32 p, i32 x, i32 e, Work& work) {
    if (!CheckGraph(q) || !Clock(q, x) || !Clock(q, p) || (e != -1 && !Conversion(q, e))) return;
    // DeriveInterval and ComputeOffset read the clock at p as soon as there is a conversion, and
    // -1 is no index.
    if (x != -1 && e != -1 && p == -1) return Invalid(q, "a conversion visit without its parent.");
    Visit(q, p, x, e, work);
}

}  // namespace

void ClockInferenceDeriveIntervals(ClockInferenceProblem* q, std::int32_t parent,
                                   std::int32_t clock, std::int32_t conversion) {
    ParentWork<DeriveInterval> work{q};
    VisitFrom(q, parent, clock, conversion, work);
}

void ClockInferenceCollectDenominators(ClockInferenceProblem* q, std::int32_t clock,
                                       std::int32_t conversion) {
    ClockWork<CollectDenominator> work{q};
    if (CheckGraph(q) && Clock(q, clock) && (conversion == -1 || Conversion(q, conversion)))
        Visit(q, -1, clock, conversion, work);
}

void ClockInferenceScaleIntervals(ClockInferenceProblem* q, std::int32_t clock,
                                  std::int32_t conversion) {
    // Takes denominatorLcm as it stands, so the denominators have to be collected first.
    ClockWork<ScaleInterval> work{q};
    if (CheckGraph(q) && Clock(q, clock) && (conversion == -1 || Conversion(q, conversion)))
        Visit(q, -1, clock, conversion, work);
}

void ClockInferenceCollectNumerators(ClockInferenceProblem* q, std::int32_t clock,
                                     std::int32_t conversion) {
    // Numerators share a denominator after scaling; a gcd taken earlier would mix unlike
    // fractions.
    ClockWork<CollectNumerator> work{q};
    if (CheckGraph(q) && Clock(q, clock) && (conversion == -1 || Conversion(q, conversion)))
        Visit(q, -1, clock, conversion, work);
}

void ClockInferenceComputeTicks(ClockInferenceProblem* q, std::int32_t clock) {
    ClockWork<ComputeTicks> work{q};
    if (CheckGraph(q) && Clock(q, clock)) Visit(q, -1, clock, -1, work);
}

void ClockInferenceTicksPass(ClockInferenceProblem* q) {
    if (CheckGraph(q)) TicksPass(q);
}

void ClockInferenceComputeOffsets(ClockInferenceProblem* q, std::int32_t parent, std::int32_t clock,
                                  std::int32_t conversion) {
    // The ticks must be in place, and the parent's offset too when there is a parent.
    ParentWork<ComputeOffset> work{q};
    VisitFrom(q, parent, clock, conversion, work);
}

void ClockInferenceOffsetsPass(ClockInferenceProblem* q) {
    if (CheckGraph(q)) OffsetsPass(q);
}

void ClockInferenceComputeFirstTicks(ClockInferenceProblem* q, std::int32_t clock) {
    // Reads both ticks and offset, so it comes last.
    ClockWork<ComputeFirstTicks> work{q};
    if (CheckGraph(q) && Clock(q, clock)) Visit(q, -1, clock, -1, work);
}

void ClockInferenceFirstTicksPass(ClockInferenceProblem* q) {
    if (CheckGraph(q)) FirstTicksPass(q);
}
