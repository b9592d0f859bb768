/*
 * Turns text into numbers in two ways: one reader fills a SimulationSettings record from "key =
 * value" lines, and the others pull doubles out of free-form lines. ReadSettingsFile looks a key
 * up in SettingsKeys, and the index found selects the kFields entry that tells StoreField where,
 * and in which type, to write. The numeric readers share ReadLine for input and TokenIsNumber for
 * parsing, so they agree on what a number is. No state is kept here between calls; progress lives
 * in the caller's stream and line buffer.
 */
#include "driver/SettingsFile.h"
#include "platform/CLocale.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/CLocale.h"

namespace {

// Storage type of a record member. The value is parsed as a double whatever the kind and converted
// when it is stored.
enum class FieldKind { Real, Int32, Byte, SignedByte };

// The offset is in bytes from the start of the record, so one table can describe members of
// different types.
struct SettingsField {
    FieldKind kind;
    std::size_t offset;
};

// The kind must match the declared type of the member, because StoreField writes raw bytes and the
// compiler cannot check the pair. The array size is fixed by SettingsKeyCount, so an entry left
// out would be zero-filled and would write a Real at offset 0.
#define GB_FIELD(kind, name) {FieldKind::kind, offsetof(SimulationSettings, name)}

// Parallel to SettingsKeys.
const SettingsField kFields[SettingsKeyCount] = {
    GB_FIELD(Real, tStart),
    GB_FIELD(Real, tStop),
    GB_FIELD(Real, dtMin),
    GB_FIELD(Real, dtMax),
    GB_FIELD(Real, absTol),
    GB_FIELD(Real, relTol),
    GB_FIELD(Real, dtProtMin),
    GB_FIELD(Int32, saveMode),
    GB_FIELD(Int32, mode),
    GB_FIELD(Byte, minmax),
    GB_FIELD(Byte, ignoreMinMax),
    GB_FIELD(Int32, zeros),
    GB_FIELD(Real, traceOn),
    GB_FIELD(Byte, limitdtMin),
    GB_FIELD(Int32, effJac),
    GB_FIELD(Byte, parJac),
    GB_FIELD(Int32, maxStepNumberBetweenJacobianEvaluations),
    GB_FIELD(Int32, maxOrder),
    GB_FIELD(Real, blockTol),
    GB_FIELD(Int32, blockLinSolv),
    GB_FIELD(Int32, threadLimit),
    GB_FIELD(Byte, hysteresis),
    GB_FIELD(Byte, scaleEpsilon),
    GB_FIELD(Byte, adaptEpsilon),
    GB_FIELD(Real, epsilon),
    GB_FIELD(Real, maxEpsilon),
    GB_FIELD(SignedByte, adaptThreshold),
    GB_FIELD(SignedByte, adaptFactor),
    GB_FIELD(Byte, assertOn),
    GB_FIELD(Byte, assertTraceOn),
    GB_FIELD(Int32, EventHandlingMode),
    GB_FIELD(Byte, stopOnError),
};

#undef GB_FIELD

// Truncation toward zero; values outside the int32 range saturate and NaN
// gives 0 instead of an undefined conversion.
std::int32_t TruncateToInt32(double v)
{
    // NaN has to be tested first: it compares false with both limits below and would reach the
    // cast.
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= 2147483647.0) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (v <= -2147483648.0) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(v);
}

// Narrow kinds go through TruncateToInt32 and keep the low 8 bits. For example 2.9 stores 2 in an
// Int32, 300 stores 44 in a Byte, and 200 stores -56 in a SignedByte.
void StoreField(SimulationSettings* s, const SettingsField& f, double v)
{
    char* base = reinterpret_cast<char*>(s) + f.offset;
    switch (f.kind) {
    case FieldKind::Real:
        // memcpy writes through the byte offset without forming a typed pointer, so no aliasing
        // rule is broken.
        std::memcpy(base, &v, sizeof v);
        break;
    case FieldKind::Int32: {
        std::int32_t i = TruncateToInt32(v);
        std::memcpy(base, &i, sizeof i);
        break;
    }
    case FieldKind::Byte: {
        auto b = static_cast<std::uint8_t>(static_cast<std::uint32_t>(TruncateToInt32(v)) & 0xFFu);
        std::memcpy(base, &b, sizeof b);
        break;
    }
    case FieldKind::SignedByte: {
        auto b = static_cast<std::int8_t>(static_cast<std::uint8_t>(
            static_cast<std::uint32_t>(TruncateToInt32(v)) & 0xFFu));
        std::memcpy(base, &b, sizeof b);
        break;
    }
    }
}

// Whole-text comparison without regard to letter case ("C" letters only).
bool EqualNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a);
        unsigned char y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<unsigned char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<unsigned char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
        // Both characters are equal here, so a zero means that both texts ended together.
        if (x == '\0') {
            return true;
        }
    }
}

// A space does not end a key. ReadSettingsFile therefore trims trailing spaces itself, which makes
// "tStop = 5" match "tStop".
bool IsKeyEnd(char c)
{
    return c == '=' || c == '\t' || c == '\n' || c == '\r';
}

// The line feed is left out on purpose: TokenEnd stops at it separately and the scanning loops
// step over it.
bool IsTokenSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// A token is a number when it converts completely.
bool TokenIsNumber(const char* begin, const char* end, double* value)
{
    // ParseDecimalNumber skips leading blanks, so a token starting with one is refused before it
    // could match text further on.
    if (begin == end || *begin == ' ' || *begin == '\t') {
        return false;
    }
    double v = 0.0;
    const char* stop = ParseDecimalNumber(begin, &v);
    // A partial conversion does not count: "12abc" and "1,5" stop before the token's end and are
    // rejected.
    if (stop != end) {
        return false;
    }
    if (value != nullptr) {
        *value = v;
    }
    return true;
}

const char* SkipSeparators(const char* p)
{
    while (*p != '\0' && IsTokenSeparator(*p)) {
        ++p;
    }
    return p;
}

const char* TokenEnd(const char* p)
{
    while (*p != '\0' && !IsTokenSeparator(*p) && *p != '\n') {
        ++p;
    }
    return p;
}

} // namespace

// The sign is handled by hand and from_chars sees only the digits after it. The value pointer must
// be valid whenever a number is found; on a NULL return it is left untouched.
const char* ParseDecimalNumber(const char* text, double* value)
{
    if (text == nullptr) {
        return nullptr;
    }
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') {
        ++p;
    }
    const char* start = p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        ++p;
    }
    // from_chars takes neither a '+' nor a minus before a sign; a second sign is no number.
    if (*p == '+' || *p == '-') {
        return nullptr;
    }
    const char* end = p + std::strlen(p);
    double v = 0.0;
    auto [ptr, ec] = std::from_chars(p, end, v, std::chars_format::general);
    if (ptr == p) {
        return nullptr;
    }
    if (ec == std::errc::result_out_of_range) {
        // Overflow gives infinity and underflow zero, as the C conversion does.
        char* stop = nullptr;
        // from_chars leaves v unchanged when out of range, so the text is converted again. That
        // start includes the sign, hence fabs before the sign is applied below.
        v = StringToDoubleC(start, &stop);
        v = std::fabs(v);
    }
    *value = negative ? -v : v;
    return ptr;
}

int ReadSettingsFile(std::FILE* stream, SimulationSettings* settings)
{
    if (stream == nullptr || settings == nullptr) {
        return 0;
    }
    // The whole stream is measured although reading resumes at the current position, so the length
    // is an upper bound for any line.
    long position = std::ftell(stream);
    if (position < 0 || std::fseek(stream, 0, SEEK_END) != 0) {
        return 0;
    }
    long length = std::ftell(stream);
    // The INT32_MAX limit keeps bufferLength within the int that fgets takes.
    if (std::fseek(stream, position, SEEK_SET) != 0 || length <= 0 || length >= INT32_MAX) {
        // An empty stream holds no line.
        return 0;
    }
    // One byte more than the stream's length, so that a last line without line
    // feed is read whole and keeps its value.
    const long bufferLength = length + 1;
    char* line = static_cast<char*>(std::calloc(static_cast<std::size_t>(bufferLength), 1));
    if (line == nullptr) {
        return 0;
    }

    int recognised = 0;
    // The last number read carries over from line to line. After "tStart = 1", a line "tStop ="
    // without a number also stores 1, and a number on a line with an unknown key is remembered
    // too.
    bool haveNumber = false;
    double lastNumber = 0.0;
    while (std::fgets(line, static_cast<int>(bufferLength), stream) != nullptr) {
        if (line[0] == '\0' || IsKeyEnd(line[0])) {
            continue;
        }
        char* sep = line;
        while (*sep != '\0' && !IsKeyEnd(*sep)) {
            ++sep;
        }
        // A last line without line feed ends its key at the end of text.
        if (*sep != '\0') {
            // As "%lg" reads in the "C" locale: blanks skipped, decimal or
            // hexadecimal, inf and nan, a '.' whatever the host's locale.
            char* end = nullptr;
            const double v = StringToDoubleC(sep + 1, &end);
            if (end != sep + 1) {
                lastNumber = v;
                haveNumber = true;
            }
            *sep = '\0';
        }
        // Trimming stops before the first character, so the key keeps at least one.
        for (char* p = sep - 1; p > line && *p == ' '; --p) {
            *p = '\0';
        }
        for (int k = 0; k < SettingsKeyCount; ++k) {
            if (EqualNoCase(line, SettingsKeys[k])) {
                // A key with no number on it or on any line before it sets nothing.
                if (haveNumber) {
                    StoreField(settings, kFields[k], lastNumber);
                    ++recognised;
                }
                break;
            }
        }
    }
    std::free(line);
    return recognised;
}

// Reads in chunks until a line feed or the end of the stream. With a capacity of 64, a first chunk
// of 63 characters fills the buffer; it doubles to 128 and the next read continues at offset 63,
// over the old terminator.
int ReadLine(char** buffer, std::size_t* capacity, std::FILE* stream)
{
    if (buffer == nullptr || capacity == nullptr || stream == nullptr) {
        return -1;
    }
    if (*buffer == nullptr || *capacity < 2) {
        std::size_t cap = 64;
        char* grown = static_cast<char*>(std::realloc(*buffer, cap));
        if (grown == nullptr) {
            return 1;
        }
        *buffer = grown;
        *capacity = cap;
    }
    std::size_t used = 0;
    (*buffer)[0] = '\0';
    for (;;) {
        std::size_t room = *capacity - used;
        // fgets takes an int, so a larger room is read in several chunks.
        int chunk = room > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(room);
        if (std::fgets(*buffer + used, chunk, stream) == nullptr) {
            // End of stream: a last line without line feed is still a line.
            return used > 0 ? 0 : -1;
        }
        used += std::strlen(*buffer + used);
        if (used > 0 && (*buffer)[used - 1] == '\n') {
            (*buffer)[used - 1] = '\0';
            return 0;
        }
        if (used + 1 < *capacity) {
            // fgets stopped before filling the buffer without a line feed: end of stream.
            continue;
        }
        // Doubling beyond this point would wrap around.
        if (*capacity > SIZE_MAX / 2) {
            return 1;
        }
        std::size_t cap = *capacity * 2;
        // The result goes to a temporary first, so on failure the caller still owns the old buffer
        // and its text.
        char* grown = static_cast<char*>(std::realloc(*buffer, cap));
        if (grown == nullptr) {
            return 1;
        }
        *buffer = grown;
        *capacity = cap;
    }
}

int ReadNumberLine(char** buffer, std::size_t* capacity, std::FILE* stream, double** values,
                   int* comment)
{
    if (comment != nullptr) {
        *comment = 0;
    }
    if (values != nullptr) {
        *values = nullptr;
    }
    if (stream == nullptr || buffer == nullptr || capacity == nullptr || values == nullptr) {
        return 0;
    }
    // Lines without any number are skipped. Running out of memory ends the loop or returns 0,
    // which looks the same to the caller as the end of the stream.
    while (ReadLine(buffer, capacity, stream) == 0) {
        const char* line = *buffer;
        if (line[0] == '/' && line[1] == '/') {
            if (comment != nullptr) {
                *comment = 1;
            }
            return 0;
        }
        // The first pass counts so that the array can be allocated exactly; the second repeats the
        // same scan to fill it. In "1.5 abc 2" both passes ignore "abc" and the result is 1.5 and
        // 2.
        int n = 0;
        for (const char* p = SkipSeparators(line); *p != '\0'; p = SkipSeparators(p)) {
            const char* e = TokenEnd(p);
            if (TokenIsNumber(p, e, nullptr)) {
                ++n;
            }
            p = e;
            if (*p == '\n') {
                ++p;
            }
        }
        if (n == 0) {
            continue;
        }
        double* out = static_cast<double*>(std::malloc(sizeof(double) * static_cast<std::size_t>(n)));
        if (out == nullptr) {
            return 0;
        }
        int k = 0;
        for (const char* p = SkipSeparators(line); *p != '\0' && k < n; p = SkipSeparators(p)) {
            const char* e = TokenEnd(p);
            double v = 0.0;
            if (TokenIsNumber(p, e, &v)) {
                out[k++] = v;
            }
            p = e;
            if (*p == '\n') {
                ++p;
            }
        }
        *values = out;
        return n;
    }
    return 0;
}

int CountDataLines(std::FILE* stream)
{
    if (stream == nullptr) {
        return 0;
    }
    long position = std::ftell(stream);
    std::size_t capacity = 64;
    char* buffer = static_cast<char*>(std::malloc(capacity));
    if (buffer == nullptr) {
        return 0;
    }
    int count = 0;
    int rc = 0;
    while ((rc = ReadLine(&buffer, &capacity, stream)) == 0) {
        if (buffer[0] == '/' && buffer[1] == '/') {
            ++count;
            continue;
        }
        const char* p = SkipSeparators(buffer);
        // A single leading number is enough here, and the rest of the line is not looked at.
        if (*p != '\0' && TokenIsNumber(p, TokenEnd(p), nullptr)) {
            ++count;
        }
    }
    std::free(buffer);
    if (position >= 0) {
        // Reading to the end set the end-of-file flag, which is cleared before going back.
        std::clearerr(stream);
        std::fseek(stream, position, SEEK_SET);
    }
    return count;
}
