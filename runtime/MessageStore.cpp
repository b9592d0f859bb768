// The ring of five stored messages and its flush to the logger.

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/RuntimeContext.h"

namespace {

// Opens the combined text of an error flush and ends with "\n \n", the same separator that follows
// each entry.
const char* const ErrorPreamble =
    "Error: The solution failed! Please have a look at the warning or assertion messages which have possibly "
    "been printed above! These warnings might be the reason for the error!\n \n";
constexpr std::size_t CombinedTextLimit = 60600;

// First 10000 characters of a text compared with a stored text.
bool SameText(const char* stored, const char* text) {
    // A stored text has already been cut to the limit, so an unbounded comparison would never
    // match a longer text with its own stored copy.
    return std::strncmp(stored, text, MessageTextLimit) == 0;
}

// Two bounds apply, the caller's limit and the room in the destination less its terminator; the
// smaller wins. The capacity must be at least 1.
void CopyCut(char* destination, std::size_t capacity, const char* text, std::size_t limit) {
    std::size_t n = std::strlen(text);
    if (n > limit) n = limit;
    if (n >= capacity) n = capacity - 1;
    std::memcpy(destination, text, n);
    destination[n] = '\0';
}

// Appends text and "\n" to the log buffer when they fit within the limit.
bool AppendLine(RuntimeContext* context, const char* text) {
    std::size_t used = std::strlen(context->logBuffer), n = std::strlen(text);
    // The 2 covers the newline and the terminator: with 10 characters used and 5 added, indexes 10
    // to 16 are written. A refused line leaves the buffer untouched.
    if (used + n + 2 > static_cast<std::size_t>(LogBufferLimit)) return false;
    std::memcpy(context->logBuffer + used, text, n);
    context->logBuffer[used + n] = '\n';
    context->logBuffer[used + n + 1] = '\0';
    return true;
}

}  // namespace

// Returns 0 when the message was stored, and 1 when there is no context or the same kind and text
// is already held. A duplicate keeps its first level and position. The filled slots are always 0
// to messageCount - 1, which lets the loops here run by plain index.
std::int32_t StoreMessage(RuntimeContext* context, std::int32_t level, const char* kind, const char* text) {
    NoteMessageActivity();
    if (context == nullptr) return 1;
    if (text == nullptr) text = "";
    for (int i = 0; i < context->messageCount && i < MessageStoreSize; ++i) {
        const StoredMessage& m = context->messages[i];
        if (std::strcmp(m.kind, kind) == 0 && SameText(m.text, text)) return 1;
    }
    // An empty store starts at slot 0, also in a context that was only zero-filled.
    if (context->messageCount <= 0) context->newestMessage = -1;
    // Once the ring is full this step lands on the oldest message and overwrites it: from slot 4
    // the next one is slot 0, and the count stays at five.
    context->newestMessage = (context->newestMessage + 1) % MessageStoreSize;
    if (context->messageCount < MessageStoreSize) ++context->messageCount;
    StoredMessage& slot = context->messages[context->newestMessage];
    slot.level = level;
    CopyCut(slot.kind, sizeof slot.kind, kind, sizeof slot.kind - 1);
    CopyCut(slot.text, sizeof slot.text, text, MessageTextLimit);
    return 0;
}

std::int32_t StoreWarning(const char* text, RuntimeContext* context) {
    return StoreMessage(context, RuntimeMessageWarning, "Warning", text);
}

void StoreError(const char* text, RuntimeContext* context) {
    StoreMessage(context, RuntimeMessageError, "Error", text);
}

std::int32_t IsDuplicateMessage(std::int32_t slot, const RuntimeContext* context) {
    if (context == nullptr || slot < 0 || slot >= MessageStoreSize) return 0;
    const StoredMessage& m = context->messages[slot];
    for (int i = 0; i < context->messageCount && i < MessageStoreSize; ++i) {
        if (i == slot) continue;
        const StoredMessage& other = context->messages[i];
        // Both texts were cut when they were stored, so a full comparison is enough here.
        if (std::strcmp(other.kind, m.kind) == 0 && std::strcmp(other.text, m.text) == 0) return 1;
    }
    return 0;
}

void ClearMessages(RuntimeContext* context) {
    if (context == nullptr) return;
    context->messageCount = 0;
    // With -1 the next stored message goes to slot 0. The old texts stay in their slots but are
    // out of reach once the count is 0.
    context->newestMessage = -1;
}

void MoveMessagesAsWarnings(RuntimeContext* from, RuntimeContext* to) {
    if (from == nullptr) return;
    // Whatever its former level, each text arrives with the kind "Warning", so an error and a
    // warning with equal texts become one entry. The source is emptied afterwards even if the
    // target refused some of them.
    for (int i = 0; i < from->messageCount && i < MessageStoreSize; ++i) StoreWarning(from->messages[i].text, to);
    ClearMessages(from);
}

// Changes the level alone; the kind, for instance "Error", stays as stored. A following flush then
// no longer runs in error mode.
std::int32_t DemoteMessagesToWarnings(RuntimeContext* context) {
    if (context == nullptr) return 0;
    for (int i = 0; i < context->messageCount && i < MessageStoreSize; ++i)
        context->messages[i].level = RuntimeMessageWarning;
    return context->messageCount;
}

void FlushMessages(RuntimeContext* context) {
    if (context == nullptr) return;
    int count = context->messageCount;
    if (count > MessageStoreSize) count = MessageStoreSize;
    if (count > 0 && context->newestMessage >= 0) {
        // The second modulo makes a negative remainder positive: with newest 1 and count 5, -3 % 5
        // is -3, plus 5 is 2, so slot 2 is the oldest.
        int oldest = ((context->newestMessage - count + 1) % MessageStoreSize + MessageStoreSize) % MessageStoreSize;
        // The newest message decides for all of them: if it is an error, everything stored goes
        // out as one error text; otherwise each message goes out by itself with its own level.
        bool errorMode = context->messages[context->newestMessage].level == RuntimeMessageError;
        std::string combined;
        if (errorMode) combined = ErrorPreamble;
        const char* previousText = nullptr;
        for (int k = 0; k < count; ++k) {
            StoredMessage& m = context->messages[(oldest + k) % MessageStoreSize];
            if (errorMode) m.level = RuntimeMessageError;
            // Equal texts can stand side by side when their kinds differ, since StoreMessage
            // compares both. Only the first of such neighbours is put out.
            bool repeated = previousText != nullptr && std::strcmp(previousText, m.text) == 0;
            previousText = m.text;
            if (repeated) continue;
            // The copy fits because "Error" is shorter than the "Warning" it replaces.
            if (m.level == RuntimeMessageError && std::strcmp(m.kind, "Warning") == 0) std::strcpy(m.kind, "Error");
            if (errorMode) {
                std::size_t add = std::strlen(m.kind) + 2 + std::strlen(m.text) + 3;
                // An entry that would reach the limit is left out whole, and a later, shorter one
                // may still be taken.
                if (combined.size() + add >= CombinedTextLimit) continue;
                combined += m.kind;
                combined += ": ";
                combined += m.text;
                combined += "\n \n";
            } else if (context->logger != nullptr) {
                context->logger(nullptr, m.level, m.kind, m.text, context);
            } else {
                // A plain message that does not fit in the log buffer is left out, unlike the
                // error text below.
                AppendLine(context, m.text);
            }
        }
        if (errorMode) {
            if (context->logger != nullptr) {
                context->logger(nullptr, RuntimeMessageError, "Error", combined.c_str(), context);
            } else if (!AppendLine(context, combined.c_str())) {
                // An error text is never dropped: print what was collected, then the
                // text, cut to the limit.
                std::printf("\n%s%.*s\n", context->logBuffer, LogBufferLimit - 1, combined.c_str());
                std::fflush(stdout);
                // The buffer has just been printed, so it is emptied to keep its lines from
                // appearing twice.
                context->logBuffer[0] = '\0';
            }
        }
    }
    ClearMessages(context);
}
