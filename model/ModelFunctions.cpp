// Model-level functions the generated statements call: table wrappers, the
// vector interpolation of the table stacks, string tests and element reads.
// They have no frame: an error they raise ends their caller's frame.
#include <algorithm>

#include "model/GearboxModel.h"
#include "runtime/ArrayAccess.h"
#include "runtime/StringUtilities.h"
#include "tables/Table1D.h"
#include "tables/Table2D.h"

namespace gearbox {

InterpolationTable1D* CreateTable1D(PartitionHandle*, ModelWorkspace*, const char* tableName, const char* fileName,
                                    const MOX_Array* table, const MOX_Array* columns, MOX_int smoothness,
                                    MOX_int extrapolation, MOX_int verboseRead) {
    return Table1DInit(fileName, tableName, table->realValues, static_cast<std::uint64_t>(table->dims[0]),
                       static_cast<std::uint64_t>(table->dims[1]), columns->intValues,
                       static_cast<std::uint64_t>(columns->dims[0]), smoothness, extrapolation, verboseRead);
}

InterpolationTable2D* CreateTable2D(PartitionHandle*, ModelWorkspace*, const char* tableName, const char* fileName,
                                    const MOX_Array* table, MOX_int smoothness, MOX_int extrapolation,
                                    MOX_int verboseRead) {
    return Table2DInit(fileName, tableName, table->realValues, static_cast<std::uint64_t>(table->dims[0]),
                       static_cast<std::uint64_t>(table->dims[1]), smoothness, extrapolation, verboseRead);
}

void DestroyTable1D(PartitionHandle*, ModelWorkspace*, InterpolationTable1D* table) { Table1DClose(table); }
void DestroyTable2D(PartitionHandle*, ModelWorkspace*, InterpolationTable2D* table) { Table2DClose(table); }

MOX_real Table1DDerivativeValue(PartitionHandle*, ModelWorkspace*, InterpolationTable1D* table, MOX_int icol,
                                MOX_real u, MOX_real der_u) {
    return Table1DGetDerivative(table, icol, u, der_u);
}

MOX_real Table2DDerivativeValue(PartitionHandle*, ModelWorkspace*, InterpolationTable2D* table, MOX_real u1,
                                MOX_real u2, MOX_real der_u1, MOX_real der_u2) {
    return Table2DGetDerivative(table, u1, u2, der_u1, der_u2);
}

namespace {

MOX_Array AbscissaVector(ModelWorkspace* w) {
    MOX_Array result{};
    result.nDims = 1;
    result.dims = MemAllocInt(&w->statementMemory, 1);
    result.dims[0] = 2;
    result.valueType = ArrayTypeReal;
    result.realValues = MemAllocReal(&w->statementMemory, 2);
    result.capacity = 2;
    return result;
}

// Element k (1-based) of a real vector. A one-dimensional real array is read
// directly: the same element the general index path finds, without its
// argument list (the stack interpolations read vectors on every evaluation).
bool IsRealVector(const MOX_Array* a) {
    return a->nDims == 1 && a->valueType == ArrayTypeReal && a->realValues != nullptr;
}

MOX_real At(const MOX_Array* a, std::int32_t k) {
    if (IsRealVector(a)) return a->realValues[k - 1];
    return GetRealFromArray(*a, ArrayLinearIndex(*a, "d", k - 1));
}

}  // namespace

MOX_Array Table2DAbscissaMin(PartitionHandle*, ModelWorkspace* w, InterpolationTable2D* table) {
    MOX_Array result = AbscissaVector(w);
    Table2DGetMinAbscissa(table, result.realValues);
    return result;
}

MOX_Array Table2DAbscissaMax(PartitionHandle*, ModelWorkspace* w, InterpolationTable2D* table) {
    MOX_Array result = AbscissaVector(w);
    Table2DGetMaxAbscissa(table, result.realValues);
    return result;
}

namespace {

// Every case in the general order: short or non-real vectors, and the assert of
// an abscissa that does not increase.
__attribute__((noinline)) void InterpolateVectorInGeneral(PartitionHandle* h, const MOX_Array* x, const MOX_Array* y,
                                                           MOX_real xi, MOX_int iLast, MOX_real* yi, MOX_int* iNew) {
    RuntimeContext* context = ContextOf(h);
    const double time = h->ownPartition->time;
    *iNew = 1;
    const std::int32_t nx = x->dims[0];
    if (nx < 1) {
        ReportAssert(0, "nx>0", "The table vectors must have at least 1 entry.", context, 0, 0, time, ModelName);
        // Asserts inactive: there is nothing to read.
        *yi = 0.0;
        return;
    }
    if (nx == 1) {
        *yi = At(y, 1);
        return;
    }
    std::int32_t d = std::min(std::max(iLast, 1), nx - 1);
    double x1, x2, y1, y2;
    if (IsRealVector(x) && IsRealVector(y)) {
        // The same walk and reads over the elements themselves (element k at k - 1).
        const MOX_real* xs = x->realValues;
        const MOX_real* ys = y->realValues;
        if (xi >= xs[d - 1]) {
            while (d < nx && xi >= xs[d - 1]) d = d + 1;
            d = d - 1;
        } else {
            while (d > 1 && xs[d - 1] > xi) d = d - 1;
        }
        x1 = xs[d - 1];
        x2 = xs[d];
        y1 = ys[d - 1];
        y2 = ys[d];
    } else {
        if (xi >= At(x, d)) {
            while (d < nx && xi >= At(x, d)) d = d + 1;
            d = d - 1;
        } else {
            while (d > 1 && At(x, d) > xi) d = d - 1;
        }
        x1 = At(x, d);
        x2 = At(x, d + 1);
        y1 = At(y, d);
        y2 = At(y, d + 1);
    }
    if (!(x2 > x1))
        ReportAssert(0, "x2>x1", "Abscissa table vector values must be increasing", context, 0, 1, time, ModelName);
    *yi = (y2 - y1) * (xi - x1) / (x2 - x1) + y1;
    *iNew = d;
}

}  // namespace

void InterpolateVector(PartitionHandle* h, ModelWorkspace*, const MOX_Array* x, const MOX_Array* y, MOX_real xi,
                       MOX_int iLast, MOX_real* yi, MOX_int* iNew) {
    // Real vectors of at least two entries with the abscissa increasing at the
    // interval found: the walk and the formula of the general path, without a frame.
    const std::int32_t nx = x->dims[0];
    if (nx < 2 || !IsRealVector(x) || !IsRealVector(y)) [[unlikely]]
        return InterpolateVectorInGeneral(h, x, y, xi, iLast, yi, iNew);
    const MOX_real* xs = x->realValues;
    const MOX_real* ys = y->realValues;
    std::int32_t d = std::min(std::max(iLast, 1), nx - 1);
    if (xi >= xs[d - 1]) {
        // The walk's first test is the one just made (d < nx holds): on while
        // element d + 1 (at xs[d]) is at most xi, element nx never tested.
        while (d < nx - 1 && xi >= xs[d]) ++d;
    } else {
        while (d > 1 && xs[d - 1] > xi) d = d - 1;
    }
    const double x1 = xs[d - 1];
    const double x2 = xs[d];
    if (!(x2 > x1)) [[unlikely]]
        return InterpolateVectorInGeneral(h, x, y, xi, iLast, yi, iNew);
    const double y1 = ys[d - 1];
    const double y2 = ys[d];
    *yi = (y2 - y1) * (xi - x1) / (x2 - x1) + y1;
    *iNew = d;
}

MOX_int StringIsEmpty(PartitionHandle*, ModelWorkspace*, const char* s) {
    const std::int32_t first = StringsSkipWhiteSpace(s, 1);
    const std::int32_t length = StringsLength(s);
    return length < 1 || first > length ? 1 : 0;
}

MOX_int SkipWhiteSpace(PartitionHandle*, ModelWorkspace*, const char* s, MOX_int start) {
    return StringsSkipWhiteSpace(s, start);
}

MOX_int StringLength(PartitionHandle*, ModelWorkspace*, const char* s) { return StringsLength(s); }

MOX_real FirstElement(PartitionHandle*, ModelWorkspace*, const MOX_Array* v, MOX_real) { return At(v, 1); }

MOX_real SecondElement(PartitionHandle*, ModelWorkspace*, const MOX_Array* v, MOX_real, MOX_real) {
    return At(v, 2);
}

}  // namespace gearbox
