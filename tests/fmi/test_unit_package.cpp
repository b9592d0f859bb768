// The packed unit as a master sees it: the dynamic symbol table, the model
// description against the FMI 2.0 schema rules, and a run of the command-line
// master on the archive.
#include <gtest/gtest.h>


#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "FmiHarness.h"
#include "ModelDescriptionCheck.h"
#include "ShellCommand.h"
#include "fmi/UnitDescription.h"
#include "fmi/VariableAccess.h"

namespace {

using harness::Shell;

// Takes the name at the end of each line `nm` prints and compares the whole set with the listed
// names, so an extra export fails the test just as a missing one does.
TEST(UnitPackage, ExportsExactlyThe34Functions) {
    int status = 0;
    const std::string out = Shell("nm -D --defined-only " + harness::UnitLibraryPath(), &status);
    // Stops here on failure, because the text would then be an error message and not a symbol
    // table.
    ASSERT_EQ(status, 0) << out;
    std::set<std::string> names;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // A line such as "0000000000001130 T fmi2DoStep" yields "fmi2DoStep". Without a space
        // rfind returns npos, and npos + 1 wraps to 0, so the whole line is taken.
        const std::size_t space = line.rfind(' ');
        names.insert(line.substr(space + 1));
    }
    std::set<std::string> expected;
// The included list invokes this macro once per function, and #name turns the bare identifier into
// the string to insert. The macro must be defined before the include and is undefined right after
// it.
#define UNIT_API_FUNCTION(name) expected.insert(#name);
#include "UnitApiFunctions.inc"
#undef UNIT_API_FUNCTION
    // A set drops duplicates, so a name listed twice in place of another shows here as 33. The
    // fixed count also catches a function that vanished from both the list and the library.
    EXPECT_EQ(expected.size(), 34u);
    EXPECT_EQ(names, expected);
    std::string error;
    EXPECT_NE(harness::Packed(&error), nullptr) << error;
}

// The checker collects what it reads into facts, and the expectations below then compare those
// lists with what the fixture is known to contain.
TEST(UnitPackage, ModelDescriptionFollowsTheSchemaRules) {
    harness::DescriptionFacts facts;
    harness::CheckModelDescription(std::string(FIXTURE_UNIT_DIR) + "/modelDescription.xml", fixture_unit::Guid,
                                   fixture_unit::Identifier, &facts);
    // The lists in facts are worth comparing only when the document could be parsed.
    ASSERT_TRUE(facts.wellFormed);
    // The fixture declares no state derivatives, so its outputs are the only initial unknowns and
    // both lists must agree.
    EXPECT_EQ(facts.initialUnknowns, facts.outputs);
    EXPECT_TRUE(facts.derivatives.empty());
    // The same four that head the output columns in the archive test: y, v, sampled and crossings.
    EXPECT_EQ(facts.outputs.size(), 4u);
}

// Feeds the master a CSV file of inputs, reads back the CSV file it writes, then runs it twice
// more with input it must refuse.
TEST(UnitPackage, ArchiveRunsInTheCommandLineMaster) {
    const std::string dir = TEST_SCRATCH_DIR;
    const std::string inputs = dir + "/fixture_inputs.csv", outputs = dir + "/fixture_outputs.csv";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the master opens it.
    std::ofstream(inputs) << "time,u,offset\n0,1,0\n1,3,0.5\n";
    // Starts at a failing value, so a status that was never filled in cannot pass for success.
    int status = -1;
    const std::string log = Shell(std::string(FMUSIM_PATH) + " " + FIXTURE_UNIT_ARCHIVE +
                                    " --stop 1 --step 0.01 --no-progress --inputs " + inputs + " --outputs " + outputs,
                                &status);
    EXPECT_EQ(status, 0) << log;
    std::ifstream in(outputs);
    std::string header, line, last;
    // Consumes the header, so the loop below counts data rows only.
    std::getline(in, header);
    EXPECT_EQ(header, "time,y,v,sampled,crossings");
    int rows = 0, lagging = 0;
    while (std::getline(in, line)) {
        last = line;
        ++rows;
        // Every point of the 10 ms grid is a sample instant: sampled shows y there.
        std::stringstream cells(line);
        // The cells are read in header order, and the fifth, crossings, is left unread. They stay
        // text, so y and sampled must be printed identically, with no tolerance.
        std::string time, y, v, sampled;
        std::getline(cells, time, ',');
        std::getline(cells, y, ',');
        std::getline(cells, v, ',');
        std::getline(cells, sampled, ',');
        if (y != sampled) ++lagging;
    }
    // From 0 to 1 in steps of 0.01 there are 100 steps, plus the row for the start time.
    EXPECT_EQ(rows, 101);
    EXPECT_EQ(lagging, 0);
    // The comma is part of the check: a final time of 1.01 or 10 would not match. With no rows,
    // last is empty and substr(0, 2) gives an empty string, so this fails without throwing.
    EXPECT_EQ(last.substr(0, 2), "1,");

    // A missing input column and a failing step end with a message and a non-zero status.
    std::ofstream(inputs) << "time,nosuch\n0,1\n";
    const std::string missing = Shell(std::string(FMUSIM_PATH) + " " + FIXTURE_UNIT_ARCHIVE + " --inputs " + inputs,
                                    &status);
    EXPECT_NE(status, 0);
    // The message has to name the offending column, not merely report a failure.
    EXPECT_NE(missing.find("nosuch"), std::string::npos) << missing;
    // Passes the CSV file where the archive belongs, so there is no unit to load.
    const std::string wrong = Shell(std::string(FMUSIM_PATH) + " " + inputs, &status);
    EXPECT_NE(status, 0) << wrong;
}

}  // namespace

namespace {

// The writer refuses a description that does not fit the model it describes.
TEST(UnitPackage, ModelDescriptionWriterRefusesMisfits) {
    const UnitDescription& fixture = *GetUnitDescription();
    // Each row holds one misfit. "0.5x" starts like a number but has trailing text, and 4294967296
    // is 2^32, beyond a 32-bit integer. Rows that put a new variable in a used slot drop its
    // holder, so that the slot is not described twice.
    struct Case {
        UnitVariable variable;       // added to the fixture's table unless its category is -1
        // A fragment that must occur in the error text, not the full message.
        const char* reason;
        const char* drop = nullptr;  // the fixture's variable of this name is left out
    } cases[] = {
        {{"r", FixedParameter, 2, UnitReal, "parameter", "fixed", "0.5x", nullptr}, "no Real value", "failAfter"},
        {{"m", FixedParameter, 0, UnitInteger, "parameter", "fixed", "4294967296", nullptr}, "no Integer value",
         "maxCrossings"},
        {{nullptr, -1, 0, 0, nullptr, nullptr, nullptr, nullptr}, "integer output 0 is not described", "crossings"},
        {{nullptr, -1, 0, 0, nullptr, nullptr, nullptr, nullptr}, "real input 1 is not described", "offset"},
        {{"u2", ContinuousInput, 0, UnitReal, "input", "discrete", "0", nullptr}, "causality input and variability continuous"},
        {{"y2", ContinuousInput, 1, UnitReal, "output", "continuous", nullptr, nullptr}, "causality input"},
        {{"n", ContinuousOutput, 0, UnitInteger, "output", "continuous", nullptr, nullptr}, "holds no Integer"},
        {{"s", DiscreteInput, 0, UnitString, "input", "discrete", "a", nullptr}, "holds no String"},
        {{"p", FixedParameter, 5, UnitReal, "parameter", "fixed", "1", nullptr}, "beyond"},
        {{"x9", ContinuousState, 2, UnitReal, "local", "continuous", nullptr, nullptr}, "beyond"},
        {{"dt", SolverSetting, 0, UnitReal, "parameter", "fixed", "1", nullptr}, "not a model variable category"},
        // Real input 1 is "offset" already (categories 2 and 3 share the reals).
        {{"u1", ContinuousInput, 1, UnitReal, "input", "continuous", "0", nullptr}, "element of another variable"},
        {{"k2", FixedParameter, 0, UnitReal, "parameter", "fixed", "4", nullptr}, "element of another variable"},
    };
    for (const Case& k : cases) {
        std::vector<UnitVariable> variables;
        for (std::int32_t i = 0; i < fixture.variableCount; ++i)
            if (!k.drop || std::strcmp(fixture.variables[i].name, k.drop) != 0) variables.push_back(fixture.variables[i]);
        // Rows with category -1 only remove a variable and add none.
        if (k.variable.category >= 0) variables.push_back(k.variable);
        // Copies the description so that the fixture's own table stays untouched. The copy points
        // into the local vector, which must outlive the call to the writer.
        UnitDescription unit = fixture;
        unit.variables = variables.data();
        unit.variableCount = static_cast<std::int32_t>(variables.size());
        std::ostringstream out, error;
        EXPECT_FALSE(WriteModelDescription(unit, out, error)) << k.reason;
        EXPECT_NE(error.str().find(k.reason), std::string::npos) << k.reason << ": " << error.str();
    }
    std::ostringstream out, error;
    // The control case: the unchanged fixture is accepted, so the refusals above come from the
    // altered rows.
    EXPECT_TRUE(WriteModelDescription(fixture, out, error)) << error.str();
}

}  // namespace

namespace {

// State derivatives: the derivative attribute and the Derivatives list, and
// the refusal of derivatives that do not name a real state.
TEST(UnitPackage, ModelDescriptionWriterListsStateDerivatives) {
    UnitDescription unit = *GetUnitDescription();
    // x0 = 0, x1 = 1, der(x0) = 2, der(x1) = 3, u = 4 in the fixture's table.
    const UnitDerivative good[] = {{2, 0}, {3, 1}};
    // Each pair holds the table position of the derivative, then that of its state. The array is
    // only pointed to, so it must live as long as unit is used.
    unit.derivatives = good;
    unit.derivativeCount = 2;
    std::ostringstream out, error;
    ASSERT_TRUE(WriteModelDescription(unit, out, error)) << error.str();
    const std::string xml = out.str();
    // Positions count from 0 but the XML indices from 1, so state x0 at position 0 appears as
    // derivative="1". The reference 2415919104 is 0x90000000: category 9, index 0.
    EXPECT_NE(xml.find("name=\"der(x0)\" valueReference=\"2415919104\" causality=\"local\" variability=\"continuous\">\n"
                       "      <Real derivative=\"1\"/>"),
              std::string::npos)
        << xml;
    // The derivatives at positions 2 and 3 become indices 3 and 4.
    EXPECT_NE(xml.find("<Derivatives>\n      <Unknown index=\"3\"/>\n      <Unknown index=\"4\"/>\n    </Derivatives>"),
              std::string::npos)
        << xml;
    // Once it has a derivative, state x0 (index 1) leads the initial unknowns, which otherwise
    // hold outputs only.
    EXPECT_NE(xml.find("<InitialUnknowns>\n      <Unknown index=\"1\"/>"), std::string::npos) << xml;

    // Position 40 lies past the table, 4 is the input u and so no state, and -1 lies before the
    // table.
    const struct {
        UnitDerivative derivative;
        const char* reason;
    } cases[] = {{{2, 40}, "does not have"}, {{2, 4}, "cannot be the derivative"}, {{-1, 0}, "does not have"}};
    for (const auto& c : cases) {
        const UnitDerivative bad[] = {c.derivative};
        unit.derivatives = bad;
        unit.derivativeCount = 1;
        std::ostringstream o, e;
        EXPECT_FALSE(WriteModelDescription(unit, o, e)) << c.reason;
        EXPECT_NE(e.str().find(c.reason), std::string::npos) << e.str();
    }
    // Both derivatives exist, but they claim the same state 0.
    const UnitDerivative twice[] = {{2, 0}, {3, 0}};
    unit.derivatives = twice;
    unit.derivativeCount = 2;
    std::ostringstream o, e;
    EXPECT_FALSE(WriteModelDescription(unit, o, e));
    EXPECT_NE(e.str().find("two derivatives"), std::string::npos) << e.str();
}

}  // namespace
