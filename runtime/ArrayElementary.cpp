// Element-wise elementary functions.
#include "runtime/ArrayElementary.h"

#include <cmath>
#include <cstdlib>

#include "runtime/ArraySupport.h"
#include "runtime/NumericUtilities.h"
#include "runtime/RuntimeAssert.h"

using namespace arraysupport;

namespace {

using RealFunction = double (*)(double);

// The lambdas select the double overloads and capture nothing, so they convert to plain function
// pointers. Null marks codes that ApplyScalarFuncOnArray handles in its own cases. A new code that
// reaches its default branch needs an entry here, because the result is called untested.
RealFunction RealFunctionOf(int32_t code) {
  switch (code) {
    case ScalarFuncSin: return [](double x) { return std::sin(x); };
    case ScalarFuncCos: return [](double x) { return std::cos(x); };
    case ScalarFuncTan: return [](double x) { return std::tan(x); };
    case ScalarFuncAsin: return [](double x) { return std::asin(x); };
    case ScalarFuncAcos: return [](double x) { return std::acos(x); };
    case ScalarFuncAtan: return [](double x) { return std::atan(x); };
    case ScalarFuncSinh: return [](double x) { return std::sinh(x); };
    case ScalarFuncCosh: return [](double x) { return std::cosh(x); };
    case ScalarFuncTanh: return [](double x) { return std::tanh(x); };
    case ScalarFuncExp: return [](double x) { return CappedExp(x); };
    case ScalarFuncLog: return [](double x) { return std::log(x); };
    case ScalarFuncLog10: return [](double x) { return std::log10(x); };
    case ScalarFuncSqrt: return [](double x) { return std::sqrt(x); };
    case ScalarFuncCeil: return [](double x) { return std::ceil(x); };
    default: return nullptr;
  }
}

// Depends on the numeric order of the codes. ScalarFuncCeil is tested by itself because
// ScalarFuncInteger, with its integer result, lies between it and ScalarFuncSqrt.
int32_t ResultType(int32_t code, int32_t sourceType) {
  if (code >= ScalarFuncFabs && code <= ScalarFuncSign) return sourceType;
  if (code == ScalarFuncInteger) return ArrayTypeInt;
  if ((code >= ScalarFuncSin && code <= ScalarFuncSqrt) || code == ScalarFuncCeil)
    return sourceType == ArrayTypeInt ? ArrayTypeReal : sourceType;
  return sourceType;
}

}  // namespace

// The result is created before the arguments are tested, so a refused call still returns an array
// of the source's shape, with no element computed.
MOX_Array ApplyScalarFuncOnArray(RuntimeContext* rc, MemoryContext* mc, const MOX_Array& source, int32_t code) {
  const int32_t type = ResultType(code, source.valueType);
  MOX_Array r = MakeNumericArray(mc, type, source.nDims, source.dims);
  const bool srcInt = source.valueType == ArrayTypeInt;
  const bool srcReal = source.valueType == ArrayTypeReal;
  // An integer source would give an integer result, while this function writes reals.
  if (code == ScalarFuncFabs && !srcReal) {
    RuntimeAssert(0, "ApplyScalarFuncOnArray: fabs() needs real values.", rc);
    return r;
  }
  if (code == ScalarFuncAbs && !srcInt) {
    RuntimeAssert(0, "ApplyScalarFuncOnArray: abs() needs int values.", rc);
    return r;
  }
  if (!srcInt && !srcReal) return r;
  if (code < ScalarFuncFabs || code > ScalarFuncCeil) return r;
  int32_t n = ReadableCount(source);
  // The smaller count bounds the loop, so neither the source nor the result is accessed past its
  // storage.
  if (ReadableCount(r) < n) n = ReadableCount(r);

  for (int32_t i = 0; i < n; ++i) {
    switch (code) {
      case ScalarFuncFabs: r.realValues[i] = std::fabs(source.realValues[i]); break;
      case ScalarFuncAbs: {
        const MOX_int x = source.intValues[i];
        r.intValues[i] = x < 0 && x != INT32_MIN ? -x : x;  // the smallest integer has no positive
        break;
      }
      // The sign keeps the type of the source, so each type has its own branch.
      case ScalarFuncSign:
        if (srcInt) {
          const MOX_int x = source.intValues[i];
          r.intValues[i] = x > 0 ? 1 : (x < 0 ? -1 : 0);
        } else {
          r.realValues[i] = RealSign(source.realValues[i]);
        }
        break;
      case ScalarFuncInteger:
        // Rounds towards minus infinity, so -1.5 becomes -2 where a plain cast would give -1.
        r.intValues[i] = srcInt ? source.intValues[i] : IntFromReal(std::floor(source.realValues[i]));
        break;
      default: {
        // Integer elements are read as reals here, matching the real result type chosen by
        // ResultType.
        const double x = RealAt(source, i);
        // The negated form also catches NaN, for which both comparisons are false. The element is
        // then skipped and the loop goes on with the next one.
        if (code == ScalarFuncAsin && !(x >= -1.0 && x <= 1.0)) {
          RuntimeAssert(0, "ApplyScalarFuncOnArray: asin(x) x is not valid (-1<=x<=1).", rc);
          continue;
        }
        if (code == ScalarFuncAcos && !(x >= -1.0 && x <= 1.0)) {
          RuntimeAssert(0, "ApplyScalarFuncOnArray: acos(x) x is not valid (-1<=x<=1).", rc);
          continue;
        }
        // Written as a negation for the same reason, so NaN is reported along with negative
        // values.
        if (code == ScalarFuncSqrt && !(x >= 0.0)) {
          RuntimeAssert(0, "ApplyScalarFuncOnArray: sqrt(x) x is not valid (x>=0).", rc);
          continue;
        }
        r.realValues[i] = RealFunctionOf(code)(x);
        break;
      }
    }
  }
  return r;
}
