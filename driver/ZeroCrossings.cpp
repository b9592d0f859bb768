#include "driver/ZeroCrossings.h"

#include <cmath>
#include <cstdlib>

#include "driver/SimulationInstance.h"

namespace {

template <typename T>
T* AllocArray(ModelAllocator allocate, std::int32_t n) {
    return static_cast<T*>(allocate(static_cast<std::size_t>(n), sizeof(T)));
}

template <typename T>
void ReleaseArray(ModelRelease release, T*& p) {
    release(p);
    p = nullptr;
}

std::int32_t Count(const PartitionInstance* p) { return p->sizes.nZeroCrossings; }

// Sign of a raw difference: NaN gives 0.
std::int32_t SignOfDifference(double d) {
    if (d > 0.0) return 1;
    if (d < 0.0) return -1;
    return 0;
}

// Sign at exact equality by the code: +1 where lhs == rhs satisfies ">=" or
// fails "<", -1 where it fails ">" or satisfies "<=".
std::int32_t EqualitySignOfCode(std::int32_t code) {
    if (code == SignCodeGreaterEqual || code == SignCodeLess) return 1;
    if (code == SignCodeGreater || code == SignCodeLessEqual) return -1;
    return 0;
}

// The equality sign a relation's kind gives, whatever its event flag.
std::int32_t EqualitySignOfKind(const ZeroCrossingDescriptor& row) {
    ZeroCrossingDescriptor withEvents = row;
    withEvents.eventFlag = 1;
    return EqualitySignOfCode(ZeroCrossingSignCodeOf(withEvents));
}

// The sign of relation i's value v beside its offset e wherever either is not
// zero (a NaN compares unequal to 0 and counts so); false at exact equality
// without an offset, which the relation's kind decides.
[[gnu::always_inline]] inline bool SignBesideOffset(const ZeroCrossingState& z, std::int32_t i, double v, double e,
                                                    std::int32_t* sign) {
    if (v > 0.0)
        *sign = 1;
    else if (v < 0.0)
        *sign = -1;
    else if (e != 0.0 || v != 0.0)
        *sign = z.oldSign ? z.oldSign[i] : 0;
    else
        return false;
    return true;
}

}  // namespace

std::int32_t ZeroCrossingSignCodeOf(const ZeroCrossingDescriptor& row) {
    if (row.eventFlag == 0) return SignCodeNoEvent;
    switch (row.relationKind) {
        case RelationLess: return SignCodeLess;
        case RelationLessEqual: return SignCodeLessEqual;
        case RelationGreater: return SignCodeGreater;
        case RelationGreaterEqual: return SignCodeGreaterEqual;
        default: return SignCodeNone;
    }
}

std::int32_t CreateZeroCrossingState(PartitionInstance* partition,
                                     const ZeroCrossingDescriptor* table, std::uint8_t fullSet,
                                     ModelAllocator allocate) {
    if (!allocate) allocate = std::calloc;
    ZeroCrossingState& z = partition->zeroCrossings;
    z = ZeroCrossingState{};
    const std::int32_t n = Count(partition);
    if (n < 1) return 1;
    z.values = AllocArray<double>(allocate, n);
    z.newSign = AllocArray<std::int32_t>(allocate, n);
    z.lhs = AllocArray<double>(allocate, n);
    z.rhs = AllocArray<double>(allocate, n);
    if (fullSet) {
        z.savedValues = AllocArray<double>(allocate, n);
        z.valueAux = AllocArray<double>(allocate, n);
        z.oldSign = AllocArray<std::int32_t>(allocate, n);
        z.active = AllocArray<std::uint8_t>(allocate, n);
        z.pending = AllocArray<std::uint8_t>(allocate, n);
        z.relation = AllocArray<std::int32_t>(allocate, n);
        z.epsilon = AllocArray<double>(allocate, n);
        z.crossings = AllocArray<std::int32_t>(allocate, n);
        z.equalitySign = AllocArray<std::int32_t>(allocate, n);
        if (z.relation && table)
            for (std::int32_t i = 0; i < n; ++i) z.relation[i] = ZeroCrossingSignCodeOf(table[i]);
        if (z.equalitySign && table)
            for (std::int32_t i = 0; i < n; ++i) z.equalitySign[i] = EqualitySignOfKind(table[i]);
    }
    z.currentSign = z.newSign;
    return 1;
}

void FreeZeroCrossingState(PartitionInstance* partition, std::uint8_t fullSet,
                           ModelRelease release) {
    if (!release) release = std::free;
    ZeroCrossingState& z = partition->zeroCrossings;
    ReleaseArray(release, z.values);
    ReleaseArray(release, z.newSign);
    ReleaseArray(release, z.lhs);
    ReleaseArray(release, z.rhs);
    if (fullSet) {
        ReleaseArray(release, z.savedValues);
        ReleaseArray(release, z.valueAux);
        ReleaseArray(release, z.oldSign);
        ReleaseArray(release, z.active);
        ReleaseArray(release, z.pending);
        ReleaseArray(release, z.relation);
        ReleaseArray(release, z.epsilon);
        ReleaseArray(release, z.crossings);
        ReleaseArray(release, z.equalitySign);
    }
    z.currentSign = nullptr;
}

std::int32_t ZeroCrossingSign(const PartitionInstance* partition, std::int32_t i) {
    const ZeroCrossingState& z = partition->zeroCrossings;
    std::int32_t sign;
    if (SignBesideOffset(z, i, z.values[i], z.epsilon ? z.epsilon[i] : 0.0, &sign)) return sign;
    const std::int32_t code = z.relation ? z.relation[i] : 0;
    // A relation without event detection takes the side its kind gives, as the
    // others do: a 0 here would let the root finder count leaving the bound in
    // either direction, also in the one that keeps the relation's value.
    if (code == SignCodeNoEvent) return z.equalitySign ? z.equalitySign[i] : 0;
    return EqualitySignOfCode(code);
}

namespace {

// The general order of the statements: the first evaluation of an inactive
// relation and exact equality without an offset. Out of line, so that the
// common path of ZeroCrossing needs no frame and ends in a jump here when it must.
[[gnu::noinline]] void ZeroCrossingInGeneral(double lhs, double rhs, std::int32_t index, PartitionInstance* partition,
                                             bool activate) {
    ZeroCrossingState& z = partition->zeroCrossings;
    if (activate) {
        z.oldSign[index] = SignOfDifference(lhs - rhs);
        UpdateHysteresisEpsilon(partition, index);
    }
    z.values[index] = (lhs - rhs) + z.epsilon[index];
    UpdateZeroCrossingSign(partition, index);
    z.lhs[index] = lhs;
    z.rhs[index] = rhs;
}

}  // namespace

void ZeroCrossing(double lhs, double rhs, std::int32_t index, PartitionInstance* partition) {
    ZeroCrossingState& z = partition->zeroCrossings;
    if (!z.active[index]) [[unlikely]]
        return ZeroCrossingInGeneral(lhs, rhs, index, partition, true);
    // The sign as ZeroCrossingSign gives it, from the value just computed.
    const double epsilon = z.epsilon[index];
    const double value = (lhs - rhs) + epsilon;
    std::int32_t sign;
    if (!SignBesideOffset(z, index, value, epsilon, &sign)) [[unlikely]]
        return ZeroCrossingInGeneral(lhs, rhs, index, partition, false);
    z.values[index] = value;
    z.newSign[index] = sign;
    z.lhs[index] = lhs;
    z.rhs[index] = rhs;
}

void UpdateZeroCrossingSign(PartitionInstance* partition, std::int32_t i) {
    partition->zeroCrossings.newSign[i] = ZeroCrossingSign(partition, i);
}

void StoreZeroCrossingSigns(PartitionInstance* partition) {
    ZeroCrossingState& z = partition->zeroCrossings;
    const std::int32_t n = Count(partition);
    for (std::int32_t i = 0; i < n; ++i) {
        if (!z.active[i]) continue;
        z.newSign[i] = ZeroCrossingSign(partition, i);
        z.oldSign[i] = z.newSign[i];
    }
}

std::int32_t ZeroCrossingSignChanged(PartitionInstance* partition) {
    ZeroCrossingState& z = partition->zeroCrossings;
    const std::int32_t n = Count(partition);
    for (std::int32_t i = 0; i < n; ++i) {
        if (!z.active[i]) continue;
        z.newSign[i] = ZeroCrossingSign(partition, i);
        if (z.newSign[i] != z.oldSign[i]) return 1;
    }
    return 0;
}

bool DetectZeroCrossingEvent(PartitionInstance* partition) {
    ZeroCrossingState& z = partition->zeroCrossings;
    const std::int32_t n = Count(partition);
    for (std::int32_t i = 0; i < n; ++i) {
        if (!z.active[i]) continue;
        z.newSign[i] = ZeroCrossingSign(partition, i);
        if (z.relation[i] != SignCodeNoEvent && z.newSign[i] != z.oldSign[i]) {
            z.crossings[i] += 1;
            StoreZeroCrossingSigns(partition);
            return true;
        }
    }
    StoreZeroCrossingSigns(partition);
    return false;
}

void CommitZeroCrossingActivation(PartitionInstance* partition) {
    ZeroCrossingState& z = partition->zeroCrossings;
    const std::int32_t n = Count(partition);
    for (std::int32_t i = 0; i < n; ++i) {
        if (z.relation[i] != SignCodeNoEvent) z.active[i] = z.pending[i];
        z.pending[i] = 0;
    }
}

void ClearZeroCrossingPending(PartitionInstance* partition) {
    ZeroCrossingState& z = partition->zeroCrossings;
    const std::int32_t n = Count(partition);
    for (std::int32_t i = 0; i < n; ++i) z.pending[i] = 0;
}

std::int32_t ResetZeroCrossings(PartitionInstance* partition) {
    ZeroCrossingState& z = partition->zeroCrossings;
    const std::int32_t n = Count(partition);
    for (std::int32_t i = 0; i < n; ++i) {
        z.values[i] = 0.0;
        z.savedValues[i] = 0.0;
        z.epsilon[i] = 0.0;
        z.valueAux[i] = 0.0;
        z.newSign[i] = 0;
        z.oldSign[i] = 0;
        z.crossings[i] = 0;
        z.active[i] = 1;
        z.pending[i] = 0;
    }
    return 1;
}

void SaveZeroCrossingValues(PartitionInstance* partition) {
    ZeroCrossingState& z = partition->zeroCrossings;
    const std::int32_t n = Count(partition);
    for (std::int32_t i = 0; i < n; ++i) z.savedValues[i] = z.values[i];
}

void UseNewSigns(PartitionInstance* partition) {
    partition->zeroCrossings.currentSign = partition->zeroCrossings.newSign;
}

void UseOldSigns(PartitionInstance* partition) {
    partition->zeroCrossings.currentSign = partition->zeroCrossings.oldSign;
}

namespace {

bool HysteresisApplies(const PartitionInstance* partition) {
    const SimulationSettings* s = partition->context.settings;
    return s && s->hysteresis && partition->context.hysteresisOn;
}

void ClearEpsilons(PartitionInstance* partition) {
    ZeroCrossingState& z = partition->zeroCrossings;
    const std::int32_t n = Count(partition);
    for (std::int32_t i = 0; i < n; ++i) z.epsilon[i] = 0.0;
}

// The settings an epsilon depends on and the arrays it reads, taken once for a
// whole pass: the epsilons written in the pass could otherwise alias them for
// the compiler, which would read them again for every relation.
struct EpsilonRule {
    double epsilon;
    double adaptFactor;
    std::int32_t adaptThreshold;
    bool adapt;  // in event mode
    bool scale;
    const std::int32_t* relation;
    const std::int32_t* oldSign;
    const std::int32_t* crossings;
    const double* lhs;
    const double* rhs;
};

EpsilonRule EpsilonRuleOf(const PartitionInstance* partition) {
    const SimulationSettings* s = partition->context.settings;
    const ZeroCrossingState& z = partition->zeroCrossings;
    return {s->epsilon,  static_cast<double>(s->adaptFactor), s->adaptThreshold, partition->context.eventMode != 0,
            s->scaleEpsilon != 0, z.relation, z.oldSign, z.crossings, z.lhs, z.rhs};
}

// The event-mode growth and the operand scaling as constants of each pass's loop.
template <bool Adapt, bool Scale>
double EpsilonOf(const EpsilonRule& rule, std::int32_t i) {
    const std::int32_t code = rule.relation[i];
    double d = 0.0;
    if (code == SignCodeGreaterEqual || code == SignCodeLess)
        d = rule.oldSign[i] >= 0 ? 1.0 : -1.0;
    else if (code == SignCodeGreater || code == SignCodeLessEqual)
        d = rule.oldSign[i] > 0 ? 1.0 : -1.0;
    double eps = d * rule.epsilon;
    if constexpr (Adapt) {
        // The epsilon of a function that keeps crossing grows without bound.
        for (std::int32_t k = rule.crossings[i] - rule.adaptThreshold; k > 0; --k) eps = rule.adaptFactor * eps;
    }
    if constexpr (Scale) {
        // fmax of the two magnitudes (the larger, or the one that is not NaN)
        // without the library call: both are fabs results, so equal ones are the same.
        const double a = std::fabs(rule.lhs[i]), b = std::fabs(rule.rhs[i]);
        const double m = (a < b || std::isnan(a)) ? b : a;
        if (m > 1.0) eps = eps * m;
    }
    return eps;
}

// The rule by value: a copy of its own, which the stores cannot reach.
template <bool Adapt, bool Scale>
void FillEpsilons(const EpsilonRule rule, double* epsilon, std::int32_t from, std::int32_t to) {
    for (std::int32_t i = from; i < to; ++i) epsilon[i] = EpsilonOf<Adapt, Scale>(rule, i);
}

// Epsilons from..to-1 by the rule.
void FillEpsilons(const EpsilonRule& rule, double* epsilon, std::int32_t from, std::int32_t to) {
    if (rule.adapt)
        rule.scale ? FillEpsilons<true, true>(rule, epsilon, from, to) : FillEpsilons<true, false>(rule, epsilon, from, to);
    else
        rule.scale ? FillEpsilons<false, true>(rule, epsilon, from, to) : FillEpsilons<false, false>(rule, epsilon, from, to);
}

}  // namespace

void UpdateHysteresisEpsilon(PartitionInstance* partition, std::int32_t i) {
    ZeroCrossingState& z = partition->zeroCrossings;
    if (HysteresisApplies(partition))
        FillEpsilons(EpsilonRuleOf(partition), z.epsilon, i, i + 1);
    else
        z.epsilon[i] = 0.0;
}

void UpdateHysteresisEpsilons(PartitionInstance* partition) {
    if (!HysteresisApplies(partition)) {
        ClearEpsilons(partition);
        return;
    }
    FillEpsilons(EpsilonRuleOf(partition), partition->zeroCrossings.epsilon, 0, Count(partition));
}

void ResetHysteresisEpsilons(PartitionInstance* partition) {
    ZeroCrossingState& z = partition->zeroCrossings;
    const std::int32_t n = Count(partition);
    for (std::int32_t i = 0; i < n; ++i) z.crossings[i] = 0;
    UpdateHysteresisEpsilons(partition);
}

void ResetZeroCrossingSign(PartitionInstance* partition, std::int32_t i) {
    partition->zeroCrossings.oldSign[i] = partition->zeroCrossings.newSign[i];
    UpdateHysteresisEpsilon(partition, i);
}

namespace {
double SignAsDouble(double v) {
    if (v > 0.0) return 1.0;
    if (v < 0.0) return -1.0;
    return 0.0;
}
}  // namespace

bool SignVectorDiffers(const double* values, const double* signs, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
        if (std::isnan(values[i])) return true;
        if (SignAsDouble(values[i]) != signs[i]) return true;
    }
    return false;
}

void StoreSignVector(const double* values, double* signs, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) signs[i] = SignAsDouble(values[i]);
}

bool SignVectorChanged(const double* values, double* signs, std::int32_t n) {
    const bool changed = SignVectorDiffers(values, signs, n);
    StoreSignVector(values, signs, n);
    return changed;
}

void CountSignChanges(std::int32_t* counts, const PartitionInstance* partition) {
    const ZeroCrossingState& z = partition->zeroCrossings;
    const std::int32_t n = Count(partition);
    for (std::int32_t i = 0; i < n; ++i)
        if (z.active[i] && z.newSign[i] != z.oldSign[i]) counts[i] += 1;
}
