// Groups of structurally independent Jacobian columns: columns of one group
// share no pattern row, so one perturbed right-hand-side evaluation yields
// all of them.
#pragma once

#include "integrator/CVSparseMemory.h"

struct JacobianColumnGroups {
    int groupCount;
    int nonzeroCount;            // pattern entries plus added diagonals
    int* groupSizes;             // [n] members per group
    int* groupMembers;           // [n*n] members of group g at [g*n] ...
    int* groupOfColumn;          // [n]
    int* columnRows;             // [n*n] pattern rows of column c at [c*n] ..., increasing
    int* columnRowCounts;        // [n]
    double* savedColumnStates;   // [n]
    double* columnIncrements;    // [n]
};

// Builds the groups and, in the solver record, the row-compressed structure of
// the iteration matrix (every diagonal forced in). pattern[i*n + j] nonzero:
// derivative i reads state j. Returns 0, or -4 when an allocation failed.
int BuildColumnGroups(CVSparseMemory* record, JacobianColumnGroups* groups, const unsigned char* pattern, int n,
                      int* outGroupCount);
void FreeJacobianColumnGroups(JacobianColumnGroups* groups);

// The stages of BuildColumnGroups.
int AllocJacobianColumnGroups(JacobianColumnGroups* groups, int n);
// Matrix structure, diagonals and row lists; isAdded[e] marks added diagonals.
void BuildSparseStructure(CVSparseMemory* record, JacobianColumnGroups* groups, const unsigned char* pattern, int n,
                          unsigned char* isAdded);
// Column intersection graph A[n*n] with the degree of every column.
void BuildColumnAdjacency(const CVSparseMemory* record, const JacobianColumnGroups* groups, const unsigned char* isAdded,
                          int n, unsigned char* A, int* degree, int* mark);
// Columns by ascending degree, equal degrees in increasing index order.
void SortColumnsByDegree(const int* degree, int n, int* sorted, int* count);
void GroupColumnsGreedy(JacobianColumnGroups* groups, unsigned char* A, const int* sorted, int n, unsigned char* assigned);

// Scratch record of the CVSparseMemory shape for dimension n; 0 or -4.
int CreateSparseSolverRecord(CVSparseMemory** record, int n);
void FreeSparseSolverRecord(CVSparseMemory** record);
