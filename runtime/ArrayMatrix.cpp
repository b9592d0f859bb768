// Matrix and vector functions.
#include "runtime/ArrayMatrix.h"

#include <cstring>

#include "runtime/ArraySupport.h"
#include "runtime/RuntimeAssert.h"

using namespace arraysupport;

namespace {

// The test for dims belongs to it, because callers read dims[0] and dims[1] directly once it has
// succeeded.
bool IsMatrix(const MOX_Array& a) { return a.nDims == 2 && a.dims; }
bool IsVector(const MOX_Array& a) { return a.nDims == 1 && a.dims; }

// Element [i, j] of a matrix with c columns: 0 without storage (as the 2-D getters).
inline MOX_real RealIJ(const MOX_Array& a, int64_t i, int64_t j, int64_t c) {
  // The position is computed in 64 bits and narrowed only for the access.
  return RealAt(a, static_cast<int32_t>(i * c + j));
}
inline MOX_int IntIJ(const MOX_Array& a, int64_t i, int64_t j, int64_t c) {
  return IntAt(a, static_cast<int32_t>(i * c + j));
}
// Signed overflow is undefined in C++, so the arithmetic is done unsigned and wraps modulo 2^32:
// 65536 * 65536 added to 5 leaves 5.
inline MOX_int WrapMulAdd(MOX_int acc, MOX_int x, MOX_int y) {
  return static_cast<MOX_int>(static_cast<uint32_t>(acc) + static_cast<uint32_t>(x) * static_cast<uint32_t>(y));
}

// Operands whose storage does not hold their elements are read as zeros.
MOX_Array Readable(const MOX_Array& a) {
  // Only the record is copied. Clearing its value pointers therefore leaves the caller's array
  // intact, while the sizes are still shared with it.
  MOX_Array r = a;
  if (ReadableCount(a) < ArrayElementCount(a)) ClearArrayValues(&r);
  return r;
}

MOX_Array Matrix(MemoryContext* mc, int32_t type, int32_t rows, int32_t cols) {
  const int32_t sizes[2] = {rows, cols};
  return MakeArray(mc, type, 2, sizes);
}

// Anything that is not real counts as integer here, so the result type is numeric for every pair
// of operands.
int32_t NumericResult(const MOX_Array& a, const MOX_Array& b) {
  return (a.valueType == ArrayTypeReal || b.valueType == ArrayTypeReal) ? ArrayTypeReal : ArrayTypeInt;
}

}  // namespace

// Multiplies {n, p} by {p, m} into {n, m}. A real operand on either side makes the result real;
// otherwise the type of B0 decides.
MOX_Array MatrixMultiply(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& A0, const MOX_Array& B0) {
  const int32_t type = A0.valueType == ArrayTypeReal ? ArrayTypeReal : B0.valueType;
  // The order matters: the sizes are compared only after both operands are known to have two of
  // them.
  if (!Check(IsMatrix(A0) && IsMatrix(B0), "Matrix multiply requires that both operands are a matrix", rc) ||
      !Check(B0.dims[0] == A0.dims[1], "Matrix multiply requires that inner dimensions of operands match", rc))
    return EmptyResult(mc, type);
  const MOX_Array A = Readable(A0), B = Readable(B0);
  const int32_t n = A.dims[0], p = A.dims[1], m = B.dims[1];
  const int32_t sizes[2] = {n, m};
  MOX_Array r = MakeNumericArray(mc, type, 2, sizes);
  // A string operand decides a type nothing is computed for.
  if (!IsNumeric(type) || ReadableCount(r) == 0) return r;
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < m; ++j) {
      if (type == ArrayTypeInt) {
        MOX_int s = 0;
        // Row i of A is contiguous, while column j of B is read with a stride of m. With p = 0 the
        // sum stays empty and the element is 0.
        for (int64_t k = 0; k < p; ++k) s = WrapMulAdd(s, IntIJ(B, k, j, m), IntIJ(A, i, k, p));
        r.intValues[i * m + j] = s;
      } else {
        MOX_real d = 0.0;
        for (int64_t k = 0; k < p; ++k) d += RealIJ(B, k, j, m) * RealIJ(A, i, k, p);
        r.realValues[i * m + j] = d;
      }
    }
  return r;
}

// Each result element is the product of one row with the vector, so {2, 3} times a vector of size
// 3 gives a vector of size 2.
MOX_Array MatrixTimesVector(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& A0, const MOX_Array& v0) {
  const int32_t type = A0.valueType == ArrayTypeReal ? ArrayTypeReal : v0.valueType;
  if (!Check(IsMatrix(A0), "Matrix times vector requires that the first operand is a matrix", rc) ||
      !Check(IsVector(v0), "Matrix times vector requires that the second operand is a vector", rc) ||
      !Check(v0.dims[0] == A0.dims[1], "Matrix times vector requires: a1[j,k] a2[k]", rc))
    return EmptyResult(mc, type);
  const MOX_Array A = Readable(A0), v = Readable(v0);
  const int32_t n = A.dims[0], p = A.dims[1];
  MOX_Array r = MakeArray(mc, type, 1, &n);
  // Leaves before the loop when there is nothing to compute or nowhere to store it, since the loop
  // writes to the result without testing its pointer.
  if (!IsNumeric(type) || ReadableCount(r) == 0) return r;
  for (int64_t i = 0; i < n; ++i) {
    if (type == ArrayTypeInt) {
      MOX_int s = 0;
      for (int64_t k = 0; k < p; ++k) s = WrapMulAdd(s, IntIJ(A, i, k, p), IntAt(v, static_cast<int32_t>(k)));
      r.intValues[i] = s;
    } else {
      MOX_real d = 0.0;
      for (int64_t k = 0; k < p; ++k) d += RealAt(v, static_cast<int32_t>(k)) * RealIJ(A, i, k, p);
      r.realValues[i] = d;
    }
  }
  return r;
}

// The vector acts as a row: size 2 times {2, 3} gives a vector of size 3, one element for each
// column.
MOX_Array VectorTimesMatrix(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& v0, const MOX_Array& A0) {
  const int32_t type = v0.valueType == ArrayTypeReal ? ArrayTypeReal : A0.valueType;
  if (!Check(IsVector(v0), "Vector times matrix requires that the first operand is a vector", rc) ||
      !Check(IsMatrix(A0), "Vector times matrix requires that the second operand is a matrix", rc) ||
      !Check(A0.dims[0] == v0.dims[0], "Vector times matrix requires: a1[k] a2[k, j]", rc))
    return EmptyResult(mc, type);
  const MOX_Array A = Readable(A0), v = Readable(v0);
  const int32_t q = v.dims[0], m = A.dims[1];
  MOX_Array r = MakeArray(mc, type, 1, &m);
  if (!IsNumeric(type) || ReadableCount(r) == 0) return r;
  for (int64_t j = 0; j < m; ++j) {
    if (type == ArrayTypeInt) {
      MOX_int s = 0;
      // Walks down column j, which lies at j, m + j, 2 * m + j and so on.
      for (int64_t k = 0; k < q; ++k) s = WrapMulAdd(s, IntIJ(A, k, j, m), IntAt(v, static_cast<int32_t>(k)));
      r.intValues[j] = s;
    } else {
      MOX_real d = 0.0;
      for (int64_t k = 0; k < q; ++k) d += RealIJ(A, k, j, m) * RealAt(v, static_cast<int32_t>(k));
      r.realValues[j] = d;
    }
  }
  return r;
}

// Accumulates in reals even for integer vectors, so unlike the matrix products it does not wrap. A
// failed check gives 0.0, which the value alone does not tell apart from orthogonal vectors.
MOX_real ScalarProduct(RuntimeContext* rc, MemoryContext*, const MOX_Array& a0, const MOX_Array& b0) {
  if (!Check(IsVector(a0), "A scalar product needs a vector as first operand", rc) ||
      !Check(IsVector(b0), "A scalar product needs a vector as second operand", rc) ||
      !Check(SameDims(a0, b0), "A scalar product requires a matching vector size", rc))
    return 0.0;
  if (!IsNumeric(a0.valueType)) return 0.0;
  const MOX_Array a = Readable(a0), b = Readable(b0);
  MOX_real sum = 0.0;
  for (int32_t i = 0; i < a.dims[0]; ++i) sum += RealAt(a, i) * RealAt(b, i);
  return sum;
}

// Swaps the first two dimensions and keeps the others, so {2, 3, 4} becomes {3, 2, 4}.
MOX_Array TransposeArray(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& A0) {
  if (!Check(A0.nDims > 1, "The argument of the transpose function must be at least a matrix.", rc))
    return EmptyResult(mc, A0.valueType);
  if (!A0.dims) {
    MOX_Array r{};
    r.valueType = A0.valueType;
    return r;
  }
  const MOX_Array A = Readable(A0);
  const int64_t d1 = A.dims[0], d2 = A.dims[1];
  // Works on a new list of sizes, because A still shares its own with the caller's array.
  int32_t* sizes = NewDims(mc, A.nDims, A.dims);
  sizes[0] = static_cast<int32_t>(d2);
  sizes[1] = static_cast<int32_t>(d1);
  MOX_Array r{};
  r.nDims = A.nDims;
  r.valueType = A.valueType;
  r.dims = sizes;
  // Other types get the swapped shape without elements.
  if (!IsNumeric(A.valueType)) return r;
  GiveStorage(mc, &r, A.valueType, ArrayElementCount(A));
  // All dimensions after the second form one block that moves as a unit; for a plain matrix it is
  // a single element.
  int64_t block = 1;
  for (int32_t d = 2; d < A.nDims; ++d) block *= A.dims[d];
  if (ReadableCount(r) == 0) return r;
  for (int64_t i = 0; i < d1; ++i)
    for (int64_t j = 0; j < d2; ++j)
      for (int64_t k = 0; k < block; ++k) {
        // For {2, 3} the element i = 1, j = 0 moves from 1 * 3 + 0 = 3 to 0 * 2 + 1 = 1.
        const int64_t to = (j * d1 + i) * block + k, from = (i * d2 + j) * block + k;
        if (A.valueType == ArrayTypeInt) r.intValues[to] = IntAt(A, static_cast<int32_t>(from));
        else r.realValues[to] = RealAt(A, static_cast<int32_t>(from));
      }
  return r;
}

// Goes through a complete transposed copy, since overwriting elements in index order would destroy
// values still to be moved. The storage of A is kept, so records that share it see the new order.
MOX_Array* TransposeArrayInPlace(RuntimeContext* rc, MemoryContext* mc, MOX_Array* A) {
  if (!A) return nullptr;
  // Must run before the sizes of A are changed, because it reads them.
  const MOX_Array t = TransposeArray(rc, mc, *A);
  // In these cases A is returned unchanged.
  if (A->nDims <= 1 || !A->dims || !IsNumeric(A->valueType)) return A;
  A->dims[0] = t.dims[0];
  A->dims[1] = t.dims[1];
  // Swapping two sizes does not alter their product, so the count still matches the transposed
  // copy.
  const size_t n = static_cast<size_t>(ReadableCount(*A));
  if (A->valueType == ArrayTypeInt && t.intValues) std::memcpy(A->intValues, t.intValues, n * sizeof(MOX_int));
  if (A->valueType == ArrayTypeReal && t.realValues) std::memcpy(A->realValues, t.realValues, n * sizeof(MOX_real));
  return A;
}

// Element [i, j] is a[i] * b[j]: {2, 3} and {4, 5, 6} give the rows {8, 10, 12} and {12, 15, 18}.
MOX_Array OuterProduct(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& a0, const MOX_Array& b0) {
  const int32_t type = NumericResult(a0, b0);
  if (!Check(IsVector(a0) && IsVector(b0), "The arguments of the function outerProduct must be vectors.", rc))
    return EmptyResult(mc, type);
  const MOX_Array a = Readable(a0), b = Readable(b0);
  const int32_t n = a.dims[0], m = b.dims[0];
  MOX_Array r = Matrix(mc, type, n, m);
  if (ReadableCount(r) == 0) return r;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < m; ++j) {
      const int64_t at = static_cast<int64_t>(i) * m + j;
      // Starting from 0 turns the multiply-add into a plain product with the same wrapping.
      if (type == ArrayTypeInt) r.intValues[at] = WrapMulAdd(0, IntAt(a, i), IntAt(b, j));
      else r.realValues[at] = RealAt(b, j) * RealAt(a, i);
    }
  return r;
}

// Defined for vectors of size 3 only; if either operand is real, both are read as reals.
MOX_Array CrossProduct(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& a0, const MOX_Array& b0) {
  const int32_t type = NumericResult(a0, b0);
  if (!Check(IsVector(a0) && IsVector(b0), "The arguments of the function cross must be vectors.", rc) ||
      !Check(a0.dims[0] == 3, "The first argument of the function cross must be a 3-vector.", rc) ||
      !Check(b0.dims[0] == 3, "The second argument of the function cross must be a 3-vector.", rc))
    return EmptyResult(mc, type);
  const MOX_Array a = Readable(a0), b = Readable(b0);
  MOX_Array r = type == ArrayTypeInt ? IntArrayOfSize(mc, 1, 3) : RealArrayOfSize(mc, 1, 3);
  if (type == ArrayTypeInt) {
    auto x = [&](int32_t i) { return IntAt(a, i); };
    auto y = [&](int32_t i) { return IntAt(b, i); };
    // Computes p * q - s * t unsigned, so that large integers wrap instead of overflowing.
    auto term = [](MOX_int p, MOX_int q, MOX_int s, MOX_int t) {
      return static_cast<MOX_int>(static_cast<uint32_t>(p) * static_cast<uint32_t>(q) -
                                  static_cast<uint32_t>(s) * static_cast<uint32_t>(t));
    };
    // For {1, 2, 3} and {4, 5, 6} the three lines give 12 - 15 = -3, 12 - 6 = 6 and 5 - 8 = -3.
    r.intValues[0] = term(x(1), y(2), x(2), y(1));
    r.intValues[1] = term(x(2), y(0), x(0), y(2));
    r.intValues[2] = term(x(0), y(1), x(1), y(0));
  } else {
    auto x = [&](int32_t i) { return RealAt(a, i); };
    auto y = [&](int32_t i) { return RealAt(b, i); };
    r.realValues[0] = x(1) * y(2) - x(2) * y(1);
    r.realValues[1] = x(2) * y(0) - x(0) * y(2);
    r.realValues[2] = x(0) * y(1) - x(1) * y(0);
  }
  return r;
}

// Builds the matrix whose product with a vector w equals the cross product of v0 and w. For {1, 2,
// 3} the rows are {0, -3, 2}, {3, 0, -1} and {-2, 1, 0}.
MOX_Array SkewMatrix(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& v0) {
  const int32_t type = v0.valueType == ArrayTypeReal ? ArrayTypeReal : ArrayTypeInt;
  if (!Check(IsVector(v0) && v0.dims[0] == 3, "The argument of the function skew must be a 3-vector.", rc))
    return EmptyResult(mc, type);
  const MOX_Array v = Readable(v0);
  MOX_Array r = Matrix(mc, type, 3, 3);
  if (type == ArrayTypeReal) {
    // Readable may have removed the values, in which case the components count as 0.
    const MOX_real x = v.realValues ? v.realValues[0] : 0.0, y = v.realValues ? v.realValues[1] : 0.0,
                   z = v.realValues ? v.realValues[2] : 0.0;
    const MOX_real e[9] = {0, -z, y, z, 0, -x, -y, x, 0};
    std::memcpy(r.realValues, e, sizeof e);
  } else if (v.valueType == ArrayTypeInt && v.intValues) {
    // Negating in 64 bits is defined even for the smallest 32-bit integer.
    const int64_t x = v.intValues[0], y = v.intValues[1], z = v.intValues[2];
    const int64_t e[9] = {0, -z, y, z, 0, -x, -y, x, 0};
    for (int k = 0; k < 9; ++k) r.intValues[k] = static_cast<MOX_int>(e[k]);
  }
  return r;
}

// Mirrors the upper triangle and ignores what lies below the diagonal: the rows {1, 2} and {3, 4}
// give {1, 2} and {2, 4}.
MOX_Array SymmetricMatrix(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& A0) {
  const int32_t type = A0.valueType == ArrayTypeReal ? ArrayTypeReal : ArrayTypeInt;
  if (!Check(IsMatrix(A0) && A0.dims[0] == A0.dims[1], "Symmetric function needs square matrix.", rc))
    return EmptyResult(mc, type);
  const MOX_Array A = Readable(A0);
  const int32_t n = A.dims[0];
  MOX_Array r = Matrix(mc, type, n, n);
  if (ReadableCount(r) == 0) return r;
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j) {
      // Below the diagonal the indices are exchanged: for n = 2, element [1, 0] is taken from 0 *
      // 2 + 1 = 1, which is [0, 1].
      const int64_t from = j >= i ? i * n + j : j * n + i;
      if (type == ArrayTypeInt) r.intValues[i * n + j] = IntAt(A, static_cast<int32_t>(from));
      else r.realValues[i * n + j] = RealAt(A, static_cast<int32_t>(from));
    }
  return r;
}

namespace {
// The caller fixes the result type; it is not derived from v0. A vector {2, 3} gives the rows {2,
// 0} and {0, 3}.
MOX_Array Diagonal(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& v0, int32_t type) {
  if (!Check(IsVector(v0), "Diagonal operation needs a vector as input.", rc)) return EmptyResult(mc, type);
  const MOX_Array v = Readable(v0);
  const int32_t n = ArrayElementCount(v);
  MOX_Array r = Matrix(mc, type, n, n);
  if (ReadableCount(r) == 0) return r;
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j) {
      const int64_t at = i * n + j;
      if (type == ArrayTypeInt) r.intValues[at] = i == j ? IntAt(v, static_cast<int32_t>(i)) : 0;
      else r.realValues[at] = i == j ? RealAt(v, static_cast<int32_t>(i)) : 0.0;
    }
  return r;
}
}  // namespace

MOX_Array IntDiagonalArray(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& v) {
  return Diagonal(rc, mc, v, ArrayTypeInt);
}

// An integer vector is accepted too, its elements being read as reals.
MOX_Array RealDiagonalArray(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& v) {
  return Diagonal(rc, mc, v, ArrayTypeReal);
}
