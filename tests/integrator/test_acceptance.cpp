// Acceptance checks that cut across the integrator's parts: the per-method order caps
// of the setter and the exactness of state images in every configuration.
#include <cstring>

#include "cvode_fixture.h"

using namespace cvtest;

TEST(CVodeAcceptance, MaximumOrderIsCappedPerMethodBySetter) {
  struct Case {
    int lmm, iter, created, requested, result;
  };
  const Case cases[] = {
      {CV_BDF, CV_NEWTON, 5, 6, CV_ILL_INPUT},
      {CV_ADAMS, CV_FUNCTIONAL, 12, 13, CV_ILL_INPUT},
      {CV_ADAMS, CV_FUNCTIONAL, 12, 12, CV_SUCCESS},
      {CV_BDF, CV_NEWTON, 3, 4, CV_ILL_INPUT},  // above the allocation, though legal for BDF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    Integrator in(c.lmm, c.iter, c.created);
    ASSERT_NE(in.mem, nullptr);
    EXPECT_EQ(CVodeSetMaxOrd(in.mem, c.requested), c.result);
    if (c.result == CV_SUCCESS) {
      EXPECT_TRUE(in.messages.empty());
      EXPECT_EQ(in.mem->maxord, c.requested);
    } else {
      EXPECT_EQ(in.LastText(), "Illegal attempt to increase maximum method order.");
      EXPECT_EQ(in.mem->maxord, c.created);
    }
    EXPECT_EQ(in.mem->maxordAllocated, c.created);
  }
}

namespace {

// A non-stiff decoupled decay for the functional iteration.
int Decay3(double, N_Vector y, N_Vector ydot, void*) {
  for (int i = 0; i < 3; ++i) NV_Ith_S(ydot, i) = -(i + 1.0) * NV_Ith_S(y, i) + 0.1;
  return 0;
}

int TwoRoots(double t, N_Vector y, double* g, void*, int mode) {
  if (mode != 0) return 0;
  g[0] = NV_Ith_S(y, 0) - 0.5;
  g[1] = t - 0.25;
  return 0;
}

// Writes the image into buffers prefilled with two patterns: every byte the size
// query counts must be written, so the two images agree, and the write fills the size.
void ExpectImageFullyWritten(IntegratorMemory* mem) {
  const int size = CVodeStateSize(mem);
  ASSERT_GT(size, 0);
  std::vector<char> a(size + 8, '\xAA'), b(size + 8, '\x55');
  char* ca = a.data();
  char* cb = b.data();
  EXPECT_EQ(CVodeWriteState(mem, &ca), size);
  EXPECT_EQ(CVodeWriteState(mem, &cb), size);
  EXPECT_EQ(ca - a.data(), size);
  EXPECT_EQ(cb - b.data(), size);
  EXPECT_EQ(std::memcmp(a.data(), b.data(), size), 0);
  EXPECT_EQ(a[size], '\xAA');  // nothing past the size
  EXPECT_EQ(b[size], '\x55');
}

}  // namespace

TEST(CVodeAcceptance, StateImagesAreExactInEveryConfiguration) {
  struct Case {
    const char* name;
    int lmm, iter, maxord, itol;
    bool dense, roots;
  };
  const Case cases[] = {
      {"bdf dense", CV_BDF, CV_NEWTON, 5, CV_SS, true, false},
      {"bdf dense vector tolerance roots", CV_BDF, CV_NEWTON, 5, CV_SV, true, true},
      {"bdf lower order", CV_BDF, CV_NEWTON, 2, CV_SS, true, true},
      {"adams functional", CV_ADAMS, CV_FUNCTIONAL, 12, CV_SS, false, false},
      {"adams functional roots", CV_ADAMS, CV_FUNCTIONAL, 7, CV_SV, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Context ctx;
    Integrator in(c.lmm, c.iter, c.maxord);
    N_Vector y = ctx.Vector({1.0, 0.0, 0.0});
    N_Vector atol = ctx.Vector({1e-8, 1e-10, 1e-8});
    double scalarAtol = 1e-8;
    void* abstol = c.itol == CV_SV ? static_cast<void*>(atol) : static_cast<void*>(&scalarAtol);
    ASSERT_EQ(CVodeMalloc(in.mem, c.lmm == CV_BDF ? Robertson : Decay3, 0.0, y, c.itol, 1e-5, abstol), 0);
    if (c.dense) {
      ASSERT_EQ(CVDense(in.mem, 3), 0);
    }
    std::vector<int> signs(2, 0);
    if (c.roots) {
      ASSERT_EQ(CVodeRootInit(in.mem, 2, TwoRoots, nullptr), 0);
      CVodeSetRootSigns(in.mem, signs.data());
    }
    // Before the first step, then in the middle of a run.
    ExpectImageFullyWritten(in.mem);
    double t = 0;
    for (int k = 0; k < 25; ++k) ASSERT_GE(CVode(in.mem, 1.0, y, &t, CV_ONE_STEP), 0);
    ExpectImageFullyWritten(in.mem);
    // The image reads back whole and writes the same bytes again.
    std::vector<char> image(CVodeStateSize(in.mem));
    char* w = image.data();
    CVodeWriteState(in.mem, &w);
    char* r = image.data();
    EXPECT_EQ(CVodeReadState(in.mem, &r, image.size()), static_cast<int>(image.size()));
    std::vector<char> again(image.size());
    w = again.data();
    CVodeWriteState(in.mem, &w);
    EXPECT_EQ(again, image);
  }
}
