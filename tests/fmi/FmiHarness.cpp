/*
 * Takes FMI components through their life cycle for the tests and records what they log. The
 * linked copy of the unit and the one loaded with dlopen are reached through the same kind of
 * function table, and calls on a component go through the table it was created with. InState
 * builds on Instantiate and Initialize, then looks into the slave to confirm the state. Messages
 * go to the Log passed in, or to one shared log when none is given.
 */
#include "FmiHarness.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace harness {

bool Log::Has(const std::string& part) const {
    for (const Message& m : messages)
        if (m.text.find(part) != std::string::npos) return true;
    return false;
}

bool Log::HasExactly(const std::string& text) const {
    for (const Message& m : messages)
        if (m.text == text) return true;
    return false;
}

void Log::Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    messages.clear();
}

Log& SharedLog() {
    static Log log;
    return log;
}

void RecordingLogger(fmi2ComponentEnvironment env, fmi2String instance, fmi2Status status, fmi2String category,
                     fmi2String message, ...) {
    // Longer messages are cut to 69999 characters and a terminator. Formatting into a local buffer
    // also leaves only the append to be done under the lock.
    char text[70000];
    va_list ap;
    va_start(ap, message);
    std::vsnprintf(text, sizeof text, message ? message : "", ap);
    va_end(ap);
    Log& log = env ? *static_cast<Log*>(env) : SharedLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    log.messages.push_back({status, instance ? instance : "", category ? category : "", text});
}

// The pointer leads into the log itself, so a log must outlive the components made with it.
const fmi2CallbackFunctions* Callbacks(Log* log) { return &(log ? log : &SharedLog())->callbacks; }

const Api& Linked() {
    static const Api api = [] {
        Api a;
#define UNIT_API_FUNCTION(name) a.name = ::name;
#include "UnitApiFunctions.inc"
#undef UNIT_API_FUNCTION
        return a;
    }();
    return api;
}

std::string UnitLibraryPath() {
    return std::string(FIXTURE_UNIT_DIR) + "/binaries/linux64/" + fixture_unit::Identifier + ".so";
}

const Api* Packed(std::string* error) {
    static std::string reason;
    // Runs once, so a failed load is remembered: later calls return null again with the same
    // reason.
    static const Api* api = []() -> const Api* {
        // RTLD_NOW makes unresolved functions fail here rather than in the middle of a test;
        // RTLD_LOCAL keeps the unit's symbols from serving libraries loaded later.
        void* handle = dlopen(UnitLibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            reason = dlerror();
            return nullptr;
        }
        Api* a = new Api;  // loaded for the whole test run
#define UNIT_API_FUNCTION(name)                                     \
    a->name = reinterpret_cast<name##TYPE*>(dlsym(handle, #name));  \
    if (a->name == nullptr) {                                       \
        reason = "missing " #name;                                  \
        return nullptr;                                             \
    }
#include "UnitApiFunctions.inc"
#undef UNIT_API_FUNCTION
        return a;
    }();
    if (error) *error = reason;
    return api;
}

const Api& PackedOrFail() {
    std::string error;
    const Api* api = Packed(&error);
    if (api == nullptr) ADD_FAILURE() << "cannot load the packed unit: " << error;
    return api ? *api : Linked();
}

fmi2Component Instantiate(bool loggingOn, Log* log, const char* name, const Api& api) {
    return api.fmi2Instantiate(name, fmi2CoSimulation, fixture_unit::Guid, "file:///tmp/fixture/resources",
                               Callbacks(log), fmi2False, loggingOn ? fmi2True : fmi2False);
}

bool Initialize(fmi2Component c, double stop, const Api& api) {
    const double u = 1.0;
    // The chain stops at the first call that does not return fmi2OK. The input is set between
    // entering and leaving initialisation mode, so the initial values are computed with u = 1.
    return api.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2True, stop) == fmi2OK &&
           api.fmi2EnterInitializationMode(c) == fmi2OK && api.fmi2SetReal(c, &fixture_unit::U, 1, &u) == fmi2OK &&
           api.fmi2ExitInitializationMode(c) == fmi2OK;
}

fmi2Component InState(std::int32_t state, Log* log, const Api& api) {
    fmi2Component c = Instantiate(false, log, "unit", api);
    if (c == nullptr) return nullptr;
    bool ok = true;
    switch (state) {
        case SlaveInstantiated: break;
        case SlaveInitializationMode:
            ok = api.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2True, 10.0) == fmi2OK &&
                 api.fmi2EnterInitializationMode(c) == fmi2OK;
            break;
        case SlaveInitialized: ok = Initialize(c, 10.0, api); break;
        case SlaveStepping: ok = Initialize(c, 10.0, api) && api.fmi2DoStep(c, 0.0, 0.01, fmi2True) == fmi2OK; break;
        case SlaveTerminated:
            ok = Initialize(c, 10.0, api) && api.fmi2DoStep(c, 0.0, 0.01, fmi2True) == fmi2OK &&
                 api.fmi2Terminate(c) == fmi2OK;
            break;
        // A step before initialisation must be refused with fmi2Error, and that refusal is what
        // brings the slave into the error state.
        case SlaveError: ok = api.fmi2DoStep(c, 0.0, 0.01, fmi2True) == fmi2Error; break;
        case SlaveTerminationRequested: {
            const fmi2Integer limit = 1;
            ok = api.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2True, 10.0) == fmi2OK &&
                 api.fmi2SetInteger(c, &fixture_unit::MaxCrossings, 1, &limit) == fmi2OK &&
                 api.fmi2EnterInitializationMode(c) == fmi2OK && api.fmi2ExitInitializationMode(c) == fmi2OK;
            // Here u keeps its start value 0. From x0 = 0 and x1 = 1 the position passes 0.25 near
            // t = 0.28, so with a limit of 1 the Discard comes long before the 1000 steps reach
            // the stop time of 10.
            for (int k = 0; ok && k < 1000; ++k) {
                const fmi2Status s = api.fmi2DoStep(c, 0.01 * k, 0.01, fmi2True);
                if (s == fmi2Discard) break;
                ok = s == fmi2OK;
            }
            break;
        }
        default: ok = false;
    }
    // Accepted calls are not enough: the slave itself must report the state, which also catches a
    // loop that ran out without a Discard. On failure the component is freed here, so the caller
    // has nothing to release.
    if (!ok || SlaveOf(c)->state != state) {
        api.fmi2FreeInstance(c);
        return nullptr;
    }
    return c;
}

long ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    // The second number in statm counts resident pages, taken as 4096 bytes each: 2500 pages give
    // 10240000. An unreadable file gives 0.
    return resident * 4096;
}

}  // namespace harness
