#pragma once
// Number conversions in the "C" locale, whatever locale the host process set. A
// locale object is created and released per call; setlocale is never touched.
// Integer conversions saturate at the 32-bit limits, as a 32-bit long does.

#include <cstdint>

double StringToDoubleC(const char* text, char** end);
std::int32_t StringToLong32C(const char* text, char** end, int base);
std::int32_t AtoiC(const char* text);
double AtofC(const char* text);
// Converts x to an integer only when it lies in the 32-bit range (truncating);
// false (result untouched) for NaN and out-of-range values.
bool DoubleToInt32Checked(double x, std::int32_t* result);
// The same, clamping: NaN gives 0, values beyond the range the nearest limit.
std::int32_t DoubleToInt32Clamped(double x);
