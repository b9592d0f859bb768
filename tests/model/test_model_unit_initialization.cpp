// Initialisation of the GEARBOXPLANT unit as a master drives it, loaded with
// dlopen: a broken data set (a missing file or table, bad axes, a number that
// is not finite) makes fmi2EnterInitializationMode fail with the table
// library's reason, and bare file names are opened beside the library.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "GearboxUnitLibrary.h"
#include "TableFileSet.h"
#include "platform/Fmi2Types.h"

#ifdef GEARBOX_UNIT_DIR

namespace {

using table_files::TableFileSet;

using gearbox_unit::Callbacks;
using gearbox_unit::Guid;
using gearbox_unit::LogHas;
using gearbox_unit::LogText;
using gearbox_unit::Unit;
using gearbox_unit::UnitLibrary;

// Instantiates, sets up and enters initialisation mode over the given location.
fmi2Status EnterInitialization(const Unit& unit, const char* location, fmi2Component* component) {
    // The log is shared by all instances, so it is emptied first; later LogHas checks then see
    // only messages from this attempt.
    gearbox_unit::ClearLog();
    *component = unit.fmi2Instantiate("gearbox", fmi2CoSimulation, Guid, location, &Callbacks, fmi2False, fmi2True);
    // fmi2Fatal marks a failure before initialisation mode was tried. The tests expect either
    // fmi2OK or fmi2Error, so a broken setup cannot pass for the failure they look for. The
    // component is handed out in either case, and the caller has to free it.
    if (*component == nullptr) return fmi2Fatal;
    if (unit.fmi2SetupExperiment(*component, fmi2False, 0.0, 0.0, fmi2True, 1.0) != fmi2OK) return fmi2Fatal;
    return unit.fmi2EnterInitializationMode(*component);
}

TEST(UnitInitialization, EveryMissingFileFailsEnterInitializationMode) {
    Unit unit(UnitLibrary);
    ASSERT_NE(unit.library, nullptr) << dlerror();
    TableFileSet files;
    const std::string location = "file://" + files.Directory();
    fmi2Component c = nullptr;
    // The complete data set must work first, or the failures below would prove nothing about the
    // removed file.
    ASSERT_EQ(EnterInitialization(unit, location.c_str(), &c), fmi2OK) << LogText();
    EXPECT_EQ(unit.fmi2Reset(c), fmi2OK);
    // fmi2Reset puts the instance back to its state after instantiation, so the experiment has to
    // be set up again before initialisation mode can be entered.
    EXPECT_EQ(unit.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2True, 1.0), fmi2OK);
    EXPECT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK) << LogText();
    unit.fmi2FreeInstance(c);
    for (const std::string& file : TableFileSet::Files()) {
        SCOPED_TRACE(file);
        files.Remove(file);
        EXPECT_EQ(EnterInitialization(unit, location.c_str(), &c), fmi2Error);
        EXPECT_TRUE(LogHas("Not possible to open file \"" + files.Path(file) + "\"")) << LogText();
        EXPECT_TRUE(LogHas("Initialization of model failed.")) << LogText();
        EXPECT_TRUE(LogHas("Error during initialization of FMU.")) << LogText();
        // After the failed initialisation the instance must refuse to step, yet it still has to be
        // freed.
        EXPECT_EQ(unit.fmi2DoStep(c, 0.0, 0.01, fmi2True), fmi2Error);
        unit.fmi2FreeInstance(c);
        // Putting the file back keeps exactly one file missing in each round.
        files.WriteFile(file);
    }
}

TEST(UnitInitialization, MissingTablesAndBadAxesFailEnterInitializationMode) {
    Unit unit(UnitLibrary);
    ASSERT_NE(unit.library, nullptr) << dlerror();
    TableFileSet files;
    const std::string location = "file://" + files.Directory();
    struct Case {
        const char* file;
        const char* table;
        const char* replacement;
        const char* message;
    } cases[] = {
        {"G7.txt", "tab2", nullptr, "tab2"},
        {"T3.txt", "tab1", "double tab1(3,3)\n0 1 1\n1 5 6\n2 7 8\n", "not strictly increasing"},
    };
    // The first case leaves a table out, the second gives it a bad axis: the first row of the
    // T3.txt table is "0 1 1", and after the corner cell the axis values 1 and 1 repeat instead of
    // rising.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        // A null replacement selects the call that names the table to omit; otherwise the file is
        // written whole with the given text in place of that table.
        if (k.replacement)
            files.WriteFile(k.file, "", {{k.table, k.replacement}});
        else
            files.WriteFile(k.file, k.table);
        fmi2Component c = nullptr;
        EXPECT_EQ(EnterInitialization(unit, location.c_str(), &c), fmi2Error);
        EXPECT_TRUE(LogHas(k.message)) << LogText();
        EXPECT_TRUE(LogHas("Initialization of model failed.")) << LogText();
        EXPECT_TRUE(LogHas("Error during initialization of FMU.")) << LogText();
        EXPECT_EQ(unit.fmi2DoStep(c, 0.0, 0.01, fmi2True), fmi2Error);
        // A reset releases what was built; the mended file is read afresh.
        EXPECT_EQ(unit.fmi2Reset(c), fmi2OK) << LogText();
        // The same instance is used again after the reset, so this also shows that a failed
        // initialisation does not block a later good one.
        files.WriteFile(k.file);
        EXPECT_EQ(unit.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2True, 1.0), fmi2OK);
        EXPECT_EQ(unit.fmi2EnterInitializationMode(c), fmi2OK) << LogText();
        unit.fmi2FreeInstance(c);
    }
}

// One cell of a copy of the shipped CL1.txt replaced by nan: the unit refuses
// the data, naming the file, table, row, column and line, where NaN used to
// reach the model's variables after a successful initialisation.
TEST(UnitInitialization, ANonFiniteNumberInATableFileFailsEnterInitializationMode) {
    Unit unit(UnitLibrary);
    ASSERT_NE(unit.library, nullptr) << dlerror();
    TableFileSet files;
    std::ifstream in(std::string(GEARBOX_UNIT_DIR) + "/resources/CL1.txt", std::ios::binary);
    // The file is read whole and in binary mode, so apart from the one cell the copy keeps the
    // bytes and line numbering that the expected message relies on.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Line 5 holds row 3 of "tab1"; its fourth value becomes nan.
    const std::string row = "\n500 1.31 0.9099999999999999 0.61 ";
    // The leading newline ties the match to the start of a line, so the values cannot be found in
    // the middle of another row.
    const std::size_t at = text.find(row);
    ASSERT_NE(at, std::string::npos);
    // The pattern ends in "0.61 ", five characters, so size() - 5 points at the 0 of 0.61. Four
    // characters are replaced and the space after them stays. Counting 500 as column 1, this is
    // column 4, hence tab1(3,4) in the message.
    text.replace(at + row.size() - 5, 4, "nan");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the unit opens it.
    std::ofstream(files.Path("CL1.txt"), std::ios::binary | std::ios::trunc) << text;
    const std::string location = "file://" + files.Directory();
    fmi2Component c = nullptr;
    EXPECT_EQ(EnterInitialization(unit, location.c_str(), &c), fmi2Error);
    EXPECT_TRUE(LogHas("The value tab1(3,4) (=nan) of matrix \"tab1(9,10)\" from file \"" + files.Path("CL1.txt") +
                       "\" is not a finite number (line 5).")) << LogText();
    EXPECT_TRUE(LogHas("Initialization of model failed.")) << LogText();
    EXPECT_EQ(unit.fmi2DoStep(c, 0.0, 0.01, fmi2True), fmi2Error);
    unit.fmi2FreeInstance(c);
}

fmi2ValueReference Reference(std::int32_t category, std::int32_t index) {
    // The category takes the top four bits and the index the lower 28, so an index must stay below
    // 2^28. State 5 gives 8 << 28 | 5 = 0x80000005. The cast comes before the shift because that
    // value does not fit a signed 32-bit integer.
    return (static_cast<fmi2ValueReference>(category) << 28) | static_cast<fmi2ValueReference>(index);
}
// Integers and strings can share category 11 because each is read through the getter of its own
// type.
constexpr std::int32_t RealLocal = 0, State = 8, IntegerLocal = 11, StringLocal = 11;

// What the initialisation functions wrote, read back through value references
// once fmi2EnterInitializationMode is done.
TEST(UnitInitialization, EnterInitializationModeSetsParametersAndStartValues) {
    Unit unit(UnitLibrary);
    ASSERT_NE(unit.library, nullptr) << dlerror();
    const std::string resources = std::string(GEARBOX_UNIT_DIR) + "/resources/";
    fmi2Component c = nullptr;
    ASSERT_EQ(EnterInitialization(unit, ("file://" + resources).c_str(), &c), fmi2OK) << LogText();
    auto real = [&](std::int32_t category, std::int32_t k) {
        const fmi2ValueReference vr = Reference(category, k);
        // 99 is not among the expected values, here or in the integer reader, so a getter that
        // reports success without writing is noticed.
        fmi2Real value = 99.0;
        EXPECT_EQ(unit.fmi2GetReal(c, &vr, 1, &value), fmi2OK) << k;
        return value;
    };
    auto integer = [&](std::int32_t k) {
        const fmi2ValueReference vr = Reference(IntegerLocal, k);
        fmi2Integer value = 99;
        EXPECT_EQ(unit.fmi2GetInteger(c, &vr, 1, &value), fmi2OK) << k;
        return value;
    };
    auto text = [&](std::int32_t k) {
        const fmi2ValueReference vr = Reference(StringLocal, k);
        fmi2String value = nullptr;
        EXPECT_EQ(unit.fmi2GetString(c, &vr, 1, &value), fmi2OK) << k;
        // A std::string must not be built from a null pointer, so an unset variable becomes a text
        // that matches none of the expected names.
        return std::string(value ? value : "(null)");
    };
    const struct {
        std::int32_t k;
        double value;
    } reals[] = {{1451, -1.0}, {1453, -0.2}, {1457, 0.2},      {1463, -0.1},     {1174, 0.0001},  {6, 1e-05},
                 {13, 1.0},    {7, 0.1},     {14, 0.0},        {5873, 8.5e-06},  {5874, 1.06e-05}, {5875, 1.78e-05},
                 {5876, 3.4e-05}, {5877, 7.81e-05}, {425, -350.0}, {427, -350.0}, {436, -350.0},   {438, -350.0},
                 {1180, 0.1},  {1185, 0.1},  {95, 1000.0}};
    for (const auto& r : reals) EXPECT_EQ(real(RealLocal, r.k), r.value) << "v[" << r.k << "]";
    const struct {
        std::int32_t k;
        std::int32_t value;
    } integers[] = {{233, 20}, {231, 7}, {234, 6}, {41, 3}, {414, 100}, {415, 300}, {416, 350}, {417, 400}, {418, 600}};
    for (const auto& i : integers) EXPECT_EQ(integer(i.k), i.value) << "iv[" << i.k << "]";
    for (std::int32_t s = 0; s < 59; ++s) {
        // State 5 is left out because its start depends on the torque demand; the next test covers
        // it.
        if (s == 5) continue;
        EXPECT_EQ(real(State, s), 0.0) << "x[" << s << "]";
    }
    for (std::int32_t k : {1199, 1200}) {
        const double z = real(RealLocal, k);
        // The expected value is negative zero. It compares equal to 0.0, so only signbit can tell
        // the two apart.
        EXPECT_TRUE(z == 0.0 && std::signbit(z)) << "v[" << k << "] = " << z;
    }
    EXPECT_EQ(text(66), resources + "G3.txt");
    EXPECT_EQ(text(239), "fmu://resources/Motor_MaxTrqMap.txt");
    EXPECT_EQ(text(229), "fmu://resources/OS.txt");
    unit.fmi2FreeInstance(c);
}

// Leaving initialisation mode computes the consistent initial values: state 5
// starts at the torque demand within the motor maps.
TEST(UnitInitialization, ExitInitializationModeStartsStateFiveAtTheLimitedDemand) {
    Unit unit(UnitLibrary);
    ASSERT_NE(unit.library, nullptr) << dlerror();
    const std::string location = "file://" + std::string(GEARBOX_UNIT_DIR) + "/resources/";
    // Zero and 35 are modest demands, and the two large ones are there to run into the upper and
    // the lower limit. Each gets a fresh instance, because the start value is computed once, on
    // leaving initialisation mode.
    for (double demand : {0.0, 35.0, 1e5, -1e5}) {
        SCOPED_TRACE(demand);
        fmi2Component c = nullptr;
        ASSERT_EQ(EnterInitialization(unit, location.c_str(), &c), fmi2OK) << LogText();
        const double w = 42.0;  // output shaft
        // Inputs are category 2: index 0 takes the demand, index 14 the output shaft speed, and
        // index 20 is held at 360. They are set before initialisation mode is left, since that
        // call computes the start values from them.
        const fmi2ValueReference inputs[] = {Reference(2, 0), Reference(2, 20), Reference(2, 14)};
        const fmi2Real values[] = {demand, 360.0, w};
        ASSERT_EQ(unit.fmi2SetReal(c, inputs, 3, values), fmi2OK);
        ASSERT_EQ(unit.fmi2ExitInitializationMode(c), fmi2OK) << LogText();
        // The outputs at rest follow the output shaft through the stage ratios.
        fmi2ValueReference outputs[21];
        for (int k = 0; k < 21; ++k) outputs[k] = Reference(4, k);
        fmi2Real y[21] = {};
        ASSERT_EQ(unit.fmi2GetReal(c, outputs, 21, y), fmi2OK);
        for (int k : {0, 12, 17, 2, 10, 13, 14, 16}) EXPECT_EQ(y[k], 0.0) << "y[" << k << "]";
        EXPECT_EQ(y[1], w);
        // For w = 42 this group turns at -3.75 * 42 = -157.5 and the next at about -121.15.
        // EXPECT_DOUBLE_EQ allows a few units in the last place, as the model may round its
        // products in another order.
        for (int k : {5, 8, 9, 11}) EXPECT_DOUBLE_EQ(y[k], -3.75 * w) << "y[" << k << "]";
        for (int k : {3, 4, 6, 7}) EXPECT_DOUBLE_EQ(y[k], -2.8846153846153846 * w) << "y[" << k << "]";
        const fmi2ValueReference read[] = {Reference(State, 5), Reference(RealLocal, 1184),
                                           Reference(RealLocal, 1187)};
        fmi2Real got[3] = {};
        ASSERT_EQ(unit.fmi2GetReal(c, read, 3, got), fmi2OK);
        // The lower limit must be negative and the upper one positive. Zero then lies between
        // them, and the check below needs only the limit on the demand's own side.
        EXPECT_LT(got[1], 0.0);
        EXPECT_GT(got[2], 0.0);
        // A demand of 0 stays 0, while 1e5 is cut to got[2] wherever that limit is smaller. A
        // negative demand is held at or above got[1].
        EXPECT_EQ(got[0], demand >= 0 ? std::min(demand, got[2]) : std::max(demand, got[1]));
        unit.fmi2FreeInstance(c);
    }
}

TEST(UnitInitialization, InvalidInputFailsExitInitializationMode) {
    Unit unit(UnitLibrary);
    ASSERT_NE(unit.library, nullptr) << dlerror();
    const std::string location = "file://" + std::string(GEARBOX_UNIT_DIR) + "/resources/";
    for (double bad : {std::nan(""), HUGE_VAL}) {
        fmi2Component c = nullptr;
        ASSERT_EQ(EnterInitialization(unit, location.c_str(), &c), fmi2OK) << LogText();
        const fmi2ValueReference input = Reference(2, 9);
        // Setting the value succeeds even though it is NaN or infinite; the input is rejected only
        // when initialisation mode is left and the model is evaluated.
        ASSERT_EQ(unit.fmi2SetReal(c, &input, 1, &bad), fmi2OK);
        EXPECT_EQ(unit.fmi2ExitInitializationMode(c), fmi2Error);
        EXPECT_TRUE(LogHas("Input u[9] to the model is not valid (Inf or NaN).")) << LogText();
        EXPECT_TRUE(LogHas("Error: Cannot compute consistent initial values of the start point of the curve for "
                           "lambdaHomotopy=0.0."))
            << LogText();
        EXPECT_TRUE(LogHas("Computation of consistent initial values failed.")) << LogText();
        EXPECT_EQ(unit.fmi2DoStep(c, 0.0, 0.01, fmi2True), fmi2Error);
        unit.fmi2FreeInstance(c);
    }
}

// Without a resource location the file names stay bare and are opened in the
// library's own folder; the host's working directory is left as it was.
TEST(UnitInitialization, BareFileNamesAreOpenedBesideTheLibrary) {
    TableFileSet files;
    // The library is copied in among the data files, so its own folder is the test's directory,
    // where single files can be removed without touching the shipped resources.
    const std::string copy = files.Path("GEARBOXPLANT.so");
    std::filesystem::copy_file(UnitLibrary, copy);
    const std::string here = std::filesystem::current_path().string();
    {
        Unit unit(copy);
        ASSERT_NE(unit.library, nullptr) << dlerror();
        fmi2Component c = nullptr;
        // The null location is what leaves the names bare; success here means that the files were
        // found through the library's folder.
        EXPECT_EQ(EnterInitialization(unit, nullptr, &c), fmi2OK) << LogText();
        EXPECT_EQ(std::filesystem::current_path().string(), here);
        unit.fmi2FreeInstance(c);
        files.Remove("SG5.txt");
        EXPECT_EQ(EnterInitialization(unit, nullptr, &c), fmi2Error);
        // The message carries the bare name, not files.Path(), because the name was never joined
        // with a directory.
        EXPECT_TRUE(LogHas("Not possible to open file \"SG5.txt\"")) << LogText();
        unit.fmi2FreeInstance(c);
    }
}

}  // namespace

#endif
