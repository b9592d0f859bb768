// Shared helpers of the integrator tests: a SUNDIALS context, vectors, a message
// catcher and a few small problems.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>

#include "integrator/CVDense.h"
#include "integrator/CVode.h"

namespace cvtest {

// One report of the integrator, held as owned strings so that it can be inspected after the call
// that raised it.
struct Message {
  int code;
  std::string module, function, text;
};

// The handler's user data must be a vector of Message. The texts are copied into strings, so none
// of the pointers may be null.
inline void CatchMessage(int code, const char* module, const char* function, char* message,
                         void* data) {
  static_cast<std::vector<Message>*>(data)->push_back({code, module, function, message});
}

// Owns the vectors it hands out, so callers must not destroy them or use them after the context is
// gone.
class Context {
 public:
  Context() { SUNContext_Create(nullptr, &ctx_); }
  ~Context() {
    // The vectors go first, because they were created in the context that is freed next.
    for (N_Vector v : vectors_) N_VDestroy(v);
    SUNContext_Free(&ctx_);
  }
  N_Vector Vector(std::vector<double> values) {
    N_Vector v = N_VNew_Serial(static_cast<sunindextype>(values.size()), ctx_);
    for (size_t i = 0; i < values.size(); ++i) NV_Ith_S(v, i) = values[i];
    vectors_.push_back(v);
    return v;
  }
  SUNContext get() const { return ctx_; }

 private:
  SUNContext ctx_ = nullptr;
  std::vector<N_Vector> vectors_;
};

// y' = -y: exact solution exp(-t).
inline int Decay(double, N_Vector y, N_Vector ydot, void*) {
  NV_Ith_S(ydot, 0) = -NV_Ith_S(y, 0);
  return 0;
}

// Robertson's stiff chemical kinetics.
inline int Robertson(double, N_Vector y, N_Vector ydot, void*) {
  const double y1 = NV_Ith_S(y, 0), y2 = NV_Ith_S(y, 1), y3 = NV_Ith_S(y, 2);
  NV_Ith_S(ydot, 0) = -0.04 * y1 + 1.0e4 * y2 * y3;
  NV_Ith_S(ydot, 2) = 3.0e7 * y2 * y2;
  // Formed from the other two, so that the three rates sum to zero. Both must be set before this
  // line.
  NV_Ith_S(ydot, 1) = -NV_Ith_S(ydot, 0) - NV_Ith_S(ydot, 2);
  return 0;
}

// An integrator with BDF, Newton, CVDense and a message catcher.
struct Integrator {
  IntegratorMemory* mem = nullptr;
  std::vector<Message> messages;
  Integrator(int lmm = CV_BDF, int iter = CV_NEWTON, int maxord = 5) {
    mem = CVodeCreate(lmm, iter, maxord);
    // The integrator keeps the address of messages, so this object must stay where it is: no
    // copying or moving.
    CVodeSetErrHandlerFn(mem, CatchMessage, &messages);
  }
  ~Integrator() { CVodeDestroy(&mem); }
  // Returns the first non-zero result. Pass dense as false for functional iteration, which solves
  // no linear system.
  int Setup(CVRhsFn f, double t0, N_Vector y0, double rtol, double atol, bool dense = true) {
    int r = CVodeMalloc(mem, f, t0, y0, CV_SS, rtol, &atol);
    if (r != 0) return r;
    if (dense) r = CVDense(mem, static_cast<int>(N_VGetLength(y0)));
    return r;
  }
  // Gives an empty string when nothing was reported, since back() needs an element.
  std::string LastText() const { return messages.empty() ? "" : messages.back().text; }
};

}  // namespace cvtest
