/*
 * Combines the partial derivatives of a table with the rates of its inputs into time derivatives,
 * and reads out breakpoints. Each term calls a partial routine that prepares the axes afresh from
 * the same inputs, so a term whose rate is 0 is skipped to save that work. If no term remains,
 * nothing is evaluated and eventOutput keeps its contents. The functions hold no data of their
 * own; cached intervals live in the caller's state.
 */
#include "curves/TableMapInterface.h"

#include <cfloat>

namespace {

bool Complete(const TableMap* table, TableMapState* const* stateRef, const RuntimeContext* context) {
    return table != nullptr && stateRef != nullptr && *stateRef != nullptr && context != nullptr;
}

}  // namespace

double TableMapValue2DEntry(const TableMap* table, TableMapState* const* stateRef, RuntimeContext* context,
                            double* eventOutput, double u, double v) {
    // Only the argument order changes: table and state come first here, the inputs first in the
    // callee.
    return TableMapValue2D(u, v, table, stateRef, eventOutput, context);
}

double TableMapTimeDerivative2D(const TableMap* table, TableMapState* const* stateRef, RuntimeContext* context,
                                double* eventOutput, double u, double v, double du, double dv) {
    if (!Complete(table, stateRef, context)) return 0.0;
    double r = 0.0;
    // A NaN rate compares unequal to 0, so it still reaches the result.
    if (du != 0.0) r = TableMapPartials2D(table, stateRef, context, eventOutput, u, v, 1, 0) * du;
    if (dv != 0.0) r = r + TableMapPartials2D(table, stateRef, context, eventOutput, u, v, 0, 1) * dv;
    return r;
}

// No f_vv term: the second axis is linear or constant.
double TableMapSecondTimeDerivative2D(const TableMap* table, TableMapState* const* stateRef, RuntimeContext* context,
                                      double* eventOutput, double u, double v, double du, double dv, double ddu,
                                      double ddv) {
    if (!Complete(table, stateRef, context)) return 0.0;
    double r = 0.0;
    if (ddu != 0.0) r = TableMapPartials2D(table, stateRef, context, eventOutput, u, v, 1, 0) * ddu;
    if (du != 0.0) {
        // Terms are f_u·ddu + f_uu·du² + 2·f_uv·du·dv + f_v·ddv. With f_u = 2, ddu = 3, f_uu = 1,
        // du = 2, f_uv = 0.5, dv = 4, f_v = 3 and ddv = 1 the sum is 6 + 4 + 8 + 3 = 21.
        r = r + TableMapSecondPartials2D(table, stateRef, context, eventOutput, u, v, 1, 0) * du * du;
        if (dv != 0.0) r = r + TableMapSecondPartials2D(table, stateRef, context, eventOutput, u, v, 1, 1) * 2.0 * du * dv;
    }
    if (ddv != 0.0) r = r + TableMapPartials2D(table, stateRef, context, eventOutput, u, v, 0, 1) * ddv;
    return r;
}

double TableMapTimeDerivative3D(const TableMap* table, TableMapState* const* stateRef, RuntimeContext* context,
                                double* eventOutput, double u, double v, double w, double du, double dv, double dw) {
    // No check of the arguments is needed here, since TableMapPartials3D returns 0 for an
    // incomplete set.
    double r = 0.0;
    if (du != 0.0) r = r + TableMapPartials3D(table, stateRef, context, eventOutput, u, v, w, 1, 0, 0) * du;
    if (dv != 0.0) r = r + TableMapPartials3D(table, stateRef, context, eventOutput, u, v, w, 0, 1, 0) * dv;
    if (dw != 0.0) r = r + TableMapPartials3D(table, stateRef, context, eventOutput, u, v, w, 0, 0, 1) * dw;
    return r;
}

// No f_vv or f_ww terms: the second and third axes are linear or constant.
double TableMapSecondTimeDerivative3D(const TableMap* table, TableMapState* const* stateRef, RuntimeContext* context,
                                      double* eventOutput, double u, double v, double w, double du, double dv,
                                      double dw, double ddu, double ddv, double ddw) {
    // partial takes exactly one flag, as the callee answers 0 to more; second takes one flag for a
    // square term and two for a mixed one.
    auto partial = [&](std::int16_t a, std::int16_t b, std::int16_t c) {
        return TableMapPartials3D(table, stateRef, context, eventOutput, u, v, w, a, b, c);
    };
    auto second = [&](std::int16_t a, std::int16_t b, std::int16_t c) {
        return TableMapSecondPartials3D(table, stateRef, context, eventOutput, u, v, w, a, b, c);
    };
    double r = 0.0;
    if (ddu != 0.0) r = r + partial(1, 0, 0) * ddu;
    if (ddv != 0.0) r = r + partial(0, 1, 0) * ddv;
    if (ddw != 0.0) r = r + partial(0, 0, 1) * ddw;
    if (du != 0.0) {
        r = r + second(1, 0, 0) * du * du;
        if (dv != 0.0) r = r + second(1, 1, 0) * 2.0 * du * dv;
        if (dw != 0.0) r = r + second(1, 0, 1) * 2.0 * du * dw;
    }
    // Stands outside the du branch because the v-w term remains when u is at rest. The factor 2
    // counts both orders of differentiation.
    if (dv != 0.0 && dw != 0.0) r = r + second(0, 1, 1) * 2.0 * dv * dw;
    return r;
}

// An axis without breakpoints reads 0.
double TableMapFirstAbscissa(const TableMap* table, std::int32_t axis) {
    // An axis number outside 0 to 2 gives DBL_MAX here and -DBL_MAX from TableMapLastAbscissa, so
    // first exceeds last and the range reads as empty.
    if (table == nullptr || axis < 0 || axis > 2) return DBL_MAX;
    return TableAxisBreakpoint(table, axis, 0);
}

double TableMapLastAbscissa(const TableMap* table, std::int32_t axis) {
    const std::int32_t n = TableAxisSize(table, axis);
    // An axis without breakpoints also ends here, although its first abscissa reads 0.
    if (n <= 0) return -DBL_MAX;
    return TableAxisBreakpoint(table, axis, n - 1);
}

std::int32_t TableMapAxisSize(const TableMap* table, std::int32_t axis) { return TableAxisSize(table, axis); }

double TableMapAbscissa(const TableMap* table, std::int32_t axis, std::int32_t k) {
    return TableAxisBreakpoint(table, axis, k);
}
