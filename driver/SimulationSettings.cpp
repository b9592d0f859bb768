/*
 * Supplies the key names and default values of the settings record; SetDefaultSettings writes
 * member by member into a caller-owned record and allocates nothing.
 */
#include "driver/SimulationSettings.h"

// The fixed array size makes an extra key a compile error, but a forgotten one only leaves a null
// pointer at the end, so SettingsKeyCount must change along with the list.
const char* const SettingsKeys[SettingsKeyCount] = {
    "tStart", "tStop", "dtMin", "dtMax", "absTol", "relTol", "dtProtMin", "saveMode",
    "mode", "minmax", "ignoreMinMax", "zeros", "traceOn", "limitdtMin", "effJac", "parJac",
    "maxStepNumberBetweenJacobianEvaluations", "maxOrder", "blockTol", "blockLinSolv",
    "threadLimit", "hysteresis", "scaleEpsilon", "adaptEpsilon", "epsilon", "maxEpsilon",
    "adaptThreshold", "adaptFactor", "assertOn", "assertTraceOn", "EventHandlingMode",
    "stopOnError",
};

void SetDefaultSettings(SimulationSettings* s)
{
    if (s == nullptr) {
        return;
    }
    s->tStart = 0.0;
    s->tStop = 1.0;
    s->dtMin = 1e-8;
    s->dtMax = 0.01;
    s->absTol = 1e-5;
    s->relTol = 1e-5;
    s->dtProtMin = 0.001;
    s->mode = 1;
    // Makes the tStop of 1.0 above count; with 0 here the stop time would be ignored.
    s->tStopDefined = 1;
    s->zeros = 1;
    s->EventHandlingMode = 0;
    s->saveMode = 1;
    s->traceOn = 1.0;
    s->limitdtMin = 0;
    s->effJac = 2;
    s->parJac = 0;
    s->maxOrder = 5;
    s->blockTol = 1e-7;
    s->blockLinSolv = 0;
    s->threadLimit = -1;
    s->ignoreMinMax = 0;
    s->minmax = 0;
    s->maxStepNumberBetweenJacobianEvaluations = 50;
    s->hysteresis = 1;
    s->scaleEpsilon = 1;
    s->adaptEpsilon = 1;
    s->epsilon = 1e-10;
    s->maxEpsilon = 1e-4;
    s->adaptThreshold = 5;
    s->adaptFactor = 10;
    s->assertOn = 1;
    s->assertTraceOn = 0;
    s->stopOnError = 0;
}
