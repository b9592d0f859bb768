// Process-wide, reference-counted cache of the tables read from files, keyed
// by (file name, table name); the only state of the table code shared between
// instances and the only place guarded by a lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include <uthash.h>

#include "tables/TableTypes.h"

// File name, NUL, table name, NUL. Its length for hashing counts the
// separating NUL but not the terminating one.
using SharedTableKey = char;

struct SharedTableEntry {
    SharedTableKey* key;
    uint64_t refCount;
    uint64_t rowCount;
    uint64_t colCount;
    double* data;
    UT_hash_handle hh;
};

// Checks freshly read data before a forced update replaces an entry's data.
// Returns true when they pass; otherwise writes the error text into message.
using SharedTableCheck = bool (*)(void* context, const double* data, uint64_t rowCount, uint64_t colCount,
                                  char* message, size_t messageSize);

SharedTableEntry* AcquireSharedTable(const char* fileName, const char* tableName, uint64_t* rowCount,
                                     uint64_t* colCount, int verbose, int updateShared,
                                     SharedTableCheck check = nullptr, void* checkContext = nullptr);
void ReleaseSharedTable(const SharedTableKey* key);
int IsTableNameGiven(const char* name);
int32_t GetTableSource(const char* fileName, const char* tableName);
size_t SharedTableKeyLength(const SharedTableKey* key);
// The file and table names inside a key.
inline const char* SharedTableKeyFileName(const SharedTableKey* key) { return key; }
const char* SharedTableKeyTableName(const SharedTableKey* key);

// The life cycle of the TableLock. The lock is a constant-initialised mutex,
// usable before every static constructor and after every exit handler, so
// creating and deleting it have nothing to do: a table closed by a late static
// destructor still finds a working lock. The first two run as static
// initialisers of this library; DeleteTableLock runs at process exit.
void InitTableLock();
void RegisterTableLockRelease();
void DeleteTableLock();

// No user table function is provided: always raises.
int usertab(char* tableName, int tableKind, int* sizes, int* columnWise, double** table);

// Inspection for tests and diagnostics: the number of entries, and the
// reference count of a pair (0 when it is not cached).
size_t SharedTableCount();
uint64_t SharedTableReferences(const char* fileName, const char* tableName);
