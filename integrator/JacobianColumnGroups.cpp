// Column groups of the Jacobian pattern and the sparse iteration-matrix structure.
#include "integrator/JacobianColumnGroups.h"

#include <cstdlib>
#include <cstring>

namespace {
// Turns a dependency pattern into the row-compressed structure of the iteration matrix and splits
// the columns into groups that can be perturbed together. BuildColumnGroups runs the stages in a
// fixed order: the structure gives the row lists, these give the conflicts between columns, and
// the conflict counts give the order in which the greedy stage picks. Working arrays start zeroed,
// which the appending stages rely on, and have at least one element, so that null means failure
// even for n = 0.
template <typename T>
T* Zeroed(size_t count) {
    return static_cast<T*>(std::calloc(count > 0 ? count : 1, sizeof(T)));
}
}  // namespace

// Releases the arrays but not g itself. Pointers and counts are reset, so a second call is
// harmless.
void FreeJacobianColumnGroups(JacobianColumnGroups* g) {
    std::free(g->groupSizes);
    std::free(g->groupMembers);
    std::free(g->groupOfColumn);
    std::free(g->columnRows);
    std::free(g->columnRowCounts);
    std::free(g->savedColumnStates);
    std::free(g->columnIncrements);
    g->groupSizes = g->groupMembers = g->groupOfColumn = g->columnRows = g->columnRowCounts = nullptr;
    g->savedColumnStates = g->columnIncrements = nullptr;
    g->groupCount = g->nonzeroCount = 0;
}

int AllocJacobianColumnGroups(JacobianColumnGroups* g, int n) {
    // Old arrays are released first, so g must be zero-initialised or hold earlier arrays, not
    // uninitialised pointers.
    FreeJacobianColumnGroups(g);
    size_t nn = static_cast<size_t>(n) * static_cast<size_t>(n);
    g->columnRows = Zeroed<int>(nn);
    g->groupMembers = Zeroed<int>(nn);
    g->columnRowCounts = Zeroed<int>(n);
    g->groupSizes = Zeroed<int>(n);
    g->groupOfColumn = Zeroed<int>(n);
    g->columnIncrements = Zeroed<double>(n);
    g->savedColumnStates = Zeroed<double>(n);
    if (!g->columnRows || !g->groupMembers || !g->columnRowCounts || !g->groupSizes || !g->groupOfColumn ||
        !g->columnIncrements || !g->savedColumnStates) {
        // Releases whatever was obtained, so a failure leaves g empty.
        FreeJacobianColumnGroups(g);
        return -4;
    }
    return 0;
}

// The record's arrays must already be allocated and columnRowCounts must be zero. For n = 2 with
// pattern rows {0,1} and {1,1}, the diagonal of row 0 is added at position 0, startline becomes 0,
// 2, 4, diagPos 0, 3, and the row lists are {1} for column 0 and {0,1} for column 1.
void BuildSparseStructure(CVSparseMemory* r, JacobianColumnGroups* g, const unsigned char* pattern, int n,
                          unsigned char* isAdded) {
    SparseMatrix& M = r->M;
    M.n = n;
    M.nlin = M.ncol = n;
    M.nmax = n * n;
    int count = 0, added = 0;
    M.startline[0] = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const bool dep = pattern[static_cast<size_t>(i) * n + j] != 0;
            // A missing diagonal gets a place in the matrix but no entry in columnRows, since the
            // derivative does not depend on that state.
            if (j == i && !dep) {
                M.col[count] = i;
                isAdded[count] = 1;
                r->addedDiagPos[added++] = count;
                r->diagPos[i] = count;
                ++count;
            } else if (dep) {
                M.col[count] = j;
                isAdded[count] = 0;
                // Rows are visited in increasing order, so each column's list comes out sorted.
                g->columnRows[static_cast<size_t>(j) * n + g->columnRowCounts[j]++] = i;
                if (j == i) r->diagPos[i] = count;
                ++count;
            }
        }
        M.startline[i + 1] = count;
    }
    M.nel = g->nonzeroCount = count;
    r->addedDiagCount = added;
    // With nothing added, -1 in the first slot marks the list as empty.
    if (added == 0) r->addedDiagPos[0] = -1;
}

// Two columns conflict when some pattern row contains both. Each pair is found once, from its
// lower column, and entered in both directions; hence the last column needs no pass of its own.
void BuildColumnAdjacency(const CVSparseMemory* r, const JacobianColumnGroups* g, const unsigned char* isAdded, int n,
                          unsigned char* A, int* degree, int* mark) {
    const SparseMatrix& M = r->M;
    for (int c = 0; c < n; ++c) degree[c] = mark[c] = 0;
    std::memset(A, 0, static_cast<size_t>(n) * n);
    for (int l = 0; l + 1 < n; ++l) {
        // n is above every later stamp l + 1, so column l is neither paired with itself nor found
        // again from a higher column.
        mark[l] = n;
        const int* rows = g->columnRows + static_cast<size_t>(l) * n;
        for (int k = 0; k < g->columnRowCounts[l]; ++k) {
            const int row = rows[k];
            for (int e = M.startline[row]; e < M.startline[row + 1]; ++e) {
                // An added diagonal is no real dependency and would only create conflicts that
                // force more groups.
                if (isAdded[e]) continue;
                const int c = M.col[e];
                // The stamp l + 1 shows that c was already met in this pass, so two columns
                // sharing several rows raise each degree only once.
                if (mark[c] < l + 1) {
                    mark[c] = l + 1;
                    degree[c] += 1;
                    degree[l] += 1;
                    A[static_cast<size_t>(l) * n + c] = 1;
                    A[static_cast<size_t>(c) * n + l] = 1;
                }
            }
        }
    }
}

void SortColumnsByDegree(const int* degree, int n, int* sorted, int* count) {
    // count has n+1 entries: degrees run from 0 to n-1.
    for (int d = 0; d <= n; ++d) count[d] = 0;
    // Counting one slot higher makes count[d], after the running sum, the first position for
    // degree d. Degrees {1, 2, 1} give starts 0 for degree 1 and 2 for degree 2, and so the order
    // {0, 2, 1}.
    for (int c = 0; c < n; ++c) count[degree[c] + 1] += 1;
    for (int d = 0; d < n; ++d) count[d + 1] += count[d];
    for (int c = 0; c < n; ++c) sorted[count[degree[c]]++] = c;
}

// Needs groupSizes zeroed and overwrites A. Pass l starts from the conflicts of column l and takes
// each free column that does not conflict with those already taken. Column l, if still free, is
// always taken in its own pass, so every column ends in exactly one group. If only columns 0 and 2
// of three conflict, the groups are {0, 1} and {2}: two evaluations instead of three.
void GroupColumnsGreedy(JacobianColumnGroups* g, unsigned char* A, const int* sorted, int n, unsigned char* assigned) {
    for (int c = 0; c < n; ++c) assigned[c] = 0;
    g->groupCount = 0;
    for (int l = 0; l < n; ++l) {
        int m = 0;
        unsigned char* rowL = A + static_cast<size_t>(l) * n;
        // Walking from the end offers the columns with the most conflicts first, as they are the
        // hardest to place.
        for (int k = n - 1; k >= 0; --k) {
            const int c = sorted[k];
            if (rowL[c] != 0 || assigned[c]) continue;
            assigned[c] = 1;
            const int grp = g->groupCount;
            g->groupMembers[static_cast<size_t>(grp) * n + g->groupSizes[grp]] = c;
            g->groupSizes[grp] += 1;
            g->groupOfColumn[c] = grp;
            ++m;
            // For c == l nothing needs merging, because the row started as that column's own
            // conflicts.
            if (c != l) {
                // Row l becomes the union of the neighbourhoods taken in this pass.
                unsigned char* rowC = A + static_cast<size_t>(c) * n;
                for (int j = 0; j < n; ++j) rowC[j] = (rowC[j] | rowL[j]) != 0;
                std::memcpy(rowL, rowC, static_cast<size_t>(n));
            }
        }
        // A pass that took nothing must not use up a group number, or an empty group would cost an
        // evaluation.
        if (m > 0) g->groupCount += 1;
    }
}

// The record must come with its arrays allocated, as CreateSparseSolverRecord does. If only the
// scratch memory fails, g keeps its zeroed arrays and still has to be freed by its owner.
int BuildColumnGroups(CVSparseMemory* r, JacobianColumnGroups* g, const unsigned char* pattern, int n,
                      int* outGroupCount) {
    if (AllocJacobianColumnGroups(g, n) != 0) return -4;
    size_t nn = static_cast<size_t>(n) * static_cast<size_t>(n);
    unsigned char* isAdded = Zeroed<unsigned char>(nn);
    unsigned char* A = Zeroed<unsigned char>(nn);
    unsigned char* assigned = Zeroed<unsigned char>(n);
    int* degree = Zeroed<int>(n);
    int* mark = Zeroed<int>(n);
    int* sorted = Zeroed<int>(n);
    int* count = Zeroed<int>(static_cast<size_t>(n) + 1);
    int result = -4;
    if (isAdded && A && assigned && degree && mark && sorted && count) {
        BuildSparseStructure(r, g, pattern, n, isAdded);
        BuildColumnAdjacency(r, g, isAdded, n, A, degree, mark);
        SortColumnsByDegree(degree, n, sorted, count);
        GroupColumnsGreedy(g, A, sorted, n, assigned);
        // The output is optional and is written only on success.
        if (outGroupCount != nullptr) *outGroupCount = g->groupCount;
        result = 0;
    }
    std::free(isAdded);
    std::free(A);
    std::free(assigned);
    std::free(degree);
    std::free(mark);
    std::free(sorted);
    std::free(count);
    return result;
}

// On failure *record is null, so FreeSparseSolverRecord can be called on it either way.
int CreateSparseSolverRecord(CVSparseMemory** record, int n) {
    *record = static_cast<CVSparseMemory*>(std::calloc(1, sizeof(CVSparseMemory)));
    if (*record == nullptr) return -4;
    if (CVSparseAllocRecordArrays(*record, n) != 0) {
        std::free(*record);
        *record = nullptr;
        return -4;
    }
    return 0;
}

void FreeSparseSolverRecord(CVSparseMemory** record) {
    if (*record == nullptr) return;
    // The arrays go first, since their pointers are stored in the record freed next.
    CVSparseFreeRecordArrays(*record);
    std::free(*record);
    *record = nullptr;
}
