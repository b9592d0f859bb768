/*
 * Declares a struct of plain function pointers and its default instance. Solvers call through the
 * block's messages pointer, handing over the block and the context, so a reporter can read its
 * values from them and may also change the block.
 */
#pragma once
// The table through which the block solvers report and switch the evaluation
// name; fixed slots so that a model's calling code could supply its own texts.

#include <cstdint>

// Forward declarations are enough, because the slots only take pointers to these types.
struct EquationBlock;
struct RuntimeContext;

// Slot order is part of the contract: the default table is initialised by position, so a new or
// moved slot needs the same change there.
struct BlockMessageTable {
  std::int32_t (*ReportBorderExceeded)(EquationBlock*, RuntimeContext*, std::int32_t unknown);
  std::int32_t (*ReportNoInitialBracket)(EquationBlock*, RuntimeContext*);
  std::int32_t (*ReportDampingTooSmall)(EquationBlock*, RuntimeContext*, std::int32_t count);
  std::int32_t (*ReportTooManySteps)(EquationBlock*, RuntimeContext*, std::int32_t count);
  std::int32_t (*ReportResidualNotInImage)(EquationBlock*, RuntimeContext*, std::int32_t count);
  // The position selects the value shown, the unknown selects its limit and name; they differ when
  // values are mapped.
  std::int32_t (*ReportBelowMinimum)(EquationBlock*, RuntimeContext*, std::int32_t position, std::int32_t unknown);
  std::int32_t (*ReportStepBelowMinimum)(EquationBlock*, RuntimeContext*, std::int32_t unknown);
  std::int32_t (*ReportMappedStepBelowMinimum)(EquationBlock*, RuntimeContext*, std::int32_t candidate,
                                               std::int32_t stepEntry);
  std::int32_t (*ReportAboveMaximum)(EquationBlock*, RuntimeContext*, std::int32_t position, std::int32_t unknown);
  std::int32_t (*ReportStepAboveMaximum)(EquationBlock*, RuntimeContext*, std::int32_t unknown);
  std::int32_t (*ReportMappedStepAboveMaximum)(EquationBlock*, RuntimeContext*, std::int32_t candidate,
                                               std::int32_t stepEntry);
  std::int32_t (*ReportDampingReduced)(EquationBlock*, RuntimeContext*, std::int32_t unknown);
  std::int32_t (*ReportEquationNotInImage)(EquationBlock*, RuntimeContext*, std::int32_t rows, std::int32_t columns,
                                           std::int32_t nameCount);
  void (*SetEvaluationMode)(RuntimeContext*, const char* name);
};

// The process-wide table every block points at.
extern const BlockMessageTable DefaultBlockMessageTable;
