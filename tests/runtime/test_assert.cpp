/*
 * Turns failed asserts, model errors and floating-point exception codes into stored messages and
 * checks the text, the kind and the code raised. Bodies that raise run inside RaisedCode, so a
 * test can go on to inspect the context afterwards. Asserts of warning level take another path:
 * ReportAssert records their state in a slot of the context's warning table, and
 * ReportRevokedWarnings later logs what changed since the last report. The tests also cover the
 * text buffers, which belong to a thread rather than to a context.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "context_fixture.h"
#include "runtime/RuntimeAssert.h"

namespace {

// Runs body in a guard and returns the code that left it (0: none).
template <class Body>
std::uint32_t RaisedCode(Body&& body) {
    std::uint32_t code = 0;
    // The filter has to save the code because the handler receives no argument. Its result 1
    // accepts whatever code arrives, so control continues at the return below.
    GuardedTry([&] { body(); }, [&](std::uint32_t c) { code = c; return 1; }, [] {});
    return code;
}

// The warning table has two slots, so 0 and 1 are the valid warning indices in these tests. It
// hangs on the context and is therefore freed before the base class tears down.
struct Asserts : ContextTest {
    void SetUp() override {
        ContextTest::SetUp();
        CreateAssertWarningTable(&context->warnings, 2, nullptr);
    }
    void TearDown() override {
        FreeAssertWarningTable(&context->warnings, nullptr);
        ContextTest::TearDown();
    }
};

TEST_F(Asserts, AHoldingCheckStoresNothing) {
    // A failed assert that does not raise returns 0 as well, so the message count is what tells
    // the two apart.
    EXPECT_EQ(RuntimeAssert(1, "never", context), 0);
    EXPECT_EQ(context->messageCount, 0);
}

TEST_F(Asserts, ErrorLevelFollowsTheSwitches) {
    // Model line, message and help line make up the text; the condition "w < 10" and the time 1.5
    // do not appear in it.
    const std::string text = "In model GEARBOXPLANT\nspeed too high\nHelp: Modelica.Assert";
    // Raising needs assertOn and assertsActive together. Turning the trace on as well adds no
    // second message, and a code of 0 means that nothing was raised.
    struct Case {
        std::uint8_t assertOn, assertTraceOn, assertsActive;
        std::uint32_t code;
        int stored;
        const char* kind;
    } cases[] = {
        {1, 0, 1, AssertExceptionCode, 1, "Error"},
        {1, 1, 1, AssertExceptionCode, 1, "Error"},
        {0, 1, 0, 0, 1, "Warning"},   // trace only: reported as a warning, evaluation goes on
        {1, 0, 0, 0, 0, nullptr},     // asserts inactive (outputs), no trace
        {0, 0, 0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        ClearMessages(context);
        context->assertOn = c.assertOn;
        context->assertTraceOn = c.assertTraceOn;
        context->assertsActive = c.assertsActive;
        // A raise leaves the lambda before the assignment, so result stays -1 then and is compared
        // only when the code is 0.
        std::int32_t result = -1;
        std::uint32_t code = RaisedCode([&] {
            result = ReportAssert(0, "w < 10", "speed too high", context, 0, -1, 1.5, "GEARBOXPLANT");
        });
        EXPECT_EQ(code, c.code);
        if (c.code == 0) {
            EXPECT_EQ(result, 0);
        }
        ASSERT_EQ(context->messageCount, c.stored);
        if (c.stored) {
            EXPECT_STREQ(context->messages[0].kind, c.kind);
            EXPECT_EQ(context->messages[0].text, text);
        }
    }
    // The last two cases stored nothing, yet the buffer still holds the full text.
    EXPECT_EQ(GetAssertTextBuffer(), text);
}

TEST_F(Asserts, TheFilterStoresNothingMoreForTheRuntimeCodes) {
    // These two codes come from failures that stored their own message when they were raised. The
    // filter still answers 1, but must not add a second message.
    EXPECT_EQ(FloatingPointExceptionFilter(AssertExceptionCode, context), 1);
    EXPECT_EQ(FloatingPointExceptionFilter(ModelErrorExceptionCode, context), 1);
    EXPECT_EQ(context->messageCount, 0);
}

TEST_F(Asserts, FilterTextsByCode) {
    const std::string head = "*** Floating Point exception! ***\n";
    // Two codes give the heading alone, with its trailing newline. Codes outside the
    // floating-point and integer-divide group get the unknown text without the heading.
    struct Case {
        std::uint32_t code;
        std::string text;
    } cases[] = {
        {0xC000008E, head + "*** Divide by zero ***"},
        {0xC0000090, head + "*** Invalid Operation ***"},
        {0xC0000091, head + "*** Overflow ***"},
        {0xC0000092, head + "*** Floating Point Stack overflow or underflow ***"},
        {0xC0000094, head + "*** Integer divide by zero ***"},
        {0xC00002B4, head},
        {0xC00002B5, head},
        {0xC0000005, "*** Unknown exception! ***"},
        {CppExceptionCode, "*** Unknown exception! ***"},
    };
    for (const Case& c : cases) {
        // Some neighbouring cases share one text. Without clearing, the second of such a pair
        // would count as a repeat and not be stored.
        ClearMessages(context);
        EXPECT_EQ(FloatingPointExceptionFilter(c.code, context), 1);
        ASSERT_EQ(context->messageCount, 1) << std::hex << c.code;
        EXPECT_STREQ(context->messages[0].kind, "Warning");
        EXPECT_EQ(context->messages[0].text, c.text) << std::hex << c.code;
        EXPECT_EQ(FloatingPointExceptionFilter(c.code, context), 1);
        EXPECT_EQ(context->messageCount, 1);   // the same text is not kept twice
    }
}

TEST_F(Asserts, LongAssertTextsEndInDots) {
    std::string message(20000, 'm');
    RaisedCode([&] { ReportAssert(0, nullptr, message.c_str(), context, 0, -1, 0, "M"); });
    std::string stored = context->messages[0].text;
    // The kept text is 9999 characters long, and the dots take the last three places, 9996 to
    // 9998.
    ASSERT_EQ(stored.size(), 9999u);
    EXPECT_EQ(stored.substr(9996), "...");
    EXPECT_EQ(stored.substr(0, 12), "In model M\nm");

    // 9999 characters still fit the buffer: kept whole.
    ClearMessages(context);
    // The fixed parts take 33 characters, so 9966 remain for the message and the whole text is
    // exactly 9999 long.
    std::string fits(9999 - std::string("In model M\n\nHelp: Modelica.Assert").size(), 'f');
    RaisedCode([&] { ReportAssert(0, nullptr, fits.c_str(), context, 0, -1, 0, "M"); });
    EXPECT_EQ(std::string(context->messages[0].text), "In model M\n" + fits + "\nHelp: Modelica.Assert");
}

TEST_F(Asserts, ModelErrorsStoreRequestTerminationAndRaise) {
    // A holding condition returns 1 here, whereas RuntimeAssert returns 0 for one.
    EXPECT_EQ(RaiseModelError(1, "fine", context), 1);
    EXPECT_EQ(context->messageCount, 0);
    context->assertOn = context->assertsActive = 0;   // model errors ignore the assert switches
    EXPECT_EQ(RaisedCode([&] { RaiseModelError(0, "x", context); }), ModelErrorExceptionCode);
    ASSERT_EQ(context->messageCount, 1);
    EXPECT_STREQ(context->messages[0].kind, "Error");
    EXPECT_STREQ(context->messages[0].text, "Error: x");
    EXPECT_STREQ(GetModelErrorTextBuffer(), "Error: x");
    EXPECT_EQ(context->terminateRequested, 1);
}

// Each thread formats into its own buffers: a failure on another thread leaves
// this thread's texts as they were.
TEST_F(Asserts, TextBuffersArePerThread) {
    RaisedCode([&] { RaiseModelError(0, "here", context); });
    RaisedCode([&] { RuntimeAssert(0, "check here", context); });
    std::thread([] {
        OwnedContext other;
        // This context is not the fixture's, so the assert switches have to be set here for the
        // check to raise.
        other->assertOn = other->assertsActive = 1;
        RaisedCode([&] { RaiseModelError(0, "there", other.context); });
        RaisedCode([&] { RuntimeAssert(0, "check there", other.context); });
        // Checked inside the thread, since the buffer it wrote cannot be seen from the outer one.
        EXPECT_STREQ(GetModelErrorTextBuffer(), "Error: there");
    }).join();
    EXPECT_STREQ(GetModelErrorTextBuffer(), "Error: here");
    // RuntimeAssert takes no model name, which is why the model line reads (null).
    EXPECT_STREQ(GetAssertTextBuffer(), "In model (null)\ncheck here\nHelp: Modelica.Assert");
}

TEST_F(Asserts, CheckWithoutAContextLeavesTheEvaluation) {
    // With a null context argument, the message goes to the context made current here.
    SetCurrentRuntimeContext(context);
    EXPECT_EQ(RaisedCode([] { RuntimeAssert(0, "ArrayAssign: Dimensions must have the same sizes.", nullptr); }),
              AssertExceptionCode);
    ASSERT_EQ(context->messageCount, 1);
    EXPECT_STREQ(context->messages[0].text,
                 "In model (null)\nArrayAssign: Dimensions must have the same sizes.\nHelp: Modelica.Assert");
}

TEST_F(Asserts, WarningAssertsAreReportedOnChangeOnly) {
    UseLogger();
    // False twice before a report: the state is compared with the last report, so
    // both calls record and the latest text is the one reported.
    EXPECT_EQ(ReportAssert(0, "p > 0", "pressure %low%", context, 1, 0, 1.0, "GEARBOXPLANT"), 1);
    // The later time wins: the report below says 2s, not 1s. The percent signs in the message must
    // come through unchanged rather than act as format characters.
    EXPECT_EQ(ReportAssert(0, "p > 0", "pressure %low%", context, 1, 0, 2.0, "GEARBOXPLANT"), 1);
    EXPECT_STREQ(context->warnings.conditionTexts[0], "p > 0");
    EXPECT_EQ(ReportRevokedWarnings(context), 1);
    ASSERT_EQ(LoggedCalls().size(), 1u);
    EXPECT_EQ(LoggedCalls()[0].type, RuntimeMessageWarning);
    EXPECT_EQ(LoggedCalls()[0].category, "Time: 2s: Warning in model GEARBOXPLANT\npressure %low%");
    EXPECT_EQ(LoggedCalls()[0].message, "Help: Modelica.AssertWarning");

    EXPECT_EQ(ReportRevokedWarnings(context), 0);   // nothing pending
    EXPECT_EQ(ReportAssert(1, "p > 0", "pressure %low%", context, 1, 0, 3.0, "GEARBOXPLANT"), 1);
    // The condition was last reported as false and now holds, so this change is logged as a
    // revocation.
    EXPECT_EQ(ReportRevokedWarnings(context), 1);
    ASSERT_EQ(LoggedCalls().size(), 2u);
    EXPECT_EQ(LoggedCalls()[1].category, "Time: 3s: Warning in model GEARBOXPLANT\npressure %low% : Warning revoked");
    EXPECT_EQ(LoggedCalls()[1].message, "Modelica.AssertWarningRevoked");

    // Failing and recovering between two reports: reported neither time.
    ReportAssert(0, "p > 0", "m", context, 1, 1, 4.0, "M");
    // Slot 1 is back to the state it had at the last report, so there is no change to log.
    ReportAssert(1, "p > 0", "m", context, 1, 1, 4.1, "M");
    EXPECT_EQ(ReportRevokedWarnings(context), 0);
    EXPECT_EQ(LoggedCalls().size(), 2u);

    EXPECT_EQ(ReportAssert(0, "c", "m", context, 1, 2, 0, "M"), 0);   // index beyond the table
}

TEST_F(Asserts, ResetMakesEveryWarningHoldAgain) {
    ReportAssert(0, "c", "m", context, 1, 0, 1.0, "M");
    // No report ran after the failure, so the reset drops it unreported and empties the slot's
    // text.
    ResetAssertWarnings(&context->warnings);
    EXPECT_EQ(context->warnings.pending, 0);
    EXPECT_EQ(context->warnings.warningTexts[0][0], '\0');
    EXPECT_EQ(ReportAssert(0, "c", "m", context, 1, 0, 1.0, "M"), 1);
}

TEST_F(Asserts, CallModelFunctionPassesTheResultThrough) {
    auto two = [](int a, int b) { return a + b; };
    auto three = [](int a, int b, int c) { return a * b * c; };
    // The unary plus turns the lambda into a plain function pointer.
    EXPECT_EQ(CallModelFunction(+two, 2, 3), 5);
    EXPECT_EQ(CallModelFunction3(+three, 2, 3, 4), 24);
}

}  // namespace
