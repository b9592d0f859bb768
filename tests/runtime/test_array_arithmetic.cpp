/*
 * Checks elementwise operations between two arrays and operations between an array and a scalar,
 * by result type, shape, values and stored messages. The fixture records failed checks and lets
 * the call return, so both the message and the fallback result can be inspected. RaisedBy then
 * repeats a failing call with asserts active and expects AssertExceptionCode. Operands come from
 * the fixture's memory context, which TearDown releases, so the tests free nothing. Real results
 * are compared exactly, without a tolerance.
 */
#include "runtime/ArrayArithmetic.h"

#include <cmath>

#include "test_array_fixture.h"

namespace {

using ArrayArithmetic = ArrayFixture;

TEST_F(ArrayArithmetic, BinaryOperators) {
  MOX_Array r = ArrayAdd(rc, mc, Ints({1, 2}), Ints({3, 4}));
  EXPECT_EQ(r.valueType, ArrayTypeInt);
  EXPECT_EQ(IntValues(r), (IntVec{4, 6}));
  // One real operand makes the result real: 1 + 0.5 = 1.5. RealValues returns an empty vector when
  // there is no real storage, so this also pins the type.
  r = ArrayAdd(rc, mc, Ints({1, 2}), Reals({0.5, 0.5}));
  EXPECT_EQ(RealValues(r), (RealVec{1.5, 2.5}));
  EXPECT_EQ(RealValues(ArraySubtract(rc, mc, Reals({1.5}), Ints({1}))), (RealVec{0.5}));
  // Integer division truncates toward zero: -7 / 2 gives -3, where rounding down would give -4.
  EXPECT_EQ(IntValues(ArrayElementwiseOp(rc, mc, Ints({7, -7}), Ints({2, 2}), ArrayOpDivide)), (IntVec{3, -3}));
  EXPECT_EQ(IntValues(ArrayElementwiseOp(rc, mc, Ints({2, 3}), Ints({3, 2}), ArrayOpPower)), (IntVec{8, 9}));
  // A negative exponent is tested on a real base, where 2 to the power -1 can be held as 0.5.
  EXPECT_EQ(RealValues(ArrayElementwiseOp(rc, mc, Reals({2.0}), Ints({-1}), ArrayOpPower)), (RealVec{0.5}));
  EXPECT_EQ(RealValues(ArrayElementwiseOp(rc, mc, Reals({4.0}), Reals({0.5}), ArrayOpPower)), (RealVec{2.0}));
  // The true quotient 2147483648 does not fit 32 bits, and the plain C++ division is undefined.
  // The operation has to treat this pair specially and give INT32_MIN.
  EXPECT_EQ(IntValues(ArrayElementwiseOp(rc, mc, Ints({INT32_MIN}), Ints({-1}), ArrayOpDivide)), (IntVec{INT32_MIN}));
  // The product wraps modulo 2^32: 4294967294 is read back as -2, and no message is stored.
  EXPECT_EQ(IntValues(ArrayElementwiseOp(rc, mc, Ints({INT32_MAX}), Ints({2}), ArrayOpMultiply)), (IntVec{-2}));
  EXPECT_TRUE(Messages().empty());
}

TEST_F(ArrayArithmetic, SizeChecksAndMismatchedShapes) {
  MOX_Array r = ArrayAdd(rc, mc, Ints({1, 2, 3}), Ints({1, 2}));
  EXPECT_EQ(LastMessage(), "Add of arrays needs matching arguments (size, type)");
  // The refused sum comes back with an element count of 0, so a caller that continues has nothing
  // to loop over.
  EXPECT_EQ(ArrayElementCount(r), 0);
  ArraySubtract(rc, mc, Ints({1, 2, 3}), Ints({1, 2}));
  EXPECT_EQ(LastMessage(), "Subtract of arrays needs matching arguments (size, type)");
  // The size check concerns addition and subtraction; for multiply it returns 1 even though the
  // sizes 1 and 2 differ.
  EXPECT_EQ(CheckAddSubSizes(rc, ArrayOpMultiply, Ints({1}), Ints({1, 2})), 1);
  EXPECT_EQ(RaisedBy([&] { ArrayAdd(rc, mc, Ints({1, 2, 3}), Ints({1, 2})); }), AssertExceptionCode);
  // .* checks no sizes; it combines only what both operands hold.
  MOX_Array p = ArrayElementwiseOp(rc, mc, Ints({1, 2, 3, 4}), Ints({5, 6}), ArrayOpMultiply);
  EXPECT_EQ(Dims(p), (DimVec{2}));
  EXPECT_EQ(IntValues(p), (IntVec{5, 12}));
  // The shorter operand sets the length on either side: here the left one has two elements, so 7
  // and 8 are ignored.
  MOX_Array q = ArrayElementwiseOp(rc, mc, Reals({1, 2}), Reals({5, 6, 7, 8}), ArrayOpMultiply);
  EXPECT_EQ(RealValues(q), (RealVec{5, 12}));
  // Empties the message list so that the text read below can only come from the division.
  Clear();
  ArrayElementwiseOp(rc, mc, Ints({1}), Ints({0}), ArrayOpDivide);
  EXPECT_EQ(LastMessage(), "Division of arrays: integer division by zero");
}

TEST_F(ArrayArithmetic, ScalarOperands) {
  // The last argument picks the operand order. With 1 the scalar is on the left, 1 - 5 = -4; with
  // 0 it is on the right, 5 - 1 = 4.
  EXPECT_EQ(IntValues(ArrayScalarOp(rc, mc, ArrayOpSubtract, Ints({5, 6}), MOX_int{1}, 1)), (IntVec{-4, -5}));
  EXPECT_EQ(IntValues(ArrayScalarOp(rc, mc, ArrayOpSubtract, Ints({5, 6}), MOX_int{1}, 0)), (IntVec{4, 5}));
  // Dividing an integer array by an integer scalar gives reals, unlike the elementwise division of
  // two integer arrays: 1 / 4 is 0.25 here, not 0.
  MOX_Array d = ArrayScalarOp(rc, mc, ArrayOpDivide, Ints({1, 2}), MOX_int{4}, 0);
  EXPECT_EQ(d.valueType, ArrayTypeReal);
  EXPECT_EQ(RealValues(d), (RealVec{0.25, 0.5}));
  EXPECT_EQ(RealValues(ArrayScalarOp(rc, mc, ArrayOpDivide, Ints({1, 2}), MOX_int{4}, 1)), (RealVec{4.0, 2.0}));
  EXPECT_EQ(IntValues(ArrayScalarOp(rc, mc, ArrayOpPower, Ints({2, 3}), MOX_int{2}, 0)), (IntVec{4, 9}));
  // With the scalar as base the elements become exponents: 2^2 = 4 and 2^3 = 8.
  EXPECT_EQ(IntValues(ArrayScalarOp(rc, mc, ArrayOpPower, Ints({2, 3}), MOX_int{2}, 1)), (IntVec{4, 8}));
  EXPECT_EQ(RealValues(ArrayScalarOp(rc, mc, ArrayOpPower, Reals({0.5}), MOX_int{2}, 1)), (RealVec{std::sqrt(2.0)}));
  MOX_Array rr = ArrayScalarOp(rc, mc, ArrayOpAdd, Ints({1}), MOX_real{0.5}, 0);
  EXPECT_EQ(rr.valueType, ArrayTypeReal);
  EXPECT_EQ(RealValues(rr), (RealVec{1.5}));
  EXPECT_EQ(RealValues(ArrayScalarOp(rc, mc, ArrayOpPower, Ints({2}), MOX_real{3.0}, 1)), (RealVec{9.0}));
  EXPECT_EQ(RealValues(ArrayScalarOp(rc, mc, ArrayOpPower, Ints({4}), MOX_real{0.5}, 0)), (RealVec{2.0}));
  EXPECT_EQ(RealValues(ArrayScalarOp(rc, mc, ArrayOpSubtract, Reals({1.0}), MOX_real{3.0}, 1)), (RealVec{2.0}));
  EXPECT_EQ(RealValues(ArrayScaleByReal(rc, mc, Ints({2}), 1.5)), (RealVec{3.0}));
  EXPECT_EQ(IntValues(ArrayScaleByInt(rc, mc, Ints({1, 2}), 3)), (IntVec{3, 6}));
  EXPECT_EQ(RealValues(ArrayScaleByInt(rc, mc, Reals({1.5}), 2)), (RealVec{3.0}));
  EXPECT_EQ(RealValues(ArrayDivideByInt(rc, mc, Ints({1, 2}), 4)), (RealVec{0.25, 0.5}));
  EXPECT_EQ(RealValues(ArrayDivideByReal(rc, mc, Reals({1.0}), 0.5)), (RealVec{2.0}));
  EXPECT_EQ(IntValues(ArrayNegate(mc, Ints({1, -2}))), (IntVec{-1, 2}));
  MOX_Array neg = ArrayNegate(mc, Reals({0.0}));
  // Since -0.0 == 0.0, only the sign bit can tell them apart. Computing 0 - x instead of -x would
  // give +0.0 and fail here.
  EXPECT_TRUE(std::signbit(neg.realValues[0]));
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(ArrayScalarOp(rc, mc, 9, Ints({1}), MOX_int{1}, 0).valueType, ArrayTypeInt);  // unknown code: nothing
  EXPECT_TRUE(Messages().empty());
}

TEST_F(ArrayArithmetic, StringOperandsAreRefused) {
  MOX_Array s = Strs({"a", "b"});
  struct Case {
    // Each call is stored as a lambda because it runs twice, once with failed checks recorded and
    // once with asserts active. The lambdas capture s and the contexts by reference, so they must
    // be used inside this test.
    std::function<MOX_Array()> call;
  } cases[] = {
      {[&] { return ArrayScalarOp(rc, mc, ArrayOpAdd, s, MOX_int{1}, 0); }},
      {[&] { return ArrayScalarOp(rc, mc, ArrayOpMultiply, s, MOX_real{1}, 0); }},
      {[&] { return ArrayScaleByInt(rc, mc, s, 2); }},
      {[&] { return ArrayDivideByInt(rc, mc, s, 2); }},
      {[&] { return ArrayDivideByReal(rc, mc, s, 2.0); }},
  };
  for (const Case& c : cases) {
    Clear();
    MOX_Array r = c.call();
    EXPECT_EQ(LastMessage(), "Scale operation needs a compatible array type");
    EXPECT_EQ(r.realValues, nullptr);
    EXPECT_EQ(RaisedBy(c.call), AssertExceptionCode);
  }
  // ArrayNegate is not given the runtime context; for strings the test expects just a result
  // without string storage.
  EXPECT_EQ(ArrayNegate(mc, s).strValues, nullptr);
  // A string operand decides a result type that gets no element storage.
  const MOX_Array sum = ArrayAdd(rc, mc, Ints({1, 2}), s);
  EXPECT_EQ(sum.valueType, ArrayTypeString);
  EXPECT_EQ(Dims(sum), (DimVec{2}));
  EXPECT_EQ(sum.strValues, nullptr);
  EXPECT_EQ(sum.intValues, nullptr);
}

}  // namespace
