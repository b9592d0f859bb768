// Table statements of InitializeModel, and the builder that walks TableObjects.
#include "model/TableConstruction.h"

#include <cstdio>
#include <cstring>

#include "runtime/ArrayAccess.h"
#include "runtime/ArrayConcatenation.h"
#include "runtime/ResourceNames.h"

namespace gearbox {

namespace {

constexpr MOX_int SmoothLinear = 1;
constexpr MOX_int ExtrapolateLinear = 2;
// Equal in number to SmoothLinear but meant for the extrapolation argument, not the smoothness
// one.
constexpr MOX_int HoldLastPoint = 1;

// The inline matrices, rows (abscissa, ordinate).
constexpr double SignTableNarrow[10] = {-1.0, 1.0, -0.1, 1.0, 0.0, 0.0, 0.1, -1.0, 1.0, -1.0};
// Interpolated linearly, an input of 0.05 gives -0.5 from the narrow table and -0.25 from this
// one. The two end rows on either side share an ordinate, so linear extrapolation stays at 1 or
// -1.
constexpr double SignTableWide[10] = {-1.0, 1.0, -0.2, 1.0, 0.0, 0.0, 0.2, -1.0, 1.0, -1.0};

void ResetStatement(const TablePass& p) { MemResetContext(&p.w->statementMemory); }

}  // namespace

const char* TableFileName(const TablePass& p, std::int32_t k) {
    PartitionInstance* own = p.h->ownPartition;
    const char* name = p.m.s[k];
    // A variable that holds no text at all counts as empty.
    if (name == nullptr) return "NoName";
    // Both tests look at the resolved text, not at the raw variable, so the outcome depends on
    // what the resolution returns. The null test has to come first, because these steps need a
    // string.
    if (std::strcmp(ResolveResourceUri(own, p.w, name), "NoName") == 0) return "NoName";
    if (StringIsEmpty(p.h, p.w, ResolveResourceUri(own, p.w, name))) return "NoName";
    return ResolveResourceUri(own, p.w, name);
}

// A[0] becomes an empty matrix with two columns, passed along when the data come from a file. A[1]
// becomes a one-element column list, which the inline tables use too, so this must run before a
// table of either kind is built.
void PrepareFileTableArrays(const TablePass& p) {
    MOX_Array* A = p.m.A;
    A[0].dims[0] = 0;
    A[0].dims[1] = 2;
    A[1].dims[0] = 1;
}

void RequireTableObject(const TablePass& p, const void* object, const char* tableName, const char* fileName) {
    if (object != nullptr) return;
    char text[2 * ResourceDirectorySize + 256];
    // snprintf cuts an overlong message to the buffer and still terminates it.
    std::snprintf(text, sizeof text, "Table \"%s\" could not be loaded from \"%s\".\n", tableName, fileName);
    RaiseModelError(0, text, ContextOf(p.h));
}

void BuildFileTable1D(const TablePass& p, std::int32_t slot, const char* tableName, std::int32_t k) {
    MOX_Array* A = p.m.A;
    A[1].intValues[0] = 2;
    const char* fileName = TableFileName(p, k);
    InterpolationTable1D* table =
        CreateTable1D(p.h, p.w, tableName, fileName, &A[0], &A[1], SmoothLinear, ExtrapolateLinear, 1);
    // Stored before the check, so after a failure the slot holds null, which TerminateModel skips
    // when it releases the tables.
    p.m.objects[slot] = table;
    RequireTableObject(p, table, tableName, fileName);
    ResetStatement(p);
}

void BuildFileTable2D(const TablePass& p, std::int32_t slot, const char* tableName, std::int32_t k,
                      std::int32_t extrapolation) {
    const char* fileName = TableFileName(p, k);
    InterpolationTable2D* table = CreateTable2D(p.h, p.w, tableName, fileName, &p.m.A[0], SmoothLinear, extrapolation, 1);
    p.m.objects[slot] = table;
    RequireTableObject(p, table, tableName, fileName);
    ResetStatement(p);
}

void BuildInlineSignTable(const TablePass& p, std::int32_t slot, std::int32_t matrixArray) {
    MOX_Array* A = p.m.A;
    MOX_Array& matrix = A[matrixArray];
    // Only array 4 selects the wide band; any other number gets the narrow one.
    const double* values = matrixArray == 4 ? SignTableWide : SignTableNarrow;
    matrix.dims[0] = 5;
    matrix.dims[1] = 2;
    // The matrix is filled row by row: row i starts at element 2 * i, so the fourth row of the
    // narrow table, (0.1, -1), lands in elements 6 and 7.
    for (int i = 0; i < 10; ++i) matrix.realValues[i] = values[i];
    A[1].intValues[0] = 2;
    InterpolationTable1D* table =
        CreateTable1D(p.h, p.w, "NoName", "NoName", &matrix, &A[1], SmoothLinear, ExtrapolateLinear, 0);
    p.m.objects[slot] = table;
    RequireTableObject(p, table, "NoName", "NoName");
    ResetStatement(p);
}

// With a = 36 and upper = 2798, the minima go to array 36 and then v[2798] (second input) and
// v[2797] (first), the maxima to array 37 and then v[2796] and v[2795].
void StoreAbscissaRanges(const TablePass& p, std::int32_t slot, std::int32_t a, std::int32_t upper) {
    MOX_Array* A = p.m.A;
    double* v = p.m.v;
    InterpolationTable2D* table = Table2DAt(p.w, slot);
    MOX_Array minimum = Table2DAbscissaMin(p.h, p.w, table);
    ArrayAssign(&p.w->callMemory, p.m.context, &A[a], &minimum);
    v[upper] = GetRealFromArray(A[a], 1);
    ResetStatement(p);
    // Still readable after the reset, because the assignment above copied the minima into the
    // model's own array.
    v[upper - 1] = GetRealFromArray(A[a], 0);
    MOX_Array maximum = Table2DAbscissaMax(p.h, p.w, table);
    ArrayAssign(&p.w->callMemory, p.m.context, &A[a + 1], &maximum);
    v[upper - 2] = GetRealFromArray(A[a + 1], 1);
    ResetStatement(p);
    v[upper - 3] = GetRealFromArray(A[a + 1], 0);
}

void StoreStackAbscissaRanges(const TablePass& p, const std::int32_t (&layers)[5], std::int32_t upper) {
    double* v = p.m.v;
    for (int bound = 0; bound < 2; ++bound) {
        MOX_Array layer[5];  // construction order: "tab5" first
        for (int i = 0; i < 5; ++i) {
            InterpolationTable2D* table = Table2DAt(p.w, layers[i]);
            layer[i] = bound == 0 ? Table2DAbscissaMin(p.h, p.w, table) : Table2DAbscissaMax(p.h, p.w, table);
        }
        // Passed in reverse, so the layer built last comes first in the stack and "tab5" comes
        // last.
        const MOX_Array stacked = ArrayFromArrays(p.m.context, &p.w->callMemory, 5, &layer[4], &layer[3], &layer[2],
                                                  &layer[1], &layer[0]);
        // With upper = 2798 the minima fill v[2789] to v[2798] and, in the second pass, the maxima
        // fill v[2779] to v[2788]. That makes the twenty variables a stack uses up.
        const std::int32_t first = upper - 9 - 10 * bound;
        for (std::int32_t i = 0; i < 10; ++i) v[first + i] = GetRealFromArray(stacked, i);
        ResetStatement(p);
    }
}

// Does not check for the end of TableObjects; the caller must make sure that next_ is still below
// TableObjectCount.
std::int32_t TableBuilder::BuildNext() {
    if (next_ == 0) PrepareFileTableArrays(p_);
    const TableObject& o = TableObjects[next_++];
    if (o.family == TableFamily::InlineSignTable) {
        BuildInlineSignTable(p_, o.slot, o.matrixArray);
    } else if (o.dimension == 1) {
        BuildFileTable1D(p_, o.slot, o.tableName, o.fileNameVariable);
    } else {
        // The motor's torque limits hold their last points.
        BuildFileTable2D(p_, o.slot, o.tableName, o.fileNameVariable,
                         o.family == TableFamily::NamedTablePair2D ? HoldLastPoint : ExtrapolateLinear);
        if (o.family == TableFamily::CombiTable3D) {
            // The ranges wait until the fifth layer exists. The layers of a stack must therefore
            // follow one another in TableObjects: another 2-D object between them would take the
            // range variables meant for the stack and shift those after it.
            layers_[layerCount_++] = o.slot;
            if (layerCount_ == StackLayerCount) {
                StoreStackAbscissaRanges(p_, layers_, rangeVariable_);
                // Only the variable counter moves, by 4 * 5 = 20, since a stack stores nothing in
                // the range arrays.
                rangeVariable_ -= 4 * StackLayerCount;
                layerCount_ = 0;
            }
        } else {
            StoreAbscissaRanges(p_, o.slot, rangeArray_, rangeVariable_);
            rangeArray_ += 2;
            rangeVariable_ -= 4;
        }
    }
    return o.slot;
}

// Starts from the first object not yet built, so successive calls must name slots in construction
// order. For a slot already passed, the loop builds everything that is left before the error is
// raised.
void TableBuilder::BuildThrough(std::int32_t slot) {
    while (next_ < TableObjectCount)
        if (BuildNext() == slot) return;
    char text[96];
    std::snprintf(text, sizeof text, "Table slot %d is not ahead in the construction order.\n", slot);
    RaiseModelError(0, text, ContextOf(p_.h));
}

void TableBuilder::RequireAllBuilt() const {
    // The first argument is the condition that must hold; the literal 0 in the other calls makes
    // them fail unconditionally.
    RaiseModelError(next_ == TableObjectCount, "Not every table object was built.\n", ContextOf(p_.h));
}

MOX_real LookUp1D(const TablePass& p, std::int32_t slot, MOX_real u) {
    // The result is copied into a local before the statement memory is reset.
    const MOX_real y = Table1DValue(p.h, p.w, Table1DAt(p.w, slot), 1, u);
    ResetStatement(p);
    return y;
}

MOX_real LookUp2D(const TablePass& p, std::int32_t slot, MOX_real u1, MOX_real u2) {
    const MOX_real y = Table2DValue(p.h, p.w, Table2DAt(p.w, slot), u1, u2);
    ResetStatement(p);
    return y;
}

// Writes to whichever array the caller names. Only the dimension and the values are set, so
// realValues must already have room for three elements.
void SetVectorOfThree(const TablePass& p, std::int32_t array, MOX_real a, MOX_real b, MOX_real c) {
    MOX_Array& vector = p.m.A[array];
    vector.dims[0] = 3;
    vector.realValues[0] = a;
    vector.realValues[1] = b;
    vector.realValues[2] = c;
}

}  // namespace gearbox
