/*
 * Counts steady_clock time in nanoseconds, so 1,500,000,000 counts over the frequency of
 * 1,000,000,000 give 1.5 seconds.
 */
#include "platform/SteadyTimer.h"

#include <chrono>
#include <ratio>

std::int64_t PerformanceCounter() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t PerformanceFrequency() { return std::nano::den; }
