#pragma once
// The Modelica utility functions for external functions (tables, string functions,
// the MAT-file library's hooks). They report through the calling thread's current
// runtime context and allocate strings from its current memory context. The error
// functions log at once and leave the running evaluation with
// ModelErrorExceptionCode; they never return.

#include <cstdarg>
#include <cstddef>

#ifdef __cplusplus
extern "C" {
#endif

void ModelicaMessage(const char* string);
void ModelicaFormatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ModelicaVFormatMessage(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));
void ModelicaWarning(const char* string);
void ModelicaFormatWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ModelicaVFormatWarning(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));
[[noreturn]] void ModelicaError(const char* string);
[[noreturn]] void ModelicaFormatError(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void ModelicaVFormatError(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));
char* ModelicaAllocateString(size_t length);
char* ModelicaAllocateStringWithErrorReturn(size_t length);

#ifdef __cplusplus
}
#endif

// Texts are built in a buffer of this size: prefix and text hold at most 9998 characters.
constexpr int ModelicaMessageBufferSize = 10000;
