/*
 * Puts a real model instance behind direct calls for tests and predicts what its look-ups should
 * return. The closed forms turn a file and table name into numbers and evaluate the generated data
 * set's formulas without touching an instance. An instance is created through the driver, entered
 * in a registry so that logger callbacks find their owner, and given default settings. Table
 * objects then need a resource directory set first, because their file names are resolved against
 * it while they are built. The registry is shared by all instances and is touched only under its
 * mutex.
 */
#include "model/kit/ModelKit.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

#include "driver/SimulationSettings.h"
#include "integrator/BdfPartitionSolver.h"
#include "model/GearboxModel.h"
#include "runtime/ResourceNames.h"
#include "runtime/StringAssign.h"
#include "tools/resources/ResourceProfiles.h"

namespace model_kit {

namespace {

// The logger has no user argument: instances are found by their simulation.
std::mutex registryMutex;
// The map lives inside the function, so it is constructed on first use. Callers must already hold
// registryMutex, since nothing is locked here.
std::map<const SimulationInstance*, ModelInstance*>& Registry() {
    static std::map<const SimulationInstance*, ModelInstance*> registry;
    return registry;
}

}  // namespace

// Every value other than Affine and Plausible ends at the distinct set, so a new profile needs its
// own branch.
std::string ProfileDirectory(Profile profile) {
    const char* name = profile == Profile::Affine ? "/affine" : profile == Profile::Plausible ? "/plausible" : "/distinct";
    return std::string(GEARBOX_RESOURCE_SETS_DIR) + name;
}

namespace {

struct FileTable {
    int f, k;
};

// Both numbers count from 1, and 0 means the name is unknown. Throwing here keeps a misspelt table
// name from yielding a plausible but wrong expected value.
FileTable Identify(const char* file, const char* table) {
    const FileTable t{resources::FilePosition(file), resources::AffineTableNumber(table)};
    if (t.f == 0 || t.k == 0) throw std::invalid_argument(std::string("no table ") + table + " in " + file);
    return t;
}

}  // namespace

double Distinct2D(const char* file, const char* table, double u1, double u2) {
    const FileTable t = Identify(file, table);
    return resources::Distinct2D(t.f, t.k, u1, u2);
}

double DistinctHeld2D(const char* file, const char* table, double u1, double u2) {
    const FileTable t = Identify(file, table);
    const std::vector<double> a = resources::DistinctAxis1(t.f, t.k), b = resources::DistinctAxis2(t.f, t.k);
    return resources::Distinct2D(t.f, t.k, std::clamp(u1, a.front(), a.back()), std::clamp(u2, b.front(), b.back()));
}

double Distinct1D(const char* file, const char* table, double u) {
    const FileTable t = Identify(file, table);
    return resources::Distinct1D(t.f, t.k, u);
}

// A viscosity equal to a breakpoint belongs to the interval that starts there, so its weight is 0
// and the result is exactly that layer. For example 1.42e-05 gives i = 1 and w = 0.36 / 0.72 =
// 0.5, halfway between tab2 and tab3.
double DistinctViscosityStack(const char* file, double u1, double u2, double viscosity) {
    const double breakpoints[5] = {8.5e-06, 1.06e-05, 1.78e-05, 3.4e-05, 7.81e-05};
    const char* layers[5] = {"tab1", "tab2", "tab3", "tab4", "tab5"};
    if (viscosity < breakpoints[0]) return Distinct2D(file, layers[0], u1, u2);
    if (viscosity >= breakpoints[4]) return Distinct2D(file, layers[4], u1, u2);
    // The early returns leave a viscosity below the last breakpoint, so i stops at 3 at the latest
    // and i + 1 stays inside the arrays.
    int i = 0;
    while (viscosity >= breakpoints[i + 1]) ++i;
    const double w = (viscosity - breakpoints[i]) / (breakpoints[i + 1] - breakpoints[i]);
    const double lo = Distinct2D(file, layers[i], u1, u2), hi = Distinct2D(file, layers[i + 1], u1, u2);
    return lo + w * (hi - lo);
}

DistinctAxes DistinctAxesOf(const char* file, const char* table) {
    const FileTable t = Identify(file, table);
    DistinctAxes axes{resources::DistinctAxis1(t.f, t.k), resources::DistinctAxis2(t.f, t.k)};
    // The dimension is taken from the file's first table and applied to whichever table was asked
    // for, which relies on a file not mixing 1-D and 2-D tables.
    for (const gearbox::ResourceFile& r : gearbox::ResourceFiles)
        if (std::string(r.fileName) == file && r.tables[0].dimension == 1) axes.u2.clear();
    return axes;
}

void ModelInstance::Logger(void*, RuntimeMessageType type, const char* category, const char* message,
                           RuntimeContext* context) {
    // Messages from an instance that is not registered, such as those logged while it is still
    // being created, are dropped. Null texts are stored as empty strings.
    std::lock_guard<std::mutex> lock(registryMutex);
    if (context == nullptr) return;
    auto it = Registry().find(context->instance);
    if (it == Registry().end()) return;
    it->second->log_.push_back({static_cast<std::int32_t>(type), category ? category : "", message ? message : ""});
}

ModelInstance::ModelInstance() {
    instance_ = CreateSimulationInstanceForModel(gearbox::GearboxModelEntryPoints(), nullptr, 0, nullptr, Logger,
                                                 CreateBdfSolver, nullptr);
    if (instance_ == nullptr) return;
    {
        // The lock ends with this block, before the settings are applied: the logger takes the
        // same non-recursive mutex, so a message from ApplySettings would otherwise deadlock.
        // Registering first also lets such a message reach log_.
        std::lock_guard<std::mutex> lock(registryMutex);
        Registry()[instance_] = this;
    }
    SimulationSettings settings{};
    SetDefaultSettings(&settings);
    ApplySettings(instance_, &settings);
}

ModelInstance::~ModelInstance() {
    if (instance_ == nullptr) return;
    // Freed while still registered and without the lock, so that messages logged during the
    // release can be recorded. The pointer serves afterwards only as the key to erase.
    FreeSimulationInstance(instance_);
    std::lock_guard<std::mutex> lock(registryMutex);
    Registry().erase(instance_);
}

std::int32_t ModelInstance::Call(ModelFunction function) {
    const std::int32_t r = function(handle(), workspace());
    // The reset runs whether or not the call failed, so call memory does not carry over into the
    // next call.
    MemResetContext(&instance_->workspace.callMemory);
    return r;
}

std::int32_t ModelInstance::Call(ModelFunction ModelInterface::*slot) { return Call(slots().*slot); }

void ModelInstance::SetString(int k, const char* text) {
    ValueStore& s = base().locals;
    StringAssignTracked(&instance_->workspace.stringMemory, &s.strings[k], text, s.strings, s.capacities, k);
}

// An empty path stays empty, because adding a separator would turn it into the root directory.
void ModelInstance::SetResourceDirectory(const std::string& path) {
    // The directory ends in a separator, as the FMI layer hands it over.
    const std::string directory = path.empty() || path.back() == '/' ? path : path + "/";
    ::SetResourceDirectory(&base(), directory.c_str());
}

std::vector<std::string> ModelInstance::StoredMessages() {
    std::vector<std::string> out;
    const RuntimeContext& c = context();
    const int n = c.messageCount;
    // The remainder of a negative number is negative in C++, hence the added size and second
    // remainder. With three messages and the newest in slot 1, the slots visited are
    // MessageStoreSize - 1, 0 and 1.
    for (int i = 0; i < n; ++i) {
        // Oldest first: the ring ends at newestMessage.
        const int slot = ((c.newestMessage - (n - 1) + i) % MessageStoreSize + MessageStoreSize) % MessageStoreSize;
        out.push_back(std::string(c.messages[slot].kind) + ": " + c.messages[slot].text);
    }
    return out;
}

// The array headers point into this object's own members, which is why it cannot be copied and
// must outlive the calls that use it.
FileTableArguments::FileTableArguments() {
    empty.nDims = 2;
    empty.dims = emptyDims;
    empty.valueType = ArrayTypeReal;
    column.nDims = 1;
    column.dims = columnDims;
    column.intValues = columnValues;
    column.valueType = ArrayTypeInt;
    column.capacity = 1;
}

void ModelInstance::ClearStoredMessages() { ClearMessages(&context()); }

// Slots are overwritten without destroying what they hold, so this expects an instance whose table
// slots are still empty.
std::int32_t ModelInstance::BuildTableObjects() {
    PartitionHandle* h = handle();
    ModelWorkspace* w = workspace();
    return gearbox::RunFramed(h, gearbox::FrameMode::Masked, [&] {
        FileTableArguments arguments;
        MOX_Array& empty = arguments.empty;
        MOX_Array& column = arguments.column;
        std::int32_t signDims[2] = {5, 2};
        for (const gearbox::TableObject& o : gearbox::TableObjects) {
            if (o.fileName == nullptr) {
                // Read as five rows of abscissa and value, the matrix falls from 1 at -band
                // through 0 at 0 to -1 at band and is flat out to -1 and 1. Only matrix array 4
                // uses the wider band.
                const double band = o.matrixArray == 4 ? 0.2 : 0.1;
                double signValues[10] = {-1.0, 1.0, -band, 1.0, 0.0, 0.0, band, -1.0, 1.0, -1.0};
                MOX_Array sign{};
                sign.nDims = 2;
                sign.dims = signDims;
                sign.realValues = signValues;
                sign.valueType = ArrayTypeReal;
                sign.capacity = 10;
                object(o.slot) = gearbox::CreateTable1D(h, w, "NoName", "NoName", &sign, &column, 1, 2, 0);
            } else {
                const std::string uri = std::string("fmu://resources/") + o.fileName;
                const char* file = ResolveResourceUri(&base(), w, uri.c_str());
                const MOX_int extrapolation = o.family == gearbox::TableFamily::NamedTablePair2D ? 1 : 2;
                if (o.dimension == 1)
                    object(o.slot) = gearbox::CreateTable1D(h, w, o.tableName, file, &empty, &column, 1, extrapolation, 1);
                else
                    object(o.slot) = gearbox::CreateTable2D(h, w, o.tableName, file, &empty, 1, extrapolation, 1);
            }
            // Comes after the object is built, so temporaries taken while resolving the path last
            // through the construction, yet do not pile up over all the tables.
            MemResetContext(&w->statementMemory);
        }
    });
}

// The slot must hold a 1-D object, since its content is destroyed as one before the new table is
// read.
std::int32_t ModelInstance::ReplaceTable1D(int slot, const char* file, const char* table) {
    PartitionHandle* h = handle();
    ModelWorkspace* w = workspace();
    return gearbox::RunFramed(h, gearbox::FrameMode::Masked, [&] {
        gearbox::DestroyTable1D(h, w, gearbox::Table1DAt(w, slot));
        FileTableArguments arguments;
        const std::string uri = std::string("fmu://resources/") + file;
        const char* path = ResolveResourceUri(&base(), w, uri.c_str());
        object(slot) = gearbox::CreateTable1D(h, w, table, path, &arguments.empty, &arguments.column, 1, 2, 1);
        MemResetContext(&w->statementMemory);
    });
}

// Extrapolation is 2 whatever the slot had before, so replacing a NamedTablePair2D table, which
// BuildTableObjects creates with 1, changes that setting as well as the data.
std::int32_t ModelInstance::ReplaceTable2D(int slot, const char* file, const char* table) {
    PartitionHandle* h = handle();
    ModelWorkspace* w = workspace();
    return gearbox::RunFramed(h, gearbox::FrameMode::Masked, [&] {
        gearbox::DestroyTable2D(h, w, gearbox::Table2DAt(w, slot));
        FileTableArguments arguments;
        const std::string uri = std::string("fmu://resources/") + file;
        const char* path = ResolveResourceUri(&base(), w, uri.c_str());
        object(slot) = gearbox::CreateTable2D(h, w, table, path, &arguments.empty, 1, 2, 1);
        MemResetContext(&w->statementMemory);
    });
}

int ModelInstance::LiveObjects() {
    int n = 0;
    for (int k = 0; k < base().sizes.nExternalObjects; ++k) n += object(k) != nullptr;
    return n;
}

}  // namespace model_kit
