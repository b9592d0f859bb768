/*
 * Exercises the Modelica utility functions, which take no context argument and find their logger
 * and string memory through current-context pointers instead. The fixture sets these pointers
 * before each test, so messages reach the recording logger and strings come from its memory. An
 * error leaves the model code at once, and RunGuardedModelFunction turns that into a result of 1.
 * The last tests show that the start time and the current contexts belong to a thread, and that
 * forgetting a context reaches other threads.
 */
#include <gtest/gtest.h>

#include <string>
#include <atomic>
#include <thread>
#include <vector>

#include "context_fixture.h"
#include "runtime/MemoryPool.h"
#include "runtime/ModelicaUtilities.h"
#include "runtime/RuntimeAssert.h"

namespace {

// Adds a memory context to the base fixture. The base must be set up first, because UseLogger and
// SetCurrentContexts work on the context it provides; teardown runs in the opposite order.
struct Modelica : ContextTest {
    MemoryContext memory{};
    void SetUp() override {
        ContextTest::SetUp();
        MemInitContext(&memory, nullptr, nullptr);
        UseLogger();
        SetCurrentContexts(context, &memory);
    }
    void TearDown() override {
        MemFreeContext(&memory);
        ContextTest::TearDown();
    }
};

TEST_F(Modelica, MessagesCarryTheirPrefixes) {
    ModelicaFormatMessage("x = %d", 3);   // loggingOn cleared: nothing
    EXPECT_TRUE(LoggedCalls().empty());
    context->loggingOn = 1;
    ModelicaFormatMessage("x = %d", 3);
    // The plain variant takes its text literally, so "%d" comes through unchanged and needs no
    // argument.
    ModelicaMessage("plain %d");
    ModelicaWarning("w");
    ModelicaFormatWarning("%s!", "careful");
    ASSERT_EQ(LoggedCalls().size(), 4u);
    EXPECT_EQ(LoggedCalls()[0].type, RuntimeMessageDebug);
    EXPECT_EQ(LoggedCalls()[0].category, "Info: x = 3");
    EXPECT_EQ(LoggedCalls()[1].category, "Info: plain %d");
    EXPECT_EQ(LoggedCalls()[2].type, RuntimeMessageWarning);
    EXPECT_EQ(LoggedCalls()[2].category, "");
    EXPECT_EQ(LoggedCalls()[2].message, "Warning: w");
    EXPECT_EQ(LoggedCalls()[3].message, "Warning: careful!");
}

TEST_F(Modelica, LongMessagesAreCutToTheBuffer) {
    std::string huge(20000, 'z');
    // loggingOn is not set here: unlike messages, warnings go out without it. The 9998 characters
    // are the 9 of "Warning: " and 9989 of the text.
    ModelicaWarning(huge.c_str());
    ASSERT_EQ(LoggedCalls().size(), 1u);
    EXPECT_EQ(LoggedCalls()[0].message.size(), 9998u);
    EXPECT_EQ(LoggedCalls()[0].message.substr(0, 10), "Warning: z");
}

TEST_F(Modelica, AnErrorEndsTheGuardedEvaluationAndIsLoggedAtOnce) {
    // The category "ERROR" is the one LogError uses, not the "Error" of a flushed message store,
    // which fits the empty store checked below.
    int result = RunGuardedModelFunction(context, FloatingPointTraps::Enable, [] {
        ModelicaFormatError("e%d", 1);
    });
    EXPECT_EQ(result, 1);
    ASSERT_EQ(LoggedCalls().size(), 1u);
    EXPECT_EQ(LoggedCalls()[0].type, RuntimeMessageError);
    EXPECT_EQ(LoggedCalls()[0].category, "ERROR");
    EXPECT_EQ(LoggedCalls()[0].message, "Error: e1");
    EXPECT_EQ(context->modelicaErrorRaised, 1);
    EXPECT_EQ(context->messageCount, 0);        // not stored
    EXPECT_EQ(context->terminateRequested, 0);  // and no termination request
}

TEST_F(Modelica, StringsComeFromTheCurrentMemory) {
    char* empty = ModelicaAllocateString(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    EXPECT_TRUE(empty >= memory.charCurrent->base && empty < memory.charCurrent->end);
    char* text = ModelicaAllocateString(5);
    EXPECT_EQ(text[5], '\0');
    // 0x100000 characters and their terminator need one byte more than the character pool's 1 MiB.
    // This variant answers with null, while ModelicaAllocateString reports the failure and ends
    // the guarded evaluation.
    EXPECT_EQ(ModelicaAllocateStringWithErrorReturn(0x100000), nullptr);
    int result = RunGuardedModelFunction(context, FloatingPointTraps::Enable, [] { ModelicaAllocateString(0x100000); });
    EXPECT_EQ(result, 1);
    ASSERT_EQ(LoggedCalls().size(), 1u);
    EXPECT_EQ(LoggedCalls()[0].message, "Error: ModelicaAllocateString failed\n");
}

TEST_F(Modelica, WithoutCurrentContextsNothingIsDangling) {
    MemoryContext other{};
    MemInitContext(&other, nullptr, nullptr);
    // Replaces the fixture's memory as the current one, so the call below has to clear both
    // pointers by matching them with its arguments. Afterwards a warning falls back to stdout,
    // where its empty category leaves only the colon.
    SetCurrentMemoryContext(&other);
    ForgetCurrentContexts(context, &other);   // the instance owning them is freed
    EXPECT_EQ(GetCurrentRuntimeContext(), nullptr);
    EXPECT_EQ(GetCurrentMemoryContext(), nullptr);
    EXPECT_EQ(ModelicaAllocateStringWithErrorReturn(3), nullptr);
    testing::internal::CaptureStdout();
    ModelicaWarning("w");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ": Warning: w\n");
    MemFreeContext(&other);
}

TEST_F(Modelica, StartTimeIsPerThread) {
    SetExperimentStartTime(2.5);
    // Starting from -1 shows that the 0.0 was really read on the new thread and is not a leftover.
    double seen = -1;
    std::thread([&] { seen = GetStartTime(); }).join();
    EXPECT_EQ(seen, 0.0);
    EXPECT_EQ(GetStartTime(), 2.5);
    // Puts the default back for later tests on this thread.
    SetExperimentStartTime(0.0);
}

// Two instances stepped on two threads: each receives only its own messages, and
// freeing one on another thread clears the pointer of the thread that used it.
TEST(CurrentContexts, TwoThreadsTwoInstances) {
    OwnedContext a, b;
    a->logger = b->logger = RecordingLogger;
    a->loggingOn = b->loggingOn = 1;
    std::vector<LoggedCall> seenA, seenB;
    // Both threads clear and copy LoggedCalls, so this relies on each thread having a record of
    // its own, and the copy must be taken before the thread ends. Each of the 200 rounds logs one
    // warning and one error; RaiseModelError adds no logged call, which gives 400.
    auto run = [](RuntimeContext* context, const char* name, std::vector<LoggedCall>* seen) {
        LoggedCalls().clear();
        for (int i = 0; i < 200; ++i) {
            SetCurrentRuntimeContext(context);
            ModelicaFormatWarning("%s %d", name, i);
            RunGuardedModelFunction(context, FloatingPointTraps::Enable, [&] { ModelicaError(name); });
            RaiseModelError(1, name, context);
        }
        *seen = LoggedCalls();
    };
    std::thread ta(run, a.context, "A", &seenA), tb(run, b.context, "B", &seenB);
    ta.join();
    tb.join();
    ASSERT_EQ(seenA.size(), 400u);
    ASSERT_EQ(seenB.size(), 400u);
    for (const LoggedCall& call : seenA) {
        EXPECT_EQ(call.context, a.context);
        EXPECT_EQ(call.message.find('B'), std::string::npos);
    }
    for (const LoggedCall& call : seenB) {
        EXPECT_EQ(call.context, b.context);
        EXPECT_EQ(call.message.find('A'), std::string::npos);
    }

    // phase orders the two threads: 1 means the user thread has set its pointer, 2 means the main
    // thread has forgotten the context. Without the second wait the user thread could read its
    // pointer too early.
    std::atomic<int> phase{0};
    // Starts as a non-null value, so the final null can only come from the user thread's own read.
    RuntimeContext* afterFree = a.context;
    std::thread user([&] {
        SetCurrentRuntimeContext(a.context);
        phase = 1;
        while (phase != 2) std::this_thread::yield();
        afterFree = GetCurrentRuntimeContext();
    });
    while (phase != 1) std::this_thread::yield();
    ForgetCurrentContexts(a.context, nullptr);
    phase = 2;
    user.join();
    EXPECT_EQ(afterFree, nullptr);
}

}  // namespace
