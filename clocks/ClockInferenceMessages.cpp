/*
 * Turns the outcome of a run into a status and one readable text, composed piece by piece in the
 * fixed buffer at q->message. A finding sets the status and starts the text afresh, so a later
 * finding replaces an earlier one; a problem already marked invalid, though, keeps its first
 * reason when another follows. Operator and clock names are looked up with a range check and
 * become empty when there is none. A record without a buffer still gets its status, and text
 * beyond the limit is cut off.
 */
#include <cstdio>
#include <cstring>

#include "clocks/ClockInferenceInternal.h"

namespace clockinf {

namespace {

constexpr std::size_t MaxText = ClockInferenceMessageSize - 2;  // 999 characters

const char* Text(const char* s) { return s ? s : ""; }

const char* ConversionText(const ClockInferenceProblem* q, std::int32_t e) {
    return ConversionInRange(q, e) ? Text(q->conversions[e].text) : "";
}

const char* NodeName(const ClockInferenceProblem* q, std::int32_t i) {
    return NodeInRange(q, i) ? Text(q->nodes[i].name) : "";
}

// Writes the operator each step names, one per line, without the members chained behind it.
void StepTexts(ClockInferenceProblem* q, const ClockCycle& c) {
    for (std::int32_t k = 0; k < c.stepCount; ++k) {
        const std::int32_t s = c.firstStep + k;
        if (!StepInRange(q, s)) break;
        MessageAppend(q, ConversionText(q, q->steps[s].conversion));
        MessageAppend(q, "\n");
    }
}

constexpr const char* ConflictPrefix = "Conflicting Sub-clock conversion operators found:\n The operator";

}  // namespace

void MessageStart(ClockInferenceProblem* q, const char* piece) {
    if (!q->message) return;
    // The old text is cut before piece is read, so piece must not point into this buffer.
    q->message[0] = '\0';
    MessageAppend(q, piece);
}

void MessageAppend(ClockInferenceProblem* q, const char* piece) {
    if (!q->message) return;
    const std::size_t length = std::strlen(q->message);
    // The lengths are unsigned: for a text longer than MaxText the subtraction below would wrap
    // round to a huge limit.
    if (length >= MaxText) return;
    // strncat adds its terminator after the limit, so 999 characters take 1000 bytes of the 1001.
    std::strncat(q->message, Text(piece), MaxText - length);
}

void MessageAppendNumber(ClockInferenceProblem* q, std::int32_t n) {
    // The longest value, -2147483648, takes 11 characters and the terminator.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", static_cast<int>(n));
    MessageAppend(q, digits);
}

void Invalid(ClockInferenceProblem* q, const char* why) {
    // Arithmetic goes on with 0 after a failure and may fail again, so the first reason is kept.
    // Other statuses are overwritten.
    if (q->status == ClockInferenceInvalidProblem) return;
    q->status = ClockInferenceInvalidProblem;
    MessageStart(q, "ERROR [ClockInference]: invalid problem: ");
    MessageAppend(q, why);
    MessageAppend(q, "\n");
}

void ListMissing(ClockInferenceProblem* q, const char* list) {
    q->status = ClockInferenceAllocationFailed;
    MessageStart(q, "ERROR [ClockInference]: memory allocation for ");
    MessageAppend(q, list);
    MessageAppend(q, " failed.\n");
}

void DefaultClockWarning(ClockInferenceProblem* q) {
    q->status = ClockInferenceDefaultBaseClock;
    MessageStart(q, q->baseClockCount == 0
                        ? "No base clock found! Using default clock with intervalCounter = 1.0."
                        : "No base clock with intervalCounter != 0 found! Using default clock with "
                          "intervalCounter = 1.0.");
}

// CheckChainFactors does not stop at a conflict, so with several in one chain the text names the
// last.
void ChainConflict(ClockInferenceProblem* q, std::int32_t e, std::int32_t factor,
                   std::int32_t expected) {
    q->status = ClockInferenceChainConflict;
    MessageStart(q, ConflictPrefix);
    MessageAppend(q, " ");
    MessageAppend(q, ConversionText(q, e));
    MessageAppend(q, " has a factor of ");
    MessageAppendNumber(q, factor);
    MessageAppend(q, ". Expected was ");
    MessageAppendNumber(q, expected);
    MessageAppend(q, "!");
}

void InvertedOperator(ClockInferenceProblem* q, std::int32_t e) {
    q->status = ClockInferenceInvertedOperator;
    MessageStart(q, ConflictPrefix);
    MessageAppend(q, ConversionText(q, e));
    MessageAppend(q, " seems inverted. Try to replace the Sub-clock conversion operator with ");
    // The advice is the opposite kind: a subSample operator is told to become superSample.
    const bool sub = ConversionInRange(q, e) && q->conversions[e].kind == ClockSubSample;
    MessageAppend(q, sub ? "superSample!" : "subSample!");
}

// The fraction is printed as SolveStep passes it, not reduced: the pairs 6/1 and 4/1 give 6/4.
void NonIntegerFactor(ClockInferenceProblem* q, std::int32_t e, std::int32_t numerator,
                      std::int32_t denominator) {
    q->status = ClockInferenceNonIntegerFactor;
    MessageStart(q, ConflictPrefix);
    MessageAppend(q, ConversionText(q, e));
    MessageAppend(q, " requires a noninteger factor of ");
    MessageAppendNumber(q, numerator);
    MessageAppend(q, "/");
    MessageAppendNumber(q, denominator);
}

void Underdetermined(ClockInferenceProblem* q) {
    q->status = ClockInferenceUnderdetermined;
    MessageStart(q, "Unknown factor. Clock inference was unable to infer all factors, as the "
                    "system is underdetermined!\n");
}

void InconsistentCycle(ClockInferenceProblem* q, std::int32_t c) {
    const ClockCycle& cycle = q->cycles[c];
    // A closed cycle returns to its start and names that clock alone; a path names the base clock
    // at either end.
    if (cycle.isCycle) {
        q->status = ClockInferenceInconsistentCycle;
        MessageStart(q, "There is an inconsistent cycle starting at: \n");
        MessageAppend(q, NodeName(q, cycle.startNode));
        MessageAppend(q, "\n");
    } else {
        q->status = ClockInferenceInconsistentPath;
        MessageStart(q, "The two base clocks:\n");
        MessageAppend(q, NodeName(q, cycle.startNode));
        MessageAppend(q, "\n");
        MessageAppend(q, NodeName(q, cycle.endNode));
        MessageAppend(q, "\nare inconsistent!\n");
    }
    MessageAppend(q, "The connecting Sub-clock conversion operators are:\n");
    StepTexts(q, cycle);
}

void InvalidBackShift(ClockInferenceProblem* q, std::int32_t e) {
    q->status = ClockInferenceInvalidBackShift;
    MessageStart(q, "Invalid backShift operator:\n The operator");
    MessageAppend(q, ConversionText(q, e));
    MessageAppend(q, " would create a Sub-clock partition that ticks before the first tick of "
                     "the base partition.");
}

}  // namespace clockinf
