/*
 * Pins down how a context stores warnings and errors in a ring of five slots that refuses
 * duplicates, and how a flush empties it. The newest message picks the flush mode: after a warning
 * the messages go out one by one, after an error they are joined into one text. Without a logger,
 * flushed text goes to logBuffer, or to stdout when it does not fit there. messageCount and
 * newestMessage describe the ring together, with 0 and -1 after a flush.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "context_fixture.h"
#include "runtime/RuntimeContext.h"

namespace {

const std::string Preamble =
    "Error: The solution failed! Please have a look at the warning or assertion messages which have possibly "
    "been printed above! These warnings might be the reason for the error!\n \n";

// Gives each number a text of its own; 16 bytes hold "w", the longest int of 11 characters and the
// terminator. Callers pass the text of a temporary string, so the later checks also need the store
// to have made its own copy.
std::string Numbered(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "w%d", i);
    return text;
}

using MessageStore = ContextTest;

TEST_F(MessageStore, RingKeepsTheFiveNewestAndFlushesOldestFirst) {
    UseLogger();
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(StoreWarning(Numbered(i).c_str(), context), 0);
    EXPECT_EQ(context->messageCount, 5);
    EXPECT_EQ(context->newestMessage, 0);   // the sixth wrapped round to slot 0
    FlushMessages(context);
    ASSERT_EQ(LoggedCalls().size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(LoggedCalls()[i].type, RuntimeMessageWarning);
        EXPECT_EQ(LoggedCalls()[i].category, "Warning");
        // The sixth message displaced w1, so the first one sent is w2, from slot 1.
        EXPECT_EQ(LoggedCalls()[i].message, Numbered(i + 2));
        EXPECT_EQ(LoggedCalls()[i].context, context);
    }
    EXPECT_EQ(context->messageCount, 0);
    EXPECT_EQ(context->newestMessage, -1);
}

TEST_F(MessageStore, AZeroFilledContextStoresFromSlotZero) {
    OwnedContext fresh;
    fresh->newestMessage = 0;   // as calloc leaves it
    // With messageCount 0 the index must not count as a used slot: stepping on from it would put
    // "a" into slot 1.
    StoreWarning("a", fresh.context);
    StoreWarning("a", fresh.context);
    EXPECT_EQ(fresh->messageCount, 1);
    EXPECT_EQ(fresh->newestMessage, 0);
    EXPECT_STREQ(fresh->messages[0].text, "a");
}

TEST_F(MessageStore, DuplicatesAreRejectedWithoutDisplacingAnything) {
    for (int i = 0; i < 5; ++i) StoreWarning(Numbered(i).c_str(), context);
    int newest = context->newestMessage;
    EXPECT_EQ(StoreWarning("w0", context), 1);   // the oldest, in a full store
    EXPECT_EQ(context->messageCount, 5);
    EXPECT_EQ(context->newestMessage, newest);
    EXPECT_STREQ(context->messages[0].text, "w0");
    // The message in slot 0 does not count as its own duplicate, and no other slot holds "w0".
    EXPECT_EQ(IsDuplicateMessage(0, context), 0);

    ClearMessages(context);
    StoreWarning("same", context);
    StoreError("same", context);   // kinds differ: both kept
    EXPECT_EQ(context->messageCount, 2);
}

TEST_F(MessageStore, LongTextsAreCutAndComparedOnTheirFirstTenThousandCharacters) {
    std::string a(12000, 'a'), b = std::string(10000, 'a') + "different tail";
    StoreWarning(a.c_str(), context);
    EXPECT_EQ(std::string(context->messages[0].text).size(), 10000u);
    EXPECT_EQ(StoreWarning(b.c_str(), context), 1);
}

TEST_F(MessageStore, ErrorModeFlushSendsOneCombinedError) {
    UseLogger();
    // All four are stored, since the two "second" entries differ in kind; the repeat is dropped
    // only while joining. Warnings, too, get the prefix "Error: " in the joined text.
    StoreWarning("first", context);
    StoreWarning("second", context);
    StoreError("second", context);   // same text as the one before it: sent once
    StoreError("broken", context);
    FlushMessages(context);
    ASSERT_EQ(LoggedCalls().size(), 1u);
    EXPECT_EQ(LoggedCalls()[0].type, RuntimeMessageError);
    EXPECT_EQ(LoggedCalls()[0].category, "Error");
    EXPECT_EQ(LoggedCalls()[0].message,
              Preamble + "Error: first\n \nError: second\n \nError: broken\n \n");
    EXPECT_EQ(context->messageCount, 0);
}

TEST_F(MessageStore, OlderErrorsBeforeANewestWarningGoOutOneByOne) {
    UseLogger();
    StoreError("e", context);
    StoreWarning("w", context);
    FlushMessages(context);
    ASSERT_EQ(LoggedCalls().size(), 2u);
    EXPECT_EQ(LoggedCalls()[0].type, RuntimeMessageError);
    EXPECT_EQ(LoggedCalls()[0].category, "Error");
    EXPECT_EQ(LoggedCalls()[1].type, RuntimeMessageWarning);
}

TEST_F(MessageStore, DemoteAndMoveTurnMessagesIntoWarnings) {
    StoreError("e", context);
    StoreWarning("w", context);
    // The result counts both messages, though only one was an error. Demoting changes the level
    // and leaves the kind text "Error", whereas a move stores the message with the kind "Warning".
    EXPECT_EQ(DemoteMessagesToWarnings(context), 2);
    EXPECT_EQ(context->messages[0].level, RuntimeMessageWarning);
    EXPECT_STREQ(context->messages[0].kind, "Error");

    OwnedContext target;
    StoreWarning("w", target.context);
    MoveMessagesAsWarnings(context, target.context);
    EXPECT_EQ(context->messageCount, 0);
    ASSERT_EQ(target->messageCount, 2);   // "w" was a duplicate
    EXPECT_STREQ(target->messages[1].text, "e");
    EXPECT_STREQ(target->messages[1].kind, "Warning");
}

TEST_F(MessageStore, FlushWithoutLoggerCollectsInTheBuffer) {
    StoreWarning("w1", context);
    StoreWarning("w2", context);
    FlushMessages(context);
    EXPECT_STREQ(context->logBuffer, "w1\nw2\n");
    // Emptied by hand, because nothing has printed the buffer and the next check expects the error
    // text alone.
    context->logBuffer[0] = '\0';
    StoreError("e", context);
    FlushMessages(context);
    EXPECT_EQ(std::string(context->logBuffer), Preamble + "Error: e\n \n\n");
}

TEST_F(MessageStore, ErrorModeTextTooLongForTheBufferIsPrintedNotDropped) {
    // 1000 collected characters and 9500 new ones already exceed the buffer's 10000, before the
    // preamble is added, so both parts go to stdout in their order and the buffer ends up empty.
    std::string big(9500, 'x'), collected(1000, 'c');
    StoreError(big.c_str(), context);
    std::strcpy(context->logBuffer, collected.c_str());
    testing::internal::CaptureStdout();
    FlushMessages(context);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "\n" + collected + Preamble + "Error: " + big + "\n \n\n");
    EXPECT_STREQ(context->logBuffer, "");
}

}  // namespace
