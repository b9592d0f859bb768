// Modelica array values: the MOX_Array record and its constructors.
//
// An array is a small value record; its sizes and elements live in the pools of
// a MemoryContext and are shared by every copy of the record. Elements are
// row-major (the last index runs fastest). Storage is never released piece by
// piece: a record is valid until the pool its storage came from is reset.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "runtime/MemoryPool.h"
#include "runtime/RuntimeContext.h"
#include "runtime/Types.h"

struct MOX_Array {
  int32_t nDims;          // number of dimensions; 0 for a record without shape
  int32_t* dims;          // nDims sizes, first dimension first
  MOX_char** strValues;   // elements of a string array (value type 3, also 4)
  MOX_int* intValues;     // elements of an integer array (value type 1)
  MOX_real* realValues;   // elements of a real array (value type 2)
  int32_t valueType;      // 1 integer, 2 real, 3 string, 0 not typed yet
  // Number of elements the element storage of the record's type holds (0 when
  // the record has none). ArrayAssign writes into existing storage only up to
  // this count, so whoever gives a record storage of its own (the partition's
  // array variables included) must set it.
  int32_t capacity;
};

// Value type codes of array elements.
enum : int32_t {
  ArrayTypeNone = 0,
  ArrayTypeInt = 1,
  ArrayTypeReal = 2,
  ArrayTypeString = 3,
  ArrayTypeStringPtr = 4,
};

// Storage operations.
int32_t ArrayElementCount(const MOX_Array& a);
void ClearArrayValues(MOX_Array* a);
void AllocateArrayValues(MemoryContext* mc, MOX_Array* a, int32_t valueType, int32_t n);

// Constructors. Sizes and integers are passed as 32-bit integers, reals as
// doubles, one argument per item.
MOX_Array IntArrayFromValues(MemoryContext* mc, MOX_int** values, int32_t nDims, ...);
MOX_Array RealArrayFromValues(MemoryContext* mc, MOX_real** values, int32_t nDims, ...);
MOX_Array IntArrayOfSize(MemoryContext* mc, int32_t nDims, ...);
MOX_Array RealArrayOfSize(MemoryContext* mc, int32_t nDims, ...);
MOX_Array IntArrayHeader(MemoryContext* mc, int32_t nDims, va_list sizes);
MOX_Array RealArrayHeader(MemoryContext* mc, int32_t nDims, va_list sizes);
MOX_Array StrArrayHeader(MemoryContext* mc, int32_t nDims, va_list sizes);
MOX_Array IntArrayHeaderPlusDim(MemoryContext* mc, int32_t n, int32_t lastSize, va_list sizes);
MOX_Array RealArrayHeaderPlusDim(MemoryContext* mc, int32_t n, int32_t lastSize, va_list sizes);
MOX_Array IntVector(MemoryContext* mc, int32_t n, ...);
MOX_Array RealVector(MemoryContext* mc, int32_t n, ...);
MOX_Array ArrayLike(MemoryContext* mc, const MOX_Array& source);
MOX_Array FillIntArray(MemoryContext* mc, MOX_int value, int32_t nDims, ...);
MOX_Array FillRealArray(MemoryContext* mc, MOX_real value, int32_t nDims, ...);
MOX_Array FillStrArray(MemoryContext* mc, const MOX_char* value, int32_t nDims, ...);
MOX_Array FillIntArrayWithArray(MemoryContext* mc, const MOX_Array& source, int32_t n, ...);
MOX_Array FillRealArrayWithArray(MemoryContext* mc, const MOX_Array& source, int32_t n, ...);
MOX_Array IntScalarArray(MemoryContext* mc, MOX_int value);
MOX_Array RealScalarArray(MemoryContext* mc, MOX_real value);
MOX_Array IntScalarAsArray(MemoryContext* mc, MOX_int value, int32_t n);
MOX_Array RealScalarAsArray(MemoryContext* mc, MOX_real value, int32_t n);
MOX_Array IdentityArray(MemoryContext* mc, int32_t n);
MOX_Array SizeArray(MemoryContext* mc, const MOX_Array& a);
MOX_Array PromoteArray(MemoryContext* mc, const MOX_Array& a, int32_t n);
MOX_Array MatrixFromArray(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& a);
MOX_Array VectorFromArray(MemoryContext* mc, const MOX_Array& a);
MOX_Array IntRangeArray(RuntimeContext* rc, MemoryContext* mc, MOX_int start, MOX_int step, MOX_int stop);
MOX_Array RealRangeArray(RuntimeContext* rc, MemoryContext* mc, MOX_real start, MOX_real step, MOX_real stop);
MOX_Array LinspaceArray(RuntimeContext* rc, MemoryContext* mc, MOX_real x1, MOX_real x2, int32_t n);

// Typed forms for the runtime's own callers: sizes given as an array.
MOX_Array ArrayOfSizes(MemoryContext* mc, int32_t valueType, int32_t nDims, const int32_t* sizes);
