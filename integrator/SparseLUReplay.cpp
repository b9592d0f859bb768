// Replay of the recorded sparse LU code: decomposition on new values,
// solution of a right-hand side and the kernel of a rank-deficient matrix.
#include "integrator/SparseLU.h"
#include "platform/CLocale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Replay programs: the triples as the generation writes them, grouped by the
// operand their operations share, which is then read once. That is exact
// because the compilation checks that no operation of a group writes it; every
// operation keeps its own arithmetic and its place in the order. A code of
// another shape gets no program and is replayed as triples.
//
// Decomposition, per pivot step:
//   pivot, s, a[s]                      test, v[pivot] = 1 / v[pivot]; v[a] = v[a] * v[pivot]
//   lines, then per line: x, n, (a, c)[n], f, (z, e)[f]
//                                       v[a] = v[a] - v[c] * v[x]; fill-in v[z] = -v[x] * v[e]
// The operations of one line write distinct elements and read none of them but
// their own (checked), so its fill-ins may follow its updates.
// Forward solution, per line: line, pivot, n, (b, c)[n]
//   p[line] = p[line] - v[c] * p[b], then p[line] = p[line] * v[pivot] (pivot -1: a
//   line without pivot, no scaling). The triples scale a pivot line and then
//   subtract it from the lines below; gathered per line, each line takes the same
//   subtractions in the same order (those of the pivot lines before it) before its
//   own scaling, and keeps its running value in a register. The compilation checks
//   that no operation writes a line already scaled.
// Back substitution, per line: line, n, (b, c)[n]   p[line] = p[line] - v[c] * p[b]

// Every vector reserved for the largest size it can reach, so that a compilation
// allocates a fixed few times, whatever the code.
bool CompileDecomposition(const int* t, int len, std::vector<int>& out) {
    const size_t triples = static_cast<size_t>(len / 3);
    out.reserve(5 * triples + 8);  // at most a line header and an operation pair per triple
    std::vector<int> updates, fills, written, read;
    updates.reserve(2 * triples);
    fills.reserve(2 * triples);
    written.reserve(triples);
    read.reserve(triples + 1);
    int i = 0;
    while (i + 2 < len) {
        const int pivot = t[i];
        if (!(t[i + 1] < 0 && t[i + 2] == -1)) return false;
        i += 3;
        out.push_back(pivot);
        const size_t scaleCount = out.size();
        out.push_back(0);
        for (; i + 2 < len && t[i + 1] == pivot && t[i + 2] == -1; i += 3) {
            if (t[i] == pivot) return false;
            out.push_back(t[i]);
            out[scaleCount] += 1;
        }
        const size_t lineCount = out.size();
        out.push_back(0);
        while (i + 2 < len && t[i + 2] != -1) {
            const int x = t[i + 1];
            if (x < 0) return false;
            updates.clear();
            fills.clear();
            written.clear();
            read.assign(1, x);
            for (; i + 2 < len && t[i + 1] == x && t[i + 2] != -1; i += 3) {
                const int a = t[i], c = t[i + 2];
                written.push_back(a);
                if (c >= 0) {
                    updates.insert(updates.end(), {a, c});
                    read.push_back(c);
                } else {
                    fills.insert(fills.end(), {a, -c - 2});
                    read.push_back(-c - 2);
                }
            }
            std::sort(written.begin(), written.end());
            if (std::adjacent_find(written.begin(), written.end()) != written.end()) return false;
            for (const int r : read)
                if (std::binary_search(written.begin(), written.end(), r)) return false;
            out.insert(out.end(), {x, static_cast<int>(updates.size() / 2)});
            out.insert(out.end(), updates.begin(), updates.end());
            out.push_back(static_cast<int>(fills.size() / 2));
            out.insert(out.end(), fills.begin(), fills.end());
            out[lineCount] += 1;
        }
    }
    return i == len;
}

bool CompileForward(const int* t, int to, std::vector<int>& out) {
    // Every list below in one allocation: a triple is a block or an operation,
    // so each list has at most one entry per triple (pairs two, count one more).
    const size_t triples = static_cast<size_t>(to > 0 ? to / 3 : 0);
    std::vector<int> scratch(12 * triples + 1);
    int* const blockLine = scratch.data();
    int* const blockPivot = blockLine + triples;
    int* const opTarget = blockPivot + triples;
    int* const opBlock = opTarget + triples;
    int* const opSource = opBlock + triples;
    int* const opValue = opSource + triples;
    int* const ids = opValue + triples;
    int* const scaledIn = ids + triples;
    int* const count = scaledIn + triples;
    int* const pairs = count + triples + 1;
    int* const next = pairs + 2 * triples;
    int blocks = 0, ops = 0, lines = 0;
    int i = 0;
    while (i + 2 < to) {
        const int line = t[i], pivot = t[i + 1];
        if (t[i + 2] >= 0 || pivot < 0) return false;
        const int block = blocks++;
        blockLine[block] = line;
        blockPivot[block] = pivot;
        ids[lines++] = line;
        i += 3;
        for (; i + 2 < to && t[i + 2] >= 0 && t[i + 1] == line; i += 3) {
            if (t[i] == line) return false;
            opTarget[ops] = t[i];
            opBlock[ops] = block;
            opSource[ops] = line;
            opValue[ops] = t[i + 2];
            ++ops;
            ids[lines++] = t[i];
        }
    }
    if (i != to) return false;
    // Lines numbered densely in ascending order, whatever their indices.
    std::sort(ids, ids + lines);
    lines = static_cast<int>(std::unique(ids, ids + lines) - ids);
    auto id = [&](int line) { return static_cast<int>(std::lower_bound(ids, ids + lines, line) - ids); };
    // Block in which each line is scaled (none: never); a line scaled twice, or
    // written after its scaling, keeps the triples.
    const int none = blocks;
    std::fill(scaledIn, scaledIn + lines, none);
    std::fill(count, count + lines + 1, 0);
    for (int b = 0; b < blocks; ++b) {
        int& s = scaledIn[id(blockLine[b])];
        if (s != none) return false;
        s = b;
    }
    for (int k = 0; k < ops; ++k) {
        opTarget[k] = id(opTarget[k]);
        if (scaledIn[opTarget[k]] < opBlock[k]) return false;
        count[opTarget[k] + 1] += 1;
    }
    for (int l = 0; l < lines; ++l) count[l + 1] += count[l];
    // Each line's operations in their order (a stable counting sort).
    std::copy(count, count + lines, next);
    for (int k = 0; k < ops; ++k) {
        const int slot = next[opTarget[k]]++;
        pairs[2 * slot] = opSource[k];
        pairs[2 * slot + 1] = opValue[k];
    }
    auto emit = [&](int l, int pivot) {
        const int from = count[l], n = count[l + 1] - from;
        out.insert(out.end(), {ids[l], pivot, n});
        out.insert(out.end(), pairs + 2 * from, pairs + 2 * (from + n));
    };
    for (int b = 0; b < blocks; ++b) emit(id(blockLine[b]), blockPivot[b]);
    // Lines without pivot only take subtractions, which read pivot lines alone.
    for (int l = 0; l < lines; ++l)
        if (scaledIn[l] == none && count[l + 1] > count[l]) emit(l, -1);
    return true;
}

bool CompileBackward(const int* t, int from, int to, std::vector<int>& out) {
    int i = from;
    while (i + 2 < to) {
        const int line = t[i];
        out.insert(out.end(), {line, 0});
        const size_t opCount = out.size() - 1;
        for (; i + 2 < to && t[i] == line; i += 3) {
            if (t[i + 2] < 0 || t[i + 1] == line) return false;
            out.insert(out.end(), {t[i + 1], t[i + 2]});
            out[opCount] += 1;
        }
    }
    return i == to;
}

int* CopyOut(const std::vector<int>& v) {
    int* p = static_cast<int*>(std::malloc((v.empty() ? 1 : v.size()) * sizeof(int)));
    if (p != nullptr && !v.empty()) std::memcpy(p, v.data(), v.size() * sizeof(int));
    return p;
}

int DecompTriples(double* v, const int* t, int len, double scope) {
    for (int i = 0; i + 2 < len; i += 3) {
        const int a = t[i], b = t[i + 1], c = t[i + 2];
        if (c == -1) {
            if (b < 0) {
                if (std::fabs(v[a]) < scope) return 1;
                v[a] = 1.0 / v[a];
            } else {
                v[a] = v[a] * v[b];
            }
        } else if (c >= 0) {
            v[a] = v[a] - v[c] * v[b];
        } else {
            v[a] = -v[b] * v[-c - 2];
        }
    }
    return 0;
}

// Entry types of the programs; a forward line without pivot has the largest value.
template <class Entry>
constexpr int kNoPivot = -1;
template <>
constexpr int kNoPivot<std::uint16_t> = 0xFFFF;

template <class Entry>
int DecompProgram(double* v, const Entry* g, int len, double scope) {
    for (const Entry* const end = g + len; g < end;) {
        const int pivot = g[0];
        if (std::fabs(v[pivot]) < scope) return 1;
        v[pivot] = 1.0 / v[pivot];
        const double vp = v[pivot];
        const int scaled = g[1];
        g += 2;
        for (int k = 0; k < scaled; ++k) v[g[k]] = v[g[k]] * vp;
        g += scaled;
        const int lines = *g++;
        for (int l = 0; l < lines; ++l) {
            const double vx = v[g[0]];
            const int n = g[1];
            const Entry* op = g + 2;
            const Entry* const opEnd = op + 2 * n;
            if (n & 1) {
                v[op[0]] = v[op[0]] - v[op[1]] * vx;
                op += 2;
            }
            for (; op != opEnd; op += 4) {
                v[op[0]] = v[op[0]] - v[op[1]] * vx;
                v[op[2]] = v[op[2]] - v[op[3]] * vx;
            }
            g = opEnd;
            const int f = g[0];
            const Entry* fill = g + 1;
            for (int k = 0; k < f; ++k) v[fill[2 * k]] = -vx * v[fill[2 * k + 1]];
            g += 1 + 2 * f;
        }
    }
    return 0;
}

void RunSolutionCode(const double* v, const int* t, int from, int to, double* p) {
    for (int i = from; i + 2 < to; i += 3) {
        const int a = t[i], b = t[i + 1], c = t[i + 2];
        if (c < 0)
            p[a] = p[a] * v[b];
        else
            p[a] = p[a] - v[c] * p[b];
    }
}

// pl - v[c] * p[b] over the pairs (b, c) in their order.
// pl - v[c] * p[b] over the pairs (b, c) from op to end, in their order.
template <class Entry>
inline double Subtracted(double pl, const double* v, const double* p, const Entry* op, const Entry* end) {
    if ((end - op) & 2) {
        pl = pl - v[op[1]] * p[op[0]];
        op += 2;
    }
    for (; op != end; op += 4) {
        pl = pl - v[op[1]] * p[op[0]];
        pl = pl - v[op[3]] * p[op[2]];
    }
    return pl;
}

template <class Entry>
void RunForward(const double* v, const Entry* g, int to, double* p) {
    for (const Entry* const end = g + to; g < end;) {
        const int line = g[0], pivot = g[1];
        const Entry* const next = g + 3 + 2 * g[2];
        const double pl = Subtracted(p[line], v, p, g + 3, next);
        p[line] = pivot != kNoPivot<Entry> ? pl * v[pivot] : pl;
        g = next;
    }
}

template <class Entry>
void RunBackward(const double* v, const Entry* g, int from, int to, double* p) {
    for (const Entry *it = g + from, *const end = g + to; it < end;) {
        const int line = it[0];
        const Entry* const next = it + 2 + 2 * it[1];
        p[line] = Subtracted(p[line], v, p, it + 2, next);
        it = next;
    }
}

template <class Entry>
void RunPrograms(const LequSparseCode* code, const Entry* g, const double* v, bool forward, double* p) {
    if (forward)
        RunForward(v, g, code->solProgramForward, p);
    else
        RunBackward(v, g, code->solProgramForward, code->solProgramLength, p);
}

// The solution code's forward part (forward) or the back substitution.
void RunSolution(const LequSparseCode* code, const double* v, bool forward, double* p) {
    if (code->programsValid) {
        if (code->solProgram16 != nullptr)
            RunPrograms(code, code->solProgram16, v, forward, p);
        else
            RunPrograms(code, code->solProgram, v, forward, p);
    } else {
        const int from = forward ? 0 : code->forwardLength;
        const int to = forward ? code->forwardLength : code->solLength;
        RunSolutionCode(v, code->solCode, from, to, p);
    }
}

// The 16-bit form of a program whose entries lie in [low, 0xFFFF + low), low being
// 0, or -1 for the solution (a forward line without pivot, stored as 0xFFFF);
// NULL when one does not, or when memory is short.
std::uint16_t* NarrowOut(const std::vector<int>& v, int low) {
    for (const int e : v)
        if (e < low || e >= 0xFFFF + low) return nullptr;
    auto* p = static_cast<std::uint16_t*>(std::malloc((v.empty() ? 1 : v.size()) * sizeof(std::uint16_t)));
    if (p != nullptr)
        for (size_t k = 0; k < v.size(); ++k) p[k] = static_cast<std::uint16_t>(v[k] == -1 ? 0xFFFF : v[k]);
    return p;
}

}  // namespace

int MA_LequSparseCompile(LequSparseCode* code) {
    MA_FreeLequSparsePrograms(code);
    std::vector<int> dec, sol;
    try {
        sol.reserve(5 * static_cast<size_t>(code->solLength / 3) + 8);  // at most a pair and two line headers per triple
        if (!CompileDecomposition(code->decCode, code->decLength, dec) ||
            !CompileForward(code->solCode, code->forwardLength, sol))
            return 1;
        code->solProgramForward = static_cast<int>(sol.size());
        if (!CompileBackward(code->solCode, code->forwardLength, code->solLength, sol)) {
            code->solProgramForward = 0;
            return 1;
        }
    } catch (const std::bad_alloc&) {
        MA_FreeLequSparsePrograms(code);
        return 1;
    }
    code->decProgram16 = NarrowOut(dec, 0);
    code->solProgram16 = code->decProgram16 != nullptr ? NarrowOut(sol, -1) : nullptr;
    if (code->solProgram16 == nullptr) {
        std::free(code->decProgram16);
        code->decProgram16 = nullptr;
        code->decProgram = CopyOut(dec);
        code->solProgram = CopyOut(sol);
        if (code->decProgram == nullptr || code->solProgram == nullptr) {
            MA_FreeLequSparsePrograms(code);
            return 1;
        }
    }
    code->decProgramLength = static_cast<int>(dec.size());
    code->solProgramLength = static_cast<int>(sol.size());
    code->programsValid = 1;
    return 0;
}

void MA_FreeLequSparsePrograms(LequSparseCode* code) {
    std::free(code->decProgram);
    std::free(code->solProgram);
    std::free(code->decProgram16);
    std::free(code->solProgram16);
    code->decProgram = code->solProgram = nullptr;
    code->decProgram16 = code->solProgram16 = nullptr;
    code->decProgramLength = code->solProgramLength = code->solProgramForward = 0;
    code->programsValid = 0;
}

int MA_LequSparseDecomp(SparseMatrix* M, LequSparseCode* code) {
    if (M->flags & MA_SPARSE_FULL) {
        std::printf("System matrix used as a full description  \n");
        return 3;
    }
    M->flags |= MA_SPARSE_DECOMPOSED;
    if (M->nlin < 1 || M->ncol < 1 || M->nel < 1 || M->nmax < code->nonzeros) return 2;
    M->nel = code->nonzeros;
    if (code->programsValid && code->decProgram16 != nullptr)
        return DecompProgram(M->value, code->decProgram16, code->decProgramLength, code->decomp_piv_scope);
    if (code->programsValid)
        return DecompProgram(M->value, code->decProgram, code->decProgramLength, code->decomp_piv_scope);
    return DecompTriples(M->value, code->decCode, code->decLength, code->decomp_piv_scope);
}

int MA_LequSparseSolve(SparseMatrix* M, LequSparseCode* code, double* p, double* x) {
    const int niz = M->nlin < M->ncol ? M->nlin : M->ncol;
    int result = 0;
    RunSolution(code, M->value, true, p);
    if (code->rank < niz)
        for (int k = 0; code->zeroPositions != nullptr && k < niz - code->rank; ++k)
            if (std::fabs(p[code->zeroPositions[k]]) > code->piv_abs_tol) result = 1;
    RunSolution(code, M->value, false, p);
    for (int j = 0; j < M->ncol; ++j) x[j] = 0.0;
    for (int k = 0; k < code->rank; ++k) x[code->jsort[k]] = p[code->isort[k]];
    return result;
}

int MA_LequSparseKernel(SparseMatrix* M, LequSparseCode* code, SparseMatrix* K, FILE* stream) {
    const int dbg = code->SparseDebug;
    if (dbg > 0 && stream != nullptr) std::fprintf(stream, "LequSparseKernel \n");
    if (M->flags & MA_SPARSE_FULL) {
        if (stream != nullptr) std::fprintf(stream, "MA_LequSparseKernel: System matrix is not a sparse one  \n");
        return 2;
    }
    if (!(M->flags & MA_SPARSE_DECOMPOSED)) {
        if (stream != nullptr) std::fprintf(stream, "MA_LequSparseKernel: System matrix is not decomposed  \n");
        return 3;
    }
    const int ncol = M->ncol, rank = code->rank;
    const int d = ncol - rank;
    if ((dbg == 2 || dbg == 5) && stream != nullptr) std::fprintf(stream, "Dimension of the kernel space:  %d \n", d);
    if (d <= 0) {
        MA_FreeSparse(K);
        return 1;
    }
    switch (MA_InitFullMatrix(K, ncol, d)) {
        case 0: break;
        case 1: return 4;
        default: return 5;
    }
    // Work vector indexed by line, as the solution code addresses it.
    const int nlin = M->nlin;
    double* w = static_cast<double*>(std::calloc(nlin > 0 ? nlin : 1, sizeof(double)));
    double* y = static_cast<double*>(std::calloc(ncol, sizeof(double)));
    if (w == nullptr || y == nullptr) {
        std::free(w);
        std::free(y);
        MA_FreeSparse(K);
        return 5;
    }
    double* Kv = K->value;
    for (int i = 0; i + 2 < code->kerLength; i += 3) {
        const int e = code->kerCode[i], kc = code->kerCode[i + 1], lp = code->kerCode[i + 2];
        Kv[lp + static_cast<long>(kc) * ncol] = M->value[e];
    }
    const double* v = M->value;
    const int* t = code->solCode;
    for (int i = 0; i < d; ++i) {
        double* u = Kv + static_cast<long>(i) * ncol;
        for (int l = 0; l < nlin; ++l) w[l] = 0.0;
        for (int k = 0; k < rank; ++k) w[code->isort[k]] = u[k];
        for (int j = code->forwardLength; j + 2 < code->solLength; j += 3) {
            const int a = t[j], b = t[j + 1], c = t[j + 2];
            if (dbg > 3) std::printf("u[%d] \n", a);
            if (c < 0) {
                if (dbg > 3) std::printf(" ++++   u[%d] = u[%d] * a[%d]\n", a, a, b);
                w[a] = w[a] * v[b];
                if (dbg > 3) PrintfC(" u = %e  a=%e \n", w[a], v[b]);
            } else {
                if (dbg > 3) std::printf("    u[%d] = u[%d]  - u[%d] * a[%d]\n", a, a, b, c);
                w[a] = w[a] - v[c] * w[b];
                if (dbg > 3) PrintfC(" u = %e  ul+1=%e  a=%e \n", w[a], w[b], v[c]);
            }
        }
        for (int k = 0; k < rank; ++k) u[k] = -w[code->isort[k]];
        for (int k = rank; k < ncol; ++k) u[k] = k == rank + i ? 1.0 : 0.0;
        for (int j = 0; j < ncol; ++j) y[code->jsort[j]] = u[j];
        for (int j = 0; j < ncol; ++j) u[j] = y[j];
    }
    std::free(w);
    std::free(y);
    return 0;
}
