#pragma once
// Writers for a host that runs a simulation on its own: the tab-separated
// result file of the outputs, the progress line, tables, the root-counter
// statistics file and the event-iteration, state and derivative traces.

#include <cstdint>
#include <cstdio>

struct SimulationInstance;
struct PartitionInstance;
struct OutputDescriptor;
struct RuntimeContext;
struct FmuComponent;

// What a result-writing host puts behind the host link of an instance.
struct ResultFileHost {
    void (*stepCallback)(void* context, double time, void* context2, void* extra);
    const char* resultFileName;  // base name of the result file, or NULL
    std::FILE* resultFile;       // the result file while it is open
    std::int32_t runIndex;       // number of the run; negative for none
    std::int32_t timeDigits;     // decimals of the time column
    std::int32_t lastProgressClock;
};

// Size of the text that MakeResultFileName writes, end of text included.
constexpr int ResultFileNameSize = 260;

// Host link: the host field of partition 0's runtime context.
FmuComponent* GetFmuComponent(SimulationInstance* instance);
void SetFmuComponent(SimulationInstance* instance, FmuComponent* host);

// Result file of partition k; the host is found through the host link. A
// result file that cannot be opened is logged as an error through partition
// k's context; resultFile stays NULL and later rows are skipped.
void OpenResultFile(int k, SimulationInstance* instance);
void WriteResultLine(int k, SimulationInstance* instance);
void CloseResultFile(SimulationInstance* instance);
int NotifyStepCallback(SimulationInstance* instance, double time, void* context, void* extra);
void ShowProgress(int k, SimulationInstance* instance);

// out must hold ResultFileNameSize characters. The run number (runIndex + 1)
// goes before the extension; a negative run index means none.
void MakeResultFileName(char* out, const char* name, int runIndex);

// Number of decimal places needed to print x.
int DecimalDigits(double x);

void WriteOutputHeader(std::FILE* stream, const OutputDescriptor* descriptors, int columns,
                       const PartitionInstance* partition);
void WriteOutputRow(std::FILE* stream, const OutputDescriptor* descriptors,
                    const PartitionInstance* partition, int columns, int timeDecimals,
                    int valueDecimals);

// Prints "t / tEnd" when more than a second of processor time has passed
// since *last (or when forced) and stores the clock value in *last.
void ProgressDisplay(std::int32_t* last, double t, double tEnd, int force);

void WriteTableHeader(std::FILE* stream, const char* p, const char* q, const char* r, int np,
                      int nq, int nr);
void WriteTableRow(std::FILE* stream, const double* p, const double* q, const double* r, int np,
                   int nq, int nr, int dp, int dq, int dr);

// Index of the first strictly largest positive value; -1 when none is positive.
int IndexOfLargest(const int* values, int n);

// Writes the roots by decreasing count and consumes the counts (they are 0
// afterwards). Returns 0, or -1 when the file cannot be opened: that is
// logged as an error through the context (printed without one) and the counts
// are left as they were.
int WriteRootCounterFile(const char* name, int* counts, int n, RuntimeContext* context = nullptr);

// Event-iteration traces to a stream; each returns whether anything changed.
int WriteSignChangeTrace(const double* values, double* signs, int n, std::FILE* stream,
                         unsigned step);
int WriteDiscreteChangeTrace(const PartitionInstance* partition, int nInt, int nReal,
                             std::FILE* stream, unsigned step);

// Debug traces to the logger of the partition. A trace switch that is given
// and holds 0 turns the trace off.
void TraceStates(PartitionInstance* partition, const int* traceSwitch, const char* prefix);
void TraceDerivatives(PartitionInstance* partition, const int* traceSwitch, const char* prefix);
void TraceDiscreteChanges(PartitionInstance* partition, const int* traceSwitch, unsigned step);
void TraceDummyDerivativePivoting(PartitionInstance* partition, const int* traceSwitch);
void TraceZeroCrossingSigns(PartitionInstance* partition, const int* traceSwitch,
                            const int* flags);
