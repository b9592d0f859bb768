#pragma once
// Shared by the clock-inference sources only: message composition, checked
// 32-bit arithmetic and the graph check every walk relies on.

#include <cstdint>

#include "clocks/ClockInference.h"

namespace clockinf {

// The first piece of a message (replaces the text), then further pieces
// appended within 999 characters.
void MessageStart(ClockInferenceProblem* q, const char* piece);
void MessageAppend(ClockInferenceProblem* q, const char* piece);
void MessageAppendNumber(ClockInferenceProblem* q, std::int32_t n);

// A finding of our own: the problem cannot be handled safely. The first one
// of a run keeps its text.
void Invalid(ClockInferenceProblem* q, const char* why);
// Status 12 with the text of the missing list.
void ListMissing(ClockInferenceProblem* q, const char* list);

// The findings, each setting its status and writing its text.
void DefaultClockWarning(ClockInferenceProblem* q);
void ChainConflict(ClockInferenceProblem* q, std::int32_t e, std::int32_t factor,
                   std::int32_t expected);
void InvertedOperator(ClockInferenceProblem* q, std::int32_t e);
void NonIntegerFactor(ClockInferenceProblem* q, std::int32_t e, std::int32_t numerator,
                      std::int32_t denominator);
void Underdetermined(ClockInferenceProblem* q);
void InconsistentCycle(ClockInferenceProblem* q, std::int32_t c);
void InvalidBackShift(ClockInferenceProblem* q, std::int32_t e);

// Checked arithmetic: a zero divisor or a result beyond 32 bits marks the
// problem invalid and gives 0.
std::int32_t Mul(ClockInferenceProblem* q, std::int32_t a, std::int32_t b);
std::int32_t Div(ClockInferenceProblem* q, std::int32_t a, std::int32_t b);
std::int32_t Mod(ClockInferenceProblem* q, std::int32_t a, std::int32_t b);
std::int32_t Sub(ClockInferenceProblem* q, std::int32_t a, std::int32_t b);
std::int32_t Add(ClockInferenceProblem* q, std::int32_t a, std::int32_t b);
std::int32_t Lcm(ClockInferenceProblem* q, std::int32_t a, std::int32_t b);
void Reduce(ClockInferenceProblem* q, std::int32_t& numerator, std::int32_t& denominator);
// An interval truncated toward zero; NaN or beyond 32 bits marks the problem invalid.
std::int32_t Truncate(ClockInferenceProblem* q, double value);

inline bool NodeInRange(const ClockInferenceProblem* q, std::int32_t i) {
    return q->nodes && i >= 0 && i < q->nodeCount;
}
inline bool ConversionInRange(const ClockInferenceProblem* q, std::int32_t e) {
    return q->conversions && e >= 0 && e < q->conversionCount;
}
inline bool CycleInRange(const ClockInferenceProblem* q, std::int32_t c) {
    return q->cycles && c >= 0 && c < q->cycleCount;
}
inline bool StepInRange(const ClockInferenceProblem* q, std::int32_t s) {
    return q->steps && s >= 0 && s < q->stepCount;
}

// Checks every list, index and link the passes follow; false (with status 12
// or 14 and its text) when a walk could leave the lists.
bool CheckGraph(ClockInferenceProblem* q);

}  // namespace clockinf
