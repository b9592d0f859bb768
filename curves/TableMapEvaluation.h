#pragma once
// Values and partial derivatives of tables with one, two and three axes. Every
// evaluation prepares all its axes (mapping, interval, indicator) first, then
// interpolates along the first axis on the lines, between lines along the second
// and between slabs along the third.

#include <cstdint>

#include "curves/TableMapAxes.h"

// eventOutput: three doubles (one indicator per axis) or none. Flags are true when
// not 0.
double TableMapValue1D(double u, const TableMap* table, TableMapState* const* stateRef, double* eventOutput,
                       RuntimeContext* context);
double TableMapValue2D(double u, double v, const TableMap* table, TableMapState* const* stateRef, double* eventOutput,
                       RuntimeContext* context);
double TableMapValue3D(const TableMap* table, TableMapState* const* stateRef, RuntimeContext* context,
                       double* eventOutput, double u, double v, double w);
double TableMapPartials2D(const TableMap* table, TableMapState* const* stateRef, RuntimeContext* context,
                          double* eventOutput, double u, double v, std::int16_t withRespectToU,
                          std::int16_t withRespectToV);
double TableMapSecondPartials2D(const TableMap* table, TableMapState* const* stateRef, RuntimeContext* context,
                                double* eventOutput, double u, double v, std::int16_t a, std::int16_t b);
double TableMapPartials3D(const TableMap* table, TableMapState* const* stateRef, RuntimeContext* context,
                          double* eventOutput, double u, double v, double w, std::int16_t withRespectToU,
                          std::int16_t withRespectToV, std::int16_t withRespectToW);
double TableMapSecondPartials3D(const TableMap* table, TableMapState* const* stateRef, RuntimeContext* context,
                                double* eventOutput, double u, double v, double w, std::int16_t a, std::int16_t b,
                                std::int16_t c);
