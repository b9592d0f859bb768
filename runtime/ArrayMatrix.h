// Matrix and vector functions: products, transpose, outer and cross product,
// skew, symmetric and diagonal matrices. Matrices are two-dimensional arrays
// (rows first), vectors one-dimensional.
#pragma once

#include "runtime/Array.h"

// Declares the linear algebra on MOX_Array records. Operands are passed by const reference and
// results come back as records returned by value, with two exceptions: ScalarProduct yields a
// plain MOX_real, and TransposeArrayInPlace takes a pointer to a record that may be changed and
// returns a pointer. Each operation also receives the runtime context and the memory context.
// Diagonal matrices have separate integer and real entry points.
MOX_Array MatrixMultiply(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& A, const MOX_Array& B);
MOX_Array MatrixTimesVector(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& A, const MOX_Array& v);
MOX_Array VectorTimesMatrix(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& v, const MOX_Array& A);
MOX_real ScalarProduct(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& a, const MOX_Array& b);
MOX_Array TransposeArray(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& A);
MOX_Array* TransposeArrayInPlace(RuntimeContext* rc, MemoryContext* mc, MOX_Array* A);
MOX_Array OuterProduct(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& a, const MOX_Array& b);
MOX_Array CrossProduct(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& a, const MOX_Array& b);
MOX_Array SkewMatrix(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& v);
MOX_Array SymmetricMatrix(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& A);
MOX_Array IntDiagonalArray(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& v);
MOX_Array RealDiagonalArray(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& v);
