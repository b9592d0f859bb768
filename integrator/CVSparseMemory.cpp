// Arrays, column map and structure copy of the sparse solver record.
#include "integrator/CVSparseMemory.h"
#include "platform/CLocale.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Manages the storage and index maps of the sparse solver record. Both matrices get room for n*n
// elements, so fill-ins cannot outgrow their arrays. Once M's structure is filled in, the column
// map and the structure copy are derived from it; both must be taken before an elimination, while
// the columns are still plain indices. The text output also accepts an eliminated matrix.
bool AllocMatrix(SparseMatrix* M, int n) {
    MA_InitSparse(M);
    size_t nn = static_cast<size_t>(n) * static_cast<size_t>(n);
    M->value = static_cast<double*>(std::calloc(nn, sizeof(double)));
    M->col = static_cast<int*>(std::calloc(nn, sizeof(int)));
    M->startline = static_cast<int*>(std::calloc(static_cast<size_t>(n) + 1, sizeof(int)));
    M->n = n;
    return M->value && M->col && M->startline;
}
}  // namespace

int CVSparseAllocRecordArrays(CVSparseMemory* s, int n) {
    if (n < 1 || n > 46340) return CVSPARSE_MEM_FAIL;  // n*n must fit an int
    bool ok = AllocMatrix(&s->M, n);
    // The call stands before `&& ok` so that it runs even when M failed. Otherwise savedJacobian
    // would be uninitialised when the clean-up below frees it.
    ok = AllocMatrix(&s->savedJacobian, n) && ok;
    std::memset(&s->code, 0, sizeof s->code);
    MA_LequSparseDefaults(&s->code);
    size_t nn = static_cast<size_t>(n) * static_cast<size_t>(n);
    s->x = static_cast<double*>(std::calloc(n, sizeof(double)));
    s->b = static_cast<double*>(std::calloc(n, sizeof(double)));
    s->map = static_cast<int*>(std::calloc(nn, sizeof(int)));
    s->colstart = static_cast<int*>(std::calloc(static_cast<size_t>(n) + 1, sizeof(int)));
    s->diagPos = static_cast<int*>(std::calloc(n, sizeof(int)));
    s->addedDiagPos = static_cast<int*>(std::calloc(n, sizeof(int)));
    ok = ok && s->x && s->b && s->map && s->colstart && s->diagPos && s->addedDiagPos;
    if (!ok) {
        CVSparseFreeRecordArrays(s);
        return CVSPARSE_MEM_FAIL;
    }
    s->addedDiagPos[0] = -1;
    s->addedDiagCount = 0;
    s->n = n;
    return 0;
}

// Leaves the array pointers null, so that a repeated call does not free them twice.
void CVSparseFreeRecordArrays(CVSparseMemory* s) {
    MA_FreeSparse(&s->M);
    MA_FreeSparse(&s->savedJacobian);
    MA_FreeLequSparseCode(&s->code);
    std::free(s->x);
    std::free(s->b);
    std::free(s->map);
    std::free(s->colstart);
    std::free(s->diagPos);
    std::free(s->addedDiagPos);
    s->x = s->b = nullptr;
    s->map = s->colstart = s->diagPos = s->addedDiagPos = nullptr;
}

// A counting sort by column: counts go one place to the right, their running sum gives the column
// starts, and a second pass places the elements. For a full 2 x 2 matrix the columns 0,1,0,1 give
// colstart 0,2,4 and map 0,2,1,3.
int CVSparseBuildColumnMap(CVSparseMemory* s) {
    const SparseMatrix& M = s->M;
    const int n = s->n;
    if (n < 1) return CVSPARSE_ILL_INPUT;
    for (int c = 0; c <= n; ++c) s->colstart[c] = 0;
    for (int e = 0; e < M.nel; ++e) s->colstart[M.col[e] + 1] += 1;
    for (int c = 0; c < n; ++c) s->colstart[c + 1] += s->colstart[c];
    int* next = static_cast<int*>(std::malloc(static_cast<size_t>(n) * sizeof(int)));  // next free slot per column
    if (next == nullptr) return CVSPARSE_MEM_FAIL;
    for (int c = 0; c < n; ++c) next[c] = s->colstart[c];
    int added = 0;
    for (int e = 0; e < M.nel; ++e) {
        // One pass is enough because addedDiagPos ascends. Added diagonals are counted in colstart
        // but not listed in map, so the filled part of such a column is shorter than its range.
        if (added < s->addedDiagCount && s->addedDiagPos[added] == e) {
            ++added;
            continue;
        }
        s->map[next[M.col[e]]++] = e;
    }
    std::free(next);
    return 0;
}

// Copies no values; the set-up stores them with each new Jacobian.
void CVSparseCopyStructure(CVSparseMemory* s) {
    SparseMatrix& S = s->savedJacobian;
    const SparseMatrix& M = s->M;
    S.n = M.n;
    S.nlin = M.nlin;
    S.ncol = M.ncol;
    S.nel = M.nel;
    S.nmax = M.nmax;
    std::memcpy(S.col, M.col, static_cast<size_t>(M.nel) * sizeof(int));
    std::memcpy(S.startline, M.startline, (static_cast<size_t>(M.nlin) + 1) * sizeof(int));
}

int SparseMatrixToText(const SparseMatrix* M, char* text, size_t capacity) {
    if (text == nullptr || capacity == 0) return 0;
    size_t used = 0;
    // When the text is cut, `used` stops at the terminator, so the returned length is at most
    // capacity - 1.
    auto put = [&](int w) {
        if (w > 0) used += static_cast<size_t>(w) < capacity - used ? static_cast<size_t>(w) : capacity - used - 1;
    };
    put(std::snprintf(text, capacity, "row\tcolumn\tvalue\n"));
    for (int i = 0; i < M->nlin && M->startline != nullptr; ++i) {
        for (int e = M->startline[i]; e < M->startline[i + 1] && e < M->nel; ++e) {
            int c = M->col[e] < 0 ? ~M->col[e] : M->col[e];
            put(SnprintfC(text + used, capacity - used, "%ld\t%ld\t%.17g\n", static_cast<long>(i),
                              static_cast<long>(c), M->value[e]));
        }
    }
    return static_cast<int>(used);
}
