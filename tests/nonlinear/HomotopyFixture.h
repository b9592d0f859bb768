#pragma once
// A tiny model with a homotopy parameter for the continuation tests: the
// iteration reals are (lambdaHomotopy, x...), the model writes its residuals
// through the workspace link, may keep zero-crossing values and one discrete
// real, and records what it saw at every call.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/ModelInterface.h"
#include "driver/SimulationInstance.h"
#include "nonlinear/Homotopy.h"
#include "runtime/MemoryPool.h"

namespace nltest {

struct HomotopyFixture;

struct ModelView {
  HomotopyFixture& fixture;
  PartitionInstance& partition;
  ModelWorkspace& workspace;
  double lambda() const { return partition.iterationReals[0]; }
  double& x(int i) { return partition.iterationReals[1 + i]; }
  int phase() const { return partition.context.homotopyPhase; }
  int eventMode() const { return partition.context.eventMode; }
  double* residuals() const { return workspace.residuals; }
};

using ModelBody = std::function<int(ModelView&)>;

struct Visit {
  int phase, eventMode;
  double lambda;
};

struct HomotopyFixture {
  std::unique_ptr<PartitionInstance> partition{new PartitionInstance{}};
  std::unique_ptr<ModelWorkspace> workspace{new ModelWorkspace{}};
  std::vector<ModelInterface> interfaces = std::vector<ModelInterface>(1);
  std::vector<double> reals, zeroCrossings, discrete, pre;
  HomotopyWorkspace homotopy{};
  HomotopySettings settings{};
  ModelBody body;
  std::vector<Visit> visits;
  bool initialised = false;

  // n homotopy variables (lambda first), m residuals, z zero crossings.
  HomotopyFixture(int n, int m, int z, ModelBody model) : reals(n, 0.0), zeroCrossings(z, 0.0), discrete(1, 0.0),
                                                          pre(1, 0.0), body(std::move(model)) {
    PartitionInstance& p = *partition;
    ClearMessages(&p.context);
    p.iterationReals = reals.data();
    p.sizes.nIterationReals = n;
    p.sizes.nHomotopySavedReals = n;
    p.sizes.nHomotopyResiduals = m;
    p.sizes.homotopyParameterIndex = 0;
    p.sizes.nZeroCrossings = z;
    p.sizes.nPartitions = 1;
    p.sizes.nDiscreteReals = 1;
    p.discrete.reals = discrete.data();
    p.pre.reals = pre.data();
    p.zeroCrossings.values = zeroCrossings.empty() ? nullptr : zeroCrossings.data();
    MemInitContext(&workspace->callMemory, nullptr, nullptr);
    interfaces[0].ComputeConsistentInitialValues = &Entry;
  }
  ~HomotopyFixture() {
    if (initialised) FreeHomotopy(workspace.get(), &homotopy);
    MemFreeContext(&workspace->callMemory);
  }

  std::int32_t Init(double tol = 1e-10) {
    initialised = true;
    return InitHomotopy(partition.get(), workspace.get(), &homotopy, &settings, 0, static_cast<int>(reals.size()),
                        partition->sizes.nHomotopyResiduals, tol, tol);
  }
  // As the driver does: the point before the plain computation, then the continuation.
  std::int32_t Continue() {
    std::copy(reals.begin(), reals.end(), homotopy.savedReals);
    return HomotopyInitialization(partition.get(), workspace.get(), &homotopy, &settings, interfaces.data());
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    const RuntimeContext& c = partition->context;
    for (int k = c.messageCount - 1; k >= 0; --k) {
      const int slot = ((c.newestMessage - k) % MessageStoreSize + MessageStoreSize) % MessageStoreSize;
      out.emplace_back(c.messages[slot].text);
    }
    return out;
  }

  static HomotopyFixture*& Current() {
    static HomotopyFixture* current = nullptr;
    return current;
  }
  static std::int32_t Entry(PartitionHandle* handle, ModelWorkspace* workspace) {
    HomotopyFixture& f = *Current();
    ModelView view{f, *handle->basePartition, *workspace};
    f.visits.push_back({view.phase(), view.eventMode(), view.lambda()});
    return f.body(view);
  }
};

// Makes the fixture the one the model entry reaches for the scope.
struct UseFixture {
  explicit UseFixture(HomotopyFixture& f) { HomotopyFixture::Current() = &f; }
  ~UseFixture() { HomotopyFixture::Current() = nullptr; }
};

}  // namespace nltest
