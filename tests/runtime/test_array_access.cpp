/*
 * Tests how runtime arrays are assigned, indexed, read, written and cast. An array record carries
 * its shape, a value type, a capacity and a pointer to its elements, and the tests build such
 * records by hand or through the fixture's helpers. A refused operation leaves a message that
 * LastMessage returns; run through RaisedBy, the same failure comes back as AssertExceptionCode.
 * Several tests keep the old pointers to tell reused storage from fresh.
 */
#include "runtime/ArrayAccess.h"

#include "test_array_fixture.h"

namespace {

using ArrayAccess = ArrayFixture;

TEST_F(ArrayAccess, AssignIntoUntypedTargetTakesShapeTypeAndFreshStorage) {
  MOX_Array src = Reals({1, 2, 3, 4, 5, 6}, {2, 3});
  MOX_Array t{};
  ArrayAssign(mc, rc, &t, &src);
  EXPECT_EQ(Dims(t), (DimVec{2, 3}));
  EXPECT_EQ(t.valueType, ArrayTypeReal);
  EXPECT_EQ(RealValues(t), (RealVec{1, 2, 3, 4, 5, 6}));
  // Different pointers prove a copy: later changes to the source must not show in the target.
  EXPECT_NE(t.realValues, src.realValues);
  EXPECT_NE(t.dims, src.dims);
  EXPECT_EQ(t.capacity, 6);
}

TEST_F(ArrayAccess, AssignReusesStorageOfAnArrayVariable) {
  // An array variable as the partition makes it: declared dimensions, sizes 0,
  // storage for its declared count.
  MOX_Array t{};
  t.nDims = 2;
  t.dims = MemAllocInt(mc, 2);
  t.realValues = MemAllocReal(mc, 6);
  t.capacity = 6;
  t.valueType = ArrayTypeReal;
  // Remembered to show that the assignment fills the existing storage instead of allocating anew.
  int32_t* dims = t.dims;
  MOX_real* storage = t.realValues;
  MOX_Array src = Reals({1, 2, 3, 4, 5, 6}, {2, 3});
  ArrayAssign(mc, rc, &t, &src);
  EXPECT_EQ(t.dims, dims);
  EXPECT_EQ(t.realValues, storage);
  // Sizes of 0 in the target count as not yet set, so it takes on 2 x 3 rather than failing the
  // shape check.
  EXPECT_EQ(Dims(t), (DimVec{2, 3}));
  EXPECT_EQ(RealValues(t), (RealVec{1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(Messages().empty());
}

TEST_F(ArrayAccess, AssignNeverWritesPastTheTargetsStorage) {
  MOX_Array t{};
  t.nDims = 1;
  t.dims = MemAllocInt(mc, 1);
  t.realValues = MemAllocReal(mc, 2);
  t.capacity = 2;
  t.valueType = ArrayTypeReal;
  // Taken from the same pool right after the target's two elements, so that a third element
  // written past them could show up here.
  MOX_real* guard = MemAllocReal(mc, 1);
  guard[0] = 42.0;
  MOX_Array src = Reals({1, 2, 3});
  ArrayAssign(mc, rc, &t, &src);
  EXPECT_EQ(LastMessage(), "ArrayAssign: The target array storage is too small for the source.");
  EXPECT_EQ(guard[0], 42.0);
  EXPECT_EQ(t.dims[0], 0);  // target left as it was
  EXPECT_EQ(RaisedBy([&] { ArrayAssign(mc, rc, &t, &src); }), AssertExceptionCode);
}

// A record with storage but capacity 0 (built outside the constructors):
// assignment and the element setters both take its element count as capacity.
TEST_F(ArrayAccess, StorageWithoutCapacityHoldsItsElementCount) {
  struct Case {
    int32_t sourceSize;
    // The storage holds 3 elements: a source of 3 just fits, 2 leaves room, and 4 must be refused.
    bool assigned;
  } cases[] = {{3, true}, {2, true}, {4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sourceSize);
    Clear();
    MOX_Array t{};
    t.nDims = 1;
    t.dims = MemAllocInt(mc, 1);
    t.dims[0] = 3;
    t.realValues = MemAllocReal(mc, 3);
    t.valueType = ArrayTypeReal;
    MOX_real* storage = t.realValues;
    MOX_Array src = ArrayOfSizes(mc, ArrayTypeReal, 1, &c.sourceSize);
    ArrayAssign(mc, rc, &t, &src);
    EXPECT_EQ(Messages().empty(), c.assigned) << LastMessage();
    EXPECT_EQ(t.realValues, storage);
    // A successful assignment takes the source's size; a refused one leaves the 3.
    EXPECT_EQ(t.dims[0], c.assigned ? c.sourceSize : 3);
    // The setters agree: every position of the shape inside the storage, none beyond.
    Clear();
    for (int32_t p = 0; p < t.dims[0]; ++p) SetRealInArray(rc, t, p, 1.0);
    EXPECT_TRUE(Messages().empty()) << LastMessage();
    // One position past the current shape. After assigning 2 elements the shape is 2, so position
    // 2 is refused although the block was allocated for 3.
    SetRealInArray(rc, t, t.dims[0], 1.0);
    EXPECT_EQ(LastMessage(), "SetRealInArray : index is not valid");
  }
}

TEST_F(ArrayAccess, AssignChecksShapeAndTypeBeforeTouchingTheTarget) {
  struct Case {
    MOX_Array target, source;
    const char* message;
  } cases[] = {
      {Reals({0, 0, 0, 0}, {2, 2}), Reals({1, 2, 3}), "ArrayAssign: Dimensions must have the same sizes."},
      {Reals({0, 0}), Ints({1, 2}), "ArrayAssign: The value type must be the same."},
  };
  for (Case& c : cases) {
    Clear();
    // Copies the record only, and its pointers still lead to the same elements; the values are
    // therefore saved separately on the next line.
    const MOX_Array before = c.target;
    const RealVec values = RealValues(c.target);
    ArrayAssign(mc, rc, &c.target, &c.source);
    EXPECT_EQ(LastMessage(), c.message);
    EXPECT_EQ(c.target.nDims, before.nDims);
    EXPECT_EQ(RealValues(c.target), values);
    EXPECT_EQ(RaisedBy([&] { ArrayAssign(mc, rc, &c.target, &c.source); }), AssertExceptionCode) << c.message;
  }
}

TEST_F(ArrayAccess, AssignCopiesStringTextsOnlyWhenTheyChanged) {
  MOX_Array t{};
  MOX_Array src = Strs({"alpha", "beta", "gamma"});
  ArrayAssign(mc, rc, &t, &src);
  ASSERT_EQ(ArrayElementCount(t), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(t.strValues[i], src.strValues[i]);
    EXPECT_NE(t.strValues[i], src.strValues[i]);  // copied, not shared
  }
  // The pointers of the first two texts, to see which of them survive the second assignment.
  MOX_char* kept = t.strValues[0];
  MOX_char* old = t.strValues[1];
  MOX_Array next = Strs({"alpha", nullptr, "delta"});
  ArrayAssign(mc, rc, &t, &next);
  // An equal text keeps its storage. The null in the source leaves "beta" where it was, and only
  // "gamma" is replaced, since "delta" differs from it.
  EXPECT_EQ(t.strValues[0], kept);
  EXPECT_EQ(t.strValues[1], old);
  EXPECT_STREQ(t.strValues[2], "delta");
}

TEST_F(ArrayAccess, AssignedStringPointersStartClearedAfterARelease) {
  // Fill the character pool with garbage bytes, release them, then assign: the
  // fresh pointer array must not be read as old pointers.
  MemMarkPool(mc, ArrayTypeString);
  MOX_char* junk = MemAllocChar(mc, 255);
  // Fills one byte more than the 255 characters asked for, counting on the room for the
  // terminator.
  std::memset(junk, 0x5A, 256);
  // Goes back to the mark, so the next allocation from this pool can receive the junk bytes just
  // written.
  MemReleasePool(mc, ArrayTypeString);
  MOX_Array t{};
  MOX_Array src = Strs({"x", nullptr});
  ArrayAssign(mc, rc, &t, &src);
  EXPECT_STREQ(t.strValues[0], "x");
  EXPECT_EQ(t.strValues[1], nullptr);
  // Pointer arrays come out of the character pool, which deals in bytes, so their 8-byte alignment
  // has to be ensured.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(t.strValues) % 8, 0u);
}

TEST_F(ArrayAccess, LinearIndexIsRowMajorAndZeroBased) {
  MOX_Array m = Ints({0, 0, 0, 0, 0, 0}, {2, 3});
  MOX_Array cube = IntArrayOfSize(mc, 3, 2, 3, 4);
  MOX_Array v = Ints({0, 0, 0, 0});
  // One "d" per index. Row-major with 3 columns: 1 * 3 + 2 = 5.
  EXPECT_EQ(ArrayLinearIndex(m, "dd", 1, 2), 5);
  // Each further index multiplies by the next size: (1 * 3 + 2) * 4 + 3 = 23, the last of the 24
  // elements.
  EXPECT_EQ(ArrayLinearIndex(cube, "ddd", 1, 2, 3), 23);
  EXPECT_EQ(ArrayLinearIndex(v, "d", 1), 1);
  // No index follows the "x", so the bad format letter must be refused before an argument is
  // fetched for it.
  EXPECT_EQ(RaisedBy([&] { ArrayLinearIndex(v, "x"); }), AssertExceptionCode);
  EXPECT_EQ(LastMessage(), "Index type is not valid");
}

TEST_F(ArrayAccess, GettersConvertBetweenIntegersAndReals) {
  MOX_Array r = Reals({-2.7, 1e300});
  MOX_Array i = Ints({7});
  // Conversion drops the fraction toward zero, giving -2 and not -3; 1e300 below stops at the
  // largest integer.
  EXPECT_EQ(GetIntFromArray(r, 0), -2);
  EXPECT_EQ(GetIntFromArray(r, 1), INT32_MAX);
  EXPECT_EQ(GetRealFromArray(i, 0), 7.0);
  EXPECT_EQ(GetRealFromArray(r, 0), -2.7);
  // A typed record without storage: the getter answers 0 instead of following the null pointer.
  MOX_Array bare{};
  bare.valueType = ArrayTypeReal;
  EXPECT_EQ(GetRealFromArray(bare, 0), 0.0);
  // Row 1, column 2 lies at 1 * 3 + 2 = 5, the sixth element.
  EXPECT_EQ(GetIntFromArray2D(Ints({1, 2, 3, 4, 5, 6}, {2, 3}), 1, 2), 6);
  EXPECT_EQ(GetRealFromArray2D(Reals({1, 2, 3, 4}, {2, 2}), 1, 0), 3.0);

  MOX_Array s = Strs({"a"});
  struct Case {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[&] { GetRealFromArray(s, 0); }, "Can not convert MOX_char to MOX_real"},
      {[&] { GetIntFromArray(s, 0); }, "Can not convert MOX_char to MOX_int"},
      {[&] { GetStrFromArray(i, 0); }, "Can not convert MOX_int to MOX_char*"},
      {[&] { GetStrFromArray(r, 0); }, "Can not convert MOX_real MOX_char*"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RaisedBy(c.call), AssertExceptionCode) << c.message;
    EXPECT_EQ(LastMessage(), c.message);
  }
  EXPECT_STREQ(GetStrFromArray(s, 0), "a");
}

TEST_F(ArrayAccess, SettersCheckPositionThenType) {
  MOX_Array r = Reals({0, 0});
  MOX_Array i = Ints({5, 5});
  MOX_Array s = Strs({"a", "b"});
  // An integer may go into a real array, where it becomes 3.0. The reverse just below is refused
  // and the element keeps its 5.
  SetIntInArray(rc, r, 1, 3);
  EXPECT_EQ(r.realValues[1], 3.0);
  SetRealInArray(rc, i, 0, 1.5);
  EXPECT_EQ(LastMessage(), "SetRealInArray : value needs compatible array type");
  EXPECT_EQ(i.intValues[0], 5);
  SetIntInArray(rc, i, 2, 9);
  EXPECT_EQ(LastMessage(), "SetIntInArray : index is not valid");
  SetIntInArray(rc, s, 0, 9);
  EXPECT_EQ(LastMessage(), "SetIntInArray : value needs compatible array type");
  SetRealInArray(rc, r, -1, 1.0);
  EXPECT_EQ(LastMessage(), "SetRealInArray : index is not valid");
  MOX_char text[] = "z";
  SetStrInArray(rc, s, 1, text);
  // The setter stores the pointer itself, not a copy, so the text must live as long as the array
  // uses it.
  EXPECT_EQ(s.strValues[1], text);
  SetStrInArray(rc, s, 2, text);
  EXPECT_EQ(LastMessage(), "SetStrInArray : index is not valid");
  SetStrInArray(rc, r, 0, text);
  EXPECT_EQ(LastMessage(), "SetStrInArray : value needs compatible array type");
  EXPECT_EQ(IntValues(i), (IntVec{5, 5}));
  // A record whose shape claims more than its storage holds.
  MOX_Array small = Reals({1, 2});
  // The shape now claims 100 elements while the capacity is still 2. Position 50 is inside the
  // shape, so only a check against the storage can refuse it.
  small.dims[0] = 100;
  Clear();
  SetRealInArray(rc, small, 50, 9.0);
  EXPECT_EQ(LastMessage(), "SetRealInArray : index is not valid");
}

TEST_F(ArrayAccess, CastConvertsNumericArraysAndRefusesStrings) {
  MOX_Array i = Ints({1, 2});
  MOX_Array r = CastArray(rc, mc, i, ArrayTypeReal);
  EXPECT_EQ(RealValues(r), (RealVec{1.0, 2.0}));
  EXPECT_NE(r.dims, i.dims);
  EXPECT_EQ(Dims(r), (DimVec{2}));
  EXPECT_EQ(IntValues(CastArray(rc, mc, Reals({1.9, -1.9}), ArrayTypeInt)), (IntVec{1, -1}));
  MOX_Array same = CastArray(rc, mc, i, ArrayTypeInt);
  // A cast to the type it already has returns the same storage and dimensions, so a write through
  // one record shows in the other.
  EXPECT_EQ(same.intValues, i.intValues);
  EXPECT_EQ(same.dims, i.dims);

  MOX_Array s = Strs({"a"});
  for (auto [source, type] : {std::pair{s, ArrayTypeReal}, std::pair{s, ArrayTypeInt}, std::pair{i, ArrayTypeString}}) {
    Clear();
    MOX_Array out = CastArray(rc, mc, source, type);
    EXPECT_EQ(LastMessage(), "CastArray():Cast string is not supported.");
    // A refused cast yields an empty array, so a caller that goes on after the message finds no
    // elements to read.
    EXPECT_EQ(ArrayElementCount(out), 0);
    EXPECT_EQ(RaisedBy([&] { CastArray(rc, mc, source, type); }), AssertExceptionCode);
  }
}

TEST_F(ArrayAccess, DimsEqualAndPointerSlots) {
  MOX_Array none{};
  // Two records without dimensions do not count as equal.
  EXPECT_EQ(ArrayDimsEqual(none, none), 0);
  // Only the sizes are compared; the value types may differ.
  EXPECT_EQ(ArrayDimsEqual(Ints({1, 2}), Reals({3, 4})), 1);
  EXPECT_EQ(ArrayDimsEqual(Ints({1, 2}), Ints({1, 2, 3})), 0);
  void* slots[3] = {};
  EXPECT_EQ(PointerSlotIndex(slots, 3, &slots[2]), 2);
  // One past the last slot is already outside and gives -1.
  EXPECT_EQ(PointerSlotIndex(slots, 3, &slots[3]), -1);
}

}  // namespace
