/*
 * Checks how arrays are built: sized and filled arrays, headers without elements, copies, views
 * with another shape, and ranges. Most tests compare the dims first and then the values in
 * row-major order. Pointer comparisons separate results that share the source's storage from those
 * that own a copy, which decides whether a later write shows through. Invalid requests are run
 * with failed checks recorded, to see the empty result, and some again through RaisedBy to see the
 * exception.
 */
#include <cmath>

#include "test_array_fixture.h"

namespace {

using ArrayConstruction = ArrayFixture;

TEST_F(ArrayConstruction, ElementCountAndStorage) {
  MOX_Array none{};
  // The count is the product of the dims. With no dims the product is 1, so a zeroed array counts
  // as one element although it has no storage.
  EXPECT_EQ(ArrayElementCount(none), 1);
  // The first number is the number of dims and the sizes follow: 2 * 0 * 3 = 0.
  MOX_Array z = IntArrayOfSize(mc, 3, 2, 0, 3);
  EXPECT_EQ(ArrayElementCount(z), 0);
  MOX_Array a = Reals({1, 2});
  ClearArrayValues(&a);
  EXPECT_EQ(a.realValues, nullptr);
  // A null array is accepted, both here and by AllocateArrayValues below.
  ClearArrayValues(nullptr);
  AllocateArrayValues(mc, &a, ArrayTypeStringPtr, 3);
  ASSERT_NE(a.strValues, nullptr);
  // The elements are pointers, so their storage must start on an 8-byte boundary.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a.strValues) % 8, 0u);
  // New string slots read as null until they are set; the last of the three is tested.
  EXPECT_EQ(a.strValues[2], nullptr);
  AllocateArrayValues(mc, nullptr, ArrayTypeInt, 3);
}

TEST_F(ArrayConstruction, FromValuesSizesAndVectors) {
  MOX_int v[4] = {1, 2, 3, 4};
  // The pointers run backwards through v, so the expected 4, 3, 2, 1 shows that values are fetched
  // through them and not from consecutive memory.
  MOX_int* p[4] = {&v[3], &v[2], &v[1], &v[0]};
  MOX_Array a = IntArrayFromValues(mc, p, 2, 2, 2);
  EXPECT_EQ(Dims(a), (DimVec{2, 2}));
  EXPECT_EQ(IntValues(a), (IntVec{4, 3, 2, 1}));
  MOX_real r[2] = {0.5, 1.5};
  MOX_real* q[2] = {&r[0], &r[1]};
  EXPECT_EQ(RealValues(RealArrayFromValues(mc, q, 1, 2)), (RealVec{0.5, 1.5}));
  // The first number is the element count, followed by that many values. The variadic call does
  // not convert them, so real vectors need real literals such as 0.25.
  EXPECT_EQ(IntValues(IntVector(mc, 3, 7, 8, 9)), (IntVec{7, 8, 9}));
  EXPECT_EQ(RealValues(RealVector(mc, 2, 0.25, -1.0)), (RealVec{0.25, -1.0}));
  MOX_Array s = RealArrayOfSize(mc, 2, 3, 4);
  EXPECT_EQ(ArrayElementCount(s), 12);
  // The capacity of a new array equals its element count, 3 * 4 = 12.
  EXPECT_EQ(s.capacity, 12);
  EXPECT_EQ(s.intValues, nullptr);
  EXPECT_EQ(s.strValues, nullptr);
  EXPECT_EQ(IntValues(FillIntArray(mc, 5, 2, 1, 3)), (IntVec{5, 5, 5}));
  EXPECT_EQ(RealValues(FillRealArray(mc, 2.5, 1, 2)), (RealVec{2.5, 2.5}));
  EXPECT_EQ(IntValues(IntScalarArray(mc, 4)), (IntVec{4}));
  EXPECT_EQ(RealValues(RealScalarArray(mc, 4.5)), (RealVec{4.5}));
  // The dims of s become the elements of an integer vector.
  EXPECT_EQ(IntValues(SizeArray(mc, s)), (IntVec{3, 4}));
}

namespace {
// Turns a plain argument list into the va_list that the header functions take. One branch runs per
// call, so ap is consumed once before va_end. The variants with PlusDim get 9 as an additional
// last dim.
MOX_Array HeaderOf(MemoryContext* mc, int which, int32_t n, ...) {
  va_list ap;
  va_start(ap, n);
  MOX_Array r = which == 0 ? IntArrayHeader(mc, n, ap)
              : which == 1 ? RealArrayHeader(mc, n, ap)
              : which == 2 ? StrArrayHeader(mc, n, ap)
              : which == 3 ? IntArrayHeaderPlusDim(mc, n, 9, ap)
                           : RealArrayHeaderPlusDim(mc, n, 9, ap);
  va_end(ap);
  return r;
}
}  // namespace

TEST_F(ArrayConstruction, HeadersCarryNoElements) {
  // Indexed by the same number that HeaderOf uses to pick a function; the two orders must stay in
  // step.
  const int32_t types[] = {ArrayTypeInt, ArrayTypeReal, ArrayTypeString, ArrayTypeInt, ArrayTypeReal};
  for (int which = 0; which < 5; ++which) {
    MOX_Array h = HeaderOf(mc, which, 2, 4, 5);
    EXPECT_EQ(h.valueType, types[which]);
    EXPECT_EQ(Dims(h), which < 3 ? (DimVec{4, 5}) : (DimVec{4, 5, 9}));
    EXPECT_EQ(h.intValues, nullptr);
    EXPECT_EQ(h.realValues, nullptr);
    EXPECT_EQ(h.strValues, nullptr);
  }
}

TEST_F(ArrayConstruction, LikeFillWithArrayAndScalars) {
  MOX_Array src = Reals({1, 2, 3, 4, 5, 6}, {2, 3});
  MOX_Array like = ArrayLike(mc, src);
  EXPECT_EQ(Dims(like), (DimVec{2, 3}));
  // The dims are copied as well as the storage, so reshaping one array leaves the other alone.
  EXPECT_NE(like.dims, src.dims);
  EXPECT_NE(like.realValues, nullptr);
  EXPECT_NE(like.realValues, src.realValues);
  EXPECT_EQ(ArrayLike(mc, Strs({"a"})).strValues, nullptr);

  // The new dims go in front of the source's own: {3} and {2} give {3, 2}, and the two source
  // values are repeated three times.
  MOX_Array f = FillIntArrayWithArray(mc, Ints({1, 2}), 1, 3);
  EXPECT_EQ(Dims(f), (DimVec{3, 2}));
  EXPECT_EQ(IntValues(f), (IntVec{1, 2, 1, 2, 1, 2}));
  // Two new dims, 2 and 1, precede the source's {1}, giving {2, 1, 1} and 2 * 1 * 1 = 2 elements.
  MOX_Array g = FillRealArrayWithArray(mc, Reals({0.5}), 2, 2, 1);
  EXPECT_EQ(Dims(g), (DimVec{2, 1, 1}));
  EXPECT_EQ(RealValues(g), (RealVec{0.5, 0.5}));
  MOX_Array e = FillIntArrayWithArray(mc, Ints({}), 1, 3);  // empty source: no division
  EXPECT_EQ(Dims(e), (DimVec{3, 0}));

  // The last argument is the number of dims, each of size 1, so the element count stays 1 whatever
  // it is.
  MOX_Array s = IntScalarAsArray(mc, 7, 3);
  EXPECT_EQ(Dims(s), (DimVec{1, 1, 1}));
  EXPECT_EQ(IntValues(s), (IntVec{7}));
  // Without dims the value still has a slot, which is why index 0 may be read below.
  MOX_Array s0 = RealScalarAsArray(mc, 2.5, 0);
  EXPECT_EQ(s0.nDims, 0);
  EXPECT_EQ(ArrayElementCount(s0), 1);
  EXPECT_EQ(s0.realValues[0], 2.5);

  EXPECT_EQ(IntValues(IdentityArray(mc, 2)), (IntVec{1, 0, 0, 1}));
  MOX_Array id0 = IdentityArray(mc, 0);
  EXPECT_EQ(Dims(id0), (DimVec{0, 0}));
}

TEST_F(ArrayConstruction, FillStrGivesEveryElementItsOwnCopy) {
  const char text[] = "ab";
  MOX_Array s = FillStrArray(mc, text, 1, 3);
  ASSERT_EQ(ArrayElementCount(s), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(s.strValues[i], "ab");
    EXPECT_NE(s.strValues[i], text);
    // Compares each copy with the earlier ones, so every pair is covered; a shared text would let
    // a change to one element alter another.
    for (int j = 0; j < i; ++j) EXPECT_NE(s.strValues[i], s.strValues[j]);
  }
  // A null text is not copied; the slot stays null.
  MOX_Array n = FillStrArray(mc, nullptr, 1, 2);
  EXPECT_EQ(n.strValues[0], nullptr);
}

TEST_F(ArrayConstruction, PromoteMatrixAndVectorViews) {
  MOX_Array a = Ints({1, 2, 3, 4, 5, 6}, {2, 3});
  MOX_Array p = PromoteArray(mc, a, 4);
  EXPECT_EQ(Dims(p), (DimVec{2, 3, 1, 1}));
  // Promotion appends dims of size 1 and keeps the storage, so writing through p also changes a.
  EXPECT_EQ(p.intValues, a.intValues);
  // The check has no context: it always leaves the evaluation.
  EXPECT_EQ(RaisedBy([&] { PromoteArray(mc, a, 1); }), AssertExceptionCode);
  EXPECT_EQ(LastMessage(), "Promote operation can not decrease the dimension number.");

  MOX_Array v = Reals({1, 2, 3});
  // A vector of n elements becomes an n by 1 column that shares its storage.
  MOX_Array m = MatrixFromArray(rc, mc, v);
  EXPECT_EQ(Dims(m), (DimVec{3, 1}));
  EXPECT_EQ(m.realValues, v.realValues);
  MOX_Array c = Ints({1, 2, 3, 4, 5, 6}, {2, 3, 1});
  // Trailing dims of size 1 can be dropped, since {2, 3, 1} and {2, 3} hold the same six elements
  // in the same order.
  MOX_Array cm = MatrixFromArray(rc, mc, c);
  EXPECT_EQ(Dims(cm), (DimVec{2, 3}));
  EXPECT_EQ(cm.intValues, c.intValues);
  Clear();
  // The third dim is 2, so dropping it would lose elements; the call is refused and returns an
  // empty array.
  MOX_Array bad = MatrixFromArray(rc, mc, IntArrayOfSize(mc, 3, 2, 3, 2));
  EXPECT_EQ(LastMessage(), "The higher dimensions (>2) of the argument of the matrix function must be of size 1.");
  EXPECT_EQ(ArrayElementCount(bad), 0);

  MOX_Array flat = VectorFromArray(mc, a);
  EXPECT_EQ(Dims(flat), (DimVec{6}));
  EXPECT_EQ(IntValues(flat), (IntVec{1, 2, 3, 4, 5, 6}));
  // Flattening copies, unlike the matrix views above, so the vector can be changed without
  // touching a.
  EXPECT_NE(flat.intValues, a.intValues);
}

TEST_F(ArrayConstruction, IntegerRanges) {
  struct Case {
    MOX_int start, step, stop;
    IntVec values;
  } cases[] = {{1, 2, 6, {1, 3, 5}}, {5, -2, 0, {5, 3, 1}}, {3, 1, 3, {3}}, {1, 1, 0, {}}, {0, -1, 1, {}}};
  for (const Case& c : cases) {
    MOX_Array r = IntRangeArray(rc, mc, c.start, c.step, c.stop);
    EXPECT_EQ(Dims(r), (DimVec{static_cast<int32_t>(c.values.size())}));
    EXPECT_EQ(IntValues(r), c.values);
    if (c.values.empty()) {
      EXPECT_EQ(r.intValues, nullptr);
    }
  }
  EXPECT_TRUE(Messages().empty());
  MOX_Array z = IntRangeArray(rc, mc, 1, 0, 5);  // asserts off: no division by zero
  EXPECT_EQ(LastMessage(), "IntRangeArray : range is not valid.");
  EXPECT_EQ(ArrayElementCount(z), 0);
  EXPECT_EQ(RaisedBy([&] { IntRangeArray(rc, mc, 1, 0, 5); }), AssertExceptionCode);
}

TEST_F(ArrayConstruction, RealRangesAndLinspace) {
  MOX_Array r = RealRangeArray(rc, mc, 0, 0.1, 0.3);
  // In doubles 0.3 / 0.1 is 2.9999999999999996, so simply rounding it down would yield three
  // elements. Four are expected, and the last one lies slightly above the stop.
  ASSERT_EQ(ArrayElementCount(r), 4);
  EXPECT_EQ(r.realValues[3], 0.30000000000000004);
  EXPECT_EQ(ArrayElementCount(RealRangeArray(rc, mc, 0.5, 0.5, 0.4)), 0);
  EXPECT_EQ(RealValues(RealRangeArray(rc, mc, 1.0, -0.5, 0.0)), (RealVec{1.0, 0.5, 0.0}));
  MOX_Array nan = RealRangeArray(rc, mc, 0.0, std::nan(""), 1.0);  // a NaN step is not zero; the count is 0
  EXPECT_EQ(ArrayElementCount(nan), 0);
  EXPECT_EQ(nan.realValues, nullptr);
  EXPECT_EQ(ArrayElementCount(RealRangeArray(rc, mc, 0.0, 1e-300, 1.0)), 0);  // count beyond 32 bits
  EXPECT_TRUE(Messages().empty());
  RealRangeArray(rc, mc, 0, 0.0, 1);
  EXPECT_EQ(LastMessage(), "RealRangeArray : range is not valid.");

  // Both ends are included, so the step is 1 / (5 - 1) = 0.25. With n = 1 that divisor would be
  // zero, hence the lower limit of 2.
  EXPECT_EQ(RealValues(LinspaceArray(rc, mc, 0, 1, 5)), (RealVec{0, 0.25, 0.5, 0.75, 1}));
  for (int32_t n : {1, 0, -3}) {
    Clear();
    EXPECT_EQ(ArrayElementCount(LinspaceArray(rc, mc, 0, 1, n)), 0);
    EXPECT_EQ(LastMessage(), "Linspace number of elements have to be greater than 1.");
  }
  EXPECT_EQ(RaisedBy([&] { LinspaceArray(rc, mc, 0, 1, 1); }), AssertExceptionCode);
}

}  // namespace
