// Arrays as text.
#include "runtime/ArrayText.h"

#include <cstdio>
#include <cstring>

#include "runtime/ArraySupport.h"
#include "platform/CLocale.h"

using namespace arraysupport;

namespace {

// Appends piece when the text stays within limit characters (the buffer
// holds limit characters and the terminator). A counted piece also adds its
// length to count and is left out once count reaches the limit.
bool Append(MOX_char* text, int32_t limit, int32_t& count, const char* piece, bool counted = true) {
  const size_t len = std::strlen(piece);
  const size_t at = std::strlen(text);
  if (counted) {
    // The sum is taken in 64 bits and clamped, so a count near INT32_MAX cannot wrap to a negative
    // value and pass the limit test.
    const int64_t next = static_cast<int64_t>(count) + static_cast<int64_t>(len);
    count = next > INT32_MAX ? INT32_MAX : static_cast<int32_t>(next);
    // With limit 1024, count 1019 plus "123," gives 1023 and is kept; count 1020 gives 1024 and is
    // refused. The count has grown even then, so callers see the limit as reached.
    if (next >= limit) return false;
  }
  // This second test is needed because uncounted brackets make the text longer than count.
  if (limit < 0 || at + len > static_cast<size_t>(limit)) return false;
  std::memcpy(text + at, piece, len + 1);
  return true;
}

// Builds a comma-separated list of n elements; element(i, last, piece) formats one.
template <class Format>
MOX_char* FlatText(MOX_char* text, int32_t n, Format&& element) {
  // Append finds the end with strlen, so text must come in as a terminated string, empty for a new
  // list.
  int32_t length = 0;
  char piece[64];
  for (int32_t i = 0; i < n; ++i) {
    element(i, i + 1 == n, piece, sizeof piece);
    // Only the final element lacks a comma, so a list cut here ends in one.
    if (!Append(text, ArrayTextLimit, length, piece)) break;
  }
  return text;
}

// The flat lists of integer and real elements; "NULL" without storage.
MOX_char* IntFlatText(MOX_char* text, const MOX_int* values, int32_t n) {
  if (!values) return std::strcpy(text, "NULL");
  return FlatText(text, n, [&](int32_t i, bool last, char* p, size_t size) {
    SnprintfC(p, size, last ? "%i" : "%i,", values[i]);
  });
}

MOX_char* RealFlatText(MOX_char* text, const MOX_real* values, int32_t n) {
  if (!values) return std::strcpy(text, "NULL");
  return FlatText(text, n, [&](int32_t i, bool last, char* p, size_t size) {
    // 17 significant digits let a double be read back exactly; 0.1 becomes 0.10000000000000001.
    SnprintfC(p, size, last ? "%.17g" : "%.17g,", values[i]);
  });
}

MOX_char* TakeBuffer(MemoryContext* mc, MOX_char** slot) {
  MOX_char* text = AllocText(mc, ArrayTextLimit);
  // The slot is set before the callers test for null, so it also receives a failed allocation.
  if (slot) *slot = text;
  return text;
}

}  // namespace

// Elements are read row by row. In an empty text, a 2 x 2 integer slice 1 to 4 becomes
// "\n[1,2;\n3,4]\n": 12 characters, of which the 8 between the brackets are added to count.
int32_t MatrixToText(const MOX_Array& a, int32_t start, int32_t rows, int32_t columns, MOX_char* text, int32_t limit,
                     int32_t count) {
  if (!text) return count;
  const bool ints = a.valueType == ArrayTypeInt;
  if (ints ? !a.intValues : !a.realValues) return count;
  // Brackets and the line breaks around them are not counted.
  if (!Append(text, limit, count, text[0] == '\0' ? "\n[" : "[", false)) return count;
  char piece[64];
  for (int64_t i = 0; i < rows; ++i)
    for (int64_t j = 0; j < columns; ++j) {
      const int64_t k = start + i * columns + j;
      const char* sep = j + 1 < columns ? "," : (i + 1 < rows ? ";\n" : "");
      if (ints) std::snprintf(piece, sizeof piece, "%i%s", a.intValues[k], sep);
      else SnprintfC(piece, sizeof piece, "%.17g%s", a.realValues[k], sep);
      // Leaving here skips the closing bracket, which is how ArrayToText recognises a cut slice.
      if (!Append(text, limit, count, piece)) return count;
    }
  Append(text, limit, count, "]\n", false);
  return count;
}

MOX_char* ArrayToText(RuntimeContext*, MemoryContext* mc, const MOX_Array& a) {
  MOX_char* text = AllocText(mc, ArrayTextLimit);
  if (!text) return text;
  // Without dimensions, rows stays 1 and columns 0, which prints an empty pair of brackets.
  const int32_t n = a.dims ? a.nDims : 0;
  int32_t rows = 1, columns = 0;
  if (n == 1) columns = a.dims[0];
  if (n >= 2) {
    rows = a.dims[n - 2];
    columns = a.dims[n - 1];
  }
  // MatrixToText returns silently when storage is missing, so the error text has to be written
  // before it is called.
  if (a.valueType == ArrayTypeInt && !a.intValues) {
    std::strcpy(text, "Error: arr.intValues is NULL");
    return text;
  }
  if (a.valueType != ArrayTypeInt && !a.realValues) {
    std::strcpy(text, "Error: arr.realValues is NULL");
    return text;
  }
  if (n <= 2) {
    MatrixToText(a, 0, rows, columns, text, ArrayTextLimit, 0);
    return text;
  }
  // The last two dimensions form a slice and the leading ones multiply to the slice count: 2 x 3 x
  // 4 gives 2 slices of 12 elements, starting at 0 and 12.
  int64_t slices = 1;
  for (int32_t d = 0; d < n - 2; ++d) slices *= a.dims[d];
  int32_t count = 0;
  const int64_t size = static_cast<int64_t>(rows) * columns;
  for (int64_t s = 0; s < slices && count < ArrayTextLimit; ++s) {
    count = MatrixToText(a, static_cast<int32_t>(s * size), rows, columns, text, ArrayTextLimit, count);
    // A slice cut short (no closing bracket) ends the text.
    const size_t length = std::strlen(text);
    if (length < 2 || text[length - 2] != ']' || text[length - 1] != '\n') break;
  }
  return text;
}

MOX_char* ArrayToFlatText(const MOX_Array& a, MOX_char** slot, MemoryContext* mc) {
  MOX_char* text = TakeBuffer(mc, slot);
  if (!text) return text;
  if (a.valueType == ArrayTypeInt) return IntFlatText(text, a.intValues, ArrayElementCount(a));
  if (a.valueType == ArrayTypeReal) return RealFlatText(text, a.realValues, ArrayElementCount(a));
  // Any other value type leaves the buffer as AllocText returned it.
  return text;
}

MOX_char* IntVectorToText(const MOX_int* values, int32_t n, MOX_char** slot, MemoryContext* mc) {
  MOX_char* text = TakeBuffer(mc, slot);
  if (!text) return text;
  return IntFlatText(text, values, n);
}

MOX_char* RealVectorToText(const MOX_real* values, int32_t n, MOX_char** slot, MemoryContext* mc) {
  MOX_char* text = TakeBuffer(mc, slot);
  if (!text) return text;
  return RealFlatText(text, values, n);
}
