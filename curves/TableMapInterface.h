#pragma once
// What generated model code calls for a table block with two or three axes: the
// value, first and second time derivatives by the chain rule (one partial
// evaluation per term that does not vanish) and the breakpoint accessors.

#include <cstdint>

#include "curves/TableMapEvaluation.h"

double TableMapValue2DEntry(const TableMap* table, TableMapState* const* stateRef, RuntimeContext* context,
                            double* eventOutput, double u, double v);
double TableMapTimeDerivative2D(const TableMap* table, TableMapState* const* stateRef, RuntimeContext* context,
                                double* eventOutput, double u, double v, double du, double dv);
double TableMapSecondTimeDerivative2D(const TableMap* table, TableMapState* const* stateRef, RuntimeContext* context,
                                      double* eventOutput, double u, double v, double du, double dv, double ddu,
                                      double ddv);
double TableMapTimeDerivative3D(const TableMap* table, TableMapState* const* stateRef, RuntimeContext* context,
                                double* eventOutput, double u, double v, double w, double du, double dv, double dw);
double TableMapSecondTimeDerivative3D(const TableMap* table, TableMapState* const* stateRef, RuntimeContext* context,
                                      double* eventOutput, double u, double v, double w, double du, double dv,
                                      double dw, double ddu, double ddv, double ddw);

double TableMapFirstAbscissa(const TableMap* table, std::int32_t axis);
double TableMapLastAbscissa(const TableMap* table, std::int32_t axis);
std::int32_t TableMapAxisSize(const TableMap* table, std::int32_t axis);
double TableMapAbscissa(const TableMap* table, std::int32_t axis, std::int32_t k);
