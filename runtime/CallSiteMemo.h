#pragma once
// The last argument and result of each call site of atan, tanh and cos in one
// instance's model evaluations. Many of these calls see bit for bit the same
// argument from one evaluation to the next (terms held between samples, the
// Jacobian's column groups that do not move them); a call with the argument
// of the site's last call gives the result that call returned, without the
// work. The functions are pure for a given floating-point control word: no
// state but the status flags, which every guarded evaluation clears on entry
// and exit and nothing reads in between. An entry is written only after its
// call has returned, so a call that traps leaves the entry as it was and the
// same argument traps again the next time.
// The entries hold for one control word (rounding, denormal and trap modes):
// PrepareCallSiteMemo sets them back to +0 and its result whenever the
// evaluation runs under another word than they were computed under.

#include <bit>
#include <cmath>
#include <cstdint>

struct CallSiteMemoEntry {
    std::uint64_t argument;  // bit pattern: -0 and +0, and every NaN, are told apart
    double result;
};

constexpr std::int32_t CallSiteMemoAtanSites = 24;
constexpr std::int32_t CallSiteMemoTanhSites = 32;
constexpr std::int32_t CallSiteMemoCosSites = 16;

struct CallSiteMemo {
    std::uint32_t controlWord;  // the word the entries were computed under
    std::uint32_t prepared;     // 0: the entries were never set (zero-filled record)
    CallSiteMemoEntry atan[CallSiteMemoAtanSites];
    CallSiteMemoEntry tanh[CallSiteMemoTanhSites];
    CallSiteMemoEntry cos[CallSiteMemoCosSites];
};

// At the start of an evaluation, under its floating-point control word.
void PrepareCallSiteMemo(CallSiteMemo* memo);

namespace call_site_memo_detail {
template <class F>
inline double Remembered(CallSiteMemoEntry& entry, double a, F f) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(a);
    if (bits == entry.argument) return entry.result;
    const double result = f(a);
    entry.result = result;
    entry.argument = bits;
    return result;
}
}  // namespace call_site_memo_detail

inline double RememberedAtan(CallSiteMemo* memo, std::int32_t site, double a) {
    return call_site_memo_detail::Remembered(memo->atan[site], a, [](double y) { return std::atan(y); });
}
inline double RememberedTanh(CallSiteMemo* memo, std::int32_t site, double a) {
    return call_site_memo_detail::Remembered(memo->tanh[site], a, [](double y) { return std::tanh(y); });
}
inline double RememberedCos(CallSiteMemo* memo, std::int32_t site, double a) {
    return call_site_memo_detail::Remembered(memo->cos[site], a, [](double y) { return std::cos(y); });
}
