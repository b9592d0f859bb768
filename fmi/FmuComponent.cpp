// Creating, resetting and freeing the component, the informational exports,
// category-filtered logging and the bridge from the runtime's logger.
#include "fmi/FmuComponent.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>

#include "driver/SimulationInstance.h"
#include "fmi/CoSimulationSlave.h"
#include "fmi/ExportGuard.h"
#include "fmi/UnitDescription.h"
#include "integrator/BdfPartitionSolver.h"
#include "platform/StructuredException.h"
#include "platform/CLocale.h"

// The position of a name is its index in the switch arrays of Switch and fmi2SetDebugLogging. A
// new or moved category must be changed in all three places, or a name would control the wrong
// switch.
const char* const LogCategoryNames[LogCategoryCount] = {"logStatusOKInfo", "logStatusWarning", "logStatusOKDebug",
                                                        "logStatusError", "logAll"};

namespace {

constexpr std::size_t FmiMessageSize = 32768;
constexpr std::size_t DefaultMessageSize = 10000;
// Counts characters without the terminating zero, but with the trailing slash that
// ResourceDirectoryFromLocation appends. The number is repeated in that function's error text.
constexpr std::size_t ResourceDirectoryLimit = 1023;

// The index must lie in 0 to LogCategoryCount - 1; it is not checked. The order follows
// LogCategoryNames.
const std::int32_t* Switch(const FmuComponent* c, int i) {
    const std::int32_t* switches[LogCategoryCount] = {&c->logStatusOKInfo, &c->logStatusWarning,
                                                      &c->logStatusOKDebug, &c->logStatusError, &c->logAll};
    return switches[i];
}

// The common end of the component's logging functions: filters by category, formats into a fixed
// buffer, doubles percent signs and calls the environment's logger. A null component is ignored,
// as there is no logger to ask.
void VLogFmiMessage(FmuComponent* c, fmi2Status status, const char* category, const char* format, va_list ap) {
    if (c == nullptr) return;
    bool passes = false;
    // logAll lets every message through, even one with a null category or a name outside the
    // table, such as the bridge's "Unknown". Otherwise the category must match a name whose switch
    // is on.
    for (int i = 0; i < LogCategoryCount && !passes; ++i)
        passes = (*Switch(c, i) && category && std::strcmp(category, LogCategoryNames[i]) == 0) || c->logAll;
    if (!passes) return;
    char text[FmiMessageSize];
    VsnprintfC(text, sizeof text, format ? format : "", ap);
    // The environment's logger formats its message argument.
    char escaped[2 * FmiMessageSize];
    // The buffer suffices in the worst case: 32767 percent signs double to 65534 characters, and
    // the terminating zero makes 65535 of the 65536 available. A text "50%" leaves here as "50%%"
    // and is turned back when the logger formats it.
    std::size_t k = 0;
    for (const char* p = text; *p; ++p) {
        if (*p == '%') escaped[k++] = '%';
        escaped[k++] = *p;
    }
    escaped[k] = '\0';
    fmi2CallbackLogger logger = c->logger ? c->logger : DefaultLogger;
    const HostCallScope host;
    logger(c->componentEnvironment, c->instanceName, status, category, escaped);
}

// Returns 0 to 15, or -1 for any other character. The terminating zero also gives -1, which the
// percent decoder uses to stop before reading past the end of the string.
int HexValue(char h) {
    if (h >= '0' && h <= '9') return h - '0';
    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
    return -1;
}

// Components alive in the process; the last one freed takes our handlers out
// of the host's process.
std::atomic<long> liveComponents{0};

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The model library's description, its model registered once per process.
const UnitDescription* Unit() {
    // Threads that instantiate at the same time wait until the registration is done. If it throws,
    // call_once leaves the flag unset and the next call tries again.
    static std::once_flag once;
    std::call_once(once, [] {
        const UnitDescription* unit = GetUnitDescription();
        if (unit && unit->model) RegisterModelEntryPoints(unit->model);
    });
    return GetUnitDescription();
}

// Declared separately because GCC does not accept the attribute in this position on a definition.
// It lets the compiler check the arguments from the fourth on against the format.
void FailInstantiation(const fmi2CallbackFunctions* functions, fmi2String instanceName, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Reports a failure when no component exists or it has just been released, so it takes the logger
// straight from the callbacks. Null callbacks or a null logger lead to DefaultLogger. No category
// filter applies: a refused instantiation is reported even with logging off.
void FailInstantiation(const fmi2CallbackFunctions* functions, fmi2String instanceName, const char* format, ...) {
    char text[FmiMessageSize];
    va_list ap;
    va_start(ap, format);
    VsnprintfC(text, sizeof text, format, ap);
    va_end(ap);
    fmi2CallbackLogger logger = functions && functions->logger ? functions->logger : DefaultLogger;
    fmi2ComponentEnvironment environment = functions ? functions->componentEnvironment : nullptr;
    // Only our own texts and the GUIDs reach here; the GUIDs may hold '%'.
    std::string escaped;
    for (const char* p = text; *p; ++p) {
        if (*p == '%') escaped += '%';
        escaped += *p;
    }
    const HostCallScope host;
    logger(environment, instanceName, fmi2Fatal, "Error", escaped.c_str());
}

// Uses std::free because both blocks come from calloc and strdup, whatever memory functions the
// environment supplied. The slave is not released here and must be gone before.
void ReleaseComponent(FmuComponent* c) {
    std::free(c->instanceName);
    std::free(c);
}

// Shared by instantiation and reset, so that both leave the component as if fmi2SetupExperiment
// had not been called. Callbacks and log switches are not part of this record.
void ClearSetupRecord(FmuComponent* c) {
    c->setupExperimentCalled = 0;
    c->toleranceDefined = 0;
    c->tolerance = 0.0;
    c->startTime = 0.0;
    c->stopTimeDefined = 0;
    c->stopTime = 0.0;
}

}  // namespace

void LogFmiMessage(FmuComponent* c, fmi2Status status, const char* category, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    VLogFmiMessage(c, status, category, format, ap);
    va_end(ap);
}

// The error switch is on from instantiation even when logging is off, so these messages pass until
// fmi2SetDebugLogging turns them off.
void LogFmiError(FmuComponent* c, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    VLogFmiMessage(c, fmi2Error, "logStatusError", format, ap);
    va_end(ap);
}

void LogFmiWarning(FmuComponent* c, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    VLogFmiMessage(c, fmi2Warning, "logStatusWarning", format, ap);
    va_end(ap);
}

// Stands in for a missing environment logger and reports errors that have no component. Since the
// message is a format, "50%%" from the escaping above prints as "50%". Text is limited to the
// local buffer, and null names print as "?".
void DefaultLogger(fmi2ComponentEnvironment, fmi2String instanceName, fmi2Status status, fmi2String category,
                   fmi2String message, ...) {
    char text[DefaultMessageSize];
    va_list ap;
    va_start(ap, message);
    VsnprintfC(text, sizeof text, message ? message : "", ap);
    va_end(ap);
    static const char* const words[] = {"OK", "WARNING", "DISCARD", "ERROR", "FATAL"};
    // The table follows the numeric order of fmi2Status from fmi2OK = 0 to fmi2Fatal = 4.
    // fmi2Pending, or a value out of range, prints as "?" and does not index past the table.
    const char* word = (status >= 0 && status <= 4) ? words[status] : "?";
    std::printf("%s %s (%s): %s\n", word, instanceName ? instanceName : "?", category ? category : "?", text);
}

// Translates a runtime message to an FMI status and log category and sends it through the
// component's filter. The runtime's own category becomes a prefix of the text, since FMI
// categories are limited to the names in the table.
void RuntimeMessageBridge(void*, RuntimeMessageType type, const char* category, const char* text,
                          RuntimeContext* context) {
    if (context == nullptr || context->host == nullptr) return;
    fmi2Status status = fmi2Warning;
    // A message type not listed below keeps this category, which matches no switch, so it is seen
    // only while logAll is on.
    const char* fmiCategory = "Unknown";
    switch (type) {
        case RuntimeMessageInfo: status = fmi2OK; fmiCategory = "logStatusOKInfo"; break;
        case RuntimeMessageWarning: status = fmi2Warning; fmiCategory = "logStatusWarning"; break;
        case RuntimeMessageError: status = fmi2Error; fmiCategory = "logStatusError"; break;
        case RuntimeMessageDebug: status = fmi2OK; fmiCategory = "logStatusOKDebug"; break;
        default: break;
    }
    char categoryBuffer[32];
    std::snprintf(categoryBuffer, sizeof categoryBuffer, "%s", fmiCategory);
    // The text is passed as an argument and not as the format, so percent signs from the model are
    // not interpreted. An empty or null text leaves the category alone, without a dangling colon.
    if (text && *text)
        LogFmiMessage(context->host, status, categoryBuffer, "%s: %s", category ? category : "", text);
    else
        LogFmiMessage(context->host, status, categoryBuffer, "%s", category ? category : "");
}

bool ResourceDirectoryFromLocation(const char* location, std::string& directory, std::string& reason) {
    directory.clear();
    if (location == nullptr) {
        reason = "no resource location was given";
        return false;
    }
    const char* path = location;
    bool uri = false;
    if (StartsWith(location, "file://")) {
        uri = true;
        const char* authority = location + 7;
        const char* slash = std::strchr(authority, '/');
        const std::size_t hostLength = slash ? static_cast<std::size_t>(slash - authority) : std::strlen(authority);
        if (hostLength != 0 && !(hostLength == 9 && std::strncmp(authority, "localhost", 9) == 0)) {
            reason = "the resource location names another host";
            return false;
        }
        if (slash == nullptr) {
            reason = "the resource location has no path";
            return false;
        }
        path = slash;
    } else if (StartsWith(location, "file:/")) {
        uri = true;
        // Skips the five characters of "file:" and keeps the slash, so "file:/data" gives "/data".
        path = location + 5;
    }
    std::string decoded;
    for (const char* p = path; *p; ++p) {
        if (uri && *p == '%') {
            const int hi = HexValue(p[1]);
            // The second digit is read only if the first is valid. For a text ending in "%" the
            // first is the terminating zero, and reading p[2] would go past the end.
            const int lo = hi < 0 ? -1 : HexValue(p[2]);
            if (hi < 0 || lo < 0) {
                reason = "the resource location holds a malformed percent-escape";
                return false;
            }
            // In "%20" the digits give 2 * 16 + 0 = 32, a space.
            const char ch = static_cast<char>(hi * 16 + lo);
            // A zero byte would cut the path short as soon as it is used as a C string.
            if (ch == '\0') {
                reason = "the resource location holds an escaped NUL";
                return false;
            }
            decoded += ch;
            // Together with the loop's own increment this passes the three characters of the
            // escape.
            p += 2;
        } else {
            decoded += *p;
        }
    }
    // The separator is added before the length check, so a path of 1023 characters without one
    // grows to 1024 and is refused.
    if (decoded.empty() || (decoded.back() != '/' && decoded.back() != '\\')) decoded += '/';
    if (decoded.size() > ResourceDirectoryLimit) {
        reason = "the resource directory is longer than 1023 characters";
        return false;
    }
    directory = decoded;
    return true;
}

// ---- exports -----------------------------------------------------------------

FMI2_EXPORT const char* fmi2GetTypesPlatform(void) { return "default"; }

FMI2_EXPORT const char* fmi2GetVersion(void) { return "2.0"; }

// Checks the GUID, the type and the resource location before allocating anything, so these
// refusals need no clean-up. Then it builds the component and its slave. Every failure is reported
// through FailInstantiation and answered with a null pointer; exceptions are caught because they
// must not cross the C interface.
FMI2_EXPORT fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                                          fmi2String fmuResourceLocation, const fmi2CallbackFunctions* functions,
                                          fmi2Boolean visible, fmi2Boolean loggingOn) {
    (void)visible;
    const UnitEntryScope entry;
    try {
        const UnitDescription* unit = Unit();
        const char* guid = unit && unit->guid ? unit->guid : "";
        // The comparison is exact, so braces and letter case in the GUID count.
        if (fmuGUID == nullptr || std::strcmp(fmuGUID, guid) != 0) {
            FailInstantiation(functions, instanceName, "The given GUID %s is not equal to the GUID of the binary (%s)!",
                              fmuGUID ? fmuGUID : "(null)", guid);
            return nullptr;
        }
        if (fmuType != fmi2CoSimulation) {
            FailInstantiation(functions, instanceName,
                              "This FMU is a fmi2 for Co-Simulation! fmi2Instantiate was called with a wrong "
                              "fmi2Type argument.");
            return nullptr;
        }
        std::string directory, reason;
        // A missing location is accepted and leaves the resource directory unset; one that is
        // given but unusable makes the instantiation fail.
        const bool haveDirectory = fmuResourceLocation != nullptr;
        if (haveDirectory && !ResourceDirectoryFromLocation(fmuResourceLocation, directory, reason)) {
            FailInstantiation(functions, instanceName, "The resource location %s cannot be used: %s.",
                              fmuResourceLocation, reason.c_str());
            return nullptr;
        }
        // Zeroed memory matters: the slave pointer starts as null, and callbacks that are not
        // supplied stay null until the defaults are filled in below.
        FmuComponent* c = static_cast<FmuComponent*>(std::calloc(1, sizeof(FmuComponent)));
        const char* name = instanceName ? instanceName : "";
        // Copied, so the component does not depend on how long the caller keeps its string.
        if (c) c->instanceName = strdup(name);
        if (c == nullptr || c->instanceName == nullptr) {
            if (c) ReleaseComponent(c);
            FailInstantiation(functions, instanceName, "The Co-Simulation Slave %s could not be instantiated!", name);
            return nullptr;
        }
        if (functions) {
            c->logger = functions->logger;
            c->allocateMemory = functions->allocateMemory;
            c->freeMemory = functions->freeMemory;
            c->stepFinished = functions->stepFinished;
            c->componentEnvironment = functions->componentEnvironment;
        }
        c->logStatusOKInfo = c->logStatusWarning = c->logStatusOKDebug = c->logAll = loggingOn ? 1 : 0;
        // Errors are reported even when the environment asked for no logging. This and the logger
        // must be in place before the slave is created, because its creation may already log
        // through the component.
        c->logStatusError = 1;
        if (!c->allocateMemory) c->allocateMemory = std::calloc;
        if (!c->freeMemory) c->freeMemory = std::free;
        if (!c->logger) c->logger = DefaultLogger;
        ClearSetupRecord(c);
        if (CreateCoSimulationSlave(c) != 0) {
            // The message that follows uses the caller's strings and callbacks, not the
            // component's copy, so it can be written after the release.
            ReleaseComponent(c);
            // The failed set-up may have run guarded code; with no instance left
            // nothing of ours stays in the host's process.
            if (liveComponents.load() == 0) ReleaseFaultHandlers();
            FailInstantiation(functions, instanceName, "The Co-Simulation Slave %s could not be instantiated!", name);
            return nullptr;
        }
        c->slave->state = SlaveInstantiated;
        if (haveDirectory) SetSimulationResourceDirectory(c->slave->instance, directory.c_str());
        // Counted only once everything has succeeded, so that each count matches one later
        // fmi2FreeInstance. The failure paths above do not touch the counter.
        liveComponents.fetch_add(1);
        return c;
    } catch (...) {
        FailInstantiation(functions, instanceName, "The Co-Simulation Slave %s could not be instantiated!",
                          instanceName ? instanceName : "");
        return nullptr;
    }
}

// A null component is ignored. A component whose reset failed has no slave but is still counted,
// so it is released here in the same way.
FMI2_EXPORT void fmi2FreeInstance(fmi2Component component) {
    FmuComponent* c = static_cast<FmuComponent*>(component);
    if (c == nullptr) return;
    const UnitEntryScope entry;
    try {
        // Releasing table objects runs runtime code, which needs the current contexts to point at
        // this instance and not at one used before on the same thread.
        EnterInstance(c->slave);
        // Freeing the instance releases the model's table objects when the
        // model was not terminated.
        if (c->slave) DestroyCoSimulationSlave(c);
    } catch (...) {
    }
    // Placed after the try block, so the component is freed and the count lowered even if
    // destroying the slave threw.
    ReleaseComponent(c);
    // fetch_sub returns the value before the subtraction, so 1 means that this was the last
    // component.
    if (liveComponents.fetch_sub(1) == 1) ReleaseFaultHandlers();
}

// Replaces the slave with a new one while the component, its callbacks and its log switches stay.
// Also works without a slave, so a failed reset can be tried again.
fmi2Status ResetComponent(FmuComponent* c) {
    std::string directory;
    if (c->slave) {
        EnterInstance(c->slave);
        // Copied into a string of its own, because the original belongs to the instance that the
        // next line destroys.
        directory = SlavePartition(c->slave)->context.resourceDirectory;
        DestroyCoSimulationSlave(c);
    }
    // On failure the component remains without a slave. Guarded exports then refuse it, and the
    // environment can still free it.
    if (CreateCoSimulationSlave(c) != 0) {
        LogFmiMessage(c, fmi2Fatal, "logStatusError", "Error in fmi2Reset: The slave could not be reinstantiated");
        return fmi2Fatal;
    }
    c->slave->state = SlaveInstantiated;
    if (!directory.empty()) SetSimulationResourceDirectory(c->slave->instance, directory.c_str());
    // The experiment has to be set up again after a reset; otherwise fmi2EnterInitializationMode
    // warns and uses the default settings.
    ClearSetupRecord(c);
    return fmi2OK;
}

// Does not use GuardedExport, which refuses a component without a slave, the very condition a
// repeated reset has to repair.
FMI2_EXPORT fmi2Status fmi2Reset(fmi2Component component) {
    const UnitEntryScope entry;
    FmuComponent* c = static_cast<FmuComponent*>(component);
    if (c == nullptr) {
        DefaultLogger(nullptr, nullptr, fmi2Error, "logStatusError", "fmi2Reset: The component is NULL.");
        return fmi2Error;
    }
    try {
        return ResetComponent(c);
    } catch (...) {
        // An exception may come after the new slave was attached; it is discarded so that no
        // partly set-up slave stays in use.
        if (c->slave) DestroyCoSimulationSlave(c);
        LogFmiMessage(c, fmi2Fatal, "logStatusError", "Error in fmi2Reset: The slave could not be reinstantiated");
        return fmi2Fatal;
    }
}

// Works on the component alone, so logging can be switched even when there is no slave;
// EnterInstance accepts a null one.
FMI2_EXPORT fmi2Status fmi2SetDebugLogging(fmi2Component component, fmi2Boolean loggingOn, size_t nCategories,
                                           const fmi2String categories[]) {
    const UnitEntryScope entry;
    FmuComponent* c = static_cast<FmuComponent*>(component);
    if (c == nullptr) {
        DefaultLogger(nullptr, nullptr, fmi2Error, "logStatusError", "fmi2SetDebugLogging: The component is NULL.");
        return fmi2Error;
    }
    EnterInstance(c->slave);
    const std::int32_t on = loggingOn ? 1 : 0;
    std::int32_t* switches[LogCategoryCount] = {&c->logStatusOKInfo, &c->logStatusWarning, &c->logStatusOKDebug,
                                                &c->logStatusError, &c->logAll};
    // An empty list means all categories, including errors: loggingOn = 0 with no names silences
    // the component completely.
    if (nCategories == 0) {
        for (std::int32_t* s : switches) *s = on;
        return fmi2OK;
    }
    if (categories == nullptr) {
        LogFmiError(c, "fmi2SetDebugLogging: The category array is NULL.");
        return fmi2Error;
    }
    // Null entries and unknown names are skipped without an error, and categories not named keep
    // their setting. Switching off a single category shows no effect while logAll is on, because
    // the filter then passes everything.
    for (size_t k = 0; k < nCategories; ++k) {
        if (categories[k] == nullptr) continue;
        for (int i = 0; i < LogCategoryCount; ++i)
            if (std::strcmp(categories[k], LogCategoryNames[i]) == 0) {
                *switches[i] = on;
                break;
            }
    }
    return fmi2OK;
}
