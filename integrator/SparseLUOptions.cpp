// Code records of the sparse LU: defaults, release, options, messages and
// statistics.
#include "integrator/SparseLU.h"
#include "platform/CLocale.h"

#include <cstdlib>
#include <cstring>

namespace {
// The record that the option functions act on; none until selected. Per
// thread, like the other current contexts, as instances may run on several.
thread_local LequSparseCode* currentCode = nullptr;
}  // namespace

// Overwrites the pointers without freeing them, so it suits a new record; one in use goes through
// MA_FreeLequSparseCode first.
void MA_LequSparseDefaults(LequSparseCode* code) {
    code->decLength = code->solLength = code->forwardLength = 0;
    code->decCapacity = code->solCapacity = 0;
    code->kerLength = code->kerCapacity = 0;
    code->nonzeros = 0;
    code->rank = 0;
    code->decCode = code->solCode = nullptr;
    code->isort = code->jsort = nullptr;
    code->zeroPositions = nullptr;
    code->kerCode = nullptr;
    // -1 means that no critical position is known; MA_LequSparsePrintStatistics then leaves that
    // section out.
    code->criticalLine = code->criticalColumn = -1;
    // For a rank-deficient matrix, MA_LequSparseSolve returns 1 when an entry of p at a zero
    // position exceeds this in magnitude after the forward part.
    code->piv_abs_tol = 1e-15;
    code->piv_rel_tol = 1e-10;
    code->gener_piv_scope = 0.1;
    // MA_LequSparseDecomp stops with 1 at a pivot smaller in magnitude than this: with the
    // default, 5e-5 is refused and 2e-4 accepted.
    code->decomp_piv_scope = 1e-4;
    code->SparseDebug = 0;
    code->variableName = nullptr;
    code->equationName = nullptr;
    code->elementsBefore = code->elementsAfter = 0;
    code->decStatistic = code->solStatistic = 0;
    code->decProgram = code->solProgram = nullptr;
    code->decProgram16 = code->solProgram16 = nullptr;
    code->decProgramLength = code->solProgramLength = code->solProgramForward = 0;
    // While this is 0, the replay runs the recorded triples instead of the compiled programs.
    code->programsValid = 0;
}

// Tolerances, name functions and statistics outlive the release. The programs have to go together
// with the triples they were compiled from, or the replay would still run them for a code that is
// gone.
void MA_FreeLequSparseCode(LequSparseCode* code) {
    MA_FreeLequSparsePrograms(code);
    std::free(code->decCode);
    std::free(code->solCode);
    std::free(code->isort);
    std::free(code->jsort);
    std::free(code->zeroPositions);
    std::free(code->kerCode);
    code->decCode = code->solCode = code->isort = code->jsort = code->zeroPositions = code->kerCode = nullptr;
    code->decLength = code->solLength = code->forwardLength = code->kerLength = 0;
    code->decCapacity = code->solCapacity = code->kerCapacity = 0;
    code->rank = 0;
}

// Doubling keeps reallocations rare: from empty, the capacity goes 6, 12, 24. Returns 1 when the
// size or memory does not suffice, with list, length and capacity as they were, so the triples
// recorded so far remain valid. After a successful call, older pointers into the list may be
// invalid.
int MA_AppendCodeTriple(int** list, int* length, int* capacity, int a, int b, int c) {
    if (*length + 3 > *capacity) {
        long capacity2 = *capacity > 0 ? 2L * *capacity : 6;
        while (capacity2 < *length + 3) capacity2 *= 2;
        if (capacity2 > 0x7fffffffL) return 1;
        void* p = std::realloc(*list, static_cast<size_t>(capacity2) * sizeof(int));
        if (p == nullptr) return 1;
        *list = static_cast<int*>(p);
        *capacity = static_cast<int>(capacity2);
    }
    int* t = *list + *length;
    t[0] = a;
    t[1] = b;
    t[2] = c;
    *length += 3;
    return 0;
}

// Sorts the results into two classes: 1 for trouble with the numbers (results 1 and 4), 2 for
// unsuitable input or lack of memory (2, 3 and 5). Any other nonzero result returns 0 and leaves
// *text untouched, so the caller should set it beforehand.
int MA_LequSparseMessage(int result, const char** text) {
    switch (result) {
        case 0: *text = ""; return 0;
        case 1: *text = "MA_LequSparseCodegen: matrix singular"; return 1;
        case 2: *text = "MA_LequSparseCodegen: line or column < 1"; return 2;
        case 3: *text = "MA_LequSparseCodegen: not enough memory"; return 2;
        case 4: *text = "MA_LequSparseCodegen: tolerances not suitable"; return 1;
        case 5: *text = "MA_LequSparseCodegen: no sparse matrix"; return 2;
        default: return 0;
    }
}

// Only the pointer is kept, and only for the calling thread: the record must outlive its
// selection. Null deselects it.
void MA_LequSparseSetCurrent(LequSparseCode* code) { currentCode = code; }

// Acts on the record selected in this thread and returns 1 if there is none. SparseDebug reads ip
// and the tolerances read dp, so the other pointer may be null. Each tolerance answers to two
// spellings.
int MA_LequSparseSetOption(const char* key, const int* ip, const double* dp) {
    if (currentCode == nullptr || key == nullptr) return 1;
    if (std::strcmp(key, "SparseDebug") == 0) {
        if (ip == nullptr) return 1;
        currentCode->SparseDebug = *ip;
        return 0;
    }
    if (dp == nullptr) return 1;
    if (std::strcmp(key, "egpiva") == 0 || std::strcmp(key, "piv_abs_tol") == 0) {
        currentCode->piv_abs_tol = *dp;
    } else if (std::strcmp(key, "egpivr") == 0 || std::strcmp(key, "piv_rel_tol") == 0) {
        currentCode->piv_rel_tol = *dp;
    } else if (std::strcmp(key, "egpivsw") == 0 || std::strcmp(key, "gener_piv_scope") == 0) {
        currentCode->gener_piv_scope = *dp;
    } else if (std::strcmp(key, "egpivl") == 0 || std::strcmp(key, "decomp_piv_scope") == 0) {
        currentCode->decomp_piv_scope = *dp;
    } else {
        return 1;
    }
    return 0;
}

void MA_LequSparsePrintOptions(FILE* stream) {
    if (currentCode == nullptr || stream == nullptr) return;
    std::fprintf(stream, "\n  sparse matrix solver");
    std::fprintf(stream, "\n  piv_abs_tol  piv_rel_tol  gener_piv_scope  decomp_piv_scope  SparseDebug");
    FprintfC(stream, "\n  % 11.1e  % 11.1e  % 15.1e  % 16.1e  %11ld", currentCode->piv_abs_tol,
                 currentCode->piv_rel_tol, currentCode->gener_piv_scope, currentCode->decomp_piv_scope,
                 static_cast<long>(currentCode->SparseDebug));
}

void MA_LequSparsePrintStatistics(const LequSparseCode* code, FILE* stream) {
    if (stream == nullptr) return;
    std::fprintf(stream, "\n  sparse matrix solver");
    std::fprintf(stream, "\n  fill_ins  dec_code_length  sol_code_length  fill_ins_after_dec");
    std::fprintf(stream, "\n %9ld  %15ld  %15ld  %18ld", static_cast<long>(code->elementsBefore),
                 static_cast<long>(code->decStatistic), static_cast<long>(code->solStatistic),
                 static_cast<long>(code->elementsAfter));
    std::fprintf(stream, "\n  sec_nonzero_elements      rank");
    // The first figure is the growth in elements: 120 before and 150 after print 30.
    std::fprintf(stream, "\n %21ld %9ld \n", static_cast<long>(code->elementsAfter - code->elementsBefore),
                 static_cast<long>(code->rank));
    if (code->criticalLine >= 0) {
        std::fprintf(stream, "\n  critical position in case of singularity");
        std::fprintf(stream, "\n  line:   %10d            column:   %10d \n", code->criticalLine, code->criticalColumn);
    }
}

void MA_LequSparseSetVariableNames(LequSparseCode* code, MA_NameFunction f) { code->variableName = f; }
void MA_LequSparseSetEquationNames(LequSparseCode* code, MA_NameFunction f) { code->equationName = f; }
// MA_LequSparseDecomp requires M->nmax to be at least this number and sets M->nel to it.
int MA_LequSparseNonzeros(const LequSparseCode* code) { return code->nonzeros; }
int MA_LequSparseCodeEmpty(const LequSparseCode* code) { return code->decLength == 0; }
