#pragma once
// Number conversions in the "C" locale, whatever locale the host process set. A
// locale object is created and released per call; setlocale is never touched.
// Integer conversions saturate at the 32-bit limits, as a 32-bit long does.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <locale.h>

double StringToDoubleC(const char* text, char** end);
std::int32_t StringToLong32C(const char* text, char** end, int base);
std::int32_t AtoiC(const char* text);
double AtofC(const char* text);
// Converts x to an integer only when it lies in the 32-bit range (truncating);
// false (result untouched) for NaN and out-of-range values.
bool DoubleToInt32Checked(double x, std::int32_t* result);
// The same, clamping: NaN gives 0, values beyond the range the nearest limit.
std::int32_t DoubleToInt32Clamped(double x);

// The calling thread formats and parses in the "C" locale while the scope lives
// (uselocale, so the host's global locale and other threads are untouched).
// The outermost scope of a thread remembers the locale the host had, for calls
// back into the host.
class CLocaleScope {
public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
    bool outermost_;
};

// The locale the host had on this thread when the outermost CLocaleScope was
// entered; (locale_t)0 outside every scope.
locale_t HostLocaleOfThread();

// Formatted output in the "C" locale (decimal point, whatever the host set).
int SnprintfC(char* buffer, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int VsnprintfC(char* buffer, std::size_t size, const char* format, va_list arguments);
int FprintfC(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
int VfprintfC(std::FILE* stream, const char* format, va_list arguments);
int PrintfC(const char* format, ...) __attribute__((format(printf, 1, 2)));
