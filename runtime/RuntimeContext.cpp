// Context accessors and the per-thread current contexts.

#include "runtime/RuntimeContext.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

// One per thread. Atomic so that freeing an instance on another thread can clear a
// pointer at it without racing the owning thread setting a new one.
struct CurrentSlots;
// Guards the registry's vector, not the pointers in the slots, which are atomic. Constant
// initialisation makes the lock usable by a thread whose slots are constructed before this unit's
// dynamic initialisation has run.
constinit std::mutex g_registryLock;
std::vector<CurrentSlots*>& Registry() {
    static std::vector<CurrentSlots*>* registry = new std::vector<CurrentSlots*>();  // outlives every thread
    return *registry;
}

struct CurrentSlots {
    std::atomic<RuntimeContext*> runtime{nullptr};
    std::atomic<MemoryContext*> memory{nullptr};
    double experimentStartTime = 0.0;
    CurrentSlots() {
        std::lock_guard<std::mutex> hold(g_registryLock);
        Registry().push_back(this);
    }
    // Unlinks the slots of an ending thread under the lock, so that ForgetCurrentContexts cannot
    // walk into destroyed storage.
    ~CurrentSlots() {
        std::lock_guard<std::mutex> hold(g_registryLock);
        auto& registry = Registry();
        registry.erase(std::remove(registry.begin(), registry.end(), this), registry.end());
    }
};

thread_local CurrentSlots t_current;

}  // namespace

RuntimeContext* GetCurrentRuntimeContext() { return t_current.runtime.load(std::memory_order_acquire); }
void SetCurrentRuntimeContext(RuntimeContext* context) { t_current.runtime.store(context, std::memory_order_release); }
MemoryContext* GetCurrentMemoryContext() { return t_current.memory.load(std::memory_order_acquire); }
void SetCurrentMemoryContext(MemoryContext* context) { t_current.memory.store(context, std::memory_order_release); }

void SetCurrentContexts(RuntimeContext* runtime, MemoryContext* memory) {
    SetCurrentRuntimeContext(runtime);
    SetCurrentMemoryContext(memory);
}

// Clears the given contexts out of the slots of every registered thread. The lock is held for the
// whole walk, so no thread can register or unlink its slots meanwhile.
void ForgetCurrentContexts(const RuntimeContext* runtime, const MemoryContext* memory) {
    std::lock_guard<std::mutex> hold(g_registryLock);
    for (CurrentSlots* slots : Registry()) {
        if (runtime != nullptr) {
            RuntimeContext* expected = const_cast<RuntimeContext*>(runtime);
            // The exchange succeeds only while the slot still holds the freed context; a thread
            // that has already switched to another instance keeps its new pointer. A failed
            // exchange overwrites expected, hence a fresh local for each slot.
            slots->runtime.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
        }
        if (memory != nullptr) {
            MemoryContext* expected = const_cast<MemoryContext*>(memory);
            slots->memory.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
        }
    }
}

// A plain double is enough here: other threads reach the slots only through ForgetCurrentContexts,
// which leaves this field alone.
void SetExperimentStartTime(double startTime) { t_current.experimentStartTime = startTime; }
double GetStartTime() { return t_current.experimentStartTime; }

std::int32_t IsInitial(const RuntimeContext* context) { return context->initialPhase; }

std::int32_t IsTerminal(RuntimeContext* context) {
    // Records that the model asked during the terminal phase; a query outside that phase leaves
    // the flag as it is.
    if (context->terminalPhase) context->terminalQueried = 1;
    return context->terminalPhase;
}

std::int32_t GetUserFlag(const RuntimeContext* context) { return context->userFlag; }
const char* GetEvaluationMode(const RuntimeContext* context) { return context->evaluationMode; }
const char* GetBaseEvaluationMode(const RuntimeContext* context) { return context->baseEvaluationMode; }

// A null context counts as no request and gives 0.
std::int32_t ExitOnTerminateRequest(RuntimeContext* context) {
    // The unit never ends the host process; the caller sees the request instead.
    return context != nullptr && context->terminateRequested ? 1 : 0;
}
