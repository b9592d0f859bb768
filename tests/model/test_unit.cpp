// The GEARBOXPLANT unit as a master sees it: its exports, its description, its
// resources and a run of our command-line master on the archive.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "ModelDescriptionCheck.h"
#include "ShellCommand.h"
#include "fmi/VariableAccess.h"
#include "model/kit/ModelKit.h"
#include "tools/resources/ResourceProfiles.h"

#ifdef GEARBOX_UNIT_DIR

namespace {

using harness::Shell;

const std::string UnitDir = GEARBOX_UNIT_DIR;

TEST(GearboxUnit, ExportsExactlyThe34Functions) {
    int status = 0;
    const std::string out = Shell("nm -D --defined-only " + UnitDir + "/binaries/linux64/GEARBOXPLANT.so", &status);
    ASSERT_EQ(status, 0) << out;
    std::set<std::string> names;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) names.insert(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(names.size(), 34u);
    for (const std::string& name : names) EXPECT_EQ(name.rfind("fmi2", 0), 0u) << name;
    EXPECT_TRUE(names.count("fmi2DoStep") && names.count("fmi2Instantiate") && names.count("fmi2GetStringStatus"));
}

TEST(GearboxUnit, DescriptionHasTheInputsOutputsStatesAndDerivatives) {
    harness::DescriptionFacts facts;
    harness::CheckModelDescription(UnitDir + "/modelDescription.xml", "{5f0d2a8e-7c1b-4d3e-9a64-2b8c1e7f3a90}",
                                   "GEARBOXPLANT", &facts);
    ASSERT_TRUE(facts.wellFormed);
    std::map<std::string, int> byCausality;
    std::map<std::string, std::string> reference;
    for (const auto& v : facts.variables) {
        ++byCausality[v.causality];
        reference[v.name] = v.valueReference;
    }
    EXPECT_EQ(byCausality["input"], 21);
    EXPECT_EQ(byCausality["output"], 21);
    // Nothing the model's initialisation overwrites is offered: only the solver settings.
    EXPECT_EQ(byCausality["parameter"], 6);
    EXPECT_EQ(facts.outputs.size(), 21u);
    EXPECT_EQ(reference["Tm_tgt"], std::to_string(MakeValueReference(ContinuousInput, 0)));
    EXPECT_EQ(reference["Vm"], std::to_string(MakeValueReference(ContinuousInput, 20)));
    EXPECT_EQ(reference["inv_loss"], std::to_string(MakeValueReference(ContinuousOutput, 20)));
    EXPECT_EQ(reference["gearboxPlant.oilPump.firstOrder1.y"], std::to_string(MakeValueReference(ContinuousState, 58)));
    EXPECT_EQ(reference["der(der(gearboxPlant.dct_ds.driveShaft.springDamperDS.phi_rel))"],
              std::to_string(MakeValueReference(StateDerivative, 4)));
    // 59 states, each with one derivative; five derivatives are states themselves.
    ASSERT_EQ(facts.derivatives.size(), 59u);
    std::set<int> states;
    int derivativesThatAreStates = 0;
    for (int index : facts.derivatives) {
        const auto& d = facts.variables[static_cast<std::size_t>(index - 1)];
        const auto& state = facts.variables[static_cast<std::size_t>(std::stoi(d.derivative) - 1)];
        EXPECT_TRUE(states.insert(std::stoi(d.derivative)).second);
        EXPECT_EQ(std::stoul(state.valueReference) >> 28, static_cast<unsigned long>(ContinuousState));
        derivativesThatAreStates += (std::stoul(d.valueReference) >> 28) == static_cast<unsigned long>(ContinuousState);
    }
    EXPECT_EQ(states.size(), 59u);
    EXPECT_EQ(derivativesThatAreStates, 5);
}

TEST(GearboxUnit, ResourcesHoldThePlausibleDataSet) {
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(UnitDir + "/resources"))
        files.insert(entry.path().filename().string());
    EXPECT_EQ(files.size(), 72u);
    for (const resources::TextFile& f : resources::MakeResourceFiles(resources::Profile::Plausible)) {
        std::ifstream in(UnitDir + "/resources/" + f.name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), f.text) << f.name;
    }
}

TEST(GearboxUnit, ArchiveRunsInTheCommandLineMaster) {
    const std::string outputs = std::string(TEST_SCRATCH_DIR) + "/gearbox_outputs.csv";
    int status = -1;
    const std::string log = Shell(std::string(FMUSIM_PATH) + " " + GEARBOX_UNIT_ARCHIVE +
                                      " --stop 0.05 --step 0.01 --no-progress --outputs " + outputs,
                                  &status);
    EXPECT_EQ(status, 0) << log;
    std::ifstream in(outputs);
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header.rfind("time,w_gearbox_input_radps,w_gearbox_output_radps,w_synchro_dif_radps[1]", 0), 0u)
        << header;
}

#ifdef GEARBOX_SCENARIO_PATH
// The resource folder given relative to the working directory, as a user types it.
TEST(GearboxUnit, ScenarioRunsOnARelativeResourceFolder) {
    int status = -1;
    const std::string log = Shell(std::string("cd '") + GEARBOX_UNIT_DIR + "' && '" + GEARBOX_SCENARIO_PATH +
                                      "' resources '" + GEARBOX_DEFAULT_SCENARIO + "' --stop 0.02 --step 0.01",
                                  &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_NE(log.find("communication_steps 2\n"), std::string::npos) << log;
}

// The launch of the default scenario at the main job's settings: the clutch
// capacities and the torque demand leave 0 upwards, which keeps the value of
// their relations without event detection (the limiters' lower bounds and
// Tm_tgt >= 0), so the only state events of the first 0.4 s are the four
// crossings of speed-limiter bounds at 0.2 and 0.3 s.
TEST(GearboxUnit, InputsLeavingTheirLimitsUnchangedMakeNoStateEvents) {
    int status = -1;
    const std::string log = Shell(std::string("cd '") + GEARBOX_UNIT_DIR + "' && '" + GEARBOX_SCENARIO_PATH +
                                      "' resources '" + GEARBOX_DEFAULT_SCENARIO +
                                      "' --stop 0.4 --tolerance 1e-6 --max-order 2",
                                  &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_NE(log.find("state_events 4\n"), std::string::npos) << log;
}
#endif

}  // namespace

#endif
