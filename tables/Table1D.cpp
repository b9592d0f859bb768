#include "tables/Table1D.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "runtime/ModelicaUtilities.h"
#include "tables/AxisInterpolation.h"
#include "tables/TableCommon.h"

namespace {

void FreeTable(InterpolationTable1D* t)
{
    ReleaseTableData(t->source, t->key, t->data);
    std::free(t->columns);
    std::free(t->spline);
    FreeTableRecord(t, kTable1DLineOffset);
}

// The short paths' fields in two lines: rowCount .. spline in one, ours in the next.
static_assert((kTable1DLineOffset + offsetof(InterpolationTable1D, rowCount)) % kTableLineSize == 0);
static_assert(offsetof(InterpolationTable1D, keptSegment) - offsetof(InterpolationTable1D, rowCount) ==
              kTableLineSize);
static_assert(sizeof(InterpolationTable1D) - offsetof(InterpolationTable1D, keptSegment) == kTableLineSize);

// The construction checks; false with the error text when one fails.
bool Check1D(const char* name, const double* data, uint64_t rows, uint64_t cols, const int32_t* columns,
             uint64_t nColumns, TableOrigin origin, CheckMessage* m)
{
    const char* n = PrintedTableName(name);
    if (rows < 1 || cols < 2) {
        return FormatCheck(m,
                           "Table matrix \"%s(%lu,%lu)\" does not have appropriate dimensions for "
                           "1D-interpolation.\n",
                           n, Count32(rows), Count32(cols));
    }
    if (!CheckColumnIndices(n, rows, cols, columns, nColumns, m)) {
        return false;
    }
    if (data == nullptr) {
        return true;
    }
    return CheckFiniteData(n, data, rows, cols, origin, m) &&
           CheckFirstColumnIncreasing(n, data, rows, cols, 0, true, m);
}

bool PrepareSmoothness(InterpolationTable1D* t)
{
    return PrepareSpline1D(&t->smoothness, &t->spline, t->data, t->rowCount, t->colCount, t->columns, t->nColumns);
}

AxisView ColumnView(const InterpolationTable1D* t, int32_t column)
{
    const auto pos = static_cast<uint64_t>(column - 1);
    const auto c = static_cast<uint64_t>(t->columns[pos] - 1);
    AxisView a{};
    a.x = t->data;
    a.xStride = t->colCount;
    a.y = t->data + c;
    a.yStride = t->colCount;
    a.n = t->rowCount;
    a.coef = t->spline != nullptr ? t->spline + pos * 3 : nullptr;
    a.coefStride = 3 * t->nColumns;
    return a;
}

struct ReadCheckContext {
    InterpolationTable1D* table;
    const char* name;
};

bool CheckReread(void* context, const double* data, uint64_t rows, uint64_t cols, char* message, size_t size)
{
    auto* ctx = static_cast<ReadCheckContext*>(context);
    CheckMessage m;
    if (Check1D(ctx->name, data, rows, cols, ctx->table->columns, ctx->table->nColumns,
                OriginOf(ctx->table->source, ctx->table->key), &m)) {
        return true;
    }
    return ReportCheck(m, message, size);
}

} // namespace

InterpolationTable1D* Table1DInit(const char* fileName, const char* tableName, const double* table, uint64_t rowCount,
                                  uint64_t colCount, const int32_t* columns, uint64_t nColumns, int32_t smoothness,
                                  int32_t extrapolation, int32_t verbose)
{
    auto* t = NewTable<InterpolationTable1D>(fileName, tableName, table, rowCount, colCount, 1, verbose,
                                             kTable1DLineOffset);
    t->smoothness = smoothness;
    t->extrapolation = extrapolation;
    if (!CopyColumnList(columns, nColumns, &t->columns)) {
        FreeTable(t);
        ModelicaError("Memory allocation error\n");
    }
    t->nColumns = nColumns;
    CheckMessage m;
    if (!Check1D(tableName, t->data, t->rowCount, t->colCount, t->columns, t->nColumns, OriginOf(t->source, t->key),
                 &m) ||
        !CheckHasData(tableName, t->data, t->rowCount, t->colCount, &m)) {
        FreeTable(t);
        ModelicaError(m.text);
    }
    if (!PrepareSmoothness(t)) {
        FreeTable(t);
        ModelicaError("Memory allocation error\n");
    }
    return t;
}

InterpolationTable1D* Table1DInitCompat(const char* tableName, const char* fileName, const double* table,
                                        uint64_t rowCount, uint64_t colCount, const int32_t* columns,
                                        uint64_t nColumns, int32_t smoothness)
{
    return Table1DInit(fileName, tableName, table, rowCount, colCount, columns, nColumns, smoothness,
                       ExtrapolateLinear, 1);
}

void Table1DClose(InterpolationTable1D* table)
{
    if (table != nullptr) {
        FreeTable(table);
    }
}

namespace {

// The value of a look-up answered from the kept segment, remembered with its
// column and input.
inline double Remember(InterpolationTable1D* t, int32_t column, uint64_t bits, double value)
{
    t->memoColumn = column;
    t->memoU = bits;
    t->memoValue = value;
    return value;
}

// The line through the kept segment at u: SegmentLineValue with the rise
// y(i+1) - y(i) taken from the copy.
inline double KeptSegmentValue(const double* k, double u) { return k[2] + (u - k[0]) * k[3] / (k[1] - k[0]); }

// Linear and in the kept segment, or beyond the end segment that is kept when
// the extrapolation is linear: one line through its two rows (the line the
// general path draws there too). Quiet comparisons: a NaN fails them all
// without raising invalid when the traps are on.
inline bool InKeptSegment(const InterpolationTable1D* t, int32_t column, double u)
{
    const double* k = t->kept;
    return t->keptColumn == column &&
           ((t->keptSegment == t->last && std::islessequal(k[0], u) && std::isless(u, k[1])) ||
            (t->extrapolation == ExtrapolateLinear &&
             ((t->keptSegment == 0 && std::isless(u, k[0])) ||
              (t->keptSegment + 2 == t->rowCount && std::isgreater(u, k[1])))));
}

// Everything but the remembered value and the kept segment.
[[gnu::noinline]] double LookUpGeneral(InterpolationTable1D* t, int32_t column, double u, uint64_t bits)
{
    if (t->data == nullptr || t->columns == nullptr) {
        return 0.0;
    }
    if (t->rowCount == 1) {
        return t->data[t->columns[column - 1] - 1];
    }
    // Column 0 matches "no segment kept": the test the short path left to here.
    const double* k = t->kept;
    if (column == 0 && InKeptSegment(t, column, u)) {
        return Remember(t, column, bits, KeptSegmentValue(k, u));
    }
    const uint64_t n = t->rowCount;
    const uint64_t cols = t->colCount;
    const bool linearBeyond = t->extrapolation == ExtrapolateLinear;
    if (t->smoothness == SmoothLinear) {
        uint64_t s = n; // the segment to keep, none yet
        if (HintHolds(t->data, cols, n, t->last, u)) {
            s = t->last;
        } else if (linearBeyond && std::isless(u, t->data[0])) {
            s = 0;
        } else if (linearBeyond && std::isgreater(u, t->data[(n - 1) * cols])) {
            s = n - 2;
        }
        if (s < n) {
            const double* r0 = t->data + s * cols;
            const double* r1 = r0 + cols;
            const auto c = static_cast<uint64_t>(t->columns[column - 1] - 1);
            t->kept[0] = r0[0];
            t->kept[1] = r1[0];
            t->kept[2] = r0[c];
            t->kept[3] = r1[c] - r0[c];
            t->keptSegment = s;
            t->keptColumn = column;
            return Remember(t, column, bits, KeptSegmentValue(k, u));
        }
    }
    // The general path may move the hint: what was remembered no longer
    // stands for the kept segment's path.
    t->memoColumn = 0;
    return AxisValue(ColumnView(t, column), t->smoothness, t->extrapolation, u, &t->last, kTable1DTexts);
}

} // namespace

double Table1DGetValue(InterpolationTable1D* t, int32_t column, double u)
{
    if (t == nullptr) {
        return 0.0;
    }
    // (A value is remembered only for a table with data, columns and two rows
    // or more.)
    const uint64_t bits = std::bit_cast<uint64_t>(u);
    if (t->memoColumn == column && bits == t->memoU) {
        return t->memoValue;
    }
    // A segment is kept only for a table with data, columns, two rows or more
    // and linear smoothness, none of which changes until a re-read drops it:
    // the kept segment answers before those are read (in the record's other
    // lines). Column 0, which matches "no segment kept", takes the checks.
    if (column != 0 && InKeptSegment(t, column, u)) {
        const double* k = t->kept;
        return Remember(t, column, bits, KeptSegmentValue(k, u));
    }
    return LookUpGeneral(t, column, u, bits);
}

double Table1DGetDerivative(InterpolationTable1D* t, int32_t column, double u, double inputRate)
{
    if (t == nullptr || t->data == nullptr || t->columns == nullptr || t->rowCount < 2) {
        return 0.0;
    }
    t->memoColumn = 0; // the search below may move the hint
    return AxisDerivative(ColumnView(t, column), t->smoothness, t->extrapolation, u, &t->last, kTable1DTexts) *
           inputRate;
}

double Table1DGetMinAbscissa(const InterpolationTable1D* t)
{
    return (t == nullptr || t->data == nullptr) ? 0.0 : t->data[0];
}

double Table1DGetMaxAbscissa(const InterpolationTable1D* t)
{
    return (t == nullptr || t->data == nullptr) ? 0.0 : t->data[(t->rowCount - 1) * t->colCount];
}

double Table1DRead(InterpolationTable1D* t, int32_t reread, int32_t verbose)
{
    if (t == nullptr || t->source != TableFromFile || t->key == nullptr || (reread != 1 && t->data != nullptr)) {
        return 1.0;
    }
    const char* tableName = SharedTableKeyTableName(t->key);
    ReadCheckContext ctx{t, tableName};
    uint64_t rows = 0;
    uint64_t cols = 0;
    // A forced update checks the new data before they replace the old ones.
    SharedTableEntry* entry = RereadTableData(t->key, t->data != nullptr, verbose, CheckReread, &ctx, &rows, &cols);
    if (entry == nullptr) {
        return 0.0;
    }
    t->key = entry->key;
    t->data = entry->data;
    t->rowCount = rows;
    t->colCount = cols;
    t->last = 0;
    t->keptColumn = 0;
    t->memoColumn = 0;
    if (!PrepareSmoothness(t)) {
        ModelicaError("Memory allocation error\n");
    }
    return 1.0;
}

int32_t Table1DCheck(InterpolationTable1D* t, const char* tableName, int32_t closeOnError)
{
    if (t == nullptr) {
        return 1;
    }
    CheckMessage m;
    if (!Check1D(tableName, t->data, t->rowCount, t->colCount, t->columns, t->nColumns, OriginOf(t->source, t->key),
                 &m)) {
        if (closeOnError == 1) {
            FreeTable(t);
        }
        ModelicaError(m.text);
    }
    return 1;
}
