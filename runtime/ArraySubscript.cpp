// Subscripted array access.
#include "runtime/ArraySubscript.h"

#include <cstring>

#include "runtime/ArraySupport.h"
#include "runtime/RuntimeAssert.h"

using namespace arraysupport;

namespace {

// Counts the subscripts of a list (without its end); -1 for a code that is not
// a SubscriptKind.
int32_t CountSubscripts(va_list ap) {
  // Each case must consume just the arguments that ReadSubscripts takes for the same kind;
  // otherwise the next value would be taken for a kind code.
  int32_t m = 0;
  for (;;) {
    const int32_t kind = va_arg(ap, int32_t);
    switch (kind) {
      case SubscriptIndex: (void)va_arg(ap, int32_t); break;
      case SubscriptColon: break;
      case SubscriptRange: (void)va_arg(ap, int32_t); (void)va_arg(ap, int32_t); break;
      case SubscriptRangeStep:
        (void)va_arg(ap, int32_t); (void)va_arg(ap, int32_t); (void)va_arg(ap, int32_t);
        break;
      case SubscriptVector: (void)va_arg(ap, MOX_Array*); break;
      case SubscriptEnd: return m;
      // How many values follow an unknown code can't be known, so counting has to stop here.
      default: return -1;
    }
    ++m;
  }
}

// Reads the list into m + 1 descriptors taken from the character pool.
SubscriptDescriptor* ReadSubscripts(MemoryContext* mc, int32_t m, va_list ap) {
  // Descriptors contain pointers, while the character pool may stand at any byte. Nothing may be
  // allocated from that pool between this call and the request below.
  AlignCharPool(mc);
  const size_t bytes = sizeof(SubscriptDescriptor) * static_cast<size_t>(m + 1);
  auto* d = reinterpret_cast<SubscriptDescriptor*>(MemAllocChar(mc, static_cast<int64_t>(bytes)));
  if (!d) return nullptr;
  // Clearing also gives an omitted index vector a defined, empty record.
  std::memset(static_cast<void*>(d), 0, bytes);
  for (int32_t i = 0; i < m; ++i) {
    d[i].kind = va_arg(ap, int32_t);
    switch (d[i].kind) {
      case SubscriptIndex: d[i].range.start = va_arg(ap, int32_t); break;
      case SubscriptRange:
        d[i].range.start = va_arg(ap, int32_t);
        d[i].range.step = 1;
        d[i].range.stop = va_arg(ap, int32_t);
        break;
      case SubscriptRangeStep:
        // The step precedes the stop in the argument list. Separate statements keep the va_arg
        // calls in that order.
        d[i].range.start = va_arg(ap, int32_t);
        d[i].range.step = va_arg(ap, int32_t);
        d[i].range.stop = va_arg(ap, int32_t);
        break;
      case SubscriptVector: {
        const MOX_Array* v = va_arg(ap, MOX_Array*);
        // A null pointer leaves the zeroed record with nDims 0, which IsIntVector later rejects.
        // Otherwise only the record is copied and its elements stay shared with the caller's
        // vector.
        if (v) d[i].vector = *v;
        break;
      }
      default: break;
    }
  }
  d[m].kind = SubscriptEnd;
  return d;
}

// The subscript list that follows in ap; false, after the check's report with
// `invalid`, when the list holds a code that is not a subscript kind.
bool SubscriptsFromList(RuntimeContext* rc, MemoryContext* mc, va_list ap, const char* invalid,
                        const SubscriptDescriptor** subs) {
  // Counting uses up its list, so it runs on a copy and ap still stands at the first subscript for
  // ReadSubscripts.
  va_list count;
  va_copy(count, ap);
  const int32_t m = CountSubscripts(count);
  va_end(count);
  if (!Check(m >= 0, invalid, rc)) return false;
  *subs = ReadSubscripts(mc, m, ap);
  // True only says that the list was well formed. *subs is null when the descriptors could not be
  // allocated, and both descriptor functions test for that.
  return true;
}

// Stops at the first kind outside the five real subscripts. Callers must then check that it is
// SubscriptEnd, to tell a proper end from an invalid code.
int32_t ListLength(const SubscriptDescriptor* d) {
  int32_t m = 0;
  while (d[m].kind >= SubscriptIndex && d[m].kind < SubscriptEnd) ++m;
  return m;
}

bool IsIntVector(const MOX_Array& v) {
  // An empty vector passes without element storage, since no index will be read from it.
  return v.nDims == 1 && v.dims && v.valueType == ArrayTypeInt && (v.dims[0] <= 0 || v.intValues);
}

// Copies one block of elements of the source's kind.
void CopyBlock(const MOX_Array& to, int64_t toPos, const MOX_Array& from, int64_t fromPos, int64_t block,
               int32_t type) {
  const size_t n = static_cast<size_t>(block);
  switch (type) {
    case ArrayTypeInt: std::memcpy(to.intValues + toPos, from.intValues + fromPos, n * sizeof(MOX_int)); break;
    case ArrayTypeReal: std::memcpy(to.realValues + toPos, from.realValues + fromPos, n * sizeof(MOX_real)); break;
    // Only the pointers are copied, so source and destination elements refer to the same texts
    // afterwards.
    case ArrayTypeString: std::memcpy(to.strValues + toPos, from.strValues + fromPos, n * sizeof(MOX_char*)); break;
    default: break;
  }
}

// What stays constant during one Walk. The block is the number of elements in the dimensions after
// the last subscript: with one subscript on a 4 by 5 array it is 5, and each visited position
// stands for a whole row.
struct Selection {
  const SubscriptDescriptor* subs;
  const int32_t* dims;       // sizes of the subscripted array
  const int32_t* valueDims;  // for SetArrayInSubArray: the value's sizes, else NULL
  int64_t block;
};

// Visits every selected position; r counts positions of the compact side, q
// positions of the subscripted side (as the Part's recursion). h is the compact
// side's dimension that the subscript at i walks.
template <class Visit>
void Walk(const Selection& s, int32_t i, int32_t h, int64_t r, int64_t q, Visit&& visit) {
  const SubscriptDescriptor& d = s.subs[i];
  const int64_t si = s.dims ? s.dims[i] : 0;
  switch (d.kind) {
    case SubscriptIndex:
      // A scalar index moves only q; r and h stay, because the compact side has no such dimension.
      // For a[2, 2:3] on a 3 by 4 array q becomes 1 here, then the range gives q = 1 * 4 + 1 = 5
      // and 6, with r = 0 and 1.
      Walk(s, i + 1, h, r, q * si + (d.range.start - 1), visit);
      break;
    case SubscriptColon:
      for (int64_t j = 0; j < si; ++j) Walk(s, i + 1, h + 1, r * si + j, q * si + j, visit);
      break;
    case SubscriptRange:
    case SubscriptRangeStep: {
      // For an assignment the value's size is used, which the checks have already matched to the
      // range. For reading, the formula must agree with the one that sized the result in
      // SubArrayFromDescriptors.
      const int64_t n =
          s.valueDims ? s.valueDims[h] : (static_cast<int64_t>(d.range.stop) - d.range.start) / d.range.step + 1;
      // A negative step works too: start 5, step -2, stop 1 gives three elements at the 0-based
      // offsets 4, 2 and 0.
      for (int64_t j = 0; j < n; ++j)
        Walk(s, i + 1, h + 1, r * n + j, q * si + (d.range.start - 1) + j * d.range.step, visit);
      break;
    }
    case SubscriptVector: {
      // Indices are taken in the order given and may repeat. When assigning, the last value
      // written to a repeated index remains.
      const int64_t L = d.vector.dims[0];
      const int64_t c = s.valueDims ? s.valueDims[h] : L;
      for (int64_t j = 0; j < L; ++j)
        Walk(s, i + 1, h + 1, r * c + j, q * si + (d.vector.intValues[j] - 1), visit);
      break;
    }
    default:
      // All subscripts are used up, so both counts turn into element offsets by scaling with the
      // block.
      visit(r * s.block, q * s.block);
      break;
  }
}

}  // namespace

MOX_Array SubArrayFromDescriptors(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& s,
                                  const SubscriptDescriptor* subs) {
  // The subscripts are checked while the result's sizes are collected; storage is allocated and
  // elements are copied only after all of them have passed. Each failed check ends in an empty
  // array of the source's type.
  const int32_t type = s.valueType;
  if (!subs) return EmptyResult(mc, type);
  const int32_t m = ListLength(subs);
  if (!Check(subs[m].kind == SubscriptEnd, "SubArrayFromArray(): subscript kind is not valid", rc) ||
      !Check((s.dims || s.nDims <= 0) && m <= (s.nDims > 0 ? s.nDims : 0), "SubArrayFromArray(): too many subscripts", rc))
    return EmptyResult(mc, type);
  // Every scalar index removes one dimension from the result: a[2, :] on a matrix is a vector.
  int32_t scalars = 0;
  for (int32_t i = 0; i < m; ++i) scalars += subs[i].kind == SubscriptIndex;
  const int32_t nDims = s.nDims - scalars;
  // The sizes are still unset here. The loops below fill them through out, one for each dimension
  // that remains.
  MOX_Array r = MakeHeader(mc, type, nDims, nullptr);

  int32_t out = 0;
  for (int32_t i = 0; i < m; ++i) {
    const SubscriptDescriptor& d = subs[i];
    const int32_t si = s.dims[i];
    switch (d.kind) {
      case SubscriptIndex:
        if (!Check(d.range.start >= 1 && d.range.start <= si, "SubArrayFromArray(): scalar index out of range", rc))
          return EmptyResult(mc, type);
        break;
      case SubscriptColon:
        r.dims[out++] = si;
        break;
      case SubscriptVector: {
        const MOX_Array& v = d.vector;
        if (!Check(IsIntVector(v), "SubArrayFromArray(): indices have to be a vector", rc)) return EmptyResult(mc, type);
        r.dims[out++] = v.dims[0];
        // All indices are checked now because Walk uses them without a test.
        for (int32_t j = 0; j < v.dims[0]; ++j)
          if (!Check(v.intValues[j] >= 1 && v.intValues[j] <= si, "SubArrayFromArray(): vector index out of range", rc))
            return EmptyResult(mc, type);
        break;
      }
      default: {  // ranges
        const int32_t start = d.range.start, step = d.range.step, stop = d.range.stop;
        if (!Check(step != 0, "SubArrayFromArray(): range is not valid", rc)) return EmptyResult(mc, type);
        // Both ends count, and the division drops a partial last step: 1 to 6 with step 2 gives 5
        // / 2 + 1 = 3 elements, 1, 3 and 5. The 64-bit difference cannot overflow.
        const int64_t n = (static_cast<int64_t>(stop) - start) / step + 1;
        // A count of 0 is allowed, as for 3:2 with step 1, but start and stop must lie within the
        // dimension even then.
        if (!Check(n >= 0, "SubArrayFromArray(): range is not valid", rc) ||
            !Check(start >= 1 && start <= si, "SubArrayFromArray(): start index out of range", rc) ||
            !Check(stop >= 1 && stop <= si, "SubArrayFromArray(): stop index out of range", rc))
          return EmptyResult(mc, type);
        r.dims[out++] = static_cast<int32_t>(n);
        break;
      }
    }
  }
  int64_t block = 1;
  // Dimensions without a subscript keep their size and together form the block that is copied in
  // one go.
  for (int32_t i = m; i < s.nDims; ++i) {
    r.dims[out++] = s.dims[i];
    block *= s.dims[i];
  }
  const int32_t count = ArrayElementCount(r);
  // Needs the complete sizes, since the element count is computed from them.
  GiveStorage(mc, &r, type, count);
  // A source without its elements leaves the result's elements unset.
  if (count <= 0 || block <= 0 || ReadableCount(r) < count || ReadableCount(s) < ArrayElementCount(s)) return r;
  // No value sizes are given, so Walk derives the lengths from the subscripts themselves.
  const Selection sel{subs, s.dims, nullptr, block};
  Walk(sel, 0, 0, 0, 0, [&](int64_t rPos, int64_t qPos) { CopyBlock(r, rPos, s, qPos, block, type); });
  return r;
}

void SetArrayInSubArrayDescriptors(RuntimeContext* rc, const MOX_Array& b, const MOX_Array& a,
                                   const SubscriptDescriptor* subs) {
  if (!subs) return;
  // Here b is the value and a the target. Its record is const, but its elements are written
  // through the record's pointers. All checks come before the first write, so a failed one leaves
  // the target unchanged.
  const int32_t m = ListLength(subs);
  if (!Check(subs[m].kind == SubscriptEnd, "SetArrayInSubArray(): subscript kind is not valid", rc)) return;
  // The value's dimension that belongs to the current subscript. It does not advance for a scalar
  // index, which has no counterpart in the value.
  int32_t h = 0;
  for (int32_t i = 0; i < m; ++i) {
    const SubscriptDescriptor& d = subs[i];
    // These flags guard the reads of a.dims[i] and b.dims[h], as there may be more subscripts than
    // dimensions on either side.
    const bool inTarget = a.dims && i < a.nDims;
    const bool inValue = b.dims && h < b.nDims;
    const int32_t ai = inTarget ? a.dims[i] : 0;
    switch (d.kind) {
      case SubscriptIndex:
        if (!Check(inTarget, "SetArrayInSubArray(): Error (Index)", rc) ||
            !Check(d.range.start >= 1 && d.range.start <= ai, "SetArrayInSubArray(): scalar index out of range", rc))
          return;
        break;
      case SubscriptColon:
        if (!Check(inTarget, "SetArrayInSubArray(): Error (:)", rc) || !Check(inValue, "SetArrayInSubArray(): Error (:)", rc) ||
            !Check(b.dims[h] == ai, "SetArrayInSubArray(): Error (:) sizes don't match", rc))
          return;
        ++h;
        break;
      case SubscriptVector: {
        const MOX_Array& v = d.vector;
        if (!Check(inTarget, "SetArrayInSubArray(): Error (Vector)", rc) ||
            !Check(inValue, "SetArrayInSubArray(): Error (Vector)", rc) ||
            !Check(IsIntVector(v), "SetArrayInSubArray(): indices have to be a vector", rc))
          return;
        for (int32_t j = 0; j < v.dims[0]; ++j)
          if (!Check(v.intValues[j] >= 1 && v.intValues[j] <= ai, "SetArrayInSubArray(): vector index out of bounds", rc))
            return;
        // Reading more value elements than that dimension holds would run past them.
        if (!Check(v.dims[0] == b.dims[h], "SetArrayInSubArray(): Error (Vector) sizes don't match", rc)) return;
        ++h;
        break;
      }
      default: {  // ranges
        const int32_t start = d.range.start, step = d.range.step, stop = d.range.stop;
        if (!Check(step != 0, "SetArrayInSubArray(): Error (range)", rc)) return;
        // Equals (stop - start) / step + 1 whenever the step divides evenly, and for 1 to 6 with
        // step 2 it also gives 7 / 2 = 3. The 64-bit operand keeps the sum from overflowing.
        int64_t n = (static_cast<int64_t>(step) + stop - start) / step;
        if (!Check(inTarget, "SetArrayInSubArray(): Error (range)", rc) ||
            !Check(inValue, "SetArrayInSubArray(): Error (range)", rc))
          return;
        // Bounds matter only when something is selected. An empty range such as 1:0 passes,
        // provided the value has size 0 in that dimension.
        if (n > 0) {
          if (!Check(start >= 1 && start <= ai, "SetArrayInSubArray(): start index out of range", rc) ||
              !Check(stop >= 1 && stop <= ai, "SetArrayInSubArray(): stop index out of range", rc))
            return;
        } else {
          n = 0;
        }
        if (!Check(b.dims[h] == n, "SetArrayInSubArray(): Error (range) sizes don't match", rc)) return;
        ++h;
        break;
      }
    }
  }
  // What remains of the value must match the target's unsubscripted dimensions. For a 3 by 4 by 5
  // target with an index and a colon, m is 2 and h is 1, so a 4 by 5 value leaves one dimension on
  // each side.
  const int32_t bRest = (b.nDims > 0 ? b.nDims : 0) - h;
  if (!Check(bRest == (a.nDims > 0 ? a.nDims : 0) - m, "SetArrayInSubArray(): unequal number of dimensions", rc))
    return;
  int64_t block = 1;
  for (int32_t t = 0; t < bRest; ++t) {
    if (!Check(b.dims[h + t] == a.dims[m + t], "SetArrayInSubArray(): subscripting error", rc)) return;
    block *= b.dims[h + t];
  }
  // Both sides must hold the elements of the value's kind that the walk touches.
  const int32_t type = b.valueType;
  // A copy of the record with the value's type, so that ReadableCount looks at the target's
  // storage of that kind. Elements are not converted; if the target lacks such storage, nothing is
  // written.
  MOX_Array target = a;
  target.valueType = type;
  if (block <= 0 || ReadableCount(b) < ArrayElementCount(b) || ReadableCount(target) < ArrayElementCount(a)) return;
  // Passing b.dims makes Walk take the lengths of ranges and vectors from the value.
  const Selection sel{subs, a.dims, b.dims, block};
  // The walk's compact side is the value, the subscripted side the target.
  Walk(sel, 0, 0, 0, 0, [&](int64_t qValue, int64_t pTarget) { CopyBlock(a, pTarget, b, qValue, block, type); });
}

MOX_Array SubArrayFromArray(RuntimeContext* rc, MemoryContext* mc, MOX_Array source, ...) {
  va_list ap;
  // The source is a by-value parameter because va_start must not be given a reference as the last
  // named parameter.
  va_start(ap, source);
  const SubscriptDescriptor* subs = nullptr;
  const bool valid = SubscriptsFromList(rc, mc, ap, "SubArrayFromArray(): subscript kind is not valid", &subs);
  va_end(ap);
  // Reached when the assert for an invalid list returns; the caller still gets a usable empty
  // array.
  if (!valid) return EmptyResult(mc, source.valueType);
  return SubArrayFromDescriptors(rc, mc, source, subs);
}

void SetArrayInSubArray(RuntimeContext* rc, MemoryContext* mc, MOX_Array value, MOX_Array target, ...) {
  va_list ap;
  // The memory context serves only to hold the descriptors. The elements go into storage that the
  // target already has.
  va_start(ap, target);
  const SubscriptDescriptor* subs = nullptr;
  const bool valid = SubscriptsFromList(rc, mc, ap, "SetArrayInSubArray(): subscript kind is not valid", &subs);
  va_end(ap);
  if (!valid) return;
  SetArrayInSubArrayDescriptors(rc, value, target, subs);
}
