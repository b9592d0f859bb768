// Array assignment, element access by flat position, and casts.
#include "runtime/ArrayAccess.h"

#include <cstring>

#include "runtime/ArraySupport.h"
#include "runtime/RuntimeAssert.h"

using namespace arraysupport;

namespace {

// A position the element storage really has: inside the shape and inside its capacity.
bool ValidPosition(const MOX_Array& a, int32_t position) {
  return position >= 0 && position < ArrayElementCount(a) && position < StorageCapacity(a);
}

// Element storage of the target for the given type, or NULL.
const void* StorageOf(const MOX_Array& a, int32_t valueType) {
  switch (valueType) {
    case ArrayTypeInt: return a.intValues;
    case ArrayTypeReal: return a.realValues;
    case ArrayTypeString:
    case ArrayTypeStringPtr: return a.strValues;
    default: return nullptr;
  }
}

}  // namespace

// Checks first, then takes over shape and type, then copies the elements into the target's own
// storage, so that later writes to the source's elements do not show in a target that had separate
// storage or none. A null target or source makes the call do nothing.
void ArrayAssign(MemoryContext* mc, RuntimeContext* rc, MOX_Array* target, const MOX_Array* source) {
  if (!target || !source) return;
  MOX_Array& t = *target;
  const MOX_Array& s = *source;
  // Every check comes before the target is touched, so that a failed check
  // with asserts switched off leaves the target as it was.
  if (!Check(t.nDims == s.nDims || (!t.dims && s.nDims >= 1), "ArrayAssign: Dimensions must have the same sizes.",
             rc))
    return;
  // An untyped target takes on the source's type. A typed one must already match, because nothing
  // here converts elements; CastArray does that.
  if (!Check(t.valueType == ArrayTypeNone || t.valueType == s.valueType, "ArrayAssign: The value type must be the same.",
             rc))
    return;
  const int32_t count = ArrayElementCount(s);
  const int32_t type = s.valueType;
  // For other types, ArrayTypeStringPtr among them, only shape and type are taken over and the
  // element storage is left alone.
  const bool copiesElements = type == ArrayTypeInt || type == ArrayTypeReal || type == ArrayTypeString;
  // The record carries the size of storage it already has; never write past it.
  if (copiesElements && StorageOf(t, type) != nullptr &&
      !Check(count <= StorageCapacity(t), "ArrayAssign: The target array storage is too small for the source.", rc))
    return;

  t.nDims = s.nDims;
  t.valueType = s.valueType;
  if (!t.dims) t.dims = NewDims(mc, s.nDims, nullptr);
  // Copies of a record share their sizes, so both pointers may be the same block; memmove allows
  // that where memcpy would not.
  if (t.dims && s.dims && s.nDims > 0) std::memmove(t.dims, s.dims, sizeof(int32_t) * static_cast<size_t>(s.nDims));
  if (!copiesElements) return;

  // Storage is requested only when the target has none for this type. Storage it already had has
  // passed the capacity check above.
  if (!StorageOf(t, type)) GiveStorage(mc, &t, type, count);
  if (!StorageOf(t, type)) return;
  // The source may have fewer readable elements than its shape promises. Target elements past that
  // point are not written by the copy below.
  const int32_t readable = ReadableCount(s) < count ? ReadableCount(s) : count;
  switch (type) {
    case ArrayTypeInt:
      if (readable > 0) std::memmove(t.intValues, s.intValues, sizeof(MOX_int) * static_cast<size_t>(readable));
      break;
    case ArrayTypeReal:
      if (readable > 0) std::memmove(t.realValues, s.realValues, sizeof(MOX_real) * static_cast<size_t>(readable));
      break;
    case ArrayTypeString:
      for (int32_t i = 0; i < readable; ++i) {
        const MOX_char* text = s.strValues[i];
        // A null source text leaves the target's element as it is. Equal text is skipped as well,
        // so assigning the same value again and again does not ask the pool for a new copy each
        // time.
        if (!text) continue;
        if (t.strValues[i] && std::strcmp(t.strValues[i], text) == 0) continue;
        t.strValues[i] = CopyText(mc, text);
      }
      break;
    default:
      break;
  }
}

// Adds up each subscript times the product of the sizes of all later dimensions. For sizes 2, 3, 4
// and subscripts 1, 2, 3 the strides are 12, 4 and 1, giving 12 + 8 + 3 = 23. The caller keeps
// each subscript within its size: with sizes 2 and 3, subscripts (0, 4) give 4, which is also the
// position of (1, 1).
int32_t ArrayLinearIndex(const MOX_Array& a, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int64_t sum = 0;
  int32_t p = 1;
  for (const char* f = format; f && *f; ++f) {
    if (*f != 'd') {
      // If the report returns, the character is skipped without reading an argument or moving on
      // to the next dimension.
      RuntimeAssert(0, "Index type is not valid", nullptr);
      continue;
    }
    const int32_t k = va_arg(ap, int32_t);
    int64_t stride = 1;
    // p is the 1-based number of the current subscript and so the 0-based index of the dimension
    // after it. The last subscript finds no later dimension and keeps stride 1.
    for (int32_t q = p; a.dims && q < a.nDims; ++q) stride *= a.dims[q];
    sum += static_cast<int64_t>(k) * stride;
    ++p;
  }
  va_end(ap);
  return static_cast<int32_t>(sum);
}

// The position is not checked here, so the caller must pass one that the storage has. Missing
// storage and types without a conversion yield 0; a string array is reported first.
MOX_int GetIntFromArray(const MOX_Array& a, int32_t position) {
  switch (a.valueType) {
    case ArrayTypeInt: return a.intValues ? a.intValues[position] : 0;
    case ArrayTypeReal: return a.realValues ? IntFromReal(a.realValues[position]) : 0;
    case ArrayTypeString: RuntimeAssert(0, "Can not convert MOX_char to MOX_int", nullptr); return 0;
    default: return 0;
  }
}

MOX_real GetRealFromArray(const MOX_Array& a, int32_t position) {
  switch (a.valueType) {
    case ArrayTypeInt: return a.intValues ? static_cast<MOX_real>(a.intValues[position]) : 0.0;
    case ArrayTypeReal: return a.realValues ? a.realValues[position] : 0.0;
    case ArrayTypeString: RuntimeAssert(0, "Can not convert MOX_char to MOX_real", nullptr); return 0.0;
    default: return 0.0;
  }
}

// Hands out the stored pointer itself, not a copy, so the text lives as long as the array's
// storage.
MOX_char* GetStrFromArray(const MOX_Array& a, int32_t position) {
  switch (a.valueType) {
    case ArrayTypeInt: RuntimeAssert(0, "Can not convert MOX_int to MOX_char*", nullptr); return nullptr;
    case ArrayTypeReal: RuntimeAssert(0, "Can not convert MOX_real MOX_char*", nullptr); return nullptr;
    case ArrayTypeString: return a.strValues ? a.strValues[position] : nullptr;
    default: return nullptr;
  }
}

MOX_int GetIntFromArray2D(const MOX_Array& a, int32_t i, int32_t j) {
  const int32_t k = ArrayLinearIndex(a, "dd", i, j);
  // A negative position or a non-numeric array gives 0 quietly; in particular, a string array does
  // not reach the report in GetIntFromArray.
  if (k < 0 || !IsNumeric(a.valueType)) return 0;
  return GetIntFromArray(a, k);
}

MOX_real GetRealFromArray2D(const MOX_Array& a, int32_t i, int32_t j) {
  const int32_t k = ArrayLinearIndex(a, "dd", i, j);
  if (k < 0 || !IsNumeric(a.valueType)) return 0.0;
  return GetRealFromArray(a, k);
}

// The record is const but its elements are not: they are shared by every copy of the record, so
// the new value shows in all of them. A real array takes the integer converted to real.
void SetIntInArray(RuntimeContext* rc, const MOX_Array& a, int32_t position, MOX_int value) {
  if (!Check(ValidPosition(a, position), "SetIntInArray : index is not valid", rc)) return;
  if (a.valueType == ArrayTypeInt && a.intValues) {
    a.intValues[position] = value;
  } else if (a.valueType == ArrayTypeReal && a.realValues) {
    a.realValues[position] = static_cast<MOX_real>(value);
  } else if (!IsNumeric(a.valueType)) {
    RuntimeAssert(0, "SetIntInArray : value needs compatible array type", rc);
  }
}

void SetRealInArray(RuntimeContext* rc, const MOX_Array& a, int32_t position, MOX_real value) {
  if (!Check(ValidPosition(a, position), "SetRealInArray : index is not valid", rc)) return;
  // Unlike SetIntInArray there is no conversion: an integer array is reported rather than given a
  // rounded value.
  if (a.valueType == ArrayTypeReal) {
    if (a.realValues) a.realValues[position] = value;
  } else {
    RuntimeAssert(0, "SetRealInArray : value needs compatible array type", rc);
  }
}

void SetStrInArray(RuntimeContext* rc, const MOX_Array& a, int32_t position, MOX_char* value) {
  if (!Check(ValidPosition(a, position), "SetStrInArray : index is not valid", rc)) return;
  if (a.valueType == ArrayTypeString) {
    // Stores the pointer without copying the text, so the caller must keep the text alive as long
    // as the array is used.
    if (a.strValues) a.strValues[position] = value;
  } else {
    RuntimeAssert(0, "SetStrInArray : value needs compatible array type", rc);
  }
}

// Builds a new array only for integer to real and real to integer. Strings are refused, and the
// remaining combinations return the source record itself.
MOX_Array CastArray(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& source, int32_t targetType) {
  const int32_t n = ArrayElementCount(source);
  const int32_t readable = ReadableCount(source);
  if (targetType == ArrayTypeInt && source.valueType == ArrayTypeReal) {
    MOX_Array r = MakeArray(mc, ArrayTypeInt, source.nDims, source.dims);
    // Elements the shape promises but the source cannot supply become 0, so the whole result is
    // defined.
    for (int32_t i = 0; r.intValues && i < n; ++i) r.intValues[i] = i < readable ? IntFromReal(source.realValues[i]) : 0;
    return r;
  }
  if (targetType == ArrayTypeReal && source.valueType == ArrayTypeInt) {
    MOX_Array r = MakeArray(mc, ArrayTypeReal, source.nDims, source.dims);
    for (int32_t i = 0; r.realValues && i < n; ++i)
      r.realValues[i] = i < readable ? static_cast<MOX_real>(source.intValues[i]) : 0.0;
    return r;
  }
  // A string target is refused whatever the source type is, even for a source that already holds
  // strings.
  const bool stringCast =
      targetType == ArrayTypeString || (IsNumeric(targetType) && source.valueType == ArrayTypeString);
  if (!Check(!stringCast, "CastArray():Cast string is not supported.", rc)) return EmptyResult(mc, targetType);
  // The returned record shares its storage with the source, so writing to an element of one
  // changes the other.
  return source;
}

int32_t ArrayDimsEqual(const MOX_Array& a, const MOX_Array& b) { return SameDims(a, b) ? 1 : 0; }

// Compares the addresses of the slots, not the pointers stored in them: start + 2 gives 2 when n
// is at least 3. A null start or an address that is no slot gives -1.
int32_t PointerSlotIndex(void* const* start, int32_t n, const void* pointer) {
  for (int32_t i = 0; start && i < n; ++i)
    if (static_cast<const void*>(start + i) == pointer) return i;
  return -1;
}
