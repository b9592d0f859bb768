// Stability-limit detection for BDF orders 3 and above (off unless CVodeSetStabLimDet).
#include "integrator/CVode.h"
#include "integrator/CVodeInternal.h"

void CVStabilityLimitDetect(IntegratorMemory*) {}
