#pragma once
// The processor's floating-point control and status in the platform's abstract
// layout (the layout the runtime's saved control words use), whatever the values
// of the C library's FE_* macros.
//
// Control word: exception masks (set = masked) invalid 0x10, zero divide 0x08,
// overflow 0x04, underflow 0x02, inexact 0x01, denormal 0x80000; rounding 0x300
// (0 nearest, 0x100 down, 0x200 up, 0x300 toward zero); x87 precision 0x30000
// (0 64 bits, 0x10000 53 bits, 0x20000 24 bits); denormal control 0x03000000
// (0 keep, 0x01000000 flush operands and results, 0x02000000 flush operands
// only, 0x03000000 flush results only).
// Status word: the same bit positions for the raised flags.

#include <cfenv>
#include <cstdint>

constexpr std::uint32_t FpwInexact = 0x01;
constexpr std::uint32_t FpwUnderflow = 0x02;
constexpr std::uint32_t FpwOverflow = 0x04;
constexpr std::uint32_t FpwZeroDivide = 0x08;
constexpr std::uint32_t FpwInvalid = 0x10;
constexpr std::uint32_t FpwDenormal = 0x80000;
constexpr std::uint32_t FpwMaskAll = 0x8001F;
constexpr std::uint32_t FpwRoundingMask = 0x300;
constexpr std::uint32_t FpwRoundNearest = 0x000;
constexpr std::uint32_t FpwRoundDown = 0x100;
constexpr std::uint32_t FpwRoundUp = 0x200;
constexpr std::uint32_t FpwRoundTowardZero = 0x300;
constexpr std::uint32_t FpwPrecisionMask = 0x30000;
constexpr std::uint32_t FpwPrecision64 = 0x00000;
constexpr std::uint32_t FpwPrecision53 = 0x10000;
constexpr std::uint32_t FpwPrecision24 = 0x20000;
constexpr std::uint32_t FpwDenormalMask = 0x03000000;
constexpr std::uint32_t FpwDenormalKeep = 0x00000000;
constexpr std::uint32_t FpwDenormalFlush = 0x01000000;           // flush-to-zero and denormals-are-zero
constexpr std::uint32_t FpwDenormalFlushOperands = 0x02000000;   // denormals-are-zero only
constexpr std::uint32_t FpwDenormalFlushResults = 0x03000000;    // flush-to-zero only

// Current control word.
std::uint32_t FpReadControlWord();
// Replaces the bits of mask by those of word; returns the new control word.
std::uint32_t FpWriteControlWord(std::uint32_t word, std::uint32_t mask);
// Sets the whole control word (masks, rounding, precision, denormal control) and clears
// every status flag, in one step.
void FpLoadControlWordClearingStatus(std::uint32_t word);
// Clears every status flag and sets the exception masks (bits of FpwMaskAll) to
// those of masks, leaving the other fields; returns the control word
// as it was. One read and at most one write of each register.
std::uint32_t FpClearStatusAndSetMasks(std::uint32_t masks);
// Raised status flags.
std::uint32_t FpReadStatusWord();
// Clears every status flag; returns those that were set.
std::uint32_t FpClearStatus();
// Default state: every exception masked, round to nearest, no flushing, flags
// clear (SSE control/status 0x1F80, x87 control 0x037F).
void FpResetDefault();
// Raw SSE control/status register (0 where there is none), for tests.
std::uint32_t FpReadRawMxcsr();

// The sticky status flags exactly as the processor holds them (the SSE and the
// x87 flags apart, denormal included), so that an entry from the host can give
// them back on exit whatever the unit raised or cleared in between.
struct FpStatusFlags {
#if defined(__x86_64__) || defined(__i386__)
    std::uint32_t sse;
    std::uint16_t x87;
#else
    fexcept_t flags;
#endif
};
FpStatusFlags FpSaveStatusFlags();
// Raises exactly the saved flags and clears the others; writes a register only
// where it differs.
void FpRestoreStatusFlags(const FpStatusFlags& saved);
