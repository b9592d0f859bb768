// The model-level functions: vector interpolation with its hint and asserts,
// string tests, element reads and the abscissa ranges of 2-D tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "model/GearboxModel.h"
#include "model/kit/ModelKit.h"
#include "tables/Table2D.h"

namespace {

using namespace gearbox;

// A real vector over the given storage.
struct Vector {
    // The array points at this member and at the caller's values. A copied Vector would still
    // point at the dims of the original, and the values must outlive it.
    std::int32_t dims[1];
    MOX_Array array{};
    Vector(double* values, int n) : dims{n} {
        array.nDims = 1;
        array.dims = dims;
        array.realValues = values;
        array.valueType = ArrayTypeReal;
        array.capacity = n;
    }
};

TEST(InterpolateVector, ExampleTableForEveryHint) {
    model_kit::ModelInstance m;
    double xs[] = {1, 2, 3, 4}, ys[] = {10, 20, 30, 40};
    Vector x(xs, 4), y(ys, 4);
    const struct {
        double xi, yi;
        // The ordinates are 10 times the abscissae, so 5 gives 50 and -1 gives -10 by extending
        // the end intervals. Intervals count from 1. An inner breakpoint belongs to the interval
        // it starts, but the last one, 4, stays in interval 3 because there is no fourth.
        int iNew;
    } cases[] = {{2, 20, 2}, {4, 40, 3}, {5, 50, 3}, {0, 0, 1}, {1, 10, 1}, {3, 30, 3}, {2.5, 25, 2}, {-1, -10, 1}};
    // Four entries have intervals 1 to 3, so -3, 0 and 9 are hints out of range. The hint may only
    // change where the search starts, never the value or the interval it ends in.
    for (int hint : {-3, 0, 1, 2, 3, 9}) {
        for (const auto& c : cases) {
            // The -99 is not an expected result, so an output that is left unwritten fails the
            // check.
            double yi = -99;
            std::int32_t iNew = -99;
            InterpolateVector(m.handle(), m.workspace(), &x.array, &y.array, c.xi, hint, &yi, &iNew);
            EXPECT_EQ(yi, c.yi) << "xi " << c.xi << " hint " << hint;
            EXPECT_EQ(iNew, c.iNew) << "xi " << c.xi << " hint " << hint;
        }
    }
    // A NaN input keeps the start interval and interpolates to NaN.
    double yi = 0;
    std::int32_t iNew = 0;
    InterpolateVector(m.handle(), m.workspace(), &x.array, &y.array, std::nan(""), 2, &yi, &iNew);
    EXPECT_EQ(iNew, 2);
    // NaN is not equal to itself, so an equality check could not confirm it.
    EXPECT_TRUE(std::isnan(yi));
}

// Integer breakpoints (the voltage stacks' kind) are read as integers, the
// ordinates of either vector as what they are.
TEST(InterpolateVector, IntegerBreakpointsAreReadAsIntegers) {
    model_kit::ModelInstance m;
    std::int32_t breakpoints[] = {1, 2, 3, 4};
    std::int32_t dims[1] = {4};
    MOX_Array x{};
    x.nDims = 1;
    x.dims = dims;
    // Only intValues is set; realValues stays null from the empty initializer, so reading these
    // breakpoints as reals would go through a null pointer.
    x.intValues = breakpoints;
    x.valueType = ArrayTypeInt;
    x.capacity = 4;
    double ys[] = {10, 20, 30, 40};
    Vector y(ys, 4);
    double yi = -99;
    std::int32_t iNew = -99;
    // 2.5 lies half way through interval 2, which gives 20 + 0.5 * 10 = 25.
    InterpolateVector(m.handle(), m.workspace(), &x, &y.array, 2.5, 1, &yi, &iNew);
    EXPECT_EQ(yi, 25.0);
    EXPECT_EQ(iNew, 2);
    // The vectors change places: 35 is half way from 30 to 40, and the integer ordinates 3 and 4
    // give 3.5. The result must not be cut to an integer.
    InterpolateVector(m.handle(), m.workspace(), &y.array, &x, 35.0, 3, &yi, &iNew);
    EXPECT_EQ(yi, 3.5);
    EXPECT_EQ(iNew, 3);
}

TEST(InterpolateVector, OneEntryGivesItsValue) {
    model_kit::ModelInstance m;
    double xs[] = {5}, ys[] = {7};
    Vector x(xs, 1), y(ys, 1);
    // A single entry has no interval to interpolate or extend, so its ordinate holds for inputs on
    // both sides of it. The interval comes back as 1 although the hint is 4.
    for (double xi : {-1e9, 0.0, 5.0, 1e9}) {
        double yi = 0;
        std::int32_t iNew = 0;
        InterpolateVector(m.handle(), m.workspace(), &x.array, &y.array, xi, 4, &yi, &iNew);
        EXPECT_EQ(yi, 7);
        EXPECT_EQ(iNew, 1);
    }
}

// Without entries nothing is read: with asserts active the call ends in the
// assert, inactive it gives 0 and interval 1.
TEST(InterpolateVector, EmptyVectorsAreNotRead) {
    model_kit::ModelInstance m;
    // The storage is null as well as empty, so a read of even the first entry would be through a
    // null pointer.
    Vector x(nullptr, 0), y(nullptr, 0);
    double yi = -1;
    std::int32_t iNew = -1;
    m.SetAssertsActive(false);
    InterpolateVector(m.handle(), m.workspace(), &x.array, &y.array, 1.0, 1, &yi, &iNew);
    EXPECT_EQ(yi, 0.0);
    EXPECT_EQ(iNew, 1);

    m.SetAssertsActive(true);
    // The assert leaves the function early, so it needs a frame to end in; RunFramed reports that
    // with 1. The outputs are not checked after it.
    EXPECT_EQ(RunFramed(m.handle(), FrameMode::TrapsOn,
                        [&] { InterpolateVector(m.handle(), m.workspace(), &x.array, &y.array, 1.0, 1, &yi, &iNew); }),
              1);
    // The whole list is compared, so a second message would fail the test as well.
    EXPECT_EQ(m.StoredMessages(), (std::vector<std::string>{"Error: In model GEARBOXPLANT\nThe table vectors must have "
                                                            "at least 1 entry.\nHelp: Modelica.Assert"}));
}

TEST(InterpolateVector, EqualAbscissaeFailTheIncreaseAssert) {
    model_kit::ModelInstance m;
    // The first interval runs from 1 to 1 and has width 0. The input 0.5 lies before it, so the
    // interpolation falls into just this interval.
    double xs[] = {1, 1, 2}, ys[] = {0, 1, 2};
    Vector x(xs, 3), y(ys, 3);
    double yi = 0;
    std::int32_t iNew = 0;
    m.SetAssertsActive(true);
    EXPECT_EQ(RunFramed(m.handle(), FrameMode::TrapsOn,
                        [&] { InterpolateVector(m.handle(), m.workspace(), &x.array, &y.array, 0.5, 1, &yi, &iNew); }),
              1);
    EXPECT_EQ(m.StoredMessages(), (std::vector<std::string>{"Error: In model GEARBOXPLANT\nAbscissa table vector "
                                                            "values must be increasing\nHelp: Modelica.Assert"}));
    // Inactive asserts: the division by zero traps in a traps-on frame.
    m.ClearStoredMessages();
    // With the assert silent the same call gets as far as dividing by the width 1 - 1 = 0. The
    // messages were cleared first because the check below compares the complete list.
    m.SetAssertsActive(false);
    EXPECT_EQ(RunFramed(m.handle(), FrameMode::TrapsOn,
                        [&] { InterpolateVector(m.handle(), m.workspace(), &x.array, &y.array, 0.5, 1, &yi, &iNew); }),
              1);
    EXPECT_EQ(m.StoredMessages(),
              (std::vector<std::string>{"Warning: *** Floating Point exception! ***\n*** Divide by zero ***"}));
}

TEST(StringFunctions, EmptinessLengthAndWhiteSpace) {
    model_kit::ModelInstance m;
    const struct {
        const char* text;
        int empty;
    } cases[] = {{"", 1}, {"   ", 1}, {" \t ", 1}, {"  a  ", 0}, {"NoName", 0}};
    for (const auto& c : cases) EXPECT_EQ(StringIsEmpty(m.handle(), m.workspace(), c.text), c.empty) << c.text;
    EXPECT_EQ(StringLength(m.handle(), m.workspace(), "abc"), 3);
    // Positions count from 1: two blanks are skipped, and the result 3 is the position of the "a".
    EXPECT_EQ(SkipWhiteSpace(m.handle(), m.workspace(), "  ab", 1), 3);
}

TEST(ElementReads, FirstAndSecondElement) {
    model_kit::ModelInstance m;
    // All three values differ, so reading a wrong element would show.
    double values[] = {2.5, -4.0, 9.0};
    Vector v(values, 3);
    EXPECT_EQ(FirstElement(m.handle(), m.workspace(), &v.array, 1.0), 2.5);
    EXPECT_EQ(SecondElement(m.handle(), m.workspace(), &v.array, 1.0, 3.0), -4.0);
}

TEST(AbscissaRanges, OfAnInline2DTableInTheStatementMemory) {
    model_kit::ModelInstance m;
    // u1 from 0 to 5 down the first column, u2 from -1 to 1 along the first row.
    double matrix[] = {0, -1, 0, 1, 0, 1, 2, 3, 2.5, 4, 5, 6, 5, 7, 8, 9};
    // The matrix is stored row by row, with an unused 0 in the corner. Its rows are {0, -1, 0, 1},
    // {0, 1, 2, 3}, {2.5, 4, 5, 6} and {5, 7, 8, 9}.
    std::int32_t dims[2] = {4, 4};
    MOX_Array table{};
    table.nDims = 2;
    table.dims = dims;
    table.realValues = matrix;
    table.valueType = ArrayTypeReal;
    table.capacity = 16;
    InterpolationTable2D* t = CreateTable2D(m.handle(), m.workspace(), "NoName", "NoName", &table, 1, 2, 0);
    ASSERT_NE(t, nullptr);
    // The result is a vector of two: the end of u1 first, then the end of u2. Only realValues is
    // set, so the other value pointers must be null.
    const MOX_Array max = Table2DAbscissaMax(m.handle(), m.workspace(), t);
    EXPECT_EQ(max.nDims, 1);
    EXPECT_EQ(max.dims[0], 2);
    EXPECT_EQ(max.valueType, ArrayTypeReal);
    EXPECT_EQ(max.realValues[0], 5.0);
    EXPECT_EQ(max.realValues[1], 1.0);
    EXPECT_EQ(max.intValues, nullptr);
    EXPECT_EQ(max.strValues, nullptr);
    const MOX_Array min = Table2DAbscissaMin(m.handle(), m.workspace(), t);
    EXPECT_EQ(min.realValues[0], 0.0);
    EXPECT_EQ(min.realValues[1], -1.0);
    // (2.5, 0) is a grid point: the row of 2.5 and the column of 0 meet at 5.
    EXPECT_EQ(Table2DValue(m.handle(), m.workspace(), t, 2.5, 0.0), 5.0);
    DestroyTable2D(m.handle(), m.workspace(), t);
    // The reset comes last because the range vectors lie in this memory and must not be read after
    // it.
    MemResetContext(&m.workspace()->statementMemory);
}

}  // namespace
