/*
 * Sends driver messages to a context's logger, or to standard output without one, and wraps model
 * calls so that each is counted per thread and followed by a reset of the call memory.
 */
#include "driver/DriverSupport.h"

#include <cstdarg>
#include <cstdio>

#include "runtime/RuntimeAssert.h"
#include "platform/CLocale.h"

void DriverLog(RuntimeContext* context, std::int32_t type, const char* category, const char* text) {
    if (context && context->logger) {
        context->logger(nullptr, type, category, text, context);
        return;
    }
    std::printf("\n%s\n%s\n", category ? category : "", text ? text : "");
}

void DriverLogFormat(RuntimeContext* context, std::int32_t type, const char* category,
                     const char* format, ...) {
    // Room for 10000 characters and the terminating zero.
    char text[10001];
    va_list args;
    va_start(args, format);
    VsnprintfC(text, sizeof text, format, args);
    va_end(args);
    DriverLog(context, type, category, text);
}

void DriverReportError(RuntimeContext* context, const char* category, const char* text) {
    // Flushed first so that messages stored before the error also appear before it.
    FlushMessages(context);
    DriverLog(context, DriverMessageError, category, text);
}

namespace {
thread_local std::uint64_t t_modelCalls = 0;
}  // namespace

std::uint64_t ModelCallCount() { return t_modelCalls; }

std::int32_t CallModelSlot(SimulationInstance* instance, int partition, ModelFunction function) {
    ++t_modelCalls;
    const std::int32_t r =
        CallModelFunction(function, &instance->handles[partition], &instance->workspace);
    ResetCallMemory(instance);
    return r;
}

void CallModelHook(SimulationInstance* instance, int partition, ModelHook hook) {
    ++t_modelCalls;
    // A null hook is skipped, yet the call is still counted and the memory reset.
    if (hook) hook(&instance->handles[partition], &instance->workspace);
    ResetCallMemory(instance);
}
