/*
 * Reads and writes parts of a 2 x 3 integer matrix through variadic subscript lists and compares
 * shapes, values and messages. A list gives a subscript kind followed by its operands: none for a
 * colon, one number for an index, two for a range, start, step and stop for a stepped range, a
 * pointer for a vector. SetUp builds the matrix anew for each test, but the write test changes it
 * step by step, so its expected values build on the earlier writes. Refused calls run twice,
 * plainly for the message and inside RaisedBy for the code.
 */
#include "runtime/ArraySubscript.h"

#include "test_array_fixture.h"

namespace {

struct ArraySubscripts : ArrayFixture {
  MOX_Array a;  // [[1, 2, 3], [4, 5, 6]]
  void SetUp() override {
    ArrayFixture::SetUp();
    // Values lie row by row. With one-based subscripts, element (i, j) is at offset (i - 1) * 3 +
    // (j - 1), so (2, 1) is at offset 3 and holds 4.
    a = Ints({1, 2, 3, 4, 5, 6}, {2, 3});
  }
};

TEST_F(ArraySubscripts, ReadSelections) {
  // Columns come back in the order the vector lists them, so rows 1 to 2 give 3, 1, 6, 4. The
  // stepped range 3, -2, 1 visits the same columns, 3 then 1.
  MOX_Array v = Ints({3, 1});
  // A scalar index drops its dimension: row 2 has dims {3}, not {1, 3}, and two indices leave no
  // dims but still one value. Subscripts left out at the end select the whole dimension, so index
  // 2 alone is the full second row.
  struct Case {
    MOX_Array r;
    DimVec dims;
    IntVec values;
  } cases[] = {
      {SubArrayFromArray(rc, mc, a, SubscriptIndex, 2, SubscriptColon, SubscriptEnd), {3}, {4, 5, 6}},
      {SubArrayFromArray(rc, mc, a, SubscriptColon, SubscriptIndex, 2, SubscriptEnd), {2}, {2, 5}},
      {SubArrayFromArray(rc, mc, a, SubscriptRange, 1, 2, SubscriptVector, &v, SubscriptEnd), {2, 2}, {3, 1, 6, 4}},
      {SubArrayFromArray(rc, mc, a, SubscriptIndex, 2, SubscriptEnd), {3}, {4, 5, 6}},
      {SubArrayFromArray(rc, mc, a, SubscriptColon, SubscriptRangeStep, 3, -2, 1, SubscriptEnd), {2, 2}, {3, 1, 6, 4}},
      {SubArrayFromArray(rc, mc, a, SubscriptIndex, 1, SubscriptIndex, 3, SubscriptEnd), {}, {3}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(Dims(cases[i].r), cases[i].dims) << i;
    EXPECT_EQ(IntValues(cases[i].r), cases[i].values) << i;
  }
  EXPECT_TRUE(Messages().empty());
}

TEST_F(ArraySubscripts, ReadSharesStringTexts) {
  MOX_Array s = Strs({"a", "b", "c"});
  MOX_Array r = SubArrayFromArray(rc, mc, s, SubscriptRange, 2, 3, SubscriptEnd);
  ASSERT_EQ(ArrayElementCount(r), 2);
  // Comparing character pointers compares addresses, so equal text in a fresh copy would not pass.
  EXPECT_EQ(r.strValues[0], s.strValues[1]);
  EXPECT_EQ(r.strValues[1], s.strValues[2]);
}

TEST_F(ArraySubscripts, ReadChecks) {
  MOX_Array bad = Ints({0});
  // Both values are valid indices; the array is refused for its 1 x 2 shape alone.
  MOX_Array matrixIndex = Ints({1, 1}, {1, 2});
  // The call is kept as a function so that the loop can run it twice. The last case passes 9 as a
  // kind and no SubscriptEnd, so the list must be refused before anything after the 9 is read.
  struct Case {
    std::function<MOX_Array()> call;
    const char* message;
  } cases[] = {
      {[&] { return SubArrayFromArray(rc, mc, a, SubscriptRange, 3, 1, SubscriptColon, SubscriptEnd); }, "SubArrayFromArray(): range is not valid"},
      {[&] { return SubArrayFromArray(rc, mc, a, SubscriptRangeStep, 1, 0, 2, SubscriptEnd); }, "SubArrayFromArray(): range is not valid"},
      {[&] { return SubArrayFromArray(rc, mc, a, SubscriptVector, &bad, SubscriptIndex, 1, SubscriptEnd); }, "SubArrayFromArray(): vector index out of range"},
      {[&] { return SubArrayFromArray(rc, mc, a, SubscriptVector, &matrixIndex, SubscriptEnd); }, "SubArrayFromArray(): indices have to be a vector"},
      {[&] { return SubArrayFromArray(rc, mc, a, SubscriptIndex, 3, SubscriptEnd); }, "SubArrayFromArray(): scalar index out of range"},
      {[&] { return SubArrayFromArray(rc, mc, a, SubscriptRange, 0, 1, SubscriptEnd); }, "SubArrayFromArray(): start index out of range"},
      {[&] { return SubArrayFromArray(rc, mc, a, SubscriptRange, 1, 3, SubscriptEnd); }, "SubArrayFromArray(): stop index out of range"},
      {[&] { return SubArrayFromArray(rc, mc, a, SubscriptColon, SubscriptColon, SubscriptColon, SubscriptEnd); }, "SubArrayFromArray(): too many subscripts"},
      {[&] { return SubArrayFromArray(rc, mc, a, 9); }, "SubArrayFromArray(): subscript kind is not valid"},
  };
  for (const Case& c : cases) {
    Clear();
    // Outside RaisedBy a refused read comes back as an array without elements, and the test goes
    // on to look at the message.
    EXPECT_EQ(ArrayElementCount(c.call()), 0) << c.message;
    EXPECT_EQ(LastMessage(), c.message);
    EXPECT_EQ(RaisedBy(c.call), AssertExceptionCode) << c.message;
  }
  EXPECT_EQ(RaisedBy([&] { SubArrayFromArray(rc, mc, a, SubscriptRangeStep, 1, 0, 2, SubscriptEnd); }),
            AssertExceptionCode);
}

TEST_F(ArraySubscripts, WriteSelections) {
  MOX_Array row = Ints({7, 8, 9}), col = Ints({0, 0}), pair = Ints({10, 20}), idx = Ints({3, 1});
  SetArrayInSubArray(rc, mc, row, a, SubscriptIndex, 2, SubscriptColon, SubscriptEnd);
  EXPECT_EQ(IntValues(a), (IntVec{1, 2, 3, 7, 8, 9}));
  // Column 1 is not contiguous: the two zeros go to offsets 0 and 3.
  SetArrayInSubArray(rc, mc, col, a, SubscriptColon, SubscriptIndex, 1, SubscriptEnd);
  EXPECT_EQ(IntValues(a), (IntVec{0, 2, 3, 0, 8, 9}));
  SetArrayInSubArray(rc, mc, Ints({4, 5, 6}), a, SubscriptIndex, 2, SubscriptEnd);  // one block
  EXPECT_EQ(IntValues(a), (IntVec{0, 2, 3, 4, 5, 6}));
  // The source is taken in order and the vector picks the places: 10 goes to column 3 and 20 to
  // column 1, which gives 20, 2, 10.
  SetArrayInSubArray(rc, mc, pair, a, SubscriptIndex, 1, SubscriptVector, &idx, SubscriptEnd);
  EXPECT_EQ(IntValues(a), (IntVec{20, 2, 10, 4, 5, 6}));
  SetArrayInSubArray(rc, mc, pair, a, SubscriptIndex, 2, SubscriptRangeStep, 3, -2, 1, SubscriptEnd);
  EXPECT_EQ(IntValues(a), (IntVec{20, 2, 10, 20, 5, 10}));
  // Writing accepts the backward range 3 to 1 as an empty selection when the source is empty too.
  // Reading refuses such a range as not valid.
  SetArrayInSubArray(rc, mc, Ints({}), a, SubscriptIndex, 1, SubscriptRange, 3, 1, SubscriptEnd);  // selects nothing
  EXPECT_EQ(IntValues(a), (IntVec{20, 2, 10, 20, 5, 10}));
  EXPECT_TRUE(Messages().empty());
}

TEST_F(ArraySubscripts, WriteChecksLeaveTheTargetAlone) {
  const IntVec before = IntValues(a);
  MOX_Array two = Ints({1, 2}), three = Ints({1, 2, 3}), one = Ints({1});
  // All three indices fit the row, so the mismatch with the two source values is the one thing
  // wrong.
  MOX_Array longIdx = Ints({1, 2, 3});
  MOX_Array outIdx = Ints({4});
  // The last case leaves out the column subscript, so two values meet a row of three. That gives
  // the general subscripting error, while the first case, with the same sizes and an explicit
  // colon, gets the message about (:) sizes.
  struct Case {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[&] { SetArrayInSubArray(rc, mc, two, a, SubscriptIndex, 1, SubscriptColon, SubscriptEnd); },
       "SetArrayInSubArray(): Error (:) sizes don't match"},
      {[&] { SetArrayInSubArray(rc, mc, one, a, SubscriptIndex, 3, SubscriptIndex, 1, SubscriptEnd); },
       "SetArrayInSubArray(): scalar index out of range"},
      {[&] { SetArrayInSubArray(rc, mc, two, a, SubscriptIndex, 1, SubscriptRangeStep, 1, 0, 2, SubscriptEnd); },
       "SetArrayInSubArray(): Error (range)"},
      {[&] { SetArrayInSubArray(rc, mc, two, a, SubscriptIndex, 1, SubscriptRange, 2, 4, SubscriptEnd); },
       "SetArrayInSubArray(): stop index out of range"},
      {[&] { SetArrayInSubArray(rc, mc, three, a, SubscriptIndex, 1, SubscriptRange, 1, 2, SubscriptEnd); },
       "SetArrayInSubArray(): Error (range) sizes don't match"},
      {[&] { SetArrayInSubArray(rc, mc, two, a, SubscriptIndex, 1, SubscriptVector, &longIdx, SubscriptEnd); },
       "SetArrayInSubArray(): Error (Vector) sizes don't match"},
      {[&] { SetArrayInSubArray(rc, mc, one, a, SubscriptIndex, 1, SubscriptVector, &outIdx, SubscriptEnd); },
       "SetArrayInSubArray(): vector index out of bounds"},
      {[&] { SetArrayInSubArray(rc, mc, one, a, SubscriptIndex, 1, SubscriptIndex, 1, SubscriptIndex, 1, SubscriptEnd); },
       "SetArrayInSubArray(): Error (Index)"},
      {[&] { SetArrayInSubArray(rc, mc, three, a, SubscriptIndex, 1, SubscriptIndex, 1, SubscriptEnd); },
       "SetArrayInSubArray(): unequal number of dimensions"},
      {[&] { SetArrayInSubArray(rc, mc, two, a, SubscriptIndex, 1, SubscriptEnd); },
       "SetArrayInSubArray(): subscripting error"},
  };
  for (const Case& c : cases) {
    Clear();
    c.call();
    EXPECT_EQ(LastMessage(), c.message);
    // Compared after the plain call, so a write that stored some elements before finding its error
    // would show here.
    EXPECT_EQ(IntValues(a), before) << c.message;
    EXPECT_EQ(RaisedBy(c.call), AssertExceptionCode) << c.message;
  }
}

}  // namespace
