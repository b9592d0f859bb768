/*
 * Keeps a ring of (time, value) samples per delayed expression and reads it back at the current
 * time minus the delay. DelayValueReal and DelayValueInt put the current sample in the slot at
 * writeIndex, then PrepareRead picks the value itself, the oldest sample or a searched position.
 * Repeated evaluations overwrite that slot until CommitDelayBuffers decides whether to keep it and
 * advance. LocateDelayTime moves readIndex, and FindDelayMarks sets the marks of the
 * discontinuities around it, which bound later searches and give DelayIndicator its sign change.
 */
#include "driver/DelayBuffer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/RuntimeContext.h"

namespace {

inline std::int32_t NextSlot(const DelayBuffer* b, std::int32_t i)
{
    return i + 1 >= b->capacity ? 0 : i + 1;
}

inline double SlotValue(const DelayBuffer* b, std::int32_t i)
{
    return b->kind == DelayBufferReal ? b->realValues[i] : static_cast<double>(b->intValues[i]);
}

inline bool SameValue(const DelayBuffer* b, std::int32_t i, std::int32_t j)
{
    return b->kind == DelayBufferReal ? b->realValues[i] == b->realValues[j]
                                      : b->intValues[i] == b->intValues[j];
}

// Truncation toward zero without an undefined conversion for NaN or values
// outside the int32 range.
std::int32_t TruncateToInt(double v)
{
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= 2147483647.0) {
        return 2147483647;
    }
    if (v <= -2147483648.0) {
        return -2147483647 - 1;
    }
    return static_cast<std::int32_t>(v);
}

// The oldest committed sample: slot 0 until the ring has wrapped, then the
// slot after the write index.
inline std::int32_t OldestSlot(const DelayBuffer* b)
{
    return b->wrapped ? NextSlot(b, b->writeIndex) : 0;
}

inline bool EventModeOf(const RuntimeContext* context)
{
    return context != nullptr && context->eventMode != 0;
}

// Interpolates in the interval that starts at readIndex, so the search for s must have run before.
// Between samples (1.0, 10) and (2.0, 20), s = 1.25 gives 10 + 10 * 0.25 = 12.5.
double ReadPosition(const DelayBuffer* b, double s)
{
    const std::int32_t r = b->readIndex;
    if (r < 0) {
        return SlotValue(b, 0);
    }
    const std::int32_t n = NextSlot(b, r);
    const double t0 = b->times[r];
    const double t1 = b->times[n];
    // Integer samples are held, not blended; equal times would make the division below one by
    // zero.
    if (b->kind != DelayBufferReal || t0 == t1) {
        return SlotValue(b, r);
    }
    const double v0 = b->realValues[r];
    const double v1 = b->realValues[n];
    return v0 + (v1 - v0) * ((s - t0) / (t1 - t0));
}

void Commit(DelayBuffer* b)
{
    std::int32_t w = b->writeIndex + 1;
    if (w >= b->capacity) {
        w = 0;
        b->wrapped = 1;
    }
    b->writeIndex = w;
    // The next evaluation overwrites the slot entered here, so a mark on it would no longer point
    // at a discontinuity.
    if (b->lowerMark == w) {
        b->lowerMark = -1;
    }
    if (b->upperMark == w) {
        b->upperMark = -1;
    }
}

// Steps 2 to 4 shared by both kinds; returns true with *slot set when a slot
// is to be read, false when the value itself is the result.
enum class DelayRead { Value, Oldest, Position };

// Chooses how the delayed value is obtained and, for Position, updates readIndex for *s. The
// current sample must already be in the write slot, because the tests below read the ring's times.
// *s is set only for a positive delay; a NaN delay counts as none.
DelayRead PrepareRead(DelayBuffer* b, double delay, double time, const RuntimeContext* context,
                      const double* indicator, double* s)
{
    if (!(delay > 0.0)) {
        return DelayRead::Value;
    }
    *s = time - delay;
    if (b->capacity <= 0) {
        return DelayRead::Value;
    }
    // Compared with the first committed sample, not with 0: start times may be negative.
    if (*s <= b->times[OldestSlot(b)]) {
        return DelayRead::Oldest;
    }
    // The marks are refreshed before the search because a bounded search relies on them.
    if (indicator != nullptr && b->searchFlag) {
        FindDelayMarks(b);
    }
    if (b->readIndex == -1 || b->times[b->readIndex] != *s) {
        // With an indicator the marks bound the search outside event mode; an event lets it move
        // on to the next segment.
        LocateDelayTime(b, *s, indicator != nullptr && !EventModeOf(context));
    }
    return DelayRead::Position;
}

} // namespace

std::int32_t DelayBufferCapacity(std::int32_t size)
{
    // Doubled in 64 bits because an int32 product could overflow. A size of 100 gives 200; 327680
    // reaches the limit exactly.
    const long long twice = 2LL * size;
    if (size <= 0 || twice >= DelayBufferMaxCapacity) {
        return DelayBufferMaxCapacity;
    }
    return static_cast<std::int32_t>(twice);
}

// Sets up each ring on its own: a failed allocation makes the result -1, but the loop goes on and
// the other buffers stay usable. A null allocate means calloc.
int CreateDelayBuffers(DelayBuffer* buffers, int count, const DelayDescriptor* descriptors,
                       ModelAllocator allocate)
{
    if (buffers == nullptr || descriptors == nullptr) {
        return count > 0 ? -1 : 0;
    }
    if (allocate == nullptr) {
        allocate = std::calloc;
    }
    int result = 0;
    for (int i = 0; i < count; ++i) {
        DelayBuffer* b = &buffers[i];
        // Leaves the value array of the other kind null, which the check after the allocation and
        // FreeDelayBuffers rely on.
        std::memset(b, 0, sizeof *b);
        b->kind = descriptors[i].kind == DelayBufferInteger ? DelayBufferInteger : DelayBufferReal;
        const std::int32_t capacity = DelayBufferCapacity(descriptors[i].size);
        const std::size_t n = static_cast<std::size_t>(capacity);
        b->times = static_cast<double*>(allocate(n, sizeof(double)));
        if (b->kind == DelayBufferReal) {
            b->realValues = static_cast<double*>(allocate(n, sizeof(double)));
        } else {
            b->intValues = static_cast<std::int32_t*>(allocate(n, sizeof(std::int32_t)));
        }
        if (b->times != nullptr && (b->realValues != nullptr || b->intValues != nullptr)) {
            b->capacity = capacity;
        } else {
            result = -1;  // capacity stays 0; the arrays are released by FreeDelayBuffers
        }
        ResetDelayBuffers(b, 1);
    }
    return result;
}

void ResetDelayBuffers(DelayBuffer* buffers, int count)
{
    for (int i = 0; buffers != nullptr && i < count; ++i) {
        DelayBuffer* b = &buffers[i];
        const std::size_t n = static_cast<std::size_t>(b->capacity > 0 ? b->capacity : 0);
        if (n > 0) {
            std::memset(b->times, 0, n * sizeof(double));
            if (b->kind == DelayBufferReal) {
                std::memset(b->realValues, 0, n * sizeof(double));
            } else {
                std::memset(b->intValues, 0, n * sizeof(std::int32_t));
            }
        }
        b->writeIndex = 0;
        b->readIndex = -1;
        b->lowerMark = -1;
        // Slot 0 serves as the first discontinuity. Until a position is found the indicator is
        // times[0] - s, which turns negative when s passes the first sample, so that an event can
        // start the search.
        b->upperMark = 0;
        b->searchFlag = 0;
        b->eventWrite = 0;
        b->wrapped = 0;
    }
}

// Releases the arrays but not the buffer structs. Capacity 0 then makes the value functions pass
// values through undelayed.
void FreeDelayBuffers(DelayBuffer* buffers, int count, ModelRelease release)
{
    if (release == nullptr) {
        release = std::free;
    }
    for (int i = 0; buffers != nullptr && i < count; ++i) {
        DelayBuffer* b = &buffers[i];
        release(b->times);
        release(b->realValues);
        release(b->intValues);
        b->times = nullptr;
        b->realValues = nullptr;
        b->intValues = nullptr;
        b->capacity = 0;
    }
}

// Decides for each ring whether the sample in the write slot is kept. Without a commit writeIndex
// stays and the next evaluation overwrites the slot.
void CommitDelayBuffers(DelayBuffer* buffers, int count)
{
    for (int i = 0; buffers != nullptr && i < count; ++i) {
        DelayBuffer* b = &buffers[i];
        if (b->capacity <= 0) {
            continue;
        }
        const std::int32_t w = b->writeIndex;
        // Slot 0 has no predecessor at w - 1 to compare with, so it is committed unconditionally,
        // also after a wrap.
        if (w == 0) {
            b->eventWrite = 0;
            Commit(b);
            continue;
        }
        if (b->kind == DelayBufferInteger) {
            // Past slot 0 an integer sample is kept only if it was written in event mode and
            // differs from the slot before it.
            if (!b->eventWrite) {
                continue;
            }
            b->eventWrite = 0;
            if (b->intValues[w] != b->intValues[w - 1]) {
                Commit(b);
                b->searchFlag = 1;
            }
            continue;
        }
        b->eventWrite = 0;
        // Equal time and equal value is a duplicate and is dropped. Samples (1, 5), (2, 5), (3, 5)
        // shrink to (1, 5), (3, 5) and slot w is reused. Comparing three values keeps the pair at
        // a jump intact, since its values differ.
        if (b->times[w] == b->times[w - 1]) {
            // A discontinuity keeps two samples at one time.
            if (b->realValues[w] != b->realValues[w - 1]) {
                Commit(b);
                b->searchFlag = 1;
            }
        } else if (w > 1 && b->realValues[w - 2] == b->realValues[w - 1] &&
                   b->realValues[w - 1] == b->realValues[w]) {
            // A constant stretch keeps only its two ends.
            b->times[w - 1] = b->times[w];
        } else {
            Commit(b);
        }
    }
}

// The buffer must be of the real kind. The sample is written before the read, so a short delay
// interpolates towards the current value: with (0, 0) stored, value 10 at time 1 and a delay of
// 0.25 give 7.5 when no indicator is passed.
double DelayValueReal(DelayBuffer* buffer, double value, double delay, double time,
                      const RuntimeContext* context, double* indicator)
{
    if (buffer == nullptr) {
        return value;
    }
    if (buffer->capacity > 0) {
        buffer->times[buffer->writeIndex] = time;
        buffer->realValues[buffer->writeIndex] = value;
    }
    double s = 0.0;
    double result = value;
    switch (PrepareRead(buffer, delay, time, context, indicator, &s)) {
    case DelayRead::Value:
        return value;
    case DelayRead::Oldest:
        result = buffer->realValues[OldestSlot(buffer)];
        break;
    case DelayRead::Position:
        result = ReadPosition(buffer, s);
        break;
    }
    if (indicator != nullptr) {
        *indicator = DelayIndicator(buffer, s);
    }
    return result;
}

// Like DelayValueReal, but for a buffer of the integer kind, and the value at the start of the
// interval is held without interpolation.
std::int32_t DelayValueInt(DelayBuffer* buffer, double value, double delay, double time,
                           const RuntimeContext* context, double* indicator)
{
    const std::int32_t v = TruncateToInt(value);
    if (buffer == nullptr) {
        return v;
    }
    if (buffer->capacity > 0) {
        buffer->times[buffer->writeIndex] = time;
        buffer->intValues[buffer->writeIndex] = v;
        if (EventModeOf(context)) {
            buffer->eventWrite = 1;
        }
    }
    double s = 0.0;
    std::int32_t result = v;
    switch (PrepareRead(buffer, delay, time, context, indicator, &s)) {
    case DelayRead::Value:
        return v;
    case DelayRead::Oldest:
        result = buffer->intValues[OldestSlot(buffer)];
        break;
    case DelayRead::Position:
        result = buffer->intValues[buffer->readIndex < 0 ? 0 : buffer->readIndex];
        break;
    }
    if (indicator != nullptr) {
        *indicator = DelayIndicator(buffer, s);
    }
    return result;
}

// Moves readIndex to the slot that starts the interval holding s, working outwards from its last
// position. The bounded form respects the marks; the unbounded form may cross them and then raises
// searchFlag. s must lie after the oldest sample, as PrepareRead ensures, because unwritten slots
// hold time 0 and could match.
void LocateDelayTime(DelayBuffer* b, double s, int bounded)
{
    if (b == nullptr || b->capacity <= 0) {
        return;
    }
    const std::int32_t c = b->capacity;
    const std::int32_t w = b->writeIndex;
    const double* T = b->times;

    if (bounded && (b->lowerMark != -1 || b->upperMark != -1)) {
        std::int32_t r = b->readIndex;
        if (r == -1) {
            return;
        }
        const std::int32_t next = NextSlot(b, r);
        if (s > T[r]) {
            if (s <= T[next]) {
                return;
            }
            // If no slot up to the mark is later than s, readIndex stays and ReadPosition extends
            // the line of that interval.
            if (b->upperMark > r) {
                // Not past the next discontinuity: the last interval that may
                // be reached ends at the mark's slot.
                for (std::int32_t i = r + 1; i <= b->upperMark; ++i) {
                    if (T[i] > s) {
                        b->readIndex = i - 1;
                        return;
                    }
                }
                return;
            }
            for (std::int32_t i = r + 1; i < c; ++i) {
                if (T[i] > s) {
                    b->readIndex = i - 1;
                    return;
                }
            }
            // Across the end of the ring, up to the current sample; an upper
            // mark past the wrap ends the scan as it does before the wrap.
            const std::int32_t last = b->upperMark >= 0 && b->upperMark < r ? b->upperMark : r - 1;
            for (std::int32_t j = 0; j <= w && j <= last; ++j) {
                if (T[j] > s) {
                    b->readIndex = j == 0 ? c - 1 : j - 1;
                    return;
                }
            }
            return;
        }
        // s at or before the read slot: search backward, not past the last
        // discontinuity (also when the read slot is the discontinuity itself).
        if (b->lowerMark != -1 && b->lowerMark <= r) {
            for (std::int32_t i = r - 1; i >= b->lowerMark; --i) {
                if (T[i] < s) {
                    b->readIndex = i;
                    return;
                }
            }
            // Nothing before s within the segment: hold at the discontinuity.
            b->readIndex = b->lowerMark;
            return;
        }
        for (std::int32_t i = r - 1; i >= 0; --i) {
            if (T[i] < s) {
                b->readIndex = i;
                return;
            }
        }
        // The mark then lies before the wrap, so the search goes on from the end of the ring.
        // Stopping at w keeps it out of the newer samples below.
        if (b->lowerMark != -1) {
            const std::int32_t stop = b->lowerMark > w ? b->lowerMark : w;
            for (std::int32_t i = c - 1; i >= stop && i > r; --i) {
                if (T[i] < s) {
                    b->readIndex = i;
                    return;
                }
            }
        }
        return;
    }

    // Unbounded search.
    if (b->readIndex == -1) {
        if (w >= 1 && s > T[0]) {
            b->readIndex = 0;
            b->searchFlag = 1;
        } else {
            return;
        }
    }
    const std::int32_t oldR = b->readIndex;
    const std::int32_t next = NextSlot(b, oldR);
    std::int32_t r = oldR;
    if (s > T[oldR]) {
        if (s <= T[next]) {
            return;
        }
        bool found = false;
        for (std::int32_t i = oldR + 1; i < c; ++i) {
            // When s equals a stored time, the interval ending there is chosen, so at a jump the
            // value before it is read.
            if (T[i] >= s) {
                r = i - 1;
                found = true;
                break;
            }
        }
        if (!found) {
            for (std::int32_t j = 0; j <= w && j < oldR; ++j) {
                if (T[j] > s) {
                    r = j == 0 ? c - 1 : j - 1;
                    break;
                }
            }
        }
        b->readIndex = r;
        // Moving from slot 3 to slot 6 past an upper mark at 5 makes the marks outdated; the next
        // call with an indicator recomputes them.
        if (b->upperMark != -1 && b->upperMark >= oldR && r >= b->upperMark) {
            b->searchFlag = 1;
        }
        return;
    }
    bool found = false;
    for (std::int32_t i = oldR - 1; i >= 0; --i) {
        if (T[i] < s) {
            r = i;
            found = true;
            break;
        }
    }
    if (!found) {
        // Needed once the ring has wrapped and older samples sit at its end. Before that, slot 0
        // already lies before s.
        for (std::int32_t i = c - 1; i >= oldR; --i) {
            if (T[i] <= s) {
                r = i;
                break;
            }
        }
    }
    b->readIndex = r;
    if (b->lowerMark != -1 && b->lowerMark <= oldR && r <= b->lowerMark) {
        b->searchFlag = 1;
    }
}

// Puts the upper mark on the earlier slot of the nearest equal-time pair ahead and the lower mark
// on the later slot of the nearest pair behind. With times 1, 2, 2, 3 in slots 0 to 3, read slot 0
// gets upper mark 1 and read slot 2 gets lower mark 2.
void FindDelayMarks(DelayBuffer* b)
{
    // searchFlag is left as it is, so the request stays open until a read slot exists.
    if (b == nullptr || b->readIndex < 0 || b->capacity <= 0) {
        return;
    }
    const std::int32_t r = b->readIndex;
    b->searchFlag = 0;
    if (b->kind == DelayBufferInteger) {
        b->lowerMark = r;
        b->upperMark = NextSlot(b, r);
        return;
    }
    const std::int32_t c = b->capacity;
    const std::int32_t w = b->writeIndex;
    const double* T = b->times;
    // Written slots in ring order run from the oldest to the write index; the
    // number of steps from the read slot to either end bounds both searches.
    const std::int32_t oldest = OldestSlot(b);
    // Adding c keeps the dividend positive: c = 8, r = 6 and w = 1 give 3 steps, through slots 7,
    // 0 and 1.
    const std::int32_t ahead = (w - r + c) % c;       // steps from r forward to w
    const std::int32_t behind = (r - oldest + c) % c; // steps from r back to the oldest

    b->upperMark = -1;
    std::int32_t j = r;
    for (std::int32_t k = 0; k < ahead; ++k) {
        const std::int32_t n = NextSlot(b, j);
        if (T[j] == T[n]) {
            b->upperMark = j;
            break;
        }
        j = n;
    }

    b->lowerMark = -1;
    std::int32_t i = r;
    for (std::int32_t k = 0; k < behind; ++k) {
        const std::int32_t p = i == 0 ? c - 1 : i - 1;
        // Across the end of the ring a pair counts only when its values differ.
        const bool acrossWrap = p > r || i > r;
        if (T[i] == T[p] && (!acrossWrap || !SameValue(b, i, p))) {
            b->lowerMark = i;
            break;
        }
        i = p;
    }
}

double DelayIndicator(const DelayBuffer* b, double s)
{
    if (b == nullptr || (b->lowerMark == -1 && b->upperMark == -1)) {
        return 1.0;
    }
    const double upper = b->upperMark != -1 ? b->times[b->upperMark] - s : s;
    if (b->lowerMark != -1) {
        const double lower = s - b->times[b->lowerMark];
        if (!(std::fabs(lower) > std::fabs(upper))) {
            return lower;
        }
    }
    return upper;
}

// Reads at the present readIndex without searching, so LocateDelayTime has to run first for the
// same s.
double DelayInterpolate(const DelayBuffer* b, double s)
{
    if (b == nullptr || b->capacity <= 0) {
        return 0.0;
    }
    return ReadPosition(b, s);
}
