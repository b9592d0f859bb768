#pragma once
// Small helpers shared by the continuation and its corrector.

#include <cstdio>

#include "driver/SimulationInstance.h"
#include "nonlinear/Homotopy.h"
#include "runtime/RuntimeContext.h"
#include "platform/CLocale.h"

namespace gb::homotopy {

constexpr double kEpsilon = 2.220446049250313e-16;
constexpr double kTwoPow52 = 4503599627370496.0;

inline double* Variables(PartitionInstance* p, HomotopyWorkspace* h) { return p->iterationReals + h->index; }
inline std::int32_t Count(const HomotopyWorkspace* h) { return static_cast<std::int32_t>(h->n); }
inline double Lambda(PartitionInstance* p, HomotopyWorkspace* h) { return Variables(p, h)[0]; }

inline bool BoundsActive(const ModelWorkspace* w) {
  return w->variableBounds != nullptr && w->variableBounds->anyBounds != 0;
}

template <typename... Args>
void StoreFormatted(PartitionInstance* p, const char* format, Args... args) {
  char text[1024];
  SnprintfC(text, sizeof text, format, args...);
  StoreWarning(text, &p->context);
}

inline void StoreText(PartitionInstance* p, const char* text) { StoreWarning(text, &p->context); }

constexpr const char* kZeroTangent =
    "The computed tangent vector of the embedding path has zero length at parameter value %e.";
constexpr const char* kTangentFails = "Error: Tangent computation fails for lambdaHomotopy=%-.17g.\n";

// Evaluates the system at the current point, then its tangent and the angle to
// the previous tangent; false when the tangent cannot be had (reported).
inline bool TangentAtCurrentPoint(PartitionInstance* p, ModelWorkspace* w, HomotopyWorkspace* h, HomotopySettings* s,
                                  ModelInterface* mi) {
  EvaluateHomotopySystem(p, w, h, mi);
  if (ComputeTangent(p, w, h, s, mi) != 0) {
    StoreFormatted(p, kTangentFails, Lambda(p, h));
    return false;
  }
  CalcAngleTangents(h, s);
  return true;
}

}  // namespace gb::homotopy
