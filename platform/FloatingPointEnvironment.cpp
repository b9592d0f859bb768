// Translation between the abstract control/status layout and the x86-64 state:
// the SSE control/status register and the x87 control word are kept in step.

#include "platform/FloatingPointEnvironment.h"

#include <cfenv>
#include <initializer_list>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define GB_HAVE_X86_FP 1
#endif

namespace {

#ifdef GB_HAVE_X86_FP
// MXCSR bits.
constexpr std::uint32_t MxInvalid = 0x0001, MxDenormal = 0x0002, MxZeroDivide = 0x0004, MxOverflow = 0x0008,
                        MxUnderflow = 0x0010, MxInexact = 0x0020;
constexpr std::uint32_t MxFlagsAll = 0x003F;
constexpr int MxMaskShift = 7;
constexpr std::uint32_t MxDaz = 0x0040, MxFtz = 0x8000;
constexpr std::uint32_t MxRoundingShift = 13, MxRoundingMask = 0x6000;
// x87 control word: masks in bits 0-5 (same order as MXCSR flags), rounding in bits 10-11.
constexpr std::uint16_t X87MaskBits = 0x003F;
constexpr std::uint16_t X87RoundingMask = 0x0C00;
constexpr int X87RoundingShift = 10;
constexpr std::uint16_t X87PrecisionMask = 0x0300;
constexpr int X87PrecisionShift = 8;

std::uint16_t ReadX87Control() {
    std::uint16_t cw;
    __asm__ __volatile__("fnstcw %0" : "=m"(cw));
    return cw;
}
void WriteX87Control(std::uint16_t cw) { __asm__ __volatile__("fldcw %0" : : "m"(cw)); }
std::uint16_t ReadX87Status() {
    std::uint16_t sw;
    __asm__ __volatile__("fnstsw %0" : "=m"(sw));
    return sw;
}
void ClearX87Status() { __asm__ __volatile__("fnclex"); }

// Hardware flag/mask bits (MXCSR order, also x87 order) to the abstract layout.
constexpr std::uint32_t HardwareToAbstract(std::uint32_t bits) {
    std::uint32_t word = 0;
    if (bits & MxInvalid) word |= FpwInvalid;
    if (bits & MxDenormal) word |= FpwDenormal;
    if (bits & MxZeroDivide) word |= FpwZeroDivide;
    if (bits & MxOverflow) word |= FpwOverflow;
    if (bits & MxUnderflow) word |= FpwUnderflow;
    if (bits & MxInexact) word |= FpwInexact;
    return word;
}
constexpr std::uint32_t AbstractToHardware(std::uint32_t word) {
    std::uint32_t bits = 0;
    if (word & FpwInvalid) bits |= MxInvalid;
    if (word & FpwDenormal) bits |= MxDenormal;
    if (word & FpwZeroDivide) bits |= MxZeroDivide;
    if (word & FpwOverflow) bits |= MxOverflow;
    if (word & FpwUnderflow) bits |= MxUnderflow;
    if (word & FpwInexact) bits |= MxInexact;
    return bits;
}
// Hardware rounding field (0 nearest, 1 down, 2 up, 3 toward zero; same in x87 and SSE).
constexpr std::uint32_t RoundingToAbstract(std::uint32_t rc) {
    switch (rc & 3) {
    case 1: return FpwRoundDown;
    case 2: return FpwRoundUp;
    case 3: return FpwRoundTowardZero;
    default: return FpwRoundNearest;
    }
}
constexpr std::uint32_t RoundingToHardware(std::uint32_t word) {
    switch (word & FpwRoundingMask) {
    case FpwRoundDown: return 1;
    case FpwRoundUp: return 2;
    case FpwRoundTowardZero: return 3;
    default: return 0;
    }
}
// Precision field of the x87 unit (0 24 bits, 2 53 bits, 3 64 bits; 1 reserved).
constexpr std::uint32_t PrecisionToAbstract(std::uint16_t cw) {
    switch ((cw & X87PrecisionMask) >> X87PrecisionShift) {
    case 0: return FpwPrecision24;
    case 1: return FpwPrecisionMask;   // reserved: kept as it is
    case 2: return FpwPrecision53;
    default: return FpwPrecision64;
    }
}
constexpr std::uint16_t PrecisionToHardware(std::uint32_t word) {
    switch (word & FpwPrecisionMask) {
    case FpwPrecision24: return 0;
    case FpwPrecision53: return 2;
    case FpwPrecisionMask: return 1;
    default: return 3;
    }
}
// The x87 control word with the masks, rounding and precision of the control word;
// the other bits of old stay. By field, as the entry and exit of every guarded
// call translate: the register forms below give the same words in fewer instructions.
constexpr std::uint16_t X87ControlByField(std::uint16_t old, std::uint32_t word) {
    std::uint16_t hwMasks = static_cast<std::uint16_t>(AbstractToHardware(word & FpwMaskAll));
    return static_cast<std::uint16_t>((old & ~(X87MaskBits | X87RoundingMask | X87PrecisionMask)) |
                                      (hwMasks & X87MaskBits) | (RoundingToHardware(word) << X87RoundingShift) |
                                      (PrecisionToHardware(word) << X87PrecisionShift));
}
// The control word of an SSE control/status value and the x87 control word.
constexpr std::uint32_t ControlWordByField(std::uint32_t mx, std::uint16_t cw) {
    std::uint32_t word = HardwareToAbstract((mx >> MxMaskShift) & MxFlagsAll);
    word |= RoundingToAbstract((mx & MxRoundingMask) >> MxRoundingShift);
    bool ftz = mx & MxFtz, daz = mx & MxDaz;
    if (ftz && daz)
        word |= FpwDenormalFlush;
    else if (daz)
        word |= FpwDenormalFlushOperands;
    else if (ftz)
        word |= FpwDenormalFlushResults;
    return word | PrecisionToAbstract(cw);
}
// MXCSR holding the control word's modes, flags as given.
constexpr std::uint32_t MxcsrByField(std::uint32_t word, std::uint32_t flags) {
    std::uint32_t mx = (AbstractToHardware(word & FpwMaskAll) << MxMaskShift) | (flags & MxFlagsAll);
    mx |= RoundingToHardware(word) << MxRoundingShift;
    switch (word & FpwDenormalMask) {
    case FpwDenormalFlush: mx |= MxFtz | MxDaz; break;
    case FpwDenormalFlushOperands: mx |= MxDaz; break;
    case FpwDenormalFlushResults: mx |= MxFtz; break;
    default: break;
    }
    return mx;
}

// The same translations in registers only (no table to fetch from memory on
// every guarded call): the mask bits move by shifts, the rounding fields have
// one order in all three layouts (0 nearest, 1 down, 2 up, 3 toward zero), and
// the two-bit fields map through two-bit entries packed in a constant.
constexpr std::uint32_t MaskWordOfBits(std::uint32_t b) {  // MXCSR order to abstract masks
    return ((b & MxInvalid) << 4) | ((b & MxDenormal) << 18) | ((b & MxZeroDivide) << 1) |
           ((b & MxOverflow) >> 1) | ((b & MxUnderflow) >> 3) | ((b & MxInexact) >> 5);
}
constexpr std::uint32_t MaskBitsOfWord(std::uint32_t w) {  // abstract masks to MXCSR order
    return ((w & FpwInvalid) >> 4) | ((w & FpwDenormal) >> 18) | ((w & FpwZeroDivide) >> 1) |
           ((w & FpwOverflow) << 1) | ((w & FpwUnderflow) << 3) | ((w & FpwInexact) << 5);
}
constexpr std::uint32_t Entry(std::uint32_t packed, std::uint32_t index) { return (packed >> (2 * index)) & 3; }
// x87 precision field to the abstract field >> 16: 0 -> 2, 1 -> 3, 2 -> 1, 3 -> 0.
constexpr std::uint32_t PrecisionWordEntries = 2 | 3 << 2 | 1 << 4 | 0 << 6;
// The abstract field >> 16 to the x87 field: 0 -> 3, 1 -> 2, 2 -> 0, 3 -> 1.
constexpr std::uint32_t PrecisionFieldEntries = 3 | 2 << 2 | 0 << 4 | 1 << 6;
// FTZ | DAZ << 1 to the abstract denormal field >> 24, and that field back to
// FTZ | DAZ << 1: 0 -> 0, 1 -> 3, 2 -> 2, 3 -> 1 both ways.
constexpr std::uint32_t DenormalEntries = 0 | 3 << 2 | 2 << 4 | 1 << 6;

constexpr std::uint32_t ControlWordOf(std::uint32_t mx, std::uint16_t cw) {
    const std::uint32_t flush = Entry(DenormalEntries, ((mx & MxFtz) >> 15) | ((mx & MxDaz) >> 5));
    return MaskWordOfBits((mx >> MxMaskShift) & MxFlagsAll) | (((mx & MxRoundingMask) >> MxRoundingShift) << 8) |
           flush << 24 | Entry(PrecisionWordEntries, (cw & X87PrecisionMask) >> X87PrecisionShift) << 16;
}
constexpr std::uint32_t MxcsrOf(std::uint32_t word, std::uint32_t flags) {
    const std::uint32_t flush = Entry(DenormalEntries, (word & FpwDenormalMask) >> 24);
    return (MaskBitsOfWord(word) << MxMaskShift) | (flags & MxFlagsAll) |
           (((word & FpwRoundingMask) >> 8) << MxRoundingShift) | (flush & 1) << 15 | (flush & 2) << 5;
}
constexpr std::uint16_t X87ControlOf(std::uint16_t old, std::uint32_t word) {
    return static_cast<std::uint16_t>((old & ~(X87MaskBits | X87RoundingMask | X87PrecisionMask)) |
                                      MaskBitsOfWord(word) | (((word & FpwRoundingMask) >> 8) << X87RoundingShift) |
                                      Entry(PrecisionFieldEntries, (word & FpwPrecisionMask) >> 16)
                                          << X87PrecisionShift);
}

// Both forms agree on every value of the bits they read. The values are
// checked in slices, each its own constant evaluation, so that no compiler's
// limit on the steps of one evaluation is reached.
constexpr bool ControlWordFormsAgree(std::uint32_t mxFrom, std::uint32_t mxTo) {
    for (std::uint32_t mx = mxFrom; mx < mxTo; mx += 0x40)  // bits 6-15; the flags are not read
        for (std::uint16_t cw : {0x0000, 0x0100, 0x0200, 0x0300, 0x037F, 0xFCFF})
            if (ControlWordOf(mx | 0x3F, cw) != ControlWordByField(mx | 0x3F, cw) ||
                ControlWordOf(mx, cw) != ControlWordByField(mx, cw))
                return false;
    return true;
}
constexpr bool MxcsrAndX87FormsAgree(std::uint32_t nFrom, std::uint32_t nTo) {
    for (std::uint32_t n = nFrom; n < nTo; ++n) {
        // every combination of the fields' bits, plus bits no field reads
        std::uint32_t word = (n & 0x1F) | ((n & 0x20) ? FpwDenormal : 0) | ((n >> 6) & 3) << 8 |
                             ((n >> 8) & 3) << 16 | ((n >> 10) & 3) << 24;
        for (std::uint32_t other : {0u, 0xFC00F060u})
            for (std::uint32_t flags : {0u, 0x3Fu, 0xFFFFu}) {
                if (MxcsrOf(word | other, flags) != MxcsrByField(word | other, flags)) return false;
                for (std::uint16_t old : {0x0000, 0x037F, 0xFFFF, 0x1240})
                    if (X87ControlOf(old, word | other) != X87ControlByField(old, word | other)) return false;
            }
    }
    return true;
}
static_assert(ControlWordFormsAgree(0x0000, 0x4000));
static_assert(ControlWordFormsAgree(0x4000, 0x8000));
static_assert(ControlWordFormsAgree(0x8000, 0xC000));
static_assert(ControlWordFormsAgree(0xC000, 0x10000));
static_assert(MxcsrAndX87FormsAgree(0x000, 0x100));
static_assert(MxcsrAndX87FormsAgree(0x100, 0x200));
static_assert(MxcsrAndX87FormsAgree(0x200, 0x300));
static_assert(MxcsrAndX87FormsAgree(0x300, 0x400));
static_assert(MxcsrAndX87FormsAgree(0x400, 0x500));
static_assert(MxcsrAndX87FormsAgree(0x500, 0x600));
static_assert(MxcsrAndX87FormsAgree(0x600, 0x700));
static_assert(MxcsrAndX87FormsAgree(0x700, 0x800));
static_assert(MxcsrAndX87FormsAgree(0x800, 0x900));
static_assert(MxcsrAndX87FormsAgree(0x900, 0xA00));
static_assert(MxcsrAndX87FormsAgree(0xA00, 0xB00));
static_assert(MxcsrAndX87FormsAgree(0xB00, 0xC00));
static_assert(MxcsrAndX87FormsAgree(0xC00, 0xD00));
static_assert(MxcsrAndX87FormsAgree(0xD00, 0xE00));
static_assert(MxcsrAndX87FormsAgree(0xE00, 0xF00));
static_assert(MxcsrAndX87FormsAgree(0xF00, 0x1000));
#endif

}  // namespace

std::uint32_t FpReadControlWord() {
#ifdef GB_HAVE_X86_FP
    return ControlWordOf(_mm_getcsr(), ReadX87Control());
#else
    std::uint32_t word = FpwMaskAll;
    int enabled = fegetexcept();
    if (enabled & FE_INVALID) word &= ~FpwInvalid;
    if (enabled & FE_DIVBYZERO) word &= ~FpwZeroDivide;
    if (enabled & FE_OVERFLOW) word &= ~FpwOverflow;
    if (enabled & FE_UNDERFLOW) word &= ~FpwUnderflow;
    if (enabled & FE_INEXACT) word &= ~FpwInexact;
    switch (fegetround()) {
    case FE_DOWNWARD: word |= FpwRoundDown; break;
    case FE_UPWARD: word |= FpwRoundUp; break;
    case FE_TOWARDZERO: word |= FpwRoundTowardZero; break;
    default: break;
    }
    return word;
#endif
}

#ifdef GB_HAVE_X86_FP
namespace {

// Brings the x87 unit in line with the control word. A control-word load that
// changes nothing is skipped: it is costly on some processors.
void SyncX87(std::uint32_t word) {
    std::uint16_t hwMasks = static_cast<std::uint16_t>(AbstractToHardware(word & FpwMaskAll));
    std::uint16_t old = ReadX87Control();
    std::uint16_t cw = X87ControlOf(old, word);
    // Unmasking an exception whose flag is raised would trap at the next x87 instruction.
    if ((~hwMasks & ReadX87Status() & X87MaskBits) != 0) ClearX87Status();
    if (cw != old) WriteX87Control(cw);
}

// Loads the x87 control word and clears the x87 status flags in one step. An
// environment load costs about half of a control-word load that changes exception
// masks on the processors measured, and the masks change on every entry to and
// exit from a model function. The load also marks every x87 register empty:
// nothing lives in them at a call boundary, and after a fault the stack is clean
// again. The stack top is kept.
void LoadX87ControlClearingStatus(std::uint16_t cw, std::uint16_t sw) {
    struct {
        std::uint32_t control, status, tags, instruction, selector, operand, operandSelector;
    } environment = {0xFFFF0000u | cw, 0xFFFF0000u | (sw & 0x3800u), 0xFFFFFFFFu, 0, 0, 0, 0};
    __asm__ __volatile__("fldenv %0"
                         :
                         : "m"(environment)
                         : "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
}

// The x87 unit with the masks, rounding and precision of the control word and no
// flag raised; old is its control word now.
void SetX87ClearingStatus(std::uint32_t word, std::uint16_t old) {
    std::uint16_t status = ReadX87Status();
    std::uint16_t cw = X87ControlOf(old, word);
    if (cw != old)
        LoadX87ControlClearingStatus(cw, status);
    else if (status & X87MaskBits)
        ClearX87Status();
}

}  // namespace
#endif

std::uint32_t FpClearStatusAndSetMasks(std::uint32_t masks) {
#ifdef GB_HAVE_X86_FP
    std::uint32_t mx = _mm_getcsr();
    std::uint16_t cw = ReadX87Control();
    std::uint32_t word = ControlWordOf(mx, cw);
    std::uint32_t next = (word & ~FpwMaskAll) | (masks & FpwMaskAll);
    std::uint32_t nextMx = MxcsrOf(next, 0);
    if (nextMx != mx) _mm_setcsr(nextMx);
    SetX87ClearingStatus(next, cw);
    return word;
#else
    std::uint32_t word = FpReadControlWord();
    feclearexcept(FE_ALL_EXCEPT);
    FpWriteControlWord(masks, FpwMaskAll);
    return word;
#endif
}

std::uint32_t FpWriteControlWord(std::uint32_t word, std::uint32_t mask) {
    std::uint32_t next = (FpReadControlWord() & ~mask) | (word & mask);
#ifdef GB_HAVE_X86_FP
    // SSE flags stay as they are: SSE traps only on new faults.
    _mm_setcsr(MxcsrOf(next, _mm_getcsr()));
    SyncX87(next);
    return next;
#else
    int enable = 0, disable = 0;
    ((next & FpwInvalid) ? disable : enable) |= FE_INVALID;
    ((next & FpwZeroDivide) ? disable : enable) |= FE_DIVBYZERO;
    ((next & FpwOverflow) ? disable : enable) |= FE_OVERFLOW;
    ((next & FpwUnderflow) ? disable : enable) |= FE_UNDERFLOW;
    ((next & FpwInexact) ? disable : enable) |= FE_INEXACT;
    fedisableexcept(disable);
    feenableexcept(enable);
    switch (next & FpwRoundingMask) {
    case FpwRoundDown: fesetround(FE_DOWNWARD); break;
    case FpwRoundUp: fesetround(FE_UPWARD); break;
    case FpwRoundTowardZero: fesetround(FE_TOWARDZERO); break;
    default: fesetround(FE_TONEAREST); break;
    }
    return FpReadControlWord();
#endif
}

void FpLoadControlWordClearingStatus(std::uint32_t word) {
#ifdef GB_HAVE_X86_FP
    _mm_setcsr(MxcsrOf(word, 0));
    SetX87ClearingStatus(word, ReadX87Control());
#else
    feclearexcept(FE_ALL_EXCEPT);
    FpWriteControlWord(word, 0xFFFFFFFFu);
#endif
}

std::uint32_t FpReadStatusWord() {
#ifdef GB_HAVE_X86_FP
    return HardwareToAbstract((_mm_getcsr() & MxFlagsAll) | (ReadX87Status() & X87MaskBits));
#else
    int raised = fetestexcept(FE_ALL_EXCEPT);
    std::uint32_t word = 0;
    if (raised & FE_INVALID) word |= FpwInvalid;
    if (raised & FE_DIVBYZERO) word |= FpwZeroDivide;
    if (raised & FE_OVERFLOW) word |= FpwOverflow;
    if (raised & FE_UNDERFLOW) word |= FpwUnderflow;
    if (raised & FE_INEXACT) word |= FpwInexact;
    return word;
#endif
}

std::uint32_t FpClearStatus() {
    std::uint32_t raised = FpReadStatusWord();
#ifdef GB_HAVE_X86_FP
    std::uint32_t mx = _mm_getcsr();
    if (mx & MxFlagsAll) _mm_setcsr(mx & ~MxFlagsAll);
    if (ReadX87Status() & X87MaskBits) ClearX87Status();
#else
    feclearexcept(FE_ALL_EXCEPT);
#endif
    return raised;
}

void FpResetDefault() {
#ifdef GB_HAVE_X86_FP
    _mm_setcsr(0x1F80);
    if (ReadX87Status() & X87MaskBits) ClearX87Status();
    // Keep the x87 precision field; mask everything, round to nearest.
    SyncX87(FpwMaskAll | PrecisionToAbstract(ReadX87Control()));
#else
    feclearexcept(FE_ALL_EXCEPT);
    fedisableexcept(FE_ALL_EXCEPT);
    fesetround(FE_TONEAREST);
#endif
}

std::uint32_t FpReadRawMxcsr() {
#ifdef GB_HAVE_X86_FP
    return _mm_getcsr();
#else
    return 0;
#endif
}

#ifdef GB_HAVE_X86_FP
namespace {
// The x87 status bits that are sticky: the six flags, stack fault and the error summary.
constexpr std::uint16_t X87StickyBits = 0x00FF;
}  // namespace
#endif

FpStatusFlags FpSaveStatusFlags() {
    FpStatusFlags saved;
#ifdef GB_HAVE_X86_FP
    saved.sse = _mm_getcsr() & MxFlagsAll;
    saved.x87 = ReadX87Status() & X87StickyBits;
#else
    fegetexceptflag(&saved.flags, FE_ALL_EXCEPT);
#endif
    return saved;
}

void FpRestoreStatusFlags(const FpStatusFlags& saved) {
#ifdef GB_HAVE_X86_FP
    const std::uint32_t mx = _mm_getcsr();
    if ((mx & MxFlagsAll) != saved.sse) _mm_setcsr((mx & ~MxFlagsAll) | saved.sse);
    if ((ReadX87Status() & X87StickyBits) != saved.x87) {
        if (saved.x87 == 0) {
            ClearX87Status();
        } else {
            // The status word is written only through an environment load. The
            // store masks every exception; the load brings the control word back.
            struct {
                std::uint32_t control, status, tags, instruction, selector, operand, operandSelector;
            } environment;
            __asm__ __volatile__("fnstenv %0" : "=m"(environment));
            environment.status = (environment.status & ~std::uint32_t{X87StickyBits}) | saved.x87;
            __asm__ __volatile__("fldenv %0" : : "m"(environment));
        }
    }
#else
    fesetexceptflag(&saved.flags, FE_ALL_EXCEPT);
#endif
}
