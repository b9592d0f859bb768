#pragma once
// Exact time as an unsigned 96-bit count of ticks of a resolution r (seconds):
// three 32-bit limbs, lowest first. All limbs 4294967295 means no limit.

#include <cstdint>

struct TickCount {
    std::uint32_t limb[3];   // value = limb[0] + limb[1]·2^32 + limb[2]·2^64
};

// Magnitude and sign word (+1 or -1; a sign that is not positive counts as negative).
struct SignedTickCount {
    TickCount magnitude;
    std::int32_t sign;
};

constexpr std::uint32_t TickLimbMax = 4294967295u;

// Conversions. NaN gives 0 ticks; t / r at or above 2^96 saturates to all limbs max.
void TickCountFromTime(TickCount* ticks, double t, double r);
void SignedTickCountFromTime(SignedTickCount* ticks, double t, double r);
double TickCountToTime(const TickCount* ticks, double r);
double SignedTickCountToTime(const SignedTickCount* ticks, double r);
double MaxRepresentableTime(double r);
void TickCountScaleDown(TickCount* ticks, double factor);

// Arithmetic; results go into the first argument.
void TickCountAdd(TickCount* a, const TickCount* b);
void TickCountAddSaturating(TickCount* a, const TickCount* b);
void TickCountSubtract(TickCount* a, const TickCount* b);
void TickCountIncrement(TickCount* a);
void TickCountDecrement(TickCount* a);
void SignedTickCountAdd(SignedTickCount* s, const TickCount* b);
void SignedTickCountSubtract(SignedTickCount* s, const TickCount* b);
void TickCountCarryFrom(TickCount* a, int limb);
void TickCountBorrowFrom(TickCount* a, int limb);

// Tests.
bool TickCountIsZero(const TickCount* a);
bool TickCountAboveOne(const TickCount* a);
bool TickCountLess(const TickCount* a, const TickCount* b);
bool TickCountGreater(const TickCount* a, const TickCount* b);
bool TickCountEqual(const TickCount* a, const TickCount* b);
// -1, 0 or 1 as a is below, equal to or above b; a zero magnitude is zero whatever its sign.
int SignedTickCountCompare(const SignedTickCount* a, const SignedTickCount* b);

// Setting and copying.
void TickCountSetZero(TickCount* a);
void TickCountSetMax(TickCount* a);
void SignedTickCountSetZero(SignedTickCount* s);
void SignedTickCountSetMax(SignedTickCount* s);
void TickCountCopy(TickCount* a, const TickCount* b);
void SignedTickCountFromTickCount(SignedTickCount* s, const TickCount* b);
