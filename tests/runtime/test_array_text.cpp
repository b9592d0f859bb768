#include "runtime/ArrayText.h"

#include <algorithm>

#include "test_array_fixture.h"

namespace {

using ArrayText = ArrayFixture;

TEST_F(ArrayText, BracketNotation) {
  EXPECT_STREQ(ArrayToText(rc, mc, Reals({1.5, 2.0})), "\n[1.5,2]\n");
  EXPECT_STREQ(ArrayToText(rc, mc, Ints({1, 2, 3, 4}, {2, 2})), "\n[1,2;\n3,4]\n");
  EXPECT_STREQ(ArrayToText(rc, mc, Ints({1, 2, 3, 4}, {2, 1, 2})), "\n[1,2]\n[3,4]\n");
  MOX_Array bare{};
  bare.valueType = ArrayTypeInt;
  bare.nDims = 1;
  EXPECT_STREQ(ArrayToText(rc, mc, bare), "Error: arr.intValues is NULL");
  bare.valueType = ArrayTypeReal;
  EXPECT_STREQ(ArrayToText(rc, mc, bare), "Error: arr.realValues is NULL");
}

TEST_F(ArrayText, EmptySliceCountFromAReusedPoolIsEmpty) {
  // A buffer taken after a release holds old bytes; the text must still start empty.
  MemMarkPool(mc, ArrayTypeString);
  std::memset(MemAllocChar(mc, 2000), 'x', 2001);
  MemReleasePool(mc, ArrayTypeString);
  MOX_Array a = RealArrayOfSize(mc, 3, 0, 2, 2);
  EXPECT_STREQ(ArrayToText(rc, mc, a), "");
}

TEST_F(ArrayText, LongTextsStayWithinTheBuffer) {
  MOX_Array wide = RealArrayOfSize(mc, 2, 2, 600);
  for (int i = 0; i < 1200; ++i) wide.realValues[i] = 0.1 * i;
  const std::string t = ArrayToText(rc, mc, wide);
  EXPECT_LE(t.size(), 1024u);
  EXPECT_EQ(t.substr(0, 2), "\n[");
  EXPECT_EQ(t.find(']'), std::string::npos);  // cut before its closing bracket

  // Many one-element slices: the brackets are not counted, but the text
  // stays within its buffer and ends with the last whole slice.
  MOX_Array many = IntArrayOfSize(mc, 3, 500, 1, 1);
  const std::string m = ArrayToText(rc, mc, many);
  EXPECT_LE(m.size(), 1024u);
  EXPECT_GT(m.size(), 1019u);
  EXPECT_EQ(m.substr(0, 6), "\n[0]\n[");

  const std::string f = RealVectorToText(wide.realValues, 1200, nullptr, mc);
  EXPECT_LT(f.size(), 1024u);
  EXPECT_EQ(f.back(), ',');
}

// The count covers the elements and their separators only: [[1, 2], [3, 4]]
// counts 8, and a 2 x 600 matrix of ones holds 511 pieces, 1024 characters.
TEST_F(ArrayText, TheCountCoversElementsAndSeparators) {
  MOX_Array square = Ints({1, 2, 3, 4}, {2, 2});
  MOX_char* text = MemAllocChar(mc, 1024);
  text[0] = '\0';
  EXPECT_EQ(MatrixToText(square, 0, 2, 2, text, 1024, 0), 8);
  EXPECT_STREQ(text, "\n[1,2;\n3,4]\n");

  MOX_Array ones = RealArrayOfSize(mc, 2, 2, 600);
  for (int i = 0; i < 1200; ++i) ones.realValues[i] = 1.0;
  const std::string t = ArrayToText(rc, mc, ones);
  EXPECT_EQ(t.size(), 1024u);
  EXPECT_EQ(std::count(t.begin(), t.end(), '1'), 511);
  text = MemAllocChar(mc, 1024);
  text[0] = '\0';
  EXPECT_EQ(MatrixToText(ones, 0, 2, 600, text, 1024, 0), 1024) << "the piece that reached the limit is counted";
}

TEST_F(ArrayText, FlatLists) {
  MOX_char* slot = nullptr;
  MOX_char* t = ArrayToFlatText(Ints({1, 2, 3}), &slot, mc);
  EXPECT_EQ(slot, t);
  EXPECT_STREQ(t, "1,2,3");
  EXPECT_STREQ(ArrayToFlatText(Reals({0.1}), nullptr, mc), "0.10000000000000001");
  MOX_Array bare{};
  bare.valueType = ArrayTypeReal;
  EXPECT_STREQ(ArrayToFlatText(bare, nullptr, mc), "NULL");
  EXPECT_STREQ(ArrayToFlatText(Strs({"a"}), nullptr, mc), "");
  const MOX_int iv[2] = {-1, 7};
  EXPECT_STREQ(IntVectorToText(iv, 2, &slot, mc), "-1,7");
  EXPECT_STREQ(slot, "-1,7");
  EXPECT_STREQ(RealVectorToText(nullptr, 2, nullptr, mc), "NULL");
}

}  // namespace
