// Root finding over the caller's zero-crossing functions: the start check, the step
// check and the bracket search (quadratic, Illinois secant, bisection, weighted split).
#include <cmath>
#include <cstdlib>

#include "integrator/CVode.h"
#include "integrator/CVodeInternal.h"

namespace {

constexpr const char* kModule = "CVODE";
// Passes spent on one lead function before CVLocateRoot stops using function values to place its
// trials.
constexpr int kIterationsBeforeWeighted = 8;
// Relative difference between two neighbouring slopes below which three points count as a straight
// line.
constexpr double kCollinear = 1e-6;
// Safety net: a bracket that does not close within this many passes (only possible
// with a root function that is not a function of t) ends the search with an error.
constexpr int kMaxSearchPasses = 2000;

// A search starts with Quadratic, drops to Secant when the parabola gives no usable point, and to
// Bisection when the lead function is exactly zero at the low end. Weighted takes over when the
// pass count reaches its limit. Only a change of lead function goes back to Quadratic.
enum class SearchMethod { Quadratic, Secant, Bisection, Weighted };

// The pointer is taken by reference and cleared, so releasing the same array twice does nothing
// the second time.
template <typename T>
void FreeArray(T*& p) {
  std::free(p);
  p = nullptr;
}

// A function that was exactly zero at the low end and now has value v.
bool CrossesFromZero(int recordedSign, int signAtHigh, double v) {
  // With no recorded sign, leaving zero counts only towards the side the function has at the high
  // end of the step. With a recorded sign it counts only towards the opposite side: after -1, a
  // value of 0.2 is a crossing and -0.2 is not. A NaN fails every comparison.
  if (recordedSign == 0) return (v > 0.0 && signAtHigh > 0) || (v < 0.0 && signAtHigh < 0);
  if (recordedSign < 0) return v > 0.0;
  return v < 0.0;
}

// These two move by one representable double, the smallest shift that takes a trial off an end of
// the bracket.
double NextUp(double x) { return std::nextafter(x, HUGE_VAL); }
double NextDown(double x) { return std::nextafter(x, -HUGE_VAL); }

double BisectionPoint(const IntegratorMemory* mem) {
  double m = (mem->rootLow + mem->rootHigh) / 2.0;
  // Between close neighbours the midpoint can round onto an end and make no progress. The
  // substitute lies 0.9 of the tolerance above the low end, so if the crossing is below it the
  // remaining width already satisfies the stopping test.
  if (m <= mem->rootLow || m >= mem->rootHigh)
    m = std::fmin(mem->rootHigh, mem->rootLow + 0.9 * mem->rootTolerance);
  return m;
}

// Calls the user's function as a signal rather than an evaluation: mode 1 when a search starts or
// its high end moves, mode 2 when it ends. The vector and output pointers are null here, so the
// function must look at the mode before touching them. Evaluations use mode 0.
void NotifyRoots(IntegratorMemory* mem, int mode) {
  mem->rootFunction(0.0, nullptr, nullptr, mem->rootData, mode);
}

}  // namespace

// Ten times the spacing of doubles at |tcur| + |h|. For tcur = 0.75 and h = 0.25 the sum is 1, the
// spacing about 2.2e-16 and the tolerance about 2.2e-15. It scales with the time, so a bracket can
// still shrink to it when the time is large.
double CVRootToleranceFor(double tcur, double h) {
  const double s = std::fabs(tcur) + std::fabs(h);
  return 10.0 * (NextUp(s) - s);
}

void CVFreeRootArrays(IntegratorMemory* mem) {
  // Workspace is given back only if it was booked. CVodeRootInit books it together with the count
  // after all allocations succeed, so a cleanup after a failed allocation arrives here with count
  // 0 and subtracts nothing. The count itself is left for the caller to reset.
  if (mem->numRootFunctions > 0) {
    mem->realWorkspace -= 3 * mem->numRootFunctions;
    mem->intWorkspace -= mem->numRootFunctions;
  }
  FreeArray(mem->gLow);
  FreeArray(mem->gHigh);
  FreeArray(mem->gRoot);
  FreeArray(mem->rootsFound);
  FreeArray(mem->activeRoots);
  FreeArray(mem->signsAtHigh);
  FreeArray(mem->rootCounters);
  // This array belongs to the caller of CVodeSetRootSigns, so it is forgotten, not freed.
  mem->rootSigns = nullptr;
}

int CVodeRootInit(IntegratorMemory* mem, int count, CVRootFn g, void* data) {
  constexpr const char* fn = "CVodeRootInit";
  if (CVNoRecord(mem, fn)) return CV_MEM_NULL;
  const int n = count > 0 ? count : 0;
  if (n != mem->numRootFunctions && mem->numRootFunctions > 0) {
    CVFreeRootArrays(mem);
    // Without this reset, a failed allocation further down would call CVFreeRootArrays again and
    // subtract the same workspace twice.
    mem->numRootFunctions = 0;
  }
  // Below any count a full scan can store; loops over the active list run zero times until
  // CVScanRootCrossings has filled it.
  mem->numActiveRoots = -1;
  if (n == 0) {
    mem->numRootFunctions = 0;
    mem->rootFunction = nullptr;
    mem->rootData = nullptr;
    return CV_SUCCESS;
  }
  // A missing function switches root finding off entirely: no arrays, count 0.
  if (g == nullptr) {
    CVFreeRootArrays(mem);
    mem->numRootFunctions = 0;
    mem->rootFunction = nullptr;
    mem->rootData = nullptr;
    return CVIllegalInput(mem, fn, "g = NULL illegal.");
  }
  mem->rootData = data;
  // The same count reuses the arrays with their contents and the recorded signs; only the function
  // and its data change.
  if (n == mem->numRootFunctions) {
    mem->rootFunction = g;
    return CV_SUCCESS;
  }
  mem->rootFunction = g;
  mem->gLow = static_cast<double*>(std::calloc(n, sizeof(double)));
  mem->gHigh = static_cast<double*>(std::calloc(n, sizeof(double)));
  mem->gRoot = static_cast<double*>(std::calloc(n, sizeof(double)));
  mem->rootsFound = static_cast<int*>(std::calloc(n, sizeof(int)));
  mem->activeRoots = static_cast<int*>(std::calloc(n, sizeof(int)));
  mem->signsAtHigh = static_cast<int*>(std::calloc(n, sizeof(int)));
  mem->rootCounters = static_cast<int*>(std::calloc(n, sizeof(int)));
  // One failure releases whatever was obtained, leaving root finding switched off instead of half
  // set up.
  if (!mem->gLow || !mem->gHigh || !mem->gRoot || !mem->rootsFound || !mem->activeRoots ||
      !mem->signsAtHigh || !mem->rootCounters) {
    CVFreeRootArrays(mem);
    mem->rootFunction = nullptr;
    mem->rootData = nullptr;
    CVReportError(mem, CV_MEM_FAIL, kModule, fn, "A memory request failed.");
    return CV_MEM_FAIL;
  }
  mem->numRootFunctions = n;
  // New arrays start without a sign array. CVRcheck1 reads and writes one entry per function, so
  // CVodeSetRootSigns has to be called before it.
  mem->rootSigns = nullptr;
  // These amounts must mirror the subtraction in CVFreeRootArrays; four functions add 12 and 4.
  mem->realWorkspace += 3 * n;
  mem->intWorkspace += n;
  return CV_SUCCESS;
}

int CVodeSetRootSigns(IntegratorMemory* mem, int* signs) {
  if (CVNoRecord(mem, "CVodeSetRootSigns")) return CV_MEM_NULL;
  // Only the pointer is kept and CVRcheck1 writes through it, so the caller's array must hold one
  // entry per function and outlive its use here.
  mem->rootSigns = signs;
  return CV_SUCCESS;
}

int CVodeSetRootValues(IntegratorMemory* mem, const double* values) {
  if (CVNoRecord(mem, "CVodeSetRootValues")) return CV_MEM_NULL;
  // Replaces the values at the low end of the next bracket. With null values or no arrays the call
  // changes nothing and still succeeds.
  if (values != nullptr && mem->gLow != nullptr)
    for (int i = 0; i < mem->numRootFunctions; ++i) mem->gLow[i] = values[i];
  return CV_SUCCESS;
}

int CVodeSetHysteresis(IntegratorMemory* mem, int hysteresis) {
  if (CVNoRecord(mem, "CVodeSetHysteresis")) return CV_MEM_NULL;
  mem->hysteresis = hysteresis;
  return CV_SUCCESS;
}

int CVodeSetEpsilon(IntegratorMemory* mem, double epsilon) {
  if (CVNoRecord(mem, "CVodeSetEpsilon")) return CV_MEM_NULL;
  mem->epsilon = std::fabs(epsilon);
  return CV_SUCCESS;
}

int CVodeGetNumRootLocations(IntegratorMemory*) { return 0; }

// Sets up the low end for the step checks that follow: time, function values and signs are all
// taken at tcur.
int CVRcheck1(IntegratorMemory* mem) {
  const int n = mem->numRootFunctions;
  for (int i = 0; i < n; ++i) mem->rootsFound[i] = 0;
  mem->rootLow = mem->tcur;
  mem->rootTolerance = CVRootToleranceFor(mem->tcur, mem->h);
  const int r = mem->rootFunction(mem->rootLow, mem->history[0], mem->gLow, mem->rootData, 0);
  // A function exactly zero at the start keeps the sign +1 or -1 its caller
  // recorded: that sign tells which way of leaving zero is a crossing, and 0
  // would make either way one.
  for (int i = 0; i < n; ++i) {
    // A zero value with recorded sign -1 keeps -1, while a value of 2 replaces it through CVSign.
    const bool keep = mem->gLow[i] == 0.0 && (mem->rootSigns[i] == 1 || mem->rootSigns[i] == -1);
    if (!keep) mem->rootSigns[i] = CVSign(mem->gLow[i]);
  }
  mem->numRootEvals++;
  // The failure is returned only after the signs and the evaluation count have been updated, so a
  // failed call is counted too.
  return r != 0 ? CV_RTFUNC_FAIL : 0;
}

// Checks the stretch from rootLow to the end of the step, or to the output time if that comes
// first. Returns 1 for a root, 0 for none and CV_RTFUNC_FAIL on failure. With stepEndUnread set,
// the copy into yCurrent is saved, so after a result of 0 the caller must not expect the step-end
// solution there.
int CVRcheck3(IntegratorMemory* mem, bool stepEndUnread) {
  N_Vector y = mem->yCurrent;
  bool copyPending = false;
  // With tcur = 2, h = 0.1 and an output time of 1.95, the product is negative and the search
  // stops at 1.95, so a root beyond the requested output is not reported early.
  if (mem->taskCopy == CV_ONE_STEP || (mem->toutCopy - mem->tcur) * mem->h >= 0.0) {
    mem->rootHigh = mem->tcur;
    if (stepEndUnread) {
      y = mem->history[0];
      copyPending = true;
    } else {
      N_VScale(1.0, mem->history[0], mem->yCurrent);
    }
  } else {
    mem->rootHigh = mem->toutCopy;
    CVodeGetDky(mem, mem->rootHigh, 0, mem->yCurrent);
  }
  int r = mem->rootFunction(mem->rootHigh, y, mem->gHigh, mem->rootData, 0);
  mem->numRootEvals++;
  if (r != 0) {
    // The caller returns at once: yCurrent as the copy would have left it.
    if (copyPending) N_VScale(1.0, mem->history[0], mem->yCurrent);
    return CV_RTFUNC_FAIL;
  }
  // Recomputed at each check, because both tcur and h can differ from those of the previous step.
  mem->rootTolerance = CVRootToleranceFor(mem->tcur, mem->h);
  // A search, failed or not, interpolates into yCurrent before every evaluation.
  r = CVLocateRoot(mem);
  if (r < 0) return CV_RTFUNC_FAIL;
  // The next check begins where this one ended, root or not: without a root CVLocateRoot sets
  // rootTime to the high end. This keeps the checked stretches free of gaps and overlaps.
  mem->rootLow = mem->rootTime;
  for (int i = 0; i < mem->numRootFunctions; ++i) mem->gLow[i] = mem->gRoot[i];
  if (r == 0) return 0;
  // The last trial of the search need not be the root time, so the solution is interpolated once
  // more.
  CVodeGetDky(mem, mem->rootTime, 0, mem->yCurrent);
  return 1;
}

int CVRootCrossed(int recordedSign, int signAtHigh, double low, double value) {
  // A nonzero value that becomes exactly zero is not yet a crossing: low = -1 with value = 0 gives
  // 0. The zero then becomes the low end, and the crossing is recognised when the function leaves
  // it.
  if ((low < 0.0 && value > 0.0) || (low > 0.0 && value < 0.0)) return 1;
  if (low != 0.0) return 0;
  return CrossesFromZero(recordedSign, signAtHigh, value) ? 1 : 0;
}

namespace {

// The scan for one kind of call, so that the loop tests no flag: all functions
// with their signs at the high end recorded and the active list rebuilt (Full),
// or the active ones only.
template <bool Full>
int ScanRootCrossings(IntegratorMemory* mem) {
  int lead = -1, count = 0;
  double wmax = 0.0;
  const int covered = Full ? mem->numRootFunctions : mem->numActiveRoots;
  // The record's arrays once: the loop's stores would otherwise make them be
  // read again for every function.
  const double* gLow = mem->gLow;
  const double* gHigh = mem->gHigh;
  const int* recorded = mem->rootSigns;
  int* found = mem->rootsFound;
  int* signsAtHigh = mem->signsAtHigh;
  int* active = mem->activeRoots;
  for (int k = 0; k < covered; ++k) {
    const int i = Full ? k : active[k];
    // Recorded in the full scan only. Later scans of a shrinking bracket compare against the sign
    // at the original high end, even after gHigh has been overwritten.
    if (Full) signsAtHigh[i] = CVSign(gHigh[i]);
    const double lo = gLow[i], hi = gHigh[i];
    if (lo == 0.0) {
      if (hi == 0.0) {
        found[i] = 0;
      } else if (CrossesFromZero(recorded[i], signsAtHigh[i], hi)) {
        found[i] = 1;
        lead = i;
        // The largest weight the formula below can reach, so a function leaving zero at the low
        // end stays ahead of those whose zero lies further in.
        wmax = 1.0;
        if (Full) active[count++] = i;
      }
      continue;
    }
    // Strictly opposite signs only: a NaN never makes a crossing.
    if (!((lo < 0.0 && hi > 0.0) || (lo > 0.0 && hi < 0.0))) {
      found[i] = 0;
      continue;
    }
    found[i] = 1;
    // The share of the bracket between the straight-line zero and the high end. Values -1 and 3
    // give 3/4, values -3 and 1 give 1/4, so the largest weight marks the function expected to
    // cross first.
    const double w = std::fabs(hi / (hi - lo));
    if (w > wmax) {
      wmax = w;
      lead = i;
    }
    if (Full) active[count++] = i;
  }
  // A partial scan leaves the list as it is, so a function without a crossing in the present
  // bracket is still tested on later passes.
  if (Full) mem->numActiveRoots = count;
  return lead;
}

}  // namespace

int CVScanRootCrossings(IntegratorMemory* mem, int full) {
  return full ? ScanRootCrossings<true>(mem) : ScanRootCrossings<false>(mem);
}

// Replaces one end of the bracket by the trial t, whose values must already be in gRoot, and
// returns the new lead or -1. If any active function crosses between the low end and t, the lower
// part is kept, which steers the search to the earliest crossing. The side is 1 when the high end
// moved and 2 when the low end did.
int CVUpdateRootBracket(IntegratorMemory* mem, double t, int* side) {
  const int n = mem->numRootFunctions;
  bool crossed = false;
  for (int k = 0; k < mem->numActiveRoots && !crossed; ++k) {
    const int i = mem->activeRoots[k];
    crossed = CVRootCrossed(mem->rootSigns[i], mem->signsAtHigh[i], mem->gLow[i], mem->gRoot[i]) != 0;
  }
  if (crossed) {
    mem->rootHigh = t;
    // All functions are copied, not just the active ones, so that each end holds values from a
    // single time.
    for (int i = 0; i < n; ++i) mem->gHigh[i] = mem->gRoot[i];
    *side = 1;
    NotifyRoots(mem, 1);
  } else {
    mem->rootLow = t;
    for (int i = 0; i < n; ++i) mem->gLow[i] = mem->gRoot[i];
    *side = 2;
  }
  return CVScanRootCrossings(mem, 0);
}

int CVEvaluateRoots(IntegratorMemory* mem, double t, double* gout) {
  // Overwrites yCurrent with the solution at t, so whatever it held before a search is lost.
  CVodeGetDky(mem, t, 0, mem->yCurrent);
  const int r = mem->rootFunction(t, mem->yCurrent, gout, mem->rootData, 0);
  mem->numRootEvals++;
  return r;
}

int CVSecantRootStep(IntegratorMemory* mem, double alpha, int lead, double* trial) {
  // With a zero at the low end the formula would return the low end itself, so the caller is told
  // to bisect.
  if (mem->gLow[lead] == 0.0) return 0;
  const double gh = mem->gHigh[lead], gl = mem->gLow[lead];
  // Alpha above 1 pushes the trial towards the high end, below 1 towards the low end. On the
  // bracket 0 to 1 with values -1 and 3, alpha = 1 gives 0.25 and alpha = 2 gives 1 - 3/5 = 0.4.
  const double t = mem->rootHigh - (mem->rootHigh - mem->rootLow) * gh / (gh - alpha * gl);
  if (t <= mem->rootLow) {
    *trial = NextUp(mem->rootLow);
    return -1;
  }
  if (t >= mem->rootHigh) {
    *trial = NextDown(mem->rootHigh);
    return -1;
  }
  *trial = t;
  return 1;
}

double CVWeightedRootStep(IntegratorMemory* mem, double alpha) {
  const double width = mem->rootHigh - mem->rootLow;
  // Both branches place the trial at the fraction alpha / (alpha + 1): 1 gives the middle, 2 gives
  // two thirds, 0.5 gives one third. Function values play no part, so a badly scaled function
  // can't stall it.
  double t = alpha >= 1.0 ? mem->rootLow + width * alpha / (alpha + 1.0)
                          : mem->rootHigh - width / (alpha + 1.0);
  if (t <= mem->rootLow) t = NextUp(mem->rootLow);
  if (t >= mem->rootHigh) t = NextDown(mem->rootHigh);
  return t;
}

// Returns 1 for a trial to go on with, -1 for a secant trial after which the caller changes
// method, 0 if the lead is zero at the low end, and -2 if the user's function failed. The first
// call for a lead evaluates a secant point itself to obtain a third point, and shrinks the bracket
// with it.
int CVQuadraticRootStep(IntegratorMemory* mem, int lead, int first, double* trial) {
  auto secantFallback = [&]() {
    const int r = CVSecantRootStep(mem, 1.0, lead, trial);
    return r == 1 ? -1 : r;
  };
  if (mem->gLow[lead] == 0.0) return 0;
  // Each row holds a time and the lead's value, kept in the record between calls. The times stay
  // ordered row 0, row 2, row 1, so the slope divisions below never divide by zero.
  double (&P)[3][2] = mem->quadraticPoints;
  if (first) {
    double ts = 0.0;
    const int r = CVSecantRootStep(mem, 1.0, lead, &ts);
    if (r != 1) {
      *trial = ts;
      return r;
    }
    if (CVEvaluateRoots(mem, ts, mem->gRoot) != 0) return -2;
    P[0][0] = mem->rootLow;
    P[0][1] = mem->gLow[lead];
    P[1][0] = mem->rootHigh;
    P[1][1] = mem->gHigh[lead];
    P[2][0] = ts;
    P[2][1] = mem->gRoot[lead];
    int side = 0;
    const int newLead = CVUpdateRootBracket(mem, ts, &side);
    // The stored points belong to the old lead and are useless for the new one. Handing back the
    // same time lets CVLocateRoot find the changed lead and start over.
    if (newLead != lead) {
      *trial = ts;
      return 1;
    }
  } else {
    const double t2 = P[2][0];
    if (t2 > mem->rootLow && t2 < mem->rootHigh) {
      P[0][0] = mem->rootLow;
      P[0][1] = mem->gLow[lead];
      P[1][0] = mem->rootHigh;
      P[1][1] = mem->gHigh[lead];
    } else if (t2 > mem->rootHigh) {
      // The former middle point now lies outside and becomes the outer one. If it was 0.5 and the
      // bracket is now 0 to 0.3, the rows become 0, 0.5 and 0.3.
      P[1][0] = P[2][0];
      P[1][1] = P[2][1];
      P[2][0] = mem->rootHigh;
      P[2][1] = mem->gHigh[lead];
      P[0][0] = mem->rootLow;
      P[0][1] = mem->gLow[lead];
    } else if (t2 < mem->rootLow) {
      P[0][0] = P[2][0];
      P[0][1] = P[2][1];
      P[2][0] = mem->rootLow;
      P[2][1] = mem->gLow[lead];
      P[1][0] = mem->rootHigh;
      P[1][1] = mem->gHigh[lead];
    } else if (t2 == mem->rootHigh) {
      P[2][0] = mem->rootHigh;
      P[2][1] = mem->gHigh[lead];
      P[0][0] = mem->rootLow;
      P[0][1] = mem->gLow[lead];
    } else {  // t2 == rootLow
      P[2][0] = mem->rootLow;
      P[2][1] = mem->gLow[lead];
      P[1][0] = mem->rootHigh;
      P[1][1] = mem->gHigh[lead];
    }
  }
  // Tested again because the bracket update above may have moved the low end onto an exact zero.
  if (mem->gLow[lead] == 0.0) return 0;
  const double t0 = P[0][0], g0 = P[0][1], t1 = P[1][0], g1 = P[1][1], t2 = P[2][0], g2 = P[2][1];
  const double d02 = (g2 - g0) / (t2 - t0);
  const double d12 = (g1 - g2) / (t1 - t2);
  const double d01 = (g0 - g1) / (t0 - t1);
  if (std::fabs(d02 - d12) < kCollinear * std::fmax(std::fabs(d02), std::fabs(d12)))
    return secantFallback();
  // The parabola's slope at the middle point, with a below as its curvature term. For t * t - 2 at
  // times 0, 2 and 1, the slopes d02, d12 and d01 are 1, 3 and 2, so b = 2, a = 1, disc = 8 and
  // the first candidate is 1 + 2 / 4.83 = 1.414.
  const double b = d12 + d02 - d01;
  const double a = (d01 - d02) / (t1 - t2);
  const double disc = b * b - 4.0 * a * g2;
  if (disc < 0.0) return secantFallback();
  const double q = std::sqrt(disc);
  if (b + q != 0.0) {
    // Dividing by b + q rather than by 2a keeps this usable when the curvature is close to zero.
    // Candidates on or outside the bracket ends are refused.
    const double t = t2 - 2.0 * g2 / (b + q);
    if (t > mem->rootLow && t < mem->rootHigh) {
      *trial = t;
      return 1;
    }
  }
  if (b - q != 0.0) {
    const double t = t2 - 2.0 * g2 / (b - q);
    if (t > mem->rootLow && t < mem->rootHigh) {
      *trial = t;
      return 1;
    }
  }
  return secantFallback();
}

// 0 no root, 1 root at rootTime, CV_RTFUNC_FAIL when g fails inside the search (the
// search would otherwise bracket on stale values).
int CVLocateRoot(IntegratorMemory* mem) {
  const int n = mem->numRootFunctions;
  int lead = CVScanRootCrossings(mem, 1);
  if (lead == -1) {
    mem->rootTime = mem->rootHigh;
    for (int i = 0; i < n; ++i) mem->gRoot[i] = mem->gHigh[i];
    return 0;
  }
  // An empty bracket leaves nothing to search and would make the slopes divide by zero, so the
  // crossings are read straight from the two sets of values.
  if (mem->rootLow == mem->rootHigh) {
    mem->rootTime = mem->rootHigh;
    for (int i = 0; i < n; ++i) {
      mem->gRoot[i] = mem->gHigh[i];
      mem->rootsFound[i] = (mem->gHigh[i] != 0.0 && mem->gLow[i] * mem->gHigh[i] <= 0.0) ? 1 : 0;
    }
    return 1;
  }
  NotifyRoots(mem, 1);
  SearchMethod method = SearchMethod::Quadratic;
  int first = 1, iterations = 0, previousSide = 0;
  double alpha = 1.0;
  bool failed = false;
  for (int pass = 0;; ++pass) {
    if (pass >= kMaxSearchPasses) {
      failed = true;
      break;
    }
    iterations++;
    double trial = 0.0;
    bool evaluate = true;
    switch (method) {
      case SearchMethod::Quadratic: {
        const int r = CVQuadraticRootStep(mem, lead, first, &trial);
        // The break leaves only the switch; the test after it ends the loop.
        if (r == -2) {
          failed = true;
          break;
        }
        if (r == 0) {
          method = SearchMethod::Bisection;
          iterations++;
          trial = BisectionPoint(mem);
        } else if (r == -1) {
          method = SearchMethod::Secant;
          alpha = 1.0;
          // Matches neither side value, so the next update starts with alpha at 1.
          previousSide = -1;
        }
        break;
      }
      case SearchMethod::Secant: {
        const int r = CVSecantRootStep(mem, alpha, lead, &trial);
        if (r == 0) {
          method = SearchMethod::Bisection;
          // No trial was computed, so this pass ends without an evaluation and the next one
          // bisects.
          evaluate = false;
        }
        break;
      }
      case SearchMethod::Bisection:
        trial = BisectionPoint(mem);
        break;
      case SearchMethod::Weighted:
        trial = CVWeightedRootStep(mem, alpha);
        break;
    }
    if (failed) break;
    if (!evaluate) continue;
    first = 0;
    if (CVEvaluateRoots(mem, trial, mem->gRoot) != 0) {
      failed = true;
      break;
    }
    int side = 0;
    const int newLead = CVUpdateRootBracket(mem, trial, &side);
    // Tested before the lead is examined, so a bracket that is narrow enough ends the search
    // successfully whatever the scan returned.
    if (std::fabs(mem->rootHigh - mem->rootLow) <= mem->rootTolerance) break;
    // No crossing left in the bracket: the root function gave values that contradict
    // the ones that opened the search (NaN, or not a function of t).
    if (newLead < 0) {
      failed = true;
      break;
    }
    // The remembered points, alpha and pass count describe another function, so everything
    // restarts for the new lead.
    if (newLead != lead) {
      lead = newLead;
      method = SearchMethod::Quadratic;
      first = 1;
      iterations = 0;
      alpha = 1.0;
      previousSide = -1;
      continue;
    }
    if (iterations == kIterationsBeforeWeighted) {
      method = SearchMethod::Weighted;
      alpha = 1.0;
      previousSide = -1;
      continue;
    }
    // When the same end moves twice running, the other end is stuck and alpha pushes the trial
    // towards it. With Weighted, repeated low-end moves give alpha 1, 2, 4 and trials at 1/2, 2/3
    // and 4/5 of the bracket.
    if (method == SearchMethod::Secant || method == SearchMethod::Weighted) {
      if (side == previousSide)
        alpha = side == 2 ? alpha * 2.0 : alpha * 0.5;
      else
        alpha = 1.0;
    } else {
      alpha = 1.0;
    }
    previousSide = side;
  }
  // Sent on failure as well, so each mode 1 start is matched by an end signal.
  NotifyRoots(mem, 2);
  if (failed) return CV_RTFUNC_FAIL;
  // The high end is reported because the crossing has already taken place there; the low end would
  // still show the values from before it.
  mem->rootTime = mem->rootHigh;
  for (int i = 0; i < n; ++i) {
    mem->gRoot[i] = mem->gHigh[i];
    mem->rootsFound[i] = 0;
  }
  for (int k = 0; k < mem->numActiveRoots; ++k) {
    const int i = mem->activeRoots[k];
    // Several functions can cross inside the final bracket, and each one is flagged and counted,
    // not just the lead.
    if (CVRootCrossed(mem->rootSigns[i], mem->signsAtHigh[i], mem->gLow[i], mem->gHigh[i])) {
      mem->rootsFound[i] = 1;
      mem->rootCounters[i]++;
    }
  }
  return 1;
}
