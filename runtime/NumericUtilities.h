#pragma once
// Small numeric helpers with fixed rules for special values, range copies, texts in
// pools, resource names and visualisation codes.

#include <cstdarg>
#include <cstdint>

#include "runtime/Types.h"

struct MemoryContext;
struct RuntimeContext;

double AbsRemainder(double a, double b);
MOX_int IntMax(MOX_int a, MOX_int b);
MOX_int IntMin(MOX_int a, MOX_int b);
MOX_real RealMax(MOX_real a, MOX_real b);   // b when a comparison fails on NaN
MOX_real RealMin(MOX_real a, MOX_real b);
double IntegerPower(double x, MOX_int n);
double RealSign(double x);
double CappedExp(double x);                 // exp(x) below ln(1e100), else 1e100
double RealPower(double a, double b);
double RelativeEpsilon(double a, double b);
bool IsFinite(double x);
void SwapReals(double* p, double* q);

void CopyRealRange(const double* source, double* destination, std::int32_t from, std::int32_t to);
void GatherRealRange(double* const* source, double* destination, std::int32_t from, std::int32_t to);
void ScatterRealRange(const double* source, double* const* destination, std::int32_t from, std::int32_t to);
void CopyIndirectRealRange(double* const* source, double* const* destination, std::int32_t from, std::int32_t to);

// The first argument is ignored.
char* FormatInPool(void* ignored, MemoryContext* memory, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Text from the platform allocator (release with free); returns its length or -1.
std::int32_t FormatToNewString(char** out, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::int32_t VFormatToNewString(char** out, const char* format, va_list arguments)
    __attribute__((format(printf, 2, 0)));
void* CopyBytes(void* destination, const void* source, std::int64_t count);

// Resource names. The partition-level forms (PartitionInstance, ModelWorkspace) are
// thin wrappers of these: the directory lives in the partition's runtime context,
// the text is taken from the workspace's string memory.
constexpr const char* ResourceUriPrefix = "fmu://resources/";
constexpr int ResourceUriPrefixLength = 16;
// Stores the directory (a longer text than the field holds is refused with an
// error in the log and leaves the old directory). Returns 1 when stored.
std::int32_t SetContextResourceDirectory(RuntimeContext* context, const char* directory);
const char* ResolveResourceUriIn(const RuntimeContext* context, MemoryContext* stringMemory, const char* name);

double ShapeCode(const char* shapeName);
double MaterialCode(double red, double green, double blue, double specular);

// Placeholders that nothing calls.
std::int32_t RuntimeReturnZero();
std::int32_t RuntimeReturnZeroAlso();
std::int32_t RuntimeReturnOne();
void RuntimeDoNothing();
void RuntimeDoNothingAlso();
void RuntimeDoNothingToo();
void RuntimeDoNothingEither();
