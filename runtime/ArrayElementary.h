// Modelica's elementary functions applied to arrays element by element.
#pragma once

#include "runtime/Array.h"

enum ScalarFuncCode : int32_t {
  ScalarFuncFabs = 1,
  ScalarFuncAbs = 2,
  ScalarFuncSign = 3,
  ScalarFuncSin = 4,
  ScalarFuncCos = 5,
  ScalarFuncTan = 6,
  ScalarFuncAsin = 7,
  ScalarFuncAcos = 8,
  ScalarFuncAtan = 9,
  ScalarFuncSinh = 10,
  ScalarFuncCosh = 11,
  ScalarFuncTanh = 12,
  ScalarFuncExp = 13,  // capped at 1e100
  ScalarFuncLog = 14,
  ScalarFuncLog10 = 15,
  ScalarFuncSqrt = 16,
  ScalarFuncInteger = 17,  // floor, integer result
  ScalarFuncCeil = 18,
};

MOX_Array ApplyScalarFuncOnArray(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& source, int32_t code);
