// Instantiation, reset, freeing, logging and the resource location.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "FmiHarness.h"
#include "fmi/ExportGuard.h"
#include "platform/WorkingDirectory.h"

using harness::Component;
using harness::Log;

namespace {

TEST(Component, VersionAndPlatform) {
    EXPECT_STREQ(fmi2GetVersion(), "2.0");
    EXPECT_STREQ(fmi2GetTypesPlatform(), "default");
}

// The upper-case copy differs from the slave's own GUID in letter case alone, so the refusal shows
// that case counts in the comparison. This needs a GUID with at least one lower-case letter, which
// the ASSERT_NE checks: without one both strings would be equal and the test would prove nothing.
TEST(Component, RefusesAnotherGuidEvenInLetterCase) {
    Log log;
    std::string upper = fixture_unit::Guid;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    ASSERT_NE(upper, fixture_unit::Guid);
    EXPECT_EQ(fmi2Instantiate("a", fmi2CoSimulation, upper.c_str(), nullptr, harness::Callbacks(&log), 0, 0), nullptr);
    // The refusal is reported although logging was requested with 0, and it comes through the
    // callbacks passed to the call, since no component is created that could hold them.
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].status, fmi2Fatal);
    EXPECT_EQ(log.messages[0].category, "Error");
    EXPECT_EQ(log.messages[0].text, "The given GUID " + upper + " is not equal to the GUID of the binary (" +
                                        fixture_unit::Guid + ")!");
}

TEST(Component, RefusesModelExchange) {
    Log log;
    EXPECT_EQ(fmi2Instantiate("a", fmi2ModelExchange, fixture_unit::Guid, nullptr, harness::Callbacks(&log), 0, 0),
              nullptr);
    EXPECT_TRUE(log.HasExactly("This FMU is a fmi2 for Co-Simulation! fmi2Instantiate was called with a wrong "
                               "fmi2Type argument."));
}

// Missing arguments never crash; failures are told through DefaultLogger when
// the environment gave no logger.
TEST(Component, MissingArgumentsDoNotCrash) {
    // Without callbacks the refusal is printed on the standard output, so the output has to be
    // captured before the call. The null GUID appears there as (null).
    testing::internal::CaptureStdout();
    EXPECT_EQ(fmi2Instantiate("a", fmi2CoSimulation, nullptr, nullptr, nullptr, 0, 0), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("FATAL a (Error): The given GUID (null) is not equal"), std::string::npos) << out;

    // A null instance name is not refused. The component stores an empty text in its place, so
    // instanceName can be read as a string.
    fmi2Component c = fmi2Instantiate(nullptr, fmi2CoSimulation, fixture_unit::Guid, nullptr, nullptr, 0, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(static_cast<FmuComponent*>(c)->instanceName, "");
    fmi2FreeInstance(c);
    fmi2FreeInstance(nullptr);
    EXPECT_EQ(fmi2DoStep(nullptr, 0.0, 0.1, fmi2True), fmi2Error);
    EXPECT_EQ(fmi2Reset(nullptr), fmi2Error);
    EXPECT_EQ(fmi2SetDebugLogging(nullptr, 1, 0, nullptr), fmi2Error);
}

// An accepted location comes back as a plain path that ends in a separator: a slash is added when
// none is there, while a closing backslash already counts as one. Escapes are decoded, so %20
// becomes a space and %25 a percent sign. Refused are a host other than localhost, an escape that
// is cut short or not hexadecimal, an encoded zero byte, which would end the C string early, and a
// host without a path. Each refusal must also fill in the reason.
TEST(Component, ResourceLocations) {
    struct Case {
        const char* location;
        const char* directory;  // NULL: refused
    } cases[] = {
        {"file:///abs/path", "/abs/path/"},
        {"file:///abs/path/", "/abs/path/"},
        {"file://localhost/abs/path", "/abs/path/"},
        {"file:/abs/path", "/abs/path/"},
        {"file:///a%20b/c%25d", "/a b/c%d/"},
        {"C:\\m\\resources\\", "C:\\m\\resources\\"},
        {"/plain/dir", "/plain/dir/"},
        {"file://server/share", nullptr},
        {"file:///bad%2", nullptr},
        {"file:///bad%zz", nullptr},
        {"file:///nul%00", nullptr},
        {"file://localhost", nullptr},
    };
    for (const Case& k : cases) {
        std::string directory, reason;
        const bool ok = ResourceDirectoryFromLocation(k.location, directory, reason);
        if (k.directory) {
            EXPECT_TRUE(ok) << k.location << ": " << reason;
            EXPECT_EQ(directory, k.directory) << k.location;
        } else {
            EXPECT_FALSE(ok) << k.location;
            EXPECT_FALSE(reason.empty());
        }
    }
    std::string directory, reason;
    EXPECT_FALSE(ResourceDirectoryFromLocation(("file://" + std::string(1100, 'a')).c_str(), directory, reason));
    // The length limit counts the slash that is added. A path of 1 + 1021 = 1022 characters grows
    // to 1023 and is accepted; one character more gives 1024 and is refused, which fits a buffer
    // of 1024 bytes with its terminating zero.
    EXPECT_FALSE(ResourceDirectoryFromLocation(("/" + std::string(1022, 'a')).c_str(), directory, reason));
    EXPECT_TRUE(ResourceDirectoryFromLocation(("/" + std::string(1021, 'a')).c_str(), directory, reason));
}

TEST(Component, ResourceLocationReachesTheModelAndABadOneFailsInstantiation) {
    Log log;
    Component c(fmi2Instantiate("a", fmi2CoSimulation, fixture_unit::Guid, "file:///units/m%20x/resources",
                                harness::Callbacks(&log), 0, 0));
    ASSERT_NE(c.c, nullptr);
    // The model sees the decoded directory with its closing slash, not the location as it was
    // passed in.
    EXPECT_STREQ(c.partition()->context.resourceDirectory, "/units/m x/resources/");
    EXPECT_EQ(fmi2Instantiate("b", fmi2CoSimulation, fixture_unit::Guid, "file://elsewhere/r",
                              harness::Callbacks(&log), 0, 0),
              nullptr);
    EXPECT_TRUE(log.Has("The resource location file://elsewhere/r cannot be used: the resource location names "
                        "another host."));
}

// The category filter: a table over the switches and the message category.
TEST(Component, LoggingFilter) {
    // An empty category list means that fmi2SetDebugLogging is not called for the row: setOn is
    // then ignored and the switches stay as instantiation set them from loggingOn.
    struct Case {
        bool loggingOn;
        std::vector<const char*> categories;  // fmi2SetDebugLogging(on, categories) when given
        bool setOn;
        const char* category;
        bool passes;
    } cases[] = {
        {false, {}, false, "logStatusError", true},
        {false, {}, false, "logStatusWarning", false},
        {true, {}, false, "logStatusWarning", true},
        {true, {}, false, "Unknown", true},  // logAll follows loggingOn
        {false, {"logAll"}, true, "Unknown", true},
        {false, {"logAll"}, true, "logStatusOKDebug", true},
        {false, {"logStatusWarning"}, true, "logStatusWarning", true},
        {false, {"logstatuswarning"}, true, "logStatusWarning", false},  // names compare exactly
        {false, {"noSuchCategory"}, true, "logStatusError", true},
        {true, {"logAll"}, false, "Unknown", false},
    };
    for (const Case& k : cases) {
        Log log;
        Component c(harness::Instantiate(k.loggingOn, &log));
        ASSERT_NE(c.c, nullptr);
        if (!k.categories.empty()) {
            // The call answers fmi2OK even for a category name it does not know. The
            // noSuchCategory row then shows that the error switch is still on.
            EXPECT_EQ(fmi2SetDebugLogging(c, k.setOn, k.categories.size(), k.categories.data()), fmi2OK);
        }
        // Messages from the set-up calls are dropped here, so that what is found below comes from
        // the probe.
        log.Clear();
        // The status is fmi2OK in all rows, errors and warnings included, so a row's result
        // depends on the category text and the switches and not on the status.
        LogFmiMessage(static_cast<FmuComponent*>(c.c), fmi2OK, k.category, "probe %d", 1);
        EXPECT_EQ(log.Has("probe 1"), k.passes) << k.category << " loggingOn " << k.loggingOn;
    }
    // With no categories every switch takes loggingOn, errors included.
    Log log;
    Component c(harness::Instantiate(false, &log));
    EXPECT_EQ(fmi2SetDebugLogging(c, fmi2False, 0, nullptr), fmi2OK);
    LogFmiMessage(static_cast<FmuComponent*>(c.c), fmi2Error, "logStatusError", "silenced");
    EXPECT_FALSE(log.Has("silenced"));
}

// A logger that formats its message argument reproduces texts with '%'.
TEST(Component, PercentSignsSurviveTheLogger) {
    Log log;
    Component c(harness::Instantiate(true, &log));
    // The text with percent signs travels as an argument of "%s". Used as a format itself, its %d
    // and %s would read arguments that were never passed.
    LogFmiMessage(static_cast<FmuComponent*>(c.c), fmi2Warning, "logStatusWarning", "%s", "100% of %d %s");
    EXPECT_TRUE(log.HasExactly("100% of %d %s"));
    // The bridge gets no component, just the runtime context, and finds the component and its
    // logger from there. Category and text are joined with a colon.
    RuntimeMessageBridge(nullptr, RuntimeMessageWarning, "Model", "50%", &c.partition()->context);
    EXPECT_TRUE(log.HasExactly("Model: 50%"));
}

TEST(Component, RuntimeMessages) {
    Log log;
    Component c(harness::Instantiate(true, &log));
    RuntimeContext* context = &c.partition()->context;
    // Types 0, 1, 4 and 5 each have a status and category of their own. Type 7 stands for a number
    // outside the known ones and arrives as a warning of category Unknown. Logging is switched on
    // above because several of these categories would otherwise be filtered out.
    struct Case {
        RuntimeMessageType type;
        fmi2Status status;
        const char* category;
    } cases[] = {{0, fmi2OK, "logStatusOKInfo"},
                 {1, fmi2Warning, "logStatusWarning"},
                 {4, fmi2Error, "logStatusError"},
                 {5, fmi2OK, "logStatusOKDebug"},
                 {7, fmi2Warning, "Unknown"}};
    for (const Case& k : cases) {
        log.Clear();
        RuntimeMessageBridge(nullptr, k.type, "Solver", "", context);
        ASSERT_EQ(log.messages.size(), 1u);
        EXPECT_EQ(log.messages[0].status, k.status);
        EXPECT_EQ(log.messages[0].category, k.category);
        EXPECT_EQ(log.messages[0].text, "Solver");  // an empty text: the category alone
    }
    log.Clear();
    // A runtime message may arrive with no context, or with a zeroed one that leads to no
    // component. There is no logger to reach in either case, so the message is dropped without a
    // crash.
    RuntimeMessageBridge(nullptr, RuntimeMessageError, "Solver", "x", nullptr);
    RuntimeContext orphan{};
    RuntimeMessageBridge(nullptr, RuntimeMessageError, "Solver", "x", &orphan);
    EXPECT_TRUE(log.messages.empty());
}

TEST(Component, DefaultLoggerLine) {
    // The line has the form status, name, category in brackets, then the formatted text. A null
    // name, a null category and a status outside the enumeration, here 9, are each printed as a
    // question mark.
    testing::internal::CaptureStdout();
    DefaultLogger(nullptr, nullptr, fmi2Discard, nullptr, "a %s", "b");
    DefaultLogger(nullptr, "n", static_cast<fmi2Status>(9), "c", "t");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "DISCARD ? (?): a b\n? n (c): t\n");
}

// Reset returns the slave to its instantiated state but keeps what was given to fmi2Instantiate:
// the logging switch, 1 here, and the resource directory. The mark that fmi2SetupExperiment was
// called is cleared, so entering initialisation again without it succeeds but logs the reminder.
TEST(Component, ResetStandsAsAfterInstantiation) {
    Log log;
    Component c(fmi2Instantiate("a", fmi2CoSimulation, fixture_unit::Guid, "file:///r/", harness::Callbacks(&log),
                                0, 1));
    ASSERT_TRUE(harness::Initialize(c));
    ASSERT_EQ(fmi2DoStep(c, 0.0, 0.1, fmi2True), fmi2OK);
    // The count covers the fixture's live objects in the whole process, so the exact values here
    // rely on earlier tests having freed their components.
    EXPECT_EQ(fixture_unit::LiveObjects(), 1);
    ASSERT_EQ(fmi2Reset(c), fmi2OK);
    EXPECT_EQ(fixture_unit::LiveObjects(), 0);  // released although not terminated
    EXPECT_EQ(c.state(), SlaveInstantiated);
    EXPECT_EQ(static_cast<FmuComponent*>(c.c)->setupExperimentCalled, 0);
    EXPECT_EQ(static_cast<FmuComponent*>(c.c)->logAll, 1);
    EXPECT_STREQ(c.partition()->context.resourceDirectory, "/r/");
    log.Clear();
    EXPECT_EQ(fmi2EnterInitializationMode(c), fmi2OK);
    EXPECT_TRUE(log.Has("The function fmi2SetupExperiment was not called before initialization phase."));
}

// After a failed reset the component has no slave: calls fail, freeing works.
TEST(Component, NoSlaveAfterAFailedReset) {
    Log log;
    fmi2Component c = harness::Instantiate(false, &log);
    ASSERT_TRUE(harness::Initialize(c));
    // Destroying the slave directly puts the component into the condition a failed reset leaves,
    // without having to make a reset fail.
    DestroyCoSimulationSlave(static_cast<FmuComponent*>(c));
    EXPECT_EQ(fixture_unit::LiveObjects(), 0);
    EXPECT_EQ(fmi2DoStep(c, 0.0, 0.1, fmi2True), fmi2Error);
    double y = 0.0;
    EXPECT_EQ(fmi2GetReal(c, &fixture_unit::Y, 1, &y), fmi2Error);
    fmi2FMUstate state = nullptr;
    EXPECT_EQ(fmi2GetFMUstate(c, &state), fmi2Error);
    EXPECT_TRUE(log.Has("fmi2DoStep: The component has no slave"));
    // The component is held as a bare handle here, so it has to be freed by hand. This also shows
    // that freeing works without a slave.
    fmi2FreeInstance(c);
}

// No C++ exception leaves an export.
TEST(Component, ExceptionsEndInSlaveError) {
    Log log;
    Component c(harness::InState(SlaveStepping, &log));
    // The lambda stands in for the body of an exported function. The guard turns its exception
    // into fmi2Error, moves the slave to SlaveError and logs the export's name with the
    // exception's text.
    const fmi2Status s = GuardedExport(c.c, "fmi2Probe", [](CoSimulationSlave*) -> fmi2Status {
        throw std::runtime_error("probe");
    });
    EXPECT_EQ(s, fmi2Error);
    EXPECT_EQ(c.state(), SlaveError);
    EXPECT_TRUE(log.HasExactly("fmi2Probe: Internal error: probe"));
    // A thrown int is not derived from std::exception, so a handler for that type alone would let
    // it through.
    EXPECT_EQ(GuardedExport(c.c, "fmi2Probe", [](CoSimulationSlave*) -> fmi2Status { throw 3; }), fmi2Error);
}

TEST(Component, FreeReleasesTableObjectsOfAnUnterminatedModel) {
    {
        // The inner scope ends the component's life before the count is read: its destructor frees
        // the instance without fmi2Terminate having been called.
        Component c(harness::Instantiate());
        ASSERT_TRUE(harness::Initialize(c));
        EXPECT_EQ(fixture_unit::LiveObjects(), 1);
    }
    EXPECT_EQ(fixture_unit::LiveObjects(), 0);
}

TEST(Component, WorkingDirectoryIsRestored) {
    WorkingDirectoryGuard away("/");  // somewhere other than the library's folder
    ASSERT_TRUE(away.changed());
    const std::string before = GetCurrentDirectoryPath();
    // The same call runs once with success (0.0) and once with a failing model (-1.0), because the
    // directory has to be restored on both ways out of initialisation.
    for (double failAfter : {0.0, -1.0}) {
        Log log;
        Component c(harness::Instantiate(false, &log));
        ASSERT_EQ(fmi2SetupExperiment(c, 0, 0.0, 0.0, 0, 0.0), fmi2OK);
        ASSERT_EQ(fmi2SetReal(c, &fixture_unit::FailAfter, 1, &failAfter), fmi2OK);
        EXPECT_EQ(fmi2EnterInitializationMode(c), failAfter < 0.0 ? fmi2Error : fmi2OK);
        EXPECT_EQ(GetCurrentDirectoryPath(), before);
        if (failAfter == 0.0) {
            // Relative names opened by the model resolve against the library's folder.
            std::string folder = LibraryFolder();
            // The library folder ends in a slash and the directory reported by the system does
            // not, so the slash is removed before comparing. A folder that is just the root keeps
            // it.
            if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
            EXPECT_EQ(fixture_unit::DirectoryAtInitialization(), folder);
        }
        if (failAfter < 0.0) {
            EXPECT_TRUE(log.HasExactly("Error during initialization of FMU."));
            EXPECT_EQ(c.state(), SlaveError);
        }
    }
}

// A working directory that cannot be read (it was removed) cannot be
// restored, so initialisation does not leave it.
TEST(Component, UnreadableWorkingDirectoryIsNotLeft) {
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array; from here on it holds the real path.
    char pattern[] = "/tmp/fmi_cwd_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // This guard enters the new directory and goes back at the end of the test. Without it the
    // tests that follow would run in a removed directory.
    WorkingDirectoryGuard back(pattern);
    ASSERT_TRUE(back.changed());
    // Removing the directory while the process stands in it leaves the process without a readable
    // path, which GetCurrentDirectoryPath reports as an empty string.
    ASSERT_EQ(rmdir(pattern), 0);
    ASSERT_TRUE(GetCurrentDirectoryPath().empty());
    {
        Component c(harness::Instantiate());
        ASSERT_EQ(fmi2SetupExperiment(c, 0, 0.0, 0.0, 0, 0.0), fmi2OK);
        EXPECT_EQ(fmi2EnterInitializationMode(c), fmi2OK);
    }
    EXPECT_TRUE(GetCurrentDirectoryPath().empty()) << GetCurrentDirectoryPath();
}

// 1000 cycles of instantiate, initialise, step and free (and of reset) leave
// the process's memory flat.
TEST(Component, RepeatedLifeCyclesKeepMemoryFlat) {
    // An ASSERT inside the lambda returns from the lambda and not from the test, so the
    // measurement below still runs after a failed cycle.
    auto cycle = [](int n) {
        for (int k = 0; k < n; ++k) {
            fmi2Component c = harness::Instantiate();
            ASSERT_TRUE(harness::Initialize(c));
            ASSERT_EQ(fmi2DoStep(c, 0.0, 0.05, fmi2True), fmi2OK);
            ASSERT_EQ(fmi2Reset(c), fmi2OK);
            ASSERT_TRUE(harness::Initialize(c));
            ASSERT_EQ(fmi2DoStep(c, 0.0, 0.05, fmi2True), fmi2OK);
            fmi2FreeInstance(c);
        }
    };
    // These first 50 cycles let one-time allocations and the heap's own growth happen before the
    // baseline is taken, so that they are not counted as a leak.
    cycle(50);
    const long before = harness::ResidentBytes();
    cycle(1000);
    const long growth = harness::ResidentBytes() - before;
#if !defined(__SANITIZE_ADDRESS__)
    // The bound is 2 MiB, 2,097,152 bytes. Over 1000 cycles a leak of about 2.1 kB per cycle is
    // enough to exceed it, while small variations of the heap are not.
    EXPECT_LT(growth, 2L << 20) << "grew by " << growth << " bytes";
#else
    (void)growth;  // the sanitizer's quarantine grows; its leak check judges instead
#endif
    EXPECT_EQ(fixture_unit::LiveObjects(), 0);
}

}  // namespace
