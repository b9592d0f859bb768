// Work of the integrator of partition 0 as text: steps, evaluations, events,
// matrix work, column groups and root-finding details.
#pragma once

#include <cstddef>

struct SimulationInstance;

// Room reserved per partition by CollectStatisticsText.
constexpr int StatisticsTextSize = 2000;

// Copies the integrator counters of partition 0 into its statistics.
void ReadIntegratorCounters(SimulationInstance* instance);
// Reads the counters, then writes the statistics text of the partition into
// text (capacity bytes, cut to fit); returns the text length.
int FormatPartitionStatistics(SimulationInstance* instance, int partition, char* text, std::size_t capacity);
// Root-finding details and the Jacobian share of right-hand-side calls.
int FormatRootStatistics(SimulationInstance* instance, int partition, char* text, std::size_t capacity);
// Newly allocated text (StatisticsTextSize bytes per partition, zeroed) with
// the statistics of partition 0; *out is NULL when the allocation fails. The
// caller frees it. Returns the text length or -1.
int CollectStatisticsText(SimulationInstance* instance, char** out);
void PrintStatistics(SimulationInstance* instance);
// The per-root event counters of partition 0 to "rootCounter.txt".
void WriteRootCounters(SimulationInstance* instance);
