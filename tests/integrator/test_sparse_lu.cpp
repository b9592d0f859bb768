// Sparse LU code generation and replay, checked against a dense LU.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "integrator/SparseLU.h"

namespace {

using Dense = std::vector<std::vector<double>>;

// Owns a SparseMatrix and a code record built from a dense pattern.
struct Sparse {
    SparseMatrix M{};
    LequSparseCode code{};
    int baseNel = 0;
    // Both records must be initialised before Load, because Load begins by freeing the arrays of
    // M.
    Sparse(const Dense& A, int extraCapacity = -1) {
        MA_InitSparse(&M);
        MA_LequSparseDefaults(&code);
        Load(A, extraCapacity);
    }
    ~Sparse() {
        MA_FreeSparse(&M);
        MA_FreeLequSparseCode(&code);
    }
    // (Re)builds the structure from A; nmax = nel + extra (default: room for all positions).
    void Load(const Dense& A, int extraCapacity = -1) {
        // Dropping the old arrays also drops fill-ins a generation has added. The code record is
        // left as it is, so the caller can replay it on the new values or generate again.
        MA_FreeSparse(&M);
        int nlin = static_cast<int>(A.size()), ncol = static_cast<int>(A[0].size());
        int nel = 0;
        for (auto& r : A)
            for (double v : r) nel += v != 0.0;
        // An extraCapacity of 0 leaves no spare room, so the first fill-in makes the matrix grow;
        // the default holds every position and needs no growth.
        int nmax = extraCapacity < 0 ? nlin * ncol : nel + extraCapacity;
        // A matrix without elements still gets one slot, since calloc of zero elements may return
        // null.
        if (nmax < 1) nmax = 1;
        M.nlin = nlin;
        M.ncol = ncol;
        M.nmax = nmax;
        M.value = static_cast<double*>(std::calloc(nmax, sizeof(double)));
        M.col = static_cast<int*>(std::calloc(nmax, sizeof(int)));
        M.startline = static_cast<int*>(std::calloc(nlin + 1, sizeof(int)));
        // Elements are stored line by line with ascending columns, and startline has one closing
        // entry. {{4, 1}, {1, 3}} gives values 4 1 1 3, columns 0 1 0 1 and line starts 0 2 4.
        int k = 0;
        for (int i = 0; i < nlin; ++i) {
            M.startline[i] = k;
            for (int j = 0; j < ncol; ++j)
                if (A[i][j] != 0.0) {
                    M.value[k] = A[i][j];
                    M.col[k++] = j;
                }
        }
        M.startline[nlin] = k;
        M.nel = baseNel = k;
    }
    // Puts new values of the same structure back (fill-ins beyond are left for the code).
    void Refill(const Dense& A) {
        // Works by counting nonzeros, so A must have them exactly where the structure does. A
        // value that became 0.0 would shift all later ones by one position.
        int k = 0;
        for (size_t i = 0; i < A.size(); ++i)
            for (size_t j = 0; j < A[i].size(); ++j)
                if (A[i][j] != 0.0) M.value[k++] = A[i][j];
    }
    // b is passed by value because the solve gets a writable pointer to it. x has one entry per
    // column, which differs from the length of b for rectangular systems.
    std::vector<double> Solve(std::vector<double> b, int* result = nullptr) {
        std::vector<double> x(M.ncol);
        int r = MA_LequSparseSolve(&M, &code, b.data(), x.data());
        if (result) *result = r;
        return x;
    }
};

// Reference solution by Gaussian elimination with row exchanges on copies of A and b. A must be
// regular: a zero pivot is not checked for and would be divided by.
std::vector<double> DenseSolve(Dense A, std::vector<double> b) {
    int n = static_cast<int>(A.size());
    for (int k = 0; k < n; ++k) {
        int p = k;
        for (int i = k + 1; i < n; ++i)
            if (std::fabs(A[i][k]) > std::fabs(A[p][k])) p = i;
        std::swap(A[k], A[p]);
        // The right-hand side follows the row exchange, otherwise its entries would belong to
        // other equations.
        std::swap(b[k], b[p]);
        for (int i = k + 1; i < n; ++i) {
            double m = A[i][k] / A[k][k];
            for (int j = k; j < n; ++j) A[i][j] -= m * A[k][j];
            b[i] -= m * b[k];
        }
    }
    std::vector<double> x(n);
    for (int i = n - 1; i >= 0; --i) {
        double s = b[i];
        for (int j = i + 1; j < n; ++j) s -= A[i][j] * x[j];
        x[i] = s / A[i][i];
    }
    return x;
}

// Largest difference relative to the largest entry of b, so b is the reference. If b is all zero
// the absolute difference is returned.
double RelDiff(const std::vector<double>& a, const std::vector<double>& b) {
    double num = 0, den = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        num = std::max(num, std::fabs(a[i] - b[i]));
        den = std::max(den, std::fabs(b[i]));
    }
    return num / (den > 0 ? den : 1);
}

// Diagonally dominant sparse matrix with random structure, rows and columns permuted.
Dense RandomSystem(std::mt19937& rng, int n, double density, bool permute) {
    std::uniform_real_distribution<double> u(-1.0, 1.0), pick(0.0, 1.0);
    Dense A(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i) {
        double sum = 0;
        for (int j = 0; j < n; ++j)
            if (i != j && pick(rng) < density) {
                A[i][j] = u(rng);
                sum += std::fabs(A[i][j]);
            }
        // Makes the diagonal larger by 1 than the sum of the other magnitudes in its line, which
        // guarantees a regular matrix. Off-diagonal values 0.3 and -0.5 give 1.8 or -1.8.
        A[i][i] = (sum + 1.0) * (u(rng) < 0 ? -1 : 1);
    }
    // Permuting lines and columns independently keeps the matrix regular but moves the large
    // elements off the diagonal, so the generation has to search for its pivots.
    if (permute) {
        std::vector<int> pr(n), pc(n);
        for (int i = 0; i < n; ++i) pr[i] = pc[i] = i;
        std::shuffle(pr.begin(), pr.end(), rng);
        std::shuffle(pc.begin(), pc.end(), rng);
        Dense B(n, std::vector<double>(n));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) B[i][j] = A[pr[i]][pc[j]];
        A = B;
    }
    return A;
}

std::vector<double> Multiply(const Dense& A, const std::vector<double>& x) {
    std::vector<double> y(A.size(), 0.0);
    for (size_t i = 0; i < A.size(); ++i)
        for (size_t j = 0; j < x.size(); ++j) y[i] += A[i][j] * x[j];
    return y;
}

// Number of decomposition triples of each kind: pivots, scalings, updates, fill-ins.
struct TripleCounts {
    int pivots = 0, scalings = 0, updates = 0, fills = 0;
};
// Sorts triples by their last two ints. A third int of -1 marks a pivot if the second is negative,
// else a scaling. From 0 up it is the element an update reads. Below -1 the triple creates a
// fill-in and reads element -k - 2, so {5, 1, -5} fills element 5 using element 3.
TripleCounts CountTriples(const LequSparseCode& c) {
    TripleCounts t;
    for (int i = 0; i < c.decLength; i += 3) {
        int b = c.decCode[i + 1], k = c.decCode[i + 2];
        if (k == -1)
            (b < 0 ? t.pivots : t.scalings)++;
        else
            (k >= 0 ? t.updates : t.fills)++;
    }
    return t;
}

}  // namespace

// With nothing to eliminate, every counter has an exact value: six pivot triples, six scalings in
// the solution and no other operation.
TEST(SparseLU, DiagonalMatrixHasFullRankAndNoFillIn) {
    const int n = 6;
    Dense A(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i) A[i][i] = i + 2.0;
    Sparse s(A);
    ASSERT_EQ(MA_LequSparseCodegen(&s.M, &s.code, nullptr), 0);
    EXPECT_EQ(s.code.rank, n);
    EXPECT_EQ(s.code.nonzeros, n);
    EXPECT_EQ(s.M.nel, n);
    TripleCounts t = CountTriples(s.code);
    EXPECT_EQ(t.pivots, n);
    EXPECT_EQ(t.scalings + t.updates + t.fills, 0);
    EXPECT_EQ(s.code.solLength, 3 * n);  // one scaling per line, no back substitution
    EXPECT_EQ(s.code.forwardLength, 3 * n);
    EXPECT_EQ(s.M.follower, nullptr);
    EXPECT_TRUE(s.M.flags & MA_SPARSE_DECOMPOSED);
    // The right-hand side equals the diagonal 2 to 7, so each unknown is 1.
    std::vector<double> x = s.Solve({2, 3, 4, 5, 6, 7});
    for (int i = 0; i < n; ++i) EXPECT_DOUBLE_EQ(x[i], 1.0);
}

// Pivoting on 1e-20 would multiply the first line by 1e20 and swamp the second: x[1] would come
// out as 1 and x[0] as 0. The true solution is 1 for both, up to rounding.
TEST(SparseLU, TinyLeadingElementIsNeverAPivot) {
    Dense A = {{1e-20, 1.0}, {1.0, 1.0}};
    Sparse s(A);
    ASSERT_EQ(MA_LequSparseCodegen(&s.M, &s.code, nullptr), 0);
    ASSERT_EQ(s.code.rank, 2);
    // Element 0 is the 1e-20, the first in storage order. No pivot triple may name it.
    for (int i = 0; i < s.code.decLength; i += 3)
        if (s.code.decCode[i + 1] < 0 && s.code.decCode[i + 2] == -1) {
            EXPECT_NE(s.code.decCode[i], 0);
        }
    std::vector<double> x = s.Solve({1.0, 2.0});
    EXPECT_LT(RelDiff(x, DenseSolve(A, {1.0, 2.0})), 1e-14);
    EXPECT_NEAR(x[0], 1.0, 1e-15);
    EXPECT_NEAR(x[1], 1.0, 1e-15);
}

TEST(SparseLU, ZeroLineIsReportedAndSolvedInLowerRank) {
    Dense A = {{2, 1, 0}, {0, 0, 0}, {1, 0, 3}};
    Sparse s(A);
    ASSERT_EQ(MA_LequSparseCodegen(&s.M, &s.code, nullptr), 1);
    EXPECT_EQ(s.code.rank, 2);
    EXPECT_EQ(s.code.criticalLine, 1);
    ASSERT_NE(s.code.zeroPositions, nullptr);
    EXPECT_EQ(s.code.zeroPositions[0], 1);
    int r = -1;
    std::vector<double> x = s.Solve({3, 0, 4}, &r);
    EXPECT_EQ(r, 0);
    // Columns 0 and 2 are pivoted on lines 0 and 2; the free unknown is 0.
    int freeColumn = s.code.jsort[2];
    EXPECT_EQ(x[freeColumn], 0.0);
    std::vector<double> Ax = Multiply(A, x);
    EXPECT_NEAR(Ax[0], 3, 1e-14);
    EXPECT_NEAR(Ax[2], 4, 1e-14);
    // The empty line now demands 0 = 1. The solve reports the contradiction as 1, where the
    // consistent right-hand side before gave 0.
    s.Solve({3, 1, 4}, &r);
    EXPECT_EQ(r, 1);
}

TEST(SparseLU, SmallPivotStopsTheReplay) {
    Dense A = {{4, 1}, {1, 3}};
    Sparse s(A);
    ASSERT_EQ(MA_LequSparseCodegen(&s.M, &s.code, nullptr), 0);
    // The first int of the first triple is the position of the first pivot in the value array,
    // which lets the test spoil just that element.
    int firstPivot = s.code.decCode[0];
    // Generation and replay overwrite the values with factors, so the original values go back
    // before each new decomposition.
    s.Refill(A);
    ASSERT_EQ(MA_LequSparseDecomp(&s.M, &s.code), 0);
    s.Refill(A);
    // The value is not zero, but lies below the limit the replay uses with default settings. The
    // replay then returns 1 instead of dividing by it.
    s.M.value[firstPivot] = 5e-5;
    EXPECT_EQ(MA_LequSparseDecomp(&s.M, &s.code), 1);
    // A replay needs the capacity of the fill-ins.
    s.M.nmax = s.code.nonzeros - 1;
    EXPECT_EQ(MA_LequSparseDecomp(&s.M, &s.code), 2);
    // The arrays were allocated for all four positions; the true capacity is put back.
    s.M.nmax = 4;
}

TEST(SparseLU, FullDescriptionAndBadSizesAreRefused) {
    SparseMatrix M{};
    LequSparseCode c{};
    MA_InitSparse(&M);
    MA_LequSparseDefaults(&c);
    ASSERT_EQ(MA_InitFullMatrix(&M, 2, 2), 0);
    // A full description has no column list to work on, and generation and replay refuse it with
    // different codes: 5 here, 3 from the replay.
    EXPECT_EQ(MA_LequSparseCodegen(&M, &c, nullptr), 5);
    EXPECT_EQ(MA_LequSparseDecomp(&M, &c), 3);
    EXPECT_NE(MA_FullMatrixValues(&M), nullptr);
    MA_FreeSparse(&M);
    // After MA_FreeSparse the matrix has no lines or columns, which is a size error and not a
    // singular matrix.
    EXPECT_EQ(MA_LequSparseCodegen(&M, &c, nullptr), 2);
    Sparse s(Dense{{1.0}});
    // One line and column but no element: the size is valid, so the result is 1 for singular.
    s.M.nel = 0;
    EXPECT_EQ(MA_LequSparseCodegen(&s.M, &s.code, nullptr), 1);
    MA_FreeLequSparseCode(&c);
}

TEST(SparseLU, BrokenStructureAbortsWithThreeNotZero) {
    Sparse s(Dense{{1, 2}, {3, 4}});
    // The line now lists column 1 before column 0. Generation relies on ascending columns within a
    // line and must report the break instead of returning a wrong code as success.
    std::swap(s.M.col[0], s.M.col[1]);  // line 0 out of column order
    EXPECT_EQ(MA_LequSparseCodegen(&s.M, &s.code, nullptr), 3);
    EXPECT_EQ(s.M.follower, nullptr);
}

// Each trial goes through the life of a code: generation, replay on the same values, then replay
// on changed values with regeneration as the way out. Sizes run from 5 to 83, with every second
// system permuted.
TEST(SparseLU, RandomSystemsAgreeWithDenseLU) {
    std::mt19937 rng(12345);
    for (int trial = 0; trial < 40; ++trial) {
        const int n = 5 + trial * 2;
        const bool permute = trial % 2 == 1;
        Dense A = RandomSystem(rng, n, 0.15, permute);
        std::uniform_real_distribution<double> u(-1, 1);
        std::vector<double> b(n);
        for (double& v : b) v = u(rng);
        // Small capacity so that the fill-ins make the matrix grow.
        Sparse s(A, trial % 3 == 0 ? 0 : -1);
        ASSERT_EQ(MA_LequSparseCodegen(&s.M, &s.code, nullptr), 0) << trial;
        ASSERT_EQ(s.code.rank, n);
        std::vector<double> fresh = s.Solve(b);
        std::vector<double> ref = DenseSolve(A, b);
        EXPECT_LT(RelDiff(fresh, ref), 1e-12) << "fresh code, trial " << trial;

        // Replay on the same values reproduces the fresh factors bit for bit.
        s.Refill(A);
        // Refill writes only the original elements. The replay creates the fill-ins itself, so
        // their old contents do not matter.
        ASSERT_EQ(MA_LequSparseDecomp(&s.M, &s.code), 0);
        std::vector<double> again = s.Solve(b);
        for (int i = 0; i < n; ++i) EXPECT_EQ(again[i], fresh[i]);

        // Replay on new values of the same structure.
        Dense B = A;
        // Factors between 0.8 and 1.2 keep each nonzero a nonzero, as Refill needs. They can
        // weaken a pivot chosen for the old values, so a refused replay is a valid outcome here.
        for (auto& r : B)
            for (double& v : r)
                if (v != 0.0) v *= 1.0 + 0.2 * u(rng);
        s.Refill(B);
        int d = MA_LequSparseDecomp(&s.M, &s.code);
        if (d == 0) {
            EXPECT_LT(RelDiff(s.Solve(b), DenseSolve(B, b)), 1e-12) << "replay, trial " << trial;
        } else {
            // A degraded pivot: new code from the structure without fill-ins.
            s.Load(B);
            // Load was needed first because M had grown by the fill-ins of the old code. The new
            // pivots are chosen from the values of B.
            ASSERT_EQ(MA_LequSparseCodegen(&s.M, &s.code, nullptr), 0);
            EXPECT_LT(RelDiff(s.Solve(b), DenseSolve(B, b)), 1e-12) << "regenerated, trial " << trial;
        }
    }
}

// Decomposes the values v and solves the right-hand side b once with the compiled
// programs and once with the triples; both must give the same bits.
void ExpectProgramsReplayTheTriples(SparseMatrix& M, LequSparseCode& code, const std::vector<double>& v,
                                    const std::vector<double>& b, const char* what) {
    // Requires compiled programs on entry, otherwise both passes would run the triples and agree
    // without testing anything.
    ASSERT_EQ(code.programsValid, 1) << what;
    std::vector<double> factors[2], x[2];
    int dec[2], sol[2];
    for (int pass = 0; pass < 2; ++pass) {
        // Pass 0 runs with the flag at 1, through the programs, and pass 1 with 0, through the
        // triples. The flag is set back to 1 after the loop for the next caller.
        code.programsValid = 1 - pass;
        // Both passes start from the same values in all positions, fill-ins included, since the
        // previous pass left its factors there.
        std::memcpy(M.value, v.data(), v.size() * sizeof(double));
        dec[pass] = MA_LequSparseDecomp(&M, &code);
        factors[pass].assign(M.value, M.value + v.size());
        std::vector<double> p = b;
        x[pass].assign(M.ncol, 0.0);
        sol[pass] = MA_LequSparseSolve(&M, &code, p.data(), x[pass].data());
    }
    code.programsValid = 1;
    EXPECT_EQ(dec[0], dec[1]) << what;
    EXPECT_EQ(sol[0], sol[1]) << what;
    // memcmp compares bits, so it also sees a difference between 0.0 and -0.0 and accepts equal
    // NaNs, which == would not.
    EXPECT_EQ(std::memcmp(factors[0].data(), factors[1].data(), v.size() * sizeof(double)), 0) << what;
    EXPECT_EQ(std::memcmp(x[0].data(), x[1].data(), x[0].size() * sizeof(double)), 0) << what;
}

// A hand-written code over n lines and `elements` matrix entries (values,
// columns and line starts zeroed, identity orderings): decomposition dec,
// solution sol with `forward` ints in its forward part, the given rank.
void BuildHandWrittenCode(SparseMatrix& M, LequSparseCode& code, int n, int elements, const std::vector<int>& dec,
                          const std::vector<int>& sol, int forward, int rank) {
    // The arrays come from malloc and calloc because the MA_ free functions release them later.
    // Columns and line starts may stay zero: the replay finds elements by their positions in the
    // triples.
    MA_InitSparse(&M);
    MA_LequSparseDefaults(&code);
    M.nlin = M.ncol = n;
    // Capacity and needed size are equal, so the replay does not refuse the matrix as too small.
    M.nel = M.nmax = code.nonzeros = elements;
    M.value = static_cast<double*>(std::calloc(elements, sizeof(double)));
    M.col = static_cast<int*>(std::calloc(elements, sizeof(int)));
    M.startline = static_cast<int*>(std::calloc(n + 1, sizeof(int)));
    code.decCode = static_cast<int*>(std::malloc(dec.size() * sizeof(int)));
    code.solCode = static_cast<int*>(std::malloc(sol.size() * sizeof(int)));
    std::memcpy(code.decCode, dec.data(), dec.size() * sizeof(int));
    std::memcpy(code.solCode, sol.data(), sol.size() * sizeof(int));
    code.decLength = code.decCapacity = static_cast<int>(dec.size());
    code.solLength = code.solCapacity = static_cast<int>(sol.size());
    // Counts ints, not triples: 15 means that the first five triples are the forward part and the
    // rest is back substitution.
    code.forwardLength = forward;
    code.rank = rank;
    code.isort = static_cast<int*>(std::calloc(n + 1, sizeof(int)));
    code.jsort = static_cast<int*>(std::calloc(n + 1, sizeof(int)));
    for (int i = 0; i <= n; ++i) code.isort[i] = code.jsort[i] = i;
}

// Rounds of random positive values and right-hand sides, each replayed both ways.
void ExpectRandomReplaysAgree(SparseMatrix& M, LequSparseCode& code, int elements, int n, int rounds,
                              std::mt19937& rng, const char* what) {
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> v(elements), b(n);
    for (int round = 0; round < rounds; ++round) {
        // Values from 0.5 to 1.5 start no pivot near zero. Should an update still make one small,
        // both ways must stop with the same result.
        for (double& e : v) e = 0.5 + std::fabs(u(rng));
        for (double& e : b) e = u(rng);
        ExpectProgramsReplayTheTriples(M, code, v, b, what);
    }
}

// Compares compiled programs with the triples in two ways: on codes from real generations, a
// quarter of them rank-deficient, and on hand-written codes that decide which shapes may be
// compiled at all.
TEST(SparseLU, CompiledProgramsReplayTheTriplesBitForBit) {
    std::mt19937 rng(4242);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int trial = 0; trial < 16; ++trial) {
        const int n = 4 + 3 * trial;
        Dense A = RandomSystem(rng, n, 0.2, trial % 2 == 0);
        if (trial % 4 == 3)  // rank-deficient: a line twice another
            for (int j = 0; j < n; ++j) A[1][j] = 2.0 * A[0][j];
        Sparse s(A);
        ASSERT_LE(MA_LequSparseCodegen(&s.M, &s.code, nullptr), 1) << trial;
        for (int values = 0; values < 3; ++values) {
            Dense B = A;
            for (auto& r : B)
                for (double& e : r)
                    if (e != 0.0 && values > 0) e *= 1.0 + 0.3 * u(rng);
            s.Load(B);
            // The reloaded structure lacks the fill-ins, so nel is raised to cover them. Load
            // cleared the spare slots and allocated n * n of them, so the positions read next
            // exist and are zero.
            s.M.nel = s.code.nonzeros;
            std::vector<double> v(s.M.value, s.M.value + s.code.nonzeros), b(n);
            for (double& e : b) e = u(rng);
            ExpectProgramsReplayTheTriples(s.M, s.code, v, b, "random system");
        }
    }

    // Hand-written codes: one of the generation's shape, and ones that are not
    // (an operation writing the operand its group shares, or operations outside
    // the order of pivot steps), which keep the triples.
    struct Case {
        const char* what;
        std::vector<int> dec, sol;
        int forward;  // ints of sol in the forward part
        bool compiled;
    } cases[] = {
        {"generation's shape",
         {0, -1, -1, 1, 0, -1, 2, 0, -1, 5, 1, -8, 3, 1, 4, 8, 1, -3, 7, 2, 4, 6, -1, -1, 4, 6, -1},
         {0, 0, -1, 1, 0, 2, 2, 0, 3, 1, 6, -1, 2, 1, 5, 0, 1, 4, 0, 2, 5, 1, 2, 6}, 15, true},
        {"scaling writes the pivot", {0, -1, -1, 0, 0, -1}, {0, 0, -1}, 3, false},
        {"elimination writes its multiplier", {0, -1, -1, 3, 3, 4}, {0, 0, -1}, 3, false},
        {"a fill-in reads what its line updates", {0, -1, -1, 3, 1, 4, 5, 1, -5}, {0, 0, -1}, 3, false},
        {"a line writes an element twice", {0, -1, -1, 3, 1, 4, 3, 1, 6}, {0, 0, -1}, 3, false},
        {"no reciprocal first", {1, 0, -1}, {0, 0, -1}, 3, false},
        {"forward operation writes its line", {0, -1, -1}, {0, 0, -1, 0, 0, 2}, 6, false},
        {"forward operation before a pivot", {0, -1, -1}, {1, 0, 2, 0, 0, -1}, 6, false},
        {"back substitution reads its line", {0, -1, -1}, {0, 0, -1, 0, 0, 4}, 3, false},
        {"multiplication in the back substitution", {0, -1, -1}, {0, 0, -1, 1, 2, -1}, 3, false},
    };
    for (const Case& k : cases) {
        SparseMatrix M{};
        LequSparseCode code{};
        const int n = 3, elements = 9;
        BuildHandWrittenCode(M, code, n, elements, k.dec, k.sol, k.forward, n);
        // A refusal returns 1 and is no error: the triples stay in place and remain the way to
        // replay that code.
        EXPECT_EQ(MA_LequSparseCompile(&code), k.compiled ? 0 : 1) << k.what;
        EXPECT_EQ(code.programsValid, k.compiled ? 1 : 0) << k.what;
        if (k.compiled) ExpectRandomReplaysAgree(M, code, elements, n, 4, rng, k.what);
        MA_FreeSparse(&M);
        MA_FreeLequSparseCode(&code);
        // Freeing must also clear the flag, otherwise a later replay would go through a program
        // that no longer exists.
        EXPECT_EQ(code.programsValid, 0);
        EXPECT_EQ(code.decProgram, nullptr);
    }
}

// The forward solution is replayed line by line: each line gathers the
// subtractions of the pivot lines before it. Hand-written forward parts whose
// order that could break (several subtractions into one line from one and from
// several pivot lines, a line without pivot) must still give the triples' bits;
// one that writes a line after its scaling is left to the triples.
TEST(SparseLU, GatheredForwardSolutionKeepsEveryLinesOrder) {
    std::mt19937 rng(2626);
    struct Case {
        const char* what;
        std::vector<int> sol;
        int forward, rank;
        bool compiled;
    } cases[] = {
        {"two subtractions from one pivot line, one from the next",
         {0, 0, -1, 2, 0, 3, 2, 0, 4, 1, 1, -1, 2, 1, 5, 2, 2, -1, 1, 2, 6, 0, 1, 7, 0, 2, 8}, 18, 3, true},
        {"a line without pivot",
         {0, 0, -1, 1, 0, 3, 2, 0, 4, 1, 4, -1, 2, 1, 5, 0, 1, 6}, 15, 2, true},
        {"a line written after its scaling", {0, 0, -1, 1, 1, -1, 0, 1, 2}, 9, 3, false},
    };
    for (const Case& k : cases) {
        SparseMatrix M{};
        LequSparseCode code{};
        const int n = 3, elements = 9;
        // The decomposition is a single pivot triple, as only the order of the solution is under
        // test.
        BuildHandWrittenCode(M, code, n, elements, {0, -1, -1}, k.sol, k.forward, k.rank);
        EXPECT_EQ(MA_LequSparseCompile(&code), k.compiled ? 0 : 1) << k.what;
        if (k.compiled) ExpectRandomReplaysAgree(M, code, elements, n, 4, rng, k.what);
        MA_FreeSparse(&M);
        MA_FreeLequSparseCode(&code);
    }
}

// Programs are kept with 16-bit entries when every entry fits, with full ones
// otherwise; both replay the triples bit for bit.
TEST(SparseLU, ProgramsNarrowOnlyWhereEveryEntryFits) {
    std::mt19937 rng(6565);
    const int big = 70000;  // elements: the last indices do not fit 16 bits
    struct Case {
        const char* what;
        std::vector<int> dec, sol;
        int forward;
        bool narrow;
    } cases[] = {
        {"small indices", {0, -1, -1, 3, 0, -1, 5, 3, 1, 6, 3, 2},
         {0, 0, -1, 1, 0, 7, 1, 1, -1, 2, 2, -1, 0, 1, 8}, 12, true},
        {"an element beyond 16 bits in the decomposition", {0, -1, -1, big - 1, 0, -1, 5, big - 1, 1, 6, big - 1, 2},
         {0, 0, -1, 1, 0, 7, 1, 1, -1, 2, 2, -1, 0, 1, 8}, 12, false},
        {"an element beyond 16 bits in the solution", {0, -1, -1, 3, 0, -1, 5, 3, 1, 6, 3, 2},
         {0, 0, -1, 1, 0, big - 2, 1, 1, -1, 2, 2, -1, 0, 1, big - 3}, 12, false},
    };
    for (const Case& k : cases) {
        SparseMatrix M{};
        LequSparseCode code{};
        const int n = 3;
        BuildHandWrittenCode(M, code, n, big, k.dec, k.sol, k.forward, n);
        ASSERT_EQ(MA_LequSparseCompile(&code), 0) << k.what;
        // Both programs share one width. A single index such as 69999, above the 16-bit limit of
        // 65535, in either the decomposition or the solution makes both of them full.
        EXPECT_EQ(code.decProgram16 != nullptr && code.solProgram16 != nullptr, k.narrow) << k.what;
        EXPECT_EQ(code.decProgram != nullptr && code.solProgram != nullptr, !k.narrow) << k.what;
        // The replay is run for each width, so the wide programs are also checked on elements near
        // the end of the 70000.
        ExpectRandomReplaysAgree(M, code, big, n, 3, rng, k.what);
        MA_FreeSparse(&M);
        MA_FreeLequSparseCode(&code);
        EXPECT_EQ(code.decProgram16, nullptr);
        EXPECT_EQ(code.solProgram16, nullptr);
    }
}

TEST(SparseLU, RankDeficientSystemsGiveConsistentSolutionsAndKernel) {
    std::mt19937 rng(777);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int trial = 0; trial < 12; ++trial) {
        const int n = 6 + trial;
        Dense A = RandomSystem(rng, n, 0.25, trial % 2 == 0);
        // Make one or two lines combinations of others.
        int deficiency = 1 + trial % 2;
        for (int k = 0; k < deficiency; ++k) {
            int target = (3 * k + trial) % n, a = (target + 1) % n, b = (target + 2) % n;
            for (int j = 0; j < n; ++j) A[target][j] = (k == 0 ? 2.0 : 0.0) * A[a][j] + (k == 0 ? 0.0 : 1.0) * A[b][j];
        }
        // Building b from a known xs makes the system consistent. xs itself cannot be expected
        // back, as the solution is not unique, so A x is compared with b.
        std::vector<double> xs(n);
        for (double& v : xs) v = u(rng);
        std::vector<double> b = Multiply(A, xs);
        Sparse s(A);
        int r = MA_LequSparseCodegen(&s.M, &s.code, nullptr);
        // A dependent line may be found numerically singular (result 1) or
        // only end without pivot (rank below n).
        EXPECT_LE(r, 1);
        ASSERT_LT(s.code.rank, n) << trial;
        int rr = -1;
        std::vector<double> x = s.Solve(b, &rr);
        EXPECT_EQ(rr, 0);
        EXPECT_LT(RelDiff(Multiply(A, x), b), 1e-10) << trial;
        // The columns from position rank on in jsort had no pivot; the solve sets these free
        // unknowns to 0.
        for (int k = s.code.rank; k < n; ++k) EXPECT_EQ(x[s.code.jsort[k]], 0.0);

        SparseMatrix K{};
        MA_InitSparse(&K);
        ASSERT_EQ(MA_LequSparseKernel(&s.M, &s.code, &K, nullptr), 0);
        int d = n - s.code.rank;
        ASSERT_EQ(K.ncol, d);
        ASSERT_EQ(K.nlin, n);
        for (int c = 0; c < d; ++c) {
            // The kernel is stored as full columns of length n, one after the other, so vector c
            // starts at c * n.
            std::vector<double> k(K.value + c * n, K.value + (c + 1) * n);
            std::vector<double> Ak = Multiply(A, k);
            double norm = 0;
            for (double v : k) norm = std::max(norm, std::fabs(v));
            // A kernel vector may have any length, so the bound is taken relative to its largest
            // entry.
            for (double v : Ak) EXPECT_LT(std::fabs(v), 1e-10 * norm) << trial;
            // Each vector has 1 at its own free unknown and 0 at the others. This makes the d
            // vectors independent and so a basis of the kernel.
            for (int f = 0; f < d; ++f) EXPECT_EQ(k[s.code.jsort[s.code.rank + f]], f == c ? 1.0 : 0.0);
        }
        MA_FreeSparse(&K);
    }
}

// Result 3 says that there is no decomposition yet, result 1 that the rank is full and the kernel
// holds nothing but zero. K stays empty in both cases.
TEST(SparseLU, KernelOfFullRankAndUndecomposedMatrices) {
    Sparse s(Dense{{1, 0}, {0, 1}});
    SparseMatrix K{};
    MA_InitSparse(&K);
    EXPECT_EQ(MA_LequSparseKernel(&s.M, &s.code, &K, nullptr), 3);
    ASSERT_EQ(MA_LequSparseCodegen(&s.M, &s.code, nullptr), 0);
    EXPECT_EQ(MA_LequSparseKernel(&s.M, &s.code, &K, nullptr), 1);
    EXPECT_EQ(K.nlin, 0);
    EXPECT_EQ(K.ncol, 0);
}

TEST(SparseLU, OptionsAndMessages) {
    LequSparseCode c{};
    MA_LequSparseDefaults(&c);
    EXPECT_EQ(MA_LequSparseSetOption("egpivsw", nullptr, nullptr), 1);  // nothing selected yet... or no value
    // Options go to the record selected here, not to one passed in the call. The selection
    // outlives this test, so it is cleared before the local c ends.
    MA_LequSparseSetCurrent(&c);
    double v = 0.25;
    int dbg = 3;
    // Integer options take their value from the second argument and floating-point options from
    // the third. A value in the wrong one counts as missing, as the last SparseDebug call shows.
    EXPECT_EQ(MA_LequSparseSetOption("egpivsw", nullptr, &v), 0);
    EXPECT_EQ(c.gener_piv_scope, 0.25);
    // Names must match in full; a leading part of a known name is refused.
    EXPECT_EQ(MA_LequSparseSetOption("egpiv", nullptr, &v), 1);
    EXPECT_EQ(MA_LequSparseSetOption("decomp_piv_scope", nullptr, &v), 0);
    EXPECT_EQ(c.decomp_piv_scope, 0.25);
    EXPECT_EQ(MA_LequSparseSetOption("Piv_abs_tol", nullptr, &v), 1);
    EXPECT_EQ(MA_LequSparseSetOption("SparseDebug", &dbg, nullptr), 0);
    EXPECT_EQ(c.SparseDebug, 3);
    EXPECT_EQ(MA_LequSparseSetOption("SparseDebug", nullptr, &v), 1);
    MA_LequSparseSetCurrent(nullptr);

    struct Case {
        int code;
        const char* text;
        int severity;
    } cases[] = {{0, "", 0},
                 {1, "MA_LequSparseCodegen: matrix singular", 1},
                 {2, "MA_LequSparseCodegen: line or column < 1", 2},
                 {3, "MA_LequSparseCodegen: not enough memory", 2},
                 {4, "MA_LequSparseCodegen: tolerances not suitable", 1},
                 {5, "MA_LequSparseCodegen: no sparse matrix", 2}};
    for (const Case& k : cases) {
        const char* text = "untouched";
        EXPECT_EQ(MA_LequSparseMessage(k.code, &text), k.severity);
        EXPECT_STREQ(text, k.text);
    }
    const char* text = "untouched";
    // An unknown code returns 0 and leaves the text pointer alone, so a caller must give it a
    // value beforehand.
    EXPECT_EQ(MA_LequSparseMessage(9, &text), 0);
    EXPECT_STREQ(text, "untouched");
}

TEST(SparseLU, PrintedReportsHaveTheirFormats) {
    Sparse s(Dense{{1, 0}, {0, 2}});
    ASSERT_EQ(MA_LequSparseCodegen(&s.M, &s.code, nullptr), 0);
    char* buf = nullptr;
    size_t len = 0;
    // The stream writes to memory. Buffer and length are final once it is closed, and the buffer
    // must then be released with free.
    FILE* f = open_memstream(&buf, &len);
    MA_LequSparsePrintStatistics(&s.code, f);
    MA_PrintSparse(&s.M, f);
    std::fclose(f);
    std::string out(buf, len);
    std::free(buf);
    EXPECT_NE(out.find("\n  fill_ins  dec_code_length  sol_code_length  fill_ins_after_dec\n         2                6                6                   2"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\n  sec_nonzero_elements      rank\n                     0         2 \n"), std::string::npos);
    // The critical position is printed for singular matrices; this one has full rank.
    EXPECT_EQ(out.find("critical position"), std::string::npos);
    EXPECT_NE(out.find("line (nlin):  2  column (ncol): 2 elements (nel):  2   nmax: 4 \n decomposed \n"),
              std::string::npos);
}

TEST(SparseLU, MatrixUtilities) {
    Sparse s(Dense{{1, 2, 0}, {0, 3, 0}, {4, 0, 5}});
    EXPECT_EQ(MA_SparseLines(&s.M), 3);
    ASSERT_NE(MA_SparseElement(&s.M, 2, 2), nullptr);
    EXPECT_EQ(*MA_SparseElement(&s.M, 2, 2), 5.0);
    // A position that is not stored gives null, and so does a line outside the matrix, as the next
    // check shows. Callers must test the pointer before reading a value.
    EXPECT_EQ(MA_SparseElement(&s.M, 1, 0), nullptr);
    EXPECT_EQ(MA_SparseElement(&s.M, 3, 0), nullptr);
    double x[3] = {1, 1, 1}, y[3];
    ASSERT_EQ(MA_SparseMatVec(&s.M, x, y), 0);
    EXPECT_EQ(y[0], 3);
    EXPECT_EQ(y[2], 9);

    SparseMatrix T{}, C{}, R{};
    MA_InitSparse(&T);
    MA_InitSparse(&C);
    MA_InitSparse(&R);
    ASSERT_EQ(MA_TransposeSparse(&s.M, &T), 0);
    EXPECT_EQ(*MA_SparseElement(&T, 0, 2), 4.0);
    EXPECT_EQ(*MA_SparseElement(&T, 1, 0), 2.0);
    ASSERT_EQ(MA_CopySparse(&s.M, &C, 20), 0);
    EXPECT_EQ(C.nmax, 22);
    EXPECT_EQ(*MA_SparseElement(&C, 0, 1), 2.0);
    // Builds the block matrix {{x A, -a B}, {a B, x A}} with x = 2, a = 3 and B the transpose of
    // A. The size doubles to 6, and element (0, 5) is -3 * B(0, 2) = -3 * 4 = -12.
    ASSERT_EQ(MA_SparseComplexForm(&R, &s.M, &T, 2.0, 3.0), 0);
    EXPECT_EQ(R.nlin, 6);
    EXPECT_EQ(R.nel, 2 * (s.M.nel + T.nel));
    EXPECT_EQ(*MA_SparseElement(&R, 0, 0), 2.0);   // x * A
    EXPECT_EQ(*MA_SparseElement(&R, 0, 5), -12.0);  // -a * B(0,2)
    EXPECT_EQ(MA_SparseElement(&R, 5, 0), nullptr);
    EXPECT_EQ(*MA_SparseElement(&R, 5, 2), 15.0);  // a * B(2,2)
    EXPECT_EQ(*MA_SparseElement(&R, 5, 3), 8.0);   // x * A(2,0)
    MA_FreeSparse(&T);
    MA_FreeSparse(&C);
    MA_FreeSparse(&R);
}

TEST(SparseLU, RectangularSystemsSolveAndGiveTheirKernel) {
    // Underdetermined: one free unknown; overdetermined: one must-be-zero line.
    Dense wide = {{1, 2, 0}, {0, 1, 3}};
    Sparse w(wide);
    // Result 0 needs a pivot in each line here, not a square matrix. The rank of 2 leaves one of
    // the three columns free, hence one kernel vector.
    ASSERT_EQ(MA_LequSparseCodegen(&w.M, &w.code, nullptr), 0);
    EXPECT_EQ(w.code.rank, 2);
    int r = -1;
    std::vector<double> x = w.Solve({3, 4}, &r);
    EXPECT_EQ(r, 0);
    std::vector<double> b = Multiply(wide, x);
    EXPECT_NEAR(b[0], 3, 1e-14);
    EXPECT_NEAR(b[1], 4, 1e-14);
    SparseMatrix K{};
    MA_InitSparse(&K);
    ASSERT_EQ(MA_LequSparseKernel(&w.M, &w.code, &K, nullptr), 0);
    ASSERT_EQ(K.ncol, 1);
    std::vector<double> k(K.value, K.value + 3);
    for (double v : Multiply(wide, k)) EXPECT_NEAR(v, 0.0, 1e-14);
    // K is emptied so that it can be passed to the second kernel call below.
    MA_FreeSparse(&K);

    Dense tall = {{1, 0}, {0, 2}, {1, 1}};
    Sparse t(tall);
    ASSERT_EQ(MA_LequSparseCodegen(&t.M, &t.code, nullptr), 0);
    EXPECT_EQ(t.code.rank, 2);
    // The third equation is x0 + x1 = 3 and agrees with x = (1, 2) from the first two. It gets no
    // pivot, so it only checks the right-hand side.
    x = t.Solve({1, 4, 3}, &r);
    EXPECT_NEAR(x[0], 1, 1e-14);
    EXPECT_NEAR(x[1], 2, 1e-14);
    // Both columns have a pivot, so there is no free unknown and no kernel, although one line is
    // left over.
    EXPECT_EQ(MA_LequSparseKernel(&t.M, &t.code, &K, nullptr), 1);
}

TEST(SparseLU, DebugReportsAtEveryLevel) {
    std::mt19937 rng(5);
    Dense A = RandomSystem(rng, 8, 0.3, true);
    // Clearing the line makes the matrix singular at every level, so each run passes through the
    // singular report, the generation result 1 and a kernel that is not empty.
    A[3] = std::vector<double>(8, 0.0);  // a structurally empty line
    A[3][0] = 0.0;
    // Levels 1 to 4 select single kinds of report and 5 includes those of the others: 1 names the
    // singular line, 2 marks the end of generation, 4 shows the pivots.
    for (int level = 1; level <= 5; ++level) {
        // No spare capacity, so the reports are also written while fill-ins make the matrix grow.
        Sparse s(A, 0);
        s.code.SparseDebug = level;
        char* buf = nullptr;
        size_t len = 0;
        FILE* f = open_memstream(&buf, &len);
        EXPECT_EQ(MA_LequSparseCodegen(&s.M, &s.code, f), 1);
        SparseMatrix K{};
        MA_InitSparse(&K);
        EXPECT_EQ(MA_LequSparseKernel(&s.M, &s.code, &K, f), 0);
        MA_FreeSparse(&K);
        std::fclose(f);
        const std::string out(buf, len);
        std::free(buf);
        if (level == 1 || level == 5) {
            EXPECT_NE(out.find("structural singular in decomposition step"), std::string::npos) << level;
            EXPECT_NE(out.find("in line:       3  no pivot candidate"), std::string::npos) << level;
        }
        if (level == 4 || level == 5) {
            EXPECT_NE(out.find("pivot is: "), std::string::npos) << level;
        }
        if (level == 2 || level == 5) {
            EXPECT_NE(out.find("\n end of lequsparse_codegen \n\n"), std::string::npos) << level;
        }
        if (level == 5) {
            EXPECT_NE(out.find(" new fill"), std::string::npos);
        }
    }
}
