#pragma once
// matio, bound at run time on the first MAT-file operation: the unit loads on
// hosts without matio (and the HDF5 and zlib it needs); only MAT files then fail.

#include <matio.h>

// Debian's package libmatio11.
inline constexpr const char* kMatioSoname = "libmatio.so.11";

// The matio functions the MAT-file layer calls, one slot each.
struct MatioFunctions {
    decltype(&Mat_LogInitFunc) LogInitFunc;
    decltype(&Mat_Open) Open;
    decltype(&Mat_CreateVer) CreateVer;
    decltype(&Mat_Close) Close;
    decltype(&Mat_VarReadInfo) VarReadInfo;
    decltype(&Mat_VarGetStructField) VarGetStructField;
    decltype(&Mat_VarReadData) VarReadData;
    decltype(&Mat_VarCreate) VarCreate;
    decltype(&Mat_VarDelete) VarDelete;
    decltype(&Mat_VarWrite) VarWrite;
    decltype(&Mat_VarFree) VarFree;
};

// The bound functions, loaded once per process (thread-safe); nullptr when
// matio cannot be loaded or lacks a function, *reason (when given) then says why.
const MatioFunctions* Matio(const char** reason = nullptr);
