// The external functions of Modelica.Utilities.Strings. Positions are 1-based;
// returned texts come from ModelicaAllocateString. A scan that fails returns its
// startIndex as the next index with 0 or the empty text as its result; a start
// index outside 1 .. length + 1 reads nothing.
#pragma once

#include <cstdint>

#include "runtime/Types.h"

int32_t StringsLength(const char* s);
const char* StringsSubstring(const char* s, int32_t startIndex, int32_t endIndex);
// 1 when a < b, 2 when equal, 3 when a > b.
int32_t StringsCompare(const char* a, const char* b, int32_t caseSensitive);
int32_t StringsSkipWhiteSpace(const char* s, int32_t startIndex);
int32_t StringsMatchDigits(const char* s, int32_t startIndex);
void StringsScanIdentifier(const char* s, int32_t startIndex, int32_t* nextIndex, const char** identifier);
void StringsScanInteger(const char* s, int32_t startIndex, int32_t unsignedOnly, int32_t* nextIndex, MOX_int* number);
void StringsScanReal(const char* s, int32_t startIndex, int32_t unsignedOnly, int32_t* nextIndex, MOX_real* number);
void StringsScanString(const char* s, int32_t startIndex, int32_t* nextIndex, const char** string);
int32_t StringsHash(const char* s);
