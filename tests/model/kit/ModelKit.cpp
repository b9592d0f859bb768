#include "model/kit/ModelKit.h"

#include <map>
#include <mutex>

#include "driver/SimulationSettings.h"
#include "integrator/BdfPartitionSolver.h"
#include "model/GearboxModel.h"
#include "runtime/ResourceNames.h"
#include "runtime/StringAssign.h"

namespace model_kit {

namespace {

// The logger has no user argument: instances are found by their simulation.
std::mutex registryMutex;
std::map<const SimulationInstance*, ModelInstance*>& Registry() {
    static std::map<const SimulationInstance*, ModelInstance*> registry;
    return registry;
}

}  // namespace

void ModelInstance::Logger(void*, RuntimeMessageType type, const char* category, const char* message,
                           RuntimeContext* context) {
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
        std::lock_guard<std::mutex> lock(registryMutex);
        Registry()[instance_] = this;
    }
    SimulationSettings settings{};
    SetDefaultSettings(&settings);
    ApplySettings(instance_, &settings);
}

ModelInstance::~ModelInstance() {
    if (instance_ == nullptr) return;
    FreeSimulationInstance(instance_);
    std::lock_guard<std::mutex> lock(registryMutex);
    Registry().erase(instance_);
}

std::int32_t ModelInstance::Call(ModelFunction function) {
    const std::int32_t r = function(handle(), workspace());
    MemResetContext(&instance_->workspace.callMemory);
    return r;
}

std::int32_t ModelInstance::Call(ModelFunction ModelInterface::*slot) { return Call(slots().*slot); }

void ModelInstance::SetString(int k, const char* text) {
    ValueStore& s = base().locals;
    StringAssignTracked(&instance_->workspace.stringMemory, &s.strings[k], text, s.strings, s.capacities, k);
}

void ModelInstance::SetResourceDirectory(const std::string& path) {
    ::SetResourceDirectory(&base(), path.c_str());
}

std::vector<std::string> ModelInstance::StoredMessages() {
    std::vector<std::string> out;
    const RuntimeContext& c = context();
    const int n = c.messageCount;
    for (int i = 0; i < n; ++i) {
        // Oldest first: the ring ends at newestMessage.
        const int slot = ((c.newestMessage - (n - 1) + i) % MessageStoreSize + MessageStoreSize) % MessageStoreSize;
        out.push_back(std::string(c.messages[slot].kind) + ": " + c.messages[slot].text);
    }
    return out;
}

void ModelInstance::ClearStoredMessages() { ClearMessages(&context()); }

int ModelInstance::LiveObjects() {
    int n = 0;
    for (int k = 0; k < base().sizes.nExternalObjects; ++k) n += object(k) != nullptr;
    return n;
}

}  // namespace model_kit
