// Shared fixture of the array and string tests: a fresh MemoryContext and a
// RuntimeContext whose failed checks are stored as warnings and return (asserts
// switched off but traced), so that every message and the path after it can be
// seen. Expect* helpers run a call with asserts active instead.
#pragma once

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/Array.h"
#include "runtime/MemoryPool.h"
#include "runtime/RuntimeAssert.h"
#include "runtime/RuntimeContext.h"

struct ArrayFixture : ::testing::Test {
  MemoryContext* mc = static_cast<MemoryContext*>(std::calloc(1, sizeof(MemoryContext)));
  RuntimeContext* rc = static_cast<RuntimeContext*>(std::calloc(1, sizeof(RuntimeContext)));

  void SetUp() override {
    MemInitContext(mc, nullptr, nullptr);
    ClearMessages(rc);
    rc->assertTraceOn = 1;  // failed checks are stored as warnings and return
    SetCurrentContexts(rc, mc);
  }
  void TearDown() override {
    ForgetCurrentContexts(rc, mc);
    MemFreeContext(mc);
    std::free(mc);
    std::free(rc);
    // Leave no sticky floating-point flags behind for the tests that follow.
    std::feclearexcept(FE_ALL_EXCEPT);
  }

  // The check messages stored so far, oldest first, without the assert frame.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (int k = 0; k < rc->messageCount; ++k) {
      const int slot = ((rc->newestMessage - rc->messageCount + 1 + k) % 5 + 5) % 5;
      std::string t = rc->messages[slot].text;
      const size_t a = t.find('\n'), b = t.rfind('\n');
      out.push_back(a != std::string::npos && b > a ? t.substr(a + 1, b - a - 1) : t);
    }
    return out;
  }
  std::string LastMessage() const {
    auto m = Messages();
    return m.empty() ? std::string() : m.back();
  }
  void Clear() { ClearMessages(rc); }

  // Runs f with asserts active; returns the exception code that left it (0 if none).
  template <class F>
  uint32_t RaisedBy(F&& f) {
    rc->assertOn = rc->assertsActive = 1;
    uint32_t code = 0;
    try {
      f();
    } catch (const StructuredException& e) {
      code = e.code;
    }
    rc->assertOn = rc->assertsActive = 0;
    return code;
  }

  MOX_Array Ints(std::initializer_list<MOX_int> values, std::initializer_list<int32_t> dims = {}) {
    std::vector<int32_t> d(dims);
    if (d.empty()) d.push_back(static_cast<int32_t>(values.size()));
    MOX_Array a = ArrayOfSizes(mc, ArrayTypeInt, static_cast<int32_t>(d.size()), d.data());
    int i = 0;
    for (MOX_int v : values) a.intValues[i++] = v;
    return a;
  }
  MOX_Array Reals(std::initializer_list<MOX_real> values, std::initializer_list<int32_t> dims = {}) {
    std::vector<int32_t> d(dims);
    if (d.empty()) d.push_back(static_cast<int32_t>(values.size()));
    MOX_Array a = ArrayOfSizes(mc, ArrayTypeReal, static_cast<int32_t>(d.size()), d.data());
    int i = 0;
    for (MOX_real v : values) a.realValues[i++] = v;
    return a;
  }
  MOX_Array Strs(std::initializer_list<const char*> values) {
    const int32_t n = static_cast<int32_t>(values.size());
    MOX_Array a = ArrayOfSizes(mc, ArrayTypeString, 1, &n);
    int i = 0;
    for (const char* v : values) a.strValues[i++] = const_cast<MOX_char*>(v);
    return a;
  }

  static std::vector<int32_t> Dims(const MOX_Array& a) {
    return a.dims ? std::vector<int32_t>(a.dims, a.dims + (a.nDims > 0 ? a.nDims : 0)) : std::vector<int32_t>{};
  }
  static std::vector<MOX_int> IntValues(const MOX_Array& a) {
    const int32_t n = ArrayElementCount(a);
    return a.intValues ? std::vector<MOX_int>(a.intValues, a.intValues + n) : std::vector<MOX_int>{};
  }
  static std::vector<MOX_real> RealValues(const MOX_Array& a) {
    const int32_t n = ArrayElementCount(a);
    return a.realValues ? std::vector<MOX_real>(a.realValues, a.realValues + n) : std::vector<MOX_real>{};
  }
};

using IntVec = std::vector<MOX_int>;
using RealVec = std::vector<MOX_real>;
using DimVec = std::vector<int32_t>;
