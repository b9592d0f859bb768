/*
 * Declares evaluation calls whose memory lies with the caller: the set describes the curves, while
 * the state, context and indicator passed in carry what lasts between calls. Curve indices count
 * from 0, and a rejected request yields 0, or -1 when a curve parameter was asked for. Arguments x
 * and u are positions along a curve, p is a position across the family, and du, dp, ddu and ddp
 * are their first and second time derivatives.
 */
#pragma once
// The interface of generated code to a CurveSet: single curves, all curves, time
// derivatives by the chain rule, curve families f(u, p) interpolated linearly over
// the curve parameters, and the three-curve operations (centre curve 0, branches 1
// and 2 as offsets, point-symmetric below the first breakpoint).

#include <cstdint>

#include "curves/CharacteristicCurves.h"

// Reads curve 0, which must exist.
double CurveSetValue(const CurveSet* set, CurveState* state, RuntimeContext* context, double* indicator, double x);
// Gives 0 for a k outside 0 to nCurves - 1.
double CurveSetColumnValue(const CurveSet* set, CurveState* state, RuntimeContext* context, double* indicator,
                           double x, std::int32_t k);
// Rejects only k < 0: a k at or past the number of curves reads outside the set.
double CurveSetColumnValueUnchecked(const CurveSet* set, CurveState* state, RuntimeContext* context,
                                    double* indicator, double x, std::int32_t k);
// values must have room for one double per curve; missing input leaves it unchanged.
void CurveSetValues(const CurveSet* set, CurveState* state, RuntimeContext* context, double* indicator, double x,
                    double* values);
// A k outside the set gives 0, as does the second derivative below.
double CurveSetColumnDerivative(const CurveSet* set, CurveState* state, RuntimeContext* context, double* indicator,
                                double x, std::int32_t k);
double CurveSetColumnSecondDerivative(const CurveSet* set, CurveState* state, RuntimeContext* context,
                                      double* indicator, double x, std::int32_t k);

// Answers 0 unless the set has exactly one curve.
double CurveSetFirstTimeDerivative(const CurveSet* set, CurveState* state, RuntimeContext* context, double* indicator,
                                   double u, double du);
// The form to use when the set has several curves.
double CurveSetColumnFirstTimeDerivative(const CurveSet* set, CurveState* state, RuntimeContext* context,
                                         double* indicator, double u, std::int32_t k, double du);
// Writes nothing when du is 0, so initialise the array if its contents are read afterwards.
void CurveSetFirstTimeDerivatives(const CurveSet* set, CurveState* state, RuntimeContext* context, double* indicator,
                                  double u, double du, double* values);
// Always works on curve 0; the next function takes the index.
double CurveSetSecondTimeDerivative(const CurveSet* set, CurveState* state, RuntimeContext* context,
                                    double* indicator, double u, double du, double ddu);
// Despite its name this is the second time derivative, f'·ddu + f''·du².
double CurveSetTimeDerivative(const CurveSet* set, CurveState* state, RuntimeContext* context, double* indicator,
                              double u, std::int32_t k, double du, double ddu);
// Fills the whole array, also when du and ddu are 0.
void CurveSetSecondTimeDerivatives(const CurveSet* set, CurveState* state, RuntimeContext* context,
                                   double* indicator, double u, double du, double ddu, double* values);

// Returns -1 when the set, its descriptors or the curve is missing.
double CurveParameter(const CurveSet* set, std::int32_t k);
double FirstCurveParameter(const CurveSet* set);
double LastCurveParameter(const CurveSet* set);

// The parameters must ascend. Equal indices mean one curve suffices; a NaN p can leave lo and hi
// unwritten, so initialise both.
void CurveFamilyBracket(const CurveSet* set, CurveState* state, RuntimeContext* context, double p, std::int32_t* lo,
                        std::int32_t* hi);
// Outside the parameter range the value is extrapolated linearly from the two outermost curves.
double CurveFamilyValue(const CurveSet* set, CurveState* state, RuntimeContext* context, double* indicator, double u,
                        double p);
double CurveFamilyValueUnchecked(const CurveSet* set, CurveState* state, RuntimeContext* context, double* indicator,
                                 double u, double p);
// The flag chooses the derivative in p instead of the one in u.
double CurveFamilyDerivative(const CurveSet* set, CurveState* state, RuntimeContext* context, double* indicator,
                             double u, double p, bool withRespectToP);
// The flag chooses the mixed derivative in u and p instead of the second one in u.
double CurveFamilySecondDerivative(const CurveSet* set, CurveState* state, RuntimeContext* context,
                                   double* indicator, double u, double p, bool mixed);
// The time derivative of f(u, p) when both arguments move.
double CurveFamilyFirstTimeDerivative(const CurveSet* set, CurveState* state, RuntimeContext* context,
                                      double* indicator, double u, double p, double du, double dp);
// The second time derivative; both first rates come before both second ones in the argument list.
double CurveFamilyTimeDerivative(const CurveSet* set, CurveState* state, RuntimeContext* context, double* indicator,
                                 double u, double p, double du, double dp, double ddu, double ddp);

// The selector picks branch 1 when non-zero, branch 2 when zero.
double SymmetricBranchValue(double x, std::int32_t selector, const CurveSet* set, CurveState* state,
                            RuntimeContext* context, double* indicator);
// The forms with a branch number take neither selector nor indicator.
double SymmetricBranch1Value(double x, const CurveSet* set, CurveState* state, RuntimeContext* context);
double SymmetricBranch2Value(double x, const CurveSet* set, CurveState* state, RuntimeContext* context);
// Below the first breakpoint the slope keeps its sign under the reflection, whereas value and
// second derivative change theirs.
double SymmetricBranchDerivative(double x, std::int32_t selector, const CurveSet* set, CurveState* state,
                                 RuntimeContext* context, double* indicator);
double SymmetricBranch1Derivative(double x, const CurveSet* set, CurveState* state, RuntimeContext* context);
double SymmetricBranch2Derivative(double x, const CurveSet* set, CurveState* state, RuntimeContext* context);
double SymmetricBranchSecondDerivative(double x, std::int32_t selector, const CurveSet* set, CurveState* state,
                                       RuntimeContext* context, double* indicator);
double SymmetricBranch1SecondDerivative(double x, const CurveSet* set, CurveState* state, RuntimeContext* context);
double SymmetricBranch2SecondDerivative(double x, const CurveSet* set, CurveState* state, RuntimeContext* context);
// Needs at least curve 0; a missing branch curve adds 0 to the reflected offsets.
double SymmetricCentreValue(double x, const CurveSet* set, CurveState* state, RuntimeContext* context,
                            double* indicator);
double SymmetricCentreDerivative(double x, const CurveSet* set, CurveState* state, RuntimeContext* context,
                                 double* indicator);
double SymmetricCentreSecondDerivative(double x, const CurveSet* set, CurveState* state, RuntimeContext* context,
                                       double* indicator);
// The rate du comes directly after x here, not after the indicator as in the calls for single
// curves.
double SymmetricCentreFirstTimeDerivative(double x, double du, const CurveSet* set, CurveState* state,
                                          RuntimeContext* context, double* indicator);
// Here du and ddu both follow x directly.
double SymmetricCentreSecondTimeDerivative(double x, double du, double ddu, const CurveSet* set, CurveState* state,
                                           RuntimeContext* context, double* indicator);
