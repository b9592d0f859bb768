// Element-wise array arithmetic.
#include "runtime/ArrayArithmetic.h"

#include <cmath>

#include "runtime/ArraySupport.h"
#include "runtime/NumericUtilities.h"
#include "runtime/RuntimeAssert.h"

using namespace arraysupport;

namespace {

const char* const kScaleMessage = "Scale operation needs a compatible array type";

// 32-bit integer arithmetic with wrap-around.
inline MOX_int WrapAdd(MOX_int x, MOX_int y) { return static_cast<MOX_int>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y)); }
inline MOX_int WrapSub(MOX_int x, MOX_int y) { return static_cast<MOX_int>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y)); }
// Unsigned arithmetic is used because signed overflow is undefined in C++. 65536 * 65536 is 2^32,
// of which the low 32 bits leave 0.
inline MOX_int WrapMul(MOX_int x, MOX_int y) { return static_cast<MOX_int>(static_cast<uint32_t>(x) * static_cast<uint32_t>(y)); }

// Truncating division. A zero divisor is reported instead of trapping the
// process; the quotient of the smallest integer by -1 wraps.
MOX_int IntDivide(RuntimeContext* rc, MOX_int x, MOX_int y) {
  if (!Check(y != 0, "Division of arrays: integer division by zero", rc)) return 0;
  if (y == -1) return WrapSub(0, x);
  // Rounds toward zero: -7 / 2 gives -3, not -4.
  return x / y;
}

// Works in double and converts back, so a result beyond the integer range is handled by
// IntFromReal and does not wrap as in the helpers above.
inline MOX_int IntPower(MOX_int x, MOX_int n) { return IntFromReal(IntegerPower(static_cast<double>(x), n)); }

MOX_Array ResultLike(MemoryContext* mc, const MOX_Array& shape, int32_t type) {
  return MakeArray(mc, type, shape.nDims, shape.dims);
}

}  // namespace

// Codes other than add and subtract pass unchecked, which is why ArrayBinaryOp limits its loops to
// what the operands and the result all hold.
int32_t CheckAddSubSizes(RuntimeContext* rc, int32_t code, const MOX_Array& a, const MOX_Array& b) {
  if (code == ArrayOpAdd) return Check(SameDims(a, b), "Add of arrays needs matching arguments (size, type)", rc);
  if (code == ArrayOpSubtract)
    return Check(SameDims(a, b), "Subtract of arrays needs matching arguments (size, type)", rc);
  return 1;
}

MOX_Array ArrayBinaryOp(RuntimeContext* rc, MemoryContext* mc, int32_t code, const MOX_Array& a, const MOX_Array& b) {
  const bool aReal = a.valueType == ArrayTypeReal;
  // The result is real as soon as one of two numeric operands is real. Two integer arrays stay
  // integer even for division, so 7 ./ 2 gives 3 here, while ArrayScalarOp gives 3.5.
  const int32_t type = aReal ? ArrayTypeReal : b.valueType;
  if (!CheckAddSubSizes(rc, code, a, b)) return EmptyResult(mc, type);
  // The shape comes from the first operand only if that one is real, otherwise from the second.
  // This matters for codes 3 to 5, whose operands may differ in shape.
  const MOX_Array& shape = aReal ? a : b;
  MOX_Array r = MakeNumericArray(mc, type, shape.nDims, shape.dims);
  // With a non-numeric operand or an unknown code the result is returned as created, without a
  // report. The loops below rely on this test, since their default cases take any remaining code
  // for a power.
  if (!IsNumeric(a.valueType) || !IsNumeric(b.valueType) || code < ArrayOpAdd || code > ArrayOpPower) return r;
  // Operands of different shapes (codes 3 to 5 check none) are combined only
  // as far as every one of them reaches.
  int32_t n = ReadableCount(a);
  // With integer operands of 4 and 6 elements the result has the second one's shape, 6 elements,
  // and the first 4 are computed.
  if (ReadableCount(b) < n) n = ReadableCount(b);
  if (ReadableCount(r) < n) n = ReadableCount(r);
  // Both operands are integer here: a real first operand would have made the type real, and
  // otherwise the type is that of the second. Reading intValues of both is therefore valid.
  if (type == ArrayTypeInt) {
    for (int32_t i = 0; i < n; ++i) {
      const MOX_int x = a.intValues[i], y = b.intValues[i];
      MOX_int z = 0;
      switch (code) {
        case ArrayOpAdd: z = WrapAdd(x, y); break;
        case ArrayOpSubtract: z = WrapSub(x, y); break;
        case ArrayOpMultiply: z = WrapMul(x, y); break;
        case ArrayOpDivide: z = IntDivide(rc, x, y); break;
        default: z = IntPower(x, y); break;
      }
      r.intValues[i] = z;
    }
    return r;
  }
  // At least one operand is real, and RealAt reads either kind as a real. A zero divisor is not
  // reported here as it is in IntDivide; the floating-point result is stored.
  for (int32_t i = 0; i < n; ++i) {
    const MOX_real x = RealAt(a, i);
    MOX_real z;
    switch (code) {
      case ArrayOpAdd: z = x + RealAt(b, i); break;
      case ArrayOpSubtract: z = x - RealAt(b, i); break;
      case ArrayOpMultiply: z = x * RealAt(b, i); break;
      case ArrayOpDivide: z = x / RealAt(b, i); break;
      // An integer exponent goes to IntegerPower. With a real exponent std::pow applies, which
      // gives NaN for a negative base and a fractional exponent.
      default: z = b.valueType == ArrayTypeInt ? IntegerPower(x, b.intValues[i]) : std::pow(x, b.realValues[i]); break;
    }
    r.realValues[i] = z;
  }
  return r;
}

MOX_Array ArrayAdd(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& a, const MOX_Array& b) {
  return ArrayBinaryOp(rc, mc, ArrayOpAdd, a, b);
}

MOX_Array ArraySubtract(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& a, const MOX_Array& b) {
  return ArrayBinaryOp(rc, mc, ArrayOpSubtract, a, b);
}

MOX_Array ArrayElementwiseOp(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& a, const MOX_Array& b,
                             int32_t code) {
  return ArrayBinaryOp(rc, mc, code, a, b);
}

// Keeps the array's type except when an integer array is divided, which gives reals: the element 7
// divided by the scalar 2 becomes 3.5.
MOX_Array ArrayScalarOp(RuntimeContext* rc, MemoryContext* mc, int32_t code, const MOX_Array& a, MOX_int s,
                        int32_t scalarFirst) {
  const bool aInt = a.valueType == ArrayTypeInt;
  const int32_t type = (code == ArrayOpDivide && aInt) ? ArrayTypeReal : a.valueType;
  MOX_Array r = ResultLike(mc, a, type);
  if (code < ArrayOpAdd || code > ArrayOpPower) return r;
  const int32_t count = ArrayElementCount(a);
  int32_t n = ReadableCount(a) < ReadableCount(r) ? ReadableCount(a) : ReadableCount(r);
  // A non-numeric array must skip the loop, whose else branch would write real elements into a
  // result of another type. The report follows after the loop.
  if (!IsNumeric(a.valueType)) n = 0;
  const MOX_real sr = static_cast<MOX_real>(s);
  for (int32_t i = 0; i < n; ++i) {
    if (type == ArrayTypeInt) {
      const MOX_int e = a.intValues[i];
      MOX_int z;
      switch (code) {
        case ArrayOpAdd: z = WrapAdd(s, e); break;
        // The order matters here: with scalar 10 and element 3 the result is 7 when scalarFirst is
        // set and -7 otherwise.
        case ArrayOpSubtract: z = scalarFirst ? WrapSub(s, e) : WrapSub(e, s); break;
        case ArrayOpMultiply: z = WrapMul(s, e); break;
        // Only a power can arrive here: the code range was checked above, and division of an
        // integer array has a real result and takes the other branch.
        default: z = scalarFirst ? IntPower(s, e) : IntPower(e, s); break;
      }
      r.intValues[i] = z;
    } else {
      const MOX_real e = RealAt(a, i);
      MOX_real z;
      switch (code) {
        case ArrayOpAdd: z = sr + e; break;
        case ArrayOpSubtract: z = scalarFirst ? sr - e : e - sr; break;
        case ArrayOpMultiply: z = sr * e; break;
        case ArrayOpDivide: z = scalarFirst ? sr / e : e / sr; break;
        // As the base, the scalar is raised to a real element with std::pow. As the exponent it is
        // an integer, so IntegerPower serves.
        default: z = scalarFirst ? std::pow(sr, e) : IntegerPower(e, s); break;
      }
      r.realValues[i] = z;
    }
  }
  // An empty array of a non-numeric type passes without a report, since there is no element to
  // compute.
  if (count > 0 && !IsNumeric(a.valueType)) RuntimeAssert(0, kScaleMessage, rc);
  return r;
}

MOX_Array ArrayScalarOp(RuntimeContext* rc, MemoryContext* mc, int32_t code, const MOX_Array& a, MOX_real s,
                        int32_t scalarFirst) {
  const bool aInt = a.valueType == ArrayTypeInt;
  const int32_t type = aInt ? ArrayTypeReal : a.valueType;
  MOX_Array r = ResultLike(mc, a, type);
  if (code < ArrayOpAdd || code > ArrayOpPower) return r;
  const int32_t count = ArrayElementCount(a);
  int32_t n = ReadableCount(a) < ReadableCount(r) ? ReadableCount(a) : ReadableCount(r);
  if (!IsNumeric(a.valueType)) n = 0;
  for (int32_t i = 0; i < n; ++i) {
    const MOX_real e = RealAt(a, i);
    MOX_real z;
    switch (code) {
      case ArrayOpAdd: z = e + s; break;
      case ArrayOpSubtract: z = scalarFirst ? s - e : e - s; break;
      case ArrayOpMultiply: z = e * s; break;
      case ArrayOpDivide: z = scalarFirst ? s / e : e / s; break;
      default:
        // With the scalar as base, the elements of an integer array are the exponents, so they are
        // read as integers for IntegerPower rather than through e.
        if (aInt) z = scalarFirst ? IntegerPower(s, a.intValues[i]) : std::pow(e, s);
        else z = scalarFirst ? std::pow(s, e) : std::pow(e, s);
        break;
    }
    r.realValues[i] = z;
  }
  if (count > 0 && !IsNumeric(a.valueType)) RuntimeAssert(0, kScaleMessage, rc);
  return r;
}

MOX_Array ArrayScaleByReal(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& a, MOX_real s) {
  return ArrayScalarOp(rc, mc, ArrayOpMultiply, a, s, 0);
}

// Keeps the array's type, unlike ArrayScaleByReal, which turns an integer array into a real one.
// Integer products wrap around.
MOX_Array ArrayScaleByInt(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& a, MOX_int s) {
  MOX_Array r = ResultLike(mc, a, a.valueType);
  const int32_t n = ReadableCount(a) < ReadableCount(r) ? ReadableCount(a) : ReadableCount(r);
  if (a.valueType == ArrayTypeInt) {
    for (int32_t i = 0; i < n; ++i) r.intValues[i] = WrapMul(s, a.intValues[i]);
  } else if (a.valueType == ArrayTypeReal) {
    for (int32_t i = 0; i < n; ++i) r.realValues[i] = static_cast<MOX_real>(s) * a.realValues[i];
  } else if (ArrayElementCount(a) > 0) {
    RuntimeAssert(0, kScaleMessage, rc);
  }
  return r;
}

namespace {
// Numeric input gives a real result, so integer elements are not truncated: 7 divided by 2 is 3.5.
// Non-numeric input gets a header of its own type and a report if it has elements.
MOX_Array DivideBy(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& a, MOX_real d) {
  if (!IsNumeric(a.valueType)) {
    MOX_Array r = MakeHeader(mc, a.valueType, a.nDims, a.dims);
    if (ArrayElementCount(a) > 0) RuntimeAssert(0, kScaleMessage, rc);
    return r;
  }
  MOX_Array r = ResultLike(mc, a, ArrayTypeReal);
  const int32_t n = ReadableCount(a) < ReadableCount(r) ? ReadableCount(a) : ReadableCount(r);
  for (int32_t i = 0; i < n; ++i) r.realValues[i] = RealAt(a, i) / d;
  return r;
}
}  // namespace

MOX_Array ArrayDivideByInt(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& a, MOX_int d) {
  // The divisor is made real before the call, so both public forms share one loop, and a zero
  // divisor does not cause an integer division by zero.
  return DivideBy(rc, mc, a, static_cast<MOX_real>(d));
}

MOX_Array ArrayDivideByReal(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& a, MOX_real d) {
  return DivideBy(rc, mc, a, d);
}

MOX_Array ArrayNegate(MemoryContext* mc, const MOX_Array& a) {
  MOX_Array r = ArrayLike(mc, a);
  // Non-numeric arrays come back as ArrayLike made them, without a report; there is no
  // RuntimeContext here to pass to one.
  if (!IsNumeric(a.valueType)) return r;
  const int32_t n = ReadableCount(a) < ReadableCount(r) ? ReadableCount(a) : ReadableCount(r);
  for (int32_t i = 0; i < n; ++i) {
    // The smallest integer has no positive counterpart in 32 bits and wraps to itself. Reals use
    // unary minus, which turns 0.0 into -0.0 where 0.0 - x would give 0.0.
    if (a.valueType == ArrayTypeInt) r.intValues[i] = WrapSub(0, a.intValues[i]);
    else r.realValues[i] = -a.realValues[i];
  }
  return r;
}
