// Guarded regions. Software raises are C++ exceptions caught at the guard. A SIGFPE
// inside a guarded region is carried to the guard by forced unwinding started in
// the signal handler: the cleanups of the frames in between run, then the unwinder
// jumps into the guard's frame. A frame the unwinder may not pass (a call of a
// noexcept C function such as libm's, or a noexcept function of our own) makes it
// call std::terminate; our terminate handler then goes to the guard directly, as
// it does for a C++ exception (a software raise) meeting such a frame.

#include "platform/StructuredException.h"

#include "platform/CLocale.h"
#include "platform/FloatingPointEnvironment.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <pthread.h>
#include <ucontext.h>
#include <mutex>
#include <unwind.h>

namespace {

struct GuardRecord {
    _Unwind_Exception exception;   // carrier of the forced unwinding
    std::jmp_buf jump;
    sigset_t mask;                 // the thread's signal mask at entry
    volatile bool maskKnown;       // mask read; else taken from the interrupted context of a fault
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

// The handlers are ours only while instances or guards need them: installed by
// the first guard, put back by ReleaseFaultHandlers and at unload. Changed under
// g_installLock; g_installed is the guards' fast check.
std::mutex g_installLock;
alignas(64) std::atomic<bool> g_installed{false};   // read by every guard: apart from the counter
bool g_signalInstalled = false;
bool g_terminateInstalled = false;
struct sigaction g_previousAction;
std::terminate_handler g_previousTerminate = nullptr;

// The thread's signal mask as the unit was entered (UnitEntryScope); guards
// entered outside such a scope read it themselves.
using gb_detail::EntryMask;
thread_local EntryMask* t_entryMask = nullptr;

// The host's control word while the outermost guard of this thread runs.
thread_local bool t_hostWordKnown = false;
thread_local std::uint32_t t_hostWord = 0;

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

// The jump keeps whatever signal mask the handler (or a handler chaining to
// ours) had; the guard puts the one from its entry back after landing.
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
        if (GuardRecord* record = t_innermost) {
            if (!record->maskKnown) {
                // Nothing in a guarded region changes the mask: the interrupted
                // code's is the one of the guard's entry.
                if (userContext != nullptr)
                    record->mask = static_cast<const ucontext_t*>(userContext)->uc_sigmask;
                else
                    pthread_sigmask(SIG_SETMASK, nullptr, &record->mask);
                record->maskKnown = true;
            }
            UnwindToGuard(record, CodeOfFault(info ? info->si_code : 0));
        }
    }
    ChainToPrevious(signalNumber, info, userContext);
}

void Install() {
    std::lock_guard<std::mutex> hold(g_installLock);
    if (!g_signalInstalled) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = FaultHandler;
        // SA_NODEFER keeps SIGFPE unblocked while the handler runs, so that a fault
        // in a cleanup on the way to the guard is caught as well.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        struct sigaction previous;
        std::memset(&previous, 0, sizeof previous);
        if (sigaction(SIGFPE, &action, &previous) == 0) {
            g_previousAction = previous;
            g_signalInstalled = true;
        }
    }
    if (!g_terminateInstalled) {
        g_previousTerminate = std::set_terminate(OnTerminate);
        g_terminateInstalled = true;
    }
    g_installed.store(g_signalInstalled && g_terminateInstalled);
}

bool SignalHandlerIsOurs() {
    struct sigaction current;
    std::memset(&current, 0, sizeof current);
    if (sigaction(SIGFPE, nullptr, &current) != 0) return false;
    return (current.sa_flags & SA_SIGINFO) && current.sa_sigaction == FaultHandler;
}

void Leave(GuardRecord* record) {
    t_innermost = record->previous;
    --t_guardDepth;
    g_activeGuards.fetch_sub(1);
}

// At unload nothing of ours may stay installed.
__attribute__((destructor)) void ReleaseAtUnload() { ReleaseFaultHandlers(); }

}  // namespace

void RaiseException(std::uint32_t code, std::uint32_t, std::uint32_t, const std::uintptr_t*) {
    throw StructuredException{code};
}

void InstallFaultHandler() {
    if (!g_installed.load()) Install();
}

void ReleaseFaultHandlers() {
    std::lock_guard<std::mutex> hold(g_installLock);
    // Cleared before the guards are counted: a guard entered meanwhile either
    // is counted here or sees the flag cleared and installs again.
    g_installed.store(false);
    if (g_activeGuards.load() == 0) {
        // A handler the host put on top of ours since stays; ours then stays
        // below it, where the host's may chain to it.
        if (g_signalInstalled && SignalHandlerIsOurs()) {
            sigaction(SIGFPE, &g_previousAction, nullptr);
            g_signalInstalled = false;
        }
        if (g_terminateInstalled && std::get_terminate() == OnTerminate) {
            std::set_terminate(g_previousTerminate);
            g_previousTerminate = nullptr;
            g_terminateInstalled = false;
        }
    }
    g_installed.store(g_signalInstalled && g_terminateInstalled);
}

UnitEntryScope::UnitEntryScope() : hostFlags_(FpSaveStatusFlags()), previous_(t_entryMask) {
    if (previous_ != nullptr) return;   // the outermost entry's mask holds
    mask_.known = false;
    t_entryMask = &mask_;
}

UnitEntryScope::~UnitEntryScope() {
    if (previous_ == nullptr) t_entryMask = nullptr;
    FpRestoreStatusFlags(hostFlags_);
}

HostControlWordMark::HostControlWordMark(std::uint32_t controlWord) : owner_(!t_hostWordKnown) {
    if (owner_) {
        t_hostWord = controlWord;
        t_hostWordKnown = true;
    }
}

HostControlWordMark::~HostControlWordMark() {
    if (owner_) t_hostWordKnown = false;
}

HostCallScope::HostCallScope()
    : innermost_(t_innermost), unwindingTo_(t_unwindingTo), depth_(t_guardDepth),
      restoreEnvironment_(t_hostWordKnown), hostWordKnown_(t_hostWordKnown), locale_(static_cast<locale_t>(0)) {
    // Outside our guards: a fault or terminate in the host's code goes to the
    // host's own handlers, and nothing of ours unwinds the host's frames.
    t_innermost = nullptr;
    t_unwindingTo = nullptr;
    t_guardDepth = 0;
    t_hostWordKnown = false;
    entryMask_ = t_entryMask;
    t_entryMask = nullptr;
    if (restoreEnvironment_) {
        fegetenv(&environment_);
        FpLoadControlWordClearingStatus(t_hostWord & (FpwMaskAll | FpwRoundingMask | FpwPrecisionMask |
                                                      FpwDenormalMask));
    }
    if (locale_t host = HostLocaleOfThread(); host != static_cast<locale_t>(0)) locale_ = uselocale(host);
}

HostCallScope::~HostCallScope() {
    if (locale_ != static_cast<locale_t>(0)) uselocale(locale_);
    if (restoreEnvironment_) fesetenv(&environment_);
    t_hostWordKnown = hostWordKnown_;
    t_entryMask = static_cast<EntryMask*>(const_cast<void*>(entryMask_));
    t_guardDepth = depth_;
    t_unwindingTo = static_cast<GuardRecord*>(unwindingTo_);
    t_innermost = static_cast<GuardRecord*>(innermost_);
}

int GuardedRegionDepth() { return t_guardDepth; }

namespace gb_detail {

__attribute__((noinline)) bool RunGuardedBody(GuardedBody body, void* argument, std::uint32_t* code,
                                              std::exception_ptr* otherException) {
    // Counted before the check, so that ReleaseFaultHandlers cannot remove the
    // handlers under a guard that is just starting.
    g_activeGuards.fetch_add(1);
    InstallFaultHandler();
    GuardRecord record;
    record.code = 0;
    record.raised = false;
    if (EntryMask* entry = t_entryMask; entry != nullptr) {
        // Read at the first guard of the entry, not by exports that need none.
        if (!entry->known) entry->known = pthread_sigmask(SIG_SETMASK, nullptr, &entry->mask) == 0;
        record.mask = entry->mask;
        record.maskKnown = true;
    } else {
        // A guard outside every entry (model functions called directly, as by
        // the unit's tests and benchmarks) reads no mask on the way in: a fault
        // hands the handler the interrupted context, whose mask is the entry's.
        record.maskKnown = false;
    }
    record.previous = t_innermost;
    t_innermost = &record;
    ++t_guardDepth;
    if (setjmp(record.jump) != 0) {
        // Arrived from the fault handler (or from terminate, which leaves the
        // mask as it was); the frames below were cleaned up.
        if (record.maskKnown) pthread_sigmask(SIG_SETMASK, &record.mask, nullptr);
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
