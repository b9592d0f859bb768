/*
 * Turns tabulated points into piecewise cubic coefficients, for table columns or for a whole grid,
 * and finds the segment an input falls in. The one-dimensional builders share one routine and
 * differ only in how they choose the tangent at each abscissa. The grid builder estimates slopes
 * and mixed derivatives on an enlarged copy of the grid, and uses the one-dimensional routine when
 * one axis has a single abscissa. Builders return a calloc'ed array that the caller must free, or
 * nullptr for an unusable shape or a failed allocation. The searches take the hint by value and
 * keep no state.
 */
#include "tables/SplineCoefficients.h"

#include <cmath>
#include <cstdlib>

namespace {

// Selects only the tangent step of BuildSpline1D; the secant slopes before it and the coefficients
// after it are the same for each rule.
enum class TangentRule { Akima, FritschButland, Steffen };

// The factor 2 belongs to the limiter: a Steffen tangent is cut to twice the smaller neighbouring
// slope. Zero would count as negative, but the caller has already dealt with zero slopes.
double SlopeSign(double v) { return v > 0 ? 2.0 : -2.0; }

// Works column by column: secant slopes m, then a tangent t at each abscissa, then the cubic that
// matches values and tangents at both ends of each segment. Column 1 of the row-major table holds
// the abscissae, and neighbouring ones must differ because the slopes divide by their distance.
Spline1D* BuildSpline1D(TangentRule rule, const double* table, uint64_t n, uint64_t colCount, const int32_t* columns,
                        uint64_t nColumns)
{
    // Three rows are the minimum because the Akima end slopes read m[1] and m[n - 3]; with two
    // rows the unsigned n - 3 would wrap.
    if (table == nullptr || n < 3 || nColumns == 0 || columns == nullptr) {
        return nullptr;
    }
    const uint64_t segments = n - 1;
    auto* spline = static_cast<double*>(std::calloc(3 * segments * nColumns, sizeof(double)));
    if (spline == nullptr) {
        return nullptr;
    }
    // Slopes with two spare places on each side, then the tangents.
    auto* work = static_cast<double*>(std::calloc((n + 3) + n, sizeof(double)));
    if (work == nullptr) {
        std::free(spline);
        return nullptr;
    }
    // m is valid from -2 to n and t starts right behind it. For n = 5, m[-2]..m[5] take 8 places
    // and t[0]..t[4] the next 5, 13 in all.
    double* m = work + 2;
    double* t = work + n + 3;
    const auto u = [&](uint64_t i) { return table[i * colCount]; };
    for (uint64_t c = 0; c < nColumns; ++c) {
        // Column numbers count from 1, so 2 means the first column after the abscissae.
        const uint64_t col = static_cast<uint64_t>(columns[c]) - 1;
        const auto y = [&](uint64_t i) { return table[i * colCount + col]; };
        for (uint64_t s = 0; s < segments; ++s) {
            m[s] = (y(s + 1) - y(s)) / (u(s + 1) - u(s));
        }
        switch (rule) {
        case TangentRule::Akima: {
            // Continues the slopes linearly past both ends so that the end points also have two
            // slopes on each side. Inner slopes 1 and 3 give m[-1] = -1 and m[-2] = -3.
            m[-1] = 2.0 * m[0] - m[1];
            m[-2] = 3.0 * m[0] - 2.0 * m[1];
            m[n - 1] = 2.0 * m[n - 2] - m[n - 3];
            m[n] = 3.0 * m[n - 2] - 2.0 * m[n - 3];
            for (uint64_t i = 0; i < n; ++i) {
                // A signed index is needed: at i = 0 the formula reads m[-2], which an unsigned
                // subtraction would not reach.
                const auto ii = static_cast<int64_t>(i);
                const double w1 = std::fabs(m[ii - 1] - m[ii - 2]);
                const double w = std::fabs(m[ii + 1] - m[ii]) + w1;
                if (w > 0.0) {
                    // The side whose slopes change less gets more weight. Slopes 0, 0, 1, 3 around
                    // the point give w1 = 0 and w = 2, so q = 0 and the tangent is 0, following
                    // the flat side.
                    const double q = w1 / w;
                    t[i] = (1.0 - q) * m[ii - 1] + q * m[ii];
                } else {
                    // Both slope pairs are equal here and the quotient would be 0/0, so the mean
                    // is used: 1, 1, 3, 3 gives 2.
                    t[i] = 0.5 * m[ii - 1] + 0.5 * m[ii];
                }
            }
            break;
        }
        case TangentRule::FritschButland:
        case TangentRule::Steffen: {
            // The end points have one neighbouring slope only and take it as their tangent.
            t[0] = m[0];
            t[n - 1] = m[n - 2];
            for (uint64_t i = 1; i + 1 < n; ++i) {
                const double ml = m[i - 1];
                const double mr = m[i];
                // At a turning point or beside a flat segment the tangent is zero, so the curve
                // does not overshoot the data. This also keeps zero slopes out of the divisions
                // below.
                if (ml == 0.0 || mr == 0.0 || (ml > 0.0) != (mr > 0.0)) {
                    t[i] = 0.0;
                    continue;
                }
                const double h0 = u(i) - u(i - 1);
                const double h1 = u(i + 1) - u(i);
                if (rule == TangentRule::FritschButland) {
                    // A weighted harmonic mean, which leans towards the smaller slope: ml = 1, mr
                    // = 3 and equal widths give 1.5 where the arithmetic mean is 2.
                    t[i] = 3.0 * (h1 + h0) / ((2.0 * h0 + h1) / mr + (2.0 * h1 + h0) / ml);
                } else {
                    // p is the slope, at the middle point, of the parabola through the three
                    // points.
                    const double p = (mr * h0 + ml * h1) / (h1 + h0);
                    // Limits p to twice the smaller slope. With ml = 1, mr = 5 and equal widths p
                    // is 3; since 1 < 1.5 the tangent becomes 2.
                    if (std::fabs(ml) < std::fabs(p) / 2.0 || std::fabs(mr) < std::fabs(p) / 2.0) {
                        t[i] = SlopeSign(ml) * std::fmin(std::fabs(ml), std::fabs(mr));
                    } else {
                        t[i] = p;
                    }
                }
            }
            break;
        }
        }
        // The polynomial variable is the distance from the segment's left abscissa. The constant
        // term is not stored, because it is the table value there. For h = 1, slope 1 and zero
        // tangents the coefficients are -2, 3, 0.
        for (uint64_t s = 0; s < segments; ++s) {
            const double h = u(s + 1) - u(s);
            double* coef = spline + (s * nColumns + c) * 3;
            coef[2] = t[s];
            coef[1] = (3.0 * m[s] - 2.0 * t[s] - t[s + 1]) / h;
            coef[0] = (t[s] + t[s + 1] - 2.0 * m[s]) / (h * h);
        }
    }
    std::free(work);
    return spline;
}

// Two abscissae added on each side of an axis (Akima's bivariate method).
void ExtendAxis(const double* x, uint64_t m, double* ext)
{
    // x may be ext + 2, as in one call of AkimaSpline2D; the copy then changes nothing and the
    // added places lie outside x.
    for (uint64_t i = 0; i < m; ++i) {
        ext[i + 2] = x[i];
    }
    // Two points only give one gap, which is repeated: 1, 3 becomes -3, -1, 1, 3, 5, 7.
    if (m == 2) {
        const double a = x[0];
        const double b = x[1];
        ext[0] = 3.0 * a - 2.0 * b;
        ext[1] = 2.0 * a - b;
        ext[4] = 2.0 * b - a;
        ext[5] = 3.0 * b - 2.0 * a;
    } else {
        // The end points are shifted outwards by the span of the outermost three: 0, 1, 3 gains
        // -3, -2 on the left and 4, 6 on the right.
        ext[0] = 2.0 * x[0] - x[2];
        ext[1] = x[0] + x[1] - x[2];
        ext[m + 2] = x[m - 2] + x[m - 1] - x[m - 3];
        ext[m + 3] = 2.0 * x[m - 1] - x[m - 3];
    }
}

// Extends the m values v[2*stride], ..., v[(m+1)*stride] by two on each side,
// over the extended abscissae x (m + 4 of them).
void ExtendValues(double* v, uint64_t stride, const double* x, uint64_t m)
{
    // The stride lets the same code extend a grid row (stride 1) and a grid column (stride of one
    // row).
    const auto at = [&](uint64_t i) -> double& { return v[i * stride]; };
    // Stepping by the plain difference continues the straight line only because ExtendAxis spaces
    // a two-point axis evenly.
    if (m == 2) {
        const double p = at(2);
        const double q = at(3);
        at(0) = 3.0 * p - 2.0 * q;
        at(1) = 2.0 * p - q;
        at(4) = 2.0 * q - p;
        at(5) = 3.0 * q - 2.0 * p;
        return;
    }
    {
        const double d1 = x[3] - x[2];
        const double d2 = x[4] - x[3];
        const double d0 = x[1] - x[2];
        // A zero gap would divide by zero in the slopes, so the end value is repeated instead.
        if (d0 == 0.0 || d1 == 0.0 || d2 == 0.0) {
            at(1) = at(2);
            at(0) = at(2);
        } else {
            const double s0 = (at(3) - at(2)) / d1;
            const double s1 = (at(4) - at(3)) / d2;
            // The same linear continuation of slopes as in BuildSpline1D. The inner added value
            // must come first, since the outer one builds on it.
            at(1) = at(2) + (2.0 * s0 - s1) * (x[1] - x[2]);
            at(0) = at(1) + (3.0 * s0 - 2.0 * s1) * (x[0] - x[1]);
        }
    }
    {
        const uint64_t e = m + 1; // last real value
        const double d1 = x[e] - x[e - 1];
        const double d2 = x[e - 1] - x[e - 2];
        const double d0 = x[e + 1] - x[e];
        if (d0 == 0.0 || d1 == 0.0 || d2 == 0.0) {
            at(e + 1) = at(e);
            at(e + 2) = at(e);
        } else {
            const double s0 = (at(e) - at(e - 1)) / d1;
            const double s1 = (at(e - 1) - at(e - 2)) / d2;
            at(e + 1) = at(e) + (2.0 * s0 - s1) * (x[e + 1] - x[e]);
            at(e + 2) = at(e + 1) + (3.0 * s0 - 2.0 * s1) * (x[e + 2] - x[e + 1]);
        }
    }
}

// Derivative from the four slopes around a point (two on each side) and its
// left and right weights.
double AkimaDerivative(double m1, double m2, double m3, double m4, double& wL, double& wR)
{
    // With both pairs equal the weights would sum to zero. Returning them as zero tells the caller
    // that neither side is preferred.
    if (m1 == m2 && m3 == m4) {
        wL = 0.0;
        wR = 0.0;
        return 0.5 * m3 + 0.5 * m2;
    }
    // Each side is weighted by the slope change on the opposite side, so the smoother side counts
    // more.
    wL = std::fabs(m4 - m3);
    wR = std::fabs(m2 - m1);
    return (wL * m2 + wR * m3) / (wL + wR);
}

// Stores a one-dimensional spline in cells of 15; positions 3 to 14 stay zero from calloc. Fewer
// than three points give nullptr through BuildSpline1D.
Spline2D* AkimaSpline2DOneAxis(const double* twoColumnTable, uint64_t n)
{
    const int32_t column = 2;
    Spline1D* line = BuildSpline1D(TangentRule::Akima, twoColumnTable, n, 2, &column, 1);
    if (line == nullptr) {
        return nullptr;
    }
    auto* cells = static_cast<double*>(std::calloc((n - 1) * 15, sizeof(double)));
    if (cells != nullptr) {
        for (uint64_t s = 0; s + 1 < n; ++s) {
            cells[s * 15 + 0] = line[s * 3 + 0];
            cells[s * 15 + 1] = line[s * 3 + 1];
            cells[s * 15 + 2] = line[s * 3 + 2];
        }
    }
    std::free(line);
    return cells;
}

} // namespace

// As with the other two rules, nullptr stands for fewer than three rows as well as for a failed
// allocation; the caller must tell them apart by the row count.
Spline1D* AkimaSpline1D(const double* table, uint64_t rowCount, uint64_t colCount, const int32_t* columns,
                        uint64_t nColumns)
{
    return BuildSpline1D(TangentRule::Akima, table, rowCount, colCount, columns, nColumns);
}

Spline1D* FritschButlandSpline1D(const double* table, uint64_t rowCount, uint64_t colCount, const int32_t* columns,
                                 uint64_t nColumns)
{
    return BuildSpline1D(TangentRule::FritschButland, table, rowCount, colCount, columns, nColumns);
}

Spline1D* SteffenSpline1D(const double* table, uint64_t rowCount, uint64_t colCount, const int32_t* columns,
                          uint64_t nColumns)
{
    return BuildSpline1D(TangentRule::Steffen, table, rowCount, colCount, columns, nColumns);
}

// The first row holds the u2 abscissae and the first column the u1 abscissae; the corner element
// is not read for a full grid.
Spline2D* AkimaSpline2D(const double* table, uint64_t rowCount, uint64_t colCount)
{
    if (table == nullptr || rowCount < 2 || colCount < 2 || (rowCount == 2 && colCount == 2)) {
        return nullptr;
    }
    // A single row of values is turned into (abscissa, value) pairs, the layout the one-axis
    // helper expects.
    if (rowCount == 2) {
        const uint64_t n = colCount - 1;
        auto* line = static_cast<double*>(std::calloc(2 * n, sizeof(double)));
        if (line == nullptr) {
            return nullptr;
        }
        for (uint64_t j = 0; j < n; ++j) {
            line[2 * j] = table[j + 1];
            line[2 * j + 1] = table[colCount + j + 1];
        }
        Spline2D* cells = AkimaSpline2DOneAxis(line, n);
        std::free(line);
        return cells;
    }
    if (colCount == 2) {
        // Skipping the first row leaves (abscissa, value) pairs already in place, so no copy is
        // needed.
        return AkimaSpline2DOneAxis(table + 2, rowCount - 1);
    }

    const uint64_t m1 = rowCount - 1;
    const uint64_t m2 = colCount - 1;
    const uint64_t w = m2 + 4; // work grid row length
    const uint64_t points = m1 * m2;
    auto* x1 = static_cast<double*>(std::calloc(m1 + 4, sizeof(double)));
    auto* x2 = static_cast<double*>(std::calloc(m2 + 4, sizeof(double)));
    auto* z = static_cast<double*>(std::calloc((m1 + 4) * w, sizeof(double)));
    auto* fx = static_cast<double*>(std::calloc(3 * points, sizeof(double)));
    auto* cells = static_cast<double*>(std::calloc((m1 - 1) * (m2 - 1) * 15, sizeof(double)));
    if (x1 == nullptr || x2 == nullptr || z == nullptr || fx == nullptr || cells == nullptr) {
        std::free(x1);
        std::free(x2);
        std::free(z);
        std::free(fx);
        std::free(cells);
        return nullptr;
    }
    double* fy = fx + points;
    double* fxy = fy + points;

    for (uint64_t i = 0; i < m1; ++i) {
        x1[i + 2] = table[(i + 1) * colCount];
    }
    ExtendAxis(x1 + 2, m1, x1);
    ExtendAxis(table + 1, m2, x2);
    for (uint64_t i = 0; i < m1; ++i) {
        for (uint64_t j = 0; j < m2; ++j) {
            z[(i + 2) * w + j + 2] = table[(i + 1) * colCount + j + 1];
        }
    }
    for (uint64_t i = 0; i < m1; ++i) {
        ExtendValues(z + (i + 2) * w, 1, x2, m2);
    }
    // Must follow the row pass: running over all w columns, it also extends the added ones and so
    // fills the corners that the mixed derivatives at the grid's edge read.
    for (uint64_t j = 0; j < w; ++j) {
        ExtendValues(z + j, w, x1, m1);
    }

    const auto Z = [&](uint64_t I, uint64_t J) { return z[I * w + J]; };
    const auto s1 = [&](uint64_t I, uint64_t J) { // u1 slope on segment I -> I+1
        return (Z(I + 1, J) - Z(I, J)) / (x1[I + 1] - x1[I]);
    };
    const auto s2 = [&](uint64_t I, uint64_t J) { // u2 slope on segment J -> J+1
        return (Z(I, J + 1) - Z(I, J)) / (x2[J + 1] - x2[J]);
    };
    for (uint64_t i = 0; i < m1; ++i) {
        for (uint64_t j = 0; j < m2; ++j) {
            const uint64_t I = i + 2;
            const uint64_t J = j + 2;
            double wL = 0.0;
            double wR = 0.0;
            double vL = 0.0;
            double vR = 0.0;
            const uint64_t k = i * m2 + j;
            fx[k] = AkimaDerivative(s1(I - 2, J), s1(I - 1, J), s1(I, J), s1(I + 1, J), wL, wR);
            fy[k] = AkimaDerivative(s2(I, J - 2), s2(I, J - 1), s2(I, J), s2(I, J + 1), vL, vR);
            // Equal weights replace a zero pair, which would make the divisor of fxy zero; the
            // mixed derivative is then an even mean along that axis.
            if (wL == 0.0 && wR == 0.0) {
                wL = wR = 1.0;
            }
            if (vL == 0.0 && vR == 0.0) {
                vL = vR = 1.0;
            }
            // Mixed difference quotient of one grid cell: the change of the u2 slope across a u1
            // segment, divided by that segment's width.
            const auto e = [&](uint64_t seg1, uint64_t seg2) {
                return (s2(seg1 + 1, seg2) - s2(seg1, seg2)) / (x1[seg1 + 1] - x1[seg1]);
            };
            const double eLL = e(I - 1, J - 1);
            const double eLR = e(I - 1, J);
            const double eRL = e(I, J - 1);
            const double eRR = e(I, J);
            fxy[k] = (wL * (vR * eLR + vL * eLL) + wR * (vR * eRR + vL * eRL)) / ((vR + vL) * (wL + wR));
        }
    }

    // Bicubic Hermite cell: A = M F M^T on the unit square, then scaled to
    // the cell widths.
    static const double M[4][4] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {-3, 3, -2, -1}, {2, -2, 1, 1}};
    for (uint64_t i = 0; i + 1 < m1; ++i) {
        const double h1 = x1[i + 3] - x1[i + 2];
        for (uint64_t j = 0; j + 1 < m2; ++j) {
            const double h2 = x2[j + 3] - x2[j + 2];
            const uint64_t k00 = i * m2 + j;
            const uint64_t k10 = (i + 1) * m2 + j;
            const uint64_t k01 = i * m2 + j + 1;
            const uint64_t k11 = (i + 1) * m2 + j + 1;
            const double f00 = Z(i + 2, j + 2);
            const double f10 = Z(i + 3, j + 2);
            const double f01 = Z(i + 2, j + 3);
            const double f11 = Z(i + 3, j + 3);
            // Rows run over the u1 ends, values first and then u1 derivatives; columns do the same
            // for u2. Derivatives are multiplied by the cell widths because the unit square
            // measures in fractions of them.
            const double F[4][4] = {
                {f00, f01, fy[k00] * h2, fy[k01] * h2},
                {f10, f11, fy[k10] * h2, fy[k11] * h2},
                {fx[k00] * h1, fx[k01] * h1, fxy[k00] * h1 * h2, fxy[k01] * h1 * h2},
                {fx[k10] * h1, fx[k11] * h1, fxy[k10] * h1 * h2, fxy[k11] * h1 * h2},
            };
            double T[4][4];
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 4; ++c) {
                    double sum = 0.0;
                    for (int q = 0; q < 4; ++q) {
                        sum += M[r][q] * F[q][c];
                    }
                    T[r][c] = sum;
                }
            }
            double* cell = cells + (i * (m2 - 1) + j) * 15;
            double scale1 = 1.0;
            for (int p = 0; p < 4; ++p) {
                double scale2 = 1.0;
                for (int q = 0; q < 4; ++q) {
                    // The constant term is the table value itself. Its position would be 15, one
                    // past this cell's storage.
                    if (p != 0 || q != 0) {
                        double a = 0.0;
                        for (int r = 0; r < 4; ++r) {
                            a += T[p][r] * M[q][r];
                        }
                        // Dividing by h1^p * h2^q returns from the unit square to real distances:
                        // p = 1, q = 2 goes to position 9, divided by h1 * h2 * h2.
                        cell[4 * (3 - p) + (3 - q)] = a / (scale1 * scale2);
                    }
                    scale2 *= h2;
                }
                scale1 *= h1;
            }
        }
    }

    std::free(x1);
    std::free(x2);
    std::free(z);
    // Also releases fy and fxy, which lie in the same block.
    std::free(fx);
    return cells;
}

// Clears the caller's pointer too, so a repeated call frees nothing.
void FreeSpline1D(Spline1D** spline)
{
    if (spline != nullptr) {
        std::free(*spline);
        *spline = nullptr;
    }
}

void FreeSpline2D(Spline2D** spline)
{
    if (spline != nullptr) {
        std::free(*spline);
        *spline = nullptr;
    }
}

// Tries the hinted segment first, which makes slowly moving inputs cheap, and otherwise bisects
// only the part of the axis on the input's side of it.
uint64_t FindIntervalStrided(const double* x, uint64_t stride, uint64_t n, uint64_t hint, double u)
{
    if (n < 2) {
        return 0;
    }
    // A hint kept from a longer table is pulled back to the last segment, so the reads below stay
    // inside the axis.
    if (hint > n - 2) {
        hint = n - 2;
    }
    uint64_t lo;
    uint64_t hi;
    // Quiet comparisons: a NaN fails both without raising invalid and keeps
    // the hint; it never reaches the bisection.
    if (std::isless(u, x[hint * stride])) {
        lo = 0;
        hi = hint;
    } else if (std::isgreaterequal(u, x[(hint + 1) * stride])) {
        lo = hint;
        hi = n - 1;
    } else {
        return hint;
    }
    // Halves the range until lo and hi are neighbours. Over 0, 1, 2, 3, 4 with hint 0 and u = 2.5,
    // lo moves to 2, hi to 3, and the result is 2. An input beyond the end never lowers hi, which
    // leaves n - 2.
    while (lo + 1 < hi) {
        const uint64_t mid = (lo + hi) / 2;
        if (u < x[mid * stride]) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return lo;
}

uint64_t FindRowInterval(const double* table, uint64_t rowCount, uint64_t colCount, uint64_t hint, double u)
{
    // The row length is the stride, so the search steps down the first column.
    return FindIntervalStrided(table, colCount, rowCount, hint, u);
}

uint64_t FindRowIntervalContiguous(const double* x, uint64_t n, uint64_t hint, double u)
{
    return FindIntervalStrided(x, 1, n, hint, u);
}
