/*
 * Converts text to numbers and prints formatted output with a decimal point, whatever locale is
 * active. The parsers hand a temporary locale object to the _l functions and leave the thread's
 * locale alone, while the printf wrappers install a shared object on the thread through
 * CLocaleScope. That scope puts the replaced locale back on exit, so scopes on one thread must end
 * in reverse order.
 */
#include "platform/CLocale.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace {

// A "C" locale object for the duration of one conversion.
class CLocaleObject {
public:
    CLocaleObject() : locale_(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0))) {}
    ~CLocaleObject() {
        // A failed newlocale leaves a null object here, which freelocale must not be given.
        if (locale_ != static_cast<locale_t>(0)) freelocale(locale_);
    }
    locale_t get() const { return locale_; }

private:
    locale_t locale_;
};

// One process-wide "C" locale object: created once, never changed.
locale_t SharedCLocale() {
    // Left unfreed, since a thread may still have it installed; the initialization runs once even
    // when threads race here.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

thread_local locale_t t_hostLocale = static_cast<locale_t>(0);

std::int32_t Clamp32(long long value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

}  // namespace

double StringToDoubleC(const char* text, char** end) {
    CLocaleObject c;
    if (c.get() == static_cast<locale_t>(0)) return std::strtod(text, end);
    return strtod_l(text, end, c.get());
}

std::int32_t StringToLong32C(const char* text, char** end, int base) {
    CLocaleObject c;
    // Parsing in 64 bits first lets the clamp see the excess: "3000000000" gives 2147483647, with
    // end still past the last digit.
    long long value = c.get() == static_cast<locale_t>(0) ? std::strtoll(text, end, base)
                                                           : strtoll_l(text, end, base, c.get());
    return Clamp32(value);
}

std::int32_t AtoiC(const char* text) { return StringToLong32C(text, nullptr, 10); }

double AtofC(const char* text) { return StringToDoubleC(text, nullptr); }

bool DoubleToInt32Checked(double x, std::int32_t* result) {
    // The bounds are open and lie one beyond the limits because the cast truncates: 2147483647.9
    // and -2147483648.5 pass, 2147483648.0 does not. The negated test also rejects NaN, which
    // fails both comparisons.
    if (!(x > -2147483649.0 && x < 2147483648.0)) return false;
    *result = static_cast<std::int32_t>(x);
    return true;
}

std::int32_t DoubleToInt32Clamped(double x) {
    // NaN would fail both range tests below and reach an undefined cast.
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(x);
}

CLocaleScope::CLocaleScope() : previous_(static_cast<locale_t>(0)), outermost_(false) {
    const locale_t c = SharedCLocale();
    if (c == static_cast<locale_t>(0)) return;   // without a locale object nothing changes
    previous_ = uselocale(c);
    // A nested scope finds this already set, so the host's locale is not overwritten with the "C"
    // one.
    if (t_hostLocale == static_cast<locale_t>(0)) {
        t_hostLocale = previous_;
        outermost_ = true;
    }
}

CLocaleScope::~CLocaleScope() {
    if (previous_ == static_cast<locale_t>(0)) return;
    uselocale(previous_);
    if (outermost_) t_hostLocale = static_cast<locale_t>(0);
}

locale_t HostLocaleOfThread() { return t_hostLocale; }

int VsnprintfC(char* buffer, std::size_t size, const char* format, va_list arguments) {
    const CLocaleScope c;
    // The result is the full length without the terminator: 1.25 printed with %.2f into 4 bytes
    // stores "1.2" and returns 4.
    return std::vsnprintf(buffer, size, format, arguments);
}

int SnprintfC(char* buffer, std::size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int n = VsnprintfC(buffer, size, format, arguments);
    va_end(arguments);
    return n;
}

int VfprintfC(std::FILE* stream, const char* format, va_list arguments) {
    const CLocaleScope c;
    return std::vfprintf(stream, format, arguments);
}

int FprintfC(std::FILE* stream, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int n = VfprintfC(stream, format, arguments);
    va_end(arguments);
    return n;
}

int PrintfC(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int n = VfprintfC(stdout, format, arguments);
    va_end(arguments);
    return n;
}
