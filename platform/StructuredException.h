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
// Mechanism: RaiseException throws a StructuredException carrying the code; the
// innermost guard catches it (outside every guard, the exported function's catch
// must). A SIGFPE raised inside a guarded region (traps enabled, integer
// division by zero, also inside libm or LAPACK) unwinds to the innermost guard by
// forced unwinding from the signal handler: destructors of the frames in between
// run, `catch (...)` blocks there must rethrow (as for thread cancellation), typed
// catches do not see it; it gets the matching STATUS_* code. Where unwinding may
// not pass a frame (a call of a noexcept C function such as libm's, a noexcept
// function), the process is not ended: the fault or exception goes straight to
// the innermost guard, without the cleanups from that frame up to the guard (the
// generated code keeps its temporaries in pools, so it has none). Any other C++
// exception reaching a guard has the code
// CppExceptionCode. Guards nest and their state is per thread. A SIGFPE outside
// every guarded region goes to the disposition the host had before. SIGSEGV is
// not caught. A guard left from the fault handler puts back the thread's signal
// mask of the unit's entry. The SIGFPE and terminate handlers are ours only
// while needed: the first guard installs them, ReleaseFaultHandlers (last
// instance freed) and unloading the library put the host's back.
//
// Exported entry points must not let any exception out: wrap their body in
// GuardedTry (a filter returning 1 turns everything into the handler's result), so
// that a fault in the unit's own code becomes an error status instead of killing
// the host.

#include <cfenv>
#include <csignal>
#include <cstdint>
#include <exception>
#include <locale.h>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/CLocale.h"
#include "platform/FloatingPointEnvironment.h"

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

// Depth of guarded regions on the calling thread.
int GuardedRegionDepth();
// Installs the SIGFPE and terminate handlers now (done by the first guarded
// region anyway).
void InstallFaultHandler();
// Puts back the SIGFPE disposition and terminate handler that were there before
// ours, where ours are still on top and no guard runs; the next guarded region
// installs them again. Called when the last instance is freed and at unload.
void ReleaseFaultHandlers();

namespace gb_detail {
// The signal mask of an entry into the unit, read by its first guard.
struct EntryMask {
    bool known;
    sigset_t mask;
};
}  // namespace gb_detail

// Entry into the unit from the host (every export): the thread's signal mask
// as it was here (read by the first guard inside) is what every guard left by
// a jump within the scope puts back.
// The C locale for formatting and parsing comes with it, and the host's sticky
// floating-point status flags are put back as they were when the scope ends,
// on every way out (the control word is the guarded functions' business).
class UnitEntryScope {
public:
    UnitEntryScope();
    ~UnitEntryScope();
    UnitEntryScope(const UnitEntryScope&) = delete;
    UnitEntryScope& operator=(const UnitEntryScope&) = delete;

private:
    FpStatusFlags hostFlags_;
    CLocaleScope numbersInC_;
    const void* previous_;
    gb_detail::EntryMask mask_;
};

// Remembers the caller's control word (platform layout) while the outermost
// guarded model function of the thread runs, for calls back into the host.
class HostControlWordMark {
public:
    explicit HostControlWordMark(std::uint32_t controlWord);
    ~HostControlWordMark();
    HostControlWordMark(const HostControlWordMark&) = delete;
    HostControlWordMark& operator=(const HostControlWordMark&) = delete;

private:
    bool owner_;
};

// A call into the host (its logger, allocator, ...) from inside the unit: while
// the scope lives the thread is outside every guarded region and has the host's
// floating-point control word and locale; both of ours come back afterwards.
class HostCallScope {
public:
    HostCallScope();
    ~HostCallScope();
    HostCallScope(const HostCallScope&) = delete;
    HostCallScope& operator=(const HostCallScope&) = delete;

private:
    void* innermost_;
    void* unwindingTo_;
    const void* entryMask_;
    int depth_;
    bool restoreEnvironment_;
    bool hostWordKnown_;
    locale_t locale_;
    fenv_t environment_;
};

namespace gb_detail {
using GuardedBody = void (*)(void* argument);
// Runs body(argument) as a guarded region. Returns true when it was left by an
// exception or a fault, with its code; a C++ exception that is not a
// StructuredException is kept in *otherException.
bool RunGuardedBody(GuardedBody body, void* argument, std::uint32_t* code, std::exception_ptr* otherException);
[[noreturn]] void PassOn(std::uint32_t code, const std::exception_ptr& otherException);
}  // namespace gb_detail

// Runs body() in a guarded region. When an exception leaves it, filter(code) is
// asked: nonzero runs handler() and returns its result, zero passes the exception
// on. body and handler return the same type (or void).
template <class Body, class Filter, class Handler>
auto GuardedTry(Body&& body, Filter&& filter, Handler&& handler) -> decltype(body()) {
    using Result = decltype(body());
    using BodyType = std::remove_reference_t<Body>;
    std::uint32_t code = 0;
    std::exception_ptr other;
    if constexpr (std::is_void_v<Result>) {
        auto call = [](void* argument) { (*static_cast<BodyType*>(argument))(); };
        if (!gb_detail::RunGuardedBody(call, const_cast<void*>(static_cast<const void*>(&body)), &code, &other))
            return;
        if (!filter(code)) gb_detail::PassOn(code, other);
        return handler();
    } else {
        struct Pack {
            BodyType* body;
            std::optional<Result> result;
        } pack{&body, std::nullopt};
        auto call = [](void* argument) {
            Pack* p = static_cast<Pack*>(argument);
            p->result.emplace((*p->body)());
        };
        if (!gb_detail::RunGuardedBody(call, &pack, &code, &other)) return std::move(*pack.result);
        if (!filter(code)) gb_detail::PassOn(code, other);
        return handler();
    }
}
