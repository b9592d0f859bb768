/*
 * Turns simulation results into tab-separated text files, console progress and debug traces. The
 * host record that carries the open file, its time precision, the step callback and the progress
 * clock hangs on the context of partition 0, whichever partition is being written. SetFmuComponent
 * therefore has to come first; OpenResultFile then names the file, picks the number of time
 * decimals and writes the header, WriteResultLine adds rows and CloseResultFile ends the file. The
 * trace functions need no host: they gather lines in a TraceCollector and pass them to the logger
 * in the partition's context.
 */
#include "driver/ResultFiles.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "driver/SimulationInstance.h"
#include "runtime/RuntimeContext.h"
#include "platform/CLocale.h"

namespace {

// Position of the extension ('.' of the last extension) in name, or len when
// the name has none: the '.' must follow every directory separator.
std::size_t ExtensionStart(const char* name, std::size_t len)
{
    // The default of len stands for an empty extension, so a caller can copy from this position
    // without a special case.
    std::size_t dot = len;
    for (std::size_t i = len; i > 0; --i) {
        char c = name[i - 1];
        // Stopping at a separator keeps a dot in a directory name from counting: "out.d/run" gives
        // 9, its full length, not 3.
        if (c == '/' || c == '\\') {
            break;
        }
        if (c == '.') {
            dot = i - 1;
            break;
        }
    }
    return dot;
}

} // namespace

// Builds the file name in out, which must hold ResultFileNameSize characters. A negative runIndex
// means a single run and leaves the name unnumbered; otherwise runIndex + 1 goes between base name
// and extension, so "run.txt" with runIndex 0 becomes "run1.txt".
void MakeResultFileName(char* out, const char* name, int runIndex)
{
    if (out == nullptr) {
        return;
    }
    // Widened before adding, because the largest int plus 1 would overflow in int.
    const long long m = static_cast<long long>(runIndex) + 1;
    if (name == nullptr) {
        if (runIndex < 0) {
            std::snprintf(out, ResultFileNameSize, "outputs.txt");
        } else {
            std::snprintf(out, ResultFileNameSize, "outputs%lld.txt", m);
        }
        return;
    }
    const std::size_t maxLen = ResultFileNameSize - 1;
    std::size_t len = std::strlen(name);
    // A name that is too long is cut at its end, so its extension may be lost; the number then
    // goes at the very end of the text.
    if (len > maxLen) {
        len = maxLen;
    }
    std::memcpy(out, name, len);
    out[len] = '\0';
    if (runIndex < 0) {
        return;
    }

    // Number and extension as they follow the base name.
    char ext[ResultFileNameSize];
    std::size_t dot = ExtensionStart(out, len);
    std::size_t extLen = len - dot;
    // The extension is saved first because the tail is written over the same place in out.
    std::memcpy(ext, out + dot, extLen);
    ext[extLen] = '\0';
    char tail[2 * ResultFileNameSize];
    int tailLen = std::snprintf(tail, sizeof tail, "%lld%s", m, ext);

    // When the whole would not fit, the number and extension move to the
    // front so that the text ends at the last character of the buffer; they
    // never start before the buffer (a tail longer than the buffer is cut).
    std::size_t start = dot;
    // Suppose maxLen were 10, with name "abcdefgh.t" and runIndex 11: dot is 8 and the tail "12.t"
    // has 4 characters, so 8 + 4 exceeds 10, start becomes 6 and the result is "abcdef12.t". Base
    // characters are given up so that the number, which keeps runs apart, survives.
    if (start + static_cast<std::size_t>(tailLen) > maxLen) {
        start = static_cast<std::size_t>(tailLen) >= maxLen ? 0 : maxLen - static_cast<std::size_t>(tailLen);
    }
    std::size_t copy = static_cast<std::size_t>(tailLen);
    if (start + copy > maxLen) {
        copy = maxLen - start;
    }
    std::memcpy(out + start, tail, copy);
    out[start + copy] = '\0';
}

// Counts how many times x must be multiplied by 10 until it is a whole number within rounding
// error: 0.25 goes to 2.5 and then 25, giving 2. Zero and whole numbers give 0.
int DecimalDigits(double x)
{
    int count = 0;
    // The tolerance is relative to the magnitude, so a negative step ends too.
    double tolerance = 3e-16 * std::fabs(x);
    // ceil(x - 0.5) is the nearest integer. The tolerance grows by the same factor as x, so it
    // stays at a few units of double rounding; an exact comparison could count extra digits for
    // steps such as 0.1 that have no exact binary form.
    while (std::fabs(x - std::ceil(x - 0.5)) > tolerance) {
        x *= 10.0;
        tolerance *= 10.0;
        ++count;
    }
    return count;
}

// Prints the progress at most about once in two seconds of clock() time unless force is set. last
// keeps the milliseconds of the previous print; with a null last the comparison is against 0 and
// nothing is remembered.
void ProgressDisplay(std::int32_t* last, double t, double tEnd, int force)
{
    const long long now = static_cast<long long>(std::clock()) * 1000 / CLOCKS_PER_SEC;
    const long long previous = last != nullptr ? *last : 0;
    // The integer division makes the limit 2000 ms: a gap of 1999 gives 1 and is skipped, 2000
    // gives 2 and prints.
    if (!force && (now - previous) / 1000 <= 1) {
        return;
    }
    PrintfC("%.3f / %.3f\r", t, tEnd);
    // The text ends in a carriage return, not a newline, so a line-buffered console might not show
    // it without the flush.
    std::fflush(stdout);
    if (last != nullptr) {
        *last = static_cast<std::int32_t>(now);
    }
}

// Writes one heading line for up to three groups of columns. A group of several columns gets
// numbered names, so base "p" with np 3 gives p0, p1, p2, while a group of one keeps the bare
// name. The first group is written even when np is 0; the others are left out when their count is
// not positive.
void WriteTableHeader(std::FILE* stream, const char* p, const char* q, const char* r, int np,
                      int nq, int nr)
{
    if (stream == nullptr) {
        return;
    }
    auto group = [stream](const char* base, int n) {
        if (n > 1) {
            for (int i = 0; i < n - 1; ++i) {
                std::fprintf(stream, "%s%d\t", base, i);
            }
            std::fprintf(stream, "%s%d", base, n - 1);
        } else {
            std::fprintf(stream, "%s", base);
        }
    };
    group(p != nullptr ? p : "", np);
    if (nq > 0) {
        std::fputs("\t", stream);
        group(q != nullptr ? q : "", nq);
    }
    if (nr > 0) {
        std::fputs("\t", stream);
        group(r != nullptr ? r : "", nr);
    }
    std::fputs("\n", stream);
}

// Writes the values under the headings of WriteTableHeader, with a separate number of decimals for
// each group.
void WriteTableRow(std::FILE* stream, const double* p, const double* q, const double* r, int np,
                   int nq, int nr, int dp, int dq, int dr)
{
    if (stream == nullptr) {
        return;
    }
    auto group = [stream](const double* v, int n, int d) {
        for (int i = 0; i < n - 1; ++i) {
            FprintfC(stream, "%.*f\t", d, v[i]);
        }
        // The last value is written apart from the loop so that no tab follows it. With n of 0 it
        // takes v[0], matching the single heading written for that case, so p must have at least
        // one element.
        FprintfC(stream, "%.*f", d, v[n > 0 ? n - 1 : 0]);
    };
    if (p != nullptr) {
        group(p, np, dp);
    }
    if (nq > 0 && q != nullptr) {
        std::fputs("\t", stream);
        group(q, nq, dq);
    }
    if (nr > 0 && r != nullptr) {
        std::fputs("\t", stream);
        group(r, nr, dr);
    }
    std::fputs("\n", stream);
}

// Gives the index of the largest positive entry, the first one on a tie, or -1 when no entry is
// positive or values is null. For {0, 5, 5} the result is 1.
int IndexOfLargest(const int* values, int n)
{
    int best = -1;
    for (int i = 0; values != nullptr && i < n; ++i) {
        if (values[i] > 0 && (best < 0 || values[i] > values[best])) {
            best = i;
        }
    }
    return best;
}

// Compares the sign of each value with the one stored in signs, reports differences and returns 1
// if there was one. signs is brought up to date even without a stream, so the next call compares
// against this step.
int WriteSignChangeTrace(const double* values, double* signs, int n, std::FILE* stream,
                         unsigned step)
{
    int changed = 0;
    for (int i = 0; values != nullptr && signs != nullptr && i < n; ++i) {
        double sign = values[i] > 0.0 ? 1.0 : (values[i] < 0.0 ? -1.0 : 0.0);
        // Written as a negated equality so that a NaN in signs also counts as a change.
        if (!(sign == signs[i])) {
            if (stream != nullptr) {
                FprintfC(stream, "Event Iteration step %u: sign_zero(%d) = %g\told_sign_zf = %g\n",
                             step, i, sign, signs[i]);
            }
            changed = 1;
        }
        signs[i] = sign;
    }
    return changed;
}

// ---------------------------------------------------------------------------
// Root counters, host link and result file

int WriteRootCounterFile(const char* name, int* counts, int n, RuntimeContext* context)
{
    // Opened before counts is touched, so a failure returns -1 with the counters intact.
    std::FILE* f = name != nullptr ? std::fopen(name, "w+") : nullptr;
    if (f == nullptr) {
        char text[1200];
        std::snprintf(text, sizeof text, "The root counter file \"%s\" cannot be opened for writing.",
                      name != nullptr ? name : "");
        LogError(text, context);
        return -1;
    }
    int sum = 0;
    int switched = 0;
    for (int k = 0; k < n; ++k) {
        // Lists the counters in falling order by taking the largest and clearing it, which uses up
        // the positive entries of counts. For {0, 5, 2} it writes zero(1) with 5, then zero(2)
        // with 2, then a sum of 7 and "2 from 3 roots switched".
        const int i = IndexOfLargest(counts, n);
        if (i < 0) {
            break;
        }
        std::fprintf(f, "zero(%d)\t%d\n", i, counts[i]);
        sum += counts[i];
        ++switched;
        counts[i] = 0;
    }
    std::fprintf(f, "Sum = %d\n", sum);
    std::fprintf(f, "%d from %d roots switched\n", switched, n);
    std::fclose(f);
    return 0;
}

namespace {

// Gives null for a missing instance, missing handles or a negative k. The upper limit is not
// tested, so k must be a valid partition index.
PartitionInstance* PartitionOf(SimulationInstance* instance, int k)
{
    if (instance == nullptr || instance->handles == nullptr || k < 0) {
        return nullptr;
    }
    return instance->handles[k].ownPartition;
}

// Reads the slot that SetFmuComponent fills as a ResultFileHost. The cast checks nothing, so the
// stored pointer must really refer to such a record.
ResultFileHost* HostOf(SimulationInstance* instance)
{
    return reinterpret_cast<ResultFileHost*>(GetFmuComponent(instance));
}

// The output descriptors are expected to hold this many entries, one for each integer, real and
// string output.
int OutputColumns(const PartitionInstance* p)
{
    return p->sizes.nIntOutputs + p->sizes.nRealOutputs + p->sizes.nStringOutputs;
}

} // namespace

FmuComponent* GetFmuComponent(SimulationInstance* instance)
{
    PartitionInstance* p = PartitionOf(instance, 0);
    return p != nullptr ? p->context.host : nullptr;
}

// Stores the pointer only; nothing here copies or frees the host, and without partition 0 the call
// does nothing.
void SetFmuComponent(SimulationInstance* instance, FmuComponent* host)
{
    PartitionInstance* p = PartitionOf(instance, 0);
    if (p != nullptr) {
        p->context.host = host;
    }
}

// Creates or empties the result file and writes its header. On failure resultFile stays null,
// which makes later calls of WriteResultLine return at once.
void OpenResultFile(int k, SimulationInstance* instance)
{
    ResultFileHost* host = HostOf(instance);
    PartitionInstance* p = PartitionOf(instance, k);
    if (host == nullptr || p == nullptr) {
        return;
    }
    char name[ResultFileNameSize];
    MakeResultFileName(name, host->resultFileName, host->runIndex);
    const SimulationSettings& s = instance->settings;
    // With bit 4 of SaveMask set, the time gets just the decimals needed by the larger of the two
    // minimum steps: 0.01 and 0.001 give 2. Otherwise it gets 17.
    host->timeDigits = (s.SaveMask & 4) != 0 ? DecimalDigits(s.dtMin > s.dtProtMin ? s.dtMin : s.dtProtMin)
                                             : 17;
    host->resultFile = std::fopen(name, "w+");
    if (host->resultFile == nullptr) {
        char text[ResultFileNameSize + 64];
        std::snprintf(text, sizeof text, "The result file \"%s\" cannot be opened for writing.", name);
        LogError(text, &p->context);
        return;
    }
    WriteOutputHeader(host->resultFile, instance->outputDescriptors, OutputColumns(p), p);
}

void WriteResultLine(int k, SimulationInstance* instance)
{
    ResultFileHost* host = HostOf(instance);
    PartitionInstance* p = PartitionOf(instance, k);
    if (host == nullptr || p == nullptr || host->resultFile == nullptr) {
        return;
    }
    WriteOutputRow(host->resultFile, instance->outputDescriptors, p, OutputColumns(p),
                   host->timeDigits, 15);
}

// Clearing the handle makes a second close harmless and turns later row writes into no-ops.
void CloseResultFile(SimulationInstance* instance)
{
    ResultFileHost* host = HostOf(instance);
    if (host == nullptr) {
        return;
    }
    if (host->resultFile != nullptr) {
        std::fclose(host->resultFile);
    }
    host->resultFile = nullptr;
}

// A missing host or callback is not an error; the result is 0 in either case.
int NotifyStepCallback(SimulationInstance* instance, double time, void* context, void* extra)
{
    ResultFileHost* host = HostOf(instance);
    if (host != nullptr && host->stepCallback != nullptr) {
        host->stepCallback(context, time, context, extra);
    }
    return 0;
}

// The clock of the last print sits in the shared host, so the time limit applies across partitions
// and not to each one separately.
void ShowProgress(int k, SimulationInstance* instance)
{
    ResultFileHost* host = HostOf(instance);
    PartitionInstance* p = PartitionOf(instance, k);
    if (host == nullptr || p == nullptr) {
        return;
    }
    ProgressDisplay(&host->lastProgressClock, p->time, instance->settings.tStop, 0);
}

void WriteOutputHeader(std::FILE* stream, const OutputDescriptor* descriptors, int columns,
                       const PartitionInstance* /*partition*/)
{
    if (stream == nullptr) {
        return;
    }
    std::fputs("t [s]", stream);
    for (int i = 0; descriptors != nullptr && i < columns; ++i) {
        const OutputDescriptor& d = descriptors[i];
        std::fprintf(stream, "\t%s [%s]", d.name != nullptr ? d.name : "",
                     d.unit != nullptr ? d.unit : "");
    }
    std::fputs("\n", stream);
}

// Writes the time and then one cell per descriptor, chosen by kind: 0 integer, 1 real, 2 string.
// Cells line up with the header only while each kind is one of these and each index lies within
// its output array, since otherwise neither tab nor value is written.
void WriteOutputRow(std::FILE* stream, const OutputDescriptor* descriptors,
                    const PartitionInstance* partition, int columns, int timeDecimals,
                    int valueDecimals)
{
    if (stream == nullptr || descriptors == nullptr || partition == nullptr) {
        return;
    }
    const ValueStore& out = partition->outputs;
    const ModelSizes& n = partition->sizes;
    FprintfC(stream, "%.*f", timeDecimals, partition->time);
    for (int i = 0; i < columns; ++i) {
        const OutputDescriptor& d = descriptors[i];
        const int at = d.index;
        switch (d.kind) {
        case 0:
            if (at >= 0 && at < n.nIntOutputs) {
                std::fprintf(stream, "\t%d", out.ints[at]);
            }
            break;
        case 1:
            if (at >= 0 && at < n.nRealOutputs) {
                FprintfC(stream, "\t%.*f", valueDecimals, out.reals[at]);
            }
            break;
        case 2:
            if (at >= 0 && at < n.nStringOutputs) {
                const char* text = out.strings[at];
                std::fprintf(stream, "\t%s", text != nullptr ? text : "");
            }
            break;
        default:
            break;
        }
    }
    std::fputs("\n", stream);
}

// Compares discrete values with their pre values and returns 1 if one differs, even when stream is
// null, so it also works as a plain change test. nInt and nReal must not exceed the lengths of the
// arrays.
int WriteDiscreteChangeTrace(const PartitionInstance* partition, int nInt, int nReal,
                             std::FILE* stream, unsigned step)
{
    if (partition == nullptr) {
        return 0;
    }
    const ValueStore& z = partition->discrete;
    const ValueStore& pre = partition->pre;
    int written = 0;
    for (int i = 0; i < nInt; ++i) {
        if (z.ints[i] != pre.ints[i]) {
            if (stream != nullptr) {
                std::fprintf(stream, "Event Iteration step %u: z_int[%d] = %i\tpre_z_int = %i\n", step,
                             i, z.ints[i], pre.ints[i]);
            }
            written = 1;
        }
    }
    for (int i = 0; i < nReal; ++i) {
        if (!(z.reals[i] == pre.reals[i])) {
            if (stream != nullptr) {
                FprintfC(stream,
                             "Event Iteration step %u: z_real[%d] = %.12f\tpre_z_real = %.12f\n", step,
                             i, z.reals[i], pre.reals[i]);
            }
            written = 1;
        }
    }
    return written;
}

// ---------------------------------------------------------------------------
// Debug traces to the logger

namespace {

constexpr int TraceTextSize = 10000;

// Collects lines under one heading and sends them in pieces below 10000
// characters; a single line longer than that is cut.
class TraceCollector {
public:
    TraceCollector(PartitionInstance* partition, const char* heading)
        : partition_(partition), heading_(heading)
    {
        text_[0] = '\0';
    }

    // The format index is 2 because the hidden this pointer counts as argument 1. A line that
    // cannot be formatted is dropped.
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char line[TraceTextSize];
        va_list args;
        va_start(args, format);
        int n = VsnprintfC(line, sizeof line, format, args);
        va_end(args);
        if (n < 0) {
            return;
        }
        std::size_t len = std::strlen(line);  // cut to the buffer when longer
        // Sends the collected text first when the new line would not fit with its terminator: 9990
        // characters held plus 20 new ones exceed 9999. A line has at most 9999 characters after
        // the cut, so it fits once the buffer is empty.
        if (length_ + len > TraceTextSize - 1) {
            Send();
        }
        std::memcpy(text_ + length_, line, len + 1);
        length_ += len;
        lines_ = true;
    }

    // Passes the text on under the heading and empties the buffer. Without a logger the text is
    // discarded, so collecting can continue either way.
    void Send()
    {
        RuntimeContext* context = &partition_->context;
        if (context->logger != nullptr) {
            context->logger(nullptr, RuntimeMessageDebug, heading_, text_, context);
        }
        length_ = 0;
        text_[0] = '\0';
    }

    // Stays true after an intermediate Send, so it tells whether a line was ever added, not
    // whether text is waiting.
    bool HasLines() const { return lines_; }

private:
    PartitionInstance* partition_;
    // Kept as a pointer, so the caller's heading buffer must outlive the collector.
    const char* heading_;
    char text_[TraceTextSize];
    std::size_t length_ = 0;
    bool lines_ = false;
};

// A null switch means tracing is on; only a switch that holds 0 turns it off.
bool TraceOff(const PartitionInstance* partition, const int* traceSwitch)
{
    return partition == nullptr || (traceSwitch != nullptr && *traceSwitch == 0);
}

// Shared by the state and derivative traces, both of which have nStates entries. format must take
// a string and then a double, for the prefix and the time. The trace is sent even when values is
// null, and then has a heading with no lines.
void TraceVector(PartitionInstance* p, const char* format, const char* prefix, char* const* names,
                 const double* values)
{
    char heading[TraceTextSize];
    SnprintfC(heading, sizeof heading, format, prefix != nullptr ? prefix : "", p->time);
    TraceCollector trace(p, heading);
    for (int i = 0; values != nullptr && i < p->sizes.nStates; ++i) {
        const char* name = names != nullptr && names[i] != nullptr ? names[i] : "";
        // 17 significant digits are enough to read a double back exactly. The width lines the
        // names up in a column.
        trace.Line("%*s\t%.17g\n", p->stateNameWidth, name, values[i]);
    }
    trace.Send();
}

int SignOf(double v)
{
    return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0);
}

} // namespace

void TraceStates(PartitionInstance* partition, const int* traceSwitch, const char* prefix)
{
    if (TraceOff(partition, traceSwitch)) {
        return;
    }
    TraceVector(partition, "%sstates at time t=%.17g s:\n", prefix, partition->stateNames,
                partition->states);
}

void TraceDerivatives(PartitionInstance* partition, const int* traceSwitch, const char* prefix)
{
    if (TraceOff(partition, traceSwitch)) {
        return;
    }
    TraceVector(partition, "%sderivatives at time t=%.17g s:\n", prefix, partition->derivativeNames,
                partition->derivatives);
}

// Reports the discrete values that differ from their pre values and stays silent when none do.
// step counts from 0, while the heading shows it from 1.
void TraceDiscreteChanges(PartitionInstance* partition, const int* traceSwitch, unsigned step)
{
    if (TraceOff(partition, traceSwitch)) {
        return;
    }
    PartitionInstance* p = partition;
    char heading[200];
    SnprintfC(heading, sizeof heading,
                  "Time: %.17g s: Event Iteration step %u: A discrete variable has changed its value.",
                  p->time, step + 1);
    TraceCollector trace(p, heading);
    const ValueStore& z = p->discrete;
    const ValueStore& pre = p->pre;
    for (int i = 0; i < p->sizes.nDiscreteReals; ++i) {
        if (!(z.reals[i] == pre.reals[i])) {
            trace.Line("realData[%d]\t from %.17g to %.17g.\n", i, pre.reals[i], z.reals[i]);
        }
    }
    for (int i = 0; i < p->sizes.nDiscreteInts; ++i) {
        if (z.ints[i] != pre.ints[i]) {
            trace.Line("intData[%d]\t from %d to %d.\n", i, pre.ints[i], z.ints[i]);
        }
    }
    for (int i = 0; i < p->sizes.nDiscreteStrings; ++i) {
        // A null string is treated as an empty one, so a change between the two is not reported.
        const char* now = z.strings[i] != nullptr ? z.strings[i] : "";
        const char* before = pre.strings[i] != nullptr ? pre.strings[i] : "";
        if (std::strcmp(now, before) != 0) {
            trace.Line("strData[%d]\t from \"%s\" to \"%s\".\n", i, before, now);
        }
    }
    if (trace.HasLines()) {
        trace.Send();
    }
}

void TraceDummyDerivativePivoting(PartitionInstance* partition, const int* traceSwitch)
{
    if (TraceOff(partition, traceSwitch)) {
        return;
    }
    char heading[100];
    SnprintfC(heading, sizeof heading, "Time: %.17g s: Dummy derivative pivoting.\n",
                  partition->time);
    TraceCollector trace(partition, heading);
    // No lines are added, so the logger gets the heading with an empty text.
    trace.Send();
}

void TraceZeroCrossingSigns(PartitionInstance* partition, const int* traceSwitch, const int* flags)
{
    if (TraceOff(partition, traceSwitch)) {
        return;
    }
    PartitionInstance* p = partition;
    char heading[100];
    SnprintfC(heading, sizeof heading, "Time: %.17g s: Sign change of zerofunctions.", p->time);
    TraceCollector trace(p, heading);
    const ZeroCrossingState& zc = p->zeroCrossings;
    for (int i = 0; flags != nullptr && zc.values != nullptr && i < p->sizes.nZeroCrossings; ++i) {
        // Only a flag of exactly 1 selects a function; other nonzero values are passed over. A
        // saved value of -0.5 and a current one of 0.2 show as sign -1 -> 1.
        if (flags[i] == 1) {
            trace.Line("zero(%d) = %.17g\tpre_zero = %.17g, sign: %d -> %d\n", i, zc.values[i],
                       zc.savedValues[i], SignOf(zc.savedValues[i]), SignOf(zc.values[i]));
        }
    }
    // Sent even when no function was selected, unlike the trace of discrete changes.
    trace.Send();
}
