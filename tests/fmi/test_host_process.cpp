// The unit inside a host's process: the host's own SIGFPE and terminate
// handlers, signal mask, logger and locale are as the host left them.
//
// Scenarios that install process-wide handlers run as death tests, each in a
// fresh process; they report a failed check by their exit code.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <csetjmp>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FmiHarness.h"
#include "fmi/UnitDescription.h"

namespace fu = fixture_unit;

namespace {

// ---- a host's SIGFPE handler ---------------------------------------------------

sigjmp_buf t_hostJump;
volatile sig_atomic_t hostIntegerDivisions = 0;

void HostHandler(int, siginfo_t* info, void*) {
    if (info != nullptr && info->si_code == FPE_INTDIV) hostIntegerDivisions = hostIntegerDivisions + 1;
    siglongjmp(t_hostJump, 1);
}

void InstallHostHandler() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = HostHandler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGFPE, &action, nullptr);
}

volatile int g_intZero = 0;
__attribute__((no_sanitize("integer-divide-by-zero"))) void DivideIntegerByZero() { g_intZero = 1 / g_intZero; }

// An integer division by zero in the host's own code, recovered by its handler.
bool HostDividesIntegerByZero() {
    const sig_atomic_t before = hostIntegerDivisions;
    if (sigsetjmp(t_hostJump, 1) == 0) DivideIntegerByZero();
    return hostIntegerDivisions == before + 1;
}

// ---- unloading -------------------------------------------------------------

template <class F>
F Symbol(void* library, const char* name) {
    return reinterpret_cast<F>(dlsym(library, name));
}

// Instantiates, initialises, steps and frees the packed unit on a worker
// thread that then exits; the host unloads the unit afterwards.
void HostUnloadsTheUnit() {
    InstallHostHandler();
    const std::string path = harness::UnitLibraryPath();
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) _exit(10);
    bool used = false;
    std::thread worker([&] {
        auto instantiate = Symbol<fmi2InstantiateTYPE*>(library, "fmi2Instantiate");
        auto setup = Symbol<fmi2SetupExperimentTYPE*>(library, "fmi2SetupExperiment");
        auto enter = Symbol<fmi2EnterInitializationModeTYPE*>(library, "fmi2EnterInitializationMode");
        auto exit = Symbol<fmi2ExitInitializationModeTYPE*>(library, "fmi2ExitInitializationMode");
        auto step = Symbol<fmi2DoStepTYPE*>(library, "fmi2DoStep");
        auto release = Symbol<fmi2FreeInstanceTYPE*>(library, "fmi2FreeInstance");
        fmi2Component c = instantiate("unit", fmi2CoSimulation, fu::Guid, "file:///tmp/fixture/resources",
                                      harness::Callbacks(), fmi2False, fmi2False);
        used = c != nullptr && setup(c, 0, 0.0, 0.0, 1, 1.0) == fmi2OK && enter(c) == fmi2OK && exit(c) == fmi2OK &&
               step(c, 0.0, 0.1, fmi2True) == fmi2OK;
        if (c != nullptr) release(c);
    });
    worker.join();
    if (!used) _exit(11);
    if (dlclose(library) != 0) _exit(12);
    if (dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr) _exit(13);   // still mapped: proves nothing
    if (!HostDividesIntegerByZero()) _exit(14);
    std::fprintf(stderr, "the host's handler had the division\n");
    std::terminate();
}

TEST(HostProcessDeathTest, AfterUnloadingTheHostsHandlersAreBack) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(HostUnloadsTheUnit(), ::testing::KilledBySignal(SIGABRT), "the host's handler had the division");
}

// Freeing the last instance puts the host's handler back; the next instance
// installs ours again, and a trap inside it is still the unit's.
void LastFreeAndReuse() {
    InstallHostHandler();
    for (int round = 0; round < 2; ++round) {
        {
            harness::Component c(harness::Instantiate());
            const double trapAfter = 0.005;
            if (fmi2SetReal(c, &fu::TrapAfter, 1, &trapAfter) != fmi2OK || !harness::Initialize(c)) _exit(20);
            if (fmi2DoStep(c, 0.0, 0.01, fmi2True) == fmi2OK) _exit(21);   // trapped and failed, not killed
        }
        if (!HostDividesIntegerByZero()) _exit(22);
    }
    _exit(0);
}

TEST(HostProcessDeathTest, TheLastFreeRestoresAndTheNextUseInstallsAgain) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(LastFreeAndReuse(), ::testing::ExitedWithCode(0), "");
}

// ---- the signal mask -----------------------------------------------------------

struct sigaction g_belowHost;
std::atomic<int> chained{0};

// A host handler installed after ours that blocks every signal and hands the
// fault on to the handler it found.
void BlockingChainingHandler(int signalNumber, siginfo_t* info, void* context) {
    ++chained;
    if (g_belowHost.sa_flags & SA_SIGINFO) g_belowHost.sa_sigaction(signalNumber, info, context);
}

bool SameMask(const sigset_t& a, const sigset_t& b) {
    for (int s = 1; s < NSIG; ++s)
        if (sigismember(&a, s) != sigismember(&b, s)) return false;
    return true;
}

void TrapsUnderABlockingChainingHandler() {
    harness::Component first(harness::Instantiate());   // keeps ours installed below the host's
    if (!harness::Initialize(first)) _exit(30);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = BlockingChainingHandler;
    action.sa_flags = SA_SIGINFO;
    sigfillset(&action.sa_mask);
    sigaction(SIGFPE, &action, &g_belowHost);
    for (int round = 0; round < 2; ++round) {
        harness::Component c(harness::Instantiate());
        const double trapAfter = 0.005;
        if (fmi2SetReal(c, &fu::TrapAfter, 1, &trapAfter) != fmi2OK || !harness::Initialize(c)) _exit(31);
        sigset_t before, after;
        pthread_sigmask(SIG_SETMASK, nullptr, &before);
        const int chainedBefore = chained.load();
        if (fmi2DoStep(c, 0.0, 0.01, fmi2True) == fmi2OK) _exit(32);
        pthread_sigmask(SIG_SETMASK, nullptr, &after);
        if (chained.load() == chainedBefore) _exit(33);   // the trap went through the host's handler
        if (!SameMask(before, after)) _exit(34);
    }
    _exit(0);
}

TEST(HostProcessDeathTest, TheSignalMaskIsRestoredAfterATrap) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(TrapsUnderABlockingChainingHandler(), ::testing::ExitedWithCode(0), "");
}

// ---- the host's logger -----------------------------------------------------------

std::atomic<int> loggerCalls{0};
std::atomic<bool> loggerSawInfinity{true};
std::atomic<bool> loggerHadItsDivision{true};

void QuietLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) { ++loggerCalls; }

// Divides by zero in floating point (infinity where the host masks the trap)
// and in integers (the host's handler recovers it).
void DividingLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {
    ++loggerCalls;
    volatile double zero = 0.0;
    const double quotient = 1.0 / zero;
    if (!std::isinf(quotient)) loggerSawInfinity = false;
    if (!HostDividesIntegerByZero()) loggerHadItsDivision = false;
}

std::vector<double> WarningRun(fmi2CallbackLogger logger) {
    const fmi2CallbackFunctions callbacks{logger, std::calloc, std::free, nullptr, nullptr};
    std::vector<double> out;
    harness::Component c(fmi2Instantiate("unit", fmi2CoSimulation, fu::Guid, "file:///tmp/fixture/resources",
                                         &callbacks, fmi2False, fmi2True));
    const double on = 1.0;
    if (c.c == nullptr || fmi2SetReal(c, &fu::WarnAtSamples, 1, &on) != fmi2OK || !harness::Initialize(c))
        return out;
    const fmi2ValueReference vr[3] = {fu::Y, fu::V, fu::Sampled};
    for (int step = 0; step < 20; ++step) {
        if (fmi2DoStep(c, step * 0.01, 0.01, fmi2True) != fmi2OK) return {};
        double v[3];
        if (fmi2GetReal(c, vr, 3, v) != fmi2OK) return {};
        out.insert(out.end(), v, v + 3);
    }
    return out;
}

void LoggerThatDivides() {
    InstallHostHandler();
    const std::vector<double> quiet = WarningRun(QuietLogger);
    const int quietCalls = loggerCalls.exchange(0);
    if (quiet.size() != 60 || quietCalls == 0) _exit(40);
    const std::vector<double> dividing = WarningRun(DividingLogger);
    if (dividing.size() != quiet.size()) _exit(41);
    if (std::memcmp(dividing.data(), quiet.data(), quiet.size() * sizeof(double)) != 0) _exit(42);
    if (loggerCalls.load() != quietCalls) _exit(43);
    if (!loggerSawInfinity) _exit(44);
    if (!loggerHadItsDivision) _exit(45);
    _exit(0);
}

TEST(HostProcessDeathTest, TheLoggerRunsWithTheHostsEnvironment) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(LoggerThatDivides(), ::testing::ExitedWithCode(0), "");
}

// ---- the host's locale --------------------------------------------------------

std::string TextOfARun() {
    harness::Log log;
    std::string text;
    {
        harness::Component c(fmi2Instantiate("unit", fmi2CoSimulation, fu::Guid, "file:///tmp/fixture/resources",
                                             &log.callbacks, fmi2False, fmi2True));
        const double on = 1.0, failAfter = 0.125;
        if (c.c == nullptr || fmi2SetReal(c, &fu::WarnAtSamples, 1, &on) != fmi2OK ||
            fmi2SetReal(c, &fu::FailAfter, 1, &failAfter) != fmi2OK || !harness::Initialize(c))
            return "no run";
        for (int step = 0; step < 20 && fmi2DoStep(c, step * 0.01, 0.01, fmi2True) == fmi2OK; ++step) {
        }
    }
    std::lock_guard<std::mutex> hold(log.mutex);
    for (const harness::Message& m : log.messages) text += m.category + ": " + m.text + "\n";
    std::ostringstream description, error;
    WriteModelDescription(*GetUnitDescription(), description, error);
    return text + description.str() + error.str();
}

TEST(HostLocale, TheUnitsTextIsTheSameInACommaLocale) {
    const std::string hostLocale = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    const std::string inC = TextOfARun();
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        std::setlocale(LC_ALL, hostLocale.c_str());
        GTEST_SKIP() << "the locale de_DE.UTF-8 is not installed";
    }
    const std::string inGerman = TextOfARun();
    char probe[16];
    std::snprintf(probe, sizeof probe, "%g", 0.5);
    std::setlocale(LC_ALL, hostLocale.c_str());
    EXPECT_STREQ(probe, "0,5");   // the host's locale is in force, also after the run
    EXPECT_NE(inC.find("Sample hit at t = 0.01."), std::string::npos) << inC;
    EXPECT_NE(inC.find("0.125"), std::string::npos) << inC;
    EXPECT_EQ(inGerman, inC);
}

// ---- memory over many instantiations --------------------------------------------

std::size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

TEST(HostMemory, FlatOverAHundredThousandInstantiations) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators do not report the heap through mallinfo2";
#endif
    // The pools are large zero-filled blocks: mapped fresh, they need no clearing
    // (glibc would otherwise move its threshold up and clear them on every reuse).
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    auto cycle = [](int n) {
        for (int k = 0; k < n; ++k) {
            fmi2Component c = harness::Instantiate();
            ASSERT_NE(c, nullptr);
            fmi2FreeInstance(c);
        }
    };
    cycle(100);
    const std::size_t before = HeapInUse();
    cycle(100000);
    const std::size_t after = HeapInUse();
    EXPECT_LT(after, before + 64 * 1024) << "grew from " << before << " to " << after << " bytes";
}

}  // namespace
