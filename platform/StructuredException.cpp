// Guarded regions: software raises throw a StructuredException; SIGFPE inside a
// guarded region is turned into one by throwing from the signal handler.

#include "platform/StructuredException.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>

namespace {

thread_local int t_guardDepth = 0;
// Guards active on all threads: lets the handler decide without touching
// thread-local storage when no guard is active anywhere.
std::atomic<int> g_activeGuards{0};

struct sigaction g_previousAction;
std::once_flag g_installOnce;

std::uint32_t CodeOfFault(int siCode) {
    switch (siCode) {
    case FPE_FLTDIV: return StatusFloatDivideByZero;
    case FPE_FLTINV: return StatusFloatInvalidOperation;
    case FPE_FLTOVF: return StatusFloatOverflow;
    case FPE_INTDIV: return StatusIntegerDivideByZero;
    default: return StatusFloatMultipleTraps;
    }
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
    if (g_activeGuards.load(std::memory_order_relaxed) > 0 && t_guardDepth > 0) {
        // SA_NODEFER keeps SIGFPE unblocked, so leaving the handler by an exception
        // leaves the signal mask as it was and a later fault is caught as well.
        throw StructuredException{CodeOfFault(info ? info->si_code : 0)};
    }
    ChainToPrevious(signalNumber, info, userContext);
}

void Install() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = FaultHandler;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    std::memset(&g_previousAction, 0, sizeof g_previousAction);
    sigaction(SIGFPE, &action, &g_previousAction);
}

}  // namespace

void RaiseException(std::uint32_t code, std::uint32_t, std::uint32_t, const std::uintptr_t*) {
    throw StructuredException{code};
}

void InstallFaultHandler() { std::call_once(g_installOnce, Install); }

GuardedRegionScope::GuardedRegionScope() {
    InstallFaultHandler();
    ++t_guardDepth;
    g_activeGuards.fetch_add(1, std::memory_order_relaxed);
}

GuardedRegionScope::~GuardedRegionScope() {
    g_activeGuards.fetch_sub(1, std::memory_order_relaxed);
    --t_guardDepth;
}

int GuardedRegionDepth() { return t_guardDepth; }
