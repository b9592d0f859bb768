// Logging through the context's logger, or through its log buffer to standard
// output when no logger is set; trace lines.

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/RuntimeAssert.h"
#include "runtime/RuntimeContext.h"

namespace {

// The writers below test against this limit before they append. It is a fifth of the buffer's real
// size, so the cut in Append is a second bound behind those tests.
constexpr std::size_t Limit = static_cast<std::size_t>(LogBufferLimit);

// Per thread: two instances traced on two threads never share the line.
thread_local char t_traceLine[10000];
// Callers compare two readings of this count, so it is raised on entry to each log function,
// before any decision to drop the text.
thread_local std::uint64_t t_messageActivity = 0;

std::size_t Used(const RuntimeContext* context) { return std::strlen(context->logBuffer); }

// Needs a terminated log buffer. A text that would overrun is cut so that at most 49999 characters
// and the terminator are held.
void Append(RuntimeContext* context, const char* text) {
    std::size_t used = Used(context), n = std::strlen(text);
    if (used + n >= static_cast<std::size_t>(LogBufferSize)) n = LogBufferSize - 1 - used;
    std::memcpy(context->logBuffer + used, text, n);
    context->logBuffer[used + n] = '\0';
}

// Straight to standard output, for a thread without a context.
void PrintNow(const char* text) {
    std::printf("%s", text);
    std::fflush(stdout);
}

// Prints a newline even when the buffer is empty; FlushLogBuffer therefore tests for that first.
void PrintBufferAndEmpty(RuntimeContext* context) {
    std::printf("\n%s", context->logBuffer);
    std::fflush(stdout);
    context->logBuffer[0] = '\0';
}

// Appends to the line buffer, cutting the line at 9999 characters.
void AppendTrace(std::size_t& length, const char* text) {
    if (text == nullptr) return;
    std::size_t n = std::strlen(text);
    // With 9990 characters in the line and a text of 20, n becomes 9999 - 9990 = 9; on a full line
    // it becomes 0 and later appends do nothing.
    if (length + n > sizeof t_traceLine - 1) n = sizeof t_traceLine - 1 - length;
    std::memcpy(t_traceLine + length, text, n);
    length += n;
    t_traceLine[length] = '\0';
}

void AppendTraceChar(std::size_t& length, char c) {
    char text[2] = {c, '\0'};
    AppendTrace(length, text);
}

// Arguments that are null, empty or longer than 99 characters are skipped without a report.
bool Insertable(const char* argument) {
    if (argument == nullptr) return false;
    std::size_t n = std::strlen(argument);
    return n >= 1 && n <= 99;
}

}  // namespace

std::uint64_t MessageActivityCount() { return t_messageActivity; }
void NoteMessageActivity() { ++t_messageActivity; }

// Picks the first route that applies: standard output without a context, then the logger, then the
// log buffer. Unlike LogDebug it does not look at loggingOn.
void LogError(const char* text, RuntimeContext* context) {
    ++t_messageActivity;
    if (text == nullptr) text = "";
    if (context == nullptr) {
        PrintNow(text);
        return;
    }
    if (context->logger != nullptr) {
        context->logger(nullptr, RuntimeMessageError, "ERROR", text, context);
        return;
    }
    // Joining the text to the buffer before printing keeps earlier collected lines ahead of the
    // error.
    if (Used(context) + std::strlen(text) < Limit) {
        Append(context, text);
        PrintBufferAndEmpty(context);
        return;
    }
    // An error text is never dropped: the collected buffer first, then the text cut
    // to the limit.
    std::printf("\n%s%.*s", context->logBuffer, LogBufferLimit - 1, text);
    std::fflush(stdout);
    context->logBuffer[0] = '\0';
}

void LogMessage(const char* category, const char* text, RuntimeContext* context) {
    ++t_messageActivity;
    if (category == nullptr) category = "";
    if (text == nullptr) text = "";
    if (context == nullptr) {
        std::printf("%s: %s\n", category, text);
        std::fflush(stdout);
        return;
    }
    if (context->logger != nullptr) {
        context->logger(nullptr, RuntimeMessageWarning, category, text, context);
        return;
    }
    // The 4 stands for the three characters of the separator and the terminator: a category of 7
    // and a text of 20 need 31.
    if (Used(context) + std::strlen(category) + std::strlen(text) + 4 <= Limit) {
        Append(context, category);
        Append(context, " :\n");
        Append(context, text);
    }
    PrintBufferAndEmpty(context);
}

// With a logger the text travels as the category and the message stays empty, the form the logger
// type describes. Without one it is only collected, and appears when a later call prints the
// buffer. loggingOn is not consulted when there is no context.
void LogDebug(const char* text, RuntimeContext* context) {
    ++t_messageActivity;
    if (text == nullptr) text = "";
    if (context == nullptr) {
        PrintNow(text);
        return;
    }
    if (!context->loggingOn) return;
    if (context->logger != nullptr) {
        context->logger(nullptr, RuntimeMessageDebug, text, "", context);
        return;
    }
    if (Used(context) + std::strlen(text) + 2 <= Limit) {
        Append(context, text);
        Append(context, "\n");
    }
}

// Logs the reason and marks the context for termination; the mark is set even with logging off. It
// returns 0 in either case, so callers learn of the request from the context.
std::int32_t LogTerminating(const char* text, RuntimeContext* context) {
    ++t_messageActivity;
    if (text == nullptr) text = "";
    if (context == nullptr) {
        std::printf("\nTerminating: %s", text);
        std::fflush(stdout);
        return 0;
    }
    if (context->loggingOn) {
        if (context->logger != nullptr) {
            if (!context->terminateRequested)
                context->logger(nullptr, RuntimeMessageInfo, "Terminating:", text, context);
        } else {
            // The heading first; when the text then does not fit beside the buffer,
            // the buffer is replaced, so that it stays below the limit.
            std::size_t n = std::strlen(text);
            // The heading has 14 characters, and the terminator makes 15.
            if (Used(context) + 15 <= Limit) Append(context, "\nTerminating:\n");
            bool keep = true;
            if (Used(context) + n >= Limit) {
                // The copy restarts the buffer with a 14-character heading, so a text of up to
                // 9985 characters ends at 9999, still below the limit. A longer text is left out.
                if (n + 15 <= Limit)
                    std::strcpy(context->logBuffer, "\nTerminating: ");
                else
                    keep = false;
            }
            if (keep) Append(context, text);
        }
    }
    // Must follow the logging above, which tells the logger only while no termination has been
    // requested.
    context->terminateRequested = 1;
    return 0;
}

void FlushLogBuffer(RuntimeContext* context) {
    if (context == nullptr || context->logBuffer[0] == '\0') return;
    PrintBufferAndEmpty(context);
}

// Builds one line in the thread's buffer and hands it to LogDebug, which applies loggingOn. A
// disabled trace returns before it counts as message activity.
std::int32_t TraceMessage(std::int32_t enabled, RuntimeContext* context, const char* prefix, const char* name,
                          const char* text, std::int32_t argumentCount, std::int32_t formatFlag, ...) {
    if (enabled == 0) return 1;
    ++t_messageActivity;
    std::size_t length = 0;
    t_traceLine[0] = '\0';
    AppendTrace(length, prefix);
    AppendTrace(length, " ");
    AppendTrace(length, name);
    AppendTrace(length, "s: ");
    AppendTrace(length, text);

    const char* arguments[64] = {};
    // At most 64 arguments are read, and a negative count reads none. They are gathered up front
    // because a format may refer to them in any order and more than once.
    int count = argumentCount < 0 ? 0 : argumentCount > 64 ? 64 : argumentCount;
    va_list list;
    va_start(list, formatFlag);
    // Each variadic argument has to be a const char*; any other type breaks the reading of the
    // list.
    for (int i = 0; i < count; ++i) arguments[i] = va_arg(list, const char*);
    va_end(list);

    if (formatFlag == 0) {
        for (int i = 0; i < count; ++i) {
            if (arguments[i] != nullptr && std::strlen(arguments[i]) < 99) {
                AppendTrace(length, " ");
                AppendTrace(length, arguments[i]);
            }
        }
    } else if (count > 0 && arguments[0] != nullptr) {
        const char* format = arguments[0];
        // If the assert report returns, the line is still logged with its prefix, name and text.
        if (std::strlen(format) >= 10000) {
            ReportAssert(0, nullptr, "Trace: Size of 1. argument is too big! ", context, 0, -1, 0.0, nullptr);
        } else {
            bool inPercent = false, anyReference = false;
            int digit = -1;
            auto insert = [&]() {
                anyReference = true;
                // The count includes the format itself at index 0, so with three arguments %1 and
                // %2 are valid and %3 is reported.
                if (digit >= count) {
                    ReportAssert(0, nullptr, "Trace: Argument number not valid! ", context, 0, -1, 0.0, nullptr);
                } else if (Insertable(arguments[digit])) {
                    AppendTrace(length, arguments[digit]);
                }
                digit = -1;
            };
            // A reference is inserted when the character after its digit is reached. With "a %1 b"
            // and the argument "x", the digit sets 1, the following space triggers the insertion
            // and is then copied itself, giving "a x b".
            for (const char* p = format; *p; ++p) {
                char c = *p;
                if (!inPercent) {
                    if (c == '%')
                        inPercent = true;
                    else
                        AppendTraceChar(length, c);
                    continue;
                }
                if (c >= '0' && c <= '9') {
                    // A further digit replaces the previous one, so references have a single
                    // digit.
                    digit = c - '0';
                    continue;
                }
                if (digit > 0) insert();
                digit = -1;
                AppendTraceChar(length, c);
                if (c != '%') inPercent = false;   // "%%" gives "%" and stays in the percent state
            }
            // A reference at the very end has no following character to trigger it.
            if (inPercent && digit > 0) insert();
            // A format without references gets the remaining arguments appended with no separator:
            // "n=" with "4" and "5" gives "n=45".
            if (!anyReference) {
                for (int i = 1; i < count; ++i)
                    if (Insertable(arguments[i])) AppendTrace(length, arguments[i]);
            }
        }
    }

    LogDebug(t_traceLine, context);
    return 1;
}
