#pragma once
// History rings of the delay operator: per delayed expression the samples
// (time, value) of the accepted steps and events, searched for the value the
// expression had a given time ago.

#include <cstdint>

#include "driver/ModelInterface.h"

struct RuntimeContext;

// Hard limit of a ring; a full ring overwrites its oldest sample.
constexpr std::int32_t DelayBufferMaxCapacity = 655360;

enum DelayBufferKind : std::int32_t { DelayBufferInteger = 0, DelayBufferReal = 1 };

struct DelayBuffer {
    std::int32_t capacity;    // number of samples
    std::int32_t writeIndex;  // slot of the newest (not yet committed) sample
    std::int32_t readIndex;   // start of the interval found by the last search; -1 none
    double* times;
    double* realValues;       // NULL for an integer buffer
    std::int32_t* intValues;  // NULL for a real buffer
    std::int32_t lowerMark;   // last discontinuity at or before the read position; -1 none
    std::int32_t upperMark;   // next discontinuity after the read position; -1 none
    std::int32_t searchFlag;  // a search crossed a mark: search the marks again
    std::int32_t eventWrite;  // an integer sample was written during event evaluation
    std::int32_t kind;        // DelayBufferKind
    std::int32_t wrapped;     // the write index has passed the end of the ring once
};

// Capacity for a descriptor size: twice the size, at most the hard limit;
// a size of 0 (or below) gets the hard limit.
std::int32_t DelayBufferCapacity(std::int32_t size);

// Returns 0, or -1 when a ring could not be allocated (that buffer then has
// capacity 0 and passes values through undelayed).
int CreateDelayBuffers(DelayBuffer* buffers, int count, const DelayDescriptor* descriptors,
                       ModelAllocator allocate);
void ResetDelayBuffers(DelayBuffer* buffers, int count);
void CommitDelayBuffers(DelayBuffer* buffers, int count);
void FreeDelayBuffers(DelayBuffer* buffers, int count, ModelRelease release);

// The value of an expression `delay` ago at `time`; the current sample is
// written first (and committed later). With an indicator the buffer keeps the
// delayed value from passing a discontinuity between events and *indicator
// receives a function that changes sign where it would.
double DelayValueReal(DelayBuffer* buffer, double value, double delay, double time,
                      const RuntimeContext* context, double* indicator);
std::int32_t DelayValueInt(DelayBuffer* buffer, double value, double delay, double time,
                           const RuntimeContext* context, double* indicator);

void LocateDelayTime(DelayBuffer* buffer, double s, int bounded);
void FindDelayMarks(DelayBuffer* buffer);
double DelayIndicator(const DelayBuffer* buffer, double s);
double DelayInterpolate(const DelayBuffer* buffer, double s);
