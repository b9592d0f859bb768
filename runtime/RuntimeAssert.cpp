// Asserts, model errors, the warning-assert table and the exception filter.

#include "runtime/RuntimeAssert.h"
#include "platform/CLocale.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Per thread, so that two instances failing on two threads keep their own text.
thread_local char t_assertText[AssertTextSize];
// Kept apart from the assert text, so a model error does not overwrite the last failed check.
thread_local char t_modelErrorText[AssertTextSize];

// Formats into a 10000-byte buffer; a text that would reach 10000 characters keeps
// its first 9996 followed by "...".
void FormatCut(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
void FormatCut(char* buffer, const char* format, ...) {
    va_list list;
    va_start(list, format);
    // The result is the length the whole text needs, not what was written, which is how a cut is
    // noticed.
    int n = VsnprintfC(buffer, AssertTextSize, format, list);
    va_end(list);
    if (n < 0) {
        buffer[0] = '\0';
    } else if (n >= AssertTextSize) {
        // The four bytes include the terminator and fill indexes 9996 to 9999. A text of exactly
        // 9999 characters stays whole.
        std::memcpy(buffer + 9996, "...", 4);
    }
}

// Passing a null pointer to %s is undefined, so a missing name is written out as "(null)".
const char* OrNull(const char* text) { return text ? text : "(null)"; }

// The text of a failed check, into the thread's assert text.
void FormatAssertText(const char* modelName, const char* message) {
    FormatCut(t_assertText, "In model %s\n%s\n%s", OrNull(modelName), message, "Help: Modelica.Assert");
}

// The assert text as an error of the context, or printed without one.
void StoreOrPrintAssertText(RuntimeContext* context) {
    if (context != nullptr) {
        StoreError(t_assertText, context);
    } else {
        std::printf("%s", t_assertText);
        std::fflush(stdout);
    }
}

// Ends the evaluation by a jump if the context has one armed, else by an exception. The receiver
// of the jump sees only the value 1, not the code. A jump runs no destructors, so the frames it
// leaves must not hold objects that need them.
[[noreturn]] void LeaveEvaluation(RuntimeContext* context, std::uint32_t code) {
    if (context != nullptr && context->jumpArmed) std::longjmp(context->useJumpB ? context->jumpB : context->jumpA, 1);
    RaiseException(code);
}

void* DefaultAllocate(std::size_t count, std::size_t size) { return std::calloc(count, size); }

}  // namespace

// The buffer belongs to the calling thread, and its next failed check overwrites the text.
const char* GetAssertTextBuffer() { return t_assertText; }
const char* GetModelErrorTextBuffer() { return t_modelErrorText; }

// Records the failure and returns to the caller, unlike a failed check in ReportAssert. No model
// name is known here, so the text says "(null)".
void StoreAssertFailure(const char* message, RuntimeContext* context) {
    FormatAssertText(nullptr, message ? message : "");
    StoreOrPrintAssertText(context);
}

// Level 0 is an error assert, which leaves the evaluation when it fails while asserts are active.
// Any other level is a warning assert, which only records a change of state in its table row and
// returns 1 for it; ReportRevokedWarnings puts it out later.
std::int32_t ReportAssert(std::int32_t condition, const char* conditionText, const char* message,
                          RuntimeContext* context, std::int32_t level, std::int32_t index, double time,
                          const char* modelName) {
    if (context != nullptr && !context->assertsActive && !context->assertTraceOn) return 0;
    // A warning assert goes on even when its condition holds, because the change back from failed
    // to holding has to be recorded.
    if (condition && level == 0) return 0;
    if (message == nullptr) message = "";

    if (level != 0) {
        // A warning assert needs its context and its row of the table.
        if (context == nullptr) return 0;
        AssertWarningTable& table = context->warnings;
        if (index < 0 || static_cast<std::uint64_t>(index) >= table.count || table.current == nullptr) return 0;
        std::uint8_t state = condition ? 1 : 0;
        table.current[index] = state;
        // Only a change against the last reported state counts. After a reset previous is 1, so a
        // first check that holds gives 0, while one that fails stores its texts and gives 1.
        if (state == table.previous[index]) return 0;
        const char* ct = conditionText ? conditionText : "";
        std::size_t n = std::strlen(ct);
        // The mark and its terminator take four bytes after the first 9996, so the text ends
        // within the row's AssertTextSize bytes.
        if (n > 9996) {
            std::memcpy(table.conditionTexts[index], ct, 9996);
            std::memcpy(table.conditionTexts[index] + 9996, "...", 4);
        } else {
            std::memcpy(table.conditionTexts[index], ct, n + 1);
        }
        // Also written when the condition holds again, so the revocation line carries the time and
        // message of that moment.
        FormatCut(table.warningTexts[index], "Time: %gs: Warning in model %s\n%s", time, OrNull(modelName), message);
        // Without this flag ReportRevokedWarnings returns before it looks at any row.
        table.pending = 1;
        return 1;
    }

    if (context == nullptr) {
        // A failed check without a context: going on could corrupt memory, so the
        // evaluation is left; the text goes to the thread's current context, or is
        // printed when there is none.
        FormatAssertText(modelName, message);
        StoreOrPrintAssertText(GetCurrentRuntimeContext());
        RaiseException(AssertExceptionCode);
    }
    // During initial equations this option drops the failure completely: nothing is logged and the
    // evaluation goes on.
    if (context->ignoreAssertsInInitialEquations != 0 && context->initialEquationsActive) return 0;
    FormatAssertText(modelName, message);
    if (context->assertOn || context->assertTraceOn) {
        // With only the trace on, the failure is stored as a warning and the function returns 0
        // below. With asserts active it is an error and the evaluation is left, even if neither
        // switch asked for the text.
        if (context->assertsActive)
            StoreError(t_assertText, context);
        else
            StoreWarning(t_assertText, context);
    }
    if (!context->assertsActive) return 0;
    LeaveEvaluation(context, AssertExceptionCode);
}

std::int32_t RuntimeAssert(std::int32_t condition, const char* message, RuntimeContext* context) {
    // The index is not used at level 0, so -1 is only a filler.
    return ReportAssert(condition, nullptr, message, context, 0, -1, 0.0, nullptr);
}

// Returns 1 when the condition holds and does not return otherwise. The assert switches of the
// context have no influence here.
std::int32_t RaiseModelError(std::int32_t condition, const char* text, RuntimeContext* context) {
    if (condition) return 1;
    FormatCut(t_modelErrorText, "Error: %s", text ? text : "");
    if (context == nullptr) {
        std::printf("%s", t_modelErrorText);
        std::fflush(stdout);
        RaiseException(ModelErrorExceptionCode);
    }
    StoreError(t_modelErrorText, context);
    // Has to be set before leaving, since control does not come back to this function.
    context->terminateRequested = 1;
    LeaveEvaluation(context, ModelErrorExceptionCode);
}

// Puts out new warnings as well as revoked ones, then makes the current states the reported ones.
// Returns 1 if at least one row was reported.
std::int32_t ReportRevokedWarnings(RuntimeContext* context) {
    if (context == nullptr) return 0;
    AssertWarningTable& table = context->warnings;
    if (!table.pending) return 0;
    std::int32_t reported = 0;
    static thread_local char line[AssertTextSize + 32];
    for (std::uint64_t i = 0; i < table.count; ++i) {
        // A row that changed and changed back since the last report is equal again and is passed
        // over, although pending was set.
        if (table.current[i] == table.previous[i]) continue;
        const char* help;
        // A state of 1 means the condition holds again, so this change is a revocation; 0 is a new
        // warning.
        if (table.current[i]) {
            std::snprintf(line, AssertTextSize, "%s : Warning revoked", table.warningTexts[i]);
            help = "Modelica.AssertWarningRevoked";
        } else {
            std::snprintf(line, AssertTextSize, "%s", table.warningTexts[i]);
            help = "Help: Modelica.AssertWarning";
        }
        LogMessage(line, help, context);
        table.previous[i] = table.current[i];
        reported = 1;
    }
    // Only the roles of the two arrays change. Ownership stays with statusA and statusB, and these
    // are the pointers that get released.
    std::uint8_t* swap = table.previous;
    table.previous = table.current;
    table.current = swap;
    table.pending = 0;
    return reported;
}

void CreateAssertWarningTable(AssertWarningTable* table, std::uint64_t count, AssertAllocateFunction allocate) {
    if (allocate == nullptr) allocate = DefaultAllocate;
    table->count = count;
    table->pending = 0;
    std::size_t n = static_cast<std::size_t>(count);
    // At least one element is requested, so that a null result means failure even for an empty
    // table.
    table->statusA = static_cast<std::uint8_t*>(allocate(n ? n : 1, 1));
    table->statusB = static_cast<std::uint8_t*>(allocate(n ? n : 1, 1));
    table->warningTexts = static_cast<char**>(allocate(n ? n : 1, sizeof(char*)));
    table->conditionTexts = static_cast<char**>(allocate(n ? n : 1, sizeof(char*)));
    if (!table->statusA || !table->statusB || !table->warningTexts || !table->conditionTexts) {
        table->count = 0;   // nothing indexes a table that could not be had
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        table->warningTexts[i] = static_cast<char*>(allocate(AssertTextSize, 1));
        table->conditionTexts[i] = static_cast<char*>(allocate(AssertTextSize, 1));
        if (!table->warningTexts[i] || !table->conditionTexts[i]) {
            // Only the complete rows before this one count, so ReportAssert refuses every index
            // from i on.
            table->count = i;
            break;
        }
    }
    // Sets previous and current, which ReportAssert and ReportRevokedWarnings work through, and
    // marks every row as holding.
    ResetAssertWarnings(table);
}

// The release function must match the allocator given at creation; null on both sides pairs calloc
// with free.
void FreeAssertWarningTable(AssertWarningTable* table, AssertReleaseFunction release) {
    if (release == nullptr) release = std::free;
    release(table->statusA);
    release(table->statusB);
    // Previous and current only point at the two status arrays, so they are cleared but not
    // released themselves.
    table->statusA = table->statusB = table->previous = table->current = nullptr;
    // The row texts must go before the arrays that hold their pointers.
    for (std::uint64_t i = 0; i < table->count; ++i) {
        if (table->warningTexts) release(table->warningTexts[i]);
        if (table->conditionTexts) release(table->conditionTexts[i]);
    }
    release(table->warningTexts);
    release(table->conditionTexts);
    table->warningTexts = table->conditionTexts = nullptr;
    table->count = 0;
}

void ResetAssertWarnings(AssertWarningTable* table) {
    for (std::uint64_t i = 0; i < table->count; ++i) {
        // Both arrays start at 1, meaning holding, so only a failing check counts as the first
        // change.
        if (table->statusA) table->statusA[i] = 1;
        if (table->statusB) table->statusB[i] = 1;
        if (table->warningTexts && table->warningTexts[i]) table->warningTexts[i][0] = '\0';
        if (table->conditionTexts && table->conditionTexts[i]) table->conditionTexts[i][0] = '\0';
    }
    // Undoes any exchange of roles made by earlier reports.
    table->previous = table->statusA;
    table->current = table->statusB;
    table->pending = 0;
}

// Every path returns 1. The two codes of this runtime pass without a new text, since the code
// raising them here deals with the message first; other codes leave a warning in the context.
std::int32_t FloatingPointExceptionFilter(std::uint32_t code, RuntimeContext* context) {
    if (code == AssertExceptionCode || code == ModelErrorExceptionCode) return 1;
    const char* detail;
    bool known = true;
    switch (code) {
    case StatusFloatDivideByZero: detail = "*** Divide by zero ***"; break;
    case StatusFloatInvalidOperation: detail = "*** Invalid Operation ***"; break;
    case StatusFloatOverflow: detail = "*** Overflow ***"; break;
    case StatusFloatStackCheck: detail = "*** Floating Point Stack overflow or underflow ***"; break;
    case StatusIntegerDivideByZero: detail = "*** Integer divide by zero ***"; break;
    case StatusFloatMultipleFaults:
    // These codes are recognised but name no single cause, so the text ends after its heading.
    case StatusFloatMultipleTraps: detail = ""; break;
    default: known = false; detail = ""; break;
    }
    char text[128];
    if (known)
        std::snprintf(text, sizeof text, "*** Floating Point exception! ***\n%s", detail);
    else
        std::snprintf(text, sizeof text, "*** Unknown exception! ***");
    ClearFloatingPointStatus();
    StoreWarning(text, context);
    return 1;
}
