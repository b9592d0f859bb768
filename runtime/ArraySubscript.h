// Subscripted array access: a[2, :], a[1:2, {3, 1}], a[:, 1] := v.
//
// The subscript list is a sequence of arguments: a SubscriptKind code as a
// 32-bit integer followed by the values it needs, one subscript per dimension
// in order, ended by SubscriptEnd:
//   SubscriptIndex k            (1-based index, 32-bit)
//   SubscriptColon
//   SubscriptRange start, stop  (step 1)
//   SubscriptRangeStep start, step, stop
//   SubscriptVector v           (MOX_Array* of an integer vector of 1-based indices)
//   SubscriptEnd
// Dimensions after the last subscript are taken whole.
#pragma once

#include "runtime/Array.h"

enum SubscriptKind : int32_t {
  SubscriptIndex = 1,
  SubscriptColon = 2,
  SubscriptRange = 3,
  SubscriptRangeStep = 4,
  SubscriptVector = 5,
  SubscriptEnd = 6,
};

// What each call keeps of one subscript.
struct SubscriptDescriptor {
  int32_t kind;
  union {
    struct {
      int32_t start;  // scalar index or range start
      int32_t step;   // 1 for SubscriptRange
      int32_t stop;
    } range;
    MOX_Array vector;  // copy of the index vector's record
  };
};

MOX_Array SubArrayFromArray(RuntimeContext* rc, MemoryContext* mc, MOX_Array source, ...);
void SetArrayInSubArray(RuntimeContext* rc, MemoryContext* mc, MOX_Array value, MOX_Array target, ...);

// The same with the subscripts given as descriptors, ended by SubscriptEnd.
MOX_Array SubArrayFromDescriptors(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& source,
                                  const SubscriptDescriptor* subscripts);
void SetArrayInSubArrayDescriptors(RuntimeContext* rc, const MOX_Array& value, const MOX_Array& target,
                                   const SubscriptDescriptor* subscripts);
