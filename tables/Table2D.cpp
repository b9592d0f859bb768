#include "tables/Table2D.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "runtime/ModelicaUtilities.h"
#include "tables/AxisInterpolation.h"
#include "tables/TableCommon.h"

namespace {

#define GB_U1_MIN                                                                                                    \
    "Extrapolation error: The value u1 (=%lf) must be greater or equal\nthan the minimum abscissa value u_min[1] "  \
    "(=%lf) defined in the table.\n"
#define GB_U1_MAX                                                                                                    \
    "Extrapolation error: The value u1 (=%lf) must be less or equal\nthan the maximum abscissa value u_max[1] "     \
    "(=%lf) defined in the table.\n"
#define GB_U2_MIN                                                                                                    \
    "Extrapolation error: The value u2 (=%lf) must be greater or equal\nthan the minimum abscissa value u_min[2] "  \
    "(=%lf) defined in the table.\n"
#define GB_U2_MAX                                                                                                    \
    "Extrapolation error: The value u2 (=%lf) must be less or equal\nthan the maximum abscissa value u_max[2] "     \
    "(=%lf) defined in the table.\n"

const AxisTexts kU1Texts = {"Extrapolation error: The value u1 (=%lf) must be %s or equal\nthan the %s abscissa "
                            "value %s (=%lf) defined in the table.\n",
                            "u_min[1]", "u_max[1]", "The value u1", true};
const AxisTexts kU2Texts = {"Extrapolation error: The value u2 (=%lf) must be %s or equal\nthan the %s abscissa "
                            "value %s (=%lf) defined in the table.\n",
                            "u_min[2]", "u_max[2]", "The value u2", true};

void FreeTable(InterpolationTable2D* t)
{
    ReleaseTableData(t->source, t->key, t->data);
    std::free(t->spline);
    FreeTableRecord(t, 0);
}

// Three lines from a line's start: the remembered value's fields in the last
// one alone.
static_assert(sizeof(InterpolationTable2D) == 3 * kTableLineSize);
static_assert(offsetof(InterpolationTable2D, memoU1) >= 2 * kTableLineSize);

bool Check2D(const char* name, const double* data, uint64_t rows, uint64_t cols, TableOrigin origin, CheckMessage* m)
{
    const char* n = PrintedTableName(name);
    if (rows < 2 || cols < 2) {
        return FormatCheck(m,
                           "Table matrix \"%s(%lu,%lu)\" does not have appropriate dimensions for "
                           "2D-interpolation.\n",
                           n, Count32(rows), Count32(cols));
    }
    if (data == nullptr) {
        return true;
    }
    if (!CheckFiniteData(n, data, rows, cols, origin, m) ||
        !CheckFirstColumnIncreasing(n, data, rows, cols, 1, true, m)) {
        return false;
    }
    for (uint64_t j = 1; j + 1 < cols; ++j) {
        const double a = data[j];
        const double b = data[j + 1];
        if (!(a < b)) { // a NaN fails too
            return FormatCheck(m,
                               "The values of the first row of table \"%s(%lu,%lu)\" are not strictly increasing "
                               "because %s(1,%lu) (=%lf) >= %s(1,%lu) (=%lf).\n",
                               n, Count32(rows), Count32(cols), n, Count32(j + 1), a, n, Count32(j + 2), b);
        }
    }
    return true;
}

bool PrepareSmoothness(InterpolationTable2D* t)
{
    std::free(t->spline);
    t->spline = nullptr;
    if (t->smoothness != SmoothAkima) {
        return true;
    }
    if (t->rowCount > 3 || t->colCount > 3) {
        t->spline = AkimaSpline2D(t->data, t->rowCount, t->colCount);
        return t->spline != nullptr;
    }
    t->smoothness = SmoothLinear;
    return true;
}

// The one-axis shapes as an axis view.
AxisView RowView(const InterpolationTable2D* t) // single u1 abscissa: along u2
{
    return AxisView{t->data + 1, 1, t->data + t->colCount + 1, 1, t->colCount - 1, t->spline, 15};
}

AxisView ColumnView(const InterpolationTable2D* t) // single u2 abscissa: along u1
{
    return AxisView{t->data + t->colCount, t->colCount, t->data + t->colCount + 1, t->colCount, t->rowCount - 1,
                    t->spline, 15};
}

// The grid point being evaluated: cell, offsets and which coordinates lie outside.
struct GridPoint {
    uint64_t i, j;   // cell
    double u1, u2;   // possibly reduced by periods
    int out1, out2;  // -1 below, +1 above, 0 inside
};

struct Grid {
    const InterpolationTable2D* t;
    uint64_t m1, m2;
    double X1(uint64_t i) const { return t->data[(i + 1) * t->colCount]; }
    double X2(uint64_t j) const { return t->data[j + 1]; }
    double Y(uint64_t i, uint64_t j) const { return t->data[(i + 1) * t->colCount + j + 1]; }
    const double* Cell(uint64_t i, uint64_t j) const { return t->spline + (i * (m2 - 1) + j) * 15; }
    // The range end a coordinate lies beyond (-1 below, +1 above).
    double Edge1(int out) const { return out < 0 ? X1(0) : X1(m1 - 1); }
    double Edge2(int out) const { return out < 0 ? X2(0) : X2(m2 - 1); }
};

GridPoint Locate(InterpolationTable2D* t, const Grid& g, double u1, double u2)
{
    GridPoint p{};
    p.u1 = u1;
    p.u2 = u2;
    const bool periodic = t->extrapolation == ExtrapolatePeriodic;
    if (periodic) {
        p.u1 = ReducePeriodic(u1, g.X1(0), g.X1(g.m1 - 1), "The value u1");
        p.u2 = ReducePeriodic(u2, g.X2(0), g.X2(g.m2 - 1), "The value u2");
    }
    // Quiet comparisons: a NaN lies inside on either axis, without raising
    // invalid when the traps are on.
    if (!periodic && std::isless(p.u1, g.X1(0))) {
        p.out1 = -1;
        p.i = 0;
    } else if (!periodic && std::isgreater(p.u1, g.X1(g.m1 - 1))) {
        p.out1 = 1;
        p.i = g.m1 - 2;
    } else {
        p.i = FindIntervalStrided(t->data + t->colCount, t->colCount, g.m1, t->lastRow, p.u1);
        t->lastRow = p.i;
    }
    if (!periodic && std::isless(p.u2, g.X2(0))) {
        p.out2 = -1;
        p.j = 0;
    } else if (!periodic && std::isgreater(p.u2, g.X2(g.m2 - 1))) {
        p.out2 = 1;
        p.j = g.m2 - 2;
    } else {
        p.j = FindRowIntervalContiguous(t->data + 1, g.m2, t->lastCol, p.u2);
        t->lastCol = p.j;
    }
    return p;
}

// Value and partial derivatives of the cell polynomial at offsets (d1, d2).
struct CellEval {
    double v, f1, f2, f12;
};

CellEval EvalCell(const double* c, double y00, double d1, double d2)
{
    double p[4];
    double dp[4];
    // p[k]: coefficient of d1^k as a cubic in d2; c holds the d1^3 terms first.
    for (int k = 3; k >= 1; --k) {
        const double* r = c + 4 * (3 - k);
        p[k] = ((r[0] * d2 + r[1]) * d2 + r[2]) * d2 + r[3];
        dp[k] = (3.0 * r[0] * d2 + 2.0 * r[1]) * d2 + r[2];
    }
    p[0] = ((c[12] * d2 + c[13]) * d2 + c[14]) * d2 + y00;
    dp[0] = (3.0 * c[12] * d2 + 2.0 * c[13]) * d2 + c[14];
    CellEval e{};
    e.v = ((p[3] * d1 + p[2]) * d1 + p[1]) * d1 + p[0];
    e.f1 = (3.0 * p[3] * d1 + 2.0 * p[2]) * d1 + p[1];
    e.f2 = ((dp[3] * d1 + dp[2]) * d1 + dp[1]) * d1 + dp[0];
    e.f12 = (3.0 * dp[3] * d1 + 2.0 * dp[2]) * d1 + dp[1];
    return e;
}

struct Bilinear {
    double v, f1, f2;
};

// The bilinear value of the cell [x1a, x1a + h1] x [x2a, x2a + h2] with corner
// values y00 (x1a, x2a), y10 (x1b, x2a), y01 (x1a, x2b), y11 (x1b, x2b), h1 =
// x1b - x1a and h2 = x2b - x2a: the one formula of the short paths and the
// general one, so that they agree to the bit.
inline double BilinearValueOfWidths(double x1a, double h1, double x2a, double h2, double y00, double y10, double y01,
                                    double y11, double u1, double u2)
{
    const double t1 = (u1 - x1a) / h1;
    const double t2 = (u2 - x2a) / h2;
    return (1 - t1) * (1 - t2) * y00 + t1 * (1 - t2) * y10 + (1 - t1) * t2 * y01 + t1 * t2 * y11;
}

inline double BilinearValue(double x1a, double x1b, double x2a, double x2b, double y00, double y10, double y01,
                            double y11, double u1, double u2)
{
    return BilinearValueOfWidths(x1a, x1b - x1a, x2a, x2b - x2a, y00, y10, y01, y11, u1, u2);
}

// The same from the kept cell.
inline double KeptCellValue(const double* k, double u1, double u2)
{
    return BilinearValueOfWidths(k[0], k[8], k[2], k[9], k[4], k[5], k[6], k[7], u1, u2);
}

Bilinear EvalBilinear(const Grid& g, uint64_t i, uint64_t j, double u1, double u2)
{
    const double h1 = g.X1(i + 1) - g.X1(i);
    const double h2 = g.X2(j + 1) - g.X2(j);
    const double t1 = (u1 - g.X1(i)) / h1;
    const double t2 = (u2 - g.X2(j)) / h2;
    const double y00 = g.Y(i, j), y10 = g.Y(i + 1, j), y01 = g.Y(i, j + 1), y11 = g.Y(i + 1, j + 1);
    Bilinear b{};
    b.v = BilinearValue(g.X1(i), g.X1(i + 1), g.X2(j), g.X2(j + 1), y00, y10, y01, y11, u1, u2);
    b.f1 = ((1 - t2) * (y10 - y00) + t2 * (y11 - y01)) / h1;
    b.f2 = ((1 - t1) * (y01 - y00) + t1 * (y11 - y10)) / h2;
    return b;
}

[[noreturn]] void RaiseGridOutside(const Grid& g, const GridPoint& p, double u1, double u2)
{
    const double b1 = g.Edge1(p.out1);
    const double b2 = g.Edge2(p.out2);
    if (p.out1 != 0 && p.out2 != 0) {
        if (p.out1 < 0 && p.out2 < 0) {
            ModelicaFormatError(GB_U1_MIN GB_U2_MIN, u1, b1, u2, b2);
        }
        if (p.out1 < 0) {
            ModelicaFormatError(GB_U1_MIN GB_U2_MAX, u1, b1, u2, b2);
        }
        if (p.out2 < 0) {
            ModelicaFormatError(GB_U1_MAX GB_U2_MIN, u1, b1, u2, b2);
        }
        ModelicaFormatError(GB_U1_MAX GB_U2_MAX, u1, b1, u2, b2);
    }
    if (p.out1 < 0) {
        ModelicaFormatError(GB_U1_MIN, u1, b1);
    }
    if (p.out1 > 0) {
        ModelicaFormatError(GB_U1_MAX, u1, b1);
    }
    if (p.out2 < 0) {
        ModelicaFormatError(GB_U2_MIN, u2, b2);
    }
    ModelicaFormatError(GB_U2_MAX, u2, b2);
}

// Value (and, when wanted, the two partial derivatives) of the grid case.
double GridEvaluate(InterpolationTable2D* t, double u1, double u2, double* f1, double* f2)
{
    const Grid g{t, t->rowCount - 1, t->colCount - 1};
    const GridPoint p = Locate(t, g, u1, u2);
    const bool outside = p.out1 != 0 || p.out2 != 0;
    const int32_t s = t->smoothness;
    if (s == SmoothFritschButland || s == SmoothSteffen ||
        (s != SmoothLinear && s != SmoothAkima && s != SmoothConstant)) {
        if (!outside || t->extrapolation == ExtrapolateHold || t->extrapolation == ExtrapolateLinear) {
            RaiseSmoothnessError(s, true);
        }
    }
    double a1 = p.u1;
    double a2 = p.u2;
    if (outside) {
        switch (t->extrapolation) {
        case ExtrapolateHold:
            // The point moved onto the range; the derivative is flat.
            if (p.out1 != 0) {
                a1 = g.Edge1(p.out1);
            }
            if (p.out2 != 0) {
                a2 = g.Edge2(p.out2);
            }
            break;
        case ExtrapolateLinear:
            if (s == SmoothAkima) {
                if (t->spline == nullptr) {
                    *f1 = *f2 = 0.0;
                    return 0.0;
                }
                const double b1 = p.out1 == 0 ? p.u1 : g.Edge1(p.out1);
                const double b2 = p.out2 == 0 ? p.u2 : g.Edge2(p.out2);
                const double D1 = p.u1 - b1;
                const double D2 = p.u2 - b2;
                const CellEval e = EvalCell(g.Cell(p.i, p.j), g.Y(p.i, p.j), b1 - g.X1(p.i), b2 - g.X2(p.j));
                *f1 = e.f1 + e.f12 * D2;
                *f2 = e.f2 + e.f12 * D1;
                return e.v + e.f1 * D1 + e.f2 * D2 + e.f12 * D1 * D2;
            } else {
                const Bilinear b = EvalBilinear(g, p.i, p.j, p.u1, p.u2);
                *f1 = b.f1;
                *f2 = b.f2;
                return b.v;
            }
        case ExtrapolateNone:
            RaiseGridOutside(g, p, u1, u2);
        default:
            ModelicaError("Unknown extrapolation kind\n");
        }
    }
    double value = 0.0;
    switch (s) {
    case SmoothLinear: {
        const Bilinear b = EvalBilinear(g, p.i, p.j, a1, a2);
        *f1 = b.f1;
        *f2 = b.f2;
        value = b.v;
        break;
    }
    case SmoothAkima: {
        if (t->spline == nullptr) {
            *f1 = *f2 = 0.0;
            return 0.0;
        }
        const CellEval e = EvalCell(g.Cell(p.i, p.j), g.Y(p.i, p.j), a1 - g.X1(p.i), a2 - g.X2(p.j));
        *f1 = e.f1;
        *f2 = e.f2;
        value = e.v;
        break;
    }
    default: { // SmoothConstant
        const uint64_t i = std::isgreaterequal(a1, g.X1(p.i + 1)) ? p.i + 1 : p.i;
        const uint64_t j = std::isgreaterequal(a2, g.X2(p.j + 1)) ? p.j + 1 : p.j;
        *f1 = *f2 = 0.0;
        value = g.Y(i, j);
        break;
    }
    }
    if (outside) {
        *f1 = *f2 = 0.0; // hold: flat in both directions
    }
    return value;
}

// The value of a look-up answered from the kept cell, remembered with its inputs.
inline double Remember(InterpolationTable2D* t, uint64_t b1, uint64_t b2, double value)
{
    t->memoU1 = b1;
    t->memoU2 = b2;
    t->memoValue = value;
    return value;
}

// Everything but the remembered value and the kept cell.
[[gnu::noinline]] double LookUpGeneral(InterpolationTable2D* t, double u1, double u2, uint64_t b1, uint64_t b2)
{
    if (t->data == nullptr) {
        return 0.0;
    }
    const uint64_t rows = t->rowCount;
    const uint64_t cols = t->colCount;
    if (t->smoothness == SmoothLinear && rows > 2 && cols > 2 &&
        HintHolds(t->data + cols, cols, rows - 1, t->lastRow, u1) &&
        HintHolds(t->data + 1, 1, cols - 1, t->lastCol, u2)) {
        const double* r0 = t->data + (t->lastRow + 1) * cols; // row of u1(i)
        const double* r1 = r0 + cols;
        const uint64_t j = t->lastCol;
        const double* x2 = t->data + 1;
        const double cell[10] = {r0[0],     r1[0],     x2[j],         x2[j + 1],         r0[j + 1],
                                 r1[j + 1], r0[j + 2], r1[j + 2],     r1[0] - r0[0],     x2[j + 1] - x2[j]};
        std::memcpy(t->kept, cell, sizeof cell);
        t->keptRow = t->lastRow;
        t->keptCol = j;
        return Remember(t, b1, b2, KeptCellValue(t->kept, u1, u2));
    }
    // The general paths may move the hints: what was remembered no longer
    // stands for the kept cell's path.
    t->memoU1 = kTable2DNoMemo;
    if (rows == 2 && cols == 2) {
        return t->data[3];
    }
    if (t->rowCount == 2) {
        return AxisValue(RowView(t), t->smoothness, t->extrapolation, u2, &t->lastCol, kU2Texts);
    }
    if (t->colCount == 2) {
        return AxisValue(ColumnView(t), t->smoothness, t->extrapolation, u1, &t->lastRow, kU1Texts);
    }
    double f1 = 0.0;
    double f2 = 0.0;
    return GridEvaluate(t, u1, u2, &f1, &f2);
}

struct ReadCheckContext {
    const char* name;
    TableOrigin origin;
};

bool CheckReread(void* context, const double* data, uint64_t rows, uint64_t cols, char* message, size_t size)
{
    auto* ctx = static_cast<ReadCheckContext*>(context);
    CheckMessage m;
    if (Check2D(ctx->name, data, rows, cols, ctx->origin, &m)) {
        return true;
    }
    return ReportCheck(m, message, size);
}

} // namespace

InterpolationTable2D* Table2DInit(const char* fileName, const char* tableName, const double* table, uint64_t rowCount,
                                  uint64_t colCount, int32_t smoothness, int32_t extrapolation, int32_t verbose)
{
    auto* t = NewTable<InterpolationTable2D>(fileName, tableName, table, rowCount, colCount, 2, verbose);
    t->memoU1 = kTable2DNoMemo;
    t->smoothness = smoothness;
    t->extrapolation = extrapolation;
    CheckMessage m;
    if (!Check2D(tableName, t->data, t->rowCount, t->colCount, OriginOf(t->source, t->key), &m) ||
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

InterpolationTable2D* Table2DInitCompat(const char* tableName, const char* fileName, const double* table,
                                        uint64_t rowCount, uint64_t colCount, int32_t smoothness)
{
    return Table2DInit(fileName, tableName, table, rowCount, colCount, smoothness, ExtrapolateLinear, 1);
}

void Table2DClose(InterpolationTable2D* table)
{
    if (table != nullptr) {
        FreeTable(table);
    }
}

double Table2DGetValue(InterpolationTable2D* t, double u1, double u2)
{
    if (t == nullptr) {
        return 0.0;
    }
    // (A value is remembered only for a table with data, and never for a NaN
    // u1: the same bits as memoU1 that are a NaN are the mark of nothing
    // remembered. The NaN test comes after the bit tests, so that it sees that
    // quiet mark or a number.)
    const uint64_t b1 = std::bit_cast<uint64_t>(u1);
    const uint64_t b2 = std::bit_cast<uint64_t>(u2);
    if (b1 == t->memoU1 && b2 == t->memoU2 && !std::isnan(u1)) {
        return t->memoValue;
    }
    // Grid, linear and both coordinates still in the kept cell: one bilinear
    // formula (the cell is inside the range, where no extrapolation code acts).
    // A cell is kept only for a table with data and linear smoothness, neither
    // of which changes until a re-read clears it (and all-zero bounds hold no
    // input): the cell answers before those are read.
    // The comparisons are quiet: a NaN fails them without raising invalid.
    const double* k = t->kept;
    if (t->keptRow == t->lastRow && t->keptCol == t->lastCol && std::islessequal(k[0], u1) &&
        std::isless(u1, k[1]) && std::islessequal(k[2], u2) && std::isless(u2, k[3])) {
        return Remember(t, b1, b2, KeptCellValue(k, u1, u2));
    }
    return LookUpGeneral(t, u1, u2, b1, b2);
}

double Table2DGetDerivative(InterpolationTable2D* t, double u1, double u2, double inputRate1, double inputRate2)
{
    if (t == nullptr || t->data == nullptr || (t->rowCount == 2 && t->colCount == 2)) {
        return 0.0;
    }
    t->memoU1 = kTable2DNoMemo; // the search below may move the hints
    if (t->rowCount == 2) {
        return AxisDerivative(RowView(t), t->smoothness, t->extrapolation, u2, &t->lastCol, kU2Texts) * inputRate2;
    }
    if (t->colCount == 2) {
        return AxisDerivative(ColumnView(t), t->smoothness, t->extrapolation, u1, &t->lastRow, kU1Texts) *
               inputRate1;
    }
    double f1 = 0.0;
    double f2 = 0.0;
    GridEvaluate(t, u1, u2, &f1, &f2);
    return f1 * inputRate1 + f2 * inputRate2;
}

void Table2DGetMinAbscissa(const InterpolationTable2D* t, double* u)
{
    if (t == nullptr || t->data == nullptr) {
        u[0] = u[1] = 0.0;
        return;
    }
    u[0] = t->data[t->colCount];
    u[1] = t->data[1];
}

void Table2DGetMaxAbscissa(const InterpolationTable2D* t, double* u)
{
    if (t == nullptr || t->data == nullptr) {
        u[0] = u[1] = 0.0;
        return;
    }
    u[0] = t->data[(t->rowCount - 1) * t->colCount];
    u[1] = t->data[t->colCount - 1];
}

double Table2DRead(InterpolationTable2D* t, int32_t reread, int32_t verbose)
{
    if (t == nullptr || t->source != TableFromFile || t->key == nullptr || (reread != 1 && t->data != nullptr)) {
        return 1.0;
    }
    const char* tableName = SharedTableKeyTableName(t->key);
    ReadCheckContext ctx{tableName, OriginOf(t->source, t->key)};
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
    t->lastRow = 0;
    t->lastCol = 0;
    t->keptRow = t->keptCol = 0;
    std::memset(t->kept, 0, sizeof t->kept);
    t->memoU1 = kTable2DNoMemo;
    if (!PrepareSmoothness(t)) {
        ModelicaError("Memory allocation error\n");
    }
    return 1.0;
}

int32_t Table2DCheck(InterpolationTable2D* t, const char* tableName, int32_t closeOnError)
{
    if (t == nullptr) {
        return 1;
    }
    CheckMessage m;
    if (!Check2D(tableName, t->data, t->rowCount, t->colCount, OriginOf(t->source, t->key), &m)) {
        if (closeOnError == 1) {
            FreeTable(t);
        }
        ModelicaError(m.text);
    }
    return 1;
}
