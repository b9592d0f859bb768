// The string scans with a start index outside 1 .. length + 1 read nothing, on
// texts held exactly in a heap block so that the sanitizer sees any stray read
// before or after the text.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "runtime/StringUtilities.h"
#include "test_array_fixture.h"

namespace {

struct ScanStart : ArrayFixture {};

struct HeapText {
  std::unique_ptr<char, decltype(&std::free)> p{nullptr, &std::free};
  explicit HeapText(const char* s) : p(static_cast<char*>(std::malloc(std::strlen(s) + 1)), &std::free) {
    std::memcpy(p.get(), s, std::strlen(s) + 1);
  }
  const char* get() const { return p.get(); }
};

TEST_F(ScanStart, OutsideTheTextNothingIsRead) {
  // Each text would give a result from every position inside it.
  for (const char* s : {" 12", "\"ab\"", "x1", "7"}) {
    HeapText text(s);
    const int32_t len = static_cast<int32_t>(std::strlen(s));
    for (int32_t start : {0, -1, -len, INT32_MIN, len + 2, len + 100, INT32_MAX}) {
      SCOPED_TRACE(std::string("text ") + s + " start " + std::to_string(start));
      EXPECT_EQ(StringsSkipWhiteSpace(text.get(), start), start);
      EXPECT_EQ(StringsMatchDigits(text.get(), start), 0);
      int32_t next = -7;
      const char* found = nullptr;
      StringsScanIdentifier(text.get(), start, &next, &found);
      EXPECT_EQ(next, start);
      EXPECT_STREQ(found, "");
      next = -7;
      found = nullptr;
      StringsScanString(text.get(), start, &next, &found);
      EXPECT_EQ(next, start);
      EXPECT_STREQ(found, "");
      MOX_int i = 5;
      next = -7;
      StringsScanInteger(text.get(), start, 0, &next, &i);
      EXPECT_EQ(next, start);
      EXPECT_EQ(i, 0);
      MOX_real r = 5;
      next = -7;
      StringsScanReal(text.get(), start, 0, &next, &r);
      EXPECT_EQ(next, start);
      EXPECT_EQ(r, 0.0);
    }
    // At length + 1 the scans see the end of the text and find nothing either.
    int32_t next = -7;
    const char* found = nullptr;
    StringsScanString(text.get(), len + 1, &next, &found);
    EXPECT_EQ(next, len + 1);
    EXPECT_STREQ(found, "");
    EXPECT_EQ(StringsSkipWhiteSpace(text.get(), len + 1), len + 1);
  }
}

TEST_F(ScanStart, SubstringOfAHeapTextStaysInside) {
  HeapText text("hello");
  EXPECT_STREQ(StringsSubstring(text.get(), 2, 4), "ell");
  EXPECT_STREQ(StringsSubstring(text.get(), 5, 5), "o");
  EXPECT_EQ(StringsLength(text.get()), 5);
}

}  // namespace
