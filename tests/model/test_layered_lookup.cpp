// The three-input table stacks over the affine data set, where every layer is
// c + k + 0.5 a + 0.25 b with k the layer number, so every value is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "TableFileSet.h"
#include "model/GearboxModel.h"
#include "model/ModelData.h"
#include "model/kit/ModelKit.h"

namespace {

using model_kit::ModelInstance;

// Sorts a local copy of the names and counts from 1, so the first file in the alphabet gives 1. A
// name that is not listed gives the number of files plus 1, not an error.
double FilePosition(const std::string& file) {
    std::vector<std::string> names = table_files::TableFileSet::Files();
    std::sort(names.begin(), names.end());
    return static_cast<double>(std::find(names.begin(), names.end(), file) - names.begin() + 1);
}

// Layers count from 1. At a = 120 and b = -40 the slopes add 60 - 10 = 50, so layer k is the
// file's position + k + 50.
double AffineLayer(const gearbox::LayeredStack& stack, int layer, double a, double b) {
    return FilePosition(stack.fileName) + layer + 0.5 * a + 0.25 * b;
}

class LayeredLookup : public ::testing::Test {
protected:
    void SetUp() override {
        // The order matters: the profile names the files that the table objects are built from. A
        // failed build ends SetUp, and the test body is then skipped.
        m.LoadProfile(model_kit::Profile::Affine);
        ASSERT_EQ(m.BuildTableObjects(), 0);
        m.SetStackBreakpoints();
    }
    // ViscosityStackValue gets only the layer choice as an argument. The viscosity itself goes in
    // through u(12), so both must come from the same number. The result is also expected, bit for
    // bit, in the stack's result variable.
    double Value(const gearbox::LayeredStack& stack, double viscosity, double a, double b) {
        m.u(12) = viscosity;
        double r = 0.0;
        EXPECT_EQ(gearbox::RunFramed(m.handle(), gearbox::FrameMode::TrapsOn, [&] {
                      r = gearbox::ViscosityStackValue(m.handle(), m.workspace(), stack, a, b,
                                                       gearbox::ViscosityLayerOf(viscosity));
                  }),
                  0);
        EXPECT_EQ(m.v(stack.resultVariable), r);
        return r;
    }
    ModelInstance m;
};

// The slots agree with the construction layout, which lists the same stacks
// by file with "tab1" first.
TEST_F(LayeredLookup, SlotsAreTheFilesLayersFromTab5) {
    int viscosityStacks = 0;
    std::vector<int> variables;
    for (const gearbox::LayeredStack& stack : gearbox::LayeredStacks) {
        const gearbox::TableStack* built = nullptr;
        for (const gearbox::TableStack& t : gearbox::TableStacks)
            if (std::strcmp(t.fileName, stack.fileName) == 0) built = &t;
        ASSERT_NE(built, nullptr) << stack.fileName;
        // The two orders are reversed: slot[0] is layerSlot[4], the object of "tab5".
        for (int i = 0; i < 5; ++i) EXPECT_EQ(stack.slot[i], built->layerSlot[4 - i]) << stack.fileName;
        // Six variables per stack are collected: five consecutive layers and the result. After
        // sorting, a variable used twice would stand next to itself.
        for (int k = 0; k < 5; ++k) variables.push_back(stack.firstLayerVariable + k);
        variables.push_back(stack.resultVariable);
        // Arrays 8 to 29 give 29 - 8 + 1 = 22 viscosity stacks; each match adds 1.
        viscosityStacks += stack.arrayVariable >= 8 && stack.arrayVariable <= 29;
    }
    EXPECT_EQ(viscosityStacks, 22);
    std::sort(variables.begin(), variables.end());
    EXPECT_EQ(std::adjacent_find(variables.begin(), variables.end()), variables.end());
}

TEST_F(LayeredLookup, ViscositySelectsLayerOrInterpolates) {
    const gearbox::LayeredStack& s4 = gearbox::LayeredStacks[gearbox::StackS4];
    const double a = 120.0, b = -40.0;
    struct Case {
        double viscosity;
        // A viscosity on a breakpoint gives that breakpoint's layer. 1e-06 and 1e-04 lie outside
        // the breakpoints and are held at layers 1 and 5.
        double layer;
    } cases[] = {{1e-06, 1}, {8.5e-06, 1}, {1.78e-05, 3}, {3.4e-05, 4}, {7.81e-05, 5}, {1e-04, 5}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Value(s4, c.viscosity, a, b), AffineLayer(s4, static_cast<int>(c.layer), a, b)) << c.viscosity;
    // Layers and array elements hold every layer, lowest variable first.
    for (int k = 1; k <= 5; ++k) {
        // The cases above share a and b, so these values do not depend on which case wrote them
        // last. The layers count from 1, the array elements from 0.
        EXPECT_EQ(m.v(s4.firstLayerVariable + k - 1), AffineLayer(s4, k, a, b)) << k;
        EXPECT_EQ(m.A(s4.arrayVariable).realValues[k - 1], AffineLayer(s4, k, a, b)) << k;
    }
    // Half way between layers 1 and 2.
    EXPECT_DOUBLE_EQ(Value(s4, (8.5e-06 + 1.06e-05) / 2, a, b), AffineLayer(s4, 1, a, b) + 0.5);
    // The last breakpoint itself already belongs to Last, while a value just below it still
    // interpolates.
    EXPECT_EQ(gearbox::ViscosityLayerOf(8.4999e-06), gearbox::StackLayer::First);
    EXPECT_EQ(gearbox::ViscosityLayerOf(7.8099e-05), gearbox::StackLayer::Interpolated);
    EXPECT_EQ(gearbox::ViscosityLayerOf(7.81e-05), gearbox::StackLayer::Last);
}

// The loss maps over the voltage: no range test, the end intervals extended.
TEST_F(LayeredLookup, VoltageStackInterpolatesLayersLookedUpBefore) {
    const gearbox::LayeredStack& motor = gearbox::LayeredStacks[gearbox::StackMotorLoss];
    EXPECT_STREQ(motor.fileName, "Motor_LossMap.txt");
    const double a = 30.0, b = 2000.0;
    struct Case {
        double voltage;
        // With breakpoints 100, 300, 350, 400 and 600 V, 325 V gives 1 + 25/50 = 1.5. Beyond the
        // ends the slope continues: 50 V gives -50/200 = -0.25 and 700 V gives 4 + 100/200 = 4.5.
        double expected;  // above layer 1
    } cases[] = {{350, 2}, {100, 0}, {600, 4}, {50, -0.25}, {700, 4.5}, {325, 1.5}};
    for (const Case& c : cases) {
        double r = 0.0;
        ASSERT_EQ(gearbox::RunFramed(m.handle(), gearbox::FrameMode::TrapsOn, [&] {
                      // The layers must be looked up first, because VoltageStackValue is given the
                      // voltage but neither a nor b.
                      gearbox::LookUpStackLayers(m.handle(), m.workspace(), motor, a, b);
                      r = gearbox::VoltageStackValue(m.handle(), m.workspace(), motor, c.voltage);
                  }),
                  0);
        m.Call([](PartitionHandle*, ModelWorkspace*) { return 0; });  // the driver's call-memory reset
        EXPECT_DOUBLE_EQ(r, AffineLayer(motor, 1, a, b) + c.expected) << c.voltage;
        EXPECT_EQ(m.v(5), r);
    }
}

}  // namespace
