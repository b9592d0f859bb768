// The cache must see a failed insertion instead of an exit of the process.
namespace {
// Set by the uthash hook during an insertion and read right after it, both under the table lock.
bool gInsertFailed = false;
}
// uthash looks at these macros when its header is included, so they must stand above the includes.
#define HASH_NONFATAL_OOM 1
#define uthash_nonfatal_oom(obj) \
    do {                         \
        (void)(obj);             \
        gInsertFailed = true;    \
    } while (0)

#include "tables/SharedTableCache.h"

#include <cstdlib>
#include <cstring>

#include "platform/TableLock.h"
#include "runtime/ModelicaUtilities.h"
#include "tables/TextTableFile.h"

namespace {

// Head of the uthash table, null while empty; access it only while holding the table lock.
SharedTableEntry* gCache = nullptr;

// Joins both names with a zero between them, so "ab" with "c" differs from "a" with "bc". For
// "a.txt" and "T" it allocates 8 bytes and sets the length to 7, without the last zero. The caller
// owns the key.
SharedTableKey* MakeKey(const char* fileName, const char* tableName, size_t* length)
{
    const size_t f = std::strlen(fileName);
    const size_t t = std::strlen(tableName);
    auto* key = static_cast<char*>(std::malloc(f + t + 2));
    if (key == nullptr) {
        return nullptr;
    }
    std::memcpy(key, fileName, f + 1);
    std::memcpy(key + f + 1, tableName, t + 1);
    *length = f + 1 + t;
    return key;
}

// The caller must hold the table lock, and may use the entry afterwards only under a reference.
SharedTableEntry* Find(const SharedTableKey* key, size_t length)
{
    SharedTableEntry* entry = nullptr;
    HASH_FIND(hh, gCache, key, length, entry);
    return entry;
}

} // namespace

void InitTableLock() {}

void DeleteTableLock() {}

void RegisterTableLockRelease()
{
    // Initialising a local static runs once, so repeated calls register a single exit handler.
    static const int registered = std::atexit(DeleteTableLock);
    (void)registered;
}

namespace {
struct TableLockLifetime {
    TableLockLifetime()
    {
        InitTableLock();
        RegisterTableLockRelease();
    }
} gTableLockLifetime;
} // namespace

// Must agree with the length MakeKey gives, or lookups by a stored key would miss: "a.txt" and "T"
// give 5 + 1 + 1 = 7.
size_t SharedTableKeyLength(const SharedTableKey* key)
{
    const size_t f = std::strlen(key);
    return f + 1 + std::strlen(key + f + 1);
}

const char* SharedTableKeyTableName(const SharedTableKey* key) { return key + std::strlen(key) + 1; }

// Null, "NoName", an empty string and a string of spaces count as not given.
int IsTableNameGiven(const char* name)
{
    if (name == nullptr || std::strcmp(name, "NoName") == 0) {
        return 0;
    }
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p != ' ') {
            return 1;
        }
    }
    return 0;
}

// Both names mean a file, a table name alone a function, neither the model's own data. A file name
// without a table name raises.
int32_t GetTableSource(const char* fileName, const char* tableName)
{
    const int fileGiven = IsTableNameGiven(fileName);
    if (IsTableNameGiven(tableName)) {
        return fileGiven ? TableFromFile : TableFromFunction;
    }
    if (fileGiven) {
        ModelicaFormatError(
            "The file name for a table (= \"%s\") is defined, but not the corresponding table name.\n", fileName);
    }
    return TableFromModel;
}

int usertab(char* /*tableName*/, int /*tableKind*/, int* /*sizes*/, int* /*columnWise*/, double** /*table*/)
{
    ModelicaError("Function \"usertab\" is not implemented\n");
}

// Looks the pair up under the lock, reads the file without it, then looks again, because the cache
// may have changed meanwhile. An entry found without updateShared gains a reference, which
// ReleaseSharedTable gives back.
SharedTableEntry* AcquireSharedTable(const char* fileName, const char* tableName, uint64_t* rowCount,
                                     uint64_t* colCount, int verbose, int updateShared, SharedTableCheck check,
                                     void* checkContext)
{
    if (tableName == nullptr || fileName == nullptr || rowCount == nullptr || colCount == nullptr) {
        return nullptr;
    }
    size_t length = 0;
    SharedTableKey* key = MakeKey(fileName, tableName, &length);
    if (key == nullptr) {
        return nullptr;
    }
    SharedTableEntry* remembered = nullptr;
    {
        TableLockGuard lock;
        SharedTableEntry* entry = Find(key, length);
        if (entry != nullptr && updateShared == 0) {
            std::free(key);
            ++entry->refCount;
            *rowCount = entry->rowCount;
            *colCount = entry->colCount;
            return entry;
        }
        remembered = entry;
    }
    // Freed before reading and built anew afterwards, since an error raised by the reader would
    // not come back here to free it.
    std::free(key);

    // Read outside the lock; the reader raises its own errors.
    uint64_t rows = 0;
    uint64_t cols = 0;
    double* data = ReadTableFile(fileName, tableName, &rows, &cols, verbose);
    if (data == nullptr) {
        return remembered;
    }
    // The check sees the data before the cache does, so a rejected table is not shared. It must
    // fill message when it returns false.
    if (check != nullptr) {
        char message[1024];
        if (!check(checkContext, data, rows, cols, message, sizeof message)) {
            std::free(data);
            ModelicaError(message);
        }
    }

    key = MakeKey(fileName, tableName, &length);
    if (key == nullptr) {
        std::free(data);
        return remembered;
    }
    // Locked by hand because the error below is raised only after the lock is released; each path
    // from here must leave it.
    EnterTableLock();
    SharedTableEntry* entry = Find(key, length);
    if (entry != nullptr && updateShared != 0) {
        std::free(key);
        // With a single reference no other holder can be using the old array, so the data are
        // exchanged in place. With more, freeing it would pull the data from under them.
        if (entry->refCount == 1) {
            std::free(entry->data);
            entry->data = data;
            entry->rowCount = rows;
            entry->colCount = cols;
            *rowCount = rows;
            *colCount = cols;
            LeaveTableLock();
            return entry;
        }
        LeaveTableLock();
        std::free(data);
        ModelicaFormatError(
            "Not possible to update shared table \"%s\" from \"%s\": File and table name must be unique.\n",
            tableName, fileName);
    }
    if (entry != nullptr) {
        // Another thread inserted the pair while this one was reading: the
        // first insertion wins.
        std::free(key);
        std::free(data);
        ++entry->refCount;
        *rowCount = entry->rowCount;
        *colCount = entry->colCount;
        LeaveTableLock();
        return entry;
    }
    entry = static_cast<SharedTableEntry*>(std::calloc(1, sizeof(SharedTableEntry)));
    if (entry == nullptr) {
        LeaveTableLock();
        std::free(key);
        std::free(data);
        return nullptr;
    }
    // uthash keeps the pointer, not a copy, so the key now belongs to the entry and must live as
    // long as it.
    entry->key = key;
    entry->refCount = 1;
    entry->rowCount = rows;
    entry->colCount = cols;
    entry->data = data;
    gInsertFailed = false;
    HASH_ADD_KEYPTR(hh, gCache, entry->key, length, entry);
    // A failed insertion leaves the entry outside the table, so its parts are freed here.
    if (gInsertFailed) {
        gInsertFailed = false;
        LeaveTableLock();
        std::free(key);
        std::free(data);
        std::free(entry);
        return nullptr;
    }
    LeaveTableLock();
    *rowCount = rows;
    *colCount = cols;
    return entry;
}

// Drops one reference and removes the entry with the last one. Null and unknown keys are ignored.
void ReleaseSharedTable(const SharedTableKey* key)
{
    if (key == nullptr) {
        return;
    }
    SharedTableEntry* removed = nullptr;
    {
        TableLockGuard lock;
        SharedTableEntry* entry = Find(key, SharedTableKeyLength(key));
        if (entry == nullptr) {
            return;
        }
        if (--entry->refCount == 0) {
            // Taken out under the lock and freed after it: once removed, no other thread can find
            // the entry.
            HASH_DELETE(hh, gCache, entry);
            removed = entry;
        }
    }
    if (removed != nullptr) {
        std::free(removed->data);
        std::free(removed->key);
        std::free(removed);
    }
}

size_t SharedTableCount()
{
    TableLockGuard lock;
    return HASH_COUNT(gCache);
}

// Gives 0 for a pair not in the cache, and also when memory for the key runs out.
uint64_t SharedTableReferences(const char* fileName, const char* tableName)
{
    size_t length = 0;
    SharedTableKey* key = MakeKey(fileName, tableName, &length);
    if (key == nullptr) {
        return 0;
    }
    uint64_t count = 0;
    {
        TableLockGuard lock;
        if (SharedTableEntry* entry = Find(key, length)) {
            count = entry->refCount;
        }
    }
    std::free(key);
    return count;
}
