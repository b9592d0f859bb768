#pragma once
// FMU state snapshots: one contiguous byte image of the slave's fields, then
// the model's variables of partition 0, then the integrator, in native byte
// order. Which parts are present depends on the slave state.

#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/SimulationInstance.h"

struct CoSimulationSlave;

struct FmuState {
    std::int64_t size;
    char* buffer;
};

enum ModelStateMode : std::int32_t { StoreModelStateMode = 0, RestoreModelStateMode = 1, ModelStateSizeMode = 2 };

// One walk over the model part: writes (mode 0), reads (mode 1) or counts
// (mode 2, returns the byte count). The cursor is left behind the last byte.
std::int64_t SerializeModelState(SimulationInstance* instance, std::int32_t mode, char** cursor);
void StoreModelState(SimulationInstance* instance, char** cursor);
void RestoreModelState(SimulationInstance* instance, char** cursor);
std::int64_t GetModelStateSize(SimulationInstance* instance);

// Byte count of the slave part for n real inputs.
inline std::int64_t SlaveStateSize(std::int64_t n) { return 64 + 24 * n; }
bool SlaveStateHasModelPart(std::int32_t state);
bool SlaveStateHasIntegratorPart(std::int32_t state);

// Checks an image against the slave without changing anything: the slave
// part's lengths and state, every length, count and text of the model part,
// and the integrator part's exact size. On success `modelBytes` is the byte
// count of the model part.
// With requireStage the component must also hold everything the image
// restores (its integrator included); without, only what the model's sizes
// decide is checked (an image deserialised before the component has started).
bool CheckFmuStateImage(CoSimulationSlave* slave, const char* image, std::size_t size, bool requireStage,
                        std::size_t* modelBytes, std::string& reason);
