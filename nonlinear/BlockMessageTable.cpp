/*
 * Formats the warnings of the block solvers into stack buffers and passes them to StoreWarning,
 * whose result each reporter returns. Five reporters finish through MarkRetry and so also change
 * the block; the reporters about single values, bounds, reduced damping and an inconsistent
 * equation only store text. Texts with doubles are formatted by SnprintfC, texts with only
 * integers and strings by std::snprintf. The functions are local to this source and are reached
 * through the table at its end.
 */
#include "nonlinear/BlockMessageTable.h"

#include <cstdio>

#include "nonlinear/EquationBlock.h"
#include "runtime/RuntimeContext.h"
#include "platform/CLocale.h"

namespace {

// Index i counts positions in mappedValues when that array is present and unknowns in x otherwise.
// Neither case is range-checked, so the caller must pass an index that fits the array in use.
double MappedValue(const EquationBlock* b, std::int32_t i) {
  return b->mappedValues != nullptr ? b->mappedValues[i] : b->x[i];
}

// Falls back to an empty string for a missing table, a missing entry or an index outside
// 0..unknownCount-1, so the %s conversions below are never given a null pointer.
const char* NameOf(const EquationBlock* b, std::int32_t i) {
  if (b->names == nullptr || i < 0 || i >= b->unknownCount || b->names[i] == nullptr) return "";
  return b->names[i];
}

// The names of the first count unknowns, as the texts of larger blocks show them.
struct JoinedNames {
  // Zeroed before JoinVariableNames runs, so the text is already a terminated empty string.
  char text[1000] = {0};
  JoinedNames(const EquationBlock* b, std::int32_t count) { JoinVariableNames(b, text, count); }
};

std::int32_t Store(RuntimeContext* context, const char* text) { return StoreWarning(text, context); }

// Asks for a retry through the block's own fields and hands the stored warning's result through
// unchanged. The argument is evaluated first, so the warning is stored before retry and stepResult
// change.
std::int32_t MarkRetry(EquationBlock* b, std::int32_t dropped) {
  b->retry = 1;
  b->stepResult = 0;
  return dropped;
}

std::int32_t ReportBorderExceeded(EquationBlock* b, RuntimeContext* c, std::int32_t i) {
  char text[400];
  // The iteration counter starts at zero while the texts count from one: iteration 0 is printed as
  // step 1.
  std::snprintf(text, sizeof text, "Step %i: %s exceeds a border.", b->iteration + 1, NameOf(b, i));
  return MarkRetry(b, Store(c, text));
}

std::int32_t ReportNoInitialBracket(EquationBlock* b, RuntimeContext* c) {
  char text[1200];
  std::snprintf(text, sizeof text,
                "Problem during solving equation for %s.\nAn initial bracket for the root of equation could not be "
                "found.",
                NameOf(b, 0));
  return MarkRetry(b, Store(c, text));
}

std::int32_t ReportDampingTooSmall(EquationBlock* b, RuntimeContext* c, std::int32_t count) {
  char text[1200];
  // A single equation shows its own step entry, or 0 when there is no step array; a larger block
  // shows the norm kept in stepNorm.
  if (count < 2) {
    SnprintfC(text, sizeof text,
                  "Problem during solving equation for %s.\nAfter %i steps lambda is too small lambda (S = %.17g).",
                  NameOf(b, 0), b->iteration + 1, b->step != nullptr ? b->step[0] : 0.0);
  } else {
    JoinedNames names(b, count);
    SnprintfC(text, sizeof text,
                  "Problem during solving system of equations for %s.\nAfter %i steps lambda is too small (||S|| = "
                  "%.17g).",
                  names.text, b->iteration + 1, b->stepNorm);
  }
  return MarkRetry(b, Store(c, text));
}

std::int32_t ReportTooManySteps(EquationBlock* b, RuntimeContext* c, std::int32_t count) {
  char text[1200];
  // With one unknown the joined text is not used, so it is built for zero names and NameOf
  // supplies the name instead.
  JoinedNames names(b, count < 2 ? 0 : count);
  std::snprintf(text, sizeof text, "Problem during solving system of equations for %s.\nMore than %i steps.",
                count < 2 ? NameOf(b, 0) : names.text, b->maxIterations);
  return MarkRetry(b, Store(c, text));
}

std::int32_t ReportResidualNotInImage(EquationBlock* b, RuntimeContext* c, std::int32_t count) {
  char text[1200];
  if (count < 2) {
    std::snprintf(text, sizeof text,
                  "Problem during solving equation for %s.\nAfter %i steps residual is not in the image of the "
                  "Jacobian.",
                  NameOf(b, 0), b->iteration + 1);
  } else {
    JoinedNames names(b, count);
    std::snprintf(text, sizeof text,
                  "Problem during solving system of equations for %s.\nAfter %i steps residual is not in the image "
                  "of the Jacobian.",
                  names.text, b->iteration + 1);
  }
  return MarkRetry(b, Store(c, text));
}

// Takes two indices because the value may sit in the mapped array: i selects the value, u selects
// the limit and the name.
std::int32_t ReportBelowMinimum(EquationBlock* b, RuntimeContext* c, std::int32_t i, std::int32_t u) {
  char text[500];
  SnprintfC(text, sizeof text, "The value %-.17g is below the minimum (%-.17g) of %s.", MappedValue(b, i),
                b->lower[u], NameOf(b, u));
  return Store(c, text);
}

std::int32_t ReportAboveMaximum(EquationBlock* b, RuntimeContext* c, std::int32_t i, std::int32_t u) {
  char text[500];
  SnprintfC(text, sizeof text, "The value %-.17g exceeds the maximum (%-.17g) of %s.", MappedValue(b, i),
                b->upper[u], NameOf(b, u));
  return Store(c, text);
}

// Formats a full step x - dx that crosses a bound, with the damping that would stop halfway to it.
// For x = 4, dx = 8 and bound 0 the full step gives -4 and the damping is 0.5 * 4 / 8 = 0.25,
// which leads to 2. dx must not be zero. The factor is computed afresh, so it can be larger than
// boundsDamping when an earlier unknown already forced a smaller one.
std::int32_t StepBound(EquationBlock* b, RuntimeContext* c, const char* format, double x, double dx, double bound,
                       std::int32_t nameIndex) {
  char text[500];
  SnprintfC(text, sizeof text, format, b->iteration + 1, x - dx, bound, NameOf(b, nameIndex),
                0.5 * (x - bound) / dx);
  return Store(c, text);
}

// StepBound passes int, double, double, string, double; both formats must keep exactly this order
// of conversions.
constexpr const char* kStepBelow =
    "Step %i: The value %-.17g is below the minimum (%-.17g) of %s (Damping factor: %-.17g).";
constexpr const char* kStepAbove =
    "Step %i: The value %-.17g exceeds the maximum (%-.17g) of %s (Damping factor: %-.17g).";

std::int32_t ReportStepBelowMinimum(EquationBlock* b, RuntimeContext* c, std::int32_t i) {
  return StepBound(b, c, kStepBelow, b->x[i], b->step[i], b->lower[i], i);
}

// Here k selects the candidate value, its limit and its name, while j selects the entry of the
// step that moves it.
std::int32_t ReportMappedStepBelowMinimum(EquationBlock* b, RuntimeContext* c, std::int32_t k, std::int32_t j) {
  return StepBound(b, c, kStepBelow, b->candidateUnknowns[k], b->step[j], b->lower[k], k);
}

std::int32_t ReportStepAboveMaximum(EquationBlock* b, RuntimeContext* c, std::int32_t i) {
  return StepBound(b, c, kStepAbove, b->x[i], b->step[i], b->upper[i], i);
}

std::int32_t ReportMappedStepAboveMaximum(EquationBlock* b, RuntimeContext* c, std::int32_t k, std::int32_t j) {
  return StepBound(b, c, kStepAbove, b->candidateUnknowns[k], b->step[j], b->upper[k], k);
}

// Prints boundsDamping as it stands, so the caller has to store the reduced factor there before
// reporting.
std::int32_t ReportDampingReduced(EquationBlock* b, RuntimeContext* c, std::int32_t i) {
  char text[400];
  SnprintfC(text, sizeof text, "Step %i: Reducing the damping factor to %-.17g because of %s.",
                b->iteration + 1, b->boundsDamping, NameOf(b, i));
  return Store(c, text);
}

// The equation number is read from the context's blockSolveInfo, which must be set before this
// call; without a context 0 is printed.
std::int32_t ReportEquationNotInImage(EquationBlock* b, RuntimeContext* c, std::int32_t rows, std::int32_t columns,
                                      std::int32_t nameCount) {
  char text[1200];
  JoinedNames names(b, nameCount);
  std::snprintf(text, sizeof text,
                "Problem during solving system of equations for %s.\nStep %i: Residual is not in the image of the "
                "%u*%u-Jacobian: Equation %i",
                names.text, b->iteration + 1, static_cast<unsigned>(rows), static_cast<unsigned>(columns),
                c != nullptr ? c->blockSolveInfo : 0);
  return Store(c, text);
}

void SetEvaluationMode(RuntimeContext* c, const char* name) {
  if (c != nullptr) c->evaluationMode = name;
}

}  // namespace

// The initialisers are matched to the slots by position. Several slots share a signature, for
// example ReportBorderExceeded and ReportStepBelowMinimum, so swapping two of them would compile
// and report the wrong text.
const BlockMessageTable DefaultBlockMessageTable = {
    &ReportBorderExceeded,     &ReportNoInitialBracket,       &ReportDampingTooSmall,
    &ReportTooManySteps,       &ReportResidualNotInImage,     &ReportBelowMinimum,
    &ReportStepBelowMinimum,   &ReportMappedStepBelowMinimum, &ReportAboveMaximum,
    &ReportStepAboveMaximum,   &ReportMappedStepAboveMaximum, &ReportDampingReduced,
    &ReportEquationNotInImage, &SetEvaluationMode,
};
