// One-dimensional tables: columns of a matrix interpolated over its first column.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tables/SharedTableCache.h"
#include "tables/SplineCoefficients.h"
#include "tables/TableTypes.h"

struct InterpolationTable1D {
    SharedTableKey* key; // file tables only; owned by the cache entry
    double* data;
    uint64_t rowCount;
    uint64_t colCount;
    uint64_t last;
    int32_t smoothness;
    int32_t extrapolation;
    int32_t source;
    int32_t* columns;
    uint64_t nColumns;
    Spline1D* spline;
    // The segment of the last linear look-up copied out of the matrix, so that
    // the next look-up in it reads this record alone: u(i), u(i+1), the value
    // y(i) of column position keptColumn on segment keptSegment and its rise
    // y(i+1) - y(i) (which the line's formula takes), used while
    // that is `last`, and for an end segment beyond the range when the
    // extrapolation is linear. keptColumn 0: no segment.
    // The column, input (its bits) and value of the last look-up answered from
    // the kept segment; the same column and input again give this value
    // without the formula. Cleared whenever a look-up leaves the kept
    // segment's path, so that it never answers for a segment or hint that has
    // changed since.
    // The record starts kTable1DLineOffset bytes into a cache line: these
    // fields fill the line after the one of rowCount .. spline, so that an
    // answer from the remembered value reads one line and one from the kept
    // segment two.
    uint64_t keptSegment;
    int32_t keptColumn;
    int32_t memoColumn; // 0: nothing kept
    double kept[4];
    uint64_t memoU;
    double memoValue;
};

constexpr size_t kTable1DLineOffset = 48;

InterpolationTable1D* Table1DInit(const char* fileName, const char* tableName, const double* table, uint64_t rowCount,
                                  uint64_t colCount, const int32_t* columns, uint64_t nColumns, int32_t smoothness,
                                  int32_t extrapolation, int32_t verbose);
InterpolationTable1D* Table1DInitCompat(const char* tableName, const char* fileName, const double* table,
                                        uint64_t rowCount, uint64_t colCount, const int32_t* columns,
                                        uint64_t nColumns, int32_t smoothness);
void Table1DClose(InterpolationTable1D* table);
double Table1DGetValue(InterpolationTable1D* table, int32_t column, double u);
double Table1DGetDerivative(InterpolationTable1D* table, int32_t column, double u, double inputRate);
double Table1DGetMinAbscissa(const InterpolationTable1D* table);
double Table1DGetMaxAbscissa(const InterpolationTable1D* table);
double Table1DRead(InterpolationTable1D* table, int32_t reread, int32_t verbose);
int32_t Table1DCheck(InterpolationTable1D* table, const char* tableName, int32_t closeOnError);
