// Array record storage operations and constructors.
#include <cmath>
#include <cstring>

#include "runtime/Array.h"
#include "runtime/ArraySupport.h"

using namespace arraysupport;

namespace {

// Reads nDims sizes from an argument list into pool storage.
int32_t* DimsFromList(MemoryContext* mc, int32_t nDims, va_list sizes) {
  // Passing no source sizes leaves the entries to be filled from the list below.
  int32_t* dims = NewDims(mc, nDims, nullptr);
  for (int32_t i = 0; i < nDims; ++i) {
    // The argument is taken before dims is tested, so the list is walked the same way with or
    // without storage.
    const int32_t s = va_arg(sizes, int32_t);
    if (dims) dims[i] = s;
  }
  return dims;
}

// Builds the shape only: the value pointers and the capacity stay zero from the initialisation,
// and the caller has to provide element storage before using elements.
MOX_Array ShapeFromList(MemoryContext* mc, int32_t valueType, int32_t nDims, va_list sizes) {
  MOX_Array r{};
  r.nDims = nDims;
  r.valueType = valueType;
  r.dims = DimsFromList(mc, nDims, sizes);
  return r;
}

// The same with element storage of the type for every element.
MOX_Array StoredShapeFromList(MemoryContext* mc, int32_t valueType, int32_t nDims, va_list sizes) {
  MOX_Array r = ShapeFromList(mc, valueType, nDims, sizes);
  // The count is derived from the sizes just read, so the shape has to be complete first. With
  // nDims = 0 it is 1, the storage of a scalar.
  GiveStorage(mc, &r, valueType, ArrayElementCount(r));
  return r;
}

// Takes n sizes from the list and appends lastSize as one more dimension: n = 2 with sizes 3, 4
// and lastSize 5 gives {3, 4, 5}.
MOX_Array HeaderPlusDim(MemoryContext* mc, int32_t valueType, int32_t n, int32_t lastSize, va_list sizes) {
  MOX_Array r = MakeHeader(mc, valueType, n + 1, nullptr);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t s = va_arg(sizes, int32_t);
    if (r.dims) r.dims[i] = s;
  }
  // A negative n would index in front of the sizes.
  if (r.dims && n >= 0) r.dims[n] = lastSize;
  return r;
}

// Element i of the source at position `at` of r (integer or real, the type of
// r), 0 for an element beyond the `available` ones the source can supply.
void CopyOrZero(MOX_Array& r, int32_t at, const MOX_Array& source, int32_t i, int32_t available) {
  // The type of r also selects which pointer of the source is read. A caller whose source may have
  // another type must therefore pass available = 0, as FillWithArray does.
  if (r.valueType == ArrayTypeInt && r.intValues)
    r.intValues[at] = i < available ? source.intValues[i] : 0;
  else if (r.valueType == ArrayTypeReal && r.realValues)
    r.realValues[at] = i < available ? source.realValues[i] : 0.0;
}

// r takes a's integer or real storage (shared, not copied) with its capacity.
void ShareNumericStorage(MOX_Array* r, const MOX_Array& a) {
  // Other types get neither pointer nor capacity, so for them r remains a bare header.
  if (a.valueType == ArrayTypeInt) {
    r->intValues = a.intValues;
    r->capacity = a.capacity;
  } else if (a.valueType == ArrayTypeReal) {
    r->realValues = a.realValues;
    r->capacity = a.capacity;
  }
}

// Repeats the whole source over the leading dimensions given in the list. A source {7, 8, 9} with
// the single size 2 gives shape {2, 3} and the elements 7, 8, 9, 7, 8, 9.
MOX_Array FillWithArray(MemoryContext* mc, int32_t valueType, const MOX_Array& source, int32_t n,
                        va_list sizes) {
  MOX_Array r = HeaderPlusDim(mc, valueType, n, ArrayElementCount(source), sizes);
  const int32_t total = ArrayElementCount(r);
  GiveStorage(mc, &r, valueType, total);
  const int32_t c = ArrayElementCount(source);
  // An empty source gives an empty result; the repetition count needs c > 0.
  if (c <= 0 || total <= 0) return r;
  // Elements are not converted between integer and real: a source of the other type counts as
  // having none available, and the result is filled with zeros.
  const int32_t available = source.valueType == valueType ? ReadableCount(source) : 0;
  // The last dimension is c, so the division is exact unless the count was saturated. It then
  // rounds down, which keeps k * c + i below total.
  const int32_t repeats = total / c;
  for (int32_t k = 0; k < repeats; ++k) {
    for (int32_t i = 0; i < c; ++i) CopyOrZero(r, k * c + i, source, i, available);
  }
  return r;
}

}  // namespace

// Multiplies the sizes, so {2, 3, 4} gives 24. A record without dimensions is a scalar and counts
// as 1. A negative size can make the result negative, which is why callers test for counts of 0 or
// less.
int32_t ArrayElementCount(const MOX_Array& a) {
  if (!a.dims || a.nDims <= 0) return 1;
  int64_t n = 1;
  for (int32_t i = 0; i < a.nDims; ++i) {
    n *= a.dims[i];
    // A zero size wins even after saturation, because the later product still becomes 0.
    if (n == 0) return 0;
    // Products beyond the 32-bit range are the caller's fault; saturate so that
    // the allocation fails instead of wrapping to a small count.
    if (n > INT32_MAX) n = INT32_MAX;
    // Clamping after each factor also keeps the running value within 32 bits, so the next 64-bit
    // multiplication cannot overflow.
    if (n < INT32_MIN) n = INT32_MIN;
  }
  return static_cast<int32_t>(n);
}

// Only detaches the pointers. Nothing is released, and shape, type and capacity stay as they are,
// so other records that share the storage are not affected.
void ClearArrayValues(MOX_Array* a) {
  if (!a) return;
  a->strValues = nullptr;
  a->intValues = nullptr;
  a->realValues = nullptr;
}

// The count n is the caller's responsibility: it is not compared with the dimensions of the
// record.
void AllocateArrayValues(MemoryContext* mc, MOX_Array* a, int32_t valueType, int32_t n) {
  if (!a) return;
  GiveStorage(mc, a, valueType, n);
}

MOX_Array ArrayOfSizes(MemoryContext* mc, int32_t valueType, int32_t nDims, const int32_t* sizes) {
  return MakeArray(mc, valueType, nDims, sizes);
}

// The values come as pointers, one for each element in row-major order, and each is dereferenced,
// so the list must hold as many valid pointers as the product of the sizes.
MOX_Array IntArrayFromValues(MemoryContext* mc, MOX_int** values, int32_t nDims, ...) {
  va_list ap;
  va_start(ap, nDims);
  MOX_Array r = StoredShapeFromList(mc, ArrayTypeInt, nDims, ap);
  va_end(ap);
  const int32_t n = ArrayElementCount(r);
  // Without storage or without a list the loop does not start, and the shape is returned as it is.
  for (int32_t k = 0; r.intValues && values && k < n; ++k) r.intValues[k] = *values[k];
  return r;
}

// The counterpart for reals, with the same demands on the pointer list.
MOX_Array RealArrayFromValues(MemoryContext* mc, MOX_real** values, int32_t nDims, ...) {
  va_list ap;
  va_start(ap, nDims);
  MOX_Array r = StoredShapeFromList(mc, ArrayTypeReal, nDims, ap);
  va_end(ap);
  const int32_t n = ArrayElementCount(r);
  for (int32_t k = 0; r.realValues && values && k < n; ++k) r.realValues[k] = *values[k];
  return r;
}

// The sizes follow nDims as int32_t arguments: nDims = 2 with 3, 4 reserves 12 elements. No
// element value is set here.
MOX_Array IntArrayOfSize(MemoryContext* mc, int32_t nDims, ...) {
  va_list ap;
  va_start(ap, nDims);
  MOX_Array r = StoredShapeFromList(mc, ArrayTypeInt, nDims, ap);
  va_end(ap);
  return r;
}

MOX_Array RealArrayOfSize(MemoryContext* mc, int32_t nDims, ...) {
  va_list ap;
  va_start(ap, nDims);
  MOX_Array r = StoredShapeFromList(mc, ArrayTypeReal, nDims, ap);
  va_end(ap);
  return r;
}

// The caller starts and ends the list. Because it is consumed here, the caller must not read
// further arguments from it afterwards.
MOX_Array IntArrayHeader(MemoryContext* mc, int32_t nDims, va_list sizes) {
  return ShapeFromList(mc, ArrayTypeInt, nDims, sizes);
}

MOX_Array RealArrayHeader(MemoryContext* mc, int32_t nDims, va_list sizes) {
  return ShapeFromList(mc, ArrayTypeReal, nDims, sizes);
}

MOX_Array StrArrayHeader(MemoryContext* mc, int32_t nDims, va_list sizes) {
  return ShapeFromList(mc, ArrayTypeString, nDims, sizes);
}

// The list holds n sizes, while the result has n + 1 dimensions. Element storage is left to the
// caller.
MOX_Array IntArrayHeaderPlusDim(MemoryContext* mc, int32_t n, int32_t lastSize, va_list sizes) {
  return HeaderPlusDim(mc, ArrayTypeInt, n, lastSize, sizes);
}

MOX_Array RealArrayHeaderPlusDim(MemoryContext* mc, int32_t n, int32_t lastSize, va_list sizes) {
  return HeaderPlusDim(mc, ArrayTypeReal, n, lastSize, sizes);
}

// Exactly n values of type MOX_int must follow, since the argument list carries no count or type
// of its own.
MOX_Array IntVector(MemoryContext* mc, int32_t n, ...) {
  MOX_Array r = MakeArray(mc, ArrayTypeInt, 1, &n);
  va_list ap;
  va_start(ap, n);
  for (int32_t i = 0; i < n; ++i) {
    const MOX_int v = va_arg(ap, MOX_int);
    if (r.intValues) r.intValues[i] = v;
  }
  va_end(ap);
  return r;
}

// Variadic arguments are not converted to MOX_real, so a caller has to write 1.0 and not 1.
MOX_Array RealVector(MemoryContext* mc, int32_t n, ...) {
  MOX_Array r = MakeArray(mc, ArrayTypeReal, 1, &n);
  va_list ap;
  va_start(ap, n);
  for (int32_t i = 0; i < n; ++i) {
    const MOX_real v = va_arg(ap, MOX_real);
    if (r.realValues) r.realValues[i] = v;
  }
  va_end(ap);
  return r;
}

// Copies shape and type but no elements. A numeric result has storage of its own, so writing to it
// leaves the source alone; other types get just the header.
MOX_Array ArrayLike(MemoryContext* mc, const MOX_Array& source) {
  MOX_Array r = MakeHeader(mc, source.valueType, source.nDims, source.dims);
  if (IsNumeric(source.valueType)) GiveStorage(mc, &r, source.valueType, ArrayElementCount(source));
  return r;
}

MOX_Array FillIntArray(MemoryContext* mc, MOX_int value, int32_t nDims, ...) {
  va_list ap;
  va_start(ap, nDims);
  MOX_Array r = StoredShapeFromList(mc, ArrayTypeInt, nDims, ap);
  va_end(ap);
  const int32_t n = ArrayElementCount(r);
  for (int32_t i = 0; r.intValues && i < n; ++i) r.intValues[i] = value;
  return r;
}

MOX_Array FillRealArray(MemoryContext* mc, MOX_real value, int32_t nDims, ...) {
  va_list ap;
  va_start(ap, nDims);
  MOX_Array r = StoredShapeFromList(mc, ArrayTypeReal, nDims, ap);
  va_end(ap);
  const int32_t n = ArrayElementCount(r);
  for (int32_t i = 0; r.realValues && i < n; ++i) r.realValues[i] = value;
  return r;
}

// Unlike the numeric fills, the elements here are pointers, so storing the argument itself would
// tie the array to the lifetime of the caller's text.
MOX_Array FillStrArray(MemoryContext* mc, const MOX_char* value, int32_t nDims, ...) {
  va_list ap;
  va_start(ap, nDims);
  MOX_Array r = StoredShapeFromList(mc, ArrayTypeString, nDims, ap);
  va_end(ap);
  const int32_t n = ArrayElementCount(r);
  // Without a text the elements stay as the storage was handed out.
  if (!value) return r;
  for (int32_t i = 0; r.strValues && i < n; ++i) {
    // Every element owns its copy; an element already equal to the value keeps it.
    if (r.strValues[i] == nullptr || std::strcmp(r.strValues[i], value) != 0) r.strValues[i] = CopyText(mc, value);
  }
  return r;
}

MOX_Array FillIntArrayWithArray(MemoryContext* mc, const MOX_Array& source, int32_t n, ...) {
  va_list ap;
  va_start(ap, n);
  MOX_Array r = FillWithArray(mc, ArrayTypeInt, source, n, ap);
  va_end(ap);
  return r;
}

// An integer source is not converted; it yields a real array of zeros in the expected shape.
MOX_Array FillRealArrayWithArray(MemoryContext* mc, const MOX_Array& source, int32_t n, ...) {
  va_list ap;
  va_start(ap, n);
  MOX_Array r = FillWithArray(mc, ArrayTypeReal, source, n, ap);
  va_end(ap);
  return r;
}

// Gives a vector of size 1, not a scalar without dimensions.
MOX_Array IntScalarArray(MemoryContext* mc, MOX_int value) {
  const int32_t one = 1;
  MOX_Array r = MakeArray(mc, ArrayTypeInt, 1, &one);
  if (r.intValues) r.intValues[0] = value;
  return r;
}

MOX_Array RealScalarArray(MemoryContext* mc, MOX_real value) {
  const int32_t one = 1;
  MOX_Array r = MakeArray(mc, ArrayTypeReal, 1, &one);
  if (r.realValues) r.realValues[0] = value;
  return r;
}

namespace {
// With n = 3 the shape is {1, 1, 1}; with n of 0 or less there are no dimensions. Both hold
// exactly one element, so the storage request does not depend on n.
MOX_Array ScalarAsArray(MemoryContext* mc, int32_t valueType, int32_t n) {
  MOX_Array r{};
  r.valueType = valueType;
  r.nDims = n > 0 ? n : 0;
  if (n > 0) {
    r.dims = NewDims(mc, n, nullptr);
    for (int32_t i = 0; r.dims && i < n; ++i) r.dims[i] = 1;
  }
  GiveStorage(mc, &r, valueType, 1);
  return r;
}
}  // namespace

MOX_Array IntScalarAsArray(MemoryContext* mc, MOX_int value, int32_t n) {
  MOX_Array r = ScalarAsArray(mc, ArrayTypeInt, n);
  if (r.intValues) r.intValues[0] = value;
  return r;
}

MOX_Array RealScalarAsArray(MemoryContext* mc, MOX_real value, int32_t n) {
  MOX_Array r = ScalarAsArray(mc, ArrayTypeReal, n);
  if (r.realValues) r.realValues[0] = value;
  return r;
}

// The elements are stored row by row, so for n = 3 the ones are at positions 0, 4 and 8.
MOX_Array IdentityArray(MemoryContext* mc, int32_t n) {
  const int32_t sizes[2] = {n, n};
  MOX_Array r = MakeArray(mc, ArrayTypeInt, 2, sizes);
  for (int32_t i = 0; r.intValues && i < n; ++i)
    for (int32_t j = 0; j < n; ++j) r.intValues[i * n + j] = i == j ? 1 : 0;
  return r;
}

// Turns the sizes into data: an array of shape {2, 3, 4} gives the integer vector {2, 3, 4}. A
// scalar has no sizes and gives a vector of length 0.
MOX_Array SizeArray(MemoryContext* mc, const MOX_Array& a) {
  const int32_t n = a.nDims > 0 ? a.nDims : 0;
  MOX_Array r = MakeArray(mc, ArrayTypeInt, 1, &n);
  for (int32_t i = 0; r.intValues && a.dims && i < n; ++i) r.intValues[i] = a.dims[i];
  return r;
}

// Appends dimensions of size 1, so {3} promoted to n = 3 becomes {3, 1, 1}. The element count does
// not change, which lets the result share the storage of a; writing through one is visible in the
// other.
MOX_Array PromoteArray(MemoryContext* mc, const MOX_Array& a, int32_t n) {
  if (!Check(n >= a.nDims, "Promote operation can not decrease the dimension number.", nullptr))
    return EmptyResult(mc, a.valueType);
  MOX_Array r = MakeHeader(mc, a.valueType, n, nullptr);
  for (int32_t i = 0; r.dims && i < n; ++i) r.dims[i] = (i < a.nDims && a.dims) ? a.dims[i] : 1;
  ShareNumericStorage(&r, a);
  return r;
}

MOX_Array MatrixFromArray(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& a) {
  // A vector of size n becomes a matrix with n rows and one column.
  if (a.nDims == 1) return PromoteArray(mc, a, 2);
  if (a.nDims < 1 || !a.dims) return EmptyResult(mc, a.valueType);  // no shape: not a matrix argument
  const int64_t d1 = a.dims[0], d2 = a.dims[1];
  // Equal counts mean that the sizes beyond the second multiply to 1: {2, 3, 1} passes with 6 = 6,
  // {2, 3, 2} fails with 12 against 6.
  if (!Check(ArrayElementCount(a) == d1 * d2,
             "The higher dimensions (>2) of the argument of the matrix function must be of size 1.", rc))
    return EmptyResult(mc, a.valueType);
  MOX_Array r = MakeHeader(mc, a.valueType, 2, a.dims);
  ShareNumericStorage(&r, a);
  return r;
}

// Flattens in storage order into new storage, so unlike PromoteArray the numeric result is
// independent of a.
MOX_Array VectorFromArray(MemoryContext* mc, const MOX_Array& a) {
  const int32_t n = ArrayElementCount(a);
  MOX_Array r = MakeHeader(mc, a.valueType, 1, &n);
  if (!IsNumeric(a.valueType)) return r;
  GiveStorage(mc, &r, a.valueType, n);
  const int32_t available = ReadableCount(a);
  // Elements the source cannot supply become 0.
  for (int32_t i = 0; i < n; ++i) CopyOrZero(r, i, a, i, available);
  return r;
}

MOX_Array IntRangeArray(RuntimeContext* rc, MemoryContext* mc, MOX_int start, MOX_int step, MOX_int stop) {
  // A zero step would divide by zero in the count below.
  if (!Check(step != 0, "IntRangeArray : range is not valid.", rc)) return EmptyResult(mc, ArrayTypeInt);
  // A range that runs away from stop is empty, not an error.
  if ((step > 0 && start > stop) || (step < 0 && start < stop)) return EmptyResult(mc, ArrayTypeInt);
  // Both parts of the quotient have the same sign here, so truncation rounds down: 1, step 2, stop
  // 6 gives 5 / 2 + 1 = 3 elements, namely 1, 3, 5. The difference needs 64 bits, since it can
  // exceed the 32-bit range.
  const int64_t count64 = (static_cast<int64_t>(stop) - start) / step + 1;
  const int32_t count = count64 > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count64);
  MOX_Array r = MakeArray(mc, ArrayTypeInt, 1, &count);
  for (int32_t i = 0; r.intValues && i < count; ++i)
    r.intValues[i] = static_cast<MOX_int>(start + static_cast<int64_t>(i) * step);
  return r;
}

MOX_Array RealRangeArray(RuntimeContext* rc, MemoryContext* mc, MOX_real start, MOX_real step, MOX_real stop) {
  // A NaN step is let through; it fails the comparisons below and ends with a count of 0.
  if (!Check(step != 0.0 || std::isnan(step), "RealRangeArray : range is not valid.", rc))
    return EmptyResult(mc, ArrayTypeReal);
  if ((step > 0 && start > stop) || (step < 0 && start < stop)) return EmptyResult(mc, ArrayTypeReal);
  const double s = step < 0 ? -1.0 : 1.0;
  const double eps = 2.220446049250313e-16;
  // Widens the interval by a rounding tolerance in the direction of the step. For 0, step 0.1,
  // stop 0.3 the plain quotient is slightly below 3 and would lose the last element; with the
  // tolerance floor gives 3, hence 4 elements.
  double q = s * (std::fabs(start) + std::fabs(stop));
  q = q * eps;
  q = q + (stop - start);
  q = q / step;
  q = std::floor(q);
  // Quotients outside the 32-bit range and NaN give a count of 0 or less.
  int32_t count = 0;
  // The range test comes before the cast because converting a double outside the integer range is
  // undefined.
  if (q >= 0.0 && q < 2147483647.0) count = static_cast<int32_t>(q) + 1;
  else if (q < 0.0 && q > -2147483648.0) count = static_cast<int32_t>(q) + 1;
  MOX_Array r = MakeHeader(mc, ArrayTypeReal, 1, &count);
  if (count <= 0) return r;
  GiveStorage(mc, &r, ArrayTypeReal, count);
  // Each value is computed from its index, so rounding errors do not add up along the range.
  for (int32_t i = 0; r.realValues && i < count; ++i) r.realValues[i] = i * step + start;
  return r;
}

MOX_Array LinspaceArray(RuntimeContext* rc, MemoryContext* mc, MOX_real x1, MOX_real x2, int32_t n) {
  // With n = 1 the division by n - 1 below would have a zero divisor.
  if (!Check(n > 1, "Linspace number of elements have to be greater than 1.", rc))
    return EmptyResult(mc, ArrayTypeReal);
  MOX_Array r = MakeArray(mc, ArrayTypeReal, 1, &n);
  // Both ends are included: 0 to 1 with n = 5 has the spacing 1 / 4 and gives 0, 0.25, 0.5, 0.75,
  // 1.
  for (int32_t i = 0; r.realValues && i < n; ++i) r.realValues[i] = (i * (x2 - x1)) / (n - 1) + x1;
  return r;
}
