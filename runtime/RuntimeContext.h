#pragma once
// The per-partition runtime context: evaluation flags, the log buffer used when no
// logger is set, the message store (a ring of five messages), the logger and the
// assert switches. Also the per-thread current contexts through which the Modelica
// utility functions report and allocate.

#include <csetjmp>
#include <cstdint>

#include "runtime/Types.h"

struct FmuComponent;
struct SimulationInstance;
struct SimulationSettings;
struct MemoryContext;
struct RuntimeContext;

// Message types handed to the logger.
typedef std::int32_t RuntimeMessageType;
constexpr RuntimeMessageType RuntimeMessageInfo = 0;
constexpr RuntimeMessageType RuntimeMessageWarning = 1;
constexpr RuntimeMessageType RuntimeMessageError = 4;
constexpr RuntimeMessageType RuntimeMessageDebug = 5;

// (reserved, always NULL; type; category; message; context). The category is the
// leading part of what is shown; an empty message means the category carries it all.
typedef void (*RuntimeLogger)(void* reserved, RuntimeMessageType type, const char* category,
                              const char* message, RuntimeContext* context);

constexpr int MessageStoreSize = 5;
constexpr int MessageTextLimit = 10000;   // characters kept of a stored text
constexpr int LogBufferSize = 50000;
constexpr int LogBufferLimit = 10000;     // writers keep the buffer below this
constexpr int ResourceDirectorySize = 1045;

struct StoredMessage {
    std::int32_t level;     // RuntimeMessageWarning or RuntimeMessageError
    char kind[100];         // "Warning" or "Error"
    char text[10004];       // at most 10000 characters
};

// State of the warning-level asserts (operations in RuntimeAssert.h).
struct AssertWarningTable {
    std::uint8_t* statusA;
    std::uint8_t* statusB;
    std::uint8_t* previous;   // states at the last report
    std::uint8_t* current;    // states of the latest evaluations
    char** warningTexts;      // count buffers of 10000 characters
    char** conditionTexts;    // count buffers of 10000 characters
    std::uint8_t pending;     // a state changed since the last report
    std::uint64_t count;
};

struct RuntimeContext {
    std::uint8_t statesReinitialised;
    std::uint8_t otherEventFlag;
    std::uint8_t eventIterationActive;
    std::uint8_t stateSelectionChanged;
    std::uint8_t discreteEventFlag;
    std::uint8_t initialEquationsActive;
    std::uint8_t auxiliaryEvaluation;
    std::uint8_t initialPhase;
    std::uint8_t eventMode;
    std::uint8_t firstEventPass;
    std::uint8_t terminalPhase;
    std::uint8_t userFlag;
    std::uint8_t terminalQueried;
    std::uint8_t terminateRequested;
    std::int32_t blockSolveInfo;
    const char* baseEvaluationMode;
    const char* evaluationMode;
    char logBuffer[LogBufferSize];
    std::int32_t messageCount;     // 0 to 5
    std::int32_t newestMessage;    // -1 when the store is empty
    StoredMessage messages[MessageStoreSize];
    std::uint8_t loggingOn;
    std::uint8_t initialised;
    double stepSize;
    std::uint8_t jumpArmed;
    std::jmp_buf jumpA;
    RuntimeLogger logger;          // NULL: collect in logBuffer
    std::uint8_t homotopyPhase;
    std::uint8_t useJumpB;
    std::jmp_buf jumpB;
    std::uint8_t assertOn;
    std::uint8_t assertTraceOn;
    std::uint8_t assertsActive;
    FmuComponent* host;
    SimulationInstance* instance;
    AssertWarningTable warnings;
    std::uint8_t modelicaErrorRaised;
    SimulationSettings* settings;
    std::uint8_t hysteresisOn;
    std::uint8_t homotopyRunning;
    char resourceDirectory[ResourceDirectorySize];
    std::int64_t ignoreAssertsInInitialEquations;
};

// Message store.
std::int32_t StoreWarning(const char* text, RuntimeContext* context);  // 1: rejected as duplicate
void StoreError(const char* text, RuntimeContext* context);
std::int32_t IsDuplicateMessage(std::int32_t slot, const RuntimeContext* context);
void ClearMessages(RuntimeContext* context);
void FlushMessages(RuntimeContext* context);
void MoveMessagesAsWarnings(RuntimeContext* from, RuntimeContext* to);
std::int32_t DemoteMessagesToWarnings(RuntimeContext* context);
// Stores level, kind and text (cut to 10000 characters) unless a message of the
// same kind and text is stored; returns 1 when rejected. Shared by the stores above
// and by the block message table.
std::int32_t StoreMessage(RuntimeContext* context, std::int32_t level, const char* kind, const char* text);

// Count of the calling thread's messages: every store, log and trace request,
// also one that is dropped (a duplicate, or logging off). An evaluation that
// leaves it unchanged said nothing.
std::uint64_t MessageActivityCount();
void NoteMessageActivity();

// Logging; the context may be NULL.
void LogError(const char* text, RuntimeContext* context);
void LogMessage(const char* category, const char* text, RuntimeContext* context);
void LogDebug(const char* text, RuntimeContext* context);
std::int32_t LogTerminating(const char* text, RuntimeContext* context);
void FlushLogBuffer(RuntimeContext* context);
// Trace line: prefix, ' ', name, "s: ", text, then the arguments (texts); with
// formatFlag set the first argument is a format with %1..%9 references. Returns 1.
std::int32_t TraceMessage(std::int32_t enabled, RuntimeContext* context, const char* prefix, const char* name,
                          const char* text, std::int32_t argumentCount, std::int32_t formatFlag, ...);
// Never ends the process; returns the terminate request.
std::int32_t ExitOnTerminateRequest(RuntimeContext* context);

// Context accessors.
std::int32_t IsInitial(const RuntimeContext* context);
std::int32_t IsTerminal(RuntimeContext* context);
std::int32_t GetUserFlag(const RuntimeContext* context);
const char* GetEvaluationMode(const RuntimeContext* context);
const char* GetBaseEvaluationMode(const RuntimeContext* context);

// Current contexts of the calling thread. Every exported entry point points them at
// its instance; freeing an instance clears every thread's pointer at it.
RuntimeContext* GetCurrentRuntimeContext();
void SetCurrentRuntimeContext(RuntimeContext* context);
MemoryContext* GetCurrentMemoryContext();
void SetCurrentMemoryContext(MemoryContext* context);
void SetCurrentContexts(RuntimeContext* runtime, MemoryContext* memory);
// Called when the instance owning these contexts is freed (either may be NULL).
void ForgetCurrentContexts(const RuntimeContext* runtime, const MemoryContext* memory);

// Start time of the experiment, per thread (set by every new slave and by the
// experiment set-up).
void SetExperimentStartTime(double startTime);
double GetStartTime();
