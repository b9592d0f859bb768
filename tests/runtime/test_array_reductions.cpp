/*
 * Checks functions that reduce an array to one number, the comparison of two arrays, and the
 * joining of several arrays into one. Joining has two forms: ArrayFromArrays stacks equal arrays
 * along a new first dim, while ArrayCat extends a dim that already exists. Both take a count
 * followed by that many array pointers, and the two must agree because variadic arguments carry no
 * length. The two suite names stand for the same fixture, so they differ just in how the tests are
 * grouped.
 */
#include "runtime/ArrayConcatenation.h"
#include "runtime/ArrayReductions.h"

#include <cmath>

#include "test_array_fixture.h"

namespace {

using ArrayReductions = ArrayFixture;
using ArrayConcat = ArrayFixture;

TEST_F(ArrayReductions, IntegerReductions) {
  MOX_Array a = Ints({3, 9, 2});
  MOX_Array empty = Ints({});
  EXPECT_EQ(IntArrayMax(a), 9);
  EXPECT_EQ(IntArrayMin(a), 2);
  EXPECT_EQ(IntArraySum(a), 14);
  EXPECT_EQ(IntArrayProduct(a), 54);
  EXPECT_EQ(IntArraySum(empty), 0);
  // An empty sum is 0 and an empty product is 1, the values that leave a further sum or product
  // unchanged.
  EXPECT_EQ(IntArrayProduct(empty), 1);
  EXPECT_EQ(IntArrayMax(empty), 0);  // nothing is read
  EXPECT_EQ(IntArraySum(Ints({INT32_MAX, 1})), INT32_MIN);  // 32-bit wrap-around
  EXPECT_EQ(IntArrayScalar(rc, Ints({5})), 5);
  // The conversion needs exactly one element. With asserts off, two elements give 0 rather than
  // the first of them.
  EXPECT_EQ(IntArrayScalar(rc, Ints({1, 2})), 0);
  EXPECT_EQ(LastMessage(), "The argument 1 of function \"scalar\" has to be a simple value.");
  EXPECT_EQ(RaisedBy([&] { IntArrayScalar(rc, Ints({1, 2})); }), AssertExceptionCode);
}

TEST_F(ArrayReductions, RealReductionsAndNaN) {
  const double nan = std::nan("");
  // A comparison with NaN is false, so a NaN after the first element never replaces the current
  // maximum, and 3.0 still does.
  EXPECT_EQ(RealArrayMax(Reals({1.0, nan, 3.0})), 3.0);
  // A leading NaN becomes the starting value, and no later element compares greater than it. The
  // result therefore depends on the position of the NaN.
  EXPECT_TRUE(std::isnan(RealArrayMax(Reals({nan, 1.0}))));
  EXPECT_EQ(RealArrayMin(Reals({2.0, nan, -3.0})), -3.0);
  EXPECT_EQ(RealArraySum(Reals({0.5, 0.25})), 0.75);
  EXPECT_EQ(RealArrayProduct(Reals({})), 1.0);
  EXPECT_EQ(RealArraySum(Reals({})), 0.0);
  EXPECT_EQ(RealArrayScalar(rc, Reals({2.5})), 2.5);
  // An empty array is refused as well; the returned value is not examined.
  RealArrayScalar(rc, Reals({}));
  EXPECT_EQ(LastMessage(), "The argument 1 of function \"scalar\" has to be a simple value.");
}

TEST_F(ArrayReductions, CompareEqualAndNotEqual) {
  const double nan = std::nan("");
  // Equality needs the same dims and equal elements. Integers and reals are compared by value, so
  // 1 equals 1.0, but {1, 2} and {2} as dims differ even with the same elements. NaN is unequal to
  // itself, and two empty vectors are equal whatever their numeric types.
  struct Case {
    MOX_Array a, b;
    int32_t equal;
  } cases[] = {
      {Ints({1, 2}), Ints({1, 2}), 1},
      {Ints({1, 2}), Reals({1.0, 2.0}), 1},
      {Ints({1, 2}), Ints({1, 2, 3}), 0},
      {Ints({1, 2}, {1, 2}), Ints({1, 2}), 0},
      {Reals({nan}), Reals({nan}), 0},
      {Ints({}), Reals({}), 1},
      {Strs({"a", "b"}), Strs({"a", "b"}), 1},
      {Strs({"a", "b"}), Strs({"a", "c"}), 0},  // texts are compared
      {Strs({"1"}), Ints({1}), 0},              // a string array never equals a numeric one
      {Ints({1}), Strs({"1"}), 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(ArrayCompare(rc, cases[i].a, cases[i].b, CompareEqual), cases[i].equal) << i;
    // Not equal must be the exact opposite in every row, including those with different shapes,
    // with NaN, or with text against numbers.
    EXPECT_EQ(ArrayCompare(rc, cases[i].a, cases[i].b, CompareNotEqual), 1 - cases[i].equal) << i;
  }
  EXPECT_TRUE(Messages().empty());
}

TEST_F(ArrayReductions, CompareRefusesOrderingOperators) {
  const char* messages[] = {
      "ArrayCompare: Operator \">\" is not supported for arrays.",
      "ArrayCompare: Operator \"<\" is not supported for arrays.",
      "ArrayCompare: Operator \">=\" is not supported for arrays.",
      "ArrayCompare: Operator \"<=\" is not supported for arrays.",
      "ArrayCompare: Operator \"Unknown\" is not supported for arrays.",
  };
  MOX_Array a = Ints({1});
  // The table starts at code 3, hence the offset: code 3 reads entry 0 and code 7 reads entry 4.
  // An array compared with itself still gives 0, so a refused operator never counts as true.
  for (int32_t code = 3; code <= 7; ++code) {
    EXPECT_EQ(ArrayCompare(rc, a, a, code), 0);
    EXPECT_EQ(LastMessage(), messages[code - 3]);
  }
  Clear();
  // Code 8 lies beyond the reported ones and gives 0 without a message.
  EXPECT_EQ(ArrayCompare(rc, a, a, 8), 0);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(RaisedBy([&] { ArrayCompare(rc, a, a, 3); }), AssertExceptionCode);
}

TEST_F(ArrayConcat, FromArraysStacksAlongANewFirstDimension) {
  MOX_Array a = Ints({1, 2}), b = Ints({3, 4});
  // Two operands of dims {2} give {2, 2}: the operand count comes first, then the common dims.
  MOX_Array r = ArrayFromArrays(rc, mc, 2, &a, &b);
  EXPECT_EQ(Dims(r), (DimVec{2, 2}));
  EXPECT_EQ(r.valueType, ArrayTypeInt);
  EXPECT_EQ(IntValues(r), (IntVec{1, 2, 3, 4}));

  // Five layers of two reals, as the model stacks its table ranges.
  MOX_Array layers[5];
  // Neighbouring layers share a value, but each starts at its own, 0.5 up to 4.5, so a swapped
  // layer would show.
  for (int k = 0; k < 5; ++k) layers[k] = Reals({k + 0.5, k + 1.5});
  r = ArrayFromArrays(rc, mc, 5, &layers[0], &layers[1], &layers[2], &layers[3], &layers[4]);
  EXPECT_EQ(Dims(r), (DimVec{5, 2}));
  EXPECT_EQ(RealValues(r), (RealVec{0.5, 1.5, 1.5, 2.5, 2.5, 3.5, 3.5, 4.5, 4.5, 5.5}));
}

TEST_F(ArrayConcat, ManyOperandsAreCollectedWithoutLoss) {
  // More operands than the call keeps on its stack: the list moves to the pool.
  MOX_Array v[17];
  // Operand k holds k and -k, so a lost or misplaced operand shows in the result. The last one,
  // 16, starts at index 16 * 2 = 32.
  for (int k = 0; k < 17; ++k) v[k] = Ints({k, -k});
  MOX_Array r = ArrayFromArrays(rc, mc, 17, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9],
                                &v[10], &v[11], &v[12], &v[13], &v[14], &v[15], &v[16]);
  EXPECT_EQ(Dims(r), (DimVec{17, 2}));
  ASSERT_NE(r.intValues, nullptr);
  EXPECT_EQ(r.intValues[32], 16);
  EXPECT_EQ(r.intValues[33], -16);
  // The same operands along the existing first dim give one vector of 17 * 2 = 34 elements instead
  // of a 17 by 2 matrix.
  r = ArrayCat(rc, mc, 1, 17, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11],
               &v[12], &v[13], &v[14], &v[15], &v[16]);
  EXPECT_EQ(Dims(r), (DimVec{34}));
  EXPECT_EQ(r.intValues[33], -16);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(ArrayConcat, FromArraysSkipsMismatchedOperands) {
  MOX_Array a = Ints({1, 2}), b = Ints({3, 4, 5}), c = Reals({6, 7});
  // The first operand sets the expected size and type; b breaks the size and c the type, and both
  // lead to the same message.
  for (MOX_Array* bad : {&b, &c}) {
    Clear();
    MOX_Array r = ArrayFromArrays(rc, mc, 2, &a, bad);
    EXPECT_EQ(LastMessage(), "ArrayFromArrays: Arrays needs matching arguments (size, type)");
    EXPECT_EQ(Dims(r), (DimVec{2, 2}));
    // The refused operand keeps its place in the result, and its row reads as zeros.
    EXPECT_EQ(IntValues(r), (IntVec{1, 2, 0, 0}));
    EXPECT_EQ(RaisedBy([&] { ArrayFromArrays(rc, mc, 2, &a, bad); }), AssertExceptionCode);
  }
}

TEST_F(ArrayConcat, CatAlongEachDimensionWithPromotion) {
  MOX_Array a = Ints({1, 2}, {1, 2}), b = Ints({3, 4, 5, 6}, {2, 2});
  // The dim to join along is counted from 1. One row and two rows give three, and the rows simply
  // follow each other.
  MOX_Array r = ArrayCat(rc, mc, 1, 2, &a, &b);
  EXPECT_EQ(Dims(r), (DimVec{3, 2}));
  EXPECT_EQ(IntValues(r), (IntVec{1, 2, 3, 4, 5, 6}));

  MOX_Array c = Ints({1, 2}, {2, 1});
  // Joining along the second dim interleaves the operands row by row: 1 is followed by 3, 4, then
  // 2 by 5, 6. Appending whole buffers would give the wrong order.
  r = ArrayCat(rc, mc, 2, 2, &c, &b);
  EXPECT_EQ(Dims(r), (DimVec{2, 3}));
  EXPECT_EQ(IntValues(r), (IntVec{1, 3, 4, 2, 5, 6}));

  MOX_Array i = Ints({1, 2}), x = Reals({0.5});
  // A later real operand makes the whole result real, so the integers copied before it are
  // converted too.
  r = ArrayCat(rc, mc, 1, 2, &i, &x);
  EXPECT_EQ(r.valueType, ArrayTypeReal);
  EXPECT_EQ(RealValues(r), (RealVec{1.0, 2.0, 0.5}));
  r = ArrayCat(rc, mc, 1, 3, &x, &i, &i);  // real stays real once reached
  EXPECT_EQ(RealValues(r), (RealVec{0.5, 1, 2, 1, 2}));

  MOX_Array s = Strs({"a"}), t = Strs({"b", "c"});
  r = ArrayCat(rc, mc, 1, 2, &s, &t);
  ASSERT_EQ(ArrayElementCount(r), 3);
  EXPECT_STREQ(r.strValues[2], "c");
}

TEST_F(ArrayConcat, CatRefusesShapesItCannotJoin) {
  MOX_Array v = Ints({1, 2}), m = Ints({1, 2, 3, 4}, {2, 2}), wide = Ints({1, 2, 3}, {1, 3});
  struct Case {
    int32_t k;
    MOX_Array *a, *b;
    const char* message;
  } cases[] = {
      {1, &v, &m, "ArrayCat : Number of dimensions does not match."},
      {3, &m, &m, "ArrayCat : Dimension for concatenation is not valid."},
      {0, &v, &v, "ArrayCat : Dimension for concatenation is not valid."},
      {1, &m, &wide, "ArrayCat : Sizes of the other dimensions do not match."},
  };
  for (const Case& c : cases) {
    Clear();
    MOX_Array r = ArrayCat(rc, mc, c.k, 2, c.a, c.b);
    EXPECT_EQ(LastMessage(), c.message);
    // The fallback counts 0 elements, unlike a zeroed array, whose count is 1.
    EXPECT_EQ(ArrayElementCount(r), 0);
    EXPECT_EQ(RaisedBy([&] { ArrayCat(rc, mc, c.k, 2, c.a, c.b); }), AssertExceptionCode) << c.message;
  }
}

}  // namespace
