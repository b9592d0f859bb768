/*
 * Checks that hardware faults, raised codes and C++ exceptions end at the guard around them, with
 * the right code. GuardedTry takes a body, a filter that sees the code, and a handler that runs if
 * the filter returns 1; a 0 passes the exception outward. CaughtCode wraps this for the tests: it
 * switches the floating-point traps on, runs a body and returns the code, or 0. The death tests
 * change the process's SIGFPE handling, so they run in a child process and report through its exit
 * status or its fatal signal.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <cmath>
#include <csignal>
#include <pthread.h>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>
#include <unistd.h>

#include "platform/FloatingPointEnvironment.h"
#include "platform/StructuredException.h"

extern "C" double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
// Fortran routines take their arguments by address; the length of the character argument follows
// by value at the end, which is why the call below passes 1 for "N".
extern "C" void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda,
                        const int* ipiv, double* b, const int* ldb, int* info, std::size_t transLength);

namespace {

// Volatile operands keep the compiler from folding a faulting operation at compile time, and
// storing to g_sink keeps it from dropping the result.
volatile double g_zero = 0.0;
volatile double g_one = 1.0;
volatile double g_huge = 1e300;
volatile int g_intZero = 0;
volatile double g_sink = 0.0;

void TrapsOn() {
    // Old status flags are cleared first, since on an x87 unit a flag already set can fault as
    // soon as its trap is unmasked.
    FpClearStatus();
    // A set bit masks a trap, so clearing these three bits enables invalid, divide by zero and
    // overflow while the others stay masked.
    FpWriteControlWord(FpwMaskAll & ~(FpwInvalid | FpwZeroDivide | FpwOverflow), FpwMaskAll);
}
void TrapsOff() { FpResetDefault(); }

// The attribute keeps the undefined-behaviour sanitizer from intercepting the division, so that
// the processor itself raises the fault.
__attribute__((no_sanitize("integer-divide-by-zero"))) void DivideIntegerByZero() { g_intZero = 7 / g_intZero; }
void DivideByZero() { g_sink = g_one / g_zero; }

// Runs body in a guard whose filter records the code and asks for the handler;
// traps are on inside and off again afterwards.
template <class Body>
std::uint32_t CaughtCode(Body&& body) {
    // Stays 0 when the body finishes normally, because the filter is then not called.
    std::uint32_t code = 0;
    GuardedTry(
        [&] {
            TrapsOn();
            body();
        },
        [&](std::uint32_t c) {
            code = c;
            return 1;
        },
        [] {});
    // Done out here because a fault abandons the body halfway, so a reset at the body's end would
    // be skipped.
    TrapsOff();
    return code;
}

TEST(StructuredException, RaiseReachesTheGuardWithItsCode) {
    EXPECT_EQ(CaughtCode([] { RaiseException(0xE0000001); }), 0xE0000001u);
    EXPECT_EQ(CaughtCode([] {}), 0u);
    EXPECT_EQ(GuardedRegionDepth(), 0);
}

TEST(StructuredException, OtherExceptionsHaveTheCppCodeAndStdCatchesDoNotSwallowRaises) {
    EXPECT_EQ(CaughtCode([] { throw std::runtime_error("x"); }), CppExceptionCode);
    EXPECT_EQ(CaughtCode([] {
                  try {
                      // The raised exception does not match std::exception, so it passes this
                      // catch and reaches the guard with its own code.
                      RaiseException(0xE0000002);
                  } catch (const std::exception&) {
                  }
              }),
              0xE0000002u);
}

TEST(StructuredException, HardwareFaultsMapToTheirCodes) {
    struct Case {
        const char* name;
        void (*body)();
        std::uint32_t code;
    } cases[] = {
        {"divide", DivideByZero, StatusFloatDivideByZero},
        {"invalid", [] { g_sink = g_zero / g_zero; }, StatusFloatInvalidOperation},
        {"overflow", [] { g_sink = g_huge * g_huge; }, StatusFloatOverflow},
        {"integer", DivideIntegerByZero, StatusIntegerDivideByZero},
        {"libm", [] { double (*volatile f)(double) = std::log; g_sink = f(g_zero); }, StatusFloatDivideByZero},
        {"libm sqrt", [] { double (*volatile f)(double) = std::sqrt; g_sink = f(-g_one); }, StatusFloatInvalidOperation},
        {"blas", [] {
             const int n = 2, inc = 1;
             // 1e300 * 1e300 would be 1e600, far above the largest double of about 1.8e308, so the
             // first product overflows.
             const double x[2] = {g_huge, g_huge};
             g_sink = ddot_(&n, x, &inc, x, &inc);
         }, StatusFloatOverflow},
        {"lapack", [] {
             // A singular factor: the triangular solve divides by its zero pivot.
             const int n = 2, nrhs = 1, ipiv[2] = {1, 2};
             // Stored by columns: L is the identity and U has the diagonal 1, 0. The forward step
             // leaves b at {1, 1}, and the back substitution then computes 1 / 0 for the second
             // unknown. The pivots {1, 2} swap no rows.
             const double lu[4] = {1.0, 0.0, 0.0, g_zero};
             double b[2] = {1.0, 1.0};
             int info = 0;
             dgetrs_("N", &n, &nrhs, lu, &n, ipiv, b, &n, &info, 1);
             g_sink = b[1];
         }, StatusFloatDivideByZero},
    };
    // Twice each: the signal mask is as before after a fault, so the next is caught too.
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) EXPECT_EQ(CaughtCode(c.body), c.code) << c.name << " round " << round;
}

// Reports through the caller's flag that its destructor ran, so the flag must outlive the object.
struct SetOnDestruction {
    bool* flag;
    ~SetOnDestruction() { *flag = true; }
};

// Kept out of line so that a real frame with a destructor lies between the guard and the fault.
__attribute__((noinline)) void FrameWithCleanup(bool* destroyed) {
    SetOnDestruction cleanup{destroyed};
    DivideByZero();
}

TEST(StructuredException, CleanupsOfTheFramesBelowTheGuardRun) {
    bool destroyed = false;
    EXPECT_EQ(CaughtCode([&] { FrameWithCleanup(&destroyed); }), StatusFloatDivideByZero);
    EXPECT_TRUE(destroyed);
}

__attribute__((noinline)) void NoexceptLibraryCallInFrameWithCleanup(bool* destroyed) {
    SetOnDestruction cleanup{destroyed};
    g_sink = std::log(g_zero);   // a noexcept C function: unwinding may not pass this call
}

// An ordinary exception leaving a noexcept function ends in std::terminate; the raise has to reach
// the guard all the same.
void RaiseInNoexcept() noexcept { RaiseException(0xE0000002); }

TEST(StructuredException, FramesTheUnwinderMayNotPassStillReachTheGuard) {
    bool destroyed = false;
    EXPECT_EQ(CaughtCode([&] { NoexceptLibraryCallInFrameWithCleanup(&destroyed); }), StatusFloatDivideByZero);
    EXPECT_EQ(CaughtCode([] { RaiseInNoexcept(); }), 0xE0000002u);
    // The vector gives the lambda a destructor of its own, so a frame with a cleanup lies between
    // the noexcept function and the guard.
    EXPECT_EQ(CaughtCode([] { std::vector<int> v; RaiseInNoexcept(); }), 0xE0000002u);
    EXPECT_EQ(GuardedRegionDepth(), 0);
    // The exception must be fully finished: one still counted as current or in flight would
    // mislead later code that asks for it.
    EXPECT_FALSE(std::current_exception());
    EXPECT_EQ(std::uncaught_exceptions(), 0);
    // Still working afterwards.
    EXPECT_EQ(CaughtCode(DivideByZero), StatusFloatDivideByZero);
    EXPECT_EQ(CaughtCode([] { RaiseException(5); }), 5u);
}

TEST(StructuredException, GuardsNest) {
    std::uint32_t inner = 0, outer = 0;
    int depthInside = 0;
    GuardedTry(
        [&] {
            inner = CaughtCode(DivideByZero);
            // The inner guard has been left by now, so only the outer one counts and the depth is
            // 1.
            depthInside = GuardedRegionDepth();
            // CaughtCode reset the floating-point environment on its way out, so the traps are
            // switched on again for the rest of the outer body.
            TrapsOn();
            DivideIntegerByZero();   // the outer guard catches the second fault
        },
        [&](std::uint32_t c) {
            outer = c;
            return 1;
        },
        [] {});
    TrapsOff();
    EXPECT_EQ(inner, StatusFloatDivideByZero);
    EXPECT_EQ(depthInside, 1);
    EXPECT_EQ(outer, StatusIntegerDivideByZero);
}

TEST(StructuredException, FilterRefusalPassesTheExceptionOn) {
    std::uint32_t outer = 0;
    bool innerHandler = false;
    GuardedTry(
        [&] {
            // The inner filter returns 0, so its handler must not run and code 7 goes on to the
            // outer filter.
            GuardedTry([] { RaiseException(7); }, [](std::uint32_t) { return 0; }, [&] { innerHandler = true; });
        },
        [&](std::uint32_t c) {
            outer = c;
            return 1;
        },
        [] {});
    EXPECT_FALSE(innerHandler);
    EXPECT_EQ(outer, 7u);
}

TEST(StructuredException, ThreadsFaultInTheirOwnGuards) {
    std::atomic<int> caught{0};
    auto worker = [&] {
        // Each thread alternates integer and floating-point faults, 100 in all, so the two
        // together must count 200. A guard state shared between threads would mix up their
        // recoveries.
        for (int i = 0; i < 100; ++i)
            if (CaughtCode(i % 2 ? DivideByZero : DivideIntegerByZero) != 0) ++caught;
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    EXPECT_EQ(caught.load(), 200);
}

// Death tests run in a fresh process, so the host's handler can be installed
// before ours, as a host application would have it.
void HostHandler(int) { _exit(3); }

// The host's handler goes in first, so that InstallFaultHandler finds it as the previous one and
// can hand faults on to it.
void FaultBesideAGuardedThread() {
    std::signal(SIGFPE, HostHandler);
    InstallFaultHandler();
    // Another thread inside a guard does not make this thread's fault ours.
    std::atomic<bool> inside{false};
    std::atomic<bool> done{false};
    std::thread guarded([&] {
        GuardedTry(
            [&] {
                // Tells the main thread that this one is now inside its guard; the main thread
                // faults only after seeing it.
                inside = true;
                while (!done) std::this_thread::yield();
            },
            [](std::uint32_t) { return 1; }, [] {});
    });
    while (!inside) std::this_thread::yield();
    // No guard is active on this thread, so the fault must go to HostHandler, which exits with 3.
    // Reaching the _exit(0) below would mean that the fault was swallowed.
    DivideIntegerByZero();
    done = true;
    guarded.join();
    _exit(0);
}

// With the default action as the previous disposition, an unguarded fault must still kill the
// process with SIGFPE; a normal exit fails the test.
void FaultWithTheDefaultDisposition() {
    std::signal(SIGFPE, SIG_DFL);
    InstallFaultHandler();
    DivideIntegerByZero();
    _exit(0);
}

// A host handler installed over ours that blocks every signal while it runs
// and chains to ours with the interrupted context.
struct sigaction g_ours;
void BlockingChainingHandler(int signalNumber, siginfo_t* info, void* context) {
    g_ours.sa_sigaction(signalNumber, info, context);
}

// Compares signal by signal, since sigset_t has no comparison of its own and its unused bits need
// not agree.
bool SameMask(const sigset_t& a, const sigset_t& b) {
    for (int s = 1; s < NSIG; ++s)
        if (sigismember(&a, s) != sigismember(&b, s)) return false;
    return true;
}

// A guard entered outside the unit's exports (as the unit's tests and
// benchmarks call model functions) puts the mask of its entry back after a
// fault, also one the handler ran under with everything blocked.
void FaultsUnderABlockingChainingHandlerOutsideAnEntry() {
    InstallFaultHandler();
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = BlockingChainingHandler;
    action.sa_flags = SA_SIGINFO;
    // Every signal is blocked while the handler runs. If the guard is resumed without a normal
    // return from the handler, nothing but the guard itself can put the earlier mask back.
    sigfillset(&action.sa_mask);
    // Must follow InstallFaultHandler: the call stores the handler it replaces in g_ours, and
    // BlockingChainingHandler forwards to it.
    sigaction(SIGFPE, &action, &g_ours);
    sigset_t blocked;
    sigemptyset(&blocked);
    // One signal is blocked on purpose before the guard, so a recovery that merely emptied the
    // mask would be noticed too.
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    for (int round = 0; round < 2; ++round) {
        sigset_t before, after;
        // With a null new set the call changes nothing and only reads the current mask.
        pthread_sigmask(SIG_SETMASK, nullptr, &before);
        // The exit status tells what failed and when: 10 or 11 for a wrong code, 20 or 21 for a
        // changed mask, with the round in the last digit.
        if (CaughtCode(DivideByZero) != StatusFloatDivideByZero) _exit(10 + round);
        pthread_sigmask(SIG_SETMASK, nullptr, &after);
        if (!SameMask(before, after)) _exit(20 + round);
    }
    _exit(0);
}

TEST(StructuredExceptionDeathTest, TheEntryMaskComesBackAfterAFaultOutsideAnEntry) {
    // This style runs the test binary anew for the child instead of continuing from a bare fork,
    // so handlers and threads of earlier tests do not carry over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FaultsUnderABlockingChainingHandlerOutsideAnEntry(), ::testing::ExitedWithCode(0), "");
}

TEST(StructuredExceptionDeathTest, FaultsOutsideGuardsGoToTheHostsHandler) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FaultBesideAGuardedThread(), ::testing::ExitedWithCode(3), "");
}

TEST(StructuredExceptionDeathTest, FaultsOutsideGuardsKeepTheDefaultDisposition) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FaultWithTheDefaultDisposition(), ::testing::KilledBySignal(SIGFPE), "");
}

}  // namespace
