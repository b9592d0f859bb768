/*
 * Locks and unlocks one file-local std::mutex; a thread holding it must not enter again.
 */
#include "platform/TableLock.h"

namespace {
constinit std::mutex g_tableLock;
}

void EnterTableLock() { g_tableLock.lock(); }
void LeaveTableLock() { g_tableLock.unlock(); }
