// Integrator state serialisation: one routine writes, reads or sizes the whole record
// so that the three can never disagree on the layout. The image comes from outside
// when it is read: configuration and ownership fields are compared with the record,
// every length, count and index is checked, and only then is anything changed.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "integrator/CVode.h"
#include "integrator/CVodeInternal.h"

namespace {

enum class Pass { Write, Size, Check, Apply };

class StateImage {
 public:
  StateImage(Pass pass, char* base, std::size_t available)
      : pass_(pass), base_(base), available_(available) {}

  bool ok() const { return ok_; }
  std::size_t used() const { return used_; }

  // A state value: read back as stored.
  void Int(int& v) { Raw(&v, sizeof v, nullptr); }
  void Double(double& v) { Raw(&v, sizeof v, nullptr); }
  // A time, step or coefficient: a non-finite value would stall the step logic.
  double Finite(double& v) {
    double stored = v;
    Raw(&v, sizeof v, &stored);
    if (pass_ == Pass::Check && !std::isfinite(stored)) ok_ = false;
    return pass_ == Pass::Check ? stored : v;
  }
  // A value read back as stored; returns what the image holds, like IntIn.
  int IntValue(int& v) {
    int stored = v;
    Raw(&v, sizeof v, &stored);
    return pass_ == Pass::Check ? stored : v;
  }
  // A rule that ties two fields of the image together failed.
  void Refuse() {
    if (pass_ == Pass::Check) ok_ = false;
  }
  // A value that must lie in [lo, hi] to be accepted. Returns the value the image
  // holds (the field's own value when writing or sizing).
  int IntIn(int& v, int lo, int hi) {
    int stored = v;
    Raw(&v, sizeof v, &stored);
    if (pass_ == Pass::Check && (stored < lo || stored > hi)) ok_ = false;
    return pass_ == Pass::Check ? stored : v;
  }
  // Configuration and ownership: the image must agree with the record; never read.
  void IntConfig(int& v) {
    int stored = 0;
    Raw(&v, sizeof v, &stored, true);
    if (pass_ == Pass::Check && stored != v) ok_ = false;
  }
  void DoubleConfig(double& v) {
    double stored = 0.0;
    Raw(&v, sizeof v, &stored, true);
    if (pass_ == Pass::Check && std::memcmp(&stored, &v, sizeof v) != 0) ok_ = false;
  }
  void Ints(int* a, int n) {
    for (int i = 0; i < n; ++i) Int(a[i]);
  }
  void IntsIn(int* a, int n, int lo, int hi) {
    for (int i = 0; i < n; ++i) IntIn(a[i], lo, hi);
  }
  void Doubles(double* a, int n) {
    for (int i = 0; i < n; ++i) Double(a[i]);
  }
  // A vector: its length (compared with the record's), then its data.
  void Vector(N_Vector v) {
    int length = static_cast<int>(N_VGetLength(v));
    IntConfig(length);
    Doubles(N_VGetArrayPointer(v), length);
  }
  // An array of the caller's that may be absent: zeros are written for it, nothing read.
  void OptionalInts(int* a, int n) {
    for (int i = 0; i < n; ++i) {
      int zero = 0;
      if (a != nullptr) {
        Int(a[i]);
      } else {
        Raw(&zero, sizeof zero, nullptr, true);
      }
    }
  }

 private:
  void Raw(void* field, std::size_t width, void* stored, bool keep = false) {
    if (!ok_) return;
    switch (pass_) {
      case Pass::Write:
        std::memcpy(base_ + used_, field, width);
        break;
      case Pass::Size:
        break;
      case Pass::Check:
        if (used_ + width > available_) {
          ok_ = false;
          return;
        }
        if (stored != nullptr) std::memcpy(stored, base_ + used_, width);
        break;
      case Pass::Apply:
        if (!keep) std::memcpy(field, base_ + used_, width);
        break;
    }
    used_ += width;
  }

  Pass pass_;
  char* base_;
  std::size_t available_;
  std::size_t used_ = 0;
  bool ok_ = true;
};

void Layout(StateImage& s, IntegratorMemory* m) {
  const int K = m->maxordAllocated + 1;
  const int n = m->numRootFunctions;
  s.DoubleConfig(m->unitRoundoff);
  s.IntConfig(m->lmm);
  s.IntConfig(m->iter);
  s.IntConfig(m->itol);
  s.Finite(m->reltol);
  if (m->itol == CV_SS) s.Double(m->scalarAbstol);
  if (m->itol == CV_SV) s.Vector(m->vectorAbstol);
  for (int j = 0; j < K; ++j) s.Vector(m->history[j]);
  s.Vector(m->ewt);
  s.Vector(m->correction);
  s.Vector(m->workVector);
  s.Vector(m->rhsVector);
  s.IntIn(m->tstopSet, 0, 1);
  s.IntIn(m->stopActive, 0, 1);
  s.Double(m->tstop);
  const int order = s.IntIn(m->order, 1, m->maxordAllocated);
  s.IntIn(m->newOrder, 0, m->maxordAllocated);
  s.Int(m->reportedOrder);
  s.Int(m->orderWait);
  // Between steps the history holds order + 1 vectors; any other length would make the
  // next order change reach past the allocated history.
  // An order outside its range has already failed the image; it must not overflow here.
  const int historyLength = order >= 1 && order <= m->maxordAllocated ? order + 1 : 0;
  s.IntIn(m->historyLength, historyLength, historyLength);
  s.Finite(m->initialStep);
  const double step = s.Finite(m->h);
  s.Finite(m->newStep);
  s.Finite(m->reportedStep);
  s.Finite(m->stepRatio);
  s.Finite(m->historyStep);
  s.Finite(m->tcur);
  s.Finite(m->lastReturnedTime);
  s.Doubles(m->stepHistory, K + 1);
  s.Doubles(m->testQuantities, 6);
  s.Doubles(m->methodCoefficients, K);
  s.Finite(m->inverseL1);
  s.Finite(m->gamma);
  s.Finite(m->gammaAtSetup);
  s.Finite(m->gammaRatio);
  s.Finite(m->convergenceRate);
  s.Finite(m->correctionNorm);
  s.Finite(m->nonlinConvCoef);
  s.IntIn(m->correctorIterations, 0, 1 << 20);
  s.IntIn(m->maxord, 1, m->maxordAllocated);
  s.IntIn(m->mxstep, 1, 1 << 30);
  s.IntIn(m->maxNonlinIters, 1, 1 << 20);
  s.Int(m->mxhnil);
  s.Int(m->maxErrTestFails);
  s.Int(m->maxConvFails);
  s.Int(m->maxStepsBetweenJac);
  s.Finite(m->hmin);
  s.Finite(m->hmaxInverse);
  s.Finite(m->maxStepRatio);
  // Once steps were taken the step size cannot be 0: every later step would be 0 too.
  if (s.IntValue(m->numSteps) > 0 && step == 0.0) s.Refuse();
  s.Int(m->numRhsEvals);
  s.Int(m->numConvFails);
  s.Int(m->numErrTestFails);
  s.Int(m->numNonlinIters);
  s.Int(m->numLinSolvSetups);
  s.Int(m->numHnilWarnings);
  s.Double(m->stepRatioLower);
  s.Double(m->stepRatioSame);
  s.Double(m->stepRatioHigher);
  s.IntConfig(m->vectorRealWords);
  s.IntConfig(m->vectorIntWords);
  s.IntConfig(m->realWorkspace);
  s.IntConfig(m->intWorkspace);
  s.Int(m->lastOrder);
  s.Int(m->lastSetupStep);
  s.Finite(m->actualInitStep);
  s.Finite(m->hu);
  s.Finite(m->savedTestQuantity5);
  s.Int(m->jacobianCurrent);
  s.Double(m->tolScaleFactor);
  s.IntConfig(m->maxordAllocated);
  s.IntIn(m->savedCorrectionIndex, 0, m->maxordAllocated);
  s.IntConfig(m->setupPresent);
  s.IntIn(m->dampedRetry, 0, 1);
  s.IntConfig(m->vectorAbstolAllocated);
  s.IntConfig(m->mallocDone);
  s.IntIn(m->stabLimDet, m->lmm == CV_BDF ? INT_MIN : 0, m->lmm == CV_BDF ? INT_MAX : 0);
  for (int i = 0; i < 6; ++i) s.Doubles(m->stabilityData[i], 4);
  s.Int(m->stabilityCount);
  s.Int(m->numStabLimOrderReds);
  s.IntConfig(m->numRootFunctions);
  s.IntsIn(m->rootsFound, n, 0, 1);
  s.Double(m->rootLow);
  s.Double(m->rootHigh);
  s.Double(m->rootTime);
  s.Doubles(m->gLow, n);
  s.Doubles(m->gHigh, n);
  s.Doubles(m->gRoot, n);
  s.Double(m->toutCopy);
  s.Double(m->rootTolerance);
  s.IntIn(m->taskCopy, CV_NORMAL, CV_ONE_STEP);
  s.IntIn(m->rootFoundLast, 0, 1);
  s.Int(m->numRootEvals);
  s.IntsIn(m->activeRoots, n, 0, n > 0 ? n - 1 : 0);
  s.IntIn(m->numActiveRoots, -1, n);
  s.OptionalInts(m->rootSigns, n);
  s.IntsIn(m->signsAtHigh, n, -1, 1);
  s.Ints(m->rootCounters, n);
  for (int i = 0; i < 3; ++i) s.Doubles(m->quadraticPoints[i], 2);
  s.Int(m->hysteresis);
  s.Double(m->epsilon);
}

int HookSize(CVStateSizeFn size, void* data) { return size != nullptr ? size(data) : 0; }

}  // namespace

int CVodeSerialize(int mode, IntegratorMemory* mem, char** cursor, std::size_t available) {
  if (mem == nullptr) return 0;
  if (!mem->mallocDone) return mode == CV_STATE_READ ? CV_ILL_INPUT : 0;
  if (mode == CV_STATE_SIZE) {
    StateImage s(Pass::Size, nullptr, 0);
    Layout(s, mem);
    return static_cast<int>(s.used()) + HookSize(mem->lsStateSize, mem->linearSolverData) +
           HookSize(mem->userStateSize, mem->userStateData);
  }
  if (cursor == nullptr || *cursor == nullptr) return mode == CV_STATE_READ ? CV_ILL_INPUT : 0;
  char* start = *cursor;
  if (mode == CV_STATE_WRITE) {
    StateImage s(Pass::Write, start, 0);
    Layout(s, mem);
    *cursor = start + s.used();
    if (mem->lsWriteState != nullptr) mem->lsWriteState(mem->linearSolverData, cursor);
    if (mem->userWriteState != nullptr) mem->userWriteState(mem->userStateData, cursor);
    return static_cast<int>(*cursor - start);
  }
  if (mode != CV_STATE_READ) return 0;

  StateImage check(Pass::Check, start, available);
  Layout(check, mem);
  if (!check.ok()) return CV_ILL_INPUT;
  const std::size_t own = check.used();
  char* hooks = start + own;
  std::size_t left = available - own;

  // The linear solver's part is checked and taken by its own reader; should the owner's
  // part be rejected afterwards, the linear solver is put back as it was.
  std::vector<char> lsBackup;
  if (mem->lsReadState != nullptr) {
    const int lsSize = HookSize(mem->lsStateSize, mem->linearSolverData);
    if (mem->userReadState != nullptr && mem->lsWriteState != nullptr && lsSize > 0) {
      lsBackup.resize(static_cast<std::size_t>(lsSize));
      char* b = lsBackup.data();
      mem->lsWriteState(mem->linearSolverData, &b);
    }
    char* c = hooks;
    if (mem->lsReadState(mem->linearSolverData, &c, left) != 0) return CV_ILL_INPUT;
    left -= static_cast<std::size_t>(c - hooks);
    hooks = c;
  }
  if (mem->userReadState != nullptr) {
    char* c = hooks;
    if (mem->userReadState(mem->userStateData, &c, left) != 0) {
      if (!lsBackup.empty()) {
        char* b = lsBackup.data();
        mem->lsReadState(mem->linearSolverData, &b, lsBackup.size());
      }
      return CV_ILL_INPUT;
    }
    hooks = c;
  }
  const int traceRows = mem->maxNonlinIters > 5 ? mem->maxNonlinIters : 5;
  StateImage apply(Pass::Apply, start, available);
  Layout(apply, mem);
  mem->vectorAbstolMinimumKnown = 0;  // the tolerances came with the image
  // The trace buffers were sized for the old iteration limit.
  if (mem->traceBuffersAllocated && mem->maxNonlinIters > traceRows) CVFreeTraceBuffers(mem);
  *cursor = hooks;
  return static_cast<int>(hooks - start);
}

int CVodeWriteState(IntegratorMemory* mem, char** cursor) {
  return CVodeSerialize(CV_STATE_WRITE, mem, cursor, 0);
}

int CVodeReadState(IntegratorMemory* mem, char** cursor, std::size_t available) {
  return CVodeSerialize(CV_STATE_READ, mem, cursor, available);
}

int CVodeStateSize(IntegratorMemory* mem) { return CVodeSerialize(CV_STATE_SIZE, mem, nullptr, 0); }

int SerialVectorSize(N_Vector v) { return 4 + 8 * static_cast<int>(N_VGetLength(v)); }

int WriteSerialVector(char** cursor, N_Vector v) {
  const int length = static_cast<int>(N_VGetLength(v));
  std::memcpy(*cursor, &length, sizeof length);
  std::memcpy(*cursor + sizeof length, N_VGetArrayPointer(v), sizeof(double) * length);
  *cursor += SerialVectorSize(v);
  return SerialVectorSize(v);
}

int ReadSerialVector(char** cursor, N_Vector v, std::size_t available) {
  const int size = SerialVectorSize(v);
  if (available < static_cast<std::size_t>(size)) return CV_ILL_INPUT;
  int length = 0;
  std::memcpy(&length, *cursor, sizeof length);
  if (length != static_cast<int>(N_VGetLength(v))) return CV_ILL_INPUT;
  std::memcpy(N_VGetArrayPointer(v), *cursor + sizeof length, sizeof(double) * length);
  *cursor += size;
  return size;
}

int DenseMatrixSize(SUNDlsMat matrix) {
  return 8 + 8 * static_cast<int>(matrix->M) * static_cast<int>(matrix->N);
}

int WriteDenseMatrix(char** cursor, SUNDlsMat matrix) {
  const int rows = static_cast<int>(matrix->M), cols = static_cast<int>(matrix->N);
  std::memcpy(*cursor, &rows, 4);
  std::memcpy(*cursor + 4, &cols, 4);
  std::memcpy(*cursor + 8, matrix->data, sizeof(double) * rows * cols);
  *cursor += DenseMatrixSize(matrix);
  return DenseMatrixSize(matrix);
}

int ReadDenseMatrix(char** cursor, SUNDlsMat matrix, std::size_t available) {
  const int size = DenseMatrixSize(matrix);
  if (available < static_cast<std::size_t>(size)) return CV_ILL_INPUT;
  int rows = 0, cols = 0;
  std::memcpy(&rows, *cursor, 4);
  std::memcpy(&cols, *cursor + 4, 4);
  if (rows != static_cast<int>(matrix->M) || cols != static_cast<int>(matrix->N)) return CV_ILL_INPUT;
  std::memcpy(matrix->data, *cursor + 8, sizeof(double) * rows * cols);
  *cursor += size;
  return size;
}
