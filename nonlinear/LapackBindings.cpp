#include "nonlinear/LapackBindings.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "runtime/RuntimeContext.h"

namespace gb::lapack {
namespace {

// The reference text on standard output, and the same text as a stored
// warning of the current runtime context, so that it reaches the log with the
// failure it causes.
void PrintIllegalArgument(const char* routine, int argument) {
  char text[128];
  std::snprintf(text, sizeof text, "** On entry to %6s, parameter number %2i had an illegal value\n", routine,
                argument);
  std::fputs(text, stdout);
  std::fflush(stdout);
  if (RuntimeContext* context = GetCurrentRuntimeContext()) StoreWarning(text, context);
}

std::atomic<IllegalArgumentReporter> g_reporter{&PrintIllegalArgument};
std::atomic<long> g_count{0};

}  // namespace

void SetIllegalArgumentReporter(IllegalArgumentReporter reporter) {
  g_reporter.store(reporter != nullptr ? reporter : &PrintIllegalArgument);
}

long IllegalArgumentCount() { return g_count.load(); }

}  // namespace gb::lapack

// The reference XERBLA stops the process; this one reports and returns, and the
// LAPACK routine then returns with its negative info.
extern "C" void xerbla_(const char* srname, const lapack_int* info, lapack_len srname_len) {
  char name[32];
  std::size_t len = srname_len < sizeof(name) - 1 ? srname_len : sizeof(name) - 1;
  if (srname == nullptr) len = 0;
  if (len > 0) std::memcpy(name, srname, len);
  while (len > 0 && name[len - 1] == ' ') --len;
  name[len] = '\0';
  gb::lapack::g_count.fetch_add(1);
  gb::lapack::g_reporter.load()(name, info != nullptr ? static_cast<int>(*info) : 0);
}

// The one routine of the Fortran runtime that the reference archives call
// (routine names joined with option letters for ILAENV). Defined here so that the
// unit does not need the Fortran runtime library on the host: CHARACTER
// concatenation into a fixed-length result, blank-padded, lengths in bytes.
extern "C" void _gfortran_concat_string(lapack_len destLength, char* dest, lapack_len length1, const char* s1,
                                        lapack_len length2, const char* s2) {
  lapack_len n1 = length1 < destLength ? length1 : destLength;
  std::memmove(dest, s1, n1);
  lapack_len room = destLength - n1;
  lapack_len n2 = length2 < room ? length2 : room;
  std::memmove(dest + n1, s2, n2);
  if (n1 + n2 < destLength) std::memset(dest + n1 + n2, ' ', destLength - n1 - n2);
}
