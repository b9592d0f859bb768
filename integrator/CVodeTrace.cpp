// Iteration traces: per-iteration buffers of the corrector and the text tables handed
// to the trace function. Nothing in this unit installs a trace function; the formats
// are part of the integrator nevertheless.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "integrator/CVode.h"
#include "integrator/CVodeInternal.h"
#include "platform/CLocale.h"

namespace {

// Copies the corrector's vectors iteration by iteration and turns them into tab-separated text for
// a trace function. CVAllocTraceBuffers has to succeed first; CVTraceIterationRow then stores one
// vector per iteration. The CVTrace functions for the outcome of a step format rows up to the one
// selected by correctorIterations. They do nothing unless both a trace function and the buffers
// exist. Each formatter returns heap text, which Report passes on and frees; CVFormatMatrixTable
// is not used by these reports and leaves its text to its caller.
constexpr int kMinTraceRows = 5;
constexpr int kKindStates = 0;
constexpr int kKindDerivatives = 1;
constexpr int kKindNewtonUpdates = 2;
constexpr int kKindResiduals = 3;

// Bounded appender: text never runs past its room.
struct TextBuilder {
  char* text;
  std::size_t room;
  std::size_t used;
  void Append(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    // One byte stays reserved for the terminator, so once the text is full each further append
    // returns without writing.
    if (used + 1 >= room) return;
    va_list args;
    va_start(args, format);
    const int n = VsnprintfC(text + used, room - used, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, which can exceed the space left.
    // Clamping to room - 1 keeps used on the terminator; a negative result leaves it unchanged.
    if (n > 0) used = std::min(room - 1, used + static_cast<std::size_t>(n));
  }
};

// Zeroed memory makes the text a valid empty string before anything is appended, for example for a
// vector table of length 0.
char* AllocText(std::size_t room) { return static_cast<char*>(std::calloc(room, 1)); }

// A missing name table or a missing entry prints as blanks of the column width, so tables still
// line up without names.
const char* NameAt(const char** names, int i) {
  return (names != nullptr && names[i] != nullptr) ? names[i] : "";
}

// Newton updates are corrections to states and share their labels; residuals belong to the
// equations and share the derivative labels.
void Labels(const IntegratorMemory* mem, int kind, const char*** names, int* width) {
  if (kind == kKindStates || kind == kKindNewtonUpdates) {
    *names = mem->stateNames;
    *width = mem->stateNameWidth;
  } else {
    *names = mem->derivativeNames;
    *width = mem->derivativeNameWidth;
  }
}

// Takes ownership of text and frees it after the call, and title lives on the stack, so the trace
// function must copy whatever it wants to keep. A null text, meaning a failed allocation, drops
// the report silently. titleFormat must consume exactly one double, and traceFunction must be set,
// which callers ensure through Tracing.
void Report(IntegratorMemory* mem, const char* titleFormat, double t, char* text) {
  if (text == nullptr) return;
  char title[160];
  SnprintfC(title, sizeof title, titleFormat, t);
  mem->traceFunction(title, text, mem->traceData);
  std::free(text);
}

bool Tracing(const IntegratorMemory* mem) {
  return mem->traceFunction != nullptr && mem->traceBuffersAllocated;
}

// Reports 1 to 4: the iteration tables.
void IterationTables(IntegratorMemory* mem, double t) {
  // The flag is tested before the formatter runs, so a table that was not asked for costs no
  // allocation.
  if (mem->traceIterationStates)
    Report(mem, "ODE solver, predictor corrector iteration, states at t = %.16g:", t,
           CVFormatIterationTable(mem, mem->stateTrace, kKindStates));
  if (mem->traceIterationDerivatives)
    Report(mem, "ODE solver, predictor corrector iteration, derivatives at t = %.16g:", t,
           CVFormatIterationTable(mem, mem->derivativeTrace, kKindDerivatives));
  if (mem->traceIterationNewtonUpdates)
    Report(mem, "ODE solver, predictor corrector iteration, Newton updates at t = %.16g:", t,
           CVFormatIterationTable(mem, mem->newtonUpdateTrace, kKindNewtonUpdates));
  if (mem->traceIterationResiduals)
    Report(mem, "ODE solver, predictor corrector iteration, residuals at t = %.16g:", t,
           CVFormatIterationTable(mem, mem->residualTrace, kKindResiduals));
}

// The vectors of the last iteration of a failed step; the Newton updates only
// after a convergence failure.
void FailedStepTables(IntegratorMemory* mem, double t, bool newtonUpdates) {
  if (mem->traceFailedStates)
    Report(mem, "States at t = %.16g:", t, CVFormatVectorTable(mem, mem->stateTrace, kKindStates));
  if (mem->traceFailedDerivatives)
    Report(mem, "Derivatives at t = %.16g:", t,
           CVFormatVectorTable(mem, mem->derivativeTrace, kKindDerivatives));
  // The caller's argument and the flag must both hold; an error test failure passes false.
  if (newtonUpdates && mem->traceFailedNewtonUpdates)
    Report(mem, "Newton updates at t = %.16g:", t,
           CVFormatVectorTable(mem, mem->newtonUpdateTrace, kKindNewtonUpdates));
  if (mem->traceFailedResiduals)
    Report(mem, "Residuals at t = %.16g:", t,
           CVFormatVectorTable(mem, mem->residualTrace, kKindResiduals));
}

char* FormatText(std::size_t room, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Text longer than room is cut rather than overflowing. A null result needs no check by callers,
// because Report skips it.
char* FormatText(std::size_t room, const char* format, ...) {
  char* text = AllocText(room);
  if (text == nullptr) return nullptr;
  va_list args;
  va_start(args, format);
  VsnprintfC(text, room, format, args);
  va_end(args);
  return text;
}

}  // namespace

// Resets the pointers without freeing them, so buffers that are still allocated must go through
// CVFreeTraceBuffers first, or they are leaked.
void CVClearTrace(IntegratorMemory* mem) {
  mem->traceFunction = nullptr;
  mem->traceData = nullptr;
  mem->traceIterationResiduals = 0;
  mem->traceIterationStates = 0;
  mem->traceIterationDerivatives = 0;
  mem->traceIterationNewtonUpdates = 0;
  mem->traceJacobianMatrices = 0;
  mem->traceValidSteps = 0;
  mem->traceCorrectorResiduals = 0;
  mem->traceCorrectorStates = 0;
  mem->traceCorrectorDerivatives = 0;
  mem->traceInvalidSteps = 0;
  mem->traceFailedResiduals = 0;
  mem->traceFailedStates = 0;
  mem->traceFailedDerivatives = 0;
  mem->traceFailedNewtonUpdates = 0;
  mem->traceBuffersAllocated = 0;
  mem->stateTrace = nullptr;
  mem->derivativeTrace = nullptr;
  mem->residualTrace = nullptr;
  mem->newtonUpdateTrace = nullptr;
  mem->stateNames = nullptr;
  mem->derivativeNames = nullptr;
}

// Sizes the buffers from maxNonlinIters and the vector's reported real word count. Returns 0, or
// -1 with all four buffers released again. Existing buffer pointers are overwritten, so release
// them before a second call.
int CVAllocTraceBuffers(IntegratorMemory* mem) {
  // At least five rows are kept even for a smaller iteration limit. CVTraceIterationRow repeats
  // this formula as its bound, so the two must change together.
  const int rows = std::max(mem->maxNonlinIters, kMinTraceRows);
  sunindextype lrw = 0, liw = 0;
  // For a serial vector the real word count is its length. Without the operation the length stays
  // 0 and the tables have no data lines.
  if (mem->workVector->ops->nvspace != nullptr) N_VSpace(mem->workVector, &lrw, &liw);
  mem->traceLength = static_cast<int>(lrw);
  const std::size_t len = static_cast<std::size_t>(mem->traceLength);
  // States need one row more than the others, for the prediction ahead of the corrected values.
  // The extra element keeps the request nonzero when len is 0. With maxNonlinIters 3 and length 4,
  // rows is 5, so this asks for 6 * 4 + 1 = 25 doubles and the other buffers for 21.
  mem->stateTrace = static_cast<double*>(std::calloc((rows + 1) * len + 1, sizeof(double)));
  mem->derivativeTrace = static_cast<double*>(std::calloc(rows * len + 1, sizeof(double)));
  mem->residualTrace = static_cast<double*>(std::calloc(rows * len + 1, sizeof(double)));
  mem->newtonUpdateTrace = static_cast<double*>(std::calloc(rows * len + 1, sizeof(double)));
  if (!mem->stateTrace || !mem->derivativeTrace || !mem->residualTrace || !mem->newtonUpdateTrace) {
    CVFreeTraceBuffers(mem);
    return -1;
  }
  mem->traceBuffersAllocated = 1;
  return 0;
}

// Works on a partly allocated set too, since free accepts null; the failure path of
// CVAllocTraceBuffers relies on that. Clearing the flag makes Tracing false, so later reports stop
// before they touch the buffers.
void CVFreeTraceBuffers(IntegratorMemory* mem) {
  std::free(mem->stateTrace);
  std::free(mem->derivativeTrace);
  std::free(mem->residualTrace);
  std::free(mem->newtonUpdateTrace);
  mem->stateTrace = mem->derivativeTrace = mem->residualTrace = mem->newtonUpdateTrace = nullptr;
  mem->traceBuffersAllocated = 0;
}

// Stores v as the given zero-based row; a null buffer or a row out of range is ignored. v must
// hold at least traceLength doubles.
void CVTraceIterationRow(IntegratorMemory* mem, double* buffer, int row, N_Vector v) {
  if (buffer == nullptr) return;
  // The buffer is recognised by its address, which grants the state buffer its extra row. The
  // limit is recomputed here, so maxNonlinIters must not have grown since the allocation.
  const int rows = std::max(mem->maxNonlinIters, kMinTraceRows) + (buffer == mem->stateTrace ? 1 : 0);
  if (row < 0 || row >= rows) return;
  const double* data = N_VGetArrayPointer(v);
  std::memcpy(buffer + static_cast<std::size_t>(row) * mem->traceLength, data,
              sizeof(double) * mem->traceLength);
}

// Prints one line per component and one column per iteration, transposing the buffer, where
// iteration j starts at j * L. The caller frees the result; null means the allocation failed.
char* CVFormatIterationTable(IntegratorMemory* mem, const double* values, int kind) {
  // c is the index of the last column, so c + 1 columns are printed. With correctorIterations 1,
  // states show the predictor and iterations 1 and 2, derivatives and residuals the predictor and
  // iteration 1, and Newton updates iterations 1 and 2.
  const int c = mem->correctorIterations + (kind == kKindStates ? 1 : 0);
  const char** names;
  int W;
  Labels(mem, kind, &names, &W);
  const int L = mem->traceLength;
  // A line takes W + 1 characters for the label, 26 for each of c columns and 26 for the last, and
  // there is one header line. With L = 2, W = 10 and c = 2 that is 3 * 89 + 1 = 268 bytes. A label
  // wider than W would use up this budget and cut the end of the table.
  const std::size_t room = static_cast<std::size_t>(L + 1) * (26 * c + W + 27) + 1;
  TextBuilder b{AllocText(room), room, 0};
  if (b.text == nullptr) return nullptr;
  b.Append("%*s\t", W, "");
  // There is no Newton update for the prediction, so these columns count from iteration 1 and the
  // header has no predictor entry.
  if (kind == kKindNewtonUpdates) {
    for (int i = 1; i <= c; ++i) b.Append("%23s %1d\t", " corrector, iteration", i);
    b.Append("%23s %1d\n", " corrector, iteration", c + 1);
  } else {
    b.Append("%25s", "predictor, iteration 0");
    for (int i = 1; i <= c; ++i) b.Append("\t%23s %1d", " corrector, iteration", i);
    b.Append("\n");
  }
  for (int i = 0; i < L; ++i) {
    b.Append("%*s\t", W, NameAt(names, i));
    for (int j = 0; j < c; ++j) b.Append("%25.17g\t", values[i + j * L]);
    // The last column is written apart because it ends the line instead of adding a tab.
    b.Append("%25.17g\n", values[i + c * L]);
  }
  return b.text;
}

// Prints only the row of the last iteration, one component per line; the caller frees the result.
char* CVFormatVectorTable(IntegratorMemory* mem, const double* buffer, int kind) {
  // The state row is one further on because row 0 holds the prediction. The index is not checked
  // here, so correctorIterations must stay within the allocated rows.
  const int row = mem->correctorIterations + (kind == kKindStates ? 1 : 0);
  const char** names;
  int W;
  Labels(mem, kind, &names, &W);
  const int L = mem->traceLength;
  // Each line is a label of W, a tab, 25 characters for the number and a newline: W = 10 and L = 3
  // give 37 * 3 + 1 = 112 bytes.
  const std::size_t room = static_cast<std::size_t>(W + 27) * L + 1;
  TextBuilder b{AllocText(room), room, 0};
  if (b.text == nullptr) return nullptr;
  for (int i = 0; i < L; ++i) b.Append("%*s\t%25.17g\n", W, NameAt(names, i), buffer[i + row * L]);
  return b.text;
}

// Lines are derivatives and columns are states. The table starts P - 1 bytes into the returned
// block, leaving the front for text the caller puts there; those bytes are zero, so the block
// reads as an empty string until they are filled. The caller frees it.
char* CVFormatMatrixTable(IntegratorMemory* mem, SUNDlsMat matrix, int prefixRoom) {
  const int M = static_cast<int>(matrix->M), N = static_cast<int>(matrix->N);
  // At least 25 characters, so that a number with 17 significant digits, sign and exponent fits.
  const int W = std::max(25, mem->stateNameWidth);
  const int D = mem->derivativeNameWidth;
  const int P = std::max(prefixRoom, 1);
  const std::size_t room = P + static_cast<std::size_t>(M + 1) * (D + (W + 1) * N + 1);
  char* text = AllocText(room);
  if (text == nullptr) return nullptr;
  // Starting used at P - 1 makes the first append land behind the prefix; with prefixRoom 0 or 1
  // the table starts at the first byte.
  TextBuilder b{text, room, static_cast<std::size_t>(P - 1)};
  b.Append("%*s\t", D, "");
  for (int j = 0; j < N - 1; ++j) b.Append("%*s\t", W, NameAt(mem->stateNames, j));
  if (N > 0) b.Append("%*s\n", W, NameAt(mem->stateNames, N - 1));
  for (int i = 0; i < M; ++i) {
    b.Append("%*s\t", D, NameAt(mem->derivativeNames, i));
    for (int j = 0; j < N - 1; ++j) b.Append("%*.17g\t", W, SUNDLS_DENSE_ELEM(matrix, i, j));
    if (N > 0) b.Append("%*.17g\n", W, SUNDLS_DENSE_ELEM(matrix, i, N - 1));
  }
  return text;
}

// Reports the iterations, then the summary, then the final vectors. Step size and order are read
// from mem, so call this before they are changed for the retry.
void CVTraceConvergenceFailure(IntegratorMemory* mem, double t) {
  if (!Tracing(mem)) return;
  IterationTables(mem, t);
  if (mem->traceInvalidSteps)
    Report(mem, "Invalid step (t = %.16g).", t,
           FormatText(256,
                      "Estimated convergence rate\t%g\nCurrent simulation time   \t%.16g\nStep "
                      "size                 \t%.16g\nMethod order              \t%d\n",
                      mem->convergenceRate, t, mem->h, mem->order));
  FailedStepTables(mem, t, true);
}

// Old and new step data come in as arguments, so this report does not depend on whether mem has
// been updated yet.
void CVTraceErrorTestFailure(IntegratorMemory* mem, double t, double oldStep, double newStep,
                             int oldOrder, int newOrder) {
  if (!Tracing(mem)) return;
  IterationTables(mem, t);
  if (mem->traceInvalidSteps)
    Report(mem, "Invalid step (t = %.16g).", t,
           FormatText(384,
                      "Convergence test was succesful but error test failed.\nCurrent simulation "
                      "time\t%.16g\nOld step size          \t%.16g\nNew step size          "
                      "\t%.16g\nOld method order       \t%d\nNew method order       \t%d\n",
                      t, oldStep, newStep, oldOrder, newOrder));
  FailedStepTables(mem, t, false);
}

// The new step size and order are read from mem, so they must be chosen before this call, while
// the old ones are passed in.
void CVTraceValidStep(IntegratorMemory* mem, double t, double oldStep, int oldOrder) {
  if (!Tracing(mem)) return;
  IterationTables(mem, t);
  if (mem->traceValidSteps)
    Report(mem, "Valid step (t = %.16g).", t,
           FormatText(320,
                      "Current simulation time\t%.16g\nOld step size          \t%.16g\nNew step "
                      "size          \t%.16g\nOld method order       \t%d\nNew method order       "
                      "\t%d\n",
                      t, oldStep, mem->newStep, oldOrder, mem->newOrder));
  if (mem->traceCorrectorStates)
    Report(mem, "Corrector, states at t = %.16g:", t,
           CVFormatVectorTable(mem, mem->stateTrace, kKindStates));
  if (mem->traceCorrectorDerivatives)
    Report(mem, "Corrector, derivatives at t = %.16g:", t,
           CVFormatVectorTable(mem, mem->derivativeTrace, kKindDerivatives));
  if (mem->traceCorrectorResiduals)
    Report(mem, "Corrector, residuals at t = %.16g:", t,
           CVFormatVectorTable(mem, mem->residualTrace, kKindResiduals));
}
