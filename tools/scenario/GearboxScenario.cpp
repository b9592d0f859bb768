/*
 * Drives the linked unit through a co-simulation run and records what it cost. A constructor loads
 * the inputs and maps their columns to value references; Start instantiates and initialises the
 * unit, each Step sets the inputs and advances it, and Finish releases it. Failures are not thrown
 * here but leave a text in error_ and a false return. The arrays of references, values, slopes and
 * orders run parallel to the table's columns, so SetInputs can hand them over in one call. After
 * each good step ReadWork copies the solver's counters from inside the unit.
 */
#include "tools/scenario/GearboxScenario.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/SimulationInstance.h"
#include "fmi/CoSimulationSlave.h"
#include "fmi/FmuComponent.h"
#include "fmi/UnitDescription.h"
#include "integrator/SolverStatisticsText.h"
#include "model/GearboxModel.h"
#include "platform/Fmi2Types.h"
#include "tools/fmusim/CommandLine.h"

extern "C" {
// Declared through the FMI function types with C linkage, so the calls below bind at link time to
// the unit in this program and no library is loaded.
fmi2InstantiateTYPE fmi2Instantiate;
fmi2FreeInstanceTYPE fmi2FreeInstance;
fmi2SetupExperimentTYPE fmi2SetupExperiment;
fmi2EnterInitializationModeTYPE fmi2EnterInitializationMode;
fmi2ExitInitializationModeTYPE fmi2ExitInitializationMode;
fmi2TerminateTYPE fmi2Terminate;
fmi2DoStepTYPE fmi2DoStep;
fmi2SetRealTYPE fmi2SetReal;
fmi2SetIntegerTYPE fmi2SetInteger;
fmi2GetRealTYPE fmi2GetReal;
fmi2SetRealInputDerivativesTYPE fmi2SetRealInputDerivatives;
}

namespace gearbox_scenario {

namespace {

// The top four bits of a reference hold the kind and the low bits the index: input 3 is
// 0x20000003, output 3 is 0x40000003.
constexpr fmi2ValueReference InputReference = 2u << 28;
constexpr fmi2ValueReference OutputReference = 4u << 28;
constexpr fmi2ValueReference MaxOrderReference = (10u << 28) | 1u;  // the solver setting maxOrder

// Drops every log message of the unit, so a failure shows only through the returned status.
void Quiet(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}

// Static storage keeps the pointer passed to fmi2Instantiate valid after Start has returned.
const fmi2CallbackFunctions Callbacks = {Quiet, std::calloc, std::free, nullptr, nullptr};

// Input index of each CSV column, -1 for a column that names no input.
std::vector<int> ColumnInputs(const fmusim::InputTable& table) {
    std::vector<int> inputs;
    for (const std::string& name : table.names) {
        int k = -1;
        for (int j = 0; j < gearbox::RealInputCount; ++j)
            if (name == gearbox::InputDescriptorTable[j].name) k = j;
        inputs.push_back(k);
    }
    return inputs;
}

}  // namespace

// A table that cannot be read leaves its reason in error_, and Start then refuses to run.
Run::Run(const std::string& resources, const std::string& inputs) : resources_(resources) {
    if (fmusim::ReadInputTable(inputs, table_, error_)) MapColumns();
}

Run::Run(const std::string& resources, const fmusim::InputTable& inputs) : resources_(resources), table_(inputs) {
    MapColumns();
}

void Run::MapColumns() {
    const std::vector<int> columns = ColumnInputs(table_);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        // The -1 also goes into the reference pushed below, but a non-empty error_ stops Start
        // before any reference is used. With several unknown columns the last one is reported.
        if (columns[c] < 0) error_ = "\"" + table_.names[c] + "\" names no input of the unit";
        references_.push_back(InputReference | static_cast<fmi2ValueReference>(columns[c]));
    }
    values_.resize(columns.size());
    slopes_.resize(columns.size());
    // Order 1 marks each slope as a first derivative for fmi2SetRealInputDerivatives.
    orders_.assign(columns.size(), 1);
}

Run::~Run() { Finish(); }

bool Run::SetInputs(double t) {
    // The values and slopes of the segment at t, as fmusim hands them over.
    for (std::size_t c = 0; c < references_.size(); ++c) table_.At(c, t, values_[c], slopes_[c]);
    // A table without columns is valid: the unit then keeps its own input values.
    if (references_.empty()) return true;
    fmi2Component c = component_;
    const std::size_t n = references_.size();
    if (fmi2SetReal(c, references_.data(), n, values_.data()) != fmi2OK) return false;
    return !passSlopes_ ||
           fmi2SetRealInputDerivatives(c, references_.data(), n, orders_.data(), slopes_.data()) == fmi2OK;
}

bool Run::Start(double stopTime, double tolerance, int maxOrder) {
    if (!error_.empty()) return false;
    location_ = fmusim::FileUri(resources_);
    // The clock covers fmi2Instantiate alone, not the initialisation further down.
    const auto start = std::chrono::steady_clock::now();
    component_ = fmi2Instantiate("scenario", fmi2CoSimulation, GetUnitDescription()->guid, location_.c_str(), &Callbacks, fmi2False,
                                 fmi2False);
    work_.instantiation = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (component_ == nullptr) {
        error_ = "the unit could not be instantiated over " + location_;
        return false;
    }
    time_ = 0.0;
    const fmi2Integer order = maxOrder;
    // Set between instantiation and fmi2SetupExperiment, so the limit is in place before
    // initialisation begins.
    if (maxOrder > 0 && fmi2SetInteger(component_, &MaxOrderReference, 1, &order) != fmi2OK) {
        error_ = "the unit refused maxOrder " + std::to_string(maxOrder);
        return false;
    }
    // The chain stops at the first call that does not return fmi2OK, and a warning counts as
    // failure too. The inputs at t = 0 must be set inside initialization mode, between entering
    // and leaving it. The component stays allocated after a failure until Finish or the destructor
    // frees it.
    if (fmi2SetupExperiment(component_, tolerance > 0.0, tolerance, 0.0, fmi2True, stopTime) != fmi2OK ||
        fmi2EnterInitializationMode(component_) != fmi2OK || !SetInputs(0.0) ||
        fmi2ExitInitializationMode(component_) != fmi2OK) {
        error_ = "the initialisation failed";
        return false;
    }
    return true;
}

bool Run::Step(double h) {
    if (component_ == nullptr) return false;
    // Communication points as k h, so that rounding does not accumulate.
    const double next = static_cast<double>(work_.communicationSteps + 1) * h;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = SetInputs(time_) && fmi2DoStep(component_, time_, next - time_, fmi2True) == fmi2OK;
    work_.lastStep = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Added before the check, so wall includes a failed step, while the simulated time and the
    // step count do not. The time spent setting inputs is included as well.
    work_.wall += work_.lastStep;
    if (!ok) {
        error_ = "the step from t = " + std::to_string(time_) + " failed";
        return false;
    }
    time_ = next;
    work_.communicationSteps += 1;
    work_.simulated = time_;
    ReadWork();
    return true;
}

// Returns 0.0 when there is no unit or the read fails, which looks the same as an output that is
// really zero.
double Run::Output(int k) const {
    const fmi2ValueReference vr = OutputReference | static_cast<fmi2ValueReference>(k);
    fmi2Real value = 0.0;
    if (component_ == nullptr || fmi2GetReal(component_, &vr, 1, &value) != fmi2OK) return 0.0;
    return value;
}

// Reaches into the unit's own structures, which works only because it is linked into this program.
// The counters are assigned, not added up as wall is, so they show the state after the last good
// step.
void Run::ReadWork() {
    const auto* c = static_cast<const FmuComponent*>(component_);
    if (c == nullptr || c->slave == nullptr || c->slave->instance == nullptr) return;
    ReadIntegratorCounters(c->slave->instance);
    const SolverStatistics& s = c->slave->instance->statistics[0];
    work_.integratorSteps = s.validSteps;
    work_.rhsEvaluations = s.residualCalls;
    work_.jacobians = s.jacobianEvaluations;
    work_.codeGenerations = s.codeGenerations;
    work_.columnGroups = s.columnGroups;
    work_.stateEvents = s.stateEvents;
    work_.timeEvents = s.timeEvents;
    work_.eventIterations = s.eventIterations;
}

// May be called repeatedly: clearing component_ turns later calls, the destructor's included, into
// no-ops and makes Step return false. Terminating has to come before freeing, which ends the
// component's life.
void Run::Finish() {
    if (component_ == nullptr) return;
    fmi2Terminate(component_);
    fmi2FreeInstance(component_);
    component_ = nullptr;
}

}  // namespace gearbox_scenario
