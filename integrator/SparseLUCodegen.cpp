// Code generation of the sparse LU: one pivoting elimination whose every
// operation is recorded as an integer triple for later replay.
#include "integrator/SparseLU.h"
#include "platform/CLocale.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// An eliminated element holds ~column, which is negative even for column 0: 0 becomes -1 and 3
// becomes -4. Applying ~ again restores the column, so the order within a line can still be
// checked after elimination.
inline int AbsColumn(int c) { return c < 0 ? ~c : c; }

// Working arrays of one generation, released by the destructor. ip, jp and jpinv describe
// positions in the pivot order, while jz, ik and head are indexed by line number and is by column
// number. Pass it by reference, since a copy would free the same arrays twice.
struct Temporaries {
    int* ip = nullptr;     // line order
    int* jp = nullptr;     // column order
    int* jz = nullptr;     // cost of each line's candidate
    int* ik = nullptr;     // candidate element of each line, -1 none
    int* is = nullptr;     // active elements per column
    int* head = nullptr;   // first element of each line's chain, -1 for an empty line
    int* jpinv = nullptr;  // position of each column in jp
    bool ok = false;

    Temporaries(int nlin, int ncol) {
        // calloc matters for the column counts, which Run builds by incrementing from 0. The extra
        // element lets Run copy nlin + 1 and ncol + 1 entries into isort and jsort.
        ip = static_cast<int*>(std::calloc(nlin + 1, sizeof(int)));
        jp = static_cast<int*>(std::calloc(ncol + 1, sizeof(int)));
        jz = static_cast<int*>(std::calloc(nlin + 1, sizeof(int)));
        ik = static_cast<int*>(std::calloc(nlin + 1, sizeof(int)));
        is = static_cast<int*>(std::calloc(ncol + 1, sizeof(int)));
        head = static_cast<int*>(std::calloc(nlin + 1, sizeof(int)));
        jpinv = static_cast<int*>(std::calloc(ncol + 1, sizeof(int)));
        ok = ip && jp && jz && ik && is && head && jpinv;
    }
    ~Temporaries() {
        std::free(ip);
        std::free(jp);
        std::free(jz);
        std::free(ik);
        std::free(is);
        std::free(head);
        std::free(jpinv);
    }
};

void PrintTables(FILE* s, const SparseMatrix* M, const Temporaries& t) {
    for (int i = 0; i < M->nlin; ++i) std::fprintf(s, "%6d  ip %6d \n", i, t.ip[i]);
    for (int k = 0; k < M->ncol; ++k) {
        // The loop runs over columns, but jz and ik have nlin + 1 entries, so a matrix with more
        // columns than lines prints 0 beyond them.
        int jz = k <= M->nlin ? t.jz[k] : 0;
        int ik = k <= M->nlin ? t.ik[k] : 0;
        std::fprintf(s, "%6d  jp %6d   is %6d   jz %6d     ik %6d \n", k, t.jp[k], t.is[k], jz, ik);
    }
}

void PrintCodeList(FILE* s, const int* list, int length) {
    for (int i = 0; i + 2 < length; i += 3) std::fprintf(s, " %8d %8d %8d \n", list[i], list[i + 1], list[i + 2]);
}

// Checks the structure that generation relies on: lines in increasing column
// order, columns in range, startline monotone within the element count.
bool StructureValid(const SparseMatrix* M) {
    if (M->value == nullptr || M->col == nullptr || M->startline == nullptr) return false;
    if (M->nel > M->nmax || M->startline[0] != 0 || M->startline[M->nlin] != M->nel) return false;
    for (int i = 0; i < M->nlin; ++i) {
        int a = M->startline[i], b = M->startline[i + 1];
        if (a > b || a < 0 || b > M->nel) return false;
        for (int e = a; e < b; ++e) {
            // Negative columns are refused too, so a matrix that still carries elimination marks
            // does not pass as input.
            if (M->col[e] < 0 || M->col[e] >= M->ncol) return false;
            // Strictly increasing columns also exclude duplicates. EliminateLine merges two lines
            // in one pass and depends on this order.
            if (e > a && M->col[e] <= M->col[e - 1]) return false;
        }
    }
    return true;
}

// Performs the elimination on the values while recording it. In each step Run lets FindCandidate
// rate the remaining lines, takes the cheapest pivot, scales its line and calls EliminateLine for
// the lines not yet pivoted. After a failure the matrix is left partly eliminated.
class Generator {
public:
    // Without a stream the debug level is 0, so output guarded by the level never uses a null s_.
    Generator(SparseMatrix* M, LequSparseCode* code, FILE* stream, Temporaries& t)
        : M_(M), c_(code), s_(stream), t_(t), dbg_(stream ? code->SparseDebug : 0) {}

    int Run();

private:
    // The last two entries tell the operation: (p, -1, -1) inverts pivot p, (e, p, -1) scales e by
    // it, (t, x, e) subtracts x times e from t, and a third entry of -2 or less creates a fill-in.
    // False means the triple could not be appended.
    bool Dec(int a, int b, int c) { return MA_AppendCodeTriple(&c_->decCode, &c_->decLength, &c_->decCapacity, a, b, c) == 0; }
    // (line, pivot, -1) scales the right-hand side of a line by its inverted pivot; (line, other,
    // e) subtracts element e times the entry of the other line.
    bool Sol(int a, int b, int c) { return MA_AppendCodeTriple(&c_->solCode, &c_->solLength, &c_->solCapacity, a, b, c) == 0; }
    bool Ker(int a, int b, int c) { return MA_AppendCodeTriple(&c_->kerCode, &c_->kerLength, &c_->kerCapacity, a, b, c) == 0; }
    bool Debug(int level) const { return dbg_ == level; }
    void ReportSingular(const char* kind, int step, int pos, int line);
    void FindCandidate(int step, int pos);
    int EliminateLine(int line, int pivotLine, int pivot, int pivotColumn);
    int Finish(int result);

    SparseMatrix* M_;
    LequSparseCode* c_;
    FILE* s_;
    Temporaries& t_;
    int dbg_;
    // Set by any singular report and not cleared later, so a run that still finds all its pivots
    // returns 1 as well.
    bool singular_ = false;
};

// Takes the line out of the current pivot choice through ik = -1; other lines may still supply a
// pivot. The critical line and column are overwritten by each report, so the last one stays. The
// column is the one now at the same position, or -1 when the position lies beyond the columns.
void Generator::ReportSingular(const char* kind, int step, int pos, int line) {
    int column = pos < M_->ncol ? t_.jp[pos] : -1;
    if (dbg_ == 1 || dbg_ == 5) {
        std::fprintf(s_, "%s singular in decomposition step %d  \n", kind, step);
        std::fprintf(s_, "in line:  %6d  no pivot candidate \n", line);
        std::fprintf(s_, "already decomposed:  \n");
        for (int k = 0; k < step; ++k) std::fprintf(s_, "line:  %6d  column:  %6d\n", t_.ip[k], t_.jp[k]);
    }
    if (s_ != nullptr && c_->variableName != nullptr && c_->equationName != nullptr && column >= 0) {
        const char* v = c_->variableName(column);
        const char* e = c_->equationName(line);
        std::fprintf(s_, "%s singular at variable: %s,  equation: %s", kind, v ? v : "", e ? e : "");
    }
    c_->criticalLine = line;
    c_->criticalColumn = column;
    t_.ik[line] = -1;
    t_.jz[line] = 0;
    singular_ = true;
}

// Rates one line in two passes: the first counts the active elements r and finds the largest
// magnitude f, the second picks the cheapest element that is large enough compared with f. The
// result goes to ik and jz under the line number, not the position.
void Generator::FindCandidate(int step, int pos) {
    const int line = t_.ip[pos];
    const double* v = M_->value;
    const int* col = M_->col;
    const int* fol = M_->follower;
    int r = 0, last = -1;
    double f = 0.0;
    for (int e = t_.head[line]; e >= 0; e = fol[e]) {
        if (col[e] < 0) continue;
        ++r;
        double a = std::fabs(v[e]);
        if (a > f) f = a;
        last = e;
    }
    if (r == 0) {
        ReportSingular("structural", step, pos, line);
        return;
    }
    if (f < c_->piv_abs_tol) {
        ReportSingular("numerical", step, pos, line);
        return;
    }
    // A single active element has no rival. Its cost is what the general formula below gives for r
    // = 1.
    if (r == 1) {
        t_.ik[line] = last;
        t_.jz[line] = t_.is[col[last]];
        return;
    }
    const double g = 1.0 / c_->gener_piv_scope;
    int best = -1, bestK = 0, bestTie = 0;
    double bestL = 0.0;
    for (int e = t_.head[line]; e >= 0; e = fol[e]) {
        if (col[e] < 0) continue;
        double a = std::fabs(v[e]);
        // q tells how much smaller the element is than the largest one. With gener_piv_scope 0.5
        // and f = 8, g is 2 and magnitudes from 4 upward are admitted. The value 1e20 avoids
        // dividing by a tiny element and rules it out for ordinary scopes.
        double q = a > c_->piv_abs_tol ? f / a : 1e20;
        if (!(q <= g)) continue;
        // The cost grows with the line and column counts, since both drive fill-in: with r = 3,
        // columns holding 2 and 4 active elements cost 8 and 14. L adds q weighted by piv_rel_tol,
        // which favours the larger element when costs are equal.
        int K = r * (t_.is[col[e]] + 1) - 1;
        double L = q * c_->piv_rel_tol + K;
        int tie = t_.is[col[e]] + r;
        if (best < 0 || L < bestL || (L == bestL && tie < bestTie)) {
            best = e;
            bestK = K;
            bestL = L;
            bestTie = tie;
        }
    }
    // This happens when the largest magnitude equals piv_abs_tol exactly, or when gener_piv_scope
    // is above 1.
    if (best < 0) {
        // The threshold admits no element of this line.
        ReportSingular("numerical", step, pos, line);
        return;
    }
    t_.ik[line] = best;
    // The cost without the size term is kept, so Run compares lines by expected fill-in alone.
    t_.jz[line] = bestK;
}

// Eliminates the pivot column from one line; returns 0, 3 on memory or chain failure.
int Generator::EliminateLine(int line, int pivotLine, int pivot, int pivotColumn) {
    int x = -1;
    for (int e = t_.head[line]; e >= 0; e = M_->follower[e]) {
        if (M_->col[e] == pivotColumn) {
            x = e;
            break;
        }
        // The chain is in column order, so once a larger column appears the pivot column cannot
        // follow.
        if (AbsColumn(M_->col[e]) > pivotColumn) break;
    }
    if (x < 0) return 0;
    // The element leaves the active part but keeps its value, which is the multiplier for the
    // updates below and for the right-hand side.
    M_->col[x] = ~pivotColumn;
    if (!Sol(line, pivotLine, x)) return 3;
    if (Debug(5)) std::fprintf(s_, "line %d has a nonzero in the pivot column\n", line);

    // Both chains are in column order, so one pass merges them: prev and cur move forward through
    // the line while e walks the pivot line. prev stays the last element before the place of the
    // next column.
    int prev = -1;
    int cur = t_.head[line];
    int lastPivotColumn = -1;
    for (int e = t_.head[pivotLine]; e >= 0; e = M_->follower[e]) {
        if (M_->col[e] < 0 || e == pivot) continue;
        const int c = M_->col[e];
        if (c <= lastPivotColumn) {
            if (s_ != nullptr) std::fprintf(s_, "internal error\n");
            return 3;
        }
        lastPivotColumn = c;
        int lastColumn = prev >= 0 ? AbsColumn(M_->col[prev]) : -1;
        while (cur >= 0 && AbsColumn(M_->col[cur]) < c) {
            if (AbsColumn(M_->col[cur]) <= lastColumn) {
                if (s_ != nullptr) std::fprintf(s_, "internal error\n");
                return 3;
            }
            lastColumn = AbsColumn(M_->col[cur]);
            prev = cur;
            cur = M_->follower[cur];
        }
        if (cur >= 0 && AbsColumn(M_->col[cur]) == c) {
            // A column still active in the pivot line cannot be eliminated in a line that has not
            // been pivoted, so a mark here means a broken structure.
            if (M_->col[cur] < 0) {
                if (s_ != nullptr) std::fprintf(s_, "internal error\n");
                return 3;
            }
            if (Debug(5)) std::fprintf(s_, " el. in piv and nonpiv line, col. %d \n", c);
            // The pivot line is already scaled, so no division is needed. With pivot 2, pivot line
            // element 4 and x = 6, the scaled element is 2 and a target of 15 becomes 15 - 2 * 6 =
            // 3.
            M_->value[cur] = M_->value[cur] - M_->value[e] * M_->value[x];
            if (!Dec(cur, x, e)) return 3;
            continue;
        }
        // Fill-in, kept in column order within the chain.
        if (M_->nel >= M_->nmax && MA_GrowSparse(M_) != 0) return 3;
        // New elements go behind all stored ones, so a line with fill-in is no longer contiguous
        // and must be walked through follower. The closing startline entry has to follow nel.
        const int z = M_->nel;
        M_->nel += 1;
        M_->startline[M_->nlin] = M_->nel;
        M_->col[z] = c;
        // The position held an implicit zero, so the update is just the negative product.
        M_->value[z] = -M_->value[x] * M_->value[e];
        if (prev < 0) {
            if (Debug(5)) std::fprintf(s_, " new fill in before first element \n");
            M_->follower[z] = t_.head[line];
            t_.head[line] = z;
            M_->startline[line] = z;
        } else {
            if (Debug(5)) {
                if (cur < 0)
                    std::fprintf(s_, " new fill in after last element, col. %d \n", c);
                else
                    std::fprintf(s_, " new fill after element col %d \n", AbsColumn(M_->col[prev]));
            }
            M_->follower[z] = cur;
            M_->follower[prev] = z;
        }
        // The next pivot line column is larger, so its place is after the new element, while cur
        // has not been passed yet.
        prev = z;
        t_.is[c] += 1;
        // The offset keeps fill-in apart from the marker -1 even for element 0: e = 0 is written
        // as -2 and e = 5 as -7.
        if (!Dec(z, x, -e - 2)) return 3;
    }
    return 0;
}

// Generates the whole code and leaves through Finish, which releases the chain. Results are 0, 1
// for a singular matrix whose code is still complete, and 3 when memory or the chain fails.
int Generator::Run() {
    SparseMatrix* M = M_;
    const int nlin = M->nlin, ncol = M->ncol;
    if (Debug(5)) {
        std::fprintf(s_, "\n start lequsparse_codegen");
        MA_PrintSparse(M, s_);
    }
    // Starting room of two triples per element, so 10 elements give 60 ints. Lengths are kept as
    // int, hence the upper limit.
    long cap = 6L * M->nel;
    if (cap > 0x7fffffffL) return Finish(3);
    // The record may hold the code of an earlier generation. All pointers are replaced before the
    // next exit, so none is left pointing to freed memory.
    std::free(c_->decCode);
    std::free(c_->solCode);
    std::free(c_->isort);
    std::free(c_->jsort);
    std::free(c_->kerCode);
    std::free(c_->zeroPositions);
    c_->decCode = static_cast<int*>(std::malloc(cap * sizeof(int)));
    c_->solCode = static_cast<int*>(std::malloc(cap * sizeof(int)));
    c_->kerCode = static_cast<int*>(std::malloc((cap / 2) * sizeof(int)));
    c_->isort = static_cast<int*>(std::calloc(nlin + 1, sizeof(int)));
    c_->jsort = static_cast<int*>(std::calloc(ncol + 1, sizeof(int)));
    c_->zeroPositions = nullptr;
    c_->decCapacity = c_->decCode ? static_cast<int>(cap) : 0;
    c_->solCapacity = c_->solCode ? static_cast<int>(cap) : 0;
    c_->kerCapacity = c_->kerCode ? static_cast<int>(cap / 2) : 0;
    c_->decLength = c_->solLength = c_->kerLength = c_->forwardLength = 0;
    c_->rank = 0;
    c_->nonzeros = 0;
    c_->criticalLine = c_->criticalColumn = -1;
    c_->elementsBefore = M->nel;
    if (!c_->decCode || !c_->solCode || !c_->kerCode || !c_->isort || !c_->jsort) return Finish(3);

    int* fol = M->follower;
    // Links each line into a chain: elements 4 to 6 give head 4 and followers 5, 6 and -1. Fill-in
    // can then be inserted without moving elements.
    for (int i = 0; i < nlin; ++i) {
        int a = M->startline[i], b = M->startline[i + 1];
        t_.head[i] = a < b ? a : -1;
        for (int e = a; e < b; ++e) fol[e] = e + 1 < b ? e + 1 : -1;
    }
    for (int k = 0; k < nlin; ++k) t_.ip[k] = k;
    // jpinv must remain the inverse of jp through every swap, because back substitution and the
    // kernel code look up column positions in it.
    for (int k = 0; k < ncol; ++k) t_.jp[k] = t_.jpinv[k] = k;
    for (int e = 0; e < M->nel; ++e) t_.is[M->col[e]] += 1;

    if (Debug(5)) {
        std::fprintf(s_, "\n before first step \n");
        MA_PrintSparse(M, s_);
        PrintTables(s_, M, t_);
    }

    const int niz = nlin < ncol ? nlin : ncol;
    int s = 0;
    for (; s < niz; ++s) {
        c_->rank = s;
        if (dbg_ >= 3 && dbg_ <= 5) std::fprintf(s_, "\n\n\n pivot step, niz = %d  \n\n", niz - s);
        // All remaining lines are rated again in each step, because the previous elimination
        // changed values and column counts.
        for (int pos = s; pos < nlin; ++pos) FindCandidate(s, pos);
        if (Debug(5)) {
            std::fprintf(s_, "after finding pivot candidates \n");
            PrintTables(s_, M, t_);
        }
        int pivotPos = -1;
        for (int pos = s; pos < nlin; ++pos) {
            int line = t_.ip[pos];
            if (t_.ik[line] < 0) continue;
            // The strict comparison leaves a tie with the line that comes first in the present
            // order.
            if (pivotPos < 0 || t_.jz[line] < t_.jz[t_.ip[pivotPos]]) pivotPos = pos;
        }
        if (pivotPos < 0) break;

        const int pivotLine = t_.ip[pivotPos];
        const int pivot = t_.ik[pivotLine];
        const int pivotColumn = M->col[pivot];
        if (dbg_ == 4 || dbg_ == 5) {
            FprintfC(s_, "pivot is: %e in line %d, column %d ", M->value[pivot], pivotLine, pivotColumn);
            std::fprintf(s_, "list number %d \n  first el. in pivot line is %d\n", s, t_.head[pivotLine]);
        }
        t_.ip[pivotPos] = t_.ip[s];
        t_.ip[s] = pivotLine;
        // Swaps the pivot column into position s without a search. With jp = 0 1 2, s = 0 and
        // pivot column 2, q is 2 and jp becomes 2 1 0.
        const int q = t_.jpinv[pivotColumn];
        const int former = t_.jp[s];
        t_.jp[q] = former;
        t_.jpinv[former] = q;
        t_.jp[s] = pivotColumn;
        t_.jpinv[pivotColumn] = s;

        double pv = M->value[pivot];
        if (std::fabs(pv) < c_->piv_abs_tol) pv = std::copysign(c_->piv_abs_tol, pv);
        // The inverse is stored in place of the pivot, so scaling the line and the right-hand side
        // takes multiplications instead of divisions.
        M->value[pivot] = 1.0 / pv;
        if (!Dec(pivot, -1, -1)) return Finish(3);
        for (int e = t_.head[pivotLine]; e >= 0; e = fol[e]) {
            if (M->col[e] < 0 || e == pivot) continue;
            M->value[e] = M->value[e] * M->value[pivot];
            if (!Dec(e, pivot, -1)) return Finish(3);
        }
        if (!Sol(pivotLine, pivot, -1)) return Finish(3);
        if (Debug(5)) {
            std::fprintf(s_, "after modification pivot line  \n");
            PrintTables(s_, M, t_);
        }
        for (int pos = s + 1; pos < nlin; ++pos) {
            if (Debug(5)) std::fprintf(s_, "\n actual nonpivot line %d \n", t_.ip[pos]);
            if (EliminateLine(t_.ip[pos], pivotLine, pivot, pivotColumn) != 0) return Finish(3);
            // Fill-in may have enlarged the matrix and moved its arrays, so the cached pointer has
            // to be read again.
            fol = M->follower;
        }
        // Retires the pivot line: its elements no longer count in their columns and are marked.
        // This has to wait until the other lines are done, because EliminateLine skips marked
        // elements of the pivot line.
        for (int e = t_.head[pivotLine]; e >= 0; e = fol[e]) {
            if (M->col[e] < 0) continue;
            t_.is[M->col[e]] -= 1;
            M->col[e] = ~M->col[e];
        }
        if (Debug(5)) {
            std::fprintf(s_, "after modification non pivot lines  \n");
            PrintTables(s_, M, t_);
        }
    }
    c_->rank = s;
    const int rank = s;
    if (Debug(5)) {
        std::fprintf(s_, "after  %d successfull decomposition steps", rank);
        std::fprintf(s_, " no further pivot element found \n");
    }
    // What has been recorded so far is forward elimination; the triples appended below belong to
    // back substitution.
    c_->forwardLength = c_->solLength;
    if (Debug(5)) {
        std::fprintf(s_, "before start backward decomposition  \n");
        PrintTables(s_, M, t_);
        std::fprintf(s_, "n %d \n", niz);
    }
    if (rank < niz) {
        c_->zeroPositions = static_cast<int*>(std::malloc((niz - rank) * sizeof(int)));
        if (c_->zeroPositions == nullptr) return Finish(3);
        // With niz = 5 and rank 3 the two lines at positions 3 and 4 found no pivot and are listed
        // here.
        for (int k = rank; k < niz; ++k) c_->zeroPositions[k - rank] = t_.ip[k];
        if (Debug(5)) {
            std::fprintf(s_, "after decomposition the following positions ");
            std::fprintf(s_, "of the solution vector have to be zero  \n");
            for (int k = rank; k < niz; ++k) std::fprintf(s_, "n = %6d  ", t_.ip[k]);
            std::fprintf(s_, " \n");
        }
    }
    // Back substitution; positions beyond the line count have no line to read.
    for (int v = nlin - 2; v >= 0; --v) {
        const int line = t_.ip[v];
        for (int e = t_.head[line]; e >= 0; e = fol[e]) {
            // Columns placed after v belong to unknowns solved earlier in this backward pass;
            // those before v are multipliers already used in the forward part, and v itself is the
            // pivot.
            int k = t_.jpinv[AbsColumn(M->col[e])];
            if (k > v && k < nlin && !Sol(line, t_.ip[k], e)) return Finish(3);
        }
    }
    c_->nonzeros = c_->elementsAfter = M->nel;
    std::memcpy(c_->isort, t_.ip, (nlin + 1) * sizeof(int));
    std::memcpy(c_->jsort, t_.jp, (ncol + 1) * sizeof(int));
    c_->decStatistic = c_->decLength;
    c_->solStatistic = c_->solLength;
    const int result = singular_ ? 1 : 0;

    // Also reached without singularity when the matrix has more columns than lines.
    if (rank < ncol) {
        if (dbg_ >= 1) {
            std::fprintf(s_, "\n stepping through matrix for filling ker code\n");
            MA_PrintSparse(M, s_);
        }
        // Only the pivoted lines carry entries of the kernel basis.
        for (int k = 0; k < rank; ++k) {
            const int line = t_.ip[k];
            for (int e = t_.head[line]; e >= 0; e = fol[e]) {
                const int c = AbsColumn(M->col[e]);
                const int l = t_.jpinv[c];
                // Columns at positions below rank have a pivot. The others are numbered from 0 as
                // kernel columns, so with rank 3 position 4 becomes kernel column 1.
                if (l < rank) continue;
                if (dbg_ >= 1) {
                    FprintfC(s_, " lin %d  col %d a %e ", line, c, M->value[e]);
                    std::fprintf(s_, "   --->> to add: pos %d  colN %d linN %d  \n", e, l - rank, k);
                }
                if (!Ker(e, l - rank, k)) return Finish(3);
            }
        }
    }
    return Finish(result);
}

// Common exit of Run. The chain serves generation alone, so it is dropped on success and failure
// alike. The null checks cover exits after a failed allocation.
int Generator::Finish(int result) {
    if (dbg_ == 2 || dbg_ == 5) {
        std::fprintf(s_, "matrix at the end of decomposition \n");
        MA_PrintSparse(M_, s_);
        PrintTables(s_, M_, t_);
        std::fprintf(s_, "decomposition code \n");
        PrintCodeList(s_, c_->decCode, c_->decLength);
        std::fprintf(s_, "solution code \n");
        PrintCodeList(s_, c_->solCode, c_->solLength);
        std::fprintf(s_, "vector for back permutation of solution: isort \n");
        if (c_->isort)
            for (int i = 0; i <= M_->nlin; ++i) std::fprintf(s_, "  %8d ", c_->isort[i]);
        std::fprintf(s_, "\n vector for back permutation of solution: jsort \n");
        if (c_->jsort)
            for (int i = 0; i <= M_->ncol; ++i) std::fprintf(s_, "  %8d ", c_->jsort[i]);
        std::fprintf(s_, "\n end of lequsparse_codegen \n\n");
    }
    std::free(M_->follower);
    M_->follower = nullptr;
    return result;
}

}  // namespace

// Returns 5 for a full matrix, 2 without lines or columns, 1 without elements, otherwise the
// result of Run or 3. programsValid is cleared first, so an early return cannot leave old programs
// in use.
int MA_LequSparseCodegen(SparseMatrix* M, LequSparseCode* code, FILE* stream) {
    code->programsValid = 0;
    if (M->flags & MA_SPARSE_FULL) {
        if (stream != nullptr) std::fprintf(stream, "System matrix used as a full description  \n");
        return 5;
    }
    M->flags |= MA_SPARSE_DECOMPOSED;
    if (M->nlin < 1 || M->ncol < 1) return 2;
    if (M->nel < 1) return 1;
    if (!StructureValid(M)) {
        if (stream != nullptr) std::fprintf(stream, "internal error\n");
        return 3;
    }
    Temporaries t(M->nlin, M->ncol);
    std::free(M->follower);
    // The chain gets the full capacity of the matrix, because fill-in uses entries up to nmax
    // before the arrays grow.
    M->follower = static_cast<int*>(std::calloc(M->nmax > 0 ? M->nmax : 1, sizeof(int)));
    if (!t.ok || M->follower == nullptr) {
        std::free(M->follower);
        M->follower = nullptr;
        return 3;
    }
    MA_FreeLequSparsePrograms(code);
    Generator g(M, code, stream, t);
    const int result = g.Run();
    // A singular result has complete code too and is compiled as well. The return value can be
    // ignored, since without programs the triples themselves are replayed.
    if (result == 0 || result == 1) MA_LequSparseCompile(code);
    return result;
}
