#pragma once
// Test kit of the gearbox model: an instance of the real model built through
// the driver (with the BDF partition solver), direct calls of any slot, and
// reads and writes of any variable, string and table slot by the model's own
// numbering.

#include <cstdint>
#include <string>
#include <vector>

#include "driver/ModelInterface.h"
#include "driver/SimulationInstance.h"
#include "runtime/Array.h"

namespace model_kit {

// The matrix and column arguments the model hands to a table read from a
// file: an empty 0 x 2 real matrix and the one column {2}.
struct FileTableArguments {
    std::int32_t emptyDims[2] = {0, 2};
    std::int32_t columnDims[1] = {1};
    MOX_int columnValues[1] = {2};
    MOX_Array empty{};
    MOX_Array column{};
    FileTableArguments();
    FileTableArguments(const FileTableArguments&) = delete;
    FileTableArguments& operator=(const FileTableArguments&) = delete;
};

// The table data sets of the build (tools/resources).
enum class Profile { Affine, Plausible, Distinct };
std::string ProfileDirectory(Profile profile);

// Closed forms of the distinct set, by file and table name ("G4K.txt",
// "tab2"): f is the file's position in the byte order of the 72 names, k the
// table's number; 2-D tables 10 f + k + 0.5 u1 + 0.25 u2, 1-D tables
// (10 f + k) / 1000 + 0.5 u, on axes of their own (DistinctAxes).
double Distinct2D(const char* file, const char* table, double u1, double u2);
// The same table built with held extrapolation: each input clamped to its axis.
double DistinctHeld2D(const char* file, const char* table, double u1, double u2);
double Distinct1D(const char* file, const char* table, double u);
// A viscosity stack of the distinct set ("tab1" to "tab5" of one file) at
// (u1, u2): layer 1 below the first breakpoint, layer 5 from the last one on,
// the layers interpolated linearly over the breakpoints in between.
double DistinctViscosityStack(const char* file, double u1, double u2, double viscosity);
struct DistinctAxes {
    std::vector<double> u1, u2;  // u2 empty for a 1-D table
};
DistinctAxes DistinctAxesOf(const char* file, const char* table);

// One message the instance logged.
struct Logged {
    std::int32_t type;
    std::string category;
    std::string text;
};

class ModelInstance {
public:
    ModelInstance();
    ~ModelInstance();
    ModelInstance(const ModelInstance&) = delete;
    ModelInstance& operator=(const ModelInstance&) = delete;

    SimulationInstance* instance() { return instance_; }
    PartitionHandle* handle() { return &instance_->handles[0]; }
    ModelWorkspace* workspace() { return &instance_->workspace; }
    PartitionInstance& base() { return *instance_->handles[0].basePartition; }
    RuntimeContext& context() { return base().context; }
    ModelInterface& slots() { return instance_->modelInterfaces[0]; }

    // Calls a slot with the instance's handle and workspace and, as the driver
    // does after every model call, resets the call memory.
    std::int32_t Call(ModelFunction ModelInterface::*slot);
    std::int32_t Call(ModelFunction function);

    double& u(int k) { return base().inputs.reals[k]; }
    double& x(int k) { return base().states[k]; }
    double& der(int k) { return base().derivatives[k]; }
    double& v(int k) { return base().locals.reals[k]; }
    std::int32_t& iv(int k) { return base().locals.ints[k]; }
    double& d(int k) { return base().discrete.reals[k]; }
    std::int32_t& di(int k) { return base().discrete.ints[k]; }
    double& y(int k) { return base().outputs.reals[k]; }
    MOX_Array& A(int k) { return base().arrayVariables[k]; }
    void*& object(int slot) { return instance_->workspace.externalObjects[slot]; }
    const char* s(int k) { return base().locals.strings[k]; }
    std::uint64_t sCapacity(int k) { return base().locals.capacities[k]; }
    // Writes a string variable the way the model's stores do (string memory).
    void SetString(int k, const char* text);

    // Asserts switched on and active, as in a prepared partition's evaluations
    // (true), or inactive, as in output evaluations (false).
    void SetAssertsActive(bool active) {
        context().assertOn = 1;
        context().assertsActive = active ? 1 : 0;
    }

    // Resource directory of the table files (the unit's resources/ folder).
    void SetResourceDirectory(const std::string& path);
    void LoadProfile(Profile profile) { SetResourceDirectory(ProfileDirectory(profile)); }

    // Builds all 268 table objects into their slots as the model's
    // initialisation does (file tables from the resource directory, inline
    // sign tables from their matrices), inside a frame with masked traps.
    // Returns 0, or 1 with the reason in the stored messages.
    std::int32_t BuildTableObjects();
    // Replaces the table object in a slot by one read from another file and
    // table of the loaded profile (column 2, held, linear): 0 on success.
    std::int32_t ReplaceTable1D(int slot, const char* file, const char* table);
    std::int32_t ReplaceTable2D(int slot, const char* file, const char* table);

    // The stacks' breakpoints over viscosity (A[7]) and voltage (A[30]), as
    // the initialisation leaves them, for calling the equations directly.
    void SetStackBreakpoints() {
        const double viscosities[5] = {8.5e-06, 1.06e-05, 1.78e-05, 3.4e-05, 7.81e-05};
        const std::int32_t voltages[5] = {100, 300, 350, 400, 600};
        A(7).dims[0] = 5;
        A(30).dims[0] = 5;
        for (int k = 0; k < 5; ++k) {
            A(7).realValues[k] = viscosities[k];
            A(30).intValues[k] = voltages[k];
        }
    }

    // The stored messages of the base context, oldest first, as "Kind: text".
    std::vector<std::string> StoredMessages();
    void ClearStoredMessages();
    // What the instance logged through its logger.
    const std::vector<Logged>& log() const { return log_; }

    // Objects in non-null slots.
    int LiveObjects();

private:
    static void Logger(void* reserved, RuntimeMessageType type, const char* category, const char* message,
                       RuntimeContext* context);
    SimulationInstance* instance_ = nullptr;
    std::vector<Logged> log_;
};

}  // namespace model_kit
