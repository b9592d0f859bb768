// Byte image of the sparse solver's state (native byte order, no gaps).
#pragma once

#include <cstddef>

#include "integrator/CVSparseMemory.h"

// Exact number of bytes that CVSparseWriteState writes.
int CVSparseStateSize(const CVSparseMemory* s);
// Write at the cursor and advance it; 0.
int CVSparseWriteState(const CVSparseMemory* s, char** cursor);
// Read an image of at most `available` bytes into the record's existing
// arrays. The whole image is validated first and rejected (-1, nothing
// changed, cursor not moved) when it is short or a length, index or rank does
// not fit the record. 0 on success.
int CVSparseReadState(CVSparseMemory* s, const char** cursor, std::size_t available);
// Mode 0 write, 1 read, 2 size; the bytes written, read or needed, -1 on rejection.
int CVSparseSerialize(int mode, CVSparseMemory* s, char** cursor, std::size_t available);

// The pieces of the layout.
void WriteSparseMatrix(char** cursor, const SparseMatrix* M);
void ReadSparseMatrix(const char** cursor, SparseMatrix* M);
void WriteLequSparseCode(char** cursor, const LequSparseCode* code, const SparseMatrix* M);
int ReadLequSparseCode(const char** cursor, std::size_t available, LequSparseCode* code, const SparseMatrix* M);
