// Byte image of the sparse solver's state. Reading validates the whole image
// (every stored index, length and rank) before anything is written, so that a
// restored code can never address outside the record's arrays.
#include <cstdlib>
#include <cstring>

#include "integrator/CVSparseState.h"

namespace {

// Reads and writes native-order values at a moving byte position.
struct Writer {
    // Next byte to write. The writer knows no end, so the caller must provide as many bytes as
    // CVSparseStateSize reports.
    char* p;
    void Int(int v) {
        std::memcpy(p, &v, 4);
        p += 4;
    }
    void Real(double v) {
        std::memcpy(p, &v, 8);
        p += 8;
    }
    void Ints(const int* a, long count) {
        if (count > 0) std::memcpy(p, a, static_cast<size_t>(count) * 4);
        p += count > 0 ? count * 4 : 0;
    }
    void Reals(const double* a, long count) {
        if (count > 0) std::memcpy(p, a, static_cast<size_t>(count) * 8);
        p += count > 0 ? count * 8 : 0;
    }
};

// Every access is bounded by `end`; an access past it marks the reader bad
// and yields zeros, so that validation of a short image simply fails.
struct Reader {
    const char* p;
    const char* end;
    bool bad = false;
    // Once bad, the reader stays bad and its position no longer moves, so a caller may read on and
    // test the flag once at the end.
    bool Fits(long bytes) {
        if (bytes < 0 || bytes > end - p) bad = true;
        return !bad;
    }
    int Int() {
        int v = 0;
        if (!Fits(4)) return 0;
        std::memcpy(&v, p, 4);
        p += 4;
        return v;
    }
    double Real() {
        double v = 0;
        if (!Fits(8)) return 0;
        std::memcpy(&v, p, 8);
        p += 8;
        return v;
    }
    void Ints(int* a, long count) {
        if (count <= 0 || !Fits(count * 4)) return;
        std::memcpy(a, p, static_cast<size_t>(count) * 4);
        p += count * 4;
    }
    void Reals(double* a, long count) {
        if (count <= 0 || !Fits(count * 8)) return;
        std::memcpy(a, p, static_cast<size_t>(count) * 8);
        p += count * 8;
    }
    // Peeks at an int relative to the current position without moving it. The checks look through
    // a list this way and then skip it as a whole.
    int IntAt(long index) {
        int v = 0;
        if (index < 0 || index * 4 + 4 > end - p) {
            bad = true;
            return 0;
        }
        std::memcpy(&v, p + index * 4, 4);
        return v;
    }
    void Skip(long bytes) {
        if (Fits(bytes)) p += bytes;
    }
};

int Niz(const SparseMatrix& M) { return M.nlin < M.ncol ? M.nlin : M.ncol; }

// Four ints, then 8 + 4 bytes per element and the row starts. A 3 x 3 matrix with 5 elements takes
// 16 + 60 + 16 = 92 bytes.
long MatrixBytes(const SparseMatrix& M) { return 16 + 12L * M.nel + 4L * (M.ncol + 1); }

// Must follow WriteCode field by field. After the lists come two critical indices (8), four
// doubles (32), SparseDebug (4) and four statistics (16). An empty code is just its zero length.
long CodeBytes(const LequSparseCode& c, const SparseMatrix& M) {
    if (c.decLength == 0) return 4;
    return 4 + 16 + 4L * c.decLength + 4L * c.solLength + 4L * (M.nlin + 1) + 4L * (M.ncol + 1) +
           4L * (Niz(M) - c.rank) + 8 + 32 + 4 + 16;
}

void WriteMatrix(Writer& w, const SparseMatrix& M) {
    w.Int((M.flags & MA_SPARSE_FULL) ? 1 : 0);
    w.Int((M.flags & MA_SPARSE_DECOMPOSED) ? 1 : 0);
    w.Int(M.n);
    w.Int(M.nel);
    w.Reals(M.value, M.nel);
    w.Ints(M.col, M.nel);
    w.Ints(M.startline, M.ncol + 1);
}

void WriteCode(Writer& w, const LequSparseCode& c, const SparseMatrix& M) {
    w.Int(c.decLength);
    if (c.decLength == 0) return;
    w.Int(c.solLength);
    w.Int(c.forwardLength);
    w.Int(c.nonzeros);
    w.Int(c.rank);
    w.Ints(c.decCode, c.decLength);
    w.Ints(c.solCode, c.solLength);
    w.Ints(c.isort, M.nlin + 1);
    w.Ints(c.jsort, M.ncol + 1);
    w.Ints(c.zeroPositions, Niz(M) - c.rank);
    w.Int(c.criticalLine);
    w.Int(c.criticalColumn);
    w.Real(c.piv_abs_tol);
    w.Real(c.piv_rel_tol);
    w.Real(c.gener_piv_scope);
    w.Real(c.decomp_piv_scope);
    w.Int(c.SparseDebug);
    w.Int(c.elementsBefore);
    w.Int(c.elementsAfter);
    w.Int(c.decStatistic);
    w.Int(c.solStatistic);
}

// Validation pass over a matrix image; capacity is the length of the record's
// element arrays, eliminated marks whether complemented columns may occur.
bool CheckMatrix(Reader& r, const SparseMatrix& M, long capacity, bool eliminated, int* nelOut) {
    // Steps over the two flags and n to reach the element count, which is bounded before it is
    // used to size any skip or loop.
    r.Skip(12);
    const int nel = r.Int();
    if (nel < 0 || nel > capacity) return false;
    r.Skip(8L * nel);
    for (long e = 0; e < nel; ++e) {
        int c = r.IntAt(e);
        // After an elimination a column may be stored complemented: -1 stands for column 0, -3 for
        // column 2. In savedJacobian a negative column is an error.
        if (c < 0 && eliminated) c = ~c;
        if (c < 0 || c >= M.ncol) return false;
    }
    r.Skip(4L * nel);
    for (long i = 0; i <= M.ncol; ++i) {
        const int s = r.IntAt(i);
        if (s < 0 || s > nel) return false;
        // Row starts have to ascend only in the matrix that was not eliminated; in both they must
        // lie within 0..nel.
        if (!eliminated && i > 0 && s < r.IntAt(i - 1)) return false;
    }
    r.Skip(4L * (M.ncol + 1));
    *nelOut = nel;
    return true;
}

bool InRange(int v, long end) { return v >= 0 && v < end; }

bool CheckCode(Reader& r, const SparseMatrix& M, long capacity) {
    const int decLength = r.Int();
    if (decLength == 0) return true;
    const int solLength = r.Int(), forwardLength = r.Int(), nonzeros = r.Int(), rank = r.Int();
    const int niz = Niz(M);
    // Both codes consist of triplets, hence the divisibility by 3, and the forward part is a
    // section of the solve code. A rank above niz would make the zeroPositions count negative.
    if (decLength < 0 || decLength % 3 != 0 || solLength < 0 || solLength % 3 != 0 || forwardLength < 0 ||
        forwardLength % 3 != 0 || forwardLength > solLength || nonzeros < 1 || nonzeros > capacity || rank < 0 ||
        rank > niz)
        return false;
    // The third int of a triplet selects its form. With -1 the second may be absent, also as -1; a
    // value from 0 up is itself a position; a lower one encodes position -(c + 2), so -2 means 0
    // and -5 means 3. Every position must lie below nonzeros.
    for (long i = 0; i < decLength; i += 3) {
        const int a = r.IntAt(i), b = r.IntAt(i + 1), c = r.IntAt(i + 2);
        if (!InRange(a, nonzeros)) return false;
        if (c == -1) {
            if (b != -1 && !InRange(b, nonzeros)) return false;
        } else if (c >= 0) {
            if (!InRange(b, nonzeros) || !InRange(c, nonzeros)) return false;
        } else {
            if (!InRange(b, nonzeros) || !InRange(-(c + 2), nonzeros)) return false;
        }
    }
    r.Skip(4L * decLength);
    // In the solve code the first int is a row. A negative third int makes the second a value
    // position; otherwise the second is a row and the third the position.
    for (long i = 0; i < solLength; i += 3) {
        const int a = r.IntAt(i), b = r.IntAt(i + 1), c = r.IntAt(i + 2);
        if (!InRange(a, M.nlin)) return false;
        if (c < 0) {
            if (!InRange(b, nonzeros)) return false;
        } else if (!InRange(b, M.nlin) || !InRange(c, nonzeros)) {
            return false;
        }
    }
    r.Skip(4L * solLength);
    for (long i = 0; i < M.nlin; ++i)
        if (!InRange(r.IntAt(i), M.nlin)) return false;
    r.Skip(4L * (M.nlin + 1));
    for (long i = 0; i < M.ncol; ++i)
        if (!InRange(r.IntAt(i), M.ncol)) return false;
    r.Skip(4L * (M.ncol + 1));
    for (long i = 0; i < niz - rank; ++i)
        if (!InRange(r.IntAt(i), M.nlin)) return false;
    r.Skip(4L * (niz - rank));
    const int criticalLine = r.Int(), criticalColumn = r.Int();
    // -1 is accepted for both critical indices besides the real lines and columns.
    if (criticalLine < -1 || criticalLine >= M.nlin || criticalColumn < -1 || criticalColumn >= M.ncol) return false;
    r.Skip(32 + 4 + 16);
    return true;
}

// The structure of the iteration matrix is fixed by the model's pattern when
// the solver is set up; the column groups of the Jacobian index through the
// column map with it. An image of a record whose structure is built must
// carry that same structure, or the Jacobian would write through foreign
// positions.
bool SameInts(Reader& r, long at, const int* own, long count) {
    for (long i = 0; i < count; ++i)
        if (r.IntAt(at + i) != own[i]) return false;
    return true;
}

// Walks the image in units of ints, a double counting as two, and compares the stored structure
// with the record's. With n = 2 and 4 elements in M, M starts at int 1, its count is at int 4, and
// savedJacobian starts at 1 + 4 + 12 + 3 = 20 with its count at int 23. The offsets depend on
// counts in the image, so Validate calls this after checking them.
bool SameStructure(const CVSparseMemory* s, const char* image, std::size_t available) {
    const SparseMatrix& S = s->savedJacobian;
    if (S.nel <= 0) return true;  // nothing built yet: the set-up builds it
    const long n = s->n;
    Reader r{image, image + available};
    long at = 1;                                   // n, in ints
    at += 4 + 3L * r.IntAt(at + 3) + (n + 1);      // M: flags, n, nel, values (2 ints each), columns, startline
    if (r.IntAt(at + 3) != S.nel) return false;    // savedJacobian's element count
    at += 4 + 2L * S.nel;                          // its flags, n, nel and values
    if (!SameInts(r, at, S.col, S.nel) || !SameInts(r, at + S.nel, S.startline, n + 1)) return false;
    at += S.nel + n + 1;
    const int decLength = r.IntAt(at);
    at += 1;
    if (decLength != 0) {
        const int solLength = r.IntAt(at), rank = r.IntAt(at + 3);
        // Same fields as in WriteCode: four header ints, both codes, isort and jsort, the zero
        // positions, two critical indices, four doubles as 8 ints, SparseDebug and four
        // statistics.
        at += 4 + decLength + solLength + 2 * (n + 1) + (n - rank) + 2 + 8 + 1 + 4;
    }
    at += 4 * n;  // x and b
    const long mapAt = at, colstartAt = at + n * n, diagAt = colstartAt + n + 1, addedAt = diagAt + n;
    const int addedCount = r.IntAt(addedAt + n);
    // Only the first colstart[n] entries of map are compared, as the column ranges end there.
    // colstart is compared first.
    if (!SameInts(r, colstartAt, s->colstart, n + 1) || !SameInts(r, mapAt, s->map, s->colstart[n]) ||
        !SameInts(r, diagAt, s->diagPos, n) || addedCount != s->addedDiagCount ||
        !SameInts(r, addedAt, s->addedDiagPos, addedCount))
        return false;
    return !r.bad;
}

// Changes nothing in the record and follows the order of CVSparseWriteState. A short image yields
// zeros that can pass single range checks, so the result also depends on the bad flags at the end.
bool Validate(const CVSparseMemory* s, const char* image, std::size_t available) {
    Reader r{image, image + available};
    const int n = s->n;
    const long capacity = static_cast<long>(n) * n;
    if (r.Int() != n || s->M.nlin != n || s->M.ncol != n) return false;
    int nelM = 0, nelS = 0;
    if (!CheckMatrix(r, s->M, capacity, true, &nelM)) return false;
    if (!CheckMatrix(r, s->savedJacobian, capacity, false, &nelS)) return false;
    // Elimination only adds elements to M, so savedJacobian cannot have more of them unless M is
    // empty.
    if (nelS > nelM && nelM != 0) return false;
    if (!CheckCode(r, s->M, capacity)) return false;
    r.Skip(16L * n);
    for (long i = 0; i < capacity; ++i)
        if (!InRange(r.IntAt(i), capacity)) return false;
    r.Skip(4L * capacity);
    for (long i = 0; i <= n; ++i) {
        const int c = r.IntAt(i);
        if (c < 0 || c > capacity || (i > 0 && c < r.IntAt(i - 1))) return false;
    }
    r.Skip(4L * (n + 1));
    for (long i = 0; i < n; ++i)
        if (!InRange(r.IntAt(i), capacity)) return false;
    r.Skip(4L * n);
    // The count is stored behind the array, so a second reader keeps the array's position until
    // the count has been read.
    Reader a{r.p, r.end};  // checked once the count is known
    r.Skip(4L * n);
    const int addedDiagCount = r.Int();
    if (addedDiagCount < 0 || addedDiagCount > n) return false;
    for (long i = 0; i < addedDiagCount; ++i)
        if (!InRange(a.IntAt(i), capacity)) return false;
    // Six counters remain after addedDiagCount.
    r.Skip(28 - 4);
    return !r.bad && !a.bad && SameStructure(s, image, available);
}

// Replaces only the two stored flags and keeps the others. The arrays are not resized, so the
// caller must have checked that the element count fits.
void ReadMatrix(Reader& r, SparseMatrix& M) {
    const int full = r.Int(), decomposed = r.Int();
    M.flags = (M.flags & ~(MA_SPARSE_FULL | MA_SPARSE_DECOMPOSED)) | (full ? MA_SPARSE_FULL : 0) |
              (decomposed ? MA_SPARSE_DECOMPOSED : 0);
    r.Skip(4);
    M.nel = r.Int();
    r.Reals(M.value, M.nel);
    r.Ints(M.col, M.nel);
    r.Ints(M.startline, M.ncol + 1);
}

// Grows a list but never shrinks it. A minimum of one element avoids a zero-size request, whose
// null result could not be told from a failure. If growing fails, the old list and capacity stay
// valid.
bool EnsureList(int** list, int* capacity, long needed) {
    if (needed < 1) needed = 1;
    if (*list != nullptr && *capacity >= needed) return true;
    void* p = std::realloc(*list, static_cast<size_t>(needed) * sizeof(int));
    if (p == nullptr) return false;
    *list = static_cast<int*>(p);
    *capacity = static_cast<int>(needed);
    return true;
}

bool ReadCode(Reader& r, LequSparseCode& c, const SparseMatrix& M) {
    // The programs of the code this one replaces must not outlive it.
    MA_FreeLequSparsePrograms(&c);
    const int decLength = r.Int();
    c.kerLength = 0;
    if (decLength == 0) {
        // No code was stored: leave an empty code that solves to zero.
        c.decLength = c.solLength = c.forwardLength = c.rank = c.nonzeros = 0;
        std::free(c.zeroPositions);
        c.zeroPositions = nullptr;
        return true;
    }
    const int solLength = r.Int(), forwardLength = r.Int(), nonzeros = r.Int(), rank = r.Int();
    const int niz = Niz(M);
    int isortCap = 0, jsortCap = 0, zeroCap = 0;
    if (!EnsureList(&c.decCode, &c.decCapacity, decLength) || !EnsureList(&c.solCode, &c.solCapacity, solLength))
        return false;
    // These three lists have no capacity field, so they are freed and allocated at their exact
    // length; the local capacities only serve EnsureList.
    std::free(c.isort);
    std::free(c.jsort);
    std::free(c.zeroPositions);
    c.isort = c.jsort = c.zeroPositions = nullptr;
    if (!EnsureList(&c.isort, &isortCap, M.nlin + 1) || !EnsureList(&c.jsort, &jsortCap, M.ncol + 1)) return false;
    if (niz > rank && !EnsureList(&c.zeroPositions, &zeroCap, niz - rank)) return false;
    c.decLength = decLength;
    c.solLength = solLength;
    c.forwardLength = forwardLength;
    c.nonzeros = nonzeros;
    c.rank = rank;
    r.Ints(c.decCode, decLength);
    r.Ints(c.solCode, solLength);
    r.Ints(c.isort, M.nlin + 1);
    r.Ints(c.jsort, M.ncol + 1);
    r.Ints(c.zeroPositions, niz - rank);
    c.criticalLine = r.Int();
    c.criticalColumn = r.Int();
    c.piv_abs_tol = r.Real();
    c.piv_rel_tol = r.Real();
    c.gener_piv_scope = r.Real();
    c.decomp_piv_scope = r.Real();
    c.SparseDebug = r.Int();
    c.elementsBefore = r.Int();
    c.elementsAfter = r.Int();
    c.decStatistic = r.Int();
    c.solStatistic = r.Int();
    // Has to come last, because the old programs were freed at the start and the new ones depend
    // on the lists and lengths just read.
    MA_LequSparseCompile(&c);
    return true;
}

}  // namespace

void WriteSparseMatrix(char** cursor, const SparseMatrix* M) {
    Writer w{*cursor};
    WriteMatrix(w, *M);
    *cursor = w.p;
}

void ReadSparseMatrix(const char** cursor, SparseMatrix* M) {
    Reader r{*cursor, *cursor + 16 + 12L * M->nmax + 4L * (M->ncol + 1)};
    // Index 3 is the element count, behind the two flags and n. If it does not fit, neither the
    // matrix nor the cursor changes.
    int nel = r.IntAt(3);
    if (nel < 0 || nel > M->nmax) return;  // does not fit the record's arrays
    ReadMatrix(r, *M);
    *cursor = r.p;
}

void WriteLequSparseCode(char** cursor, const LequSparseCode* code, const SparseMatrix* M) {
    Writer w{*cursor};
    WriteCode(w, *code, *M);
    *cursor = w.p;
}

// Fails when a list cannot be allocated or the image ends early. The cursor then stays, although
// the code may already have been changed.
int ReadLequSparseCode(const char** cursor, std::size_t available, LequSparseCode* code, const SparseMatrix* M) {
    Reader r{*cursor, *cursor + available};
    if (!ReadCode(r, *code, *M) || r.bad) return -1;
    *cursor = r.p;
    return 0;
}

// Depends on the current fill-ins and code length, so it must be asked again after each set-up.
// For n = 3, 5 elements in both matrices and no code: 4 + 92 + 92 + 4 + 48 + 36 + 16 + 24 + 28 =
// 344 bytes.
int CVSparseStateSize(const CVSparseMemory* s) {
    if (s == nullptr) return 0;
    const long n = s->n;
    long size = 4 + MatrixBytes(s->M) + MatrixBytes(s->savedJacobian) + CodeBytes(s->code, s->M) + 16 * n +
                4 * n * n + 4 * (n + 1) + 8 * n + 28;
    return static_cast<int>(size);
}

// The field order is shared with CVSparseReadState, Validate, SameStructure and CVSparseStateSize;
// a change here needs the same change in all four.
int CVSparseWriteState(const CVSparseMemory* s, char** cursor) {
    if (s == nullptr) return 0;
    Writer w{*cursor};
    const int n = s->n;
    w.Int(n);
    WriteMatrix(w, s->M);
    WriteMatrix(w, s->savedJacobian);
    WriteCode(w, s->code, s->M);
    w.Reals(s->x, n);
    w.Reals(s->b, n);
    w.Ints(s->map, static_cast<long>(n) * n);
    w.Ints(s->colstart, n + 1);
    w.Ints(s->diagPos, n);
    w.Ints(s->addedDiagPos, n);
    w.Int(s->addedDiagCount);
    w.Int(s->NumDecomp);
    w.Int(s->NumElim);
    w.Int(s->NumCodeGen);
    w.Int(s->NumJacEvals);
    w.Int(s->NumRhsEvals);
    w.Int(s->lastJacobianStep);
    *cursor = w.p;
    return 0;
}

// Validation comes first, so a rejected image leaves record and cursor as they were. After it,
// only a failed allocation in ReadCode can return -1, and by then both matrices are already
// replaced. The Jacobian function, its data and lastFlag are not in the image and keep their
// values.
int CVSparseReadState(CVSparseMemory* s, const char** cursor, std::size_t available) {
    if (s == nullptr) return -1;
    if (!Validate(s, *cursor, available)) return -1;
    Reader r{*cursor, *cursor + available};
    const int n = s->n;
    r.Skip(4);
    ReadMatrix(r, s->M);
    ReadMatrix(r, s->savedJacobian);
    // The image does not carry nmax, and CVSparseCopyStructure need not have run on this record,
    // so the value is taken from M.
    s->savedJacobian.nmax = s->M.nmax;
    if (!ReadCode(r, s->code, s->M)) return -1;
    r.Reals(s->x, n);
    r.Reals(s->b, n);
    r.Ints(s->map, static_cast<long>(n) * n);
    r.Ints(s->colstart, n + 1);
    r.Ints(s->diagPos, n);
    r.Ints(s->addedDiagPos, n);
    s->addedDiagCount = r.Int();
    s->NumDecomp = r.Int();
    s->NumElim = r.Int();
    s->NumCodeGen = r.Int();
    s->NumJacEvals = r.Int();
    s->NumRhsEvals = r.Int();
    s->lastJacobianStep = r.Int();
    *cursor = r.p;
    return 0;
}

// Writing and reading return the number of bytes handled, and -1 reports a failure or an unknown
// mode. A failed read leaves the cursor in place.
int CVSparseSerialize(int mode, CVSparseMemory* s, char** cursor, std::size_t available) {
    switch (mode) {
        case 0: return CVSparseWriteState(s, cursor) == 0 ? CVSparseStateSize(s) : -1;
        case 1: {
            const char* c = *cursor;
            if (CVSparseReadState(s, &c, available) != 0) return -1;
            const int bytes = static_cast<int>(c - *cursor);
            *cursor = const_cast<char*>(c);
            return bytes;
        }
        case 2: return CVSparseStateSize(s);
        default: return -1;
    }
}
