// Replay of the recorded sparse LU code: decomposition on new values,
// solution of a right-hand side and the kernel of a rank-deficient matrix.
#include "integrator/SparseLU.h"
#include "platform/CLocale.h"

#include <cmath>
#include <cstdlib>

int MA_LequSparseDecomp(SparseMatrix* M, LequSparseCode* code) {
    if (M->flags & MA_SPARSE_FULL) {
        std::printf("System matrix used as a full description  \n");
        return 3;
    }
    M->flags |= MA_SPARSE_DECOMPOSED;
    if (M->nlin < 1 || M->ncol < 1 || M->nel < 1 || M->nmax < code->nonzeros) return 2;
    M->nel = code->nonzeros;
    double* v = M->value;
    const int* t = code->decCode;
    const int len = code->decLength;
    const double scope = code->decomp_piv_scope;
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

namespace {
void RunSolutionCode(const double* v, const int* t, int from, int to, double* p) {
    for (int i = from; i + 2 < to; i += 3) {
        const int a = t[i], b = t[i + 1], c = t[i + 2];
        if (c < 0)
            p[a] = p[a] * v[b];
        else
            p[a] = p[a] - v[c] * p[b];
    }
}
}  // namespace

int MA_LequSparseSolve(SparseMatrix* M, LequSparseCode* code, double* p, double* x) {
    const int niz = M->nlin < M->ncol ? M->nlin : M->ncol;
    int result = 0;
    if (code->rank >= niz) {
        RunSolutionCode(M->value, code->solCode, 0, code->solLength, p);
    } else {
        RunSolutionCode(M->value, code->solCode, 0, code->forwardLength, p);
        for (int k = 0; code->zeroPositions != nullptr && k < niz - code->rank; ++k)
            if (std::fabs(p[code->zeroPositions[k]]) > code->piv_abs_tol) result = 1;
        RunSolutionCode(M->value, code->solCode, code->forwardLength, code->solLength, p);
    }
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
