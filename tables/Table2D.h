// Two-dimensional tables: a grid whose first column holds the u1 abscissae and
// whose first row holds the u2 abscissae.
#pragma once

#include <cstdint>

#include "tables/SharedTableCache.h"
#include "tables/SplineCoefficients.h"
#include "tables/TableTypes.h"

struct InterpolationTable2D {
    SharedTableKey* key;
    double* data;
    uint64_t rowCount;
    uint64_t colCount;
    uint64_t lastRow;
    uint64_t lastCol;
    int32_t smoothness;
    int32_t extrapolation;
    int32_t source;
    Spline2D* spline;
    // The cell of the last linear grid look-up copied out of the matrix, so that
    // the next look-up in it reads this record alone: u1(i), u1(i+1), u2(j),
    // u2(j+1), y(i,j), y(i+1,j), y(i,j+1), y(i+1,j+1) of the cell (keptRow,
    // keptCol), used while that is (lastRow, lastCol), then the widths
    // u1(i+1) - u1(i) and u2(j+1) - u2(j) the formula divides by. All zero: no
    // cell.
    uint64_t keptRow;
    uint64_t keptCol;
    double kept[10];
    // The inputs (their bits) and value of the last look-up answered from the
    // kept cell; the same inputs again give this value without the formula.
    // memoU1 kTable2DNoMemo (a NaN, which the kept cell never answers for):
    // nothing remembered. Cleared whenever a look-up leaves the kept cell's
    // path, so that it never answers for a cell or hint that has changed
    // since. The three fill the record's last line alone.
    uint64_t memoU1;
    uint64_t memoU2;
    double memoValue;
};

constexpr uint64_t kTable2DNoMemo = 0x7ff8'0000'0000'2d2dULL;

InterpolationTable2D* Table2DInit(const char* fileName, const char* tableName, const double* table, uint64_t rowCount,
                                  uint64_t colCount, int32_t smoothness, int32_t extrapolation, int32_t verbose);
InterpolationTable2D* Table2DInitCompat(const char* tableName, const char* fileName, const double* table,
                                        uint64_t rowCount, uint64_t colCount, int32_t smoothness);
void Table2DClose(InterpolationTable2D* table);
double Table2DGetValue(InterpolationTable2D* table, double u1, double u2);
double Table2DGetDerivative(InterpolationTable2D* table, double u1, double u2, double inputRate1, double inputRate2);
void Table2DGetMinAbscissa(const InterpolationTable2D* table, double* u);
void Table2DGetMaxAbscissa(const InterpolationTable2D* table, double* u);
double Table2DRead(InterpolationTable2D* table, int32_t reread, int32_t verbose);
int32_t Table2DCheck(InterpolationTable2D* table, const char* tableName, int32_t closeOnError);
