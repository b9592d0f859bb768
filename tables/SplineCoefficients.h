// Cubic coefficients of the smooth table interpolants and the segment search.
#pragma once

#include <cstddef>
#include <cstdint>

// 3 * (n - 1) * k doubles: for segment s and selected column c the numbers at
// (s * k + c) * 3 are the cubic, quadratic and linear coefficient.
using Spline1D = double;
// 15 doubles per cell; see AkimaSpline2D for the layout.
using Spline2D = double;

Spline1D* AkimaSpline1D(const double* table, uint64_t rowCount, uint64_t colCount, const int32_t* columns,
                        uint64_t nColumns);
Spline1D* FritschButlandSpline1D(const double* table, uint64_t rowCount, uint64_t colCount, const int32_t* columns,
                                 uint64_t nColumns);
Spline1D* SteffenSpline1D(const double* table, uint64_t rowCount, uint64_t colCount, const int32_t* columns,
                          uint64_t nColumns);

// Grid shape: cell (i, j) at (i * (m2 - 1) + j) * 15 with the coefficient of
// x1^p * x2^q at 4 * (3 - p) + (3 - q) (p = q = 0 is the table value itself).
// One-dimensional shapes: one cell per segment, positions 0..2 as in Spline1D.
Spline2D* AkimaSpline2D(const double* table, uint64_t rowCount, uint64_t colCount);

void FreeSpline1D(Spline1D** spline);
void FreeSpline2D(Spline2D** spline);

// Segment i with x(i) <= u < x(i+1) over the first column of a row-major matrix,
// starting from the hint; n - 2 at or beyond the last abscissa, 0 below the first.
uint64_t FindRowInterval(const double* table, uint64_t rowCount, uint64_t colCount, uint64_t hint, double u);
// The same over consecutive abscissae.
uint64_t FindRowIntervalContiguous(const double* x, uint64_t n, uint64_t hint, double u);
// The same over abscissae that lie `stride` doubles apart.
uint64_t FindIntervalStrided(const double* x, uint64_t stride, uint64_t n, uint64_t hint, double u);
