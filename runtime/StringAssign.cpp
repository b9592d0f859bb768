// String slots: assignment, reservation, concatenation and scalars as text.
#include "runtime/StringAssign.h"

#include <cstdio>
#include <cstring>

#include "runtime/ArraySupport.h"
#include "runtime/RuntimeAssert.h"
#include "platform/CLocale.h"

using arraysupport::AllocText;
using arraysupport::Check;

namespace {

MOX_char* NewCopy(MemoryContext* mc, const MOX_char* text, size_t len) {
  MOX_char* buffer = MemAllocChar(mc, static_cast<int64_t>(len));
  if (buffer) std::memcpy(buffer, text, len + 1);
  return buffer;
}

// Copies text into the existing buffer. The text may be the buffer itself or
// lie inside it (a suffix of the slot's own text): an equal text is not
// rewritten and overlapping copies move.
void CopyInPlace(MOX_char* buffer, const MOX_char* text, size_t len) {
  if (buffer == text || std::strcmp(buffer, text) == 0) return;
  std::memmove(buffer, text, len + 1);
}

constexpr int kWorkSize = 112;

MOX_char* PoolCopy(MemoryContext* mc, const char* text) {
  return NewCopy(mc, text, std::strlen(text));
}

}  // namespace

void StringAssign(MemoryContext* mc, MOX_char** slot, const MOX_char* text) {
  if (!text || !slot) return;
  if (*slot && std::strcmp(*slot, text) == 0) return;
  *slot = NewCopy(mc, text, std::strlen(text));
}

void StringAssignTracked(MemoryContext* mc, MOX_char** slot, const MOX_char* text, MOX_char** table,
                         uint64_t* capacities, int32_t index) {
  if (!slot) return;
  bool adopted = false;
  if (*slot == nullptr && table && index >= 0) {
    *slot = table[index];
    adopted = true;
  }
  if (!text || text[0] == '\0') return;
  const size_t len = std::strlen(text);

  if (capacities && index >= 0) {
    MOX_char* current = *slot;
    // The recorded capacity describes the buffer of the table's entry; a slot
    // that holds some other buffer is never written in place.
    if (current && table && slot != &table[index] && current != table[index]) {
      if (std::strcmp(current, text) != 0) *slot = NewCopy(mc, text, len);
      return;
    }
    // Without a buffer there is nothing to write into, whatever was recorded.
    if (!current || len > capacities[index]) {
      if (!current || std::strcmp(current, text) != 0) *slot = NewCopy(mc, text, len);
      if (adopted) table[index] = *slot;
      capacities[index] = len;
      return;
    }
    CopyInPlace(current, text, len);
    return;
  }

  MOX_char* current = *slot;
  if (!current || len > std::strlen(current)) {
    *slot = NewCopy(mc, text, len);
    return;
  }
  CopyInPlace(current, text, len);
}

MOX_char* NewEmptyString(MemoryContext* mc, MOX_char** slot, int32_t n) {
  MOX_char* buffer = AllocText(mc, n);
  if (slot) *slot = buffer;
  return buffer;
}

void ReserveStringTracked(MemoryContext* mc, MOX_char** slot, int32_t n, uint32_t* capacities, int32_t index) {
  if (!slot) return;
  if (!capacities || index < 0) {
    *slot = AllocText(mc, n);
    return;
  }
  if (static_cast<int64_t>(n) > static_cast<int64_t>(capacities[index]) || !*slot) {
    *slot = AllocText(mc, n);
    capacities[index] = n > 0 ? static_cast<uint32_t>(n) : 0u;
    return;
  }
  (*slot)[0] = '\0';
}

MOX_char* StringConcat(MemoryContext* mc, const MOX_char* a, const MOX_char* b) {
  if (!a) a = "";
  if (!b) b = "";
  const size_t la = std::strlen(a), lb = std::strlen(b);
  MOX_char* r = MemAllocChar(mc, static_cast<int64_t>(la + lb));
  if (!r) return r;
  std::memcpy(r, a, la);
  std::memcpy(r + la, b, lb + 1);
  return r;
}

// Negative widths would ask the formatter for huge paddings; no minimum then.
static int Width(int32_t minimumLength) { return minimumLength < 0 ? 0 : minimumLength; }

MOX_char* BooleanToString(RuntimeContext* rc, MemoryContext* mc, MOX_int value, int32_t leftJustified,
                          int32_t minimumLength) {
  if (!Check(minimumLength < 50, "Error in BooleanToString()", rc)) return AllocText(mc, 0);
  char work[kWorkSize];
  SnprintfC(work, sizeof work, leftJustified ? "%-*s" : "%*s", Width(minimumLength), value ? "true" : "false");
  return PoolCopy(mc, work);
}

MOX_char* IntToString(RuntimeContext* rc, MemoryContext* mc, MOX_int value, int32_t leftJustified,
                      int32_t minimumLength, int32_t precision) {
  if (!Check(minimumLength < 50 && precision < 50, "Error in IntToString()", rc)) return AllocText(mc, 0);
  char work[kWorkSize];
  SnprintfC(work, sizeof work, leftJustified ? "%-*.*d" : "%*.*d", Width(minimumLength), precision, value);
  return PoolCopy(mc, work);
}

MOX_char* RealToString(RuntimeContext* rc, MemoryContext* mc, MOX_real value, int32_t leftJustified,
                       int32_t minimumLength, int32_t significantDigits) {
  if (!Check(minimumLength < 50 && significantDigits < 50, "Error in RealToString()", rc)) return AllocText(mc, 0);
  char work[kWorkSize];
  SnprintfC(work, sizeof work, leftJustified ? "%-*.*g" : "%*.*g", Width(minimumLength), significantDigits,
                value);
  return PoolCopy(mc, work);
}

namespace {

// Reads a run of digits, saturating far above any useful value.
const char* ReadNumber(const char* p, long* value) {
  long v = 0;
  while (*p >= '0' && *p <= '9') {
    if (v < 100000) v = v * 10 + (*p - '0');
    ++p;
  }
  *value = v;
  return p;
}

// Builds a checked printf format from the model's format text: flags, width,
// precision and one of e E f g G, nothing else. Returns false when the text is
// anything else or can only give a result of 100 characters or more.
bool BuildRealFormat(const char* formatText, char* out, size_t outSize) {
  const char* p = formatText;
  char flags[8];
  size_t nFlags = 0;
  bool alternate = false;
  while (*p && std::strchr("-+ #0", *p)) {
    if (*p == '#') alternate = true;
    if (nFlags + 1 < sizeof flags && !std::memchr(flags, *p, nFlags)) flags[nFlags++] = *p;
    ++p;
  }
  flags[nFlags] = '\0';
  long width = -1, precision = -1;
  if (*p >= '1' && *p <= '9') p = ReadNumber(p, &width);
  if (*p == '.') p = ReadNumber(p + 1, &precision);
  const char conversion = *p;
  if (!conversion || !std::strchr("eEfgG", conversion) || p[1] != '\0') return false;
  // Every character of the width, and every precision digit of e, E, f and of
  // g with '#', is part of the result.
  if (width >= 100) return false;
  const bool general = conversion == 'g' || conversion == 'G';
  if (precision >= 100 && (!general || alternate)) return false;
  // Beyond 800 significant digits %g prints the same text (a double has fewer).
  if (general && precision > 800) precision = 800;
  int n;
  if (width >= 0 && precision >= 0)
    n = std::snprintf(out, outSize, "%%%s%ld.%ld%c", flags, width, precision, conversion);
  else if (width >= 0)
    n = std::snprintf(out, outSize, "%%%s%ld%c", flags, width, conversion);
  else if (precision >= 0)
    n = std::snprintf(out, outSize, "%%%s.%ld%c", flags, precision, conversion);
  else
    n = std::snprintf(out, outSize, "%%%s%c", flags, conversion);
  return n > 0 && static_cast<size_t>(n) < outSize;
}

}  // namespace

MOX_char* RealToStringFormat(RuntimeContext* rc, MemoryContext* mc, MOX_real value, const MOX_char* format) {
  if (!format) format = "";
  const size_t len = std::strlen(format);
  // The format text prefixed with '%', as the model gave it.
  MOX_char* given = AllocText(mc, static_cast<int32_t>(len + 1));
  if (given) {
    given[0] = '%';
    std::memcpy(given + 1, format, len + 1);
  }
  char checked[32];
  char work[kWorkSize];
  int n = -1;
  if (BuildRealFormat(format, checked, sizeof checked)) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    n = SnprintfC(work, sizeof work, checked, value);
#pragma GCC diagnostic pop
  }
  if (!Check(n >= 0 && n < 100, "Error in RealToStringFormat", rc)) return AllocText(mc, 0);
  return PoolCopy(mc, work);
}
