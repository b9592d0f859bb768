/*
 * Gives numeric code a set of small helpers whose results for NaN, zero and out-of-range input are
 * fixed by the order of their comparisons. Range copies work on half-open index ranges, either
 * directly or through arrays of pointers. Text helpers format into pool memory or into a malloc
 * block that the caller frees. Resource names are resolved in two steps: a directory is first
 * stored in the runtime context, and names with the resource prefix are later joined to it. The
 * last part turns shape names and colours into numeric codes.
 */
#include "runtime/NumericUtilities.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/CLocale.h"
#include "runtime/MemoryPool.h"
#include "runtime/RuntimeContext.h"

// std::remainder rounds the quotient to the nearest integer, so the result is at most half of |b|:
// for 7 and 4 the quotient becomes 2, the remainder -1 and the result 1, where fmod would give 3.
double AbsRemainder(double a, double b) { return std::fabs(std::remainder(a, b)); }

MOX_int IntMax(MOX_int a, MOX_int b) { return a >= b ? a : b; }
MOX_int IntMin(MOX_int a, MOX_int b) { return a <= b ? a : b; }
// The operand order matters for NaN: (NaN, 2) gives 2, but (2, NaN) gives NaN. RealMin behaves the
// same way.
MOX_real RealMax(MOX_real a, MOX_real b) { return a >= b ? a : b; }
MOX_real RealMin(MOX_real a, MOX_real b) { return a <= b ? a : b; }

// Multiplies |n| times, eight factors per pass and then the rest one by one. For x = 2 and n = -10
// the base is 0.5, one pass of eight and two single steps give 1/1024. An exponent of 0 gives 1
// for any x. Repeated squaring would round differently.
double IntegerPower(double x, MOX_int n) {
    // The magnitude of n as unsigned: -INT_MIN does not fit an int.
    std::uint32_t k = n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
    double base = n < 0 ? 1.0 / x : x;
    double result = 1.0;
    while (k >= 8) {
        result = result * base * base * base * base * base * base * base * base;
        k -= 8;
    }
    while (k > 0) {
        result *= base;
        --k;
    }
    return result;
}

// Both comparisons fail for NaN, so it gives 0 just as zero does.
double RealSign(double x) { return x > 0.0 ? 1.0 : x < 0.0 ? -1.0 : 0.0; }

double CappedExp(double x) {
    constexpr double limit = 230.25850929940458;   // ln(1e100)
    // NaN fails the comparison as well and gives 1e100.
    return x < limit ? std::exp(x) : 1e100;
}

double RealPower(double a, double b) { return std::pow(a, b); }

// Scales the machine epsilon by the larger magnitude: -4 and 2 give 4 * eps, about 8.9e-16.
// Magnitudes at or below eps count as eps, so the result is never zero.
double RelativeEpsilon(double a, double b) {
    constexpr double eps = 2.220446049250313e-15;
    double m = std::fabs(a) > std::fabs(b) ? std::fabs(a) : std::fabs(b);
    if (!(m > eps)) m = eps;   // also when the larger magnitude is NaN
    return m * eps;
}

bool IsFinite(double x) { return std::isfinite(x); }

void SwapReals(double* p, double* q) {
    double t = *p;
    *p = *q;
    *q = t;
}

// Copies indexes from up to but not including to, at the same positions on both sides: 2 and 5
// copy elements 2, 3 and 4. The test keeps a negative difference from becoming a huge unsigned
// size, and memmove allows the arrays to overlap.
void CopyRealRange(const double* source, double* destination, std::int32_t from, std::int32_t to) {
    if (to > from) std::memmove(destination + from, source + from, sizeof(double) * static_cast<std::size_t>(to - from));
}

// Reads through an array of pointers into a contiguous array; ScatterRealRange is the reverse. An
// empty or reversed range does nothing.
void GatherRealRange(double* const* source, double* destination, std::int32_t from, std::int32_t to) {
    for (std::int32_t i = from; i < to; ++i) destination[i] = *source[i];
}

void ScatterRealRange(const double* source, double* const* destination, std::int32_t from, std::int32_t to) {
    for (std::int32_t i = from; i < to; ++i) *destination[i] = source[i];
}

// Goes in ascending order, so if two destination pointers are equal, the higher index wins.
void CopyIndirectRealRange(double* const* source, double* const* destination, std::int32_t from, std::int32_t to) {
    for (std::int32_t i = from; i < to; ++i) *destination[i] = *source[i];
}

char* FormatInPool(void*, MemoryContext* memory, const char* format, ...) {
    // The room is estimated from the format alone: a format of 20 characters gets 1044 bytes, so a
    // longer result loses its end.
    std::int64_t size = static_cast<std::int64_t>(std::strlen(format)) + 1024;
    char* text = MemAllocChar(memory, size);
    va_list arguments;
    va_start(arguments, format);
    VsnprintfC(text, static_cast<std::size_t>(size), format, arguments);   // cut at size - 1 characters
    va_end(arguments);
    return text;
}

// Formats twice, first to measure and then into a block of the exact size. If measuring fails,
// *out is left unchanged; if the allocation fails, it is set to null. Both return -1.
std::int32_t VFormatToNewString(char** out, const char* format, va_list arguments) {
    va_list measure;
    // Measuring uses up a va_list, so it works on a copy and the original stays usable for the
    // second pass.
    va_copy(measure, arguments);
    int length = VsnprintfC(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) return -1;
    char* text = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
    *out = text;
    if (text == nullptr) return -1;
    VsnprintfC(text, static_cast<std::size_t>(length) + 1, format, arguments);
    return length;
}

std::int32_t FormatToNewString(char** out, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::int32_t length = VFormatToNewString(out, format, arguments);
    va_end(arguments);
    return length;
}

void* CopyBytes(void* destination, const void* source, std::int64_t count) {
    unsigned char* d = static_cast<unsigned char*>(destination);
    const unsigned char* s = static_cast<const unsigned char*>(source);
    // Copies upwards byte by byte, so overlapping ranges come out right only if the destination
    // lies below the source. A count of zero or less copies nothing.
    for (std::int64_t i = 0; i < count; ++i) d[i] = s[i];
    return destination;
}

std::int32_t SetContextResourceDirectory(RuntimeContext* context, const char* directory) {
    if (context == nullptr) return 0;
    if (directory == nullptr) directory = "";
    std::size_t n = std::strlen(directory);
    // A length equal to the field size is refused too, because the terminator needs a byte.
    if (n >= static_cast<std::size_t>(ResourceDirectorySize)) {
        // A cut directory would resolve names into the wrong place.
        LogError("Error: The resource directory is too long (more than 1044 characters).\n", context);
        return 0;
    }
    std::memcpy(context->resourceDirectory, directory, n + 1);
    return 1;
}

const char* ResolveResourceUriIn(const RuntimeContext* context, MemoryContext* stringMemory, const char* name) {
    if (name == nullptr || context == nullptr || std::strncmp(name, ResourceUriPrefix, ResourceUriPrefixLength) != 0)
        return name;
    const char* rest = name + ResourceUriPrefixLength;
    std::size_t directoryLength = std::strlen(context->resourceDirectory), restLength = std::strlen(rest);
    char* text = static_cast<char*>(
        MemTryAllocByType(stringMemory, ValueTypeChar, static_cast<std::int64_t>(directoryLength + restLength) + 1));
    if (text == nullptr) return name;
    std::memcpy(text, context->resourceDirectory, directoryLength);
    std::memcpy(text + directoryLength, rest, restLength + 1);
    return text;
}

double ShapeCode(const char* shapeName) {
    static const struct {
        const char* name;
        int code;
    } shapes[] = {{"box", 101},      {"sphere", 102},   {"cylinder", 103},     {"cone", 104},
                  {"pipe", 105},     {"beam", 106},     {"wirebox", 107},      {"gearwheel", 108},
                  {"vector", 109},   {"pipecylinder", 110}, {"spring", 111},   {"tire", 112},
                  {"tyre", 112}};
    if (shapeName == nullptr) return 200.0;
    for (const auto& shape : shapes)
        if (std::strcmp(shapeName, shape.name) == 0) return shape.code;
    // Names outside the table are read as a number above 200, so "3" gives 203. The table
    // comparison is case-sensitive.
    return 200.0 + AtoiC(shapeName);
}

namespace {
int ClampedPart(double value, double scale, int high) {
    // Moderately large values stop at high: 1.0 with scale 100 gives 99.5, which ends as 99.
    // Values beyond the integer range end as 0 instead.
    std::int32_t part = DoubleToInt32Clamped(value * scale - 0.5);
    // Outside the integer range the conversion gives the smallest integer: clamps to 0.
    if (!(value * scale - 0.5 < 2147483648.0) || std::isnan(value)) part = INT32_MIN;
    if (part < 0) return 0;
    return part > high ? high : part;
}
}  // namespace

double MaterialCode(double red, double green, double blue, double specular) {
    int r = ClampedPart(red, 100.0, 99), g = ClampedPart(green, 100.0, 99), b = ClampedPart(blue, 100.0, 99);
    int s = ClampedPart(specular, 10.0, 9);
    // Packs the parts as decimal digits, two for each colour and one for specular: 99, 50, 0 and 5
    // give 9950005. The largest code, 9999999, fits an int and is exact in a double.
    return static_cast<double>(((r * 100 + g) * 100 + b) * 10 + s);
}

std::int32_t RuntimeReturnZero() { return 0; }
std::int32_t RuntimeReturnZeroAlso() { return 0; }
std::int32_t RuntimeReturnOne() { return 1; }
void RuntimeDoNothing() {}
void RuntimeDoNothingAlso() {}
void RuntimeDoNothingToo() {}
void RuntimeDoNothingEither() {}
