// The command-line master on small units of our own (ports of every type,
// a unit that does not interpolate its inputs, one that asks to terminate):
// its output file must equal that of a plain master loop written here.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/CLocale.h"
#include "platform/Fmi2Types.h"
#include "tools/fmusim/InputTable.h"

// Runs fmusim as a child process on units laid out in a scratch folder, then reads back its CSV
// output and its standard error. For the runs that compare results, RunPlainMaster loads the same
// shared library into the test process, steps it through the FMI functions and builds rows of
// text, which ExpectSameRows holds against the file. The scratch folder is the state that the
// helpers share: unit, input table, output file and stderr.txt lie in it, and a new start of
// fmusim overwrites stderr.txt. A unit must therefore be unpacked before the start, and the log
// read before the next one.
extern char** environ;

namespace fs = std::filesystem;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// A scratch folder removed at the end of the test.
struct Scratch {
    fs::path dir;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "fmusim-test-XXXXXX").string();
        // mkdtemp replaces the X's inside pattern itself, so pattern holds the real folder name
        // afterwards. On failure dir stays empty, which the destructor takes as nothing to remove.
        dir = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
    }
    ~Scratch() {
        std::error_code ec;
        // The error_code overload reports a failed removal through ec instead of throwing, since
        // an exception leaving a destructor would end the whole test program.
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    std::string Write(const std::string& name, const std::string& text) const {
        const fs::path p = dir / name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before its path reaches a child process.
        std::ofstream(p) << text;
        return p.string();
    }
};

// The identifier names the XML source, the unit's folder and the binary inside it. The library is
// copied into the unit for fmusim and also loaded directly by the plain loop, so both masters
// drive the same code.
struct UnitFiles {
    const char* identifier;
    const char* library;
};
const UnitFiles Ports{"interop_ports", INTEROP_PORTS_LIB};
const UnitFiles Feedthrough{"interop_feedthrough", INTEROP_FEEDTHROUGH_LIB};
const UnitFiles Terminating{"interop_terminating", INTEROP_TERMINATING_LIB};

// An unpacked unit: the model description and the binary where a master looks.
std::string UnpackedUnit(const Scratch& s, const UnitFiles& u) {
    const fs::path root = s.dir / u.identifier;
    fs::create_directories(root / "binaries" / "linux64");
    fs::create_directories(root / "resources");
    // copy_file throws when the target exists, so a unit can be unpacked once per Scratch; tests
    // that loop over cases make a new Scratch for each.
    fs::copy_file(fs::path(UNITS_XML_DIR) / (std::string(u.identifier) + ".xml"), root / "modelDescription.xml");
    fs::copy_file(u.library, root / "binaries" / "linux64" / (std::string(u.identifier) + ".so"));
    return root.string();
}

struct RunResult {
    // Stays -1 when the child could not be started or did not exit normally, so a check for 0 also
    // catches death by a signal.
    int exitCode = -1;
    std::string log;  // standard error
};

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// fmusim started directly (no shell) with the ordinary signal dispositions,
// its standard error into stderr.txt, with the environment plus `extra`
// ("NAME=value"); 0 when it could not be started.
pid_t StartFmusim(const Scratch& s, std::vector<std::string> args, const std::vector<std::string>& extra = {}) {
    // The program path becomes argv[0] and is also the file to execute. The insertion has to come
    // before the loop below, because argv points into the strings of args.
    args.insert(args.begin(), FMUSIM_PATH);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The extra entries go first: where a name occurs twice, a lookup that takes the first match,
    // as glibc's getenv does, finds the extra value and not the inherited one.
    std::vector<std::string> environment(extra);
    for (char** e = environ; *e; ++e) environment.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string logPath = (s.dir / "stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC empties the log of an earlier run in the same folder, so its text cannot be mistaken
    // for that of this run.
    posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, ending;
    sigemptyset(&none);
    sigemptyset(&ending);
    // Ignored signals stay ignored across an exec. If the test runner was started with SIGHUP or
    // SIGINT ignored, the child would inherit that, so the three are put back to their defaults.
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signalNumber);
    // The signal mask is inherited too; an empty one makes sure that none of the signals is held
    // back from the child.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &ending);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // posix_spawn returns the error number, and the content of pid is unspecified after a failure,
    // so 0 is stored explicitly for the callers to test.
    if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid = 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

RunResult RunFmusim(const Scratch& s, std::vector<std::string> args) {
    RunResult r;
    if (const pid_t pid = StartFmusim(s, std::move(args)); pid != 0) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    }
    // Read after waitpid, when the child has finished writing. After a failed start this gives
    // whatever the file holds, or an empty text if there is none.
    r.log = ReadText(s.dir / "stderr.txt");
    return r;
}

// The unit packed as a .fmu archive by zip (run without a shell, in its folder).
std::string PackedUnit(const Scratch& s, const UnitFiles& u) {
    const std::string root = UnpackedUnit(s, u);
    const std::string archive = (s.dir / (std::string(u.identifier) + ".fmu")).string();
    const char* argv[] = {"zip", "-q", "-r", archive.c_str(), ".", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // zip stores paths relative to its working folder, so starting it in root puts
    // modelDescription.xml at the top level of the archive. The archive path is resolved after
    // this change of folder and so has to be absolute.
    posix_spawn_file_actions_addchdir_np(&actions, root.c_str());
    pid_t pid = 0;
    // The start value is not 0, so a zip that could not be started fails the check below just as
    // one that returned an error.
    int status = -1;
    if (posix_spawnp(&pid, "zip", &actions, nullptr, const_cast<char**>(argv), environ) == 0) waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(status, 0) << "zip failed";
    return archive;
}

Rows ReadCsv(const std::string& path) {
    Rows rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) rows.push_back(fmusim::SplitCsv(line));
    return rows;
}

int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    // The search resumes one character after the last hit, so overlapping hits count: "aa" occurs
    // twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// ---- the plain master loop ---------------------------------------------------

struct Port {
    char type;  // 'R', 'I', 'B', 'S'
    fmi2ValueReference vr;
    bool continuous = false;             // inputs: interpolated
    // The times must not decrease and must match values in length. An input needs at least one
    // row, because InputAt reads the first one without a check; outputs leave both empty.
    std::vector<double> times = {};      // inputs: the table's rows
    std::vector<double> values = {};
};

struct StartValue {
    char type;
    fmi2ValueReference vr;
    // Carries Real, Integer and Boolean values alike (2.0, 10.0, or 1.0 for true); text is used
    // for type 'S'.
    double number;
    std::string text;
};

// The guid must be the one that the unit accepts in fmi2Instantiate. The times and the step have
// to agree with what fmusim uses, whether from its options or by its own choice, or the row counts
// differ.
struct PlainRun {
    const UnitFiles* unit;
    const char* guid;
    bool interpolates;
    double t0, t1, h;
    std::vector<Port> inputs, outputs;
    std::vector<StartValue> startValues;
};

// Messages of the unit are dropped here; the plain loop judges it by its status codes and outputs.
void Logger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}

// F is a function type such as fmi2DoStepTYPE, not a pointer type, hence the F* in the result.
template <class F>
F* Symbol(void* library, const char* name) {
    return reinterpret_cast<F*>(dlsym(library, name));
}

// Input value and slope at t: linear between rows (a repeated time jumps to
// its later row), held before the first and after the last; discrete inputs
// hold the last row at or before t.
void InputAt(const Port& p, double t, double& value, double& slope) {
    slope = 0.0;
    // Ends at the last row at or before t, or at row 0 if t lies before the table. With times 0,
    // 0.25, 0.25, 1 and t = 0.25 the loop goes on to i = 2, the later of the two equal rows.
    size_t i = 0;
    while (i + 1 < p.times.size() && p.times[i + 1] <= t) ++i;
    value = p.values[i];
    if (!p.continuous || t < p.times.front() || i + 1 >= p.times.size()) {
        if (t < p.times.front()) value = p.values.front();
        return;
    }
    // Here times[i] <= t < times[i + 1], so the divisor is positive even when the table repeats a
    // time. With u = 0, 0.5, 1, 2.5 at 0, 0.25, 0.25, 1 and t = 0.5, the slope is 1.5 / 0.75 = 2
    // and the value 1 + 2 * 0.25 = 1.5.
    slope = (p.values[i + 1] - p.values[i]) / (p.times[i + 1] - p.times[i]);
    value = p.values[i] + slope * (t - p.times[i]);
}

std::string Number(double x) {
    // 17 significant digits bring a double back unchanged when parsed. The longest such text has
    // 24 characters, as in -1.2345678901234567e-308, so 32 bytes are enough.
    char text[32];
    SnprintfC(text, sizeof text, "%.17g", x);
    return text;
}

Rows RunPlainMaster(const PlainRun& run) {
    Rows rows;
    // RTLD_NOW reports an unresolved symbol here instead of in the middle of a run. RTLD_LOCAL
    // keeps the fmi2 names, which the units have in common, from being used to resolve symbols of
    // libraries loaded later.
    void* lib = dlopen(run.unit->library, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        ADD_FAILURE() << dlerror();
        return rows;
    }
    auto instantiate = Symbol<fmi2InstantiateTYPE>(lib, "fmi2Instantiate");
    auto setup = Symbol<fmi2SetupExperimentTYPE>(lib, "fmi2SetupExperiment");
    auto enter = Symbol<fmi2EnterInitializationModeTYPE>(lib, "fmi2EnterInitializationMode");
    auto exit = Symbol<fmi2ExitInitializationModeTYPE>(lib, "fmi2ExitInitializationMode");
    auto setReal = Symbol<fmi2SetRealTYPE>(lib, "fmi2SetReal");
    auto setInteger = Symbol<fmi2SetIntegerTYPE>(lib, "fmi2SetInteger");
    auto setBoolean = Symbol<fmi2SetBooleanTYPE>(lib, "fmi2SetBoolean");
    auto setString = Symbol<fmi2SetStringTYPE>(lib, "fmi2SetString");
    auto setDerivatives = Symbol<fmi2SetRealInputDerivativesTYPE>(lib, "fmi2SetRealInputDerivatives");
    auto getReal = Symbol<fmi2GetRealTYPE>(lib, "fmi2GetReal");
    auto getInteger = Symbol<fmi2GetIntegerTYPE>(lib, "fmi2GetInteger");
    auto getBoolean = Symbol<fmi2GetBooleanTYPE>(lib, "fmi2GetBoolean");
    auto getString = Symbol<fmi2GetStringTYPE>(lib, "fmi2GetString");
    auto doStep = Symbol<fmi2DoStepTYPE>(lib, "fmi2DoStep");
    auto booleanStatus = Symbol<fmi2GetBooleanStatusTYPE>(lib, "fmi2GetBooleanStatus");
    auto realStatus = Symbol<fmi2GetRealStatusTYPE>(lib, "fmi2GetRealStatus");
    auto terminate = Symbol<fmi2TerminateTYPE>(lib, "fmi2Terminate");
    auto freeInstance = Symbol<fmi2FreeInstanceTYPE>(lib, "fmi2FreeInstance");

    const fmi2CallbackFunctions callbacks = {Logger, std::calloc, std::free, nullptr, nullptr};
    fmi2Component c = instantiate("plain", fmi2CoSimulation, run.guid, "file:///tmp", &callbacks, fmi2False, fmi2False);
    EXPECT_NE(c, nullptr);
    auto setInputs = [&](double t) {
        for (const Port& p : run.inputs) {
            double v = 0.0, slope = 0.0;
            InputAt(p, t, v, slope);
            if (p.type == 'R') {
                EXPECT_EQ(setReal(c, &p.vr, 1, &v), fmi2OK);
                const fmi2Integer order = 1;
                if (p.continuous && run.interpolates) {
                    // Sent even when the slope is 0, as it is past the last row; a unit that keeps
                    // the derivative would otherwise go on using the slope of an earlier step.
                    EXPECT_EQ(setDerivatives(c, &p.vr, 1, &order, &slope), fmi2OK);
                }
            } else if (p.type == 'I') {
                // The cast cuts off any fraction, so the tables for integer ports hold whole
                // numbers. Such ports are not marked continuous, so v is the value of a row and
                // never an interpolated one.
                const fmi2Integer n = static_cast<fmi2Integer>(v);
                EXPECT_EQ(setInteger(c, &p.vr, 1, &n), fmi2OK);
            } else {
                const fmi2Boolean b = v != 0.0;
                EXPECT_EQ(setBoolean(c, &p.vr, 1, &b), fmi2OK);
            }
        }
    };
    auto row = [&](double t) {
        std::vector<std::string> cells{Number(t)};
        for (const Port& p : run.outputs) {
            if (p.type == 'R') {
                double v = 0.0;
                EXPECT_EQ(getReal(c, &p.vr, 1, &v), fmi2OK);
                cells.push_back(Number(v));
            } else if (p.type == 'I') {
                fmi2Integer v = 0;
                EXPECT_EQ(getInteger(c, &p.vr, 1, &v), fmi2OK);
                cells.push_back(std::to_string(v));
            } else if (p.type == 'B') {
                fmi2Boolean v = 0;
                EXPECT_EQ(getBoolean(c, &p.vr, 1, &v), fmi2OK);
                cells.push_back(v ? "1" : "0");
            } else {
                fmi2String v = nullptr;
                EXPECT_EQ(getString(c, &p.vr, 1, &v), fmi2OK);
                // The string belongs to the unit and may change with its next call, so it is
                // copied into the row at once.
                cells.push_back(v ? v : "");
            }
        }
        rows.push_back(cells);
    };
    EXPECT_EQ(setup(c, fmi2False, 0.0, run.t0, fmi2True, run.t1), fmi2OK);
    // Start values are set after the setup and before initialization mode, so that the unit can
    // compute its initial state from them.
    for (const StartValue& sv : run.startValues) {
        const fmi2Integer n = static_cast<fmi2Integer>(sv.number);
        const fmi2Boolean b = sv.number != 0.0;
        const fmi2String text = sv.text.c_str();
        // Begins as an error, so a start value with an unknown type letter, for which none of the
        // setters runs, fails the check.
        fmi2Status status = fmi2Error;
        if (sv.type == 'R') status = setReal(c, &sv.vr, 1, &sv.number);
        if (sv.type == 'I') status = setInteger(c, &sv.vr, 1, &n);
        if (sv.type == 'B') status = setBoolean(c, &sv.vr, 1, &b);
        if (sv.type == 'S') status = setString(c, &sv.vr, 1, &text);
        EXPECT_EQ(status, fmi2OK);
    }
    EXPECT_EQ(enter(c), fmi2OK);
    // Setting the inputs inside initialization mode lets the first row, read right after leaving
    // it, show outputs that belong to the inputs at t0.
    setInputs(run.t0);
    EXPECT_EQ(exit(c), fmi2OK);
    row(run.t0);
    // The small subtraction keeps a quotient that rounding put just above a whole number from
    // adding a step: 4.0000000001 gives 4. A real remainder still counts: 2.5 gives 3 steps, the
    // last one shorter.
    const long long steps = static_cast<long long>(std::ceil((run.t1 - run.t0) / run.h - 1e-9));
    double t = run.t0;
    for (long long k = 1; k <= steps; ++k) {
        // Computed from k and not by adding h repeatedly, so rounding errors do not pile up, and
        // the last point is exactly t1. The times must match those in the file to the last bit.
        const double next = k == steps ? run.t1 : run.t0 + static_cast<double>(k) * run.h;
        // The inputs are those at the start of the step, so the row written at next shows what the
        // unit made of the inputs at t.
        setInputs(t);
        const fmi2Status s = doStep(c, t, next - t, fmi2True);
        // A discarded step is accepted here when the unit says that it wants to terminate; a
        // discard for another reason fails the test.
        if (s == fmi2Discard) {
            fmi2Boolean terminated = fmi2False;
            EXPECT_EQ(booleanStatus(c, fmi2Terminated, &terminated), fmi2OK);
            EXPECT_TRUE(terminated);
            double reached = next;
            // A unit may decline to tell the time it reached; the end of the requested step then
            // stands for it. It is assigned again in case the call wrote to reached.
            if (realStatus(c, fmi2LastSuccessfulTime, &reached) == fmi2Discard) reached = next;
            // The outputs are read before fmi2Terminate, so the last row holds the values at the
            // point where the unit stopped.
            row(reached);
            break;
        }
        EXPECT_EQ(s, fmi2OK);
        t = next;
        row(t);
    }
    EXPECT_EQ(terminate(c), fmi2OK);
    freeInstance(c);
    // The library may be unloaded only after the instance is freed, since the code that frees it
    // lives there.
    dlclose(lib);
    return rows;
}

// The master's file against the plain loop: reals equal as numbers, the rest as text.
void ExpectSameRows(const Rows& file, const Rows& plain) {
    // ASSERT_EQ returns from this helper alone; the calling test goes on. An empty result of
    // RunPlainMaster, as after a failed dlopen, ends here because the sizes differ.
    ASSERT_EQ(file.size(), plain.size() + 1) << "one header line and one row per communication point";
    for (size_t r = 0; r < plain.size(); ++r) {
        ASSERT_EQ(file[r + 1].size(), plain[r].size()) << "row " << r;
        for (size_t k = 0; k < plain[r].size(); ++k) {
            char* end = nullptr;
            const double a = StringToDoubleC(file[r + 1][k].c_str(), &end);
            // A cell is a number when the parser consumed all of it. The empty cell needs its own
            // test, because there end points at the terminating zero as well.
            const bool number = !file[r + 1][k].empty() && *end == '\0';
            if (number) {
                // Compared without tolerance, as both masters make the same calls. Parsing first
                // allows different spellings of one double, such as 0.1 and 0.10000000000000001.
                EXPECT_EQ(a, StringToDoubleC(plain[r][k].c_str(), nullptr)) << "row " << r << " column " << k;
            } else {
                EXPECT_EQ(file[r + 1][k], plain[r][k]) << "row " << r << " column " << k;
            }
        }
    }
}

// ---- the runs ----------------------------------------------------------------

TEST(Fmusim, PortsOfEveryTypeAndStartValues) {
    Scratch s;
    const std::string unit = UnpackedUnit(s, Ports);
    const std::string inputs = s.Write("in.csv",
                                       "time,u,ud,n,b\n"
                                       "0,0,1,3,0\n"
                                       "0.25,0.5,2,4,true\n"
                                       "0.25,1,2,4,1\n"
                                       "1,2.5,5,-1,false\n");
    const std::string outputs = (s.dir / "out.csv").string();
    // The label contains a comma and quotes, so the string output that carries it can be read back
    // only if the file quotes and doubles them properly.
    const RunResult r = RunFmusim(s, {unit, "--step", "0.125", "--stop", "1", "--inputs", inputs, "--outputs",
                                      outputs, "--start-value", "gain=2", "--start-value", "offset=10",
                                      "--start-value", "label=p,\"q\"", "--no-progress"});
    ASSERT_EQ(r.exitCode, 0) << r.log;
    const Rows file = ReadCsv(outputs);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file[0], (std::vector<std::string>{"time", "x", "yd", "m", "nb", "s"}));

    PlainRun run{&Ports, "{interop-ports}", true, 0.0, 1.0, 0.125, {}, {}, {}};
    // The two rows at 0.25 make u jump from 0.5 to 1. Its integral is 0.25 * 0.5 / 2 = 0.0625
    // before the jump and 0.75 * (1 + 2.5) / 2 = 1.3125 after it, the two terms checked below.
    const std::vector<double> times{0, 0.25, 0.25, 1};
    run.inputs = {{'R', 0, true, times, {0, 0.5, 1, 2.5}},
                  {'R', 1, false, times, {1, 2, 2, 5}},
                  {'I', 0, false, times, {3, 4, 4, -1}},
                  {'B', 0, false, times, {0, 1, 1, 0}}};
    run.outputs = {{'R', 2}, {'R', 3}, {'I', 1}, {'B', 1}, {'S', 1}};
    run.startValues = {{'R', 4, 2.0, ""}, {'I', 2, 10.0, ""}, {'S', 0, 0.0, "p,\"q\""}};
    ExpectSameRows(file, RunPlainMaster(run));

    // Between the rows the discrete inputs hold, the continuous one is
    // interpolated with its slope: x = 2 * the integral of u, exactly.
    EXPECT_NEAR(StringToDoubleC(file.back()[1].c_str(), nullptr), 2.0 * (0.0625 + 1.3125), 1e-12);
    // file[0] is the header and file[1] the row at 0, so file[3] is the row at 0.25, reached by
    // the step that began at 0.125.
    EXPECT_EQ(file[3][2], "1") << "ud set at 0.125 holds the row of 0";
    // The last step began at 0.875, where n and b hold the rows of 0.25.
    EXPECT_EQ(file.back()[5], "p,\"q\": n=4, b=\"true\"");
    EXPECT_EQ(file.back()[3], std::to_string(4 + 10 + 8));
}

TEST(Fmusim, AnInputWithoutAColumnIsNamedOnce) {
    Scratch s;
    const std::string unit = UnpackedUnit(s, Ports);
    const std::string inputs = s.Write("in.csv", "time,u\n0,1\n1,1\n");
    // The small step gives many communication points, so a message repeated at each of them would
    // push the counts below above 1.
    const RunResult r = RunFmusim(s, {unit, "--step", "0.01", "--inputs", inputs, "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.log;
    EXPECT_EQ(Occurrences(r.log, "the input \"n\" has no column"), 1) << r.log;
    EXPECT_EQ(Occurrences(r.log, "the input \"b\" has no column"), 1) << r.log;
    EXPECT_EQ(Occurrences(r.log, "the input \"u\" has no column"), 0) << r.log;
}

// A unit without canInterpolateInputs is never sent input derivatives. Its
// Enumeration input is driven from whole numbers and its Enumeration output
// written, both through the Integer functions.
TEST(Fmusim, AUnitThatDoesNotInterpolateGetsNoDerivatives) {
    Scratch s;
    const std::string unit = UnpackedUnit(s, Feedthrough);
    const std::string inputs = s.Write("in.csv", "time,u,n,b,gear\n0,0,1,0,-1\n1,1,2,1,2\n");
    const std::string outputs = (s.dir / "out.csv").string();
    const RunResult r = RunFmusim(s, {unit, "--step", "0.25", "--inputs", inputs, "--outputs", outputs, "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.log;
    EXPECT_EQ(r.log.find("cannot interpolate"), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("has no column"), std::string::npos) << r.log;
    PlainRun run{&Feedthrough, "{interop-feedthrough}", false, 0.0, 1.0, 0.25, {}, {}, {}};
    run.inputs = {{'R', 0, true, {0, 1}, {0, 1}},
                  {'I', 0, false, {0, 1}, {1, 2}},
                  {'B', 0, false, {0, 1}, {0, 1}},
                  {'I', 2, false, {0, 1}, {-1, 2}}};
    run.outputs = {{'R', 1}, {'I', 1}, {'B', 1}, {'I', 3}};
    const Rows file = ReadCsv(outputs);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file[0], (std::vector<std::string>{"time", "y", "m", "c", "engaged"}));
    ExpectSameRows(file, RunPlainMaster(run));
    // The inputs of the table's first row come straight through, as they were set during
    // initialization.
    EXPECT_EQ(file[1], (std::vector<std::string>{"0", "0", "1", "0", "-1"}));
    // The last step began at 0.75: u is interpolated to 0.75, while n, b and gear still hold the
    // row of 0, since the row of 1 takes effect only at t = 1.
    EXPECT_EQ(file.back(), (std::vector<std::string>{"1", "0.75", "1", "0", "-1"}))
        << "the inputs set before the last step";
}

TEST(Fmusim, AUnitThatAsksToTerminateEndsTheRunEarly) {
    // In both cases the unit stops at 0.35, inside the step from 0.3 to 0.4. Only the time in the
    // last row differs: 0.35 if the unit reports it, otherwise the end of the step.
    struct Case {
        const char* reportsTime;
        double lastRow;
    } cases[] = {{"true", 0.35}, {"false", 0.4}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.reportsTime);
        Scratch s;
        const std::string unit = UnpackedUnit(s, Terminating);
        const std::string outputs = (s.dir / "out.csv").string();
        const RunResult r = RunFmusim(
            s, {unit, "--outputs", outputs, "--start-value", std::string("reportsTime=") + k.reportsTime, "--quiet"});
        ASSERT_EQ(r.exitCode, 0) << r.log;
        const Rows file = ReadCsv(outputs);
        // No --step or --stop is passed above, so the end time 1.0 and the step 0.1 here must
        // equal those that fmusim chooses by itself.
        PlainRun run{&Terminating, "{interop-terminating}", false, 0.0, 1.0, 0.1, {}, {{'R', 0}}, {}};
        run.startValues = {{'B', 0, std::strcmp(k.reportsTime, "true") == 0 ? 1.0 : 0.0, ""}};
        ExpectSameRows(file, RunPlainMaster(run));
        // The header, the rows at 0, 0.1, 0.2 and 0.3, and the row of the fourth step, which was
        // cut short.
        ASSERT_EQ(file.size(), 6u);
        EXPECT_EQ(StringToDoubleC(file.back()[0].c_str(), nullptr), k.lastRow);
        EXPECT_NEAR(StringToDoubleC(file.back()[1].c_str(), nullptr), 0.35, 1e-15) << "the outputs at the time reached";
        EXPECT_NE(r.log.find("the unit asked to terminate at t = " + Number(k.lastRow) + "; the run ended early"),
                  std::string::npos)
            << r.log;
        EXPECT_NE(r.log.find("(4 of 10 steps)"), std::string::npos) << r.log;
    }
}

TEST(Fmusim, RefusesWhatItCannotRun) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // after the unit; "IN" is replaced by the input file
        const char* csv;
        const char* text;
        // Cases that leave this out run on Ports; the enumeration case names Feedthrough, the unit
        // with the gear input.
        const UnitFiles* unit = &Ports;
    } cases[] = {
        {"duplicated column", {"--inputs", "IN"}, "time,u,n,u\n0,1,2,3\n", "the input column \"u\" appears twice"},
        {"fractional integer", {"--inputs", "IN"}, "time,n\n0,1.5\n", "holds 1.5, which is no 32-bit integer"},
        {"fractional enumeration", {"--inputs", "IN"}, "time,gear\n0,1\n1,0.5\n",
         "input column \"gear\" holds 0.5, which is no 32-bit integer", &Feedthrough},
        {"not a number", {"--inputs", "IN"}, "time,u,n\n0,1,2\n0.5,nan,2\n",
         "in.csv:3: \"nan\" in column u is not a finite number"},
        {"infinite", {"--inputs", "IN"}, "time,u,n\n0,-inf,2\n", "in.csv:2: \"-inf\" in column u is not a finite number"},
        {"infinite integer", {"--inputs", "IN"}, "time,u,n\n0,1,2\n\n1,1,Infinity\n",
         "in.csv:4: \"Infinity\" in column n is not a finite number"},
        {"option without value", {"--step"}, nullptr, "--step needs a value"},
        {"inputs without value", {"--inputs"}, nullptr, "--inputs needs a value"},
        {"negative tolerance", {"--tolerance", "-1e-6"}, nullptr, "--tolerance must not be negative"},
        {"step too small", {"--stop", "1", "--step", "1e-300"}, nullptr,
         "the communication step 1e-300 is too small"},
        {"unknown start value", {"--start-value", "nothing=1"}, nullptr, "\"nothing\" names no variable"},
        {"start value without =", {"--start-value", "gain"}, nullptr, "--start-value needs NAME=VALUE"},
        {"start value of the wrong type", {"--start-value", "offset=1.5"}, nullptr,
         "\"1.5\" is no Integer value for \"offset\""},
        {"stop before start", {"--start", "1", "--stop", "0.5"}, nullptr,
         "the stop time lies before the start time (0.5 < 1)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Scratch s;
        // The unit comes first, so an option given alone, such as --step, is the last argument and
        // has nothing after it to take as its value.
        std::vector<std::string> args{UnpackedUnit(s, *k.unit)};
        // The table is written only where "IN" appears, so the null csv of the other cases is
        // never turned into a string.
        for (const std::string& a : k.args) args.push_back(a == "IN" ? s.Write("in.csv", k.csv) : a);
        const RunResult r = RunFmusim(s, args);
        // A child that crashed or never started also has an exit code other than 0, so the message
        // is needed to tell a proper refusal from those.
        EXPECT_NE(r.exitCode, 0);
        EXPECT_NE(r.log.find(k.text), std::string::npos) << r.log;
    }
}

// The progress line is ended before a message of the unit and before the summary.
TEST(Fmusim, ProgressLineEndsBeforeTheUnitSpeaks) {
    Scratch s;
    const std::string unit = UnpackedUnit(s, Feedthrough);
    // Four steps of 0.4 s take about 1.6 s, long enough for a progress line to be open when the
    // unit writes its next message.
    const RunResult r = RunFmusim(s, {unit, "--step", "0.25", "--stop", "1", "--start-value", "delay=0.4"});
    ASSERT_EQ(r.exitCode, 0) << r.log;
    const size_t progress = r.log.find("\rfmusim: t = ");
    ASSERT_NE(progress, std::string::npos) << "a step every 0.4 s writes the progress after 1 s: " << r.log;
    // The search starts at the progress line, so a message written before it does not count.
    EXPECT_NE(r.log.find("step 4 took its delay", progress), std::string::npos) << r.log;
    for (const char* start : {"[OK]", "fmusim: simulated"})
        for (size_t at = r.log.find(start); at != std::string::npos; at = r.log.find(start, at + 1))
            EXPECT_TRUE(at == 0 || r.log[at - 1] == '\n') << "\"" << start << "\" in mid-line at " << at << ":\n" << r.log;
}

// A run ended by SIGINT, SIGTERM or SIGHUP leaves no unpacked unit behind and
// ends by the signal.
TEST(Fmusim, ATerminationSignalRemovesTheUnpackedUnit) {
    Scratch s;
    const std::string archive = PackedUnit(s, Feedthrough);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        // A folder for each signal, passed as TMPDIR, so what is found in it afterwards can come
        // only from this run. It has to exist before fmusim starts.
        const fs::path temporary = s.dir / ("tmp" + std::to_string(signalNumber));
        fs::create_directories(temporary);
        // 1000 / 0.1 = 10000 steps of 0.01 s each take at least 100 s, far more than the 10 s
        // (2000 polls of 5 ms) the loop below waits, so the run cannot end by itself before the
        // signal.
        const pid_t pid = StartFmusim(s, {archive, "--step", "0.1", "--stop", "1000", "--start-value", "delay=0.01",
                                          "--no-progress"},
                                      {"TMPDIR=" + temporary.string()});
        ASSERT_NE(pid, 0);
        // Running: the unit has been unpacked and steps.
        bool running = false;
        for (int k = 0; k < 2000 && !running; ++k) {
            running = ReadText(s.dir / "stderr.txt").find("step 2 took its delay") != std::string::npos;
            if (!running) usleep(5000);
        }
        EXPECT_TRUE(running) << ReadText(s.dir / "stderr.txt");
        // Shows that the unit really was unpacked here; without this the check for an empty folder
        // at the end would prove nothing.
        EXPECT_FALSE(fs::is_empty(temporary));
        kill(pid, signalNumber);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The process must die of the signal itself; a handler that cleans up and then calls exit
        // would give a normal exit status and fail here.
        EXPECT_TRUE(WIFSIGNALED(status)) << "status " << status;
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), signalNumber);
        }
        // The message is evaluated only when the check fails, so the iterator is dereferenced only
        // when the folder has an entry.
        EXPECT_TRUE(fs::is_empty(temporary)) << fs::directory_iterator(temporary)->path();
    }
}

TEST(Fmusim, CsvCellsRoundTrip) {
    const std::vector<std::string> cells{"plain", "a,b", "say \"hi\"", "", " padded "};
    std::string line;
    // An empty line marks the first cell, so the first cell must produce some text; otherwise the
    // comma before the second would be missing.
    for (const std::string& c : cells) line += (line.empty() ? "" : ",") + fmusim::CsvCell(c);
    std::vector<std::string> expected = cells;
    expected[4] = "padded";  // unquoted blanks around a cell are dropped
    EXPECT_EQ(fmusim::SplitCsv(line), expected);
    // Blanks around a quoted cell are dropped, the comma inside the quotes does not split, and a
    // comma at the end of the line yields one more, empty cell.
    EXPECT_EQ(fmusim::SplitCsv("time, \"x[1,2]\" ,y,"), (std::vector<std::string>{"time", "x[1,2]", "y", ""}));
}

}  // namespace
