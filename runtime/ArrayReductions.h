// Reductions of whole arrays (max, min, sum, product, scalar) and the
// comparison of two arrays with = and <>.
#pragma once

#include "runtime/Array.h"

MOX_int IntArrayMax(const MOX_Array& a);
MOX_int IntArrayMin(const MOX_Array& a);
MOX_int IntArraySum(const MOX_Array& a);
MOX_int IntArrayProduct(const MOX_Array& a);
MOX_int IntArrayScalar(RuntimeContext* rc, const MOX_Array& a);
MOX_real RealArrayMax(const MOX_Array& a);
MOX_real RealArrayMin(const MOX_Array& a);
MOX_real RealArraySum(const MOX_Array& a);
MOX_real RealArrayProduct(const MOX_Array& a);
MOX_real RealArrayScalar(RuntimeContext* rc, const MOX_Array& a);

// Comparison codes: 1 ==, 2 <>; 3 >, 4 <, 5 >=, 6 <=, 7 unknown are reported.
enum : int32_t {
  CompareEqual = 1,
  CompareNotEqual = 2,
  CompareGreater = 3,
  CompareLess = 4,
  CompareGreaterEqual = 5,
  CompareLessEqual = 6,
  CompareUnknown = 7,
};

// 1 when the relation holds, else 0. String elements compare by their text;
// a string array never equals a numeric one.
int32_t ArrayCompare(RuntimeContext* rc, const MOX_Array& a, const MOX_Array& b, int32_t code);
