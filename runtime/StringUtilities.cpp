// The external functions of Modelica.Utilities.Strings.
#include "runtime/StringUtilities.h"

#include <cctype>
#include <cstring>

#include "platform/CLocale.h"
#include "runtime/ModelicaUtilities.h"

namespace {

constexpr int kMaxNumberLength = 99;  // a scanned number has fewer than 100 characters

// A null text has length 0.
int32_t Length(const char* s) { return s ? static_cast<int32_t>(std::strlen(s)) : 0; }

// A start index the scans may read from: 1 .. length + 1 (the terminator).
bool ValidStart(const char* s, int32_t startIndex) {
  return s && startIndex >= 1 && startIndex <= Length(s) + 1;
}

// The cast is needed because the C character tests are undefined for negative values, which a
// plain char above 127 may have.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool IsAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// 0-based position of the first character at or after p that is not white space.
int32_t SkipSpace(const char* s, int32_t p) {
  while (s[p] != '\0' && IsSpace(s[p])) ++p;
  return p;
}

// Copies n characters into a string from the Modelica allocator, which reserves room for the
// terminator as well. n must not be negative; with 0 the source is not read.
const char* NewText(const char* from, int32_t n) {
  char* t = ModelicaAllocateString(static_cast<size_t>(n));
  if (n > 0) std::memcpy(t, from, static_cast<size_t>(n));
  t[n] = '\0';
  return t;
}

}  // namespace

int32_t StringsLength(const char* s) { return Length(s); }

// Both indices are 1-based and inclusive. For "abcdef" with 2 and 4, wanted is 3 and available is
// 5, so "bcd" is copied. ModelicaFormatError does not return to its caller, so the code after each
// check relies on the condition it tested.
const char* StringsSubstring(const char* s, int32_t startIndex, int32_t endIndex) {
  if (!s) s = "";
  const int32_t len = Length(s);
  if (startIndex < 1)
    ModelicaFormatError(
        "Wrong call of Utilities.Strings.substring:\n  startIndex = %d (has to be > 0).\n  string     = \"%s\"\n",
        startIndex, s);
  // This value means that no end was given, and selects the single character at startIndex.
  if (endIndex == -999) {
    endIndex = startIndex;
  } else {
    if (endIndex < startIndex)
      ModelicaFormatError(
          "Wrong call of  Utilities.Strings.substring:\n  startIndex = %d\n  endIndex   = %d (>= startIndex "
          "required)\n  string     = \"%s\"\n",
          startIndex, endIndex, s);
    if (endIndex > len)
      ModelicaFormatError(
          "Wrong call of Utilities.Strings.substring:\n  endIndex = %d (<= %d required (=length(string)).\n  "
          "string   = \"%s\"\n",
          endIndex, len, s);
  }
  // A start beyond the end (only reachable with endIndex -999) gives the empty text.
  const int64_t wanted = static_cast<int64_t>(endIndex) - startIndex + 1;
  // For a length of 5 and a start of 7 this is 0, and the pointer passed on stays at s instead of
  // moving past the terminator.
  const int64_t available = startIndex - 1 < len ? len - (startIndex - 1) : 0;
  const int32_t n = static_cast<int32_t>(wanted < available ? wanted : available);
  return NewText(available > 0 ? s + (startIndex - 1) : s, n > 0 ? n : 0);
}

// Returns 1 when a sorts before b, 2 when they are equal and 3 when it sorts after. A null on
// either side gives 2.
int32_t StringsCompare(const char* a, const char* b, int32_t caseSensitive) {
  if (!a || !b) return 2;
  int d = 0;
  if (caseSensitive) {
    const unsigned char* pa = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(b);
    while (*pa && *pa == *pb) ++pa, ++pb;
    // The bytes are compared unsigned, so those above 127 sort after ASCII. For "ab" and "abc" the
    // difference is 0 - 'c', which gives 1.
    d = static_cast<int>(*pa) - static_cast<int>(*pb);
  } else {
    for (;; ++a, ++b) {
      const int ca = std::tolower(static_cast<unsigned char>(*a));
      const int cb = std::tolower(static_cast<unsigned char>(*b));
      // Testing the end of a is enough: if b ends first, its 0 differs from the character in a.
      if (*a == '\0' || ca != cb) {
        d = ca - cb;
        break;
      }
    }
  }
  return d < 0 ? 1 : (d == 0 ? 2 : 3);
}

// Gives the 1-based index of the first character that is not white space, or length + 1 when the
// rest is blank. A start outside the text comes back unchanged.
int32_t StringsSkipWhiteSpace(const char* s, int32_t startIndex) {
  if (!ValidStart(s, startIndex)) return startIndex;
  return SkipSpace(s, startIndex - 1) + 1;
}

// Returns the count of digits from startIndex on, without skipping white space: "ab12c" with 3
// gives 2.
int32_t StringsMatchDigits(const char* s, int32_t startIndex) {
  if (!ValidStart(s, startIndex)) return 0;
  int32_t p = startIndex - 1;
  while (IsDigit(s[p])) ++p;
  return p - (startIndex - 1);
}

// As in the other scans, success moves nextIndex just past the token and failure leaves it at
// startIndex. For " ab_1+" from 1, p is 1 and q stops at 5, so nextIndex is 6, the position of
// '+'.
void StringsScanIdentifier(const char* s, int32_t startIndex, int32_t* nextIndex, const char** identifier) {
  if (ValidStart(s, startIndex)) {
    const int32_t p = SkipSpace(s, startIndex - 1);
    if (IsAlpha(s[p])) {
      int32_t q = p + 1;
      while (IsAlpha(s[q]) || IsDigit(s[q]) || s[q] == '_') ++q;
      *identifier = NewText(s + p, q - p);
      *nextIndex = q + 1;
      return;
    }
  }
  *identifier = NewText("", 0);
  *nextIndex = startIndex;
}

// The outputs are set to the failure result first, so each early return below reports that nothing
// was scanned.
void StringsScanInteger(const char* s, int32_t startIndex, int32_t unsignedOnly, int32_t* nextIndex,
                        MOX_int* number) {
  *nextIndex = startIndex;
  *number = 0;
  if (!ValidStart(s, startIndex) || (unsignedOnly != 0 && unsignedOnly != 1)) return;
  const int32_t p = SkipSpace(s, startIndex - 1);
  int32_t q = p;
  if (s[q] == '+' || s[q] == '-') {
    if (unsignedOnly) return;
    ++q;
  }
  const int32_t digits = q;
  while (IsDigit(s[q])) ++q;
  // Rejects a sign without digits, and keeps the copy below within its buffer; the sign counts
  // towards the 99 characters.
  if (q == digits || q - p > kMaxNumberLength) return;
  // A number that goes on as a real is refused whole: "12.5" does not yield 12.
  if (s[q] == '.' || s[q] == 'e' || s[q] == 'E') return;
  char text[kMaxNumberLength + 1];
  std::memcpy(text, s + p, static_cast<size_t>(q - p));
  text[q - p] = '\0';
  char* end = nullptr;
  const MOX_int value = StringToLong32C(text, &end, 10);
  if (!end || *end != '\0') return;
  *number = value;
  *nextIndex = q + 1;
}

// Finds the extent of the number by hand, then converts exactly that piece. A sign is refused only
// when unsignedOnly is 1; the integer scan also rejects values other than 0 and 1.
void StringsScanReal(const char* s, int32_t startIndex, int32_t unsignedOnly, int32_t* nextIndex, MOX_real* number) {
  *nextIndex = startIndex;
  *number = 0.0;
  if (!ValidStart(s, startIndex)) return;
  const int32_t p = SkipSpace(s, startIndex - 1);
  int32_t q = p;
  if (s[q] == '+' || s[q] == '-') {
    if (unsignedOnly == 1) return;
    ++q;
  }
  while (IsDigit(s[q])) ++q;
  if (s[q] == '.') {
    ++q;
    while (IsDigit(s[q])) ++q;
  }
  if (s[q] == 'e' || s[q] == 'E') {
    ++q;
    if (s[q] == '+' || s[q] == '-') ++q;
    // An exponent letter without digits fails the whole scan, so "2em" does not yield 2.
    if (!IsDigit(s[q])) return;
    while (IsDigit(s[q])) ++q;
  }
  const int32_t n = q - p;
  // A lone sign or point passes this test; whether it is a number is left to the conversion and
  // its end pointer.
  if (n < 1 || n > kMaxNumberLength) return;
  char text[kMaxNumberLength + 1];
  std::memcpy(text, s + p, static_cast<size_t>(n));
  text[n] = '\0';
  char* end = nullptr;
  const double value = StringToDoubleC(text, &end);
  if (!end || *end != '\0') return;
  *number = value;
  *nextIndex = q + 1;
}

// Reads a text in double quotes; a quote right after a backslash does not close it, and
// backslashes are copied as they stand. For "ab" in quotes from 1, p is 0 and q is 3, so two
// characters are copied and nextIndex is 5, past the closing quote.
void StringsScanString(const char* s, int32_t startIndex, int32_t* nextIndex, const char** string) {
  if (ValidStart(s, startIndex)) {
    const int32_t p = SkipSpace(s, startIndex - 1);
    if (s[p] == '"') {
      int32_t q = p + 1;
      while (s[q] != '\0' && !(s[q] == '"' && s[q - 1] != '\\')) ++q;
      // Needs a closing quote with at least one character before it.
      if (s[q] == '"' && q - p > 1) {
        *string = NewText(s + p + 1, q - p - 1);
        *nextIndex = q + 2;
        return;
      }
    }
  }
  *string = NewText("", 0);
  *nextIndex = startIndex;
}

// Alternates two mixing steps by character position, in unsigned arithmetic that wraps. A null
// text hashes like an empty one, to the start value.
int32_t StringsHash(const char* s) {
  uint32_t h = 0xAAAAAAAAu;
  for (size_t i = 0; s && s[i] != '\0'; ++i) {
    const uint32_t c = static_cast<unsigned char>(s[i]);
    if (i % 2 == 0)
      h ^= ((h >> 3) * c) ^ (h << 7);
    else
      h ^= ~(((h >> 5) ^ c) + (h << 11));
  }
  // The upper half of the unsigned range comes out negative, so a caller using the hash as an
  // index must allow for that.
  return static_cast<int32_t>(h);
}
