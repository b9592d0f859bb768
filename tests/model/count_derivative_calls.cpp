// How often one ComputeDerivatives call reaches the table functions, the
// driver's zero crossings, the stack interpolation and the statement-memory
// reset. The program is linked with --wrap for these functions, so the
// counts are taken where the model calls them.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <vector>

#include "DerivativeFixture.h"

struct InterpolationTable1D;
struct InterpolationTable2D;

namespace {

std::atomic<bool> counting{false};
std::atomic<int> table2D{0}, table1D{0}, crossings{0}, interpolations{0}, statementResets{0};
MemoryContext* statementMemory = nullptr;
// Single-threaded use: the order of the crossings and the objects looked up.
std::vector<int> crossingOrder;
std::map<const void*, int> lookUps;

}  // namespace

extern "C" {
double __real__Z15Table2DGetValueP20InterpolationTable2Ddd(InterpolationTable2D*, double, double);
double __real__Z15Table1DGetValueP20InterpolationTable1Did(InterpolationTable1D*, int, double);
void __real__Z12ZeroCrossingddiP17PartitionInstance(double, double, int, PartitionInstance*);
void __real__Z15MemResetContextP13MemoryContext(MemoryContext*);
void __real__ZN7gearbox17InterpolateVectorEP15PartitionHandleP14ModelWorkspacePK9MOX_ArrayS6_diPdPi(
    PartitionHandle*, ModelWorkspace*, const MOX_Array*, const MOX_Array*, double, int, double*, int*);

double __wrap__Z15Table2DGetValueP20InterpolationTable2Ddd(InterpolationTable2D* t, double a, double b) {
    if (counting) {
        ++table2D;
        ++lookUps[t];
    }
    return __real__Z15Table2DGetValueP20InterpolationTable2Ddd(t, a, b);
}
double __wrap__Z15Table1DGetValueP20InterpolationTable1Did(InterpolationTable1D* t, int c, double a) {
    if (counting) {
        ++table1D;
        ++lookUps[t];
    }
    return __real__Z15Table1DGetValueP20InterpolationTable1Did(t, c, a);
}
void __wrap__Z12ZeroCrossingddiP17PartitionInstance(double a, double b, int i, PartitionInstance* p) {
    if (counting) {
        ++crossings;
        crossingOrder.push_back(i);
    }
    __real__Z12ZeroCrossingddiP17PartitionInstance(a, b, i, p);
}
void __wrap__Z15MemResetContextP13MemoryContext(MemoryContext* c) {
    if (counting && c == statementMemory) ++statementResets;
    __real__Z15MemResetContextP13MemoryContext(c);
}
void __wrap__ZN7gearbox17InterpolateVectorEP15PartitionHandleP14ModelWorkspacePK9MOX_ArrayS6_diPdPi(
    PartitionHandle* h, ModelWorkspace* w, const MOX_Array* x, const MOX_Array* y, double xi, int i, double* yi,
    int* iNew) {
    if (counting) ++interpolations;
    __real__ZN7gearbox17InterpolateVectorEP15PartitionHandleP14ModelWorkspacePK9MOX_ArrayS6_diPdPi(h, w, x, y, xi, i,
                                                                                                   yi, iNew);
}
}

namespace {

class DerivativeCallCounts : public derivative_kit::DerivativeTest {
protected:
    void Count() {
        for (auto* c : {&table2D, &table1D, &crossings, &interpolations, &statementResets}) *c = 0;
        statementMemory = &m.workspace()->statementMemory;
        crossingOrder.clear();
        lookUps.clear();
        counting = true;
        const std::int32_t r = m.slots().ComputeDerivatives(m.handle(), m.workspace());
        counting = false;
        ASSERT_EQ(r, 0);
    }
};

TEST_F(DerivativeCallCounts, OneCallReachesEachFunctionItsNumberOfTimes) {
    Prepare(model_kit::Profile::Plausible);
    struct Case {
        double viscosity, clutch;
        int crossings, interpolations;
    } cases[] = {
        // between the breakpoints, clutch limits inactive: one skip (crossing 2)
        {3e-05, 200, 51, 22},
        // below: crossing 1 skipped; above the clutch limit: 50 and 48 skipped
        {1e-06, 600, 49, 0},
        {1e-04, -5, 52, 0},
    };
    for (const Case& c : cases) {
        m.u(12) = c.viscosity;
        m.u(2) = m.u(3) = c.clutch;
        m.x(2) = 30.0;  // an even shaft turning: its meshes' lower speed crossings evaluated
        Count();
        EXPECT_EQ(table2D, 182) << c.viscosity;
        EXPECT_EQ(table1D, 86) << c.viscosity;
        EXPECT_EQ(statementResets, 294) << c.viscosity;
        EXPECT_EQ(interpolations, c.interpolations) << c.viscosity;
        EXPECT_LE(crossings, 52);
        EXPECT_EQ(crossings, c.crossings) << c.viscosity;
    }
}

// With no crossing skipped: the order in which the relations are evaluated,
// and every one of the 268 table objects looked up exactly once.
TEST_F(DerivativeCallCounts, CrossingOrderAndEveryTableObjectOnce) {
    Prepare(model_kit::Profile::Plausible);
    m.u(12) = 1e-04;
    m.u(2) = m.u(3) = -5;
    Count();
    const std::vector<int> order = {51, 49, 50, 47, 48, 0,  1,  2,  31, 32, 27, 28, 23, 24, 19, 20, 15, 16,
                                    11, 12, 7,  8,  3,  4,  43, 44, 35, 36, 39, 40, 41, 42, 33, 34, 29, 30,
                                    25, 26, 21, 22, 45, 46, 17, 18, 13, 14, 9,  10, 5,  6,  37, 38};
    EXPECT_EQ(crossingOrder, order);
    EXPECT_EQ(lookUps.size(), 268u);
    for (int slot = 0; slot < 268; ++slot) EXPECT_EQ(lookUps[m.object(slot)], 1) << "slot " << slot;
}

}  // namespace
