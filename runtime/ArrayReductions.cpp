// Reductions of whole arrays and array comparison.
#include "runtime/ArrayReductions.h"

#include <cmath>
#include <cstring>

#include "runtime/ArraySupport.h"
#include "runtime/RuntimeAssert.h"

using namespace arraysupport;

namespace {

// Elements of a whose storage of the reduced type (values) is present.
int32_t StoredCount(const MOX_Array& a, const void* values) {
  // The pointer decides here, not valueType: without storage of the wanted type the count is 0, so
  // the loops of the reductions never touch a null pointer.
  const int32_t n = ArrayElementCount(a);
  return values && n > 0 ? n : 0;
}

int32_t IntCount(const MOX_Array& a) { return StoredCount(a, a.intValues); }
int32_t RealCount(const MOX_Array& a) { return StoredCount(a, a.realValues); }

// The largest (or smallest) of n elements; 0 for none.
template <class T>
T Extreme(const T* v, int32_t n, bool largest) {
  // This must come before the read of v[0], since v may be null when n is 0.
  if (n == 0) return T(0);
  T m = v[0];
  for (int32_t i = 1; i < n; ++i)
    if (largest ? v[i] > m : v[i] < m) m = v[i];
  return m;
}

const char* const kScalarMessage = "The argument 1 of function \"scalar\" has to be a simple value.";

}  // namespace

// An empty array has no largest or smallest element; 0 is returned for it.
MOX_int IntArrayMax(const MOX_Array& a) { return Extreme(a.intValues, IntCount(a), true); }

MOX_int IntArrayMin(const MOX_Array& a) { return Extreme(a.intValues, IntCount(a), false); }

MOX_int IntArraySum(const MOX_Array& a) {
  // Adding as unsigned keeps overflow defined, which signed addition would not: 2147483647 + 1
  // comes back as -2147483648. An empty array sums to 0.
  uint32_t s = 0;  // 32-bit wrap-around
  for (int32_t i = 0, n = IntCount(a); i < n; ++i) s += static_cast<uint32_t>(a.intValues[i]);
  return static_cast<MOX_int>(s);
}

MOX_int IntArrayProduct(const MOX_Array& a) {
  // Starts at 1, so an empty array has the product 1. Overflow keeps the low 32 bits: 65536 *
  // 65536 gives 0.
  uint32_t p = 1;
  for (int32_t i = 0, n = IntCount(a); i < n; ++i) p *= static_cast<uint32_t>(a.intValues[i]);
  return static_cast<MOX_int>(p);
}

MOX_int IntArrayScalar(RuntimeContext* rc, const MOX_Array& a) {
  // The test uses the element count of the shape, not the stored count. A wrong shape is therefore
  // reported, while a single element without storage quietly reads as 0.
  if (!Check(ArrayElementCount(a) == 1, kScalarMessage, rc)) return 0;
  return a.intValues ? a.intValues[0] : 0;
}

MOX_real RealArrayMax(const MOX_Array& a) { return Extreme(a.realValues, RealCount(a), true); }

MOX_real RealArrayMin(const MOX_Array& a) { return Extreme(a.realValues, RealCount(a), false); }

MOX_real RealArraySum(const MOX_Array& a) {
  MOX_real s = 0.0;
  for (int32_t i = 0, n = RealCount(a); i < n; ++i) s += a.realValues[i];
  return s;
}

MOX_real RealArrayProduct(const MOX_Array& a) {
  // As in the integer version, 1 is the result for an array without real elements.
  MOX_real p = 1.0;
  for (int32_t i = 0, n = RealCount(a); i < n; ++i) p *= a.realValues[i];
  return p;
}

MOX_real RealArrayScalar(RuntimeContext* rc, const MOX_Array& a) {
  if (!Check(ArrayElementCount(a) == 1, kScalarMessage, rc)) return 0.0;
  return a.realValues ? a.realValues[0] : 0.0;
}

namespace {

bool ElementsEqual(const MOX_Array& a, const MOX_Array& b) {
  if (!SameDims(a, b)) return false;
  const int32_t n = ArrayElementCount(a);
  // Empty arrays of the same shape are equal whatever their types, because this return precedes
  // the tests of the element kind.
  if (n <= 0) return true;
  // Both string types count as one kind, so ArrayTypeString and ArrayTypeStringPtr arrays can be
  // equal.
  const bool aStr = IsString(a.valueType), bStr = IsString(b.valueType);
  if (aStr != bStr) return false;
  // Both operands must really hold the elements being compared.
  if (ReadableCount(a) < n || ReadableCount(b) < n) return false;
  if (aStr) {
    for (int32_t i = 0; i < n; ++i) {
      const MOX_char* x = a.strValues[i];
      const MOX_char* y = b.strValues[i];
      // The same pointer means the same text and also covers two null elements. A null against a
      // text, even an empty one, is unequal.
      if (x == y) continue;
      if (!x || !y || std::strcmp(x, y) != 0) return false;
    }
    return true;
  }
  // Two integer arrays compare exactly, without conversion. A mixed pair goes through RealAt
  // below, so integer 2 equals real 2.0.
  if (a.valueType == ArrayTypeInt && b.valueType == ArrayTypeInt) {
    for (int32_t i = 0; i < n; ++i)
      if (a.intValues[i] != b.intValues[i]) return false;
    return true;
  }
  if (!IsNumeric(a.valueType) || !IsNumeric(b.valueType)) return false;
  for (int32_t i = 0; i < n; ++i)
    if (!(RealAt(a, i) == RealAt(b, i))) return false;  // a NaN is never equal
  return true;
}

}  // namespace

int32_t ArrayCompare(RuntimeContext* rc, const MOX_Array& a, const MOX_Array& b, int32_t code) {
  // The order must follow the enum from CompareGreater on, as the code minus CompareGreater is the
  // index: code 5 picks entry 2, the ">=" message.
  static const char* const kUnsupported[] = {
      "ArrayCompare: Operator \">\" is not supported for arrays.",
      "ArrayCompare: Operator \"<\" is not supported for arrays.",
      "ArrayCompare: Operator \">=\" is not supported for arrays.",
      "ArrayCompare: Operator \"<=\" is not supported for arrays.",
      "ArrayCompare: Operator \"Unknown\" is not supported for arrays.",
  };
  if (code >= CompareGreater && code <= CompareUnknown) {
    RuntimeAssert(0, kUnsupported[code - CompareGreater], rc);
    return 0;
  }
  if (code != CompareEqual && code != CompareNotEqual) return 0;
  const bool equal = ElementsEqual(a, b);
  // Both operators share one test: for CompareNotEqual and unequal arrays the comparison is false
  // == false, which gives 1. Arrays of different shape thus satisfy <> without a report.
  return (code == CompareEqual) == equal ? 1 : 0;
}
