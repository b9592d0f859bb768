#pragma once
// A drive scenario run on the GEARBOXPLANT unit linked into this program,
// through the fmi2* functions exactly as a master calls them (inputs and
// their slopes at every communication point), with the integrator's work
// read from the unit's solver statistics afterwards. The benchmark and the
// main job's summary use it; the FMI exports gain nothing.

#include <string>
#include <vector>

#include "tools/fmusim/InputTable.h"

namespace gearbox_scenario {

struct Work {
    double simulated = 0.0;      // s
    double wall = 0.0;           // s
    long long communicationSteps = 0;
    long long integratorSteps = 0;
    long long rhsEvaluations = 0;  // model derivative evaluations, Jacobian columns included
    long long jacobians = 0;
    long long codeGenerations = 0;  // sparse elimination code written anew
    long long columnGroups = 0;     // right-hand sides per Jacobian
    long long stateEvents = 0;
    long long timeEvents = 0;
    long long eventIterations = 0;
    double instantiation = 0.0;  // s in fmi2Instantiate
    double lastStep = 0.0;       // s of wall time of the last communication step
};

class Run {
public:
    // resources: the unit's resources/ folder (absolute or relative to the working
    // directory); inputs: a CSV as fmusim reads it.
    Run(const std::string& resources, const std::string& inputs);
    // The same over an input table built in memory.
    Run(const std::string& resources, const fmusim::InputTable& inputs);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Instantiates and initialises at t = 0 (tolerance 0: the unit's default;
    // maxOrder 0: the integrator's default highest order); false with error()
    // on failure.
    bool Start(double stopTime, double tolerance = 0.0, int maxOrder = 0);
    // The next communication step, to (k + 1) h after k steps of h.
    bool Step(double h);
    // Whether the inputs' slopes are passed at every communication point (as by
    // default), or only their values, as a master that sets no input derivatives.
    void PassInputDerivatives(bool pass) { passSlopes_ = pass; }
    // Terminates and frees; the work so far stays readable.
    void Finish();

    double time() const { return time_; }
    const Work& work() const { return work_; }
    const std::string& error() const { return error_; }
    // The unit's component (for what a test or benchmark reads in-process).
    void* component() const { return component_; }
    double Output(int k) const;

private:
    void MapColumns();
    bool SetInputs(double t);
    void ReadWork();
    std::string resources_;
    fmusim::InputTable table_;
    std::string error_;
    void* component_ = nullptr;
    double time_ = 0.0;
    Work work_;
    std::string location_;
    std::vector<unsigned int> references_;
    std::vector<double> values_, slopes_;
    std::vector<int> orders_;
    bool passSlopes_ = true;
};

}  // namespace gearbox_scenario
