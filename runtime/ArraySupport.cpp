/*
 * Builds array records and their storage from the pools of a MemoryContext and provides the checks
 * and conversions shared by the array operations. A record is made in two steps: the header with
 * its sizes first, then element storage whose length is computed from those sizes. Text and string
 * pointers both come from the character pool, so pointers need an alignment step before they are
 * allocated. Failed checks are reported through RuntimeAssert, and callers must handle its return.
 */
#include "runtime/ArraySupport.h"

#include <cmath>
#include <cstring>

#include "runtime/RuntimeAssert.h"

namespace arraysupport {

bool Check(bool condition, const char* message, RuntimeContext* rc) {
  if (!condition) RuntimeAssert(0, message, rc);
  return condition;
}

int32_t* NewDims(MemoryContext* mc, int32_t nDims, const int32_t* src) {
  // Without src the sizes stay unset and the caller must fill them before counting elements.
  int32_t* dims = MemAllocInt(mc, nDims > 0 ? nDims : 0);
  if (dims && src && nDims > 0) std::memcpy(dims, src, sizeof(int32_t) * static_cast<size_t>(nDims));
  return dims;
}

void AlignCharPool(MemoryContext* mc) {
  // A request of 0 characters hands out the current top without moving it.
  MOX_char* top = MemAllocChar(mc, -1);
  if (!top) return;
  const uintptr_t misalign = reinterpret_cast<uintptr_t>(top) % 8;
  // The pool adds a terminator to each request, hence the - 1. With the top 3 bytes past a
  // boundary, 4 characters plus the terminator move it by the missing 5.
  if (misalign != 0) MemAllocChar(mc, static_cast<int32_t>(8 - misalign) - 1);
}

MOX_char** AllocStrPointers(MemoryContext* mc, int32_t n) {
  if (n < 0) n = 0;
  AlignCharPool(mc);
  MOX_char** p = MemAllocCharPtr(mc, n);
  // After a release to a mark the pool hands out old bytes; the operations
  // inspect element pointers, so they must start cleared.
  if (p && n > 0) std::memset(p, 0, sizeof(MOX_char*) * static_cast<size_t>(n));
  return p;
}

MOX_char* AllocText(MemoryContext* mc, int32_t n) {
  MOX_char* t = MemAllocChar(mc, n < 0 ? 0 : n);
  if (t) t[0] = '\0';
  return t;
}

MOX_char* CopyText(MemoryContext* mc, const MOX_char* text) {
  // The text must not be null. The terminator is not part of the requested length, but it is
  // copied.
  const size_t len = std::strlen(text);
  MOX_char* t = MemAllocChar(mc, static_cast<int32_t>(len));
  if (t) std::memcpy(t, text, len + 1);
  return t;
}

void GiveStorage(MemoryContext* mc, MOX_Array* a, int32_t valueType, int32_t n) {
  if (n < 0) n = 0;
  switch (valueType) {
    case ArrayTypeInt:
      a->intValues = MemAllocInt(mc, n);
      // The capacity follows the allocation, so a failed one leaves 0.
      a->capacity = a->intValues ? n : 0;
      break;
    case ArrayTypeReal:
      a->realValues = MemAllocReal(mc, n);
      a->capacity = a->realValues ? n : 0;
      break;
    case ArrayTypeString:
    case ArrayTypeStringPtr:
      a->strValues = AllocStrPointers(mc, n);
      a->capacity = a->strValues ? n : 0;
      break;
    default:
      break;
  }
}

MOX_Array MakeHeader(MemoryContext* mc, int32_t valueType, int32_t nDims, const int32_t* sizes) {
  // Value initialisation leaves the element pointers null and the capacity 0 until GiveStorage
  // runs.
  MOX_Array r{};
  r.nDims = nDims;
  r.valueType = valueType;
  r.dims = NewDims(mc, nDims, sizes);
  return r;
}

MOX_Array MakeArray(MemoryContext* mc, int32_t valueType, int32_t nDims, const int32_t* sizes) {
  MOX_Array r = MakeHeader(mc, valueType, nDims, sizes);
  // The count is read from the record's dims, so sizes must be given here; a caller that fills
  // them later uses MakeHeader and GiveStorage.
  GiveStorage(mc, &r, valueType, ArrayElementCount(r));
  return r;
}

MOX_Array MakeNumericArray(MemoryContext* mc, int32_t valueType, int32_t nDims, const int32_t* sizes) {
  MOX_Array r = MakeHeader(mc, valueType, nDims, sizes);
  if (IsNumeric(valueType)) GiveStorage(mc, &r, valueType, ArrayElementCount(r));
  return r;
}

MOX_Array EmptyResult(MemoryContext* mc, int32_t valueType) {
  MOX_Array r = MakeHeader(mc, valueType, 1, nullptr);
  if (r.dims) r.dims[0] = 0;
  return r;
}

MOX_int IntFromReal(MOX_real x) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it, as for
  // values out of range.
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<MOX_int>(x);
}

int32_t ReadableCount(const MOX_Array& a) {
  // Only the pointer that belongs to valueType counts; storage of another kind does not make the
  // elements readable.
  const int32_t n = ArrayElementCount(a);
  bool has = false;
  switch (a.valueType) {
    case ArrayTypeInt: has = a.intValues != nullptr; break;
    case ArrayTypeReal: has = a.realValues != nullptr; break;
    case ArrayTypeString:
    case ArrayTypeStringPtr: has = a.strValues != nullptr; break;
    default: break;
  }
  return has && n > 0 ? n : 0;
}

bool SameDims(const MOX_Array& a, const MOX_Array& b) {
  // Records without sizes never match, not even each other.
  if (a.nDims != b.nDims || !a.dims || !b.dims) return false;
  for (int32_t i = 0; i < a.nDims; ++i)
    if (a.dims[i] != b.dims[i]) return false;
  return true;
}

}  // namespace arraysupport
