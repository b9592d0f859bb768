// Sparse matrix records of the MA_ family: allocation, growth, printing and
// small utilities.
#include "integrator/SparseLU.h"
#include "platform/CLocale.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// calloc zeroes the entries, which MA_TransposeSparse relies on for its counts. A count below 1
// becomes 1, so a null result means lack of memory and not an empty request.
template <typename T>
T* AllocArray(long count) {
    if (count < 1) count = 1;
    return static_cast<T*>(std::calloc(static_cast<size_t>(count), sizeof(T)));
}

// On failure realloc leaves the old block alive and *array still points to it, so the record can
// still be freed. Entries beyond the old size are not initialised.
template <typename T>
bool ReallocArray(T** array, long count) {
    if (count < 1) count = 1;
    void* p = std::realloc(*array, static_cast<size_t>(count) * sizeof(T));
    if (p == nullptr) return false;
    *array = static_cast<T*>(p);
    return true;
}

}  // namespace

double MA_AbsDouble(double v) { return v < 0.0 ? -v : v; }

// Releases nothing: arrays still held by the record would be lost, so a record in use goes through
// MA_FreeSparse. n and the other bits of flags keep their values.
void MA_InitSparse(SparseMatrix* M) {
    M->nlin = M->ncol = M->nel = M->nmax = 0;
    M->value = nullptr;
    M->col = nullptr;
    M->startline = nullptr;
    M->follower = nullptr;
    M->flags &= ~(MA_SPARSE_FULL | MA_SPARSE_DECOMPOSED);
}

void MA_FreeSparse(SparseMatrix* M) {
    std::free(M->value);
    std::free(M->col);
    std::free(M->startline);
    std::free(M->follower);
    MA_InitSparse(M);
}

// Raises nmax by 2 * nlin + 2 * ncol + 10: a 5 x 5 matrix with nmax 20 gets 50. Returns 1 when one
// of the three basic arrays is absent, as in a full matrix, and 2 when the new size is too large
// or memory is short.
int MA_GrowSparse(SparseMatrix* M) {
    if (M->value == nullptr || M->col == nullptr || M->startline == nullptr) return 1;
    long nmax = static_cast<long>(M->nmax) + 2L * M->nlin + 2L * M->ncol + 10;
    if (nmax > 0x7fffffffL) return 2;
    // startline never shrinks below its nlin+1 entries.
    long lines = nmax > M->nlin + 1 ? nmax : M->nlin + 1;
    // nmax is raised only after all calls succeed. If a later one fails, the arrays already moved
    // are merely larger than nmax says, and the record stays consistent.
    if (!ReallocArray(&M->value, nmax) || !ReallocArray(&M->col, nmax) || !ReallocArray(&M->startline, lines))
        return 2;
    if (M->follower != nullptr && !ReallocArray(&M->follower, nmax)) return 2;
    M->nmax = static_cast<int>(nmax);
    return 0;
}

void MA_PrintSparse(const SparseMatrix* M, FILE* stream) {
    if (stream == nullptr || (M->flags & MA_SPARSE_FULL)) return;
    if (M->value != nullptr && M->col != nullptr && M->startline != nullptr &&
        (M->nlin > 0 || M->ncol > 0 || M->nel > 0) && M->nmax > 0) {
        std::fprintf(stream, "\n    line (nlin):  %d  column (ncol): %d elements (nel):  %d   nmax: %d \n", M->nlin,
                     M->ncol, M->nel, M->nmax);
        FprintfC(stream, (M->flags & MA_SPARSE_DECOMPOSED) ? " decomposed \n" : " not decomposed\n");
        std::fprintf(stream, "                value         col");
        if (M->follower != nullptr) std::fprintf(stream, "    follower");
        std::fprintf(stream, "  startline\n");
        // Elements and startline share the table, so it runs to the longer of the two: nel 3 and
        // nlin 4 give 5 rows, the last two without an element. The blank widths, 35 and 11, equal
        // those of the printed fields and keep startline aligned.
        int rows = M->nel > M->nlin + 1 ? M->nel : M->nlin + 1;
        for (int i = 0; i < rows; ++i) {
            if (i < M->nel)
                FprintfC(stream, "%8d  %15e  %6d  ", i, M->value[i], M->col[i]);
            else
                std::fprintf(stream, "%35s", "");
            if (M->follower != nullptr) {
                if (i < M->nel)
                    std::fprintf(stream, "  %8d ", M->follower[i]);
                else
                    std::fprintf(stream, "%11s", "");
            }
            if (i <= M->nlin) std::fprintf(stream, "  %7d   ", M->startline[i]);
            std::fprintf(stream, "\n");
        }
    } else {
        std::fprintf(stream, "\n MA_PrintSparse:  matrix empty\n");
    }
}

int MA_SparseLines(const SparseMatrix* M) { return M->nlin; }
int MA_SparseColumns(const SparseMatrix* M) { return M->ncol; }
int MA_IsFullMatrix(const SparseMatrix* M) { return M->flags & MA_SPARSE_FULL; }

double* MA_FullMatrixValues(SparseMatrix* M) {
    if (M->nlin >= 1 && M->ncol >= 1 && (M->flags & MA_SPARSE_FULL)) return M->value;
    return nullptr;
}

// Null stands both for an invalid position and for an element that is not stored. The pointer
// lasts only until the arrays are reallocated or freed.
double* MA_SparseElement(SparseMatrix* M, int line, int column) {
    if (line < 0 || column < 0 || line >= M->nlin || column >= M->ncol || M->value == nullptr) return nullptr;
    if (M->flags & MA_SPARSE_FULL) return &M->value[line + static_cast<long>(column) * M->nlin];
    if (M->col == nullptr || M->startline == nullptr) return nullptr;
    // The whole line is scanned, so its columns need no order. An entry with a negative col never
    // matches, since column is at least 0.
    for (int e = M->startline[line]; e < M->startline[line + 1] && e < M->nel; ++e)
        if (M->col[e] == column) return &M->value[e];
    return nullptr;
}

// Whatever M held is released first, even when the dimensions are then refused with 1. On success
// all values are zero.
int MA_InitFullMatrix(SparseMatrix* M, int lines, int columns) {
    MA_FreeSparse(M);
    if (lines < 1 || columns < 1) return 1;
    long count = static_cast<long>(lines) * columns;
    M->value = AllocArray<double>(count);
    if (M->value == nullptr) return 2;
    M->nlin = lines;
    M->ncol = columns;
    M->nel = M->nmax = static_cast<int>(count);
    M->flags |= MA_SPARSE_FULL;
    return 0;
}

// S and D must be different records, because D is released before the arrays of S are copied.
int MA_CopySparse(const SparseMatrix* S, SparseMatrix* D, int minCapacity) {
    if (S->nlin < 1 || S->ncol < 1 || S->value == nullptr) return 1;
    MA_FreeSparse(D);
    D->n = S->n;
    D->nlin = S->nlin;
    D->ncol = S->ncol;
    D->flags = (D->flags & ~(MA_SPARSE_FULL | MA_SPARSE_DECOMPOSED)) | (S->flags & (MA_SPARSE_FULL | MA_SPARSE_DECOMPOSED));
    if (S->flags & MA_SPARSE_FULL) {
        long count = static_cast<long>(S->nlin) * S->ncol;
        D->value = AllocArray<double>(count);
        if (D->value == nullptr) return 2;
        std::memcpy(D->value, S->value, static_cast<size_t>(count) * sizeof(double));
        D->nel = D->nmax = static_cast<int>(count);
        return 0;
    }
    if (S->col == nullptr || S->startline == nullptr || S->nmax < 1 || S->nel > S->nmax) return 1;
    int nmax = S->nmax;
    // nmax 10 with minCapacity 20 gives 22; with minCapacity 8 it stays 10. It never drops below
    // S->nmax, so the copies below fit.
    if (minCapacity > 0 && nmax < minCapacity) nmax = minCapacity + 2;
    D->value = AllocArray<double>(nmax);
    D->col = AllocArray<int>(nmax);
    D->startline = AllocArray<int>(S->nlin + 2);
    if (S->follower != nullptr) D->follower = AllocArray<int>(nmax);
    if (D->value == nullptr || D->col == nullptr || D->startline == nullptr ||
        (S->follower != nullptr && D->follower == nullptr)) {
        MA_FreeSparse(D);
        return 2;
    }
    std::memcpy(D->value, S->value, static_cast<size_t>(S->nmax) * sizeof(double));
    std::memcpy(D->col, S->col, static_cast<size_t>(S->nmax) * sizeof(int));
    std::memcpy(D->startline, S->startline, static_cast<size_t>(S->nlin + 1) * sizeof(int));
    if (S->follower != nullptr) std::memcpy(D->follower, S->follower, static_cast<size_t>(S->nmax) * sizeof(int));
    D->nel = S->nel;
    D->nmax = nmax;
    return 0;
}

// A counting sort by column: one pass counts, one places. Lines are visited in ascending order, so
// the columns within each line of T ascend too. Only square sparse matrices are accepted, S and T
// must be different records, and follower is not carried over.
int MA_TransposeSparse(const SparseMatrix* S, SparseMatrix* T) {
    if ((S->flags & MA_SPARSE_FULL) || S->nlin < 1 || S->nlin != S->ncol || S->value == nullptr ||
        S->col == nullptr || S->startline == nullptr || S->nel < 0 || S->nel > S->nmax)
        return 1;
    int n = S->nlin;
    MA_FreeSparse(T);
    T->value = AllocArray<double>(S->nmax);
    T->col = AllocArray<int>(S->nmax);
    T->startline = AllocArray<int>(n + 1);
    int* fill = AllocArray<int>(n);
    if (T->value == nullptr || T->col == nullptr || T->startline == nullptr || fill == nullptr) {
        std::free(fill);
        MA_FreeSparse(T);
        return 2;
    }
    for (int e = 0; e < S->nel; ++e) {
        // A negative col holds the bitwise complement of the column: ~(-4) is 3. T receives plain
        // line numbers, without such marks.
        int c = S->col[e] < 0 ? ~S->col[e] : S->col[e];
        // Counting one place further on lets the running sum turn counts into starts: columns 0,
        // 2, 2 with n = 3 give 0, 1, 0, 2 and then 0, 1, 1, 3.
        if (c < n) T->startline[c + 1] += 1;
    }
    for (int i = 0; i < n; ++i) T->startline[i + 1] += T->startline[i];
    for (int i = 0; i < n; ++i) fill[i] = T->startline[i];
    for (int line = 0; line < n; ++line) {
        for (int e = S->startline[line]; e < S->startline[line + 1] && e < S->nel; ++e) {
            int c = S->col[e] < 0 ? ~S->col[e] : S->col[e];
            if (c >= n) continue;
            int pos = fill[c]++;
            T->value[pos] = S->value[e];
            T->col[pos] = line;
        }
    }
    std::free(fill);
    T->n = S->n;
    T->nlin = S->nlin;
    T->ncol = S->ncol;
    T->nel = T->startline[n];
    T->nmax = S->nmax;
    T->flags = (T->flags & ~(MA_SPARSE_FULL | MA_SPARSE_DECOMPOSED)) | (S->flags & (MA_SPARSE_FULL | MA_SPARSE_DECOMPOSED));
    return 0;
}

// x and y must not overlap, since y[i] is written while later lines still read x. In sparse form,
// elements whose col is negative or not below ncol add nothing.
int MA_SparseMatVec(const SparseMatrix* M, const double* x, double* y) {
    if (M->nlin < 1 || M->ncol < 1 || M->nmax < 1 || M->value == nullptr) return 1;
    if (M->flags & MA_SPARSE_FULL) {
        for (int i = 0; i < M->nlin; ++i) {
            double s = 0.0;
            for (int j = 0; j < M->ncol; ++j) s += M->value[i + static_cast<long>(j) * M->nlin] * x[j];
            y[i] = s;
        }
        return 0;
    }
    if (M->col == nullptr || M->startline == nullptr) return 1;
    for (int i = 0; i < M->nlin; ++i) {
        double s = 0.0;
        for (int e = M->startline[i]; e < M->startline[i + 1] && e < M->nel; ++e)
            if (M->col[e] >= 0 && M->col[e] < M->ncol) s += M->value[e] * x[M->col[e]];
        y[i] = s;
    }
    return 0;
}

// Builds the real form of x*A + i*a*B for stacked real and imaginary parts: blocks x*A, -a*B above
// and a*B, x*A below. With m = 3, element b of B at (0, 1) goes to (0, 4) as -a*b and to (3, 1) as
// a*b. R must be neither A nor B.
int MA_SparseComplexForm(SparseMatrix* R, const SparseMatrix* A, const SparseMatrix* B, double x, double a) {
    auto unsuitable = [](const SparseMatrix* S) {
        return (S->flags & MA_SPARSE_FULL) || S->nlin < 1 || S->nlin != S->ncol || S->value == nullptr ||
               S->col == nullptr || S->startline == nullptr || S->nel < 0;
    };
    if (unsuitable(A) || unsuitable(B) || A->nlin != B->nlin) return 1;
    int m = A->nlin;
    long nel = 2L * (A->nel + B->nel);
    if (nel + 20 > 0x7fffffffL) return 2;
    // Arrays that fit are kept, so repeated calls with new x and a need no allocation. Each
    // element occurs twice in R: 10 in A and 8 in B need 36, and a new allocation gets 56.
    bool reuse = R->nlin == 2 * m && R->ncol == 2 * m && R->value != nullptr && R->col != nullptr &&
                 R->startline != nullptr && !(R->flags & MA_SPARSE_FULL) && R->nmax >= nel;
    if (!reuse) {
        MA_FreeSparse(R);
        R->value = AllocArray<double>(nel + 20);
        R->col = AllocArray<int>(nel + 20);
        R->startline = AllocArray<int>(2L * m + 1);
        if (R->value == nullptr || R->col == nullptr || R->startline == nullptr) {
            MA_FreeSparse(R);
            return 2;
        }
        R->nmax = static_cast<int>(nel + 20);
    }
    R->nlin = R->ncol = 2 * m;
    R->flags &= ~(MA_SPARSE_FULL | MA_SPARSE_DECOMPOSED);
    int pos = 0;
    // Lines must be appended in ascending order, as pos is both the write position and the next
    // startline entry.
    auto appendLine = [&](const SparseMatrix* S, int line, double factor, int shift) {
        for (int e = S->startline[line]; e < S->startline[line + 1] && e < S->nel; ++e) {
            R->value[pos] = factor * S->value[e];
            R->col[pos] = S->col[e] + shift;
            ++pos;
        }
    };
    for (int j = 0; j < m; ++j) {
        R->startline[j] = pos;
        appendLine(A, j, x, 0);
        appendLine(B, j, -a, m);
    }
    for (int j = 0; j < m; ++j) {
        R->startline[m + j] = pos;
        appendLine(B, j, a, 0);
        appendLine(A, j, x, m);
    }
    R->startline[2 * m] = pos;
    R->nel = pos;
    return 0;
}
