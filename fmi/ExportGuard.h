#pragma once
// The frame of every export: checks the component, points the calling thread's
// current runtime and memory contexts at its instance and keeps every C++
// exception inside the unit.

#include <exception>

#include "fmi/CoSimulationSlave.h"
#include "fmi/FmuComponent.h"
#include "platform/StructuredException.h"
#include "runtime/RuntimeContext.h"

#define FMI2_EXPORT extern "C" __attribute__((visibility("default")))

// Points the current contexts at the slave's instance.
inline void EnterInstance(CoSimulationSlave* slave) {
    if (slave && slave->instance && slave->instance->handles)
        SetCurrentContexts(&BasePartition(slave->instance)->context, &slave->instance->workspace.callMemory);
}

// A usable component: not NULL and with a slave. Reports why not.
inline CoSimulationSlave* CheckedSlave(fmi2Component c, const char* function) {
    FmuComponent* component = static_cast<FmuComponent*>(c);
    if (component == nullptr) {
        DefaultLogger(nullptr, nullptr, fmi2Error, "logStatusError", "%s: The component is NULL.", function);
        return nullptr;
    }
    if (component->slave == nullptr) {
        LogFmiError(component, "%s: The component has no slave (a previous fmi2Reset failed).", function);
        return nullptr;
    }
    EnterInstance(component->slave);
    return component->slave;
}

// Runs body(slave) for a usable component; an escaping exception answers
// fmi2Error and leaves the slave in SlaveError.
template <class Body>
fmi2Status GuardedExport(fmi2Component c, const char* function, Body&& body) {
    const UnitEntryScope entry;
    CoSimulationSlave* slave = CheckedSlave(c, function);
    if (slave == nullptr) return fmi2Error;
    // The body may have replaced the slave (a reset): the catch paths look it up again.
    FmuComponent* component = slave->component;
    try {
        return body(slave);
    } catch (const std::exception& e) {
        if (component->slave) component->slave->state = SlaveError;
        LogFmiError(component, "%s: Internal error: %s", function, e.what());
    } catch (...) {
        if (component->slave) component->slave->state = SlaveError;
        LogFmiError(component, "%s: Internal error.", function);
    }
    return fmi2Error;
}

// A NULL array with a non-zero count is refused.
inline bool CheckArrays(CoSimulationSlave* slave, const char* function, std::size_t n, const void* a,
                        const void* b) {
    if (n == 0 || (a != nullptr && b != nullptr)) return true;
    LogFmiError(slave->component, "%s: An argument array is NULL.", function);
    return false;
}
