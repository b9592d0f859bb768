// Pieces shared by the three table kinds' constructors and re-reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tables/SharedTableCache.h"
#include "tables/SplineCoefficients.h"

// Counts in messages are printed as 32-bit values.
inline unsigned long Count32(uint64_t v) { return static_cast<unsigned long>(static_cast<uint32_t>(v)); }

// The name printed in messages: "NoName" when it is empty or missing.
const char* PrintedTableName(const char* tableName);

// Where a constructor's data come from, and the data themselves.
struct TableData {
    int32_t source = 0;
    SharedTableEntry* entry = nullptr;
    double* data = nullptr;
    uint64_t rowCount = 0;
    uint64_t colCount = 0;
};

// Decides the source and obtains the data (file: a cache reference; function:
// usertab; model: a copy). Raises the source errors; returns false when the
// cache gives no entry.
bool ObtainTableData(const char* fileName, const char* tableName, const double* table, uint64_t rowCount,
                     uint64_t colCount, int tableKind, int32_t verbose, TableData* out);
// Releases data of a table according to its source.
void ReleaseTableData(int32_t source, SharedTableKey* key, double* data);

// Obtains a constructor's data (as ObtainTableData, tableKind 0 time, 1 1-D,
// 2 2-D) and a zeroed record of `size` bytes to hold them, starting
// `lineOffset` bytes into a cache line (below kTableLineSize), so that a kind
// can place the fields its short paths read in as few lines as possible.
// Raises the source error, and the allocation error after releasing the data.
void* NewTableRecord(size_t size, size_t lineOffset, const char* fileName, const char* tableName, const double* table,
                     uint64_t rowCount, uint64_t colCount, int tableKind, int32_t verbose, TableData* out);
// Frees a record of NewTableRecord made with the same lineOffset.
void FreeTableRecord(void* record, size_t lineOffset);

constexpr size_t kTableLineSize = 64; // a cache line

// The record of a table kind with its source, key, data and sizes set.
template <class Table>
Table* NewTable(const char* fileName, const char* tableName, const double* table, uint64_t rowCount,
                uint64_t colCount, int tableKind, int32_t verbose, size_t lineOffset = 0)
{
    TableData d;
    auto* t = static_cast<Table*>(NewTableRecord(sizeof(Table), lineOffset, fileName, tableName, table, rowCount,
                                                 colCount, tableKind, verbose, &d));
    t->source = d.source;
    t->key = d.entry != nullptr ? d.entry->key : nullptr;
    t->data = d.data;
    t->rowCount = d.rowCount;
    t->colCount = d.colCount;
    return t;
}

// A copy of the selected column indices (none for nColumns 0); false when it
// could not be allocated.
bool CopyColumnList(const int32_t* columns, uint64_t nColumns, int32_t** copy);

// The spline of a one-dimensional table's selected columns, replacing the old
// one; a spline smoothness falls back to linear for two rows or fewer. False
// when the spline could not be allocated.
bool PrepareSpline1D(int32_t* smoothness, Spline1D** spline, const double* data, uint64_t rows, uint64_t cols,
                     const int32_t* columns, uint64_t nColumns);

// A check that either passes or leaves its text in a message buffer, so that
// the caller can release what it holds before raising.
struct CheckMessage {
    char text[1024];
};
// The failed check's text into the cache's message buffer; returns false.
bool ReportCheck(const CheckMessage& failed, char* message, size_t size);

// A re-read of a file table with the given key: the entry with its sizes, or
// nullptr when the cache gives no data. A first read (update false) checks
// the data with `check` (raising its error after releasing the entry); a
// forced update has the cache check them before they replace the old ones.
SharedTableEntry* RereadTableData(const SharedTableKey* key, bool update, int32_t verbose, SharedTableCheck check,
                                  void* checkContext, uint64_t* rows, uint64_t* cols);
bool FormatCheck(CheckMessage* message, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A constructed table must hold its data: one that would answer 0 for every
// look-up is refused.
bool CheckHasData(const char* tableName, const double* data, uint64_t rows, uint64_t cols, CheckMessage* message);
// Every selected column index must address a column of the matrix; `name` is
// the printed table name.
bool CheckColumnIndices(const char* name, uint64_t rows, uint64_t cols, const int32_t* columns, uint64_t nColumns,
                        CheckMessage* message);
// Where a table's data came from, for the texts of the data checks.
struct TableOrigin {
    int32_t source;
    const SharedTableKey* key; // file tables: the file name is in it
};
inline TableOrigin OriginOf(int32_t source, const SharedTableKey* key) { return TableOrigin{source, key}; }
// Every number of the matrix must be finite: NaN would slip through the
// ordering checks and reach the model's variables. The text names the value's
// 1-based row and column and where the data came from.
bool CheckFiniteData(const char* name, const double* data, uint64_t rows, uint64_t cols, TableOrigin origin,
                     CheckMessage* message);
// The first column must increase from row `first` on: strictly, or only
// monotonically (repeated values mark jumps) when `strict` is false.
bool CheckFirstColumnIncreasing(const char* name, const double* data, uint64_t rows, uint64_t cols, uint64_t first,
                                bool strict, CheckMessage* message);
