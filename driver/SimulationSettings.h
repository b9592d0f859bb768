#pragma once
// Experiment and solver options of one simulation. A plain record copied by
// value: the slave keeps one, the simulation instance keeps its own copy.

#include <cstdint>

struct SimulationSettings {
    double tStart;                 // start time and first communication point
    double tStop;                  // stop time, used only while tStopDefined is set
    double dtMin;                  // minimum step size and resolution of exact time
    double dtMax;                  // maximum step size of the integrator
    double absTol;                 // absolute tolerance
    double relTol;                 // relative tolerance
    double dtProtMin;              // interval of equidistant output
    std::int32_t mode;             // 1 BDF with Newton iteration, else Adams with functional iteration
    std::uint8_t tStopDefined;     // no key; 0: the integrator is not stopped at tStop
    std::int32_t zeros;            // 1 enables root finding for state events
    std::int32_t EventHandlingMode;// 1 locates events by stepping back with interpolation
    std::int32_t saveMode;         // output saving mode
    std::int32_t SaveMask;         // no key; 2 << saveMode in the instance's copy
    double traceOn;                // trace switch, kept as a number
    std::uint8_t limitdtMin;       // dtMin is also the integrator's minimum step
    std::int32_t effJac;           // 0 dense, 1 dense with column groups, 2 sparse elimination code
    std::uint8_t parJac;           // parallel Jacobian request (answered with a warning)
    std::int32_t maxOrder;         // highest order of the integration method
    double blockTol;               // tolerance of implicit equation blocks
    std::int32_t blockLinSolv;     // linear solver choice of equation blocks
    std::int32_t threadLimit;      // limit of worker threads (none are started)
    std::uint8_t ignoreMinMax;     // state minimum and maximum lists neither built nor checked
    std::uint8_t minmax;           // kept
    std::int32_t maxStepNumberBetweenJacobianEvaluations;
    std::uint8_t hysteresis;       // zero-crossing hysteresis on
    std::uint8_t scaleEpsilon;     // scale the hysteresis epsilon by the operands
    std::uint8_t adaptEpsilon;     // kept
    double epsilon;                // hysteresis epsilon
    double maxEpsilon;             // kept
    std::int8_t adaptThreshold;    // crossings before the epsilon grows
    std::int8_t adaptFactor;       // growth factor of the epsilon
    std::uint8_t assertOn;         // asserts active
    std::uint8_t assertTraceOn;    // trace of asserts
    std::uint8_t stopOnError;      // kept
};

// Keys of the settings file, in the order in which a key is compared with them
// (letter case is ignored). tStopDefined and SaveMask have no key.
constexpr int SettingsKeyCount = 32;
extern const char* const SettingsKeys[SettingsKeyCount];

// Writes every default into the record; SaveMask is left as it is.
void SetDefaultSettings(SimulationSettings* settings);
