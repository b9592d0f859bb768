// MAT files through matio: numeric matrices, also inside nested 1x1 structs
// addressed by a dotted path (outer.inner.matrix).
#pragma once

#include <cstdint>

struct _mat_t;
struct matvar_t;

struct MatVariableHandle {
    _mat_t* matFile;
    matvar_t* variable;    // for a dotted path, a field of topVariable
    matvar_t* topVariable; // freeing it frees the fields too
};

void MatFileFindVariable(const char* fileName, const char* variableName, MatVariableHandle* handle);
double* MatFileReadTable(const char* fileName, const char* tableName, uint64_t* rowCount, uint64_t* colCount);
void MatFileReadMatrixSize(const char* fileName, const char* matrixName, int32_t* rows, int32_t* cols);
void MatFileReadMatrix(const char* fileName, const char* matrixName, double* matrix, uint64_t rows, uint64_t cols,
                       int32_t verbose);
void MatFileCheckMatrix(const char* fileName, const char* matrixName, MatVariableHandle* handle);
int32_t MatFileWriteMatrix(const char* fileName, const char* matrixName, const double* matrix, uint64_t rows,
                           uint64_t cols, int32_t append, const char* version);
// Closes the file and frees the variables of a handle, leaving it empty.
void MatFileReleaseHandle(MatVariableHandle* handle);
