// String slots: assignment (plain or with a recorded capacity), reservation,
// concatenation and Modelica's String() of Boolean, integer and real scalars.
// Every buffer comes from the character pool of the given MemoryContext.
#pragma once

#include <cstdint>

#include "runtime/MemoryPool.h"
#include "runtime/RuntimeContext.h"
#include "runtime/Types.h"

void StringAssign(MemoryContext* mc, MOX_char** slot, const MOX_char* text);

// Assigns text to *slot. With a capacity table and index >= 0 the slot's buffer
// is reused while the text fits the length recorded for the index; callers pass
// &table[index] as the slot.
void StringAssignTracked(MemoryContext* mc, MOX_char** slot, const MOX_char* text, MOX_char** table,
                         uint64_t* capacities, int32_t index);

MOX_char* NewEmptyString(MemoryContext* mc, MOX_char** slot, int32_t n);
void ReserveStringTracked(MemoryContext* mc, MOX_char** slot, int32_t n, uint32_t* capacities, int32_t index);

MOX_char* StringConcat(MemoryContext* mc, const MOX_char* a, const MOX_char* b);

MOX_char* BooleanToString(RuntimeContext* rc, MemoryContext* mc, MOX_int value, int32_t leftJustified,
                          int32_t minimumLength);
MOX_char* IntToString(RuntimeContext* rc, MemoryContext* mc, MOX_int value, int32_t leftJustified,
                      int32_t minimumLength, int32_t precision);
MOX_char* RealToString(RuntimeContext* rc, MemoryContext* mc, MOX_real value, int32_t leftJustified,
                       int32_t minimumLength, int32_t significantDigits);
// format: a single conversion without '%': flags, width, precision, then one of e E f g G.
MOX_char* RealToStringFormat(RuntimeContext* rc, MemoryContext* mc, MOX_real value, const MOX_char* format);
