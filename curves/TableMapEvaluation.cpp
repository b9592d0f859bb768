/*
 * Evaluates a table with one to three axes as nested one-dimensional steps. An entry point checks
 * its arguments, builds an Evaluation on the stack and calls Prepare, which has to come first
 * because it fills the cursors and mapped inputs that the other members read. Values and
 * u-derivatives come from Line, are interpolated by Slab along the second axis and by AcrossSlabs
 * along the third; slopes along v and w are secants between neighbouring lines or slabs. Interval
 * choices outlast the call in the caller's state, one cached interval per axis.
 */
#include "curves/TableMapEvaluation.h"

namespace {

enum Order { Value = 0, First = 1, Second = 2 };

// Both levels are tested because Prepare dereferences the handle without a check of its own.
bool HasState(TableMapState* const* stateRef) { return stateRef != nullptr && *stateRef != nullptr; }

// Reads the kind without a cursor, so the second partials can return before Prepare touches state
// or indicators. A table without descriptors counts as linear.
CurveKind DescriptorKind(const TableMap* table, std::int32_t axis) {
    return table->axes != nullptr ? CurveKindFromCode(table->axes[axis].kindCode) : KindLinear;
}

// One evaluation: its prepared axes and the interpolations built on them.
struct Evaluation {
    // The first four members are filled by position in each Evaluation e{...} below, so their
    // order matters.
    const TableMap* t;
    TableMapState* const* ref;
    RuntimeContext* context;
    double* eventOutput;
    TableAxisCursor c[3] = {};
    double x[3] = {};

    void Prepare(std::int32_t axes, double u, double v, double w) {
        const double inputs[3] = {u, v, w};
        TableMapState* state = *ref;
        for (std::int32_t axis = 0; axis < axes; ++axis) {
            // Set-up supplies the kind that the search flag depends on, and the interval is looked
            // up for the mapped input, not the raw one.
            TableAxisCursorSetUp(t, axis, &c[axis]);
            x[axis] = TableAxisMapInput(inputs[axis], t, &c[axis], axis);
            // Between events a constant axis stays on the interval of the last event.
            bool search = !(c[axis].axisKind == KindConstant && eventOutput != nullptr && context != nullptr &&
                            !context->eventMode);
            // search is false only for a constant axis with an indicator array, a context and
            // eventMode off; without the array or the context the interval is searched on each
            // call.
            TableMapAxisSearch(x[axis], axis, t, &state->axes[axis].cachedInterval, &c[axis], search);
            if (eventOutput != nullptr) TableAxisEventIndicator(x[axis], &eventOutput[axis], t, &c[axis], axis);
        }
    }

    bool Mirrored(std::int32_t axis) const { return (c[axis].axisFlags & FlagPointSymmetric) != 0; }

    // F, D or S on line (a1, a2).
    double Line(Order order, std::int32_t a1, std::int32_t a2) const {
        // Skips a1 + sizes[1]·a2 whole lines: with 4 and 3 breakpoints on the first two axes, line
        // (2, 1) starts at element 4·(2 + 3·1) = 20. Neither index is range-checked here.
        const double* y = t->ordinateValues != nullptr ? t->ordinateValues + t->sizes[0] * (a1 + t->sizes[1] * a2)
                                                       : nullptr;
        switch (order) {
            case Value: return TableAxisValue(x[0], y, t, ref, &c[0], 0, a1, a2, 0);
            case First: return TableAxisDerivative(x[0], y, t, ref, &c[0], 0, a1, a2, 0);
            default: return TableAxisSecondDerivative(x[0], y, t, ref, &c[0], 0, a1, a2, 0);
        }
    }

    // V or W: from p at the interval's start to q at its end; rho is the value at
    // the axis's first breakpoint, through which a mirrored input is reflected.
    double Along(std::int32_t axis, double rho, double p, double q) const {
        // The offset maps breakpoint numbers onto this small array: for the interval from 4 to 5
        // it is -3, so breakpoints 4 and 5 land on elements 1 and 2, and element 0 stays free for
        // rho.
        const double y[3] = {rho, p, q};
        return TableAxisValue(x[axis], y, t, ref, &c[axis], 1 - c[axis].intervalStart, 0, 0, axis);
    }

    // G1 or G2. Along a constant axis, or one with a single breakpoint, f does not
    // change.
    double Secant(std::int32_t axis, double p, double q) const {
        const std::int32_t i = c[axis].intervalStart, j = c[axis].intervalEnd;
        if (c[axis].axisKind == KindConstant || i == j) return 0.0;
        // x does not enter, so the slope is one number for the whole interval: 2 at breakpoint 10
        // and 5 at breakpoint 16 give 3 / 6 = 0.5.
        return (q - p) / (TableAxisBreakpoint(t, axis, j) - TableAxisBreakpoint(t, axis, i));
    }

    // The quantity on slab a2: interpolated along the second axis, or its secant.
    double Slab(Order order, std::int32_t a2) const {
        const std::int32_t i1 = c[1].intervalStart, j1 = c[1].intervalEnd;
        double rho = Mirrored(1) ? Line(order, 0, a2) : 0.0;
        return Along(1, rho, Line(order, i1, a2), Line(order, j1, a2));
    }
    // order applies to the first axis: Value yields the slope along v, First the mixed derivative
    // in u and v.
    double SlabSecant(Order order, std::int32_t a2) const {
        return Secant(1, Line(order, c[1].intervalStart, a2), Line(order, c[1].intervalEnd, a2));
    }

    // Interpolated along the third axis, reflected through slab 0 when mirrored.
    template <class SlabQuantity>
    double AcrossSlabs(SlabQuantity quantity) const {
        double rho = Mirrored(2) ? quantity(0) : 0.0;
        // quantity runs twice, or three times when mirrored. With Slab inside, that makes 4 line
        // evaluations for plain inputs and 9 when both outer axes are mirrored.
        return Along(2, rho, quantity(c[2].intervalStart), quantity(c[2].intervalEnd));
    }
};

}  // namespace

double TableMapValue1D(double u, const TableMap* table, TableMapState* const* stateRef, double* eventOutput,
                       RuntimeContext* context) {
    if (table == nullptr || !HasState(stateRef) || table->sizes[0] <= 0 || table->ordinateValues == nullptr)
        return 0.0;
    // One breakpoint makes the result independent of u. This returns before Prepare, so the state
    // and eventOutput keep their contents.
    if (table->sizes[0] == 1) return table->ordinateValues[0];
    Evaluation e{table, stateRef, context, eventOutput};
    e.Prepare(1, u, 0.0, 0.0);
    return e.Line(Value, 0, 0);
}

double TableMapValue2D(double u, double v, const TableMap* table, TableMapState* const* stateRef, double* eventOutput,
                       RuntimeContext* context) {
    if (table == nullptr || !HasState(stateRef) || table->sizes[1] <= 0 || table->sizes[0] <= 0) return 0.0;
    // v has no influence here. The second axis is not prepared, and eventOutput[1] is not written.
    if (table->sizes[1] == 1) return TableMapValue1D(u, table, stateRef, eventOutput, context);
    Evaluation e{table, stateRef, context, eventOutput};
    e.Prepare(2, u, v, 0.0);
    return e.Slab(Value, 0);
}

double TableMapValue3D(const TableMap* table, TableMapState* const* stateRef, RuntimeContext* context,
                       double* eventOutput, double u, double v, double w) {
    if (table == nullptr || !HasState(stateRef) || table->sizes[2] <= 0 || table->sizes[1] <= 0 ||
        table->sizes[0] <= 0)
        return 0.0;
    // The same reduction one level up; sizes 5, 1, 1 pass through the 2D routine to the 1D one.
    if (table->sizes[2] == 1) return TableMapValue2D(u, v, table, stateRef, eventOutput, context);
    Evaluation e{table, stateRef, context, eventOutput};
    e.Prepare(3, u, v, w);
    return e.AcrossSlabs([&](std::int32_t a2) { return e.Slab(Value, a2); });
}

namespace {

bool Usable2D(const TableMap* table, TableMapState* const* stateRef, const RuntimeContext* context) {
    return table != nullptr && HasState(stateRef) && context != nullptr && table->sizes[0] > 0 && table->sizes[1] > 0;
}

bool Usable3D(const TableMap* table, TableMapState* const* stateRef, const RuntimeContext* context) {
    return Usable2D(table, stateRef, context) && table->sizes[2] > 0;
}

}  // namespace

double TableMapPartials2D(const TableMap* table, TableMapState* const* stateRef, RuntimeContext* context,
                          double* eventOutput, double u, double v, std::int16_t withRespectToU,
                          std::int16_t withRespectToV) {
    if (!Usable2D(table, stateRef, context)) return 0.0;
    Evaluation e{table, stateRef, context, eventOutput};
    e.Prepare(2, u, v, 0.0);
    // u is tested first and wins if both flags are set.
    if (withRespectToU) return e.Slab(First, 0);
    if (withRespectToV) return e.SlabSecant(Value, 0);
    return 0.0;
}

double TableMapSecondPartials2D(const TableMap* table, TableMapState* const* stateRef, RuntimeContext* context,
                                double* eventOutput, double u, double v, std::int16_t a, std::int16_t b) {
    if (!Usable2D(table, stateRef, context)) return 0.0;
    // A linear or constant first axis has no curvature along u; a constant one no
    // slope along u at all.
    const CurveKind first = DescriptorKind(table, 0);
    // a stands for u and b for v. These two exits precede Prepare, so they leave cached intervals
    // and indicators alone.
    if (a && !b && (first == KindLinear || first == KindConstant)) return 0.0;
    if (a && b && first == KindConstant) return 0.0;
    Evaluation e{table, stateRef, context, eventOutput};
    e.Prepare(2, u, v, 0.0);
    // A request for v alone is zero too, but Prepare has already updated the intervals and
    // indicators.
    if (!a) return 0.0;
    if (!b) return e.Slab(Second, 0);
    return e.SlabSecant(First, 0);
}

double TableMapPartials3D(const TableMap* table, TableMapState* const* stateRef, RuntimeContext* context,
                          double* eventOutput, double u, double v, double w, std::int16_t withRespectToU,
                          std::int16_t withRespectToV, std::int16_t withRespectToW) {
    // Two or more flags give 0 before the state is touched.
    if ((withRespectToU != 0) + (withRespectToV != 0) + (withRespectToW != 0) > 1) return 0.0;
    if (!Usable3D(table, stateRef, context)) return 0.0;
    Evaluation e{table, stateRef, context, eventOutput};
    e.Prepare(3, u, v, w);
    if (withRespectToU) return e.AcrossSlabs([&](std::int32_t a2) { return e.Slab(First, a2); });
    if (withRespectToV) return e.AcrossSlabs([&](std::int32_t a2) { return e.SlabSecant(Value, a2); });
    if (withRespectToW) return e.Secant(2, e.Slab(Value, e.c[2].intervalStart), e.Slab(Value, e.c[2].intervalEnd));
    return 0.0;
}

double TableMapSecondPartials3D(const TableMap* table, TableMapState* const* stateRef, RuntimeContext* context,
                                double* eventOutput, double u, double v, double w, std::int16_t a, std::int16_t b,
                                std::int16_t c) {
    if (!Usable3D(table, stateRef, context)) return 0.0;
    // With a single slab nothing changes along w.
    if (table->sizes[2] == 1 && c) return 0.0;
    const CurveKind first = DescriptorKind(table, 0);
    if (a && !b && !c && (first == KindLinear || first == KindConstant)) return 0.0;
    if (a && (b || c) && first == KindConstant) return 0.0;
    Evaluation e{table, stateRef, context, eventOutput};
    e.Prepare(3, u, v, w);
    const std::int32_t i2 = e.c[2].intervalStart, j2 = e.c[2].intervalEnd;
    // The order of these tests decides: with a, b and c all set, c is ignored and the u-v
    // derivative is returned.
    if (a && b) return e.AcrossSlabs([&](std::int32_t a2) { return e.SlabSecant(First, a2); });
    if (a && c) return e.Secant(2, e.Slab(First, i2), e.Slab(First, j2));
    if (a) return e.AcrossSlabs([&](std::int32_t a2) { return e.Slab(Second, a2); });
    // A secant of secants: the slope along v on each bounding slab, then its change along w.
    if (b && c) return e.Secant(2, e.SlabSecant(Value, i2), e.SlabSecant(Value, j2));
    // Reached for b alone, c alone or no flag.
    return 0.0;
}
