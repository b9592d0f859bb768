#pragma once
// Small helpers shared by the driver's operations: logging through a
// partition's logger, the call-memory reset after every model call, model
// slot calls.

#include <cstdint>

#include "driver/SimulationInstance.h"

// Message types of the runtime logger.
enum DriverMessageType : std::int32_t {
    DriverMessageInfo = 0,
    DriverMessageWarning = 1,
    DriverMessageError = 4,
    DriverMessageDebug = 5,
};

// Sends (NULL, type, category, text, context) to the context's logger, or
// prints the message when the context has none.
void DriverLog(RuntimeContext* context, std::int32_t type, const char* category, const char* text);
// printf-style variant; the text is cut at 10000 characters.
void DriverLogFormat(RuntimeContext* context, std::int32_t type, const char* category,
                     const char* format, ...) __attribute__((format(printf, 4, 5)));
// Flushes the context's stored messages, then logs a type-4 message.
void DriverReportError(RuntimeContext* context, const char* category, const char* text);

inline void ResetCallMemory(SimulationInstance* instance) {
    instance->memResetContext(&instance->workspace.callMemory);
}

inline RuntimeContext* BaseContext(SimulationInstance* instance) {
    return &instance->handles[0].ownPartition->context;
}

// Calls a guarded model slot with (handle, workspace) and resets the call memory.
std::int32_t CallModelSlot(SimulationInstance* instance, int partition, ModelFunction function);
// Calls a hook slot directly (no guard, no result); resets the call memory.
void CallModelHook(SimulationInstance* instance, int partition, ModelHook hook);
// Count of the calling thread's model calls through the two functions above.
std::uint64_t ModelCallCount();

inline ModelInterface& InterfaceOf(SimulationInstance* instance, int partition) {
    return instance->modelInterfaces[partition];
}
inline PartitionSolver* SolverOf(SimulationInstance* instance, int partition) {
    return instance->solvers ? instance->solvers[partition] : nullptr;
}
