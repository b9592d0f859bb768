/*
 * Gets a table's matrix from the file cache, a user function or the model's own array, checks it,
 * and manages the record and spline memory built around it. The source recorded while obtaining
 * the data later decides how that data is released, so the two steps must agree. A failing check
 * puts its text in a CheckMessage and returns false without raising, which lets the caller free
 * what it holds first: ModelicaError does not return.
 */
#include "tables/TableCommon.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/ModelicaUtilities.h"
#include "tables/TableTypes.h"
#include "tables/TextTableFile.h"
#include "platform/CLocale.h"

// Null and empty names both print as NoName, so the result can go straight to a %s.
const char* PrintedTableName(const char* tableName)
{
    return (tableName == nullptr || tableName[0] == '\0') ? "NoName" : tableName;
}

// The constant false lets a failing check format its text and return in one statement.
bool FormatCheck(CheckMessage* message, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VsnprintfC(message->text, sizeof message->text, format, args);
    va_end(args);
    return false;
}

bool ReportCheck(const CheckMessage& failed, char* message, size_t size)
{
    // strncpy adds no terminator when the text fills the space, hence the explicit one. size must
    // be at least 1, because size - 1 would wrap at 0.
    std::strncpy(message, failed.text, size - 1);
    message[size - 1] = '\0';
    return false;
}

// Fetches the file table again and hands its entry to the caller, who stores the key and data.
// With update set, the check goes along with the request; otherwise it runs here on whatever entry
// came back. Null means that no data was obtained, while a failed check here raises instead.
SharedTableEntry* RereadTableData(const SharedTableKey* key, bool update, int32_t verbose, SharedTableCheck check,
                                  void* checkContext, uint64_t* rows, uint64_t* cols)
{
    const char* fileName = SharedTableKeyFileName(key);
    const char* tableName = SharedTableKeyTableName(key);
    SharedTableEntry* entry =
        AcquireSharedTable(fileName, tableName, rows, cols, verbose, update ? 1 : 0, check, checkContext);
    if (entry == nullptr || entry->data == nullptr) {
        return nullptr;
    }
    if (!update) {
        // A cached entry was not checked on the way in.
        CheckMessage m;
        if (!check(checkContext, entry->data, *rows, *cols, m.text, sizeof m.text)) {
            // The reference just acquired is given back before the raise, since nothing after
            // ModelicaError runs.
            ReleaseSharedTable(entry->key);
            ModelicaError(m.text);
        }
    }
    return entry;
}

// Kept apart from the shape check because Check2D accepts null data: Table2DInit insists on data,
// while Table2DCheck lets a table without it pass.
bool CheckHasData(const char* tableName, const double* data, uint64_t rows, uint64_t cols, CheckMessage* message)
{
    if (data != nullptr) {
        return true;
    }
    return FormatCheck(message, "Table matrix \"%s(%lu,%lu)\" has no data.\n", PrintedTableName(tableName),
                       Count32(rows), Count32(cols));
}

// Indices count from 1: with cols = 3, the values 1 to 3 pass and 0 or 4 fail. An empty list
// passes without columns being read.
bool CheckColumnIndices(const char* name, uint64_t rows, uint64_t cols, const int32_t* columns, uint64_t nColumns,
                        CheckMessage* message)
{
    for (uint64_t k = 0; k < nColumns; ++k) {
        if (columns[k] < 1 || static_cast<uint64_t>(columns[k]) > cols) {
            return FormatCheck(message, "The column index %d is out of range for table matrix \"%s(%lu,%lu)\".\n",
                               columns[k], name, Count32(rows), Count32(cols));
        }
    }
    return true;
}

bool CheckFiniteData(const char* name, const double* data, uint64_t rows, uint64_t cols, TableOrigin origin,
                     CheckMessage* message)
{
    if (data == nullptr) {
        return true;
    }
    for (uint64_t k = 0; k < rows * cols; ++k) {
        if (std::isfinite(data[k])) {
            continue;
        }
        // The flat index becomes a row and column counted from 1: k = 7 with 3 columns gives row 7
        // / 3 + 1 = 3 and column 7 % 3 + 1 = 2. With no columns the loop never starts, so there is
        // no division by zero.
        const unsigned long row = Count32(k / cols + 1);
        const unsigned long col = Count32(k % cols + 1);
        if (origin.source == TableFromFile && origin.key != nullptr) {
            return FormatCheck(message,
                               "The value %s(%lu,%lu) (=%lf) of matrix \"%s(%lu,%lu)\" from file \"%s\" is not a "
                               "finite number.\n",
                               name, row, col, data[k], name, Count32(rows), Count32(cols),
                               SharedTableKeyFileName(origin.key));
        }
        if (origin.source == TableFromFunction || origin.source == TableFromFunctionTransposed) {
            return FormatCheck(message,
                               "The value %s(%lu,%lu) (=%lf) of matrix \"%s(%lu,%lu)\" from the user table function "
                               "is not a finite number.\n",
                               name, row, col, data[k], name, Count32(rows), Count32(cols));
        }
        return FormatCheck(message,
                           "The value %s(%lu,%lu) (=%lf) of matrix \"%s(%lu,%lu)\" given by the model is not a finite "
                           "number.\n",
                           name, row, col, data[k], name, Count32(rows), Count32(cols));
    }
    return true;
}

// Compares neighbours from row index first on. Check2D passes 1 because the grid's corner element
// is no abscissa. Equal neighbours such as 1, 1, 2 pass unless strict is set, and fewer than two
// rows from first on pass too.
bool CheckFirstColumnIncreasing(const char* name, const double* data, uint64_t rows, uint64_t cols, uint64_t first,
                                bool strict, CheckMessage* message)
{
    for (uint64_t i = first; i + 1 < rows; ++i) {
        const double a = data[i * cols];
        const double b = data[(i + 1) * cols];
        // Written so that a NaN fails too.
        if (strict && !(a < b)) {
            return FormatCheck(message,
                               "The values of the first column of table \"%s(%lu,%lu)\" are not strictly increasing "
                               "because %s(%lu,1) (=%lf) >= %s(%lu,1) (=%lf).\n",
                               name, Count32(rows), Count32(cols), name, Count32(i + 1), a, name, Count32(i + 2), b);
        }
        if (!strict && !(a <= b)) {
            return FormatCheck(message,
                               "The values of the first column of table \"%s(%lu,%lu)\" are not monotonically "
                               "increasing because %s(%lu,1) (=%lf) > %s(%lu,1) (=%lf).\n",
                               name, Count32(rows), Count32(cols), name, Count32(i + 1), a, name, Count32(i + 2), b);
        }
    }
    return true;
}

// True means that the source was recognised, not that data arrived: a failing user function or a
// null model array also returns true. CheckHasData catches that case afterwards.
bool ObtainTableData(const char* fileName, const char* tableName, const double* table, uint64_t rowCount,
                     uint64_t colCount, int tableKind, int32_t verbose, TableData* out)
{
    out->source = GetTableSource(fileName, tableName);
    switch (out->source) {
    case TableFromFile: {
        out->entry = AcquireSharedTable(fileName, tableName, &out->rowCount, &out->colCount, verbose, 0);
        if (out->entry == nullptr) {
            // Only an allocation failure gets here; a table without its data
            // must not be handed out.
            ModelicaError("Memory allocation error\n");
        }
        out->data = out->entry->data;
        return true;
    }
    case TableFromFunction: {
        int sizes[2] = {0, 0};
        int columnWise = 0;
        double* userTable = nullptr;
        // Negative sizes are rejected before the casts below would turn them into huge unsigned
        // counts.
        if (usertab(const_cast<char*>(tableName), tableKind, sizes, &columnWise, &userTable) == 0 &&
            userTable != nullptr && sizes[0] >= 0 && sizes[1] >= 0) {
            const auto r = static_cast<uint64_t>(sizes[0]);
            const auto c = static_cast<uint64_t>(sizes[1]);
            if (columnWise == 0) {
                out->data = userTable;
                out->rowCount = r;
                out->colCount = c;
            } else {
                // An empty matrix still asks for one element, because malloc(0) may return null
                // and would look like a failure. The copy keeps the transposition out of the
                // user's array.
                auto* copy = static_cast<double*>(std::malloc((r * c == 0 ? 1 : r * c) * sizeof(double)));
                if (copy == nullptr) {
                    ModelicaError("Memory allocation error\n");
                }
                std::memcpy(copy, userTable, r * c * sizeof(double));
                TransposeInPlace(copy, r, c);
                out->data = copy;
                out->rowCount = c;
                out->colCount = r;
                // Marks the data as an owned copy, so that ReleaseTableData frees it; the row-wise
                // array above is used in place and is not freed. The dimensions swap as well:
                // sizes {2, 3} become 3 rows and 2 columns.
                out->source = TableFromFunctionTransposed;
            }
        }
        return true;
    }
    case TableFromModel: {
        out->rowCount = rowCount;
        out->colCount = colCount;
        if (rowCount > 0 && colCount > 0 && table != nullptr) {
            // Divides instead of multiplying so that the test itself cannot overflow. With a
            // 64-bit size_t, 2^60 rows of 2 columns would need 2^64 bytes, which wraps to 0.
            if (rowCount > SIZE_MAX / sizeof(double) / colCount) {
                ModelicaError("Memory allocation error\n");
            }
            out->data = static_cast<double*>(std::malloc(rowCount * colCount * sizeof(double)));
            if (out->data == nullptr) {
                ModelicaError("Memory allocation error\n");
            }
            std::memcpy(out->data, table, rowCount * colCount * sizeof(double));
        }
        return true;
    }
    default:
        return false;
    }
}

// source must be the value ObtainTableData stored, as it tells a cache reference, an owned copy
// and a borrowed array apart.
void ReleaseTableData(int32_t source, SharedTableKey* key, double* data)
{
    if (data == nullptr) {
        return;
    }
    switch (source) {
    case TableFromFile:
        if (key != nullptr) {
            ReleaseSharedTable(key);
        } else {
            std::free(data);
        }
        break;
    case TableFromModel:
    case TableFromFunctionTransposed:
        std::free(data);
        break;
    default:
        break; // the user function's array stays with it
    }
}

void* NewTableRecord(size_t size, size_t lineOffset, const char* fileName, const char* tableName, const double* table,
                     uint64_t rowCount, uint64_t colCount, int tableKind, int32_t verbose, TableData* out)
{
    if (!ObtainTableData(fileName, tableName, table, rowCount, colCount, tableKind, verbose, out)) {
        ModelicaError("Table source error\n");
    }
    // The lines from the one the record starts in to the one it ends in.
    const size_t lines = (lineOffset + size + kTableLineSize - 1) / kTableLineSize;
    auto* block = static_cast<char*>(std::aligned_alloc(kTableLineSize, lines * kTableLineSize));
    if (block == nullptr) {
        ReleaseTableData(out->source, out->entry != nullptr ? out->entry->key : nullptr, out->data);
        ModelicaError("Memory allocation error\n");
    }
    // Zeroing makes the pointers null and the kept bounds empty, so a fresh record answers nothing
    // from them. A zero memoU1 is the bits of the valid input 0.0, which is why Table2DInit sets
    // its own mark.
    std::memset(block, 0, lines * kTableLineSize);
    return block + lineOffset;
}

// lineOffset must equal the one used at creation, since free needs the start of the block and not
// of the record.
void FreeTableRecord(void* record, size_t lineOffset)
{
    if (record != nullptr) {
        std::free(static_cast<char*>(record) - lineOffset);
    }
}

// An empty list succeeds and leaves *copy as the caller set it; false means that the allocation
// failed.
bool CopyColumnList(const int32_t* columns, uint64_t nColumns, int32_t** copy)
{
    if (nColumns == 0) {
        return true;
    }
    *copy = static_cast<int32_t*>(std::malloc(nColumns * sizeof(int32_t)));
    if (*copy == nullptr) {
        return false;
    }
    std::memcpy(*copy, columns, nColumns * sizeof(int32_t));
    return true;
}

// Can be called again after a re-read: the old spline is freed first, so *spline must be null or a
// malloc block. Two rows or fewer switch the caller's smoothness to linear for good.
bool PrepareSpline1D(int32_t* smoothness, Spline1D** spline, const double* data, uint64_t rows, uint64_t cols,
                     const int32_t* columns, uint64_t nColumns)
{
    if (rows <= 2 && IsSplineSmoothness(*smoothness)) {
        *smoothness = SmoothLinear;
    }
    std::free(*spline);
    *spline = nullptr;
    // Here a null spline is a success, because none is needed; at the end of the function it means
    // that building one failed.
    if (!IsSplineSmoothness(*smoothness) || nColumns == 0) {
        return true;
    }
    switch (*smoothness) {
    case SmoothAkima:
        *spline = AkimaSpline1D(data, rows, cols, columns, nColumns);
        break;
    case SmoothFritschButland:
        *spline = FritschButlandSpline1D(data, rows, cols, columns, nColumns);
        break;
    default:
        *spline = SteffenSpline1D(data, rows, cols, columns, nColumns);
        break;
    }
    return *spline != nullptr;
}
