#pragma once
// Floating-point trap control of the model evaluations. The saved control word and
// the status word use the platform's abstract layout (masks: invalid 0x10, divide
// by zero 0x08, overflow 0x04, underflow 0x02, inexact 0x01, denormal 0x80000;
// rounding 0x300; x87 precision 0x30000; denormal control 0x03000000), translated
// from the processor's state by the platform layer.

#include <cstdint>

#include "runtime/RuntimeContext.h"   // SetCurrentRuntimeContext, used by the signal handlers

constexpr std::uint32_t FpMaskInexact = 0x01;
constexpr std::uint32_t FpMaskUnderflow = 0x02;
constexpr std::uint32_t FpMaskOverflow = 0x04;
constexpr std::uint32_t FpMaskZeroDivide = 0x08;
constexpr std::uint32_t FpMaskInvalid = 0x10;
constexpr std::uint32_t FpMaskDenormal = 0x80000;
constexpr std::uint32_t FpMaskGroup = 0x8001F;
constexpr std::uint32_t FpDefaultMxcsr = 0x1F80;

// Clears the status flags, saves the control word, unmasks invalid operation,
// division by zero and overflow. The second argument is never written.
void EnableFloatingPointTraps(std::uint32_t* savedControlWord, std::uint32_t* second = nullptr);
// Saves the control word, then resets control and status with every exception masked.
void DisableFloatingPointTraps(std::uint32_t* savedControlWord, std::uint32_t* second = nullptr);
// Resets control and status (clearing every flag), then restores the saved word's
// exception masks, rounding mode, x87 precision and denormal control. The second
// value is not read.
void RestoreFloatingPointControl(std::uint32_t savedControlWord, std::uint32_t second = 0);
// Clears the status flags and returns those that were set (status-word layout).
std::uint32_t ClearFloatingPointStatus();

// Signal-based alternative way out of an evaluation through the context's jump
// buffers; nothing installs these handlers. They act for signal 8 only.
void FloatingPointSignalHandler(int signalNumber);
void FloatingPointSignalHandlerWithCode(int signalNumber, int subcode);
