#pragma once
// Scalar types of the runtime and the codes by which storage is chosen by type.

#include <cstdint>

typedef std::int32_t MOX_int;   // also used for Booleans
typedef double MOX_real;
typedef char MOX_char;          // character of a NUL-terminated string

// Storage type code: 1 MOX_int, 2 MOX_real, 3 MOX_char, 4 MOX_char* (0 not set).
typedef std::int32_t ValueType;
constexpr ValueType ValueTypeNone = 0;
constexpr ValueType ValueTypeInt = 1;
constexpr ValueType ValueTypeReal = 2;
constexpr ValueType ValueTypeChar = 3;
constexpr ValueType ValueTypeString = 4;
