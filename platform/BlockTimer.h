#pragma once
// Block timers on a monotonic clock (counts and counts per second).

#include <cstdint>

std::int64_t PerformanceCounter();
std::int64_t PerformanceFrequency();

// Measures the time between start() and seconds().
class BlockTimer {
public:
    void start() { begin_ = PerformanceCounter(); }
    double seconds() const {
        return static_cast<double>(PerformanceCounter() - begin_) / static_cast<double>(PerformanceFrequency());
    }

private:
    std::int64_t begin_ = PerformanceCounter();
};
