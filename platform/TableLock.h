#pragma once
// The one lock of the unit: it guards the shared table cache. A std::mutex is
// constant-initialised, so it is usable from static constructors of any unit.

#include <mutex>

void EnterTableLock();
void LeaveTableLock();
// Scoped hold of the table lock.
class TableLockGuard {
public:
    TableLockGuard() { EnterTableLock(); }
    ~TableLockGuard() { LeaveTableLock(); }
    TableLockGuard(const TableLockGuard&) = delete;
    TableLockGuard& operator=(const TableLockGuard&) = delete;
};
