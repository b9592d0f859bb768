/*
 * Evaluates curves of a set by index, by time derivative, by family parameter and as the branches
 * or centre of a three-curve characteristic. Evaluation ends in CurveValue, CurveDerivative and
 * their second-derivative counterparts; the caller's state, context and indicator are handed
 * through to them. Time derivatives put the chain rule on top, family functions first bracket p
 * between two curves and combine both results linearly, and branch functions reflect x at the
 * first breakpoint before picking a curve. The curve functions do not check indices, so range
 * tests have to happen here, before the call.
 */
#include "curves/CurveFamilies.h"

namespace {

// Tests only for presence. It has to come before anything that reads set->nCurves, which the
// callers ensure by putting it first in their || chains.
bool Complete(const CurveSet* set, const CurveState* state, const RuntimeContext* context) {
    return set != nullptr && state != nullptr && context != nullptr;
}

// Indices count from 0, so a set of three curves accepts 0, 1 and 2, and an empty set rejects
// every k. The set is dereferenced untested.
bool InRange(const CurveSet* set, std::int32_t k) { return k >= 0 && k < set->nCurves; }

// f'(u)·ddu + f''(u)·du², each term only when its factor is not 0.
double SecondTimeDerivativeOf(const CurveSet* set, CurveState* state, RuntimeContext* context, double* indicator,
                              double u, std::int32_t k, double du, double ddu) {
    // With f' = 3, f'' = 2, du = 4 and ddu = 5 the result is 3·5 + 2·4·4 = 47. Skipping a term
    // with a zero factor saves the evaluation and also keeps an infinite derivative from turning 0
    // into NaN.
    double r = 0.0;
    if (ddu != 0.0) r = CurveDerivative(set, state, context, indicator, u, k, false) * ddu;
    if (du != 0.0) r = r + CurveSecondDerivative(set, state, context, indicator, u, k) * du * du;
    return r;
}

}  // namespace

// Reads curve 0 however many curves there are. The index is not compared with nCurves, so the set
// must hold at least one curve.
double CurveSetValue(const CurveSet* set, CurveState* state, RuntimeContext* context, double* indicator, double x) {
    return CurveValue(set, state, context, indicator, x, 0, false);
}

double CurveSetColumnValue(const CurveSet* set, CurveState* state, RuntimeContext* context, double* indicator,
                           double x, std::int32_t k) {
    // An index out of range gives 0 without evaluating anything, so the result alone does not tell
    // it from a curve that is 0 at x.
    if (!Complete(set, state, context) || !InRange(set, k)) return 0.0;
    return CurveValue(set, state, context, indicator, x, k, false);
}

double CurveSetColumnValueUnchecked(const CurveSet* set, CurveState* state, RuntimeContext* context,
                                    double* indicator, double x, std::int32_t k) {
    // A missing set, state or context is left to CurveValue, which answers 0 for it.
    if (k < 0) return 0.0;
    return CurveValue(set, state, context, indicator, x, k, false);
}

void CurveSetValues(const CurveSet* set, CurveState* state, RuntimeContext* context, double* indicator, double x,
                    double* values) {
    // On missing input the array keeps its old contents; it is not zeroed.
    if (!Complete(set, state, context) || values == nullptr) return;
    // The curves share their breakpoints, so one state and one indicator serve the whole loop. The
    // array needs room for nCurves values.
    for (std::int32_t k = 0; k < set->nCurves; ++k) values[k] = CurveValue(set, state, context, indicator, x, k, false);
}

// Past the last curve there is no column to read, as for the value.
double CurveSetColumnDerivative(const CurveSet* set, CurveState* state, RuntimeContext* context, double* indicator,
                                double x, std::int32_t k) {
    // The null test only protects the read of nCurves. A missing set falls through to
    // CurveDerivative, which returns 0 for it.
    if (k < 0 || (set != nullptr && k >= set->nCurves)) return 0.0;
    return CurveDerivative(set, state, context, indicator, x, k, false);
}

double CurveSetColumnSecondDerivative(const CurveSet* set, CurveState* state, RuntimeContext* context,
                                      double* indicator, double x, std::int32_t k) {
    // Same guard as for the first derivative: the index is settled here, missing pointers in the
    // call below.
    if (k < 0 || (set != nullptr && k >= set->nCurves)) return 0.0;
    return CurveSecondDerivative(set, state, context, indicator, x, k);
}

double CurveSetFirstTimeDerivative(const CurveSet* set, CurveState* state, RuntimeContext* context, double* indicator,
                                   double u, double du) {
    // Meant for a set with exactly one curve: with two or more the answer is 0, not the derivative
    // of curve 0. A du of 0 ends the call before any curve is evaluated.
    if (!Complete(set, state, context) || set->nCurves != 1 || du == 0.0) return 0.0;
    return CurveDerivative(set, state, context, indicator, u, 0, false) * du;
}

double CurveSetColumnFirstTimeDerivative(const CurveSet* set, CurveState* state, RuntimeContext* context,
                                         double* indicator, double u, std::int32_t k, double du) {
    // Any number of curves is accepted here, and the derivative is evaluated even when du is 0.
    if (!Complete(set, state, context) || !InRange(set, k)) return 0.0;
    return CurveDerivative(set, state, context, indicator, u, k, false) * du;
}

void CurveSetFirstTimeDerivatives(const CurveSet* set, CurveState* state, RuntimeContext* context, double* indicator,
                                  double u, double du, double* values) {
    // With du equal to 0 the function returns before the loop, so the entries of values stay as
    // the caller left them.
    if (!Complete(set, state, context) || values == nullptr || set->nCurves <= 0 || du == 0.0) return;
    for (std::int32_t k = 0; k < set->nCurves; ++k)
        values[k] = CurveDerivative(set, state, context, indicator, u, k, false) * du;
}

double CurveSetSecondTimeDerivative(const CurveSet* set, CurveState* state, RuntimeContext* context,
                                    double* indicator, double u, double du, double ddu) {
    if (!Complete(set, state, context)) return 0.0;
    // Uses curve 0 without requiring that it be the only one, unlike CurveSetFirstTimeDerivative.
    return SecondTimeDerivativeOf(set, state, context, indicator, u, 0, du, ddu);
}

double CurveSetTimeDerivative(const CurveSet* set, CurveState* state, RuntimeContext* context, double* indicator,
                              double u, std::int32_t k, double du, double ddu) {
    // The index must be settled first, because SecondTimeDerivativeOf hands k on unchecked.
    if (!Complete(set, state, context) || !InRange(set, k)) return 0.0;
    return SecondTimeDerivativeOf(set, state, context, indicator, u, k, du, ddu);
}

void CurveSetSecondTimeDerivatives(const CurveSet* set, CurveState* state, RuntimeContext* context,
                                   double* indicator, double u, double du, double ddu, double* values) {
    if (!Complete(set, state, context) || values == nullptr) return;
    // Each entry is written even when du and ddu are both 0; the helper then yields 0 without
    // evaluating a curve.
    for (std::int32_t k = 0; k < set->nCurves; ++k)
        values[k] = SecondTimeDerivativeOf(set, state, context, indicator, u, k, du, ddu);
}

double CurveParameter(const CurveSet* set, std::int32_t k) {
    // -1 stands for "no such parameter", so a curve whose real parameter is -1 cannot be told
    // apart from a failed lookup.
    if (set == nullptr || k < 0 || k >= set->nCurves || set->curves == nullptr) return -1.0;
    return set->curves[k].parameter;
}

double FirstCurveParameter(const CurveSet* set) {
    if (set == nullptr || set->nCurves <= 0) return -1.0;
    return CurveParameter(set, 0);
}

double LastCurveParameter(const CurveSet* set) {
    if (set == nullptr || set->nCurves <= 0) return -1.0;
    // The last index is nCurves - 1. With ascending parameters, as the bracket search expects,
    // this is the largest one.
    return CurveParameter(set, set->nCurves - 1);
}

// Finds the two neighbouring curves whose parameters enclose p, assuming the parameters ascend.
// With parameters 1, 2 and 4, p = 3 gives curves 1 and 2, p = 5 also gives 1 and 2, p = 0 gives 0
// and 1, and p = 2 gives curve 1 twice.
void CurveFamilyBracket(const CurveSet* set, CurveState*, RuntimeContext*, double p, std::int32_t* lo,
                        std::int32_t* hi) {
    if (set == nullptr || lo == nullptr || hi == nullptr) return;
    const std::int32_t m = set->nCurves;
    // Beyond either end the two outermost curves are returned, so the caller extrapolates along
    // them. A set with one curve gives 0 for both indices.
    if (p > CurveParameter(set, m - 1)) {
        *hi = m - 1;
        *lo = m - 2 > 0 ? m - 2 : 0;
    } else if (p < CurveParameter(set, 0)) {
        *lo = 0;
        *hi = m == 1 ? 0 : 1;
    } else if (m == 1) {
        *lo = *hi = 0;
    } else {
        // Starts at 1 because a p below curve 0 has been dealt with. A p equal to the parameter of
        // curve 0 ends as the pair 0 and 1, with weight 0 on curve 1.
        for (std::int32_t k = 1; k < m; ++k) {
            double pk = CurveParameter(set, k);
            // An exact hit on a curve after the first names it twice, which spares Family the
            // second evaluation. If p is NaN no comparison holds, and with several curves neither
            // output is written.
            if (p == pk) {
                *lo = *hi = k;
                break;
            }
            if (p < pk) {
                *lo = k - 1;
                *hi = k;
                break;
            }
        }
    }
}

namespace {

// The order of the derivative in u. Differentiation in p is asked for separately, through the
// acrossP flag of Family.
enum class Quantity { Value, First, Second };

double CurveQuantity(Quantity q, const CurveSet* set, CurveState* state, RuntimeContext* context, double* indicator,
                     double u, std::int32_t k) {
    switch (q) {
        case Quantity::Value: return CurveValue(set, state, context, indicator, u, k, false);
        case Quantity::First: return CurveDerivative(set, state, context, indicator, u, k, false);
        // Second is served by the default label, so each path through the switch returns a value.
        default: return CurveSecondDerivative(set, state, context, indicator, u, k);
    }
}

// Across curves: interpolated (acrossP false) or the difference quotient in p.
double Family(Quantity q, bool acrossP, const CurveSet* set, CurveState* state, RuntimeContext* context,
              double* indicator, double u, double p) {
    // Without curves the bracket would name curves 0 and 1 below the parameters.
    if (set == nullptr || set->nCurves < 1) return 0.0;
    // -1 marks an index the bracket search did not write, as happens for a NaN p; the test below
    // then returns 0 instead of using it as an index.
    std::int32_t lo = -1, hi = -1;
    CurveFamilyBracket(set, state, context, p, &lo, &hi);
    if (lo < 0 || hi < 0) return 0.0;
    // With a single curve named there is nothing to difference against, so the derivative in p is
    // 0 and the other quantities are read straight from that curve.
    if (lo == hi) return acrossP ? 0.0 : CurveQuantity(q, set, state, context, indicator, u, lo);
    double plo = CurveParameter(set, lo), phi = CurveParameter(set, hi);
    double qlo = CurveQuantity(q, set, state, context, indicator, u, lo);
    double qhi = CurveQuantity(q, set, state, context, indicator, u, hi);
    // The slope of the linear interpolant, constant between two neighbouring curves: values 10 and
    // 20 at parameters 2 and 4 give 5. Neighbouring parameters must differ, since their distance
    // is the divisor.
    if (acrossP) return (qhi - qlo) / (phi - plo);
    // w is 0 on the lower curve and 1 on the upper and is not clamped. With values 10 and 20 at
    // parameters 2 and 4, p = 3 gives w = 0.5 and 15, while p = 5 gives w = 1.5 and 25.
    double w = (p - plo) / (phi - plo);
    return qlo + (qhi - qlo) * w;
}

}  // namespace

double CurveFamilyValue(const CurveSet* set, CurveState* state, RuntimeContext* context, double* indicator, double u,
                        double p) {
    if (!Complete(set, state, context)) return 0.0;
    return Family(Quantity::Value, false, set, state, context, indicator, u, p);
}

double CurveFamilyValueUnchecked(const CurveSet* set, CurveState* state, RuntimeContext* context, double* indicator,
                                 double u, double p) {
    // Family still tests the set; a missing state or context reaches the curve functions, which
    // answer 0.
    return Family(Quantity::Value, false, set, state, context, indicator, u, p);
}

double CurveFamilyDerivative(const CurveSet* set, CurveState* state, RuntimeContext* context, double* indicator,
                             double u, double p, bool withRespectToP) {
    // The derivative in p is a difference quotient of two values, the one in u an interpolation of
    // two slopes.
    if (withRespectToP) return Family(Quantity::Value, true, set, state, context, indicator, u, p);
    return Family(Quantity::First, false, set, state, context, indicator, u, p);
}

double CurveFamilySecondDerivative(const CurveSet* set, CurveState* state, RuntimeContext* context,
                                   double* indicator, double u, double p, bool mixed) {
    // The mixed derivative is the difference quotient of the two slopes. A second derivative in p
    // alone has no case, because the interpolation is linear in p.
    if (mixed) return Family(Quantity::First, true, set, state, context, indicator, u, p);
    return Family(Quantity::Second, false, set, state, context, indicator, u, p);
}

double CurveFamilyFirstTimeDerivative(const CurveSet* set, CurveState* state, RuntimeContext* context,
                                      double* indicator, double u, double p, double du, double dp) {
    if (!Complete(set, state, context)) return 0.0;
    // Sums f_u·du + f_p·dp. With f_u = 3, du = 2, f_p = 5 and dp = 1 the result is 11. Each term
    // brackets p anew.
    double r = 0.0;
    if (du != 0.0) r = CurveFamilyDerivative(set, state, context, indicator, u, p, false) * du;
    if (dp != 0.0) r = r + CurveFamilyDerivative(set, state, context, indicator, u, p, true) * dp;
    return r;
}

double CurveFamilyTimeDerivative(const CurveSet* set, CurveState* state, RuntimeContext* context, double* indicator,
                                 double u, double p, double du, double dp, double ddu, double ddp) {
    if (!Complete(set, state, context)) return 0.0;
    // Differentiates f_u·du + f_p·dp once more: f_u·ddu + f_uu·du² + 2·f_up·du·dp + f_p·ddp. The
    // dp² term is absent because f is linear in p between neighbouring curves.
    double r = 0.0;
    if (ddu != 0.0) r = CurveFamilyDerivative(set, state, context, indicator, u, p, false) * ddu;
    if (du != 0.0) {
        r = r + CurveFamilySecondDerivative(set, state, context, indicator, u, p, false) * du * du;
        // The mixed term needs both rates, hence its place inside the du test; the factor 2 joins
        // the two equal cross terms.
        if (dp != 0.0) r = r + CurveFamilySecondDerivative(set, state, context, indicator, u, p, true) * 2.0 * du * dp;
    }
    if (ddp != 0.0) r = r + CurveFamilyDerivative(set, state, context, indicator, u, p, true) * ddp;
    return r;
}

namespace {

// Without breakpoints the point of reflection is 0. The set itself must not be null.
double FirstAbscissa(const CurveSet* set) {
    return set->abscissae != nullptr && set->nPoints > 0 ? set->abscissae[0] : 0.0;
}

// Only the flag of curve 0 decides for all three curves. The comparison is strict, so an x on the
// first breakpoint is evaluated directly.
bool MirroredBelow(const CurveSet* set, double x) {
    return set->nCurves > 0 && set->curves != nullptr && (set->curves[0].flagBits & FlagPointSymmetric) != 0 &&
           x < FirstAbscissa(set);
}

// Below the first breakpoint of a point-symmetric centre, branch b at x is minus
// the other branch at the mirror image: value and curvature flip, the slope not.
double Branch(Quantity q, double x, std::int32_t selector, const CurveSet* set, CurveState* state,
              RuntimeContext* context, double* indicator) {
    if (set == nullptr) return 0.0;
    std::int32_t branch = selector != 0 ? 1 : 2;
    bool mirrored = MirroredBelow(set, x);
    // 3 - branch exchanges 1 and 2. With the first breakpoint at 1, x = -2 and selector 1, the
    // call reads branch 2 at 2·1 + 2 = 4 and negates it.
    if (mirrored) {
        branch = 3 - branch;
        x = 2.0 * FirstAbscissa(set) - x;
    }
    // Tested after the exchange, because the index finally used is the one that must exist.
    if (branch >= set->nCurves) return 0.0;
    double r;
    // The branch columns are offsets from the centre, so the relative form of each evaluation is
    // used.
    switch (q) {
        case Quantity::Value: r = CurveValue(set, state, context, indicator, x, branch, true); break;
        case Quantity::First: r = CurveDerivative(set, state, context, indicator, x, branch, true); break;
        default: r = CurveRelativeSecondDerivative(set, state, context, indicator, x, branch); break;
    }
    // Each differentiation of -g(2·x0 - x) brings another factor -1 from the reflected argument:
    // the value is -g, the slope +g', the curvature -g''.
    return mirrored && q != Quantity::First ? -r : r;
}

// The branch's absolute ordinate at the first breakpoint, offset plus centre: a centre of 1 and an
// offset of 2 give 3. A missing curve or column adds 0.
double BranchOrdinateAtFirstNode(const CurveSet* set, std::int32_t k) {
    if (set->columns == nullptr || k >= set->nCurves) return 0.0;
    const double* column = set->columns[k];
    const double* centre = set->columns[0];
    return (column != nullptr ? column[0] : 0.0) + (centre != nullptr ? centre[0] : 0.0);
}

}  // namespace

double SymmetricBranchValue(double x, std::int32_t selector, const CurveSet* set, CurveState* state,
                            RuntimeContext* context, double* indicator) {
    return Branch(Quantity::Value, x, selector, set, state, context, indicator);
}
// The fixed-branch forms pass no indicator, for callers that do not watch the branch curves for
// events themselves.
double SymmetricBranch1Value(double x, const CurveSet* set, CurveState* state, RuntimeContext* context) {
    return Branch(Quantity::Value, x, 1, set, state, context, nullptr);
}
// Selector 0 stands for branch 2; Branch may still read curve 1 when x lies below the first
// breakpoint.
double SymmetricBranch2Value(double x, const CurveSet* set, CurveState* state, RuntimeContext* context) {
    return Branch(Quantity::Value, x, 0, set, state, context, nullptr);
}
double SymmetricBranchDerivative(double x, std::int32_t selector, const CurveSet* set, CurveState* state,
                                 RuntimeContext* context, double* indicator) {
    return Branch(Quantity::First, x, selector, set, state, context, indicator);
}
double SymmetricBranch1Derivative(double x, const CurveSet* set, CurveState* state, RuntimeContext* context) {
    return Branch(Quantity::First, x, 1, set, state, context, nullptr);
}
double SymmetricBranch2Derivative(double x, const CurveSet* set, CurveState* state, RuntimeContext* context) {
    return Branch(Quantity::First, x, 0, set, state, context, nullptr);
}
double SymmetricBranchSecondDerivative(double x, std::int32_t selector, const CurveSet* set, CurveState* state,
                                       RuntimeContext* context, double* indicator) {
    return Branch(Quantity::Second, x, selector, set, state, context, indicator);
}
double SymmetricBranch1SecondDerivative(double x, const CurveSet* set, CurveState* state, RuntimeContext* context) {
    return Branch(Quantity::Second, x, 1, set, state, context, nullptr);
}
double SymmetricBranch2SecondDerivative(double x, const CurveSet* set, CurveState* state, RuntimeContext* context) {
    return Branch(Quantity::Second, x, 0, set, state, context, nullptr);
}

// Mirrored, the centre is CurveValue(x, 0) + Y1 + Y2 (constant offsets), so its
// derivatives are curve 0's own at x.
double SymmetricCentreValue(double x, const CurveSet* set, CurveState* state, RuntimeContext* context,
                            double* indicator) {
    if (set == nullptr || state == nullptr) return 0.0;
    double v = CurveValue(set, state, context, indicator, x, 0, false);
    // x is not reflected for the centre. The offsets of both branches are added to curve 0 as
    // evaluated at x itself.
    if (MirroredBelow(set, x)) v = v + BranchOrdinateAtFirstNode(set, 1) + BranchOrdinateAtFirstNode(set, 2);
    return v;
}

double SymmetricCentreDerivative(double x, const CurveSet* set, CurveState* state, RuntimeContext* context,
                                 double* indicator) {
    if (set == nullptr || state == nullptr) return 0.0;
    return CurveDerivative(set, state, context, indicator, x, 0, false);
}

double SymmetricCentreSecondDerivative(double x, const CurveSet* set, CurveState* state, RuntimeContext* context,
                                       double* indicator) {
    if (set == nullptr || state == nullptr) return 0.0;
    return CurveSecondDerivative(set, state, context, indicator, x, 0);
}

double SymmetricCentreFirstTimeDerivative(double x, double du, const CurveSet* set, CurveState* state,
                                          RuntimeContext* context, double* indicator) {
    // Leaves before evaluating when du is 0.
    if (!Complete(set, state, context) || du == 0.0) return 0.0;
    return SymmetricCentreDerivative(x, set, state, context, indicator) * du;
}

double SymmetricCentreSecondTimeDerivative(double x, double du, double ddu, const CurveSet* set, CurveState* state,
                                           RuntimeContext* context, double* indicator) {
    if (!Complete(set, state, context)) return 0.0;
    // The same chain rule as SecondTimeDerivativeOf, but through the centre functions, so that a
    // change to the centre's derivatives also reaches this result.
    double r = 0.0;
    if (ddu != 0.0) r = SymmetricCentreDerivative(x, set, state, context, indicator) * ddu;
    if (du != 0.0) r = r + SymmetricCentreSecondDerivative(x, set, state, context, indicator) * du * du;
    return r;
}
