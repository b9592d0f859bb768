// Release of the table objects: by TerminateModel, and by the driver when an
// instance is freed without being terminated (the sanitizer build finds a leak).
#include <gtest/gtest.h>

#include <set>

#include "model/GearboxModel.h"
#include "model/kit/ModelKit.h"
#include "tables/Table1D.h"
#include "tables/Table2D.h"

namespace {

using namespace gearbox;

// Puts an object of the slot's kind, with inline data, into every slot.
void FillEverySlot(model_kit::ModelInstance& m) {
    static double matrix1[] = {-1, 1, 0, 0, 1, -1};
    static double matrix2[] = {0, 0, 1, 0, 1, 2, 1, 3, 4};
    static const std::int32_t column[] = {2};
    for (const TableObject& o : TableObjects) {
        if (o.dimension == 1)
            m.object(o.slot) = Table1DInit("NoName", "NoName", matrix1, 3, 2, column, 1, 1, 2, 0);
        else
            m.object(o.slot) = Table2DInit("NoName", "NoName", matrix2, 3, 3, 1, 2, 0);
        ASSERT_NE(m.object(o.slot), nullptr);
    }
}

TEST(TerminateModel, ReleasesEverySlotOnceAndLeavesTheLoopIntegers) {
    model_kit::ModelInstance m;
    FillEverySlot(m);
    ASSERT_EQ(m.LiveObjects(), 268);
    EXPECT_EQ(m.Call(&ModelInterface::TerminateModel), 0);
    EXPECT_EQ(m.LiveObjects(), 0);
    for (int k = 269; k <= 292; ++k) EXPECT_EQ(m.iv(k), 6) << k;
    for (int k = 293; k <= 412; ++k) EXPECT_EQ(m.iv(k), 5 - (k - 293) % 5) << k;
    EXPECT_EQ(m.iv(268), 0);
    EXPECT_EQ(m.iv(413), 0);
    // A second call finds nothing to release.
    EXPECT_EQ(m.Call(&ModelInterface::TerminateModel), 0);
    EXPECT_TRUE(m.StoredMessages().empty());
}

TEST(TerminateModel, PassesOverSlotsThatWereNeverBuilt) {
    model_kit::ModelInstance m;
    FillEverySlot(m);
    // Initialisation stopped part-way: some slots never got their object.
    for (int slot : {0, 5, 16, 267}) {
        void* o = m.object(slot);
        if (slot == 0 || slot == 267)
            Table1DClose(static_cast<InterpolationTable1D*>(o));
        else
            Table2DClose(static_cast<InterpolationTable2D*>(o));
        m.object(slot) = nullptr;
    }
    EXPECT_EQ(m.Call(&ModelInterface::TerminateModel), 0);
    EXPECT_EQ(m.LiveObjects(), 0);
}

// The release order covers every slot once: 24 stacks of five 2-D layers,
// 62 further 2-D and 86 1-D objects, each released with its own kind.
TEST(TerminateModel, ReleaseOrderCoversEverySlotWithItsKind) {
    std::set<int> slots;
    int stacks = 0, twoD = 0, oneD = 0;
    int dimension[268] = {};
    for (const TableObject& o : TableObjects) dimension[o.slot] = o.dimension;
    for (const ReleaseStep& s : ReleaseOrder) {
        if (s.kind == ReleaseKind::Stack) {
            ++stacks;
            const TableStack& st = TableStacks[s.index];
            // The k-th stack released uses loop variable 293 - k and layers from 293 + 5(k - 1).
            EXPECT_EQ(st.loopVariable, 293 - stacks);
            EXPECT_EQ(st.firstLayerVariable, 293 + 5 * (stacks - 1));
            for (int slot : st.layerSlot) {
                EXPECT_TRUE(slots.insert(slot).second) << slot;
                EXPECT_EQ(dimension[slot], 2);
            }
        } else {
            EXPECT_TRUE(slots.insert(s.index).second) << s.index;
            EXPECT_EQ(dimension[s.index], s.kind == ReleaseKind::Table1D ? 1 : 2) << s.index;
            (s.kind == ReleaseKind::Table1D ? oneD : twoD) += 1;
        }
    }
    EXPECT_EQ(stacks, 24);
    EXPECT_EQ(twoD, 62);
    EXPECT_EQ(oneD, 86);
    EXPECT_EQ(slots.size(), 268u);
    EXPECT_EQ(*slots.rbegin(), 267);
}

TEST(TerminateModel, FreeingWithoutTerminationReleasesThroughTheDriver) {
    auto* m = new model_kit::ModelInstance();
    FillEverySlot(*m);
    delete m;  // the driver calls the model's release path; a leak fails the sanitizer build
    SUCCEED();
}

}  // namespace
