// Time tables: one-dimensional tables over time with a start time, a time
// shift, jumps at repeated time points, periodic repetition and time events.
#pragma once

#include <cstdint>

#include "tables/SharedTableCache.h"
#include "tables/SplineCoefficients.h"
#include "tables/TableTypes.h"

// First and last row (0-based) of a stretch between two events.
struct TimeEventInterval {
    uint64_t first;
    uint64_t last;
};

// A plain struct of raw pointers without a destructor: assigning one to another copies only the
// pointers, so both would refer to the same arrays, and deleting one releases nothing the pointers
// refer to. Pass it by pointer, as the functions below do.
struct InterpolationTimeTable {
    SharedTableKey* key;
    double* data;
    // Unsigned, so rowCount - 1 wraps to a huge value when the table has no rows; test for zero
    // before subtracting or counting down.
    uint64_t rowCount;
    uint64_t colCount;
    uint64_t last;
    int32_t smoothness;
    int32_t extrapolation;
    int32_t source;
    int32_t timeEventKind;
    int32_t* columns;
    uint64_t nColumns;
    double startTime;
    double timeShift;
    Spline1D* spline;
    uint64_t eventCount;
    double nextEvent;
    double lastTime;
    uint64_t nIntervals;
    uint64_t currentInterval;
    double periodOffset;
    TimeEventInterval* intervals;
};

InterpolationTimeTable* TimeTableInit(const char* fileName, const char* tableName, const double* table,
                                      uint64_t rowCount, uint64_t colCount, double startTime, const int32_t* columns,
                                      uint64_t nColumns, int32_t smoothness, int32_t extrapolation, double timeShift,
                                      int32_t timeEventKind, int32_t verbose);
// Takes tableName before fileName, the reverse of TimeTableInit. Both are const char*, so the
// compiler accepts swapped arguments without a word. There is no parameter here for the time
// shift, the time event kind or verbose.
InterpolationTimeTable* TimeTableInitCompat(const char* tableName, const char* fileName, const double* table,
                                            uint64_t rowCount, uint64_t colCount, double startTime,
                                            const int32_t* columns, uint64_t nColumns, int32_t smoothness,
                                            int32_t extrapolation);
void TimeTableClose(InterpolationTimeTable* table);
// The table is not const here, unlike in TimeTableGetMinTime and TimeTableGetMaxTime, so a lookup
// may change the struct; don't treat it as a pure read when sharing one table.
double TimeTableGetValue(InterpolationTimeTable* table, int32_t column, double t, double nextEventTime,
                         double previousEventTime);
double TimeTableGetDerivative(InterpolationTimeTable* table, int32_t column, double t, double nextEventTime,
                              double previousEventTime, double timeRate);
double TimeTableGetMinTime(const InterpolationTimeTable* table);
double TimeTableGetMaxTime(const InterpolationTimeTable* table);
double TimeTableNextEvent(InterpolationTimeTable* table, double t);
double TimeTableRead(InterpolationTimeTable* table, int32_t reread, int32_t verbose);
int32_t TimeTableCheck(InterpolationTimeTable* table, const char* tableName, int32_t closeOnError);
int TimeEventEqual(double a, double b);
