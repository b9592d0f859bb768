// Jacobian column groups, the sparse structure they build and the column map.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "integrator/JacobianColumnGroups.h"

namespace {

// Checks that columns sharing a pattern row land in different Jacobian groups, and that the sparse
// structure built alongside has the expected layout. A test supplies a row-major dependency
// pattern, and Built turns it into a solver record plus groups, both of which it owns and frees on
// destruction. The record must exist before BuildColumnGroups fills it. The tests then read the
// flat arrays directly or through Group, and some pass the result to ExpectGroupsIndependent.
struct Built {
    CVSparseMemory* rec = nullptr;
    JacobianColumnGroups g{};
    int count = -1;
    int n;
    explicit Built(const std::vector<unsigned char>& pattern, int n_) : n(n_) {
        EXPECT_EQ(CreateSparseSolverRecord(&rec, n), 0);
        EXPECT_EQ(BuildColumnGroups(rec, &g, pattern.data(), n, &count), 0);
    }
    ~Built() {
        FreeJacobianColumnGroups(&g);
        FreeSparseSolverRecord(&rec);
    }
    // groupMembers is a flat array with a stride of n per group, and only the first groupSizes[k]
    // entries of a row are valid. The stored order is kept, so comparisons against a literal
    // vector also pin the order of assignment.
    std::vector<int> Group(int k) const {
        return std::vector<int>(g.groupMembers + k * n, g.groupMembers + k * n + g.groupSizes[k]);
    }
};

std::vector<unsigned char> Pattern(int n, bool (*dep)(int, int)) {
    std::vector<unsigned char> p(n * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) p[i * n + j] = dep(i, j);
    return p;
}

// Members of one group never share a pattern row.
void ExpectGroupsIndependent(const Built& b, const std::vector<unsigned char>& p) {
    int n = b.n, total = 0;
    for (int k = 0; k < b.g.groupCount; ++k) {
        std::vector<int> members = b.Group(k);
        total += static_cast<int>(members.size());
        for (int row = 0; row < n; ++row) {
            int hits = 0;
            for (int c : members) hits += p[row * n + c] != 0;
            EXPECT_LE(hits, 1) << "group " << k << " row " << row;
        }
        for (int c : members) EXPECT_EQ(b.g.groupOfColumn[c], k);
    }
    // A column listed in two groups would already fail the groupOfColumn check for one of them;
    // the total catches columns left out.
    EXPECT_EQ(total, n);
}

}  // namespace

TEST(ColumnGroups, FullDiagonalAndTridiagonalPatterns) {
    const int n = 5;
    auto full = Pattern(n, [](int, int) { return true; });
    Built f(full, n);
    EXPECT_EQ(f.count, n);
    for (int k = 0; k < n; ++k) EXPECT_EQ(f.Group(k), std::vector<int>{k});
    EXPECT_EQ(f.g.nonzeroCount, n * n);
    EXPECT_EQ(f.rec->addedDiagCount, 0);

    // No two columns share a row here, so a single group holds them all, in descending order.
    auto diag = Pattern(n, [](int i, int j) { return i == j; });
    Built d(diag, n);
    EXPECT_EQ(d.count, 1);
    EXPECT_EQ(d.Group(0), (std::vector<int>{4, 3, 2, 1, 0}));

    // Columns at most 2 apart share a row: 0 and 2 meet in row 1. Columns 0, 1 and 2 therefore
    // need three groups, while 0 and 3 may share one.
    auto tri = Pattern(n, [](int i, int j) { return i - j <= 1 && j - i <= 1; });
    Built t(tri, n);
    ASSERT_EQ(t.count, 3);
    EXPECT_EQ(t.Group(0), (std::vector<int>{3, 0}));
    EXPECT_EQ(t.Group(1), (std::vector<int>{1, 4}));
    EXPECT_EQ(t.Group(2), (std::vector<int>{2}));
    ExpectGroupsIndependent(t, tri);
}

TEST(ColumnGroups, SingleStateGivesOneElementAndOneGroup) {
    Built b({1}, 1);
    EXPECT_EQ(b.count, 1);
    EXPECT_EQ(b.rec->M.nel, 1);
    EXPECT_EQ(b.Group(0), std::vector<int>{0});
}

TEST(ColumnGroups, MissingDiagonalIsAddedToStructureOnly) {
    // Derivative 1 does not read state 1; derivative 0 reads 0 and 1; 2 reads 0 and 2.
    const int n = 3;
    std::vector<unsigned char> p = {1, 1, 0,  //
                                    1, 0, 0,  //
                                    1, 0, 1};
    Built b(p, n);
    const SparseMatrix& M = b.rec->M;
    EXPECT_EQ(M.nlin, n);
    EXPECT_EQ(M.nmax, n * n);
    // Five pattern elements plus the added diagonal (1,1); nonzeroCount includes it too.
    EXPECT_EQ(M.nel, 6);
    EXPECT_EQ(b.g.nonzeroCount, 6);
    EXPECT_EQ(std::vector<int>(M.startline, M.startline + n + 1), (std::vector<int>{0, 2, 4, 6}));
    EXPECT_EQ(std::vector<int>(M.col, M.col + 6), (std::vector<int>{0, 1, 0, 1, 0, 2}));
    ASSERT_EQ(b.rec->addedDiagCount, 1);
    // Row 1 starts at position 2 with column 0, so its added diagonal sits at position 3.
    EXPECT_EQ(b.rec->addedDiagPos[0], 3);
    EXPECT_EQ(std::vector<int>(b.rec->diagPos, b.rec->diagPos + n), (std::vector<int>{0, 3, 5}));
    // Column 1's rows list only the pattern row 0, not the added diagonal.
    EXPECT_EQ(b.g.columnRowCounts[1], 1);
    EXPECT_EQ(b.g.columnRows[1 * n + 0], 0);
    EXPECT_EQ(b.g.columnRowCounts[0], 3);
    ExpectGroupsIndependent(b, p);

    // The column map lists pattern elements by column in row order; the added
    // diagonal leaves column 1's last slot unfilled.
    ASSERT_EQ(CVSparseBuildColumnMap(b.rec), 0);
    // The column starts do count the added diagonal: column 1 owns slots 3 and 4, but only slot 3
    // is filled, which is why map[4] is not checked.
    EXPECT_EQ(std::vector<int>(b.rec->colstart, b.rec->colstart + n + 1), (std::vector<int>{0, 3, 5, 6}));
    EXPECT_EQ(b.rec->map[0], 0);
    EXPECT_EQ(b.rec->map[1], 2);
    EXPECT_EQ(b.rec->map[2], 4);
    EXPECT_EQ(b.rec->map[3], 1);
    EXPECT_EQ(b.rec->map[5], 5);
    CVSparseCopyStructure(b.rec);
    EXPECT_EQ(b.rec->savedJacobian.nel, 6);
    EXPECT_EQ(b.rec->savedJacobian.nmax, n * n);
    EXPECT_EQ(std::memcmp(b.rec->savedJacobian.col, M.col, 6 * sizeof(int)), 0);
}

TEST(ColumnGroups, BandedPatternNeedsFarFewerGroupsThanColumns) {
    const int n = 200;
    auto band = Pattern(n, [](int i, int j) { return i - j <= 2 && j - i <= 2; });
    Built b(band, n);
    // Columns up to 4 apart conflict, so a column has at most 8 conflicting neighbours and a
    // first-fit assignment needs no more than 9 groups.
    EXPECT_LE(b.count, 9);
    ExpectGroupsIndependent(b, band);
    // Column rows are increasing.
    for (int c = 0; c < n; ++c)
        for (int k = 1; k < b.g.columnRowCounts[c]; ++k)
            EXPECT_LT(b.g.columnRows[c * n + k - 1], b.g.columnRows[c * n + k]);
}
