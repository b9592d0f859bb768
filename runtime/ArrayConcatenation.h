// Building larger arrays from several: cat along a dimension and the array
// constructor {a, b, ...}.
#pragma once

#include "runtime/Array.h"

// Concatenation along the 1-based dimension k of n arrays, passed as n
// arguments of type MOX_Array*.
MOX_Array ArrayCat(RuntimeContext* rc, MemoryContext* mc, int32_t k, int32_t n, ...);
// {A0, ..., A(n-1)}: a new first dimension of size n; n arguments of type MOX_Array*.
MOX_Array ArrayFromArrays(RuntimeContext* rc, MemoryContext* mc, int32_t n, ...);

// The same with the operands given as an array of pointers.
MOX_Array ArrayCatList(RuntimeContext* rc, MemoryContext* mc, int32_t k, int32_t n, const MOX_Array* const* arrays);
MOX_Array ArrayFromArrayList(RuntimeContext* rc, MemoryContext* mc, int32_t n, const MOX_Array* const* arrays);
