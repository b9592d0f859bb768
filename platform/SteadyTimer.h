#pragma once
// A monotonic clock (counts and counts per second) and a timer on it.

#include <cstdint>

std::int64_t PerformanceCounter();
std::int64_t PerformanceFrequency();

// Measures the time between start() and seconds().
class SteadyTimer {
public:
    void start() { begin_ = PerformanceCounter(); }
    double seconds() const {
        return static_cast<double>(PerformanceCounter() - begin_) / static_cast<double>(PerformanceFrequency());
    }

private:
    std::int64_t begin_ = PerformanceCounter();
};
