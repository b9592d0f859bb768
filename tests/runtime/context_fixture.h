/*
 * Fixture for tests that need a runtime context. SetUp empties the log and turns assertions on,
 * and a test that calls UseLogger finds its messages in LoggedCalls. TearDown detaches the current
 * contexts while the owned one still exists.
 */
#pragma once
// A zero-filled runtime context and a logger that records every call.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/RuntimeContext.h"

struct LoggedCall {
    RuntimeMessageType type;
    std::string category;
    std::string message;
    RuntimeContext* context;
};

inline std::vector<LoggedCall>& LoggedCalls() {
    // One list per thread: a message logged on another thread does not appear in the test's own
    // list.
    static thread_local std::vector<LoggedCall> calls;
    return calls;
}

inline void RecordingLogger(void* reserved, RuntimeMessageType type, const char* category, const char* message,
                            RuntimeContext* context) {
    EXPECT_EQ(reserved, nullptr);
    // The texts are copied, and null is replaced first because a std::string must not be built
    // from a null pointer.
    LoggedCalls().push_back({type, category ? category : "<null>", message ? message : "<null>", context});
}

// Owns a calloc'ed context (as the partition instance holds it).
struct OwnedContext {
    // Member initialisers run before the constructor body, so ClearMessages already gets the
    // allocated block.
    RuntimeContext* context = static_cast<RuntimeContext*>(std::calloc(1, sizeof(RuntimeContext)));
    OwnedContext() { ClearMessages(context); }
    ~OwnedContext() { std::free(context); }
    OwnedContext(const OwnedContext&) = delete;
    OwnedContext& operator=(const OwnedContext&) = delete;
    RuntimeContext* operator->() const { return context; }
};

struct ContextTest : ::testing::Test {
    OwnedContext owned;
    // Declared after owned, because members are initialised in declaration order and this one
    // copies its pointer.
    RuntimeContext* context = owned.context;
    void SetUp() override {
        LoggedCalls().clear();
        context->assertOn = 1;
        context->assertsActive = 1;
    }
    void TearDown() override {
        SetCurrentContexts(nullptr, nullptr);
        LoggedCalls().clear();
    }
    void UseLogger() { context->logger = RecordingLogger; }
};
