/*
 * Checks how strings are assigned, reserved, joined and made from scalars. Most assignment tests
 * follow one pointer slot through a row of calls and compare addresses as well as text, since the
 * point is when a buffer is kept and when it is replaced. The tracked form takes a table of
 * pointers with a parallel array of capacities; null for both selects the untracked form. Later
 * calls build on the slot and capacities left by earlier ones, so their order matters.
 */
#include "runtime/StringAssign.h"

#include "test_array_fixture.h"

namespace {

using StringAssignment = ArrayFixture;

TEST_F(StringAssignment, TrackedAssignmentReusesTheBufferWhileTheTextFits) {
  MOX_char* table[2] = {nullptr, nullptr};
  uint64_t caps[2] = {0, 0};
  // Entry 1 is used so that a wrong index would show in entry 0, which must still be null at the
  // end. Capacities count characters without the terminator: "abc" gives 3.
  StringAssignTracked(mc, &table[1], "abc", table, caps, 1);
  MOX_char* first = table[1];
  EXPECT_STREQ(first, "abc");
  EXPECT_EQ(caps[1], 3u);
  StringAssignTracked(mc, &table[1], "xy", table, caps, 1);
  EXPECT_EQ(table[1], first);
  EXPECT_STREQ(first, "xy");
  // The capacity describes the buffer, not the text: it stays 3 with two characters stored, and
  // the six of "abcdef" then exceed it.
  EXPECT_EQ(caps[1], 3u);
  StringAssignTracked(mc, &table[1], "abcdef", table, caps, 1);
  EXPECT_NE(table[1], first);
  EXPECT_STREQ(table[1], "abcdef");
  EXPECT_EQ(caps[1], 6u);
  // Empty and absent texts change nothing.
  MOX_char* now = table[1];
  StringAssignTracked(mc, &table[1], "", table, caps, 1);
  StringAssignTracked(mc, &table[1], nullptr, table, caps, 1);
  EXPECT_EQ(table[1], now);
  EXPECT_STREQ(now, "abcdef");
  EXPECT_EQ(caps[1], 6u);
  EXPECT_EQ(table[0], nullptr);
}

TEST_F(StringAssignment, TrackedAssignmentOfAnEqualLongerTextTakesNoBuffer) {
  MOX_char* table[1] = {nullptr};
  uint64_t caps[1] = {0};
  MOX_char* own = MemAllocChar(mc, 5);
  std::strcpy(own, "hello");
  table[0] = own;
  // The recorded capacity is 0, so by length alone "hello" would need a new buffer. Because the
  // text is equal, the pointer stays and the capacity becomes 5.
  StringAssignTracked(mc, &table[0], "hello", table, caps, 0);
  EXPECT_EQ(table[0], own);
  EXPECT_EQ(caps[0], 5u);
}

TEST_F(StringAssignment, AdoptedSlotUpdatesTheTableEntry) {
  MOX_char* table[1] = {nullptr};
  uint64_t caps[1] = {0};
  MOX_char* handle = nullptr;
  // The handle lies outside the table; index 0 names the entry that must end on the same buffer.
  StringAssignTracked(mc, &handle, "file.txt", table, caps, 0);
  EXPECT_EQ(table[0], handle);
  EXPECT_STREQ(table[0], "file.txt");
}

TEST_F(StringAssignment, CopyOntoItselfOrFromInsideTheBufferKeepsTheText) {
  MOX_char* table[1] = {nullptr};
  uint64_t caps[1] = {0};
  StringAssignTracked(mc, &table[0], "abcdef", table, caps, 0);
  MOX_char* buffer = table[0];
  StringAssignTracked(mc, &table[0], table[0], table, caps, 0);  // onto itself
  EXPECT_STREQ(table[0], "abcdef");
  // Source and destination overlap: "cdef" moves down two places within one buffer, and the
  // pointer check rules out a detour through a new one.
  StringAssignTracked(mc, &table[0], buffer + 2, table, caps, 0);  // its own suffix
  EXPECT_EQ(table[0], buffer);
  EXPECT_STREQ(table[0], "cdef");
  // Untracked in place, the same.
  StringAssignTracked(mc, &table[0], buffer + 1, nullptr, nullptr, -1);
  EXPECT_STREQ(table[0], "def");
}

TEST_F(StringAssignment, ForeignBufferIsNeverWrittenWithTheTablesCapacity) {
  // The capacity describes table[0]'s buffer; a slot that holds some other
  // (shorter) buffer gets a new one instead of an overrun, and the buffer it
  // held, shared with another slot, keeps its text.
  MOX_char* table[1] = {nullptr};
  uint64_t caps[1] = {0};
  StringAssignTracked(mc, &table[0], "a long file name", table, caps, 0);
  MOX_char* shared = MemAllocChar(mc, 2);
  std::strcpy(shared, "ab");
  MOX_char* other = shared;  // another slot on the same buffer
  MOX_char* slot = shared;
  // The 12 characters are below the 16 in caps[0], yet the slot's own buffer was allocated for 2,
  // so the capacity may count only while slot and table[0] hold the same pointer.
  StringAssignTracked(mc, &slot, "twelve chars", table, caps, 0);
  EXPECT_STREQ(slot, "twelve chars");
  EXPECT_NE(slot, shared);
  EXPECT_STREQ(other, "ab");
  EXPECT_STREQ(table[0], "a long file name");
  EXPECT_EQ(caps[0], 16u);
}

TEST_F(StringAssignment, EqualTextIntoASharedBufferWritesNothing) {
  // Two slots on one buffer (a plain pointer copy): assigning the text they
  // already hold, tracked or not, leaves the buffer and both slots alone.
  MOX_char* table[2] = {nullptr, nullptr};
  uint64_t caps[2] = {0, 0};
  StringAssignTracked(mc, &table[0], "name.txt", table, caps, 0);
  table[1] = table[0];
  caps[1] = caps[0];
  StringAssignTracked(mc, &table[1], table[0], table, caps, 1);
  // The literal has an address of its own, so the match must come from comparing characters; the
  // call before passes the very pointer the slot holds.
  StringAssignTracked(mc, &table[1], "name.txt", nullptr, nullptr, -1);
  EXPECT_EQ(table[1], table[0]);
  EXPECT_STREQ(table[0], "name.txt");
}

TEST_F(StringAssignment, UntrackedAssignmentGrowsOnlyForLongerTexts) {
  MOX_char* slot = nullptr;
  StringAssignTracked(mc, &slot, "abc", nullptr, nullptr, -1);  // a NULL slot gets a buffer
  MOX_char* first = slot;
  EXPECT_STREQ(slot, "abc");
  StringAssignTracked(mc, &slot, "de", nullptr, nullptr, 0);
  EXPECT_EQ(slot, first);
  EXPECT_STREQ(slot, "de");
  StringAssignTracked(mc, &slot, "longer", nullptr, nullptr, 0);
  EXPECT_NE(slot, first);
  EXPECT_STREQ(slot, "longer");
}

TEST_F(StringAssignment, PlainAssignmentKeepsAnEqualText) {
  MOX_char* slot = nullptr;
  StringAssign(mc, &slot, "abc");
  MOX_char* first = slot;
  StringAssign(mc, &slot, "abc");
  EXPECT_EQ(slot, first);
  // Unlike the tracked form, a shorter text does not reuse the buffer here.
  StringAssign(mc, &slot, "ab");
  EXPECT_NE(slot, first);
  EXPECT_STREQ(slot, "ab");
  StringAssign(mc, &slot, nullptr);
  EXPECT_STREQ(slot, "ab");
}

TEST_F(StringAssignment, ReserveAndEmptyBuffers) {
  MOX_char* slot = nullptr;
  // A reused pool hands out old bytes; the new buffer still reads empty.
  MemMarkPool(mc, ArrayTypeString);
  // The allocation holds 15 characters plus a terminator, hence 16 bytes filled. After the release
  // NewEmptyString can meet these bytes again, so it must write its own terminator.
  std::memset(MemAllocChar(mc, 15), 'q', 16);
  MemReleasePool(mc, ArrayTypeString);
  MOX_char* e = NewEmptyString(mc, &slot, 10);
  EXPECT_EQ(slot, e);
  EXPECT_STREQ(e, "");
  uint32_t caps[1] = {0};
  ReserveStringTracked(mc, &slot, 8, caps, 0);
  EXPECT_EQ(caps[0], 8u);
  MOX_char* reserved = slot;
  std::strcpy(slot, "12345678");
  // Four fits the capacity of 8, so the buffer stays, but reserving also empties it. Without
  // capacities, as in the next call, even 3 takes a new buffer.
  ReserveStringTracked(mc, &slot, 4, caps, 0);
  EXPECT_EQ(slot, reserved);
  EXPECT_STREQ(slot, "");
  ReserveStringTracked(mc, &slot, 3, nullptr, 0);
  EXPECT_NE(slot, reserved);
  ReserveStringTracked(mc, nullptr, 3, caps, 0);
}

TEST_F(StringAssignment, Concat) {
  EXPECT_STREQ(StringConcat(mc, "ab", "cd"), "abcd");
  EXPECT_STREQ(StringConcat(mc, "", "cd"), "cd");
}

TEST_F(StringAssignment, ScalarsAsText) {
  // The flag before the width puts the padding on the right when 1 and on the left when 0. For 42,
  // precision 3 gives "042" and width 5 adds two spaces.
  EXPECT_STREQ(BooleanToString(rc, mc, 1, 1, 7), "true   ");
  EXPECT_STREQ(BooleanToString(rc, mc, 0, 0, 7), "  false");
  EXPECT_STREQ(IntToString(rc, mc, 42, 0, 5, 3), "  042");
  EXPECT_STREQ(RealToString(rc, mc, 3.14159, 0, 0, 3), "3.14");
  EXPECT_STREQ(RealToString(rc, mc, 1e20, 1, 8, 6), "1e+20   ");
  EXPECT_STREQ(RealToString(rc, mc, 2.5, 0, -1000000000, 2), "2.5");  // negative width: no minimum
  EXPECT_STREQ(RealToStringFormat(rc, mc, 2.5, "6.2f"), "  2.50");
  EXPECT_STREQ(RealToStringFormat(rc, mc, 2.5, "-8.3e"), "2.500e+00");
  EXPECT_STREQ(RealToStringFormat(rc, mc, 0.5, "g"), "0.5");
  // Precision 500 passes because g drops trailing zeros and the text stays short; # keeps them, so
  // "#.200g" below is rejected.
  EXPECT_STREQ(RealToStringFormat(rc, mc, 0.5, ".500g"), "0.5");
  EXPECT_TRUE(Messages().empty());

  struct Case {
    std::function<MOX_char*()> call;
    const char* message;
  } cases[] = {
      {[&] { return BooleanToString(rc, mc, 1, 0, 50); }, "Error in BooleanToString()"},
      {[&] { return IntToString(rc, mc, 1, 0, 50, 1); }, "Error in IntToString()"},
      {[&] { return IntToString(rc, mc, 1, 0, 1, 50); }, "Error in IntToString()"},
      {[&] { return RealToString(rc, mc, 1, 0, 1, 50); }, "Error in RealToString()"},
      {[&] { return RealToStringFormat(rc, mc, 1.0, "120.3f"); }, "Error in RealToStringFormat"},
      {[&] { return RealToStringFormat(rc, mc, 1e300, "f"); }, "Error in RealToStringFormat"},
      {[&] { return RealToStringFormat(rc, mc, 1.0, "s"); }, "Error in RealToStringFormat"},
      {[&] { return RealToStringFormat(rc, mc, 1.0, "f%s"); }, "Error in RealToStringFormat"},
      {[&] { return RealToStringFormat(rc, mc, 1.0, "*f"); }, "Error in RealToStringFormat"},
      {[&] { return RealToStringFormat(rc, mc, 1.0, "lf"); }, "Error in RealToStringFormat"},
      {[&] { return RealToStringFormat(rc, mc, 1.0, "2147483648.2147483648f"); }, "Error in RealToStringFormat"},
      {[&] { return RealToStringFormat(rc, mc, 1.0, "#.200g"); }, "Error in RealToStringFormat"},
      {[&] { return RealToStringFormat(rc, mc, 1.0, ""); }, "Error in RealToStringFormat"},
  };
  // Each call runs twice, first for its empty text and message, then under RaisedBy for the
  // exception code, so the lambdas must be repeatable.
  for (const Case& c : cases) {
    Clear();
    EXPECT_STREQ(c.call(), "") << c.message;
    EXPECT_EQ(LastMessage(), c.message);
    EXPECT_EQ(RaisedBy(c.call), AssertExceptionCode) << c.message;
  }
}

}  // namespace
