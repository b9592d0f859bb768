/*
 * Converts between seconds in doubles and tick counts of three 32-bit limbs, and adds, subtracts
 * and orders such counts in integer arithmetic. Both conversions into ticks round in FromTime; the
 * way back sums the limbs weighted by powers of 2^32. Signed counts keep sign and magnitude apart,
 * so adding to one either adds magnitudes or takes the smaller from the larger. Plain addition
 * wraps at 2^96, while conversion and the saturating addition stop at all limbs max.
 */
#include "runtime/TickTime.h"

#include <cmath>

namespace {

constexpr double Two32 = 4294967296.0;
constexpr double Two64 = Two32 * Two32;
constexpr double Two96 = Two64 * Two32;
// Largest double divided by 2^32: a larger scale is not multiplied again.
constexpr double ScaleLimit = 4.1855804968213563e298;

void Saturate(TickCount* a) { a->limb[0] = a->limb[1] = a->limb[2] = TickLimbMax; }

// Magnitude of q = t / r into the limbs.
void FromTime(TickCount* ticks, double t, double r) {
    TickCountSetZero(ticks);
    if (!(t > r)) {   // below one tick, zero, negative and NaN all give 0
        if (t == r) ticks->limb[0] = 1;
        return;
    }
    double q = t / r;
    if (!(q < Two96)) {   // not representable (also an infinite or NaN quotient)
        Saturate(ticks);
        return;
    }
    // k is the highest limb in use; those above it stay zero. Dividing by a power of two and
    // removing the floored part are exact in a double, so q ends as the true remainder below 2^32.
    int k = q >= Two64 ? 2 : q >= Two32 ? 1 : 0;
    for (int j = k; j >= 1; --j) {
        double c = j == 2 ? Two64 : Two32;
        double d = std::floor(q / c);
        ticks->limb[j] = static_cast<std::uint32_t>(d);
        q = q - d * c;
    }
    // Nearest integer, an exact half going down.
    double low = std::ceil(q - 0.5);
    // Rounding can reach 2^32: q = 4294967295.75 gives low = 4294967296, too large for a limb.
    // Incrementing a full limb turns it into 0 and carries 1 into limb 1.
    if (low > 4294967295.0) {
        if (ticks->limb[1] == TickLimbMax && ticks->limb[2] == TickLimbMax) {
            Saturate(ticks);   // the carry would need a fourth limb
            return;
        }
        ticks->limb[0] = TickLimbMax;
        TickCountIncrement(ticks);
    } else {
        ticks->limb[0] = static_cast<std::uint32_t>(low);
    }
}

// out = a + b limb by limb (out may be a); returns the carry out of the top limb.
std::uint64_t AddLimbs(TickCount* out, const TickCount* a, const TickCount* b) {
    std::uint64_t carry = 0;
    for (int j = 0; j < 3; ++j) {
        std::uint64_t sum = static_cast<std::uint64_t>(a->limb[j]) + b->limb[j] + carry;
        out->limb[j] = static_cast<std::uint32_t>(sum);
        carry = sum >> 32;
    }
    return carry;
}

// Takes b off the magnitude of s; where b is not smaller, s becomes b - |s|
// with crossedSign (a zero result is +0).
void TakeFromMagnitude(SignedTickCount* s, const TickCount* b, int crossedSign) {
    if (TickCountGreater(&s->magnitude, b)) {
        TickCountSubtract(&s->magnitude, b);
        return;
    }
    // +3 less 5 comes here with crossedSign -1 and leaves magnitude 2, sign -1.
    TickCount result = *b;
    TickCountSubtract(&result, &s->magnitude);
    s->magnitude = result;
    s->sign = TickCountIsZero(&result) ? 1 : crossedSign;
}

}  // namespace

void TickCountFromTime(TickCount* ticks, double t, double r) { FromTime(ticks, t, r); }

void SignedTickCountFromTime(SignedTickCount* ticks, double t, double r) {
    // NaN counts as negative here, but its magnitude becomes 0, which sets the sign back to 1.
    bool negative = !(t >= 0.0);
    FromTime(&ticks->magnitude, negative ? -t : t, r);
    ticks->sign = negative && !TickCountIsZero(&ticks->magnitude) ? -1 : 1;
}

double TickCountToTime(const TickCount* ticks, double r) {
    // Near the top of the double range the product would be infinite, and infinity times a zero
    // limb would make the sum NaN.
    double s1 = r > ScaleLimit ? r : r * Two32;
    double s2 = s1 > ScaleLimit ? s1 : s1 * Two32;
    double t = +0.0;
    t = t + static_cast<double>(ticks->limb[0]) * r;
    t = t + static_cast<double>(ticks->limb[1]) * s1;
    t = t + static_cast<double>(ticks->limb[2]) * s2;
    return t;
}

double SignedTickCountToTime(const SignedTickCount* ticks, double r) {
    double t = TickCountToTime(&ticks->magnitude, r);
    return ticks->sign > 0 ? t : -t;
}

double MaxRepresentableTime(double r) {
    // The lowered top limb keeps clear of the no-limit pattern. With r = 1 the result is 2^96 -
    // 2^64, which converts back without saturating, while all limbs max would round to 2^96.
    TickCount limit{{TickLimbMax, TickLimbMax, TickLimbMax - 1}};
    return TickCountToTime(&limit, r);
}

void TickCountScaleDown(TickCount* ticks, double factor) {
    // Passing through a double can lose low bits of counts above 2^53. 10 ticks and a factor of 4
    // give 2.5, which rounds down to 2.
    double t = TickCountToTime(ticks, 1.0 / factor);
    TickCountFromTime(ticks, t, 1.0);
}

void TickCountAdd(TickCount* a, const TickCount* b) { AddLimbs(a, a, b); }

void TickCountAddSaturating(TickCount* a, const TickCount* b) {
    TickCount sum;
    if (AddLimbs(&sum, a, b))
        Saturate(a);
    else
        *a = sum;
}

// Needs a >= b; otherwise the result wraps modulo 2^96.
void TickCountSubtract(TickCount* a, const TickCount* b) {
    std::int64_t borrow = 0;
    for (int j = 0; j < 3; ++j) {
        std::int64_t d = static_cast<std::int64_t>(a->limb[j]) - b->limb[j] - borrow;
        // A negative difference borrows 2^32 from the next limb: limbs 0, 1, 0 less one tick
        // become 4294967295, 0, 0.
        borrow = d < 0 ? 1 : 0;
        a->limb[j] = static_cast<std::uint32_t>(d + (borrow << 32));
    }
}

void TickCountIncrement(TickCount* a) { TickCountCarryFrom(a, 0); }
void TickCountDecrement(TickCount* a) { TickCountBorrowFrom(a, 0); }

void TickCountCarryFrom(TickCount* a, int limb) {
    // Moves up only while a limb wraps to 0. A limb index outside 0 .. 2 changes nothing, and a
    // carry out of the top limb is lost.
    for (int j = limb; j >= 0 && j < 3; ++j)
        if (++a->limb[j] != 0) break;
}

void TickCountBorrowFrom(TickCount* a, int limb) {
    // The value before the decrement decides: a limb that was 0 becomes 4294967295 and borrows
    // from the next.
    for (int j = limb; j >= 0 && j < 3; ++j)
        if (a->limb[j]-- != 0) break;
}

void SignedTickCountAdd(SignedTickCount* s, const TickCount* b) {
    if (s->sign > 0)
        TickCountAdd(&s->magnitude, b);
    else
        TakeFromMagnitude(s, b, 1);
}

void SignedTickCountSubtract(SignedTickCount* s, const TickCount* b) {
    if (s->sign <= 0) {
        TickCountAdd(&s->magnitude, b);
        if (TickCountIsZero(&s->magnitude)) s->sign = 1;   // a zero (a zero-filled record less 0) is +0
    } else {
        TakeFromMagnitude(s, b, -1);
    }
}

bool TickCountIsZero(const TickCount* a) { return (a->limb[0] | a->limb[1] | a->limb[2]) == 0; }

bool TickCountAboveOne(const TickCount* a) { return a->limb[2] != 0 || a->limb[1] != 0 || a->limb[0] > 1; }

bool TickCountLess(const TickCount* a, const TickCount* b) {
    for (int j = 2; j >= 0; --j)
        if (a->limb[j] != b->limb[j]) return a->limb[j] < b->limb[j];
    return false;
}

bool TickCountGreater(const TickCount* a, const TickCount* b) { return TickCountLess(b, a); }

bool TickCountEqual(const TickCount* a, const TickCount* b) {
    return a->limb[0] == b->limb[0] && a->limb[1] == b->limb[1] && a->limb[2] == b->limb[2];
}

int SignedTickCountCompare(const SignedTickCount* a, const SignedTickCount* b) {
    const int sa = TickCountIsZero(&a->magnitude) ? 0 : (a->sign > 0 ? 1 : -1);
    const int sb = TickCountIsZero(&b->magnitude) ? 0 : (b->sign > 0 ? 1 : -1);
    if (sa != sb) return sa < sb ? -1 : 1;
    if (TickCountEqual(&a->magnitude, &b->magnitude)) return 0;
    const bool magnitudeBelow = TickCountLess(&a->magnitude, &b->magnitude);
    // Both signs are equal and non-zero here. For -5 and -3, magnitudeBelow and sa > 0 are both
    // false, so the result is -1: the larger negative magnitude is the lower value.
    return (magnitudeBelow == (sa > 0)) ? -1 : 1;
}

void TickCountSetZero(TickCount* a) { a->limb[0] = a->limb[1] = a->limb[2] = 0; }
void TickCountSetMax(TickCount* a) { Saturate(a); }

void SignedTickCountSetZero(SignedTickCount* s) {
    TickCountSetZero(&s->magnitude);
    s->sign = 1;
}

void SignedTickCountSetMax(SignedTickCount* s) {
    Saturate(&s->magnitude);
    s->sign = 1;
}

void TickCountCopy(TickCount* a, const TickCount* b) { *a = *b; }

void SignedTickCountFromTickCount(SignedTickCount* s, const TickCount* b) {
    s->magnitude = *b;
    s->sign = 1;
}
