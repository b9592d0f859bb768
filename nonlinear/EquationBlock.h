#pragma once
// Nonlinear equation blocks of a model: the per-block record, the descriptor the
// model supplies, creation, options, reset and release, and the reverse-
// communication solvers that the model's calling code drives.

#include <cstddef>
#include <cstdint>

#include "nonlinear/LeastSquaresSolver.h"

struct RuntimeContext;
struct BlockMessageTable;

// Eight words per block, as the model supplies them.
struct EquationBlockDescriptor {
  std::int32_t equationCount;      // m of a plain block
  std::int32_t unknownCount;       // n of a plain block
  std::int32_t realWorkLength;     // caller's first real work array
  std::int32_t intWorkLength;      // caller's integer work array
  std::int32_t realWork2Length;    // caller's second real work array
  std::int32_t realWork3Length;    // caller's third real work array (cleared by the reset)
  std::int32_t pairIndex;          // -1 plain block; else the index of (e, f) in the pair table
  std::int32_t restartOnFailure;
};

// What the caller must evaluate before the next solver call.
enum BlockSolverState : std::uint16_t {
  BlockJacobianColumns = 0,
  BlockNewtonStep = 1,
  BlockTrialPoint = 2,
  BlockLastCorrection = 3,
  BlockLastCorrectionTrial = 4,
  BlockTrialPointAgain = 5,
  BlockScalarStep = 6,
  BlockBracketSearch = 7,
  BlockRestart = 8,
  BlockFinalCheck = 9,
  BlockConverged = 10,
  BlockStopped = 11,
  BlockStoppedOther = 12,
  BlockScalarJacobian = 13,
  BlockFailed = 15,
  BlockFinalCheckLeastSquares = 19,
};

struct RankDeficientWorkspace {
  double* nullBasis;      // d*n
  double* nullBasisCopy;  // d*n
  double* rhsCopy;        // n
  double* work;           // 35*d + 32
  std::int32_t* jpvt;     // d
};

struct EquationBlock {
  const BlockMessageTable* messages;
  std::int32_t equationCount;
  std::int32_t unknownCount;
  double* x;
  double* lower;
  double* upper;
  double* unknownWork;
  std::int32_t ignoreMinMax;
  std::int16_t* hasLower;
  std::int16_t* hasUpper;
  std::int16_t limitSteps;
  std::int32_t fixedCount;
  std::int32_t* fixedList;
  double boundsDamping;
  double stepSign;
  const char** names;
  double* mappedJacobian;     // index-mapped: (f - e) * f, the full Jacobian of all candidates
  double* mappedValues;       // index-mapped: e + f, selected and not selected candidates' values
  double* candidateUnknowns;  // index-mapped: f, the candidates' unknowns (in place of x)
  double* jacobian;           // m x n, leading dimension m
  double* residuals;          // m
  double* baseResiduals;      // m
  double* step;               // max(m, n)
  std::int32_t* rowPivots;    // m
  std::int32_t* columnPivots; // m
  double* luWork;             // n
  double* increments;         // n
  double* scratch;            // n
  RankDeficientWorkspace* rankWorkspace;
  std::uint16_t state;
  double* toleranceWeights;   // n
  std::int16_t retry;
  std::int32_t* columnList;
  std::int32_t columnCount;
  std::int32_t currentColumn;
  std::int32_t stepResult;
  double increment;
  std::int32_t iteration;
  double* mappedJacobianCopy;        // index-mapped: (f - e) * f
  std::int32_t* mappedPermutation;   // index-mapped: f
  const char* blockMode;
  double* callerReals;        // n
  std::int32_t* callerInts;   // descriptor word 3
  double* callerReals1;       // descriptor word 2
  double* callerReals2;       // descriptor word 4
  double* callerReals3;       // descriptor word 5
  double stepNorm;
  double* trialStep;          // max(m, n)
  double* stepDifference;     // n
  double damping;
  double trialStepNorm;
  double previousStepNorm;
  double* savedUnknowns;      // n
  std::int32_t dampingReduced;
  std::int32_t maxIterations;
  double tolerance;
  std::int32_t useQR;
  double minDamping;
  std::int32_t singleEquation;
  double luTolerance;
  double* columnScales;       // n
  double* rowScales;          // m
  double bracketHigh;
  double bracketLow;
  double previousResidual;
  double previousScalarStep;
  double scalarStep;
  std::int32_t scalarMode;
  LeastSquaresSolver leastSquares;
  std::int32_t phase;
  std::int32_t dampingPredictionOff;
  std::int32_t restartOnFailure;
  std::int32_t solverSwitch;
  std::int32_t allColumns;
  std::int64_t resetWord;
};

// Candidate selection of an index-mapped block.
struct SelectionMap {
  std::int32_t* entries;        // one per candidate; below the block's count: selected
  std::int32_t selectionDone;
  std::uint8_t reselectPending;
};

using BlockAllocator = void* (*)(std::size_t count, std::size_t size);

// Builds count records from the descriptors (pairTable holds (e, f) pairs; the
// column lists hold, per block, a count and that many unknown indices).
// Returns 0, or 1 when an allocation failed (the records are then released).
std::int32_t CreateEquationBlocks(EquationBlock* blocks, std::int32_t count,
                                  const EquationBlockDescriptor* descriptors, const std::int32_t* columnLists,
                                  const std::int32_t* pairTable, BlockAllocator allocate);
// Releases every array that creation allocated (the record array stays the caller's).
void FreeEquationBlocks(EquationBlock* blocks, std::int32_t count);
void SetEquationBlockOptions(std::int32_t count, EquationBlock* blocks, double blockTol, std::int32_t blockLinSolv,
                             std::int32_t ignoreMinMax);
void ResetEquationBlocks(std::int32_t count, EquationBlock* blocks, const EquationBlockDescriptor* descriptors);

double ScaledRmsNorm(const double* v, std::int32_t length);
double ScaledNorm(const double* v, const double* weights, std::int32_t length);
double DotProduct(const double* a, const double* b, std::int32_t length);
void JoinVariableNames(const EquationBlock* block, char* output, std::int32_t count);
void CheckBlockBounds(EquationBlock* block, const std::int32_t* indexList, std::int32_t count, std::int32_t start,
                      RuntimeContext* context);
std::int32_t SnapToRange(double* value, double min, double max);

// Square Newton solver.
void SolveNonlinearBlock(EquationBlock* block, RuntimeContext* context);
void JacobianColumnStep(EquationBlock* block, RuntimeContext* context);
std::int32_t CheckDampedStep(EquationBlock* block, std::int32_t n, RuntimeContext* context);
void LimitNewtonStep(EquationBlock* block, std::int32_t n, RuntimeContext* context);
void ScaleJacobianColumns(double* jacobian, const double* x, double* columnScales, std::int32_t rows,
                          std::int32_t columns);
void ScaleJacobianColumnsIndirect(double* jacobian, double* const* x, double* columnScales, std::int32_t rows,
                                  std::int32_t columns);
void EquilibrateJacobianRows(double* jacobian, double* f, double* rowScales, std::int32_t rows, std::int32_t columns);
std::int32_t SwitchBlockLinearSolver(EquationBlock* block);

// Rectangular least-squares and index-mapped variants.
void SolveNonlinearBlockLeastSquares(EquationBlock* block, RuntimeContext* context);
std::int32_t LimitNewtonStepLeastSquares(EquationBlock* block, std::int32_t n, RuntimeContext* context);
std::int32_t CheckDampedStepLeastSquares(EquationBlock* block, std::int32_t m, std::int32_t n,
                                         RuntimeContext* context, RankDeficientWorkspace* workspace);
void SolveNonlinearBlockMapped(EquationBlock* block, SelectionMap* map, RuntimeContext* context);
void JacobianColumnStepMapped(EquationBlock* block, RuntimeContext* context);
void DenseLuWithPivoting(EquationBlock* block, SelectionMap* map, RuntimeContext* context, std::int32_t notSelected,
                         std::int32_t candidates);
void SelectPivotColumns(EquationBlock* block, SelectionMap* map, std::int32_t notSelected, std::int32_t candidates);
void SelectPivotColumnsPreferCurrent(EquationBlock* block, SelectionMap* map, std::int32_t notSelected,
                                     std::int32_t candidates);
void LimitNewtonStepMapped(EquationBlock* block, SelectionMap* map, std::int32_t count, RuntimeContext* context);
std::int32_t CheckDampedStepMapped(EquationBlock* block, SelectionMap* map, std::int32_t n, std::int32_t count,
                                   RuntimeContext* context);
void ScaleJacobianColumnsMapped(EquationBlock* block, SelectionMap* map, std::int32_t rows, std::int32_t count);
