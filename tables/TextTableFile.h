// The table-file layer: "#1" text tables (plain or enciphered) and MAT files.
#pragma once

#include <cstdint>
#include <cstdio>

struct TableCipherKey;

// Failure codes of the line readers' non-raising forms.
enum LineReaderStatus : int {
    LineReaderNoMemory = -2,
    LineReaderBufferTooSmall = -3,
    LineReaderBadOffset = -4,
};

// Raises the error text of a line-reader failure code.
[[noreturn]] void RaiseLineReaderError(int status);

// Line reader shape: 0 with a NUL-terminated line (without its line feed) in
// the buffer, -1 at the end of the file. `offset` and `key` are used by the
// enciphered reader only.
using TableLineReader = int (*)(char** buffer, int32_t* size, FILE* file, uint64_t* offset,
                                const TableCipherKey* key);

// Chooses the reader by the file name's extension; the result is owned by the
// caller (release it with free or FreeTableMatrix).
double* ReadTableFile(const char* fileName, const char* tableName, uint64_t* rowCount, uint64_t* colCount,
                      int verbose);
double* ReadTextTable(const char* fileName, const char* tableName, uint64_t* rowCount, uint64_t* colCount);
int ReadTextLine(char** buffer, int32_t* size, FILE* file, uint64_t* offset, const TableCipherKey* key);
// The same reader without raising: -2 and below are failures (see
// LineReaderStatus), the buffer and the file stay with the caller.
int ReadTextLineStatus(char** buffer, int32_t* size, FILE* file);
int IsNumberToken(const char* token);
// Rearranges a column-wise rows x cols matrix in place into row order.
void TransposeInPlace(double* matrix, uint64_t rows, uint64_t cols);
void FreeTableMatrix(double* matrix);
// True when the file name's last extension begins with ".mat" or ".MAT".
bool IsMatFileName(const char* fileName);
