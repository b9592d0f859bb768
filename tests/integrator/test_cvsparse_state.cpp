// State image of the sparse solver: exact size, round trip, rejection of
// images whose indices do not fit the record.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "integrator/CVSparseState.h"
#include "integrator/JacobianColumnGroups.h"

namespace {

// A solver record with a tridiagonal structure, values and generated code.
struct Record {
    CVSparseMemory* s = nullptr;
    JacobianColumnGroups g{};
    explicit Record(int n, bool generate = true) {
        EXPECT_EQ(CreateSparseSolverRecord(&s, n), 0);
        std::vector<unsigned char> p(n * n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) p[i * n + j] = (i - j <= 1 && j - i <= 1 && !(i == 1 && j == 1));
        int count = 0;
        EXPECT_EQ(BuildColumnGroups(s, &g, p.data(), n, &count), 0);
        EXPECT_EQ(CVSparseBuildColumnMap(s), 0);
        CVSparseCopyStructure(s);
        for (int e = 0; e < s->M.nel; ++e) s->M.value[e] = s->savedJacobian.value[e] = 1.0 + 0.1 * e;
        for (int i = 0; i < n; ++i) s->M.value[s->diagPos[i]] += 4.0;
        if (generate) {
            EXPECT_EQ(MA_LequSparseCodegen(&s->M, &s->code, nullptr), 0);
        }
        s->NumCodeGen = generate;
        s->NumRhsEvals = 17;
        s->x[0] = 0.5;
    }
    ~Record() {
        FreeJacobianColumnGroups(&g);
        FreeSparseSolverRecord(&s);
    }
    std::vector<char> Image() const {
        std::vector<char> image(CVSparseStateSize(s) + 16, 'x');
        char* c = image.data();
        EXPECT_EQ(CVSparseWriteState(s, &c), 0);
        EXPECT_EQ(c - image.data(), CVSparseStateSize(s)) << "size is exact";
        image.resize(c - image.data());
        return image;
    }
};

// Byte offset of the decomposition code inside an image of a record.
long CodeOffset(const CVSparseMemory* s) {
    auto matrix = [](const SparseMatrix& M) { return 16 + 12L * M.nel + 4L * (M.ncol + 1); };
    return 4 + matrix(s->M) + matrix(s->savedJacobian);
}

}  // namespace

TEST(CVSparseState, RoundTripIsExactAndRepeatable) {
    for (bool generate : {false, true}) {
        Record a(6, generate), b(6, false);
        std::vector<char> image = a.Image();
        const char* c = image.data();
        ASSERT_EQ(CVSparseReadState(b.s, &c, image.size()), 0);
        EXPECT_EQ(c - image.data(), static_cast<long>(image.size()));
        EXPECT_EQ(b.Image(), image);
        EXPECT_EQ(b.s->NumRhsEvals, 17);
        EXPECT_EQ(b.s->code.rank, generate ? 6 : 0);
        // The restored code replays and solves like the original, through its programs.
        EXPECT_EQ(b.s->code.programsValid, generate ? 1 : 0);
        if (generate) {
            for (int e = 0; e < a.s->savedJacobian.nel; ++e) a.s->M.value[e] = b.s->M.value[e] = 2.0 + e;
            ASSERT_EQ(MA_LequSparseDecomp(&a.s->M, &a.s->code), 0);
            ASSERT_EQ(MA_LequSparseDecomp(&b.s->M, &b.s->code), 0);
            double p1[6] = {1, 2, 3, 4, 5, 6}, p2[6] = {1, 2, 3, 4, 5, 6}, x1[6], x2[6];
            MA_LequSparseSolve(&a.s->M, &a.s->code, p1, x1);
            MA_LequSparseSolve(&b.s->M, &b.s->code, p2, x2);
            EXPECT_EQ(std::memcmp(x1, x2, sizeof x1), 0);
        }
    }
}

TEST(CVSparseState, ImagesThatDoNotFitAreRejectedUnread) {
    Record a(6);
    const std::vector<char> good = a.Image();
    const long code = CodeOffset(a.s);
    auto setInt = [](std::vector<char>& im, long at, int v) { std::memcpy(im.data() + at, &v, 4); };
    const int decLength = a.s->code.decLength;
    struct Case {
        const char* what;
        long at;
        int value;
    } cases[] = {
        {"dimension", 0, 7},
        {"element count of M", 4 + 12, 6 * 6 + 1},
        {"rank", code + 16, 7},
        {"nonzeros", code + 12, 6 * 6 + 1},
        {"odd decomposition length", code, decLength - 1},
        {"decomposition value position", code + 20, 36},
        {"negative position", code + 20, -5},
        {"solution line", code + 20 + 4L * decLength, 6},
    };
    for (const Case& k : cases) {
        Record b(6, false);
        std::vector<char> before = b.Image();
        std::vector<char> bad = good;
        setInt(bad, k.at, k.value);
        const char* c = bad.data();
        EXPECT_EQ(CVSparseReadState(b.s, &c, bad.size()), -1) << k.what;
        EXPECT_EQ(c, bad.data()) << k.what;
        EXPECT_EQ(b.Image(), before) << k.what << ": record unchanged";
    }
    // A map entry outside the matrix.
    Record b(6, false);
    std::vector<char> bad = good;
    // The map is followed by colstart, diagPos, addedDiagPos and seven counters.
    const long map = CVSparseStateSize(a.s) - (4L * 36 + 4L * 7 + 8L * 6 + 28);
    setInt(bad, map + 8, 36);
    const char* c = bad.data();
    EXPECT_EQ(CVSparseReadState(b.s, &c, bad.size()), -1);
    // Column starts and a map of another structure, each within the matrix:
    // the Jacobian of this record would index the map past its end, or write
    // through positions of another structure.
    for (const auto& [offset, value] : {std::pair<long, int>{4L * 36 + 20, 36}, {4L * 36 + 24, 36}, {4, 35}}) {
        bad = good;
        setInt(bad, map + offset, value);
        if (offset == 4L * 36 + 20) setInt(bad, map + 4L * 36 + 24, 36);
        c = bad.data();
        EXPECT_EQ(CVSparseReadState(b.s, &c, bad.size()), -1) << offset;
    }
    // A short image.
    c = good.data();
    EXPECT_EQ(CVSparseReadState(b.s, &c, good.size() - 1), -1);
    EXPECT_EQ(CVSparseReadState(b.s, &c, good.size()), 0);
}
