// Guarded regions. Software raises are C++ exceptions caught at the guard. A SIGFPE
// inside a guarded region is carried to the guard by forced unwinding started in
// the signal handler: the cleanups of the frames in between run, then the unwinder
// jumps into the guard's frame. A frame the unwinder may not pass (a call of a
// noexcept C function such as libm's, or a noexcept function of our own) makes it
// call std::terminate; our terminate handler then goes to the guard directly, as
// it does for a C++ exception (a software raise) meeting such a frame.

#include "platform/StructuredException.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <mutex>
#include <unwind.h>

namespace {

struct GuardRecord {
    _Unwind_Exception exception;   // carrier of the forced unwinding
    std::jmp_buf jump;
    volatile std::uint32_t code;
    volatile bool raised;
    GuardRecord* previous;
};

thread_local GuardRecord* t_innermost = nullptr;
thread_local GuardRecord* t_unwindingTo = nullptr;   // target of a forced unwinding in progress
thread_local int t_guardDepth = 0;
// Guards active on all threads: lets the handler decide without touching
// thread-local storage when no guard is active anywhere.
std::atomic<int> g_activeGuards{0};

struct sigaction g_previousAction;
std::terminate_handler g_previousTerminate = nullptr;
std::once_flag g_installOnce;

constexpr _Unwind_Exception_Class FaultExceptionClass = 0x4742584641554C54ull;   // "GBXFAULT"

std::uint32_t CodeOfFault(int siCode) {
    switch (siCode) {
    case FPE_FLTDIV: return StatusFloatDivideByZero;
    case FPE_FLTINV: return StatusFloatInvalidOperation;
    case FPE_FLTOVF: return StatusFloatOverflow;
    case FPE_INTDIV: return StatusIntegerDivideByZero;
    default: return StatusFloatMultipleTraps;
    }
}

void NoCleanup(_Unwind_Reason_Code, _Unwind_Exception*) {}

[[noreturn]] void JumpToGuard(GuardRecord* record) {
    t_unwindingTo = nullptr;
    std::longjmp(record->jump, 1);
}

// Called for every frame before its cleanups run. The first frame of
// RunGuardedBody met on the way up is the innermost guard's: every frame below it
// has been cleaned up by then.
_Unwind_Reason_Code StopAtGuard(int, _Unwind_Action actions, _Unwind_Exception_Class, _Unwind_Exception*,
                                _Unwind_Context* context, void* parameter) {
    GuardRecord* record = static_cast<GuardRecord*>(parameter);
    if (actions & _UA_END_OF_STACK) JumpToGuard(record);
    int beforeInstruction = 0;
    _Unwind_Ptr ip = _Unwind_GetIPInfo(context, &beforeInstruction);
    if (!beforeInstruction && ip > 0) --ip;   // a return address: look inside the call
    void* function = _Unwind_FindEnclosingFunction(reinterpret_cast<void*>(ip));
    if (function == reinterpret_cast<void*>(&gb_detail::RunGuardedBody)) JumpToGuard(record);
    return _URC_NO_REASON;
}

[[noreturn]] void UnwindToGuard(GuardRecord* record, std::uint32_t code) {
    record->code = code;
    record->raised = true;
    std::memset(&record->exception, 0, sizeof record->exception);
    record->exception.exception_class = FaultExceptionClass;
    record->exception.exception_cleanup = NoCleanup;
    t_unwindingTo = record;
    _Unwind_ForcedUnwind(&record->exception, StopAtGuard, record);
    // Only without unwind information: go to the guard directly.
    JumpToGuard(record);
}

// Inside a guarded region nothing may end the host process: a forced unwinding or
// an exception that meets a frame it may not pass goes to the innermost guard,
// without the cleanups of the frames from there up to the guard.
void OnTerminate() {
    if (GuardRecord* record = t_unwindingTo) JumpToGuard(record);
    if (GuardRecord* record = t_innermost) {
        std::exception_ptr current = std::current_exception();
        if (current) {
            std::uint32_t code = CppExceptionCode;
            try {
                std::rethrow_exception(current);
            } catch (const StructuredException& e) {
                code = e.code;
            } catch (...) {
            }
            current = nullptr;
            // The runtime opened a catch of the exception before calling terminate.
            abi::__cxa_end_catch();
            record->code = code;
            record->raised = true;
            JumpToGuard(record);
        }
    }
    if (g_previousTerminate != nullptr) g_previousTerminate();
    std::abort();
}

// Passes a fault that is not ours to what the host had installed before us.
void ChainToPrevious(int signalNumber, siginfo_t* info, void* userContext) {
    const struct sigaction& previous = g_previousAction;
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) {
            previous.sa_sigaction(signalNumber, info, userContext);
            return;
        }
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signalNumber);
        return;
    }
    // Default (or ignored, which the kernel treats as default for a fault): restore
    // it and let the faulting instruction run again.
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signalNumber, &fallback, nullptr);
}

void FaultHandler(int signalNumber, siginfo_t* info, void* userContext) {
    if (g_activeGuards.load(std::memory_order_relaxed) > 0) {
        if (GuardRecord* target = t_unwindingTo) JumpToGuard(target);   // a fault in a cleanup on the way
        if (GuardRecord* record = t_innermost) UnwindToGuard(record, CodeOfFault(info ? info->si_code : 0));
    }
    ChainToPrevious(signalNumber, info, userContext);
}

void Install() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = FaultHandler;
    // SA_NODEFER keeps SIGFPE unblocked, so leaving the handler by a jump leaves
    // the signal mask as it was and a later fault is caught as well.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    std::memset(&g_previousAction, 0, sizeof g_previousAction);
    sigaction(SIGFPE, &action, &g_previousAction);
    g_previousTerminate = std::set_terminate(OnTerminate);
}

void Leave(GuardRecord* record) {
    t_innermost = record->previous;
    --t_guardDepth;
    g_activeGuards.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace

void RaiseException(std::uint32_t code, std::uint32_t, std::uint32_t, const std::uintptr_t*) {
    throw StructuredException{code};
}

void InstallFaultHandler() { std::call_once(g_installOnce, Install); }

int GuardedRegionDepth() { return t_guardDepth; }

namespace gb_detail {

__attribute__((noinline)) bool RunGuardedBody(GuardedBody body, void* argument, std::uint32_t* code,
                                              std::exception_ptr* otherException) {
    InstallFaultHandler();
    GuardRecord record;
    record.code = 0;
    record.raised = false;
    record.previous = t_innermost;
    t_innermost = &record;
    ++t_guardDepth;
    g_activeGuards.fetch_add(1, std::memory_order_relaxed);
    if (setjmp(record.jump) != 0) {
        // Arrived from the fault handler; the frames below were cleaned up.
        Leave(&record);
        *code = record.code;
        return true;
    }
    try {
        body(argument);
    } catch (const StructuredException& e) {
        record.raised = true;
        record.code = e.code;
    } catch (abi::__forced_unwind&) {
        Leave(&record);
        throw;   // thread cancellation must go on
    } catch (...) {
        record.raised = true;
        record.code = CppExceptionCode;
        *otherException = std::current_exception();
    }
    Leave(&record);
    *code = record.code;
    return record.raised;
}

void PassOn(std::uint32_t code, const std::exception_ptr& otherException) {
    if (otherException) std::rethrow_exception(otherException);
    RaiseException(code);
}

}  // namespace gb_detail
