// Trap modes of the model evaluations on top of the platform's control word.

#include "runtime/FloatingPointControl.h"

#include <csetjmp>
#include <cstdio>

#include "platform/FloatingPointEnvironment.h"
#include "runtime/RuntimeContext.h"
#include "platform/CLocale.h"

void EnableFloatingPointTraps(std::uint32_t* savedControlWord, std::uint32_t*) {
    // Clearing the flags, saving the word and unmasking in one pass over the registers.
    *savedControlWord = FpClearStatusAndSetMasks(FpMaskGroup & ~(FpMaskInvalid | FpMaskZeroDivide | FpMaskOverflow));
}

void DisableFloatingPointTraps(std::uint32_t* savedControlWord, std::uint32_t*) {
    *savedControlWord = FpReadControlWord();
    FpResetDefault();
}

void RestoreFloatingPointControl(std::uint32_t savedControlWord, std::uint32_t) {
    // The default state with the saved masks, and also the caller's rounding,
    // x87 precision and denormal modes, so that its environment is as it was
    // before the call, also after a fault; every status flag is cleared.
    FpLoadControlWordClearingStatus(savedControlWord &
                                    (FpwMaskAll | FpwRoundingMask | FpwPrecisionMask | FpwDenormalMask));
}

std::uint32_t ClearFloatingPointStatus() { return FpClearStatus(); }

namespace {

void LeaveThroughJump(const char* text) {
    RuntimeContext* context = GetCurrentRuntimeContext();
    if (context != nullptr && (context->useJumpB || context->jumpArmed)) {
        StoreWarning(text, context);
        ClearFloatingPointStatus();
        std::longjmp(context->useJumpB ? context->jumpB : context->jumpA, 1);
    }
    // No way out armed: report and go on; the process is never ended here.
    std::printf("%s", text);
    std::fflush(stdout);
}

}  // namespace

void FloatingPointSignalHandler(int signalNumber) {
    if (signalNumber != 8) return;
    LeaveThroughJump("***Floating Point exception!***");
}

void FloatingPointSignalHandlerWithCode(int signalNumber, int subcode) {
    if (signalNumber != 8 || subcode == 0) return;
    const char* format;
    switch (subcode) {
    case 129: format = "%s***Invalid Operation***"; break;
    case 131: format = "%s***Divide by zero***"; break;
    case 132: format = "%s***Floating Point overflow***"; break;
    case 136: format = "%s***Root of negative number***"; break;
    case 138:
    case 139:
        format = "%s***Floating Point Stack overflow!***\n\nThis problem is caused by a MSVC 6 Compiler problem!\n"
                 "Use another Compiler or try to change Compiler Settings!\n";
        break;
    default: format = nullptr; break;
    }
    char text[1024];
    if (format != nullptr)
        SnprintfC(text, sizeof text, format, "\n\n***Floating Point exception!***\n\n");
    else
        text[0] = '\0';
    LeaveThroughJump(text);
}
