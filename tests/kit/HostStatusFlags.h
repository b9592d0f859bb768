#pragma once
// The sticky floating-point status flags as a host sees them, read and set
// directly in the processor's registers (the SSE flags, denormal included, and
// the x87 flags apart), for checking that a call into the unit leaves them as
// they were.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define HOST_STATUS_FLAGS_X86 1
#endif

namespace host_flags {

struct Flags {
    std::uint32_t sse = 0;   // MXCSR bits 0-5: invalid, denormal, zero divide, overflow, underflow, inexact
    std::uint32_t x87 = 0;   // x87 status word bits 0-7
    bool operator==(const Flags&) const = default;
};

constexpr std::uint32_t SseInexact = 0x20;
constexpr std::uint32_t SseAll = 0x3F;
constexpr std::uint32_t SseDenormal = 0x02;
constexpr std::uint32_t X87ZeroDivide = 0x04;
constexpr std::uint32_t X87Inexact = 0x20;

inline bool Supported() {
#ifdef HOST_STATUS_FLAGS_X86
    return true;
#else
    return false;
#endif
}

inline Flags Read() {
    Flags f;
#ifdef HOST_STATUS_FLAGS_X86
    std::uint16_t sw;
    __asm__ __volatile__("fnstsw %0" : "=m"(sw));
    f.sse = _mm_getcsr() & SseAll;
    f.x87 = sw & 0xFF;
#endif
    return f;
}

// Clears every flag, then raises those of f (the x87 ones by real x87
// operations, so only the flags such operations raise can be asked for).
inline void Set(const Flags& f) {
#ifdef HOST_STATUS_FLAGS_X86
    __asm__ __volatile__("fnclex");
    volatile long double one = 1.0L, three = 3.0L, zero = 0.0L;
    if (f.x87 & X87Inexact) {
        volatile long double third = one / three;
        (void)third;
    }
    if (f.x87 & X87ZeroDivide) {
        volatile long double infinite = one / zero;
        (void)infinite;
    }
    _mm_setcsr((_mm_getcsr() & ~SseAll) | (f.sse & SseAll));
#else
    (void)f;
#endif
}

inline std::string Text(const Flags& f) {
    char text[48];
    std::snprintf(text, sizeof text, "sse 0x%02x x87 0x%02x", static_cast<unsigned>(f.sse),
                  static_cast<unsigned>(f.x87));
    return text;
}

// The host states a test starts each call from: nothing raised, inexact
// raised (the usual state of a host that computed anything), every flag.
inline const Flags Patterns[] = {{0, 0}, {SseInexact, 0}, {SseAll, X87Inexact}};

// Runs each call from the host's flags and records the calls that returned
// with other flags, and the names of the functions called. Arguments are to
// be formed before: the host's own arithmetic in between would raise flags.
struct Probe {
    Flags host;
    std::vector<std::string> changed;
    std::vector<std::string> called;

    template <class Call>
    auto operator()(const char* name, Call&& call) {
        called.push_back(name);
        Set(host);
        auto result = call();
        const Flags after = Read();
        if (!(after == host)) changed.push_back(std::string(name) + ": " + Text(after));
        return result;
    }
    std::string Changes() const {
        std::string list;
        for (const std::string& c : changed) list += "  " + c + "\n";
        return list;
    }
};

}  // namespace host_flags
