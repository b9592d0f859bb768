// cat along a dimension and the array constructor {a, b, ...}.
#include "runtime/ArrayConcatenation.h"

#include <cstring>

#include "runtime/ArraySupport.h"
#include "runtime/RuntimeAssert.h"

using namespace arraysupport;

namespace {

// Operand pointers of a variadic call: a small list stays on the stack, a longer
// one goes to the character pool, so that no call reaches the platform allocator.
constexpr int32_t kLocalOperands = 16;

// Walks the caller's argument list, so ap is spent afterwards and may only be ended. The result is
// either the caller's own buffer, valid as long as that buffer lives, or pool storage. It is null
// when the pool gives nothing, which AllGiven later turns into an empty result.
const MOX_Array** CollectArrays(MemoryContext* mc, int32_t n, va_list ap, const MOX_Array** local) {
  const MOX_Array** arrays = local;
  if (n > kLocalOperands) {
    // The pool hands out characters, so it is aligned before pointers are stored in it.
    AlignCharPool(mc);
    arrays = reinterpret_cast<const MOX_Array**>(
        MemAllocChar(mc, static_cast<int64_t>(sizeof(MOX_Array*)) * n));
    if (!arrays) return nullptr;
  }
  for (int32_t i = 0; i < n; ++i) arrays[i] = va_arg(ap, MOX_Array*);
  return arrays;
}

// Copies element src of a into element dst of r, converting integers to reals
// for a real result; an element r cannot hold is left alone.
inline void CopyElement(MOX_Array& r, int64_t dst, const MOX_Array& a, int64_t src) {
  switch (r.valueType) {
    case ArrayTypeInt:
      if (a.valueType == ArrayTypeInt) r.intValues[dst] = a.intValues[src];
      break;
    case ArrayTypeReal:
      if (a.valueType == ArrayTypeInt) r.realValues[dst] = static_cast<MOX_real>(a.intValues[src]);
      else if (a.valueType == ArrayTypeReal) r.realValues[dst] = a.realValues[src];
      break;
    case ArrayTypeString:
    case ArrayTypeStringPtr:
      if (IsString(a.valueType)) r.strValues[dst] = a.strValues[src];
      break;
    default:
      break;
  }
}

// Refuses an empty list, a missing list and a null entry alike, so the list functions can
// dereference each operand without testing it again.
bool AllGiven(int32_t n, const MOX_Array* const* arrays) {
  if (n <= 0 || !arrays) return false;
  for (int32_t i = 0; i < n; ++i)
    if (!arrays[i]) return false;
  return true;
}

}  // namespace

MOX_Array ArrayCatList(RuntimeContext* rc, MemoryContext* mc, int32_t k, int32_t n, const MOX_Array* const* arrays) {
  if (!AllGiven(n, arrays)) return EmptyResult(mc, ArrayTypeNone);
  const MOX_Array& a0 = *arrays[0];
  int32_t type = a0.valueType;
  // The scan stops at the first real operand, so integer, real, integer gives real. Without a real
  // operand the type of the last one remains.
  for (int32_t j = 1; j < n && type != ArrayTypeReal; ++j) type = arrays[j]->valueType;

  const int32_t nDims = a0.nDims;
  for (int32_t j = 1; j < n; ++j)
    if (!Check(arrays[j]->nDims == nDims, "ArrayCat : Number of dimensions does not match.", rc))
      return EmptyResult(mc, type);
  // The remaining shape requirements are checked too, so that no loop below
  // can run past an operand.
  if (!Check(a0.dims && k >= 1 && k <= nDims, "ArrayCat : Dimension for concatenation is not valid.", rc))
    return EmptyResult(mc, type);
  for (int32_t j = 1; j < n; ++j) {
    const MOX_Array& a = *arrays[j];
    bool same = a.dims != nullptr;
    // Dimension k, at index k - 1, is the one size that may differ between operands.
    for (int32_t d = 0; same && d < nDims; ++d) same = d == k - 1 || a.dims[d] == a0.dims[d];
    if (!Check(same, "ArrayCat : Sizes of the other dimensions do not match.", rc)) return EmptyResult(mc, type);
  }

  // The sizes start as those of operand 0, so the sum along k begins at operand 1: {2, 2} and {2,
  // 3} with k = 2 give {2, 5}.
  int32_t* sizes = NewDims(mc, nDims, a0.dims);
  for (int32_t j = 1; j < n; ++j) sizes[k - 1] += arrays[j]->dims[k - 1];
  MOX_Array r{};
  r.nDims = nDims;
  r.valueType = type;
  r.dims = sizes;
  GiveStorage(mc, &r, type, ArrayElementCount(r));
  if (ReadableCount(r) == 0) return r;

  // The row-major layout is seen as outer blocks of D slices with inner elements each. For a {2,
  // 5} result and k = 2, outer is 2, D is 5 and inner is 1.
  int64_t outer = 1, inner = 1;
  for (int32_t d = 0; d < k - 1; ++d) outer *= sizes[d];
  for (int32_t d = k; d < nDims; ++d) inner *= sizes[d];
  const int64_t D = sizes[k - 1];
  int64_t offset = 0;
  for (int32_t j = 0; j < n; ++j) {
    const MOX_Array& a = *arrays[j];
    const int64_t sj = a.dims[k - 1];
    // An operand without element storage contributes its positions unfilled.
    if (ReadableCount(a) >= outer * sj * inner) {
      // With operands {2, 2} and {2, 3} and k = 2, the second has offset 2. Its element o = 1, l =
      // 0 is read at 1 * 3 + 0 = 3 and written at 1 * 5 + 2 + 0 = 7.
      for (int64_t o = 0; o < outer; ++o)
        for (int64_t l = 0; l < sj; ++l)
          for (int64_t t = 0; t < inner; ++t) CopyElement(r, (o * D + offset + l) * inner + t, a, (o * sj + l) * inner + t);
    }
    // Advances for a skipped operand too, otherwise the later ones would land in its positions.
    offset += sj;
  }
  return r;
}

MOX_Array ArrayCat(RuntimeContext* rc, MemoryContext* mc, int32_t k, int32_t n, ...) {
  const MOX_Array* local[kLocalOperands];
  va_list ap;
  va_start(ap, n);
  const MOX_Array** arrays = CollectArrays(mc, n, ap, local);
  va_end(ap);
  return ArrayCatList(rc, mc, k, n, arrays);
}

// Stacks equally shaped operands one after another. The first operand fixes type and shape: two
// arrays of shape {3} give {2, 3}, and scalars without dimensions give a vector of size n.
MOX_Array ArrayFromArrayList(RuntimeContext* rc, MemoryContext* mc, int32_t n, const MOX_Array* const* arrays) {
  if (!AllGiven(n, arrays)) return EmptyResult(mc, ArrayTypeNone);
  const MOX_Array& a0 = *arrays[0];
  const int32_t c = ArrayElementCount(a0);
  const int32_t nDims = (a0.nDims > 0 ? a0.nDims : 0) + 1;
  MOX_Array r = MakeHeader(mc, a0.valueType, nDims, nullptr);
  r.dims[0] = n;
  for (int32_t d = 1; d < nDims; ++d) r.dims[d] = a0.dims ? a0.dims[d - 1] : 1;
  const bool ints = a0.valueType == ArrayTypeInt;
  // The product is formed in 64 bits and capped, so a huge request cannot wrap to a small count.
  const int64_t total = static_cast<int64_t>(n) * (c > 0 ? c : 0);
  GiveStorage(mc, &r, ints ? ArrayTypeInt : ArrayTypeReal, total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total));

  for (int32_t i = 0; i < n; ++i) {
    const MOX_Array& a = *arrays[i];
    // A mismatched operand is reported and skipped, while its slot stays reserved and the
    // following operands keep their places.
    if (i > 0 && !Check(SameDims(a, a0) && a.valueType == a0.valueType,
                        "ArrayFromArrays: Arrays needs matching arguments (size, type)", rc))
      continue;
    if (c <= 0) continue;
    const size_t at = static_cast<size_t>(i) * static_cast<size_t>(c);
    if (ints) {
      if (r.intValues && a.intValues) std::memcpy(r.intValues + at, a.intValues, sizeof(MOX_int) * static_cast<size_t>(c));
    } else if (a.valueType == ArrayTypeReal) {
      if (r.realValues && a.realValues)
        std::memcpy(r.realValues + at, a.realValues, sizeof(MOX_real) * static_cast<size_t>(c));
    }
  }
  return r;
}

MOX_Array ArrayFromArrays(RuntimeContext* rc, MemoryContext* mc, int32_t n, ...) {
  const MOX_Array* local[kLocalOperands];
  va_list ap;
  va_start(ap, n);
  const MOX_Array** arrays = CollectArrays(mc, n, ap, local);
  va_end(ap);
  return ArrayFromArrayList(rc, mc, n, arrays);
}
