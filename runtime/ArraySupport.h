// Helpers shared by the array and string operations (not part of their interface).
#pragma once

#include <cstdint>

#include "runtime/Array.h"

namespace arraysupport {

// Reports a failed check; returns the condition so that callers can bail out
// when the assert returns (asserts switched off for the evaluation).
bool Check(bool condition, const char* message, RuntimeContext* rc);

// nDims sizes from the MOX_int pool, copied from src when it is given.
int32_t* NewDims(MemoryContext* mc, int32_t nDims, const int32_t* src);

// Record with the given shape (sizes copied from `sizes` when given) and no
// element storage.
MOX_Array MakeHeader(MemoryContext* mc, int32_t valueType, int32_t nDims, const int32_t* sizes);

// Record with the given shape and element storage of its type (capacity set).
MOX_Array MakeArray(MemoryContext* mc, int32_t valueType, int32_t nDims, const int32_t* sizes);

// The same with element storage only for integer and real types (none for others).
MOX_Array MakeNumericArray(MemoryContext* mc, int32_t valueType, int32_t nDims, const int32_t* sizes);

// The safe result of a failed check: one dimension of size 0, no elements.
MOX_Array EmptyResult(MemoryContext* mc, int32_t valueType);

// Element storage of the type for n elements; string pointers start on an
// 8-byte boundary and are cleared.
void GiveStorage(MemoryContext* mc, MOX_Array* a, int32_t valueType, int32_t n);

// n string pointers from the character pool, 8-byte aligned and cleared.
MOX_char** AllocStrPointers(MemoryContext* mc, int32_t n);

// Moves the top of the character pool to an 8-byte boundary.
void AlignCharPool(MemoryContext* mc);

// Text buffer of n characters plus terminator, terminated at position 0.
MOX_char* AllocText(MemoryContext* mc, int32_t n);

// Fresh copy of a text in the character pool.
MOX_char* CopyText(MemoryContext* mc, const MOX_char* text);

// How many elements the record's storage holds: its capacity, or for a record
// built without one (capacity 0) the element count of its dimensions.
inline int32_t StorageCapacity(const MOX_Array& a) { return a.capacity > 0 ? a.capacity : ArrayElementCount(a); }

inline bool IsNumeric(int32_t t) { return t == ArrayTypeInt || t == ArrayTypeReal; }
inline bool IsString(int32_t t) { return t == ArrayTypeString || t == ArrayTypeStringPtr; }

// Element as real from an integer or real array; 0 without storage.
inline MOX_real RealAt(const MOX_Array& a, int32_t i) {
  if (a.valueType == ArrayTypeInt) return a.intValues ? static_cast<MOX_real>(a.intValues[i]) : 0.0;
  if (a.valueType == ArrayTypeReal) return a.realValues ? a.realValues[i] : 0.0;
  return 0.0;
}

// Element as integer (reals truncated toward zero, saturated to the 32-bit range).
MOX_int IntFromReal(MOX_real x);
inline MOX_int IntAt(const MOX_Array& a, int32_t i) {
  if (a.valueType == ArrayTypeInt) return a.intValues ? a.intValues[i] : 0;
  if (a.valueType == ArrayTypeReal) return a.realValues ? IntFromReal(a.realValues[i]) : 0;
  return 0;
}

// Number of elements an operand can really supply: 0 when its storage is missing.
int32_t ReadableCount(const MOX_Array& a);

// Same shape test as ArrayDimsEqual.
bool SameDims(const MOX_Array& a, const MOX_Array& b);

}  // namespace arraysupport
