// Sparse linear solver CVSparse: attachment, set-up by code replay, solve,
// getters and the trace table.
#include "integrator/CVSparse.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "integrator/CVode.h"
#include "platform/CLocale.h"

namespace {

// Connects a sparse direct solver to the integrator's linear-solver slots. CVSparse checks the
// vectors, allocates a record and fills the slots, with the record in linearSolverData as the
// state that set-up and solve share. Set-up loads M with a new or saved Jacobian, turns it into I
// - gamma*J and factors it, by replaying the recorded elimination code where that works and by
// generating new code otherwise. A solve needs the factors and the code of a successful set-up
// before it. The getters reach the record through one common check.
constexpr const char* kModule = "CVSPARSE";
constexpr const char* kMemNull = "Integrator memory is NULL.";
constexpr const char* kSolverNull = "CVSPARSE memory is NULL.";

// Common checks of the getters and setters; returns the record or NULL with *flag set.
CVSparseMemory* Record(IntegratorMemory* mem, const char* function, int* flag) {
    if (mem == nullptr) {
        CVReportError(nullptr, CVSPARSE_MEM_NULL, kModule, function, kMemNull);
        *flag = CVSPARSE_MEM_NULL;
        return nullptr;
    }
    // The set-up pointer tells which solver is attached. With another solver in the slots,
    // linearSolverData is a record of a different type and the cast below would misread it.
    if (mem->linearSolverData == nullptr || mem->linearSetup != CVSparseSetup) {
        CVReportError(mem, CVSPARSE_SMEM_NULL, kModule, function, kSolverNull);
        *flag = CVSPARSE_SMEM_NULL;
        return nullptr;
    }
    *flag = CVSPARSE_SUCCESS;
    return static_cast<CVSparseMemory*>(mem->linearSolverData);
}

// The member pointer selects the field, so the one-line getters share this check; on failure
// *value stays untouched.
int GetCounter(IntegratorMemory* mem, const char* function, int* value, int CVSparseMemory::*field) {
    int flag;
    CVSparseMemory* s = Record(mem, function, &flag);
    if (s == nullptr) return flag;
    *value = s->*field;
    return CVSPARSE_SUCCESS;
}

int WriteStateHook(void* data, char** cursor) { return CVSparseWriteState(static_cast<const CVSparseMemory*>(data), cursor); }

int ReadStateHook(void* data, char** cursor, std::size_t available) {
    const char* c = *cursor;
    if (CVSparseReadState(static_cast<CVSparseMemory*>(data), &c, available) != 0) return -1;
    *cursor = const_cast<char*>(c);
    return 0;
}

int StateSizeHook(void* data) { return CVSparseStateSize(static_cast<const CVSparseMemory*>(data)); }

// M = -gamma * M + I over the structural elements.
void FormIterationMatrix(CVSparseMemory* s, double gamma) {
    // savedJacobian.nel counts the structural elements only. M.nel may include fill-ins from an
    // earlier code generation, which sit behind them and are not touched here.
    const int nel = s->savedJacobian.nel;
    double* v = s->M.value;
    for (int i = 0; i < nel; ++i) v[i] = -gamma * v[i];
    // Relies on diagPos naming a stored element for every row. With gamma = 0.1, a diagonal
    // Jacobian value of -50 becomes 5 and then 6, while an off-diagonal 20 becomes -2.
    for (int i = 0; i < s->n; ++i) v[s->diagPos[i]] += 1.0;
}

// The structure without fill-ins back from savedJacobian, with its values.
void RebuildFromSaved(CVSparseMemory* s) {
    // Elimination overwrites values, complements columns and appends fill-ins, so values, columns
    // and row starts must all come back before new code can be generated.
    SparseMatrix& M = s->M;
    const SparseMatrix& S = s->savedJacobian;
    std::memcpy(M.value, S.value, static_cast<size_t>(S.nel) * sizeof(double));
    std::memcpy(M.col, S.col, static_cast<size_t>(S.nel) * sizeof(int));
    // Clears what the fill-ins left behind. This needs the old, larger M.nel, which is therefore
    // reset last.
    for (int e = S.nel; e < M.nel; ++e) {
        M.value[e] = 0.0;
        M.col[e] = 0;
    }
    std::memcpy(M.startline, S.startline, static_cast<size_t>(S.nlin + 1) * sizeof(int));
    M.nel = S.nel;
}

// Trace table with the structure of `shape` and the values of `values`.
char* FormatTable(IntegratorMemory* mem, const SparseMatrix* shape, const double* values, int reserve) {
    const int n = shape->ncol, rows = shape->nlin;
    const int W = mem->stateNameWidth > 25 ? mem->stateNameWidth : 25;
    const int D = mem->derivativeNameWidth > 0 ? mem->derivativeNameWidth : 0;
    if (reserve < 1) reserve = 1;
    // Room for the reserved part, a header and one line per row, each with a D-wide name field, n
    // fields of width W and a separator after every field, then the terminator. For two states
    // with W = 25, D = 0 and reserve = 1 this is 1 + 3 * 53 + 1 = 161 bytes.
    size_t room = static_cast<size_t>(reserve) + static_cast<size_t>(rows + 1) * (D + (W + 1) * static_cast<size_t>(n) + 1) + 1;
    char* text = static_cast<char*>(std::malloc(room));
    double* row = static_cast<double*>(std::malloc(static_cast<size_t>(n > 0 ? n : 1) * sizeof(double)));
    if (text == nullptr || row == nullptr) {
        std::free(text);
        std::free(row);
        return nullptr;
    }
    std::memset(text, ' ', static_cast<size_t>(reserve));
    // The table starts at index reserve - 1, so a type line of 15 characters passed with reserve =
    // 16 is followed directly by the header.
    size_t used = static_cast<size_t>(reserve) - 1;
    text[used] = '\0';
    auto put = [&](const char* fmt, int width, const char* s, double v, bool isText) {
        // A name wider than its field can exceed the computed room. The text is then cut: `used`
        // advances at most to the terminator, and later calls write nothing.
        if (used + 1 >= room) return;
        int w = isText ? SnprintfC(text + used, room - used, fmt, width, s)
                       : SnprintfC(text + used, room - used, fmt, width, v);
        if (w > 0) used += static_cast<size_t>(w) < room - used ? static_cast<size_t>(w) : room - used - 1;
    };
    auto name = [](const char** names, int i) -> const char* { return names != nullptr && names[i] != nullptr ? names[i] : ""; };
    put("%*s\t", D, "", 0, true);
    for (int j = 0; j < n; ++j) put(j + 1 < n ? "%*s\t" : "%*s\n", W, name(mem->stateNames, j), 0, true);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < n; ++j) row[j] = 0.0;
        // Scatters the stored elements of the row into a zeroed dense row. A complemented column
        // is turned back first, so -3 is printed in column 2.
        for (int e = shape->startline[i]; e < shape->startline[i + 1] && e < shape->nel; ++e) {
            int c = shape->col[e] < 0 ? ~shape->col[e] : shape->col[e];
            if (c < n) row[c] = values[e];
        }
        put("%*s\t", D, name(mem->derivativeNames, i), 0, true);
        for (int j = 0; j < n; ++j) put(j + 1 < n ? "%*.17g\t" : "%*.17g\n", W, nullptr, row[j], false);
    }
    std::free(row);
    return text;
}

// Pairs the structure of savedJacobian with the current values of M, because M's own columns may
// still be those of the previous factorisation. A failed allocation only drops the trace.
void TraceMatrix(IntegratorMemory* mem, CVSparseMemory* s, const char* titleFormat, const char* typeLine) {
    const int reserve = static_cast<int>(std::strlen(typeLine)) + 1;
    char* text = FormatTable(mem, &s->savedJacobian, s->M.value, reserve);
    if (text == nullptr) return;
    std::memcpy(text, typeLine, static_cast<size_t>(reserve - 1));
    char title[128];
    SnprintfC(title, sizeof title, titleFormat, mem->tcur);
    mem->traceFunction(title, text, mem->traceData);
    std::free(text);
}

}  // namespace

// The argument checks come before the old solver is released, so an illegal call leaves the
// earlier solver attached. Once they pass, it is gone even if the allocation fails.
int CVSparse(IntegratorMemory* mem, int n) {
    if (mem == nullptr) {
        CVReportError(nullptr, CVSPARSE_MEM_NULL, kModule, "CVSparse", kMemNull);
        return CVSPARSE_MEM_NULL;
    }
    // The checks of CVDense: the vectors must lend their arrays, and the
    // matrix must match them, or the Jacobian would write past them.
    N_Vector like = mem->ewt != nullptr ? mem->ewt : mem->history[0];
    if (like != nullptr && (like->ops->nvgetarraypointer == nullptr || like->ops->nvsetarraypointer == nullptr)) {
        CVReportError(mem, CVSPARSE_ILL_INPUT, kModule, "CVSparse", "A required vector operation is not implemented.");
        return CVSPARSE_ILL_INPUT;
    }
    if (n < 1 || (like != nullptr && N_VGetLength(like) != n)) {
        CVReportError(mem, CVSPARSE_ILL_INPUT, kModule, "CVSparse", "Illegal value for n.");
        return CVSPARSE_ILL_INPUT;
    }
    if (mem->linearFree != nullptr) mem->linearFree(mem);
    mem->linearInit = nullptr;
    mem->linearSetup = nullptr;
    mem->linearSolve = nullptr;
    mem->linearFree = nullptr;
    mem->linearSolverData = nullptr;
    mem->lsWriteState = nullptr;
    mem->lsReadState = nullptr;
    mem->lsStateSize = nullptr;

    auto* s = static_cast<CVSparseMemory*>(std::calloc(1, sizeof(CVSparseMemory)));
    // The zeroed record starts with NumCodeGen = 0, which sends the first set-up to code
    // generation. CVSparseAllocRecordArrays releases its own arrays on failure, so only the record
    // is left to free.
    if (s == nullptr || CVSparseAllocRecordArrays(s, n) != 0) {
        std::free(s);
        // No solver stays attached, so a later set-up cannot reach a missing record.
        CVReportError(mem, CVSPARSE_MEM_FAIL, kModule, "CVSparse", "A memory request failed.");
        return CVSPARSE_MEM_FAIL;
    }
    s->jacobianFunction = nullptr;
    s->jacobianData = nullptr;
    s->lastFlag = 0;
    s->n = n;

    mem->linearInit = CVSparseLinInit;
    mem->linearSetup = CVSparseSetup;
    mem->linearSolve = CVSparseLinSolve;
    mem->linearFree = CVSparseLinFree;
    mem->setupPresent = 1;
    mem->lsWriteState = WriteStateHook;
    mem->lsReadState = ReadStateHook;
    mem->lsStateSize = StateSizeHook;
    mem->linearSolverData = s;
    return CVSPARSE_SUCCESS;
}

// A null function removes the current one but keeps the old data pointer. The next set-up that
// needs a new Jacobian then ends as an unrecoverable failure.
int CVSparseSetJacFn(IntegratorMemory* mem, CVSparseJacFn jac, void* jacData) {
    int flag;
    CVSparseMemory* s = Record(mem, "CVSparseSetJacFn", &flag);
    if (s == nullptr) return flag;
    s->jacobianFunction = jac;
    if (jac != nullptr) s->jacobianData = jacData;
    return CVSPARSE_SUCCESS;
}

int CVSparseGetNumCodeGen(IntegratorMemory* mem, int* v) { return GetCounter(mem, "CVSparseGetNumCodeGen", v, &CVSparseMemory::NumCodeGen); }
int CVSparseGetNumDecomp(IntegratorMemory* mem, int* v) { return GetCounter(mem, "CVSparseGetNumDecomp", v, &CVSparseMemory::NumDecomp); }
int CVSparseGetNumElim(IntegratorMemory* mem, int* v) { return GetCounter(mem, "CVSparseGetNumElim", v, &CVSparseMemory::NumElim); }
int CVSparseGetNumJacEvals(IntegratorMemory* mem, int* v) { return GetCounter(mem, "CVSparseGetNumJacEvals", v, &CVSparseMemory::NumJacEvals); }
int CVSparseGetNumRhsEvals(IntegratorMemory* mem, int* v) { return GetCounter(mem, "CVSparseGetNumRhsEvals", v, &CVSparseMemory::NumRhsEvals); }
int CVSparseGetLastFlag(IntegratorMemory* mem, int* v) { return GetCounter(mem, "CVSparseGetLastFlag", v, &CVSparseMemory::lastFlag); }

int CVSparseGetWorkSpace(IntegratorMemory* mem, long* realWords, long* intWords) {
    int flag;
    if (Record(mem, "CVSparseGetWorkSpace", &flag) == nullptr) return flag;
    *realWords = 0;
    *intWords = 0;
    return CVSPARSE_SUCCESS;
}

char* CVSparseFlagName(int flag) {
    const char* name;
    switch (flag) {
        case CVSPARSE_SUCCESS: name = "CVSPARSE_SUCCESS"; break;
        case CVSPARSE_MEM_NULL: name = "CVSPARSE_MEM_NULL"; break;
        case CVSPARSE_SMEM_NULL: name = "CVSPARSE_SMEM_NULL"; break;
        case CVSPARSE_ILL_INPUT: name = "CVSPARSE_ILL_INPUT"; break;
        case CVSPARSE_MEM_FAIL: name = "CVSPARSE_MEM_FAIL"; break;
        case CVSPARSE_JACFUNC_UNRECVR: name = "CVSPARSE_JACFUNC_UNRECVR"; break;
        case CVSPARSE_JACFUNC_RECVR: name = "CVSPARSE_JACFUNC_RECVR"; break;
        default: name = "NONE"; break;
    }
    char* text = static_cast<char*>(std::malloc(30));
    if (text != nullptr) std::snprintf(text, 30, "%s", name);
    return text;
}

// Restarts the Jacobian bookkeeping only. NumCodeGen and the recorded code stay, because the
// set-up uses both to decide whether a replay is possible.
int CVSparseLinInit(IntegratorMemory* mem) {
    auto* s = static_cast<CVSparseMemory*>(mem->linearSolverData);
    s->NumJacEvals = 0;
    s->lastJacobianStep = 0;
    s->lastFlag = 0;
    return 0;
}

int CVSparseSetup(IntegratorMemory* mem, int convfail, N_Vector ypred, N_Vector fpred, int* jcur, N_Vector tmp1,
                  N_Vector tmp2, N_Vector tmp3) {
    auto* s = static_cast<CVSparseMemory*>(mem->linearSolverData);
    // Relative change of gamma since the last set-up. With convfail == 1, going from 0.010 to
    // 0.011 gives 0.1: gamma hardly moved, so the old Jacobian is the likely cause and a new one
    // is computed. At 0.013 the change is 0.3, and the saved Jacobian is first tried with the new
    // gamma. convfail == 2 forces a new Jacobian.
    const double dgamma = mem->gammaAtSetup != 0.0 ? std::fabs(mem->gamma / mem->gammaAtSetup - 1.0) : 0.0;
    const bool newJacobian = mem->numSteps == 0 || mem->numSteps > s->lastJacobianStep + mem->maxStepsBetweenJac ||
                             (convfail == 1 && dgamma < 0.2) || convfail == 2;
    const int nel = s->savedJacobian.nel;
    if (newJacobian) {
        s->NumJacEvals += 1;
        s->lastJacobianStep = mem->numSteps;
        *jcur = 1;
        // The column map leaves out the added diagonals, so a Jacobian written through it does not
        // set them. Without this they would keep values of the last iteration matrix or its
        // factors.
        for (int k = 0; k < s->addedDiagCount; ++k) s->M.value[s->addedDiagPos[k]] = 0.0;
        int r = -1;
        if (s->jacobianFunction != nullptr)
            r = s->jacobianFunction(s->n, mem->tcur, ypred, fpred, s->jacobianData, tmp1, tmp2, tmp3);
        if (r < 0) {
            CVReportError(mem, CVSPARSE_JACFUNC_UNRECVR, kModule, "CVSparseSetup",
                          "The Jacobian routine failed in an unrecoverable manner.");
            s->lastFlag = CVSPARSE_JACFUNC_UNRECVR;
            return -1;
        }
        if (r > 0) {
            s->lastFlag = CVSPARSE_JACFUNC_RECVR;
            return 1;
        }
        // Must precede the scaling by gamma: later set-ups and the rebuild before a code
        // generation reload the plain Jacobian from here.
        std::memcpy(s->savedJacobian.value, s->M.value, static_cast<size_t>(nel) * sizeof(double));
        if (mem->traceJacobianMatrices && mem->traceFunction != nullptr)
            TraceMatrix(mem, s, "Computation of Jacobian at t = %.17g:", "Type: der(F,x)\n");
    } else {
        *jcur = 0;
        std::memcpy(s->M.value, s->savedJacobian.value, static_cast<size_t>(nel) * sizeof(double));
    }
    FormIterationMatrix(s, mem->gamma);
    if (mem->traceJacobianMatrices && mem->traceFunction != nullptr)
        TraceMatrix(mem, s, "Computation of iteration matrix at t = %.17g:", "Type: I - gamma * der(F,x)\n");

    // Replay only a code of full rank; a lower-rank code is generated anew.
    if (s->NumCodeGen > 0 && s->code.decLength > 0 && s->code.rank == s->n) {
        // Works in place. 0 means that M now holds the factors, 1 leads on to a new code
        // generation, and anything else is fatal.
        const int e = MA_LequSparseDecomp(&s->M, &s->code);
        s->NumDecomp += 1;
        if (e == 0) {
            s->lastFlag = 0;
            return 0;
        }
        if (e != 1) {
            s->lastFlag = e;
            return -1;
        }
    }
    // A failed replay has already worked on M, and an earlier factorisation or a restored image
    // can leave it in factored form, so it is built again. On a first generation from a fresh
    // record M is still intact.
    if (s->NumCodeGen > 0 || (s->M.flags & MA_SPARSE_DECOMPOSED)) {
        RebuildFromSaved(s);
        FormIterationMatrix(s, mem->gamma);
    }
    const int g = MA_LequSparseCodegen(&s->M, &s->code, stdout);
    s->NumCodeGen += 1;
    s->lastFlag = g;
    if (g == 0) return 0;
    // A singular matrix makes the step shrink; anything else is fatal, and the
    // code written as far as the generation got is dropped, so that it is
    // never replayed nor written into a state image.
    if (g == 1) return 1;
    MA_FreeLequSparseCode(&s->code);
    return -1;
}

int CVSparseLinSolve(IntegratorMemory* mem, N_Vector b, N_Vector, N_Vector, N_Vector) {
    auto* s = static_cast<CVSparseMemory*>(mem->linearSolverData);
    double* bd = N_VGetArrayPointer(b);
    std::memcpy(s->b, bd, static_cast<size_t>(s->n) * sizeof(double));
    MA_LequSparseSolve(&s->M, &s->code, s->b, s->x);
    s->NumElim += 1;
    std::memcpy(bd, s->x, static_cast<size_t>(s->n) * sizeof(double));
    // The factors belong to the gamma of the last set-up, so for BDF the correction is scaled for
    // the change since then: a gammaRatio of 1.5 gives 2 / 2.5 = 0.8.
    if (mem->lmm == CV_BDF && mem->gammaRatio != 1.0) N_VScale(2.0 / (1.0 + mem->gammaRatio), b, b);
    s->lastFlag = 0;
    return 0;
}

void CVSparseLinFree(IntegratorMemory* mem) {
    auto* s = static_cast<CVSparseMemory*>(mem->linearSolverData);
    if (s == nullptr) return;
    CVSparseFreeRecordArrays(s);
    std::free(s);
    mem->linearSolverData = nullptr;
}

void CVSparseFormatMatrixTable(IntegratorMemory* mem, const SparseMatrix* M, char** text, int reserve) {
    *text = FormatTable(mem, M, M->value, reserve);
}
