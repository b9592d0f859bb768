// The Modelica utility functions, served through the calling thread's current
// runtime and memory contexts.

#include "runtime/ModelicaUtilities.h"

#include <cstdio>
#include <cstring>

#include "runtime/MemoryPool.h"
#include "runtime/RuntimeAssert.h"
#include "runtime/RuntimeContext.h"
#include "platform/CLocale.h"

namespace {

constexpr int MaxText = 9998;   // prefix and text together

// Prefix followed by the formatted text, cut without a mark.
void Compose(char (&buffer)[ModelicaMessageBufferSize], const char* prefix, const char* format, va_list arguments) {
    std::size_t p = std::strlen(prefix);
    std::memcpy(buffer, prefix, p + 1);
    // The size counts the terminator: "Error: " has 7 characters, which leaves 9992 bytes, or 9991
    // characters, and 9998 in total. A null format leaves the prefix alone.
    if (format != nullptr) VsnprintfC(buffer + p, MaxText + 1 - p, format, arguments);
    buffer[MaxText] = '\0';
}

}  // namespace

extern "C" {

// Going through "%s" keeps percent signs in the text from being read as conversions. The warning
// and error forms do the same.
void ModelicaMessage(const char* string) { ModelicaFormatMessage("%s", string); }

void ModelicaFormatMessage(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    ModelicaVFormatMessage(format, arguments);
    va_end(arguments);
}

void ModelicaVFormatMessage(const char* format, va_list arguments) {
    RuntimeContext* context = GetCurrentRuntimeContext();
    // With logging off the text is not even formatted, but the activity is still noted. Without a
    // context the message goes on to LogDebug.
    if (context != nullptr && !context->loggingOn) {
        NoteMessageActivity();
        return;
    }
    char buffer[ModelicaMessageBufferSize];
    Compose(buffer, "Info: ", format, arguments);
    LogDebug(buffer, context);
}

void ModelicaWarning(const char* string) { ModelicaFormatWarning("%s", string); }

void ModelicaFormatWarning(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    ModelicaVFormatWarning(format, arguments);
    va_end(arguments);
}

// Unlike an info message, a warning does not depend on loggingOn.
void ModelicaVFormatWarning(const char* format, va_list arguments) {
    char buffer[ModelicaMessageBufferSize];
    Compose(buffer, "Warning: ", format, arguments);
    LogMessage("", buffer, GetCurrentRuntimeContext());
}

void ModelicaError(const char* string) { ModelicaFormatError("%s", string); }

void ModelicaFormatError(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    ModelicaVFormatError(format, arguments);
    // not reached
}

void ModelicaVFormatError(const char* format, va_list arguments) {
    char buffer[ModelicaMessageBufferSize];
    Compose(buffer, "Error: ", format, arguments);
    RuntimeContext* context = GetCurrentRuntimeContext();
    // Logging and setting the flag must come before the raise, because nothing after it runs.
    LogError(buffer, context);
    if (context != nullptr) context->modelicaErrorRaised = 1;
    RaiseException(ModelErrorExceptionCode);
}

// Gives null for a length above INT32_MAX, for a thread without a memory context and for a failed
// allocation. The caller has to test the result.
char* ModelicaAllocateStringWithErrorReturn(size_t length) {
    if (length > static_cast<size_t>(INT32_MAX)) return nullptr;
    MemoryContext* memory = GetCurrentMemoryContext();
    if (memory == nullptr) return nullptr;
    // The length is widened before 1 is added for the terminator, so INT32_MAX itself does not
    // overflow.
    char* text = static_cast<char*>(MemTryAllocByType(memory, ValueTypeChar, static_cast<std::int64_t>(length) + 1));
    if (text != nullptr) text[length] = '\0';
    return text;
}

char* ModelicaAllocateString(size_t length) {
    char* text = ModelicaAllocateStringWithErrorReturn(length);
    // The error call does not return, so a caller of this form never sees null.
    if (text == nullptr) ModelicaFormatError("ModelicaAllocateString failed\n");
    return text;
}

}  // extern "C"
