#pragma once
// Table maps with up to three axes: the records, and everything done along one
// axis (input mapping, interval choice with a cached interval per instance, value
// and derivatives along the axis, the axis event indicator).

#include <cstdint>

#include "curves/SegmentKernels.h"
#include "runtime/RuntimeContext.h"

struct TableAxisDescriptor {
    std::int32_t kindCode;   // low 5 bits, signed: the CurveKind
    std::uint8_t flagBits;   // bits 0 to 2: FlagExtrapolate, FlagPeriodic, FlagPointSymmetric
};

// Static data; the library writes only the line scales.
struct TableMap {
    std::int32_t sizes[3];
    const TableAxisDescriptor* axes;   // three descriptors
    const double* abscissae0;
    const double* abscissae1;
    const double* abscissae2;
    const double* ordinateValues;   // index a0 + N0·(a1 + N1·a2)
    const SegmentData* const* lineSegmentData;   // N1·N2, line a1 + N1·a2
    SegmentScaleCache* lineScales;               // N1·N2 entries, or none
};

struct TableAxisState {
    std::int32_t cachedInterval;   // negative: none known
};

// Per model instance, owned by the caller.
struct TableMapState {
    TableAxisState axes[3];
};

// Working record of one axis for one evaluation.
struct TableAxisCursor {
    std::int32_t intervalStart;
    std::int32_t intervalEnd;
    std::int32_t axisKind;
    std::uint32_t axisFlags;   // after mapping: bit 0 extrapolated, bit 1 periodic, bit 2 mirrored
};

// Number and breakpoints of an axis (0 and none for an axis number other than 0 to 2).
std::int32_t TableAxisSize(const TableMap* table, std::int32_t axis);
const double* TableAxisBreakpoints(const TableMap* table, std::int32_t axis);
// Breakpoint j, 0 when j is outside the axis or the axis has no array.
double TableAxisBreakpoint(const TableMap* table, std::int32_t axis, std::int32_t j);

// Cursor set-up: kind (the second and third axes interpolate their cubic and
// corner kinds linearly) and flags from the descriptor, no interval yet.
void TableAxisCursorSetUp(const TableMap* table, std::int32_t axis, TableAxisCursor* cursor);

double TableAxisMapInput(double x, const TableMap* table, TableAxisCursor* cursor, std::int32_t axis);
std::int32_t TableAxisFindInterval(double x, std::int32_t axis, const TableMap* table, std::int32_t* cachedInterval,
                                   bool lastAllowed, bool search);
void TableMapAxisSearch(double x, std::int32_t axis, const TableMap* table, std::int32_t* cachedInterval,
                        TableAxisCursor* cursor, bool search);

// Element offset + j of `ordinates` is the ordinate at breakpoint j; element 0 is
// the reference for point symmetry; (a1, a2) names the line of the first axis.
double TableAxisValue(double x, const double* ordinates, const TableMap* table, TableMapState* const* stateRef,
                      const TableAxisCursor* cursor, std::int32_t offset, std::int32_t a1, std::int32_t a2,
                      std::int32_t axis);
double TableAxisDerivative(double x, const double* ordinates, const TableMap* table, TableMapState* const* stateRef,
                           const TableAxisCursor* cursor, std::int32_t offset, std::int32_t a1, std::int32_t a2,
                           std::int32_t axis);
double TableAxisSecondDerivative(double x, const double* ordinates, const TableMap* table,
                                 TableMapState* const* stateRef, const TableAxisCursor* cursor, std::int32_t offset,
                                 std::int32_t a1, std::int32_t a2, std::int32_t axis);
void TableAxisEventIndicator(double x, double* output, const TableMap* table, const TableAxisCursor* cursor,
                             std::int32_t axis);

bool TableAxisIsHyperbolicOrCircular(const TableAxisCursor* cursor);
bool TableAxisCursorIsPeriodic(const TableAxisCursor* cursor);
bool TableAxisCursorIsPlain(const TableAxisCursor* cursor);
