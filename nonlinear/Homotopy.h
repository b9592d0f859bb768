/*
 * Declares the records and functions that follow the solution curve of m residuals in n variables
 * by predictor and corrector steps. InitHomotopy comes first, HomotopyInitialization then runs the
 * continuation, and FreeHomotopy ends the workspace's life. HomotopyWorkspace carries the vectors,
 * the Jacobian and its singular value decomposition from one function to the next, while
 * HomotopySettings carries limits, tolerances and step control values. Most functions therefore
 * communicate through these two records rather than through return values.
 */
#pragma once
// Homotopy continuation in lambdaHomotopy: settings, workspace, variable bounds,
// set-up and release, and the continuation that computes consistent initial
// values when the plain computation fails.

#include <cstdint>

#include "nonlinear/LeastSquaresSolver.h"

// Pointers to these types are enough for the declarations below. Code that reads their members has
// to include the definitions.
struct PartitionInstance;
struct ModelWorkspace;
struct ModelInterface;

// Holds plain numbers without pointers, so an assignment makes a full, independent copy. There are
// no default values: a local record is indeterminate until SetHomotopyDefaults or the caller
// writes it. Functions taking it as non-const may change it during a run.
struct HomotopySettings {
  double minStep;
  double maxStep;
  double initialStep;
  double stepReduction;
  double maxAngle;
  double angleReference;
  double rangeWidening;
  // Unsigned, like maxRetries and maxIterations. A setting of -1 becomes 4294967295, and comparing
  // with a signed counter converts the counter to unsigned.
  std::uint32_t maxSteps;
  double endToleranceAbs;
  double endToleranceRel;
  double wrongDirectionLimit;
  double endOvershoot;
  std::uint32_t maxRetries;
  std::int32_t maxEventPasses;
  std::int32_t secondOrder;
  double stepSize;
  std::int32_t eventLimited;
  double tangentAngle;
  double stepFactor;
  double currentMinStep;
  double currentMaxStep;
  double maxFirstCorrection;
  double contraction;
  double absTol;
  double relTol;
  std::uint32_t maxIterations;
  double minLineSearchFactor;
  double maxLineSearchFactor;
  double gaussNewtonTolerance;
  std::uint32_t kernelSelector;
};

// Parallel arrays with one entry per variable. Separate flags say whether a limit exists, so no
// numeric value has to be reserved for "no limit".
struct VariableBounds {
  std::int16_t anyBounds;
  std::int16_t* hasMin;
  double* min;
  std::int16_t* hasMax;
  double* max;
  double* auxValues;
  const char** names;
};

// The bracketed lengths are in elements. For n = 3 and m = 2 the jacobian has 6, svdU 4,
// singularValues 2, svdVt 9, and simplifiedStep and stepDifference 3 each.
struct HomotopyWorkspace {
  // Unsigned while m is signed, so n - m is computed without a sign: 2 - 3 gives 4294967295. Cast
  // n before subtracting wherever the difference can be negative.
  std::uint32_t n;
  std::int32_t index;
  std::int32_t m;
  double lineSearchFactor;
  double* residuals;          // [m]
  double* step;               // [n]
  // Its length follows end and not n, so a loop over n entries does not cover it when the two
  // differ.
  double* savedReals;         // [end]
  double* tangent;            // [n]
  double* startTangent;       // [n]
  double* kernelCoefficients; // [n]
  double* newTangent;         // [n]
  // Stored by columns: the entry in row r and column c is at c * m + r. With m = 2, row 1 of
  // column 2 is element 5.
  double* jacobian;           // [m*n], leading dimension m
  // A matrix with n columns and the given rank has a kernel of dimension n - rank. For n = 3 and m
  // = 2 full rank leaves 1, a single path direction, while rank 1 leaves 2 and the direction is no
  // longer unique.
  std::int32_t kernelDimension;
  std::int32_t previousKernelDimension;
  double* svdU;               // [m*m]
  double* singularValues;     // [min(m, n)]
  // Holds the transposed factor, so a right singular vector is a row. In column storage, vector k
  // is found at k, k + n, k + 2n and so on, not in consecutive elements.
  double* svdVt;              // [n*n]
  double* svdWork;            // [svdWorkLength]
  std::int32_t svdWorkLength;
  std::int32_t rank;
  double* startPoint;         // [n]
  double* gaussNewtonStep;    // [n]
  double* pinvTemp;           // [n]
  double* baseResiduals;      // [m]
  double* weights;            // [n]
  double* weightFloor;        // [n]
  double* rangeLow;           // [n]
  double* rangeHigh;          // [n]
  double boundsDamping;
  double stepNorm;
  // The larger dimension lets one array take a right side of m entries and return a solution of n
  // entries.
  double* simplifiedStep;     // [max(m, n)]
  double* stepDifference;     // [max(m, n)]
  double simplifiedStepNorm;
  double acceptedStepNorm;
  std::int32_t dampingRetried;
  // Embedded by value but itself holding raw pointers, so assigning one workspace to another
  // shares the arrays, and releasing both copies would free them twice.
  LeastSquaresSolver leastSquares;
  double* zcAccepted;         // [zero crossings]
  double* zcLast;
  double* zcCurrent;
  double* eventStartPoint;    // [n]
  // Set-up bookkeeping of this implementation: the end index of the homotopy
  // variables, the zero-crossing count, and nonzero when the set-up refused the
  // shape (more residuals than variables, or no variables).
  std::int32_t end;
  std::int32_t zeroCrossingCount;
  // Equal counts are accepted: m = 2 with n = 2 or n = 3 passes, m = 3 with n = 2 does not.
  std::int32_t refused;
};

// Sets the workspace and settings up and lambdaHomotopy to 1. Returns 0, or 1
// when the shape was refused (a text is stored; the plain computation still
// runs and a later continuation fails at once).
std::int32_t InitHomotopy(PartitionInstance* partition, ModelWorkspace* workspace, HomotopyWorkspace* homotopy,
                          HomotopySettings* settings, std::int32_t index, std::int32_t end, std::int32_t m,
                          double absTol, double relTol);
// Takes no settings because that record owns no memory.
void FreeHomotopy(ModelWorkspace* workspace, HomotopyWorkspace* homotopy);
// 0: consistent initial values at lambdaHomotopy = 1 found; 1: failure (text stored).
std::int32_t HomotopyInitialization(PartitionInstance* partition, ModelWorkspace* workspace,
                                    HomotopyWorkspace* homotopy, HomotopySettings* settings,
                                    ModelInterface* modelInterfaces);

// Returns nothing, so the outcome has to be looked up in the records and not in a result.
void CreateHomotopyWorkspace(PartitionInstance* partition, ModelWorkspace* workspace, HomotopyWorkspace* homotopy,
                             std::int32_t index, std::int32_t end, std::int32_t m);
void FreeHomotopyWorkspace(HomotopyWorkspace* homotopy);
// Call it before overriding single settings, since it writes into the same record.
void SetHomotopyDefaults(HomotopySettings* settings, double absTol, double relTol);
// n comes before m here, whereas svdU depends on m and svdVt on n. Both are plain integers, so
// swapped arguments compile and give the factors each other's size.
void CreateSvdArrays(HomotopyWorkspace* homotopy, std::int32_t n, std::int32_t m);
void CreateVariableBounds(VariableBounds* bounds, std::int32_t n);
// The bounds record stores no length of its own, so n must be the value passed to
// CreateVariableBounds.
void FreeVariableBounds(VariableBounds* bounds, std::int32_t n);
void EvaluateHomotopySystem(PartitionInstance* partition, ModelWorkspace* workspace, HomotopyWorkspace* homotopy,
                            ModelInterface* modelInterfaces);

// Norms of the continuation: Euclidean norms computed with scaling.
double WeightedNorm(const double* x, const double* w, std::int32_t count);
// count comes before start, and both have the same type, so the compiler does not notice an
// exchange.
double WeightedNormAt(const double* values, const double* w, std::int32_t count, std::int32_t start);
// For variables scattered in memory: each entry is the address of a value, not the value, and the
// table itself is not modified.
double WeightedNormIndirect(double* const* pointers, const double* w, std::int32_t count, std::int32_t start);
double ScaledStepLength(PartitionInstance* partition, HomotopyWorkspace* homotopy);
double ToleranceWeightedNorm(const HomotopySettings* settings, const double* x, const double* reference,
                             std::int32_t count, std::int32_t start);
double ToleranceWeightedNormIndirect(const HomotopySettings* settings, const double* x,
                                     double* const* pointers, std::int32_t count, std::int32_t start);
void ScaleVector(double* x, double s, std::int32_t count);
double WeightedDotProduct(const double* x, const double* y, const double* w, std::int32_t count);
// x is the one writable argument and so receives the result. A zero in y yields an infinity or NaN
// under IEEE arithmetic rather than an error.
void DivideVectors(double* x, const double* y, std::int32_t count);
// target needs room for one double per zero crossing, as zcAccepted has.
void SaveZeroCrossingValues(PartitionInstance* partition, void* ignored, double* target);

// Path following.
std::int32_t HomotopyStep(PartitionInstance* partition, ModelWorkspace* workspace, HomotopyWorkspace* homotopy,
                          HomotopySettings* settings, ModelInterface* modelInterfaces);
void Predictor(PartitionInstance* partition, ModelWorkspace* workspace, HomotopyWorkspace* homotopy,
               HomotopySettings* settings, std::int32_t component, double length);
void SecondOrderPredictor(PartitionInstance* partition, ModelWorkspace* workspace, HomotopyWorkspace* homotopy,
                          std::int32_t component, double parameter);
void UpdateVariableScaling(PartitionInstance* partition, ModelWorkspace* workspace, HomotopyWorkspace* homotopy,
                           HomotopySettings* settings);
double AngleBetweenTangents(const double* a, const double* b, const double* w, std::int32_t count);
void CalcAngleTangents(HomotopyWorkspace* homotopy, HomotopySettings* settings);
void UpdateStepSize(PartitionInstance* partition, ModelWorkspace* workspace, HomotopyWorkspace* homotopy,
                    HomotopySettings* settings);
void BeginStep(PartitionInstance* partition, ModelWorkspace* workspace, HomotopyWorkspace* homotopy,
               HomotopySettings* settings);

// Corrector, tangent and events.
void NumericalJacobian(PartitionInstance* partition, ModelWorkspace* workspace, HomotopyWorkspace* homotopy,
                       HomotopySettings* settings, ModelInterface* modelInterfaces);
std::int32_t JacobianSvd(PartitionInstance* partition, ModelWorkspace* workspace, HomotopyWorkspace* homotopy);
std::int32_t JacobianSvdInfo(HomotopyWorkspace* homotopy);
// The pseudo-inverse of an m by n matrix turns rhs of m entries into out of n entries. Among all
// least-squares solutions it picks the shortest, so it stays defined when the Jacobian loses rank.
void PseudoInverseSolve(HomotopyWorkspace* homotopy, const double* rhs, double* out);
std::int32_t ComputeTangent(PartitionInstance* partition, ModelWorkspace* workspace, HomotopyWorkspace* homotopy,
                            HomotopySettings* settings, ModelInterface* modelInterfaces);
std::int32_t CheckCorrector(PartitionInstance* partition, ModelWorkspace* workspace, HomotopyWorkspace* homotopy,
                            HomotopySettings* settings, ModelInterface* modelInterfaces);
std::int32_t CheckCorrectorWithPseudoInverse(PartitionInstance* partition, ModelWorkspace* workspace,
                                             HomotopyWorkspace* homotopy, HomotopySettings* settings,
                                             ModelInterface* modelInterfaces);
std::int32_t CorrectWithLeastSquares(PartitionInstance* partition, ModelWorkspace* workspace,
                                     HomotopyWorkspace* homotopy, HomotopySettings* settings,
                                     ModelInterface* modelInterfaces);
std::int32_t DampedNewtonCorrector(PartitionInstance* partition, ModelWorkspace* workspace,
                                   HomotopyWorkspace* homotopy, HomotopySettings* settings,
                                   ModelInterface* modelInterfaces, std::int32_t kind);
std::int32_t GaussNewtonCorrector(PartitionInstance* partition, ModelWorkspace* workspace,
                                  HomotopyWorkspace* homotopy, HomotopySettings* settings,
                                  ModelInterface* modelInterfaces);
double LineSearch(PartitionInstance* partition, ModelWorkspace* workspace, HomotopyWorkspace* homotopy,
                  HomotopySettings* settings, ModelInterface* modelInterfaces);
double GaussNewtonDirection(PartitionInstance* partition, ModelWorkspace* workspace, HomotopyWorkspace* homotopy,
                            HomotopySettings* settings);
// rhs is read-only and direction separate, so the caller's right side survives the solve even if
// the solver works in place.
void NewtonDirection(PartitionInstance* partition, ModelWorkspace* workspace, HomotopyWorkspace* homotopy,
                     const double* rhs, double* direction, std::int32_t applyBounds);
// Hands back the norm through normOut besides the verdict, so the caller need not compute it
// again.
std::int32_t IsConverged(PartitionInstance* partition, HomotopySettings* settings, const double* correction,
                         const double* weights, std::int32_t count, std::int32_t start, double* normOut);
void DampByVariableBounds(PartitionInstance* partition, ModelWorkspace* workspace, HomotopyWorkspace* homotopy,
                          const double* direction);
std::int32_t HandleEventsOnPath(PartitionInstance* partition, ModelWorkspace* workspace, HomotopyWorkspace* homotopy,
                                HomotopySettings* settings, ModelInterface* modelInterfaces);
std::int32_t LimitStepAtEvent(PartitionInstance* partition, ModelWorkspace* workspace, HomotopyWorkspace* homotopy,
                              HomotopySettings* settings, ModelInterface* modelInterfaces, std::int32_t kind);
std::int32_t ZeroCrossingSignsChanged(PartitionInstance* partition, ModelWorkspace* workspace,
                                      HomotopyWorkspace* homotopy);
