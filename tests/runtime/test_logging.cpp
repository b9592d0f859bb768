/*
 * Checks where log texts go for different settings of logger, loggingOn and context, and how trace
 * lines are put together. With a logger, calls land in the record that LoggedCalls returns;
 * without one, debug texts collect in context->logBuffer and an error prints that buffer ahead of
 * itself; with a null context, texts go straight to stdout. The buffer and terminateRequested live
 * in the context and last across calls, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "context_fixture.h"
#include "runtime/RuntimeAssert.h"
#include "runtime/RuntimeContext.h"

namespace {

using Logging = ContextTest;

// Five calls leave four records, since the second termination request finds terminateRequested
// already set. A debug text travels in the category and leaves the message empty.
TEST_F(Logging, WithALoggerEachOperationHasItsTypeAndCategory) {
    UseLogger();
    context->loggingOn = 1;
    LogError("e", context);
    LogMessage("cat", "m", context);
    LogDebug("d", context);
    EXPECT_EQ(LogTerminating("t", context), 0);
    EXPECT_EQ(LogTerminating("again", context), 0);   // already requested: no second call
    ASSERT_EQ(LoggedCalls().size(), 4u);
    struct {
        RuntimeMessageType type;
        const char* category;
        const char* message;
    } expected[] = {{4, "ERROR", "e"}, {1, "cat", "m"}, {5, "d", ""}, {0, "Terminating:", "t"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(LoggedCalls()[i].type, expected[i].type) << i;
        EXPECT_EQ(LoggedCalls()[i].category, expected[i].category) << i;
        EXPECT_EQ(LoggedCalls()[i].message, expected[i].message) << i;
    }
    EXPECT_EQ(context->terminateRequested, 1);
}

// loggingOn gates the output only; the termination request is still noted. With it off, removing
// the logger does not make debug texts collect in the buffer either.
TEST_F(Logging, DebugAndTerminatingNeedLoggingOn) {
    UseLogger();
    LogDebug("d", context);
    LogTerminating("t", context);
    EXPECT_TRUE(LoggedCalls().empty());
    EXPECT_EQ(context->terminateRequested, 1);   // requested in every case
    context->logger = nullptr;
    LogDebug("d", context);
    EXPECT_STREQ(context->logBuffer, "");
}

TEST_F(Logging, WithoutALoggerErrorsPrintAtOnceAndDebugCollects) {
    context->loggingOn = 1;
    testing::internal::CaptureStdout();
    LogDebug("d1", context);
    LogDebug("d2", context);
    std::string quiet = testing::internal::GetCapturedStdout();
    EXPECT_EQ(quiet, "");
    EXPECT_STREQ(context->logBuffer, "d1\nd2\n");

    // The flush puts one newline ahead of the buffer and each collected line ends with its own, so
    // "boom" starts on a fresh line. It also empties the buffer, which is why the next message
    // prints without d1 and d2.
    testing::internal::CaptureStdout();
    LogError("boom", context);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nd1\nd2\nboom");
    EXPECT_STREQ(context->logBuffer, "");

    testing::internal::CaptureStdout();
    LogMessage("cat", "text", context);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\ncat :\ntext");

    LogDebug("later", context);
    testing::internal::CaptureStdout();
    FlushLogBuffer(context);
    FlushLogBuffer(context);   // empty: prints nothing
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nlater\n");
}

TEST_F(Logging, AnErrorThatDoesNotFitBesideTheBufferIsPrintedAfterIt) {
    // 6000 and 5000 characters make 11000, more than the buffer's 10000, so both are printed in
    // turn and neither is cut. The 20000 characters do not fit even alone: 9999 remain, which
    // leaves room for the terminator.
    std::string collected(6000, 'c'), error(5000, 'e'), huge(20000, 'h');
    std::strcpy(context->logBuffer, collected.c_str());
    testing::internal::CaptureStdout();
    LogError(error.c_str(), context);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n" + collected + error);
    testing::internal::CaptureStdout();
    LogError(huge.c_str(), context);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n" + std::string(9999, 'h'));
}

TEST_F(Logging, WithoutAContextTextsArePrinted) {
    testing::internal::CaptureStdout();
    LogError("e", nullptr);
    LogMessage("c", "m", nullptr);
    LogDebug("d", nullptr);
    LogTerminating("t", nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ec: m\nd\nTerminating: t");
}

TEST_F(Logging, TerminatingWithoutALoggerReplacesAFullBuffer) {
    context->loggingOn = 1;
    LogTerminating("stop", context);
    EXPECT_STREQ(context->logBuffer, "\nTerminating:\nstop");
    // The heading with its two newlines takes 14 characters and "stop" takes 4, so 9981 + 18 =
    // 9999 fits, while 9982 + 18 = 10000 leaves no room for the terminator. The collected text is
    // then given up for a short form on one line. terminateRequested is set from the first call
    // on, yet without a logger the later calls still write.
    struct Case {
        std::size_t collected;
        const char* expected;   // NULL: the collected text, the heading and the text
    } cases[] = {
        {9996, "\nTerminating: stop"},   // with the text it reaches 10000
        {9982, "\nTerminating: stop"},   // the heading fits, the text beside it does not
        {9985, "\nTerminating: stop"},
        {9981, nullptr},                  // 9999 characters in all
        {9900, nullptr},
    };
    for (const Case& c : cases) {
        std::string collected(c.collected, 'x');
        std::strcpy(context->logBuffer, collected.c_str());
        LogTerminating("stop", context);
        std::string expected = c.expected ? c.expected : collected + "\nTerminating:\nstop";
        EXPECT_EQ(std::string(context->logBuffer), expected) << c.collected;
        EXPECT_LT(std::strlen(context->logBuffer), 10000u) << c.collected;
    }
}

TEST_F(Logging, TraceLines) {
    UseLogger();
    context->loggingOn = 1;
    std::string long99(99, 'L');
    // count says how many of the strings are read. With format 1 the first of them is the format
    // and the others its arguments; with format 0 each is appended after a space.
    struct Case {
        int count;
        int format;
        const char* a0;
        const char* a1;
        const char* a2;
        const char* expected;
    } cases[] = {
        {2, 0, "x", "y", nullptr, "P Ns: T x y"},
        {2, 0, "x", long99.c_str(), nullptr, "P Ns: T x"},   // 99 characters are left out
        {3, 1, "a=%1, b=%2.", "A", "B", "P Ns: Ta=A, b=B."},
        {3, 1, "%2%1", "A", "B", "P Ns: TB%A"},   // the character ending a reference is copied
        {3, 1, "no refs ", "A", "B", "P Ns: Tno refs AB"},
        {2, 1, "100%%", "A", nullptr, "P Ns: T100%A"},   // no reference: arguments appended
        {3, 1, "%12x", "A", "B", "P Ns: TBx"},   // the last digit of a run counts
    };
    // In "%2%1" the second percent sign ends the reference to B, is copied, and also starts the
    // reference to A.
    for (const Case& c : cases) {
        LoggedCalls().clear();
        EXPECT_EQ(TraceMessage(1, context, "P", "N", "T", c.count, c.format, c.a0, c.a1, c.a2), 1);
        ASSERT_EQ(LoggedCalls().size(), 1u) << c.expected;
        EXPECT_EQ(LoggedCalls()[0].type, RuntimeMessageDebug);
        EXPECT_EQ(LoggedCalls()[0].category, c.expected);
        EXPECT_EQ(LoggedCalls()[0].message, "");
    }
    // A zero first argument switches the line off, but the return value is still 1.
    LoggedCalls().clear();
    EXPECT_EQ(TraceMessage(0, context, "P", "N", "T", 0, 0), 1);
    EXPECT_TRUE(LoggedCalls().empty());
}

TEST_F(Logging, TraceWithAnInvalidArgumentNumberFailsItsCheck) {
    context->assertsActive = 0;
    context->assertTraceOn = 1;   // reported as a warning, the line goes on
    UseLogger();
    context->loggingOn = 1;
    // The count of 2 covers the format and "A", so 1 is the only valid number and %5 fails the
    // check. The reference yields no text, while the "!" that ends it is still copied.
    TraceMessage(1, context, "P", "N", "T", 2, 1, "%5!", "A");
    ASSERT_EQ(LoggedCalls().size(), 1u);
    EXPECT_EQ(LoggedCalls()[0].category, "P Ns: T!");
    ASSERT_EQ(context->messageCount, 1);
    EXPECT_STREQ(context->messages[0].text, "In model (null)\nTrace: Argument number not valid! \nHelp: Modelica.Assert");
}

TEST_F(Logging, ContextAccessors) {
    context->initialPhase = 1;
    context->userFlag = 1;
    context->evaluationMode = "event";
    context->baseEvaluationMode = "residuals";
    EXPECT_EQ(IsInitial(context), 1);
    EXPECT_EQ(IsTerminal(context), 0);
    // Only a query that answers 1 sets terminalQueried, so the IsTerminal call above leaves it at
    // 0.
    EXPECT_EQ(context->terminalQueried, 0);
    context->terminalPhase = 1;
    EXPECT_EQ(IsTerminal(context), 1);
    EXPECT_EQ(context->terminalQueried, 1);
    EXPECT_EQ(GetUserFlag(context), 1);
    EXPECT_STREQ(GetEvaluationMode(context), "event");
    EXPECT_STREQ(GetBaseEvaluationMode(context), "residuals");
    EXPECT_EQ(ExitOnTerminateRequest(context), 0);
}

}  // namespace
