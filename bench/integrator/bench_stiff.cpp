// Classic stiff problems through the CVode API with CVDense, BDF, maximum order 5 and
// the difference-quotient Jacobian. Prints the work counters, the orders used, the CPU
// time and the largest relative error against a reference run of the same code at
// rtol 1e-12.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>

#include "integrator/CVDense.h"
#include "integrator/CVode.h"

namespace {

// Integrates two small stiff systems at three tolerances and measures each run against one at rtol
// 1e-12. Integrate advances one internal step at a time and interpolates the state at the listed
// output times, so MaxRelativeError can pair two runs by index. The retry count passes through the
// file-wide denseSetup and dampedRetries, so integrations must run one after another. In the
// Robertson system the three derivatives sum to zero, so y1 + y2 + y3 keeps its start value of 1.
int Robertson(double, N_Vector y, N_Vector ydot, void*) {
  const double y1 = NV_Ith_S(y, 0), y2 = NV_Ith_S(y, 1), y3 = NV_Ith_S(y, 2);
  NV_Ith_S(ydot, 0) = -0.04 * y1 + 1.0e4 * y2 * y3;
  NV_Ith_S(ydot, 2) = 3.0e7 * y2 * y2;
  NV_Ith_S(ydot, 1) = 0.04 * y1 - 1.0e4 * y2 * y3 - 3.0e7 * y2 * y2;
  return 0;
}

int VanDerPol(double, N_Vector y, N_Vector ydot, void*) {
  constexpr double mu = 1000.0;
  const double y1 = NV_Ith_S(y, 0), y2 = NV_Ith_S(y, 1);
  NV_Ith_S(ydot, 0) = y2;
  // At the start value y1 = 2 the factor of y2 is 1000 * (1 - 4) = -3000, a fast decay beside slow
  // motion; for |y1| below 1 it turns positive and drives the fast jumps.
  NV_Ith_S(ydot, 1) = mu * (1.0 - y1 * y1) * y2 - y1;
  return 0;
}

struct Problem {
  const char* name;
  CVRhsFn f;
  std::vector<double> y0;
  double tEnd;
  // Multiplied by rtol it gives the absolute tolerance: for Robertson at rtol 1e-3 that is 1e-9,
  // small enough for y2, which stays far below the other two. It is also the floor of the error
  // measure.
  double atolScale;
  std::vector<double> outputs;
};

struct Run {
  int flag = 0;
  int steps = 0, rhs = 0, rhsJac = 0, jacs = 0, errFails = 0, convFails = 0, nonlin = 0;
  int retries = 0;
  // Indexed by the order itself, so slot 0 stays unused.
  int orders[6] = {0, 0, 0, 0, 0, 0};
  double seconds = 0.0;
  std::vector<std::vector<double>> values;  // state at each output time
};

void Quiet(int, const char*, const char*, char*, void*) {}

// The set-up slot wrapped to count the damped retries of the corrector (a set-up with the
// stale-Jacobian flag while the retry flag is raised).
CVLinSetupFn denseSetup = nullptr;
int dampedRetries = 0;
// Only counts; the arguments and the result pass through unchanged, so the integration runs as it
// would without it.
int CountingSetup(IntegratorMemory* mem, int convfail, N_Vector ypred, N_Vector fpred, int* jcur,
                  N_Vector t1, N_Vector t2, N_Vector t3) {
  if (convfail == CV_FAIL_BAD_J && mem->dampedRetry == 1) ++dampedRetries;
  return denseSetup(mem, convfail, ypred, fpred, jcur, t1, t2, t3);
}

Run Integrate(SUNContext ctx, const Problem& p, double rtol) {
  Run run;
  const sunindextype n = static_cast<sunindextype>(p.y0.size());
  N_Vector y = N_VNew_Serial(n, ctx);
  N_Vector out = N_VNew_Serial(n, ctx);
  for (sunindextype i = 0; i < n; ++i) NV_Ith_S(y, i) = p.y0[i];
  const auto start = std::chrono::steady_clock::now();
  IntegratorMemory* mem = CVodeCreate(CV_BDF, CV_NEWTON, 5);
  CVodeSetErrHandlerFn(mem, Quiet, nullptr);
  double atol = rtol * p.atolScale;
  CVodeMalloc(mem, p.f, 0.0, y, CV_SS, rtol, &atol);
  CVDense(mem, static_cast<int>(n));
  // CVDense must have filled the slot by now, and it must be saved before it is replaced, or
  // CountingSetup would call itself without end.
  denseSetup = mem->linearSetup;
  mem->linearSetup = CountingSetup;
  dampedRetries = 0;
  CVodeSetMaxNumSteps(mem, 1000000);
  CVodeSetStopTime(mem, p.tEnd);
  size_t next = 0;
  double t = 0.0;
  while (true) {
    // Returns after every internal step and does not pass the stop time, so the last step ends at
    // tEnd.
    const int flag = CVode(mem, p.tEnd, y, &t, CV_ONE_STEP_TSTOP);
    if (flag < 0) {
      run.flag = flag;
      break;
    }
    int q = 0;
    CVodeGetLastOrder(mem, &q);
    if (q >= 1 && q <= 5) run.orders[q]++;
    // A loop, because one long step can pass several output times. It has to run before the next
    // CVode call, as CVodeGetDky can interpolate only within the last step taken.
    while (next < p.outputs.size() && p.outputs[next] <= t) {
      CVodeGetDky(mem, p.outputs[next], 0, out);
      run.values.emplace_back(NV_DATA_S(out), NV_DATA_S(out) + n);
      ++next;
    }
    if (flag == CV_TSTOP_RETURN) break;
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  CVodeGetNumSteps(mem, &run.steps);
  CVodeGetNumRhsEvals(mem, &run.rhs);
  CVDenseGetNumRhsEvals(mem, &run.rhsJac);
  CVDenseGetNumJacEvals(mem, &run.jacs);
  CVodeGetNumErrTestFails(mem, &run.errFails);
  CVodeGetNonlinSolvStats(mem, &run.nonlin, &run.convFails);
  run.retries = dampedRetries;
  CVodeDestroy(&mem);
  N_VDestroy(y);
  N_VDestroy(out);
  return run;
}

// Largest |y - yref| / max(|yref|, scale) over the output times from `first` on, with
// `scale` the problem's absolute-tolerance scale.
double MaxRelativeError(const Run& run, const Run& ref, double atol, size_t first = 0) {
  double worst = 0.0;
  // A failed run has fewer values, so only the output times both runs reached are compared.
  for (size_t k = first; k < run.values.size() && k < ref.values.size(); ++k)
    for (size_t i = 0; i < run.values[k].size(); ++i) {
      // The floor keeps tiny components from dominating: with a reference of 1e-9, a floor of 1e-6
      // and a difference of 1e-9 the error is 1e-3 instead of 1.
      const double scale = std::fmax(std::fabs(ref.values[k][i]), atol);
      worst = std::fmax(worst, std::fabs(run.values[k][i] - ref.values[k][i]) / scale);
    }
  return worst;
}

}  // namespace

int main() {
  SUNContext ctx = nullptr;
  SUNContext_Create(nullptr, &ctx);
  std::vector<Problem> problems;
  {
    Problem p{"Robertson", Robertson, {1.0, 0.0, 0.0}, 1e5, 1e-6, {}};
    // Repeated multiplication by 10 rounds, so the bound lies slightly above 1e5 to let the last
    // of the ten times in.
    for (double t = 1e-4; t <= 1e5 * 1.0000001; t *= 10.0) p.outputs.push_back(t);
    problems.push_back(p);
  }
  {
    Problem p{"VanDerPol mu=1000", VanDerPol, {2.0, 0.0}, 3000.0, 1.0, {}};
    for (int k = 1; k <= 30; ++k) p.outputs.push_back(100.0 * k);
    problems.push_back(p);
  }
  std::printf("%-18s %6s %6s %6s %8s %5s %5s %5s %5s %6s %-22s %8s %9s %9s\n", "problem", "tol",
              "steps", "rhs", "rhs+jac", "jacs", "retry", "etf", "ncf", "nni", "orders q1/q2/q3/q4/q5", "cpu ms",
              "max rel", "rel @tEnd");
  for (const Problem& p : problems) {
    const Run ref = Integrate(ctx, p, 1e-12);
    if (ref.flag < 0) std::printf("%s: reference run failed with %d\n", p.name, ref.flag);
    for (double tol : {1e-3, 1e-5, 1e-7}) {
      // The counters come from this first run; the repetitions contribute only their time.
      Run run = Integrate(ctx, p, tol);
      // CPU time: the best of a few repetitions.
      for (int rep = 0; rep < 4; ++rep) run.seconds = std::fmin(run.seconds, Integrate(ctx, p, tol).seconds);
      char orders[64];
      std::snprintf(orders, sizeof orders, "%d/%d/%d/%d/%d", run.orders[1], run.orders[2],
                    run.orders[3], run.orders[4], run.orders[5]);
      // CVode does not include the calls made for the difference-quotient Jacobian in its own
      // count, so rhs+jac adds them. The second error starts at the last output index and so
      // covers the end time alone.
      std::printf("%-18s %6.0e %6d %6d %8d %5d %5d %5d %5d %6d %-22s %8.3f %9.2e %9.2e%s\n",
                  p.name, tol, run.steps, run.rhs, run.rhs + run.rhsJac, run.jacs, run.retries,
                  run.errFails,
                  run.convFails, run.nonlin, orders, run.seconds * 1e3,
                  MaxRelativeError(run, ref, p.atolScale),
                  MaxRelativeError(run, ref, p.atolScale, p.outputs.size() - 1),
                  run.flag < 0 ? "  (failed)" : "");
    }
  }
  SUNContext_Free(&ctx);
  return 0;
}
