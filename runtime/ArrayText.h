// Arrays as text: bracket notation row by row and slice by slice, or one
// comma-separated list. Every text is built in a 1024-character buffer from the
// character pool and cut before the piece that would fill it.
#pragma once

#include "runtime/Array.h"

constexpr int32_t ArrayTextLimit = 1024;

MOX_char* ArrayToText(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& a);
// Appends one rows x columns slice starting at element start; every character
// counts against the limit. Returns the new count.
int32_t MatrixToText(const MOX_Array& a, int32_t start, int32_t rows, int32_t columns, MOX_char* text, int32_t limit,
                     int32_t count);
MOX_char* ArrayToFlatText(const MOX_Array& a, MOX_char** slot, MemoryContext* mc);
MOX_char* IntVectorToText(const MOX_int* values, int32_t n, MOX_char** slot, MemoryContext* mc);
MOX_char* RealVectorToText(const MOX_real* values, int32_t n, MOX_char** slot, MemoryContext* mc);
