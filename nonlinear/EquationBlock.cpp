/*
 * Builds, configures, resets and releases the records the Newton block solvers work on, and
 * supplies their norm, name and bound helpers. CreateEquationBlocks turns a descriptor into
 * dimensions and takes each array through one Allocation, whose failure flag ends the loop and
 * sends the built records to ReleaseBlock. The bound flags have to be filled in before
 * SetEquationBlockOptions runs, because it derives limitSteps from them. ResetEquationBlocks reads
 * array lengths from the descriptors again, so it needs the ones used at creation. An array added
 * to the record needs a line in both creation and ReleaseBlock.
 */
#include "nonlinear/EquationBlock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "nonlinear/BlockMessageTable.h"

namespace {

// Allocation with a calloc-compatible function; a zero count gives NULL
// without being a failure.
struct Allocation {
  BlockAllocator allocate;
  // Sticky: once set it stays set, so a long run of Take calls needs a single test at the end
  // instead of one after each call.
  bool failed = false;

  template <typename T>
  T* Take(std::int64_t count) {
    // Returning early keeps an empty array apart from a failed one, since calloc may itself return
    // NULL for a zero size. Negative counts end here too.
    if (count <= 0) return nullptr;
    void* p = allocate(static_cast<std::size_t>(count), sizeof(T));
    if (p == nullptr) failed = true;
    return static_cast<T*>(p);
  }
};

void* DefaultCalloc(std::size_t count, std::size_t size) { return std::calloc(count, size); }

// Takes the pointer by reference so that it can be cleared. Releasing the same record twice is
// then harmless, because free accepts NULL.
template <typename T>
void Release(T*& p) {
  std::free(const_cast<void*>(static_cast<const void*>(p)));
  p = nullptr;
}

// Arrays skipped for a zero count, or after a failed allocation, are NULL here and pass through
// free without effect, so a half-built record can be released as well.
void ReleaseBlock(EquationBlock* b) {
  Release(b->x);
  Release(b->lower);
  Release(b->upper);
  Release(b->unknownWork);
  Release(b->hasLower);
  Release(b->hasUpper);
  Release(b->fixedList);
  Release(b->names);
  Release(b->mappedJacobian);
  Release(b->mappedValues);
  Release(b->candidateUnknowns);
  Release(b->jacobian);
  Release(b->residuals);
  Release(b->baseResiduals);
  Release(b->step);
  Release(b->rowPivots);
  Release(b->columnPivots);
  Release(b->luWork);
  Release(b->increments);
  Release(b->scratch);
  // The inner arrays go first, because their pointers live in the workspace that is freed last.
  if (b->rankWorkspace != nullptr) {
    Release(b->rankWorkspace->nullBasis);
    Release(b->rankWorkspace->nullBasisCopy);
    Release(b->rankWorkspace->rhsCopy);
    Release(b->rankWorkspace->work);
    Release(b->rankWorkspace->jpvt);
    Release(b->rankWorkspace);
  }
  Release(b->toleranceWeights);
  Release(b->columnList);
  Release(b->mappedJacobianCopy);
  Release(b->mappedPermutation);
  Release(b->callerReals);
  Release(b->callerInts);
  Release(b->callerReals1);
  Release(b->callerReals2);
  Release(b->callerReals3);
  Release(b->trialStep);
  Release(b->stepDifference);
  Release(b->savedUnknowns);
  Release(b->columnScales);
  Release(b->rowScales);
  Release(b->leastSquares.workArray);
  Release(b->leastSquares.jpvt);
  // These two are aliases of jacobian and step, already freed above. They are cleared rather than
  // freed, which would be a double free.
  b->leastSquares.a = nullptr;
  b->leastSquares.b = nullptr;
}

}  // namespace

std::int32_t CreateEquationBlocks(EquationBlock* blocks, std::int32_t count,
                                  const EquationBlockDescriptor* descriptors, const std::int32_t* columnLists,
                                  const std::int32_t* pairTable, BlockAllocator allocate) {
  Allocation a{allocate != nullptr ? allocate : &DefaultCalloc};
  std::int64_t listPosition = 0;
  std::int32_t built = 0;
  // built is incremented after the body even when an allocation in it failed, so it counts the
  // partly built record too. A failure at i = 1 of 3 leaves built at 2, and records 0 and 1 are
  // released.
  for (std::int32_t i = 0; i < count && !a.failed; ++i, ++built) {
    EquationBlock* b = &blocks[i];
    const EquationBlockDescriptor& d = descriptors[i];
    // Built from scratch: a plain block has no pair arrays, whatever the
    // caller's record memory held.
    *b = EquationBlock{};
    b->messages = &DefaultBlockMessageTable;
    std::int32_t m = d.equationCount, n = d.unknownCount;
    if (d.pairIndex >= 0) {
      // With e = 2 and f = 5 the block has n = 5 unknowns and m = 3 equations, 15 entries in
      // mappedJacobian and 7 in mappedValues. The descriptor's own two counts are not used.
      const std::int32_t e = pairTable[2 * d.pairIndex];
      const std::int32_t f = pairTable[2 * d.pairIndex + 1];
      n = f;
      m = f - e;
      b->mappedJacobian = a.Take<double>(static_cast<std::int64_t>(f - e) * f);
      b->mappedValues = a.Take<double>(e + f);
      b->candidateUnknowns = a.Take<double>(f);
      b->mappedJacobianCopy = a.Take<double>(static_cast<std::int64_t>(f - e) * f);
      b->mappedPermutation = a.Take<std::int32_t>(f);
    }
    m = std::max(m, 0);
    n = std::max(n, 0);
    const std::int32_t k = std::max(m, n);
    b->equationCount = m;
    b->unknownCount = n;
    b->x = a.Take<double>(n);
    b->lower = a.Take<double>(n);
    b->upper = a.Take<double>(n);
    b->unknownWork = a.Take<double>(n);
    b->hasLower = a.Take<std::int16_t>(n);
    b->hasUpper = a.Take<std::int16_t>(n);
    b->fixedList = a.Take<std::int32_t>(n);
    b->names = a.Take<const char*>(n);
    // Widened before multiplying: 50000 by 50000 is 2500000000, which does not fit in 32 bits.
    b->jacobian = a.Take<double>(static_cast<std::int64_t>(m) * n);
    b->residuals = a.Take<double>(m);
    b->baseResiduals = a.Take<double>(m);
    // Sized for the larger dimension because the least-squares solver uses it as its b with ldb =
    // k, where a right side of m entries is replaced by a solution of n entries.
    b->step = a.Take<double>(k);
    b->rowPivots = a.Take<std::int32_t>(m);
    b->columnPivots = a.Take<std::int32_t>(m);
    b->luWork = a.Take<double>(n);
    b->increments = a.Take<double>(n);
    b->scratch = a.Take<double>(n);
    b->toleranceWeights = a.Take<double>(n);
    b->trialStep = a.Take<double>(k);
    b->stepDifference = a.Take<double>(n);
    b->savedUnknowns = a.Take<double>(n);
    b->columnScales = a.Take<double>(n);
    b->rowScales = a.Take<double>(m);

    // The lists are packed one after another, so the position carries over between blocks. {2, 4,
    // 7, 0, 1, 3} gives the first block columns 4 and 7, the second none and the third column 3. A
    // null table counts as zero columns and is never read.
    const std::int32_t columns = columnLists != nullptr ? columnLists[listPosition++] : 0;
    b->columnCount = std::max(columns, 0);
    if (b->columnCount == 0) {
      b->columnList = a.Take<std::int32_t>(1);
      // An empty list still gets one element, holding -1, so columnList is not NULL after a
      // successful creation.
      if (b->columnList != nullptr) b->columnList[0] = -1;
    } else {
      b->columnList = a.Take<std::int32_t>(b->columnCount);
      for (std::int32_t c = 0; c < b->columnCount && b->columnList != nullptr; ++c)
        b->columnList[c] = columnLists[listPosition + c];
      listPosition += b->columnCount;
    }

    b->iteration = 0;
    b->minDamping = 1e-8;
    b->fixedCount = 0;
    b->phase = 0;
    b->dampingPredictionOff = 1;

    // Number of unknowns in excess of the equations, zero for a square block. With n = 5 and m = 3
    // it is 2, giving 10 entries per null basis, 102 in work and 2 in jpvt.
    const std::int32_t free = std::max(n - m, 0);
    b->rankWorkspace = a.Take<RankDeficientWorkspace>(1);
    if (b->rankWorkspace != nullptr) {
      b->rankWorkspace->nullBasis = a.Take<double>(static_cast<std::int64_t>(free) * n);
      b->rankWorkspace->nullBasisCopy = a.Take<double>(static_cast<std::int64_t>(free) * n);
      b->rankWorkspace->rhsCopy = a.Take<double>(n);
      b->rankWorkspace->work = a.Take<double>(35 * free + 32);
      b->rankWorkspace->jpvt = a.Take<std::int32_t>(free);
    }

    b->leastSquares.a = b->jacobian;
    b->leastSquares.b = b->step;
    b->leastSquares.m = m;
    b->leastSquares.n = n;
    b->leastSquares.ldb = k;
    // The shape fields must be set before this call and lwork read after it, since the length of
    // workArray comes from the solver record.
    LeastSquaresSolver_Setup(&b->leastSquares);
    b->leastSquares.workArray = a.Take<double>(b->leastSquares.lwork);
    b->leastSquares.jpvt = a.Take<std::int32_t>(n);

    b->callerReals = a.Take<double>(n);
    b->callerInts = a.Take<std::int32_t>(d.intWorkLength);
    b->callerReals1 = a.Take<double>(d.realWorkLength);
    b->callerReals2 = a.Take<double>(d.realWork2Length);
    b->callerReals3 = a.Take<double>(d.realWork3Length);
    b->restartOnFailure = d.restartOnFailure;
    b->resetWord = 0;
  }
  if (a.failed) {
    FreeEquationBlocks(blocks, built);  // the records after the failed one were never touched
    return 1;
  }
  return 0;
}

void FreeEquationBlocks(EquationBlock* blocks, std::int32_t count) {
  if (blocks == nullptr) return;
  for (std::int32_t i = 0; i < count; ++i) ReleaseBlock(&blocks[i]);
}

void SetEquationBlockOptions(std::int32_t count, EquationBlock* blocks, double blockTol, std::int32_t blockLinSolv,
                             std::int32_t ignoreMinMax) {
  for (std::int32_t i = 0; i < count; ++i) {
    EquationBlock* b = &blocks[i];
    b->tolerance = blockTol;
    if (blockLinSolv == -1) {
      b->solverSwitch = 1;
      b->useQR = 0;
    } else {
      b->solverSwitch = 0;
      b->useQR = blockLinSolv;
    }
    b->ignoreMinMax = ignoreMinMax;
    bool bounded = false;
    // The flag arrays are NULL when the block has no unknowns, and the scan stops at the first
    // bound found.
    for (std::int32_t u = 0; u < b->unknownCount && !bounded; ++u)
      bounded = (b->hasLower != nullptr && b->hasLower[u]) || (b->hasUpper != nullptr && b->hasUpper[u]);
    b->limitSteps = (ignoreMinMax == 0 && bounded) ? 1 : 0;
  }
}

void ResetEquationBlocks(std::int32_t count, EquationBlock* blocks, const EquationBlockDescriptor* descriptors) {
  for (std::int32_t i = 0; i < count; ++i) {
    EquationBlock* b = &blocks[i];
    if (b->callerReals3 != nullptr && descriptors[i].realWork3Length > 0)
      std::fill(b->callerReals3, b->callerReals3 + descriptors[i].realWork3Length, 0.0);
    b->resetWord = 0;
  }
}

double ScaledRmsNorm(const double* v, std::int32_t length) {
  if (length <= 0) return 0.0;
  double top = 0.0;
  // Dividing by the largest magnitude keeps the squares from overflowing or vanishing. For {3, 4}
  // top is 4, the squares sum to 1.5625, and 4 * sqrt(1.5625 / 2) is about 3.54, the same as
  // sqrt(12.5).
  for (std::int32_t i = 0; i < length; ++i) top = std::max(top, std::fabs(v[i]));
  if (top == 0.0) return 0.0;
  double sum = 0.0;
  for (std::int32_t i = 0; i < length; ++i) {
    const double q = v[i] / top;
    sum += q * q;
  }
  return top * std::sqrt(sum / length);
}

// Same scaling as ScaledRmsNorm, applied to v[i] / weights[i], so no weight may be zero. For v =
// {2, 6} and weights {1, 2} the quotients are 2 and 3 and the result is sqrt(6.5), about 2.55.
double ScaledNorm(const double* v, const double* weights, std::int32_t length) {
  if (length <= 0) return 0.0;
  double top = 0.0;
  for (std::int32_t i = 0; i < length; ++i) top = std::max(top, std::fabs(v[i] / weights[i]));
  if (top == 0.0) return 0.0;
  double sum = 0.0;
  for (std::int32_t i = 0; i < length; ++i) {
    const double q = (v[i] / weights[i]) / top;
    sum += q * q;
  }
  return top * std::sqrt(sum / length);
}

double DotProduct(const double* a, const double* b, std::int32_t length) {
  double s = 0.0;
  for (std::int32_t i = 0; i < length; ++i) s += a[i] * b[i];
  return s;
}

void JoinVariableNames(const EquationBlock* block, char* output, std::int32_t count) {
  std::size_t joined = std::strlen(output);
  for (std::int32_t i = 0; i < count && i < block->unknownCount; ++i) {
    const char* name = (block->names != nullptr && block->names[i] != nullptr) ? block->names[i] : "";
    const std::size_t len = std::strlen(name);
    // The 3 covers the separator and the terminator, so the text with its terminator stays below
    // 1000 characters. A name that does not fit ends the list whole instead of being cut. output
    // must hold a terminated string on entry, as names are appended to it.
    if (len + joined + 3 >= 1000) break;
    if (i > 0) {
      std::memcpy(output + joined, ", ", 2);
      joined += 2;
    }
    std::memcpy(output + joined, name, len);
    joined += len;
    output[joined] = '\0';
  }
}

void CheckBlockBounds(EquationBlock* block, const std::int32_t* indexList, std::int32_t count, std::int32_t start,
                      RuntimeContext* context) {
  for (std::int32_t i = start; i < start + count; ++i) {
    const std::int32_t u = indexList[i];
    // Plain blocks have no mapped values; their unknowns stand in.
    const double value = block->mappedValues != nullptr ? block->mappedValues[i] : block->x[i];
    // A value equal to its bound already counts as a violation. The first one found is reported,
    // sets retry and ends the check, so later entries go unexamined.
    if (block->hasLower[u] && block->lower[u] >= value) {
      block->messages->ReportBelowMinimum(block, context, i, u);
      block->retry = 1;
      return;
    }
    if (block->hasUpper[u] && value >= block->upper[u]) {
      block->messages->ReportAboveMaximum(block, context, i, u);
      block->retry = 1;
      return;
    }
  }
}

std::int32_t SnapToRange(double* value, double min, double max) {
  const double v = *value;
  // About ten machine epsilons relative to the value itself, so a value of 0 gets no slack. With
  // min = 1, a value of 1 - 1e-15 is moved to 1 and accepted, while 0.999 is left unchanged and
  // gives 0.
  const double eps = std::fabs(v) * 2.220446049250313e-15;
  if (v < min) {
    if (v > min - eps) {
      *value = min;
      return 1;
    }
    return 0;
  }
  if (v > max) {
    if (v < max + eps) {
      *value = max;
      return 1;
    }
    return 0;
  }
  return 1;
}
