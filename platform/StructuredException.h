#pragma once
// Structured exceptions on Linux.
//
// How a generated model function is guarded (use exactly this around the body of
// every guarded model function, see runtime/RuntimeAssert.h):
//
//     #include "runtime/RuntimeAssert.h"
//     int ComputeDerivatives(PartitionHandle* handle, ModelWorkspace* workspace) {
//         RuntimeContext* context = /* context of the handle's base partition */;
//         return RunGuardedModelFunction(context, FloatingPointTraps::Enable, [&] {
//             ... body ...          // may return void, or an int status
//         });
//     }
//
// RunGuardedModelFunction saves the floating-point control word and enables the
// traps (FloatingPointTraps::Disable masks them all, for the set-up functions),
// runs the body in a guarded region whose filter is FloatingPointExceptionFilter,
// restores the control word on every exit and returns 0 after a normal run (or
// the body's own int result), 1 when the handler ran.
//
// Mechanism: RaiseException throws a StructuredException carrying the code; a
// SIGFPE raised inside a guarded region (traps enabled, integer division by zero,
// also inside libm or LAPACK) is turned into a StructuredException with the
// matching STATUS_* code by throwing from the signal handler (the whole unit is
// built with -fnon-call-exceptions). Any other C++ exception reaching a guard has
// the code CppExceptionCode. Guards nest and their state is per thread. A SIGFPE
// outside every guarded region goes to the disposition the host had before.
// SIGSEGV is not caught.
//
// Exported entry points must not let any exception out: wrap their body in
// GuardedTry (or a GuardedRegionScope inside a try/catch (...)) so that a fault in
// the unit's own code becomes an error status instead of killing the host.

#include <cstdint>
#include <cxxabi.h>
#include <type_traits>
#include <utility>

// Exception codes as the Windows platform numbers them.
constexpr std::uint32_t StatusFloatDivideByZero = 0xC000008E;
constexpr std::uint32_t StatusFloatInvalidOperation = 0xC0000090;
constexpr std::uint32_t StatusFloatOverflow = 0xC0000091;
constexpr std::uint32_t StatusFloatStackCheck = 0xC0000092;
constexpr std::uint32_t StatusIntegerDivideByZero = 0xC0000094;
constexpr std::uint32_t StatusFloatMultipleFaults = 0xC00002B4;
constexpr std::uint32_t StatusFloatMultipleTraps = 0xC00002B5;
constexpr std::uint32_t CppExceptionCode = 0xE06D7363;   // a C++ exception seen by a guard

// What RaiseException throws. Deliberately not a std::exception, so that a
// catch (const std::exception&) in between does not swallow it.
struct StructuredException {
    std::uint32_t code;
};

// Raises the code; the arguments are accepted for the platform's signature and ignored.
[[noreturn]] void RaiseException(std::uint32_t code, std::uint32_t flags = 0, std::uint32_t argumentCount = 0,
                                 const std::uintptr_t* arguments = nullptr);

// Marks the calling thread as inside a guarded region while it lives. Installs the
// SIGFPE handler on first use.
class GuardedRegionScope {
public:
    GuardedRegionScope();
    ~GuardedRegionScope();
    GuardedRegionScope(const GuardedRegionScope&) = delete;
    GuardedRegionScope& operator=(const GuardedRegionScope&) = delete;
};

// Depth of guarded regions on the calling thread.
int GuardedRegionDepth();
// Installs the SIGFPE handler now (done by the first GuardedRegionScope anyway).
void InstallFaultHandler();

// Runs body() in a guarded region. When an exception leaves it, filter(code) is
// asked: nonzero runs handler() and returns its result, zero passes the exception
// on. body and handler return the same type (or void).
template <class Body, class Filter, class Handler>
auto GuardedTry(Body&& body, Filter&& filter, Handler&& handler) -> decltype(body()) {
    try {
        GuardedRegionScope scope;
        return std::forward<Body>(body)();
    } catch (const StructuredException& e) {
        if (!filter(e.code)) throw;
    } catch (abi::__forced_unwind&) {
        throw;   // thread cancellation must go on
    } catch (...) {
        if (!filter(CppExceptionCode)) throw;
    }
    return std::forward<Handler>(handler)();
}
