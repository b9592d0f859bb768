#pragma once
// Segment kernels shared by the characteristic curves and the table maps: cubic
// segments (Hermite or moment form) and three kinds of rounded corner, each with
// value, first and second derivative, plus the cached scale of a curve or line.

#include <cstdint>

struct CurveSet;

// Kind code of a curve or table axis; only the low 5 bits of a stored word count,
// read as a signed number (CurveKindFromCode).
typedef std::int32_t CurveKind;
constexpr CurveKind KindLinear = 1;
constexpr CurveKind KindCubic = 2;
constexpr CurveKind KindConstant = 3;
constexpr CurveKind KindHyperbolicCorner = 4;
constexpr CurveKind KindCircularCorner = 5;
constexpr CurveKind KindParabolicCorner = 6;

// Continuation flags (one byte), the same bits for curves and table axes.
constexpr std::uint8_t FlagExtrapolate = 1;
constexpr std::uint8_t FlagPeriodic = 2;
constexpr std::uint8_t FlagPointSymmetric = 4;

inline CurveKind CurveKindFromCode(std::int32_t code) {
    return static_cast<CurveKind>(((code & 0x1F) ^ 0x10) - 0x10);
}
inline bool IsCornerKind(CurveKind kind) {
    return kind == KindHyperbolicCorner || kind == KindCircularCorner || kind == KindParabolicCorner;
}

// Per-node coefficients of one curve or table line (meaning depends on the kind).
struct SegmentData {
    const double* coef0;
    const double* coef1;
    const double* coef2;
    const double* coef3;
    const double* coef4;
    const double* coef5;
    const double* coef6;
};

// Lives in the static data, zero-filled (not valid); filled once on first use.
struct SegmentScaleCache {
    double scale;
    std::uint8_t valid;
};

// What a corner kernel and SegmentScale see of one curve or line; owns nothing.
struct SegmentView {
    std::int32_t nPoints;
    const double* abscissae;
    const double* ordinates;
    const SegmentData* segmentData;
    SegmentScaleCache* scaleEntry;
};

double SegmentScale(const SegmentView* view);
// Slope denominator b - a, kept away from zero relative to the abscissae.
double GuardedDifference(double a, double b);

// With a set given, nodes outside the set read ordinate 0 and `relative` adds the
// ordinate of column 0; without a set the ordinates are read as passed.
double CubicSegmentValue(double x, std::int32_t i, const double* abscissae, const double* ordinates,
                         const SegmentData* data, bool momentForm, const CurveSet* set, bool relative);
double CubicSegmentDerivative(double x, std::int32_t i, const double* abscissae, const double* ordinates,
                              const SegmentData* data, bool momentForm, const CurveSet* set, bool relative);
double CubicSegmentSecondDerivative(double x, std::int32_t i, const double* abscissae, const double* ordinates,
                                    const SegmentData* data, bool momentForm);
// The same over the ordinates as the value reads them (a curve set's relative columns).
double CubicSegmentSecondDerivative(double x, std::int32_t i, const double* abscissae, const double* ordinates,
                                    const SegmentData* data, bool momentForm, const CurveSet* set, bool relative);

// Corner kernels at node j (abscissa xj); values are relative to the node's ordinate.
double HyperbolicCornerValue(const SegmentView* view, double x, std::int32_t j, double xj);
double HyperbolicCornerDerivative(const SegmentView* view, double x, std::int32_t j, double xj);
double HyperbolicCornerSecondDerivative(const SegmentView* view, double x, std::int32_t j, double xj);
double CircularCornerValue(const SegmentView* view, double x, std::int32_t j, double xj);
double CircularCornerDerivative(const SegmentView* view, double x, std::int32_t j, double xj);
double CircularCornerSecondDerivative(const SegmentView* view, double x, std::int32_t j, double xj);
double ParabolicCornerValue(const SegmentView* view, double x, std::int32_t j, double xj);
double ParabolicCornerDerivative(const SegmentView* view, double x, std::int32_t j, double xj);
double ParabolicCornerSecondDerivative(const SegmentView* view, double x, std::int32_t j, double xj);

// Dispatch by corner kind (0 for other kinds); order: 0 value, 1 first, 2 second derivative.
double CornerKernel(CurveKind kind, int order, const SegmentView* view, double x, std::int32_t j, double xj);

// Shared by every place that fills a scale entry: the scale over n nodes of the
// ordinates (plus `offsets` when given), 1 for a flat curve; and the entry's
// race-free publication (several instances may fill it at once).
double ComputeSegmentScale(std::int32_t n, const double* abscissae, const double* ordinates, const double* offsets);
bool LoadSegmentScale(SegmentScaleCache* entry, double* scale);
void StoreSegmentScale(SegmentScaleCache* entry, double scale);

// The interval i with a[i] <= x < a[i+1] over n >= 2 breakpoints, starting from the
// cached interval: lowered to n - 2 unless the last node may be chosen, and kept
// as it stands when no search is asked for. Shared by curves and table axes.
std::int32_t ChooseInterval(const double* a, std::int32_t n, double x, std::int32_t cached, bool lastAllowed,
                            bool search);
