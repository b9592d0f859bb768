// Pivoting sparse LU that records its elimination as integer code.
//
// MA_LequSparseCodegen decomposes once (Markowitz-style pivot choice with a
// threshold) and writes every arithmetic operation as an integer triple;
// MA_LequSparseDecomp replays those triples on new values of the same
// structure and MA_LequSparseSolve replays the solution code on a right-hand
// side. A replay that meets a pivot below decomp_piv_scope reports it so that
// the caller can generate new code.
#pragma once

#include <cstdint>
#include <cstdio>

// Flag bits of SparseMatrix::flags.
constexpr int MA_SPARSE_FULL = 1;        // value holds a dense nlin x ncol matrix, column by column
constexpr int MA_SPARSE_DECOMPOSED = 2;  // values are factors

struct SparseMatrix {
    int n;           // dimension kept for the owner; the MA routines do not use it
    int nlin;        // lines (rows)
    int ncol;        // columns
    int nel;         // stored elements
    int nmax;        // capacity of value, col (and follower)
    double* value;   // element values
    int* col;        // column of each element; an eliminated element holds ~column
    int* startline;  // first element of each line; startline[nlin] = nel
    int* follower;   // next element of the same line, -1 at the end; only during generation
    int flags;
};

using MA_NameFunction = const char* (*)(int index);

struct LequSparseCode {
    int decLength;      // ints in the decomposition code (3 per triple)
    int solLength;      // ints in the solution code
    int forwardLength;  // ints of the solution code that belong to the forward elimination
    int decCapacity;
    int solCapacity;
    int kerLength;
    int kerCapacity;
    int nonzeros;  // nel needed by a replay (elements after fill-in)
    int rank;      // pivots found
    int* decCode;
    int* solCode;
    int* isort;          // isort[k]: line pivoted in step k; unpivoted lines follow
    int* jsort;          // jsort[k]: pivot column of step k
    int* zeroPositions;  // lines whose right-hand side must vanish (rank-deficient case)
    int* kerCode;
    int criticalLine;
    int criticalColumn;
    double piv_abs_tol;
    double piv_rel_tol;
    double gener_piv_scope;
    double decomp_piv_scope;
    int SparseDebug;
    MA_NameFunction variableName;
    MA_NameFunction equationName;
    int elementsBefore;  // statistics: nel when generation started
    int elementsAfter;   // statistics: nel after fill-in
    int decStatistic;
    int solStatistic;
    // The triples compiled into runs that share an operand (MA_LequSparseCompile),
    // replayed instead of them while programsValid is 1. Code generation and the
    // release clear it (generation compiles again); whoever writes decCode or
    // solCode otherwise must clear it too, or compile again.
    int* decProgram;
    int* solProgram;
    int decProgramLength;
    int solProgramLength;
    int solProgramForward;  // ints of solProgram that belong to the forward elimination
    int programsValid;
    // The same programs with 16-bit entries, when every entry fits: half the
    // bytes to bring into the cache at each replay. decProgram and solProgram
    // are NULL while these are set (the lengths hold for both forms).
    std::uint16_t* decProgram16;
    std::uint16_t* solProgram16;
};

// Code generation, replay and solve.
int MA_LequSparseCodegen(SparseMatrix* M, LequSparseCode* code, FILE* stream);
int MA_LequSparseDecomp(SparseMatrix* M, LequSparseCode* code);
int MA_LequSparseSolve(SparseMatrix* M, LequSparseCode* code, double* p, double* x);
int MA_LequSparseKernel(SparseMatrix* M, LequSparseCode* code, SparseMatrix* K, FILE* stream);

// Compiles decCode and solCode into the replay programs (same operations in the
// same order); returns 0, or 1 without programs when memory is short or the code
// is not of the shape the generation writes.
int MA_LequSparseCompile(LequSparseCode* code);
void MA_FreeLequSparsePrograms(LequSparseCode* code);

// Code records, options and messages.
void MA_LequSparseDefaults(LequSparseCode* code);
void MA_FreeLequSparseCode(LequSparseCode* code);
int MA_AppendCodeTriple(int** list, int* length, int* capacity, int a, int b, int c);
int MA_LequSparseMessage(int result, const char** text);
void MA_LequSparseSetCurrent(LequSparseCode* code);
int MA_LequSparseSetOption(const char* key, const int* ip, const double* dp);
void MA_LequSparsePrintOptions(FILE* stream);
void MA_LequSparsePrintStatistics(const LequSparseCode* code, FILE* stream);
void MA_LequSparseSetVariableNames(LequSparseCode* code, MA_NameFunction f);
void MA_LequSparseSetEquationNames(LequSparseCode* code, MA_NameFunction f);
int MA_LequSparseNonzeros(const LequSparseCode* code);
int MA_LequSparseCodeEmpty(const LequSparseCode* code);

// Matrices.
void MA_InitSparse(SparseMatrix* M);
void MA_FreeSparse(SparseMatrix* M);
int MA_GrowSparse(SparseMatrix* M);
void MA_PrintSparse(const SparseMatrix* M, FILE* stream);
int MA_SparseLines(const SparseMatrix* M);
int MA_SparseColumns(const SparseMatrix* M);
int MA_IsFullMatrix(const SparseMatrix* M);
double* MA_FullMatrixValues(SparseMatrix* M);
double* MA_SparseElement(SparseMatrix* M, int line, int column);
int MA_InitFullMatrix(SparseMatrix* M, int lines, int columns);
int MA_CopySparse(const SparseMatrix* S, SparseMatrix* D, int minCapacity);
int MA_TransposeSparse(const SparseMatrix* S, SparseMatrix* T);
int MA_SparseMatVec(const SparseMatrix* M, const double* x, double* y);
int MA_SparseComplexForm(SparseMatrix* R, const SparseMatrix* A, const SparseMatrix* B, double x, double a);
double MA_AbsDouble(double v);
