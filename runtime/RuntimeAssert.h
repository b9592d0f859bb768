#pragma once
// Asserts, model errors and the guarded frame of the generated model functions.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/StructuredException.h"
#include "runtime/FloatingPointControl.h"
#include "runtime/RuntimeContext.h"

constexpr std::uint32_t AssertExceptionCode = 0xE0000001;      // failed error-level assert
constexpr std::uint32_t ModelErrorExceptionCode = 0xE0000002;  // model error, Modelica utility error

constexpr int AssertTextSize = 10000;

// Level 0: error-level assert; any other level: warning assert with its index into
// the warning table. Returns 1 when a warning text was recorded. A failed
// error-level assert while asserts are active does not return.
std::int32_t ReportAssert(std::int32_t condition, const char* conditionText, const char* message,
                          RuntimeContext* context, std::int32_t level, std::int32_t index, double time,
                          const char* modelName);
// ReportAssert with no condition text, level 0, index -1, time 0 and no model name.
std::int32_t RuntimeAssert(std::int32_t condition, const char* message, RuntimeContext* context);
// Returns 1 when the condition holds; otherwise stores "Error: <text>", requests
// termination and raises ModelErrorExceptionCode.
std::int32_t RaiseModelError(std::int32_t condition, const char* text, RuntimeContext* context);
std::int32_t ReportRevokedWarnings(RuntimeContext* context);

typedef void* (*AssertAllocateFunction)(std::size_t count, std::size_t size);
typedef void (*AssertReleaseFunction)(void* pointer);
void CreateAssertWarningTable(AssertWarningTable* table, std::uint64_t count, AssertAllocateFunction allocate);
void FreeAssertWarningTable(AssertWarningTable* table, AssertReleaseFunction release);
void ResetAssertWarnings(AssertWarningTable* table);

// Formats the assert text of a check without model name and stores it as an
// error whatever the assert switches (printed without a context); used where the
// evaluation cannot go on, e.g. an exhausted pool.
void StoreAssertFailure(const char* message, RuntimeContext* context);

// Always 1. Stores the floating-point texts as a warning for the hardware codes.
std::int32_t FloatingPointExceptionFilter(std::uint32_t code, RuntimeContext* context);

// The last formatted texts of the calling thread.
const char* GetAssertTextBuffer();
const char* GetModelErrorTextBuffer();

template <class Function, class A, class B>
inline std::int32_t CallModelFunction(Function function, A first, B second) {
    return function(first, second);
}
template <class Function, class A, class B, class C>
inline std::int32_t CallModelFunction3(Function function, A first, B second, C third) {
    return function(first, second, third);
}

enum class FloatingPointTraps { Enable, Disable };

// The frame of a guarded model function (see platform/StructuredException.h).
template <class Body>
std::int32_t RunGuardedModelFunction(RuntimeContext* context, FloatingPointTraps traps, Body&& body) {
    std::uint32_t saved = 0;
    if (traps == FloatingPointTraps::Enable)
        EnableFloatingPointTraps(&saved);
    else
        DisableFloatingPointTraps(&saved);
    const HostControlWordMark host(saved);
    std::int32_t result = GuardedTry(
        [&]() -> std::int32_t {
            if constexpr (std::is_void_v<decltype(body())>) {
                body();
                return 0;
            } else {
                return static_cast<std::int32_t>(body());
            }
        },
        [&](std::uint32_t code) { return FloatingPointExceptionFilter(code, context); },
        []() -> std::int32_t { return 1; });
    RestoreFloatingPointControl(saved);
    return result;
}
