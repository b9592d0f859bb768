// Array assignment, element access by flat position, and casts.
#pragma once

#include "runtime/Array.h"

// Copies shape, value type and elements of the source into the target record
// and its storage. Existing target storage is reused only up to its capacity.
void ArrayAssign(MemoryContext* mc, RuntimeContext* rc, MOX_Array* target, const MOX_Array* source);

// Flat 0-based position of the element whose 0-based subscripts follow, one
// 32-bit integer per 'd' of the format.
int32_t ArrayLinearIndex(const MOX_Array& a, const char* format, ...);

MOX_int GetIntFromArray(const MOX_Array& a, int32_t position);
MOX_real GetRealFromArray(const MOX_Array& a, int32_t position);
MOX_char* GetStrFromArray(const MOX_Array& a, int32_t position);
MOX_int GetIntFromArray2D(const MOX_Array& a, int32_t i, int32_t j);
MOX_real GetRealFromArray2D(const MOX_Array& a, int32_t i, int32_t j);

void SetIntInArray(RuntimeContext* rc, const MOX_Array& a, int32_t position, MOX_int value);
void SetRealInArray(RuntimeContext* rc, const MOX_Array& a, int32_t position, MOX_real value);
void SetStrInArray(RuntimeContext* rc, const MOX_Array& a, int32_t position, MOX_char* value);

MOX_Array CastArray(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& source, int32_t targetType);

int32_t ArrayDimsEqual(const MOX_Array& a, const MOX_Array& b);
int32_t PointerSlotIndex(void* const* start, int32_t n, const void* pointer);
