/*
 * Checks the functions applied to every element of an array, chosen by a code. The result type
 * depends on the function and the source: sign keeps the source type, sine and square root turn
 * integers into reals, and the integer function turns reals into integers. Wrong source types and
 * values outside a function's domain are tested in both assert modes.
 */
#include "runtime/ArrayElementary.h"

#include <cmath>

#include "test_array_fixture.h"

namespace {

using ArrayElementary = ArrayFixture;

TEST_F(ArrayElementary, ResultTypesAndValues) {
  MOX_Array s = ApplyScalarFuncOnArray(rc, mc, Ints({-3, 0, 5}), ScalarFuncSign);
  EXPECT_EQ(s.valueType, ArrayTypeInt);
  EXPECT_EQ(IntValues(s), (IntVec{-1, 0, 1}));
  EXPECT_EQ(RealValues(ApplyScalarFuncOnArray(rc, mc, Reals({-0.5, 0.0}), ScalarFuncSign)), (RealVec{-1.0, 0.0}));
  // The absolute value of INT32_MIN does not fit 32 bits; the element is expected to come back
  // unchanged.
  EXPECT_EQ(IntValues(ApplyScalarFuncOnArray(rc, mc, Ints({-3, 4, INT32_MIN}), ScalarFuncAbs)),
            (IntVec{3, 4, INT32_MIN}));
  EXPECT_EQ(RealValues(ApplyScalarFuncOnArray(rc, mc, Reals({-2.5}), ScalarFuncFabs)), (RealVec{2.5}));
  MOX_Array z = ApplyScalarFuncOnArray(rc, mc, Ints({0}), ScalarFuncSin);
  EXPECT_EQ(z.valueType, ArrayTypeReal);
  EXPECT_EQ(RealValues(z), (RealVec{0.0}));
  // exp(300) is about 1.9e130, so the expected 1e100 pins an upper limit on the result.
  EXPECT_EQ(RealValues(ApplyScalarFuncOnArray(rc, mc, Reals({0.0, 300.0}), ScalarFuncExp)), (RealVec{1.0, 1e100}));
  MOX_Array f = ApplyScalarFuncOnArray(rc, mc, Reals({2.7, -2.3}), ScalarFuncInteger);
  EXPECT_EQ(f.valueType, ArrayTypeInt);
  // Rounds down rather than toward zero: -2.3 becomes -3, where a plain cast would give -2.
  EXPECT_EQ(IntValues(f), (IntVec{2, -3}));
  EXPECT_EQ(IntValues(ApplyScalarFuncOnArray(rc, mc, Ints({4}), ScalarFuncInteger)), (IntVec{4}));
  // Unlike the integer function, the ceiling of a real array stays real.
  EXPECT_EQ(RealValues(ApplyScalarFuncOnArray(rc, mc, Reals({2.1}), ScalarFuncCeil)), (RealVec{3.0}));
  EXPECT_EQ(RealValues(ApplyScalarFuncOnArray(rc, mc, Ints({4}), ScalarFuncSqrt)), (RealVec{2.0}));
  EXPECT_EQ(RealValues(ApplyScalarFuncOnArray(rc, mc, Ints({1}), ScalarFuncAcos)), (RealVec{0.0}));
  EXPECT_EQ(RealValues(ApplyScalarFuncOnArray(rc, mc, Reals({100.0}), ScalarFuncLog10)), (RealVec{2.0}));
  EXPECT_TRUE(Messages().empty());
  const MOX_Array onText = ApplyScalarFuncOnArray(rc, mc, Strs({"a"}), ScalarFuncSin);  // nothing, no report
  EXPECT_EQ(onText.valueType, ArrayTypeString);
  EXPECT_EQ(onText.realValues, nullptr);
  EXPECT_EQ(onText.strValues, nullptr);  // no element storage for a string result
  // Code 19 gives an array of the source type, with no message.
  EXPECT_EQ(ApplyScalarFuncOnArray(rc, mc, Reals({1}), 19).valueType, ArrayTypeReal);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(ArrayElementary, TypeAndDomainReports) {
  // fabs takes reals and abs takes integers, with no conversion between them. NaN must fail the
  // square root check too, so the condition has to be x >= 0: testing for x < 0 would let NaN
  // through. Integer sources face the same domain limits, as 2 does for asin.
  struct Case {
    MOX_Array source;
    int32_t code;
    const char* message;
  } cases[] = {
      {Ints({1}), ScalarFuncFabs, "ApplyScalarFuncOnArray: fabs() needs real values."},
      {Reals({1}), ScalarFuncAbs, "ApplyScalarFuncOnArray: abs() needs int values."},
      {Reals({-1.0}), ScalarFuncSqrt, "ApplyScalarFuncOnArray: sqrt(x) x is not valid (x>=0)."},
      {Reals({std::nan("")}), ScalarFuncSqrt, "ApplyScalarFuncOnArray: sqrt(x) x is not valid (x>=0)."},
      {Ints({2}), ScalarFuncAsin, "ApplyScalarFuncOnArray: asin(x) x is not valid (-1<=x<=1)."},
      {Reals({-1.5}), ScalarFuncAcos, "ApplyScalarFuncOnArray: acos(x) x is not valid (-1<=x<=1)."},
  };
  for (const Case& c : cases) {
    Clear();
    ApplyScalarFuncOnArray(rc, mc, c.source, c.code);
    EXPECT_EQ(LastMessage(), c.message);
    EXPECT_EQ(RaisedBy([&] { ApplyScalarFuncOnArray(rc, mc, c.source, c.code); }), AssertExceptionCode);
  }
  // With asserts off a bad element is skipped and the loop goes on.
  Clear();
  // The middle result is not checked, as no value is promised for a skipped element. The outer two
  // show that the loop passed the bad one.
  MOX_Array r = ApplyScalarFuncOnArray(rc, mc, Reals({4.0, -1.0, 9.0}), ScalarFuncSqrt);
  EXPECT_EQ(r.realValues[0], 2.0);
  EXPECT_EQ(r.realValues[2], 3.0);
}

}  // namespace
