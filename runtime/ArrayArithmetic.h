// Element-wise array arithmetic: + - .* ./ .^ between arrays, between an array
// and a scalar, and unary minus.
#pragma once

#include "runtime/Array.h"

// Operation codes.
enum : int32_t {
  ArrayOpAdd = 1,
  ArrayOpSubtract = 2,
  ArrayOpMultiply = 3,
  ArrayOpDivide = 4,
  ArrayOpPower = 5,
};

MOX_Array ArrayBinaryOp(RuntimeContext* rc, MemoryContext* mc, int32_t code, const MOX_Array& a, const MOX_Array& b);
MOX_Array ArrayAdd(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& a, const MOX_Array& b);
MOX_Array ArraySubtract(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& a, const MOX_Array& b);
MOX_Array ArrayElementwiseOp(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& a, const MOX_Array& b,
                             int32_t code);
// Only the size check of code 1 or 2; 1 when it passes.
int32_t CheckAddSubSizes(RuntimeContext* rc, int32_t code, const MOX_Array& a, const MOX_Array& b);

// scalarFirst puts the scalar on the left of -, ./ and .^.
MOX_Array ArrayScalarOp(RuntimeContext* rc, MemoryContext* mc, int32_t code, const MOX_Array& a, MOX_int s,
                        int32_t scalarFirst);
MOX_Array ArrayScalarOp(RuntimeContext* rc, MemoryContext* mc, int32_t code, const MOX_Array& a, MOX_real s,
                        int32_t scalarFirst);
MOX_Array ArrayScaleByReal(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& a, MOX_real s);
MOX_Array ArrayScaleByInt(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& a, MOX_int s);
MOX_Array ArrayDivideByInt(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& a, MOX_int d);
MOX_Array ArrayDivideByReal(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& a, MOX_real d);
MOX_Array ArrayNegate(MemoryContext* mc, const MOX_Array& a);
