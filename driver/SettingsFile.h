#pragma once
// Readers for a "key = value" settings file and for line-oriented numeric
// text files.

#include <cstddef>
#include <cstdio>

#include "driver/SimulationSettings.h"

// Reads every "key = value" line of the stream into the record. Returns the
// number of recognised lines; 0 when either argument is NULL or the stream is
// empty or cannot be measured.
int ReadSettingsFile(std::FILE* stream, SimulationSettings* settings);

// Reads one line into *buffer (growing it with realloc, doubling *capacity)
// and replaces its line feed by the end of text. Returns 0 for a line, -1 at
// the end of the stream, 1 when the buffer cannot be grown (it keeps what was
// read). *buffer may be NULL with *capacity 0.
int ReadLine(char** buffer, std::size_t* capacity, std::FILE* stream);

// Finds the next line that holds numbers and hands them to the caller in a
// malloc'ed array (*values, caller frees). Returns how many; 0 at the end of
// the stream or at a line beginning with "//", which also sets *comment.
int ReadNumberLine(char** buffer, std::size_t* capacity, std::FILE* stream, double** values,
                   int* comment);

// Counts, from the current position, the comment lines ("//") and the lines
// whose first token is a number; the stream position is restored.
int CountDataLines(std::FILE* stream);

// Parses a decimal number at text (leading blanks skipped, as "%lg" does)
// independently of the process locale. Returns the end of the number, or
// NULL when none can be read.
const char* ParseDecimalNumber(const char* text, double* value);
