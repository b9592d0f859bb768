// Byte image of the sparse solver's state (native byte order, no gaps).
#pragma once

#include "integrator/CVSparseMemory.h"

// Exact number of bytes that CVSparseWriteState writes.
int CVSparseStateSize(const CVSparseMemory* s);
// Write at the cursor and advance it; 0.
int CVSparseWriteState(const CVSparseMemory* s, unsigned char** cursor);
// Read an image into the record's existing arrays; the image is validated
// first and rejected (-1, nothing changed, cursor not moved) when a length,
// index or rank does not fit the record. 0 on success.
int CVSparseReadState(CVSparseMemory* s, const unsigned char** cursor);
// Mode 0 write, 1 read, 2 size.
int CVSparseSerialize(int mode, CVSparseMemory* s, unsigned char** cursor);

// The pieces of the layout.
void WriteSparseMatrix(unsigned char** cursor, const SparseMatrix* M);
void ReadSparseMatrix(const unsigned char** cursor, SparseMatrix* M);
void WriteLequSparseCode(unsigned char** cursor, const LequSparseCode* code, const SparseMatrix* M);
int ReadLequSparseCode(const unsigned char** cursor, LequSparseCode* code, const SparseMatrix* M);
