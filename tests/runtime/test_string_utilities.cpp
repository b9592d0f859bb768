/*
 * Checks the string scanning, substring, comparison and hash functions, mostly through tables of
 * cases. Positions are 1-based, and a scanner reports the position after what it consumed, or the
 * unchanged start when nothing matches. Failures that raise are run through ErrorOf, which pairs
 * the exception code with the text that the fixture's logger stored in a static string.
 */
#include "runtime/StringUtilities.h"

#include "runtime/ModelicaUtilities.h"
#include "test_array_fixture.h"

namespace {

struct StringUtilities : ArrayFixture {
  // Static because Logger is a plain function without an object to write to. Each message replaces
  // the one before, so just the last is seen.
  static inline std::string logged;
  static void Logger(void*, RuntimeMessageType, const char*, const char* message, RuntimeContext*) { logged = message; }
  void SetUp() override {
    ArrayFixture::SetUp();
    rc->logger = &StringUtilities::Logger;
    logged.clear();
  }
  // Runs f, which must raise through ModelicaFormatError; returns the logged text.
  template <class F>
  std::string ErrorOf(F&& f) {
    logged.clear();
    // Starts at 0 so that a call which returns normally fails the code check below.
    uint32_t code = 0;
    try {
      f();
    } catch (const StructuredException& e) {
      code = e.code;
    }
    EXPECT_EQ(code, ModelErrorExceptionCode);
    return logged;
  }
};

TEST_F(StringUtilities, LengthAndWhiteSpace) {
  EXPECT_EQ(StringsLength(""), 0);
  EXPECT_EQ(StringsLength("fmu://resources/a.txt"), 21);
  // Reaching the end yields length + 1: "ab  " from 3 gives 5.
  struct Case {
    const char* s;
    int32_t start, expected;
  } cases[] = {
      {"  x", 1, 3}, {"", 1, 1}, {" \t\n\v\f\r", 1, 7}, {"ab  ", 3, 5}, {"a", 2, 2},
      {"abc", 0, 0}, {"abc", 5, 5}, {"abc", -3, -3},  // outside 1 .. length + 1: nothing is read
  };
  for (const Case& c : cases) EXPECT_EQ(StringsSkipWhiteSpace(c.s, c.start), c.expected) << c.s << " " << c.start;
}

TEST_F(StringUtilities, Substring) {
  EXPECT_STREQ(StringsSubstring("hello", 2, 4), "ell");
  // Both ends are inclusive, so 2 to 4 above gives "ell". An end of -999 stands for the single
  // character at the start index; a start past the text then gives an empty result instead of an
  // error.
  EXPECT_STREQ(StringsSubstring("hello", 3, -999), "l");
  EXPECT_STREQ(StringsSubstring("hello", 5, 5), "o");
  EXPECT_STREQ(StringsSubstring("hello", 6, -999), "");
  EXPECT_STREQ(StringsSubstring("hello", 100000, -999), "");
  EXPECT_EQ(ErrorOf([] { StringsSubstring("hello", 0, 2); }),
            "Error: Wrong call of Utilities.Strings.substring:\n  startIndex = 0 (has to be > 0).\n  string     = "
            "\"hello\"\n");
  EXPECT_EQ(ErrorOf([] { StringsSubstring("hello", 2, 1); }),
            "Error: Wrong call of  Utilities.Strings.substring:\n  startIndex = 2\n  endIndex   = 1 (>= startIndex "
            "required)\n  string     = \"hello\"\n");
  EXPECT_EQ(ErrorOf([] { StringsSubstring("hello", 2, 6); }),
            "Error: Wrong call of Utilities.Strings.substring:\n  endIndex = 6 (<= 5 required (=length(string)).\n  "
            "string   = \"hello\"\n");
}

TEST_F(StringUtilities, Compare) {
  // The result is 1 for less, 2 for equal and 3 for greater; a last argument of 0 ignores case. A
  // null text counts as equal to "a" here, and a prefix sorts before the longer text.
  EXPECT_EQ(StringsCompare("abc", "ABC", 0), 2);
  EXPECT_EQ(StringsCompare("abc", "ABC", 1), 3);
  EXPECT_EQ(StringsCompare(nullptr, "a", 1), 2);
  EXPECT_EQ(StringsCompare("ab", "abc", 1), 1);
  EXPECT_EQ(StringsCompare("abc", "ab", 0), 3);
  EXPECT_EQ(StringsCompare("\xe9", "a", 1), 3);  // bytes compare unsigned
}

TEST_F(StringUtilities, MatchDigitsAndIdentifiers) {
  EXPECT_EQ(StringsMatchDigits("a123b", 2), 3);
  EXPECT_EQ(StringsMatchDigits("a123b", 1), 0);
  EXPECT_EQ(StringsMatchDigits("12", 9), 0);
  struct Case {
    const char* s;
    int32_t start;
    const char* id;
    int32_t next;
  } cases[] = {{"  ab_1+", 1, "ab_1", 7}, {"1a", 1, "", 1}, {"x", 2, "", 2}, {"x", 7, "", 7}};
  for (const Case& c : cases) {
    // Preset to values no case expects, so an output left unwritten shows up.
    int32_t next = -1;
    const char* id = nullptr;
    StringsScanIdentifier(c.s, c.start, &next, &id);
    EXPECT_STREQ(id, c.id) << c.s;
    EXPECT_EQ(next, c.next) << c.s;
  }
}

TEST_F(StringUtilities, ScanInteger) {
  // In " -42x" the number fills positions 2 to 4, so next is 5. A fraction or exponent rejects the
  // whole number instead of yielding its leading digits, while eleven nines are consumed and
  // clamped to the 32-bit limit.
  struct Case {
    const char* s;
    int32_t start, unsignedOnly;
    MOX_int number;
    int32_t next;
  } cases[] = {
      {" -42x", 1, 0, -42, 5}, {"-42", 1, 1, 0, 1},  {"12.5", 1, 0, 0, 1},  {"12e3", 1, 0, 0, 1},
      {"+7", 1, 0, 7, 3},      {"+", 1, 0, 0, 1},    {"7", 1, 2, 0, 1},     {"x 15", 2, 1, 15, 5},
      {"99999999999", 1, 0, INT32_MAX, 12},          {"-99999999999", 1, 0, INT32_MIN, 13},
      {"5", 0, 0, 0, 0},       {"5", 3, 0, 0, 3},
  };
  for (const Case& c : cases) {
    int32_t next = -1;
    MOX_int number = -1;
    StringsScanInteger(c.s, c.start, c.unsignedOnly, &next, &number);
    EXPECT_EQ(number, c.number) << c.s;
    EXPECT_EQ(next, c.next) << c.s;
  }
  // Unlike the eleven-digit cases, 120 digits are refused outright: nothing is consumed and the
  // number is 0.
  const std::string longNumber(120, '1');
  int32_t next = -1;
  MOX_int number = -1;
  StringsScanInteger(longNumber.c_str(), 1, 0, &next, &number);
  EXPECT_EQ(next, 1);
  EXPECT_EQ(number, 0);
}

TEST_F(StringUtilities, ScanReal) {
  // Only a flag of 1 forbids the sign here: 7 still reads "-2", whereas ScanInteger rejects a flag
  // of 2.
  struct Case {
    const char* s;
    int32_t start, unsignedOnly;
    MOX_real number;
    int32_t next;
  } cases[] = {
      {" 1.5e3;", 1, 0, 1500.0, 7}, {".5", 1, 0, 0.5, 3},   {"1e", 1, 0, 0.0, 1},   {".", 1, 0, 0.0, 1},
      {"-2.", 1, 0, -2.0, 4},       {"-2", 1, 1, 0.0, 1},   {"-2", 1, 7, -2.0, 3},  {"1E-2x", 1, 0, 0.01, 5},
      {"inf", 1, 0, 0.0, 1},        {"1.5", 9, 0, 0.0, 9},
  };
  for (const Case& c : cases) {
    int32_t next = -1;
    MOX_real number = -1;
    StringsScanReal(c.s, c.start, c.unsignedOnly, &next, &number);
    EXPECT_EQ(number, c.number) << c.s;
    EXPECT_EQ(next, c.next) << c.s;
  }
}

TEST_F(StringUtilities, ScanString) {
  // The escaped quote does not end the text, and its backslash is kept in the result. An empty
  // pair of quotes leaves next at the start, just as an unclosed one does.
  struct Case {
    const char* s;
    int32_t start;
    const char* text;
    int32_t next;
  } cases[] = {
      {" \"a\\\"b\"", 1, "a\\\"b", 8}, {"\"\"", 1, "", 1}, {"\"open", 1, "", 1}, {"x\"a\"", 1, "", 1},
      {"x\"a\"", 2, "a", 5},            {"\"a\"", 5, "", 5},
  };
  for (const Case& c : cases) {
    int32_t next = -1;
    const char* text = nullptr;
    StringsScanString(c.s, c.start, &next, &text);
    EXPECT_STREQ(text, c.text) << c.s;
    EXPECT_EQ(next, c.next) << c.s;
  }
}

TEST_F(StringUtilities, Hash) {
  // Fixed values pin the algorithm, so a change to the hash shows here; the result is signed and
  // may be negative.
  EXPECT_EQ(StringsHash(""), -1431655766);
  EXPECT_EQ(StringsHash("abc"), 633864072);
}

}  // namespace
