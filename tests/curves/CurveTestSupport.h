#pragma once
// Hand-made curve sets and table maps, a zero-filled runtime context, and calls
// run with the floating-point traps on, as inside a model function.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "curves/CharacteristicCurves.h"
#include "curves/TableMapAxes.h"
#include "runtime/RuntimeAssert.h"

struct CurveContext {
    std::unique_ptr<RuntimeContext, void (*)(void*)> owner{
        static_cast<RuntimeContext*>(std::calloc(1, sizeof(RuntimeContext))), std::free};
    RuntimeContext* context = owner.get();
    CurveContext() {
        ClearMessages(context);
        context->assertOn = context->assertsActive = 1;
    }
};

// Runs body inside the guarded frame with the traps on, as a model function runs
// the library; expects a normal return. Every test body runs this way, so that a
// division by zero, an invalid operation or an overflow anywhere in the library
// fails the test with the fault's message instead of giving a quiet inf or NaN.
template <class Body>
auto Trapped(RuntimeContext* context, Body&& body) -> decltype(body()) {
    using Result = decltype(body());
    if constexpr (std::is_void_v<Result>) {
        std::int32_t status = RunGuardedModelFunction(context, FloatingPointTraps::Enable, [&] { body(); });
        EXPECT_EQ(status, 0) << (context->messageCount > 0 ? context->messages[context->newestMessage].text : "");
    } else {
        Result result{};
        std::int32_t status =
            RunGuardedModelFunction(context, FloatingPointTraps::Enable, [&] { result = body(); });
        EXPECT_EQ(status, 0) << (context->messageCount > 0 ? context->messages[context->newestMessage].text : "");
        return result;
    }
}

// Coefficients of one curve or line: seven arrays of one entry per node.
struct Coefficients {
    std::array<std::vector<double>, 7> c;
    SegmentData data{};
    explicit Coefficients(std::size_t n) {
        for (auto& a : c) a.assign(n, 0.0);
    }
    const SegmentData* Data() {
        data = {c[0].data(), c[1].data(), c[2].data(), c[3].data(), c[4].data(), c[5].data(), c[6].data()};
        return &data;
    }
};

// A curve set owning its arrays (exactly sized, so the sanitizers see stray reads).
struct CurveSetData {
    std::string name = "NAME";
    std::vector<double> x;
    std::vector<std::vector<double>> y;
    std::vector<CurveDescriptor> curves;
    std::vector<std::unique_ptr<Coefficients>> coefficients;
    std::vector<const double*> columns;
    std::vector<const SegmentData*> segments;
    std::vector<SegmentScaleCache> cache;
    CurveSet set{};

    CurveSetData(std::vector<double> abscissae, std::vector<std::vector<double>> ordinates, CurveKind kind,
                 std::uint8_t flags = 0)
        : x(std::move(abscissae)), y(std::move(ordinates)) {
        for (std::size_t k = 0; k < y.size(); ++k) {
            curves.push_back({kind, static_cast<double>(k), flags});
            coefficients.push_back(std::make_unique<Coefficients>(x.size()));
        }
    }
    std::vector<double>& Coef(std::size_t k, int array) { return coefficients[k]->c[array]; }
    const CurveSet* Build(std::int32_t setType = 0, bool withCache = true) {
        columns.clear();
        segments.clear();
        for (std::size_t k = 0; k < y.size(); ++k) {
            columns.push_back(y[k].data());
            segments.push_back(coefficients[k]->Data());
        }
        cache.assign(y.size(), SegmentScaleCache{});
        set = {static_cast<std::int32_t>(x.size()), static_cast<std::int32_t>(y.size()), curves.data(), x.data(),
               columns.data(),  segments.data(), name.c_str(), setType, withCache ? cache.data() : nullptr};
        return &set;
    }
};

// A table map with up to three axes owning its arrays; lines along the first axis.
struct TableMapData {
    std::array<std::vector<double>, 3> x;
    std::vector<double> y;
    std::array<TableAxisDescriptor, 3> axes{};
    std::vector<std::unique_ptr<Coefficients>> lines;
    std::vector<const SegmentData*> lineData;
    std::vector<SegmentScaleCache> scales;
    TableMap table{};
    TableMapState state{{{-1}, {-1}, {-1}}};
    TableMapState* statePointer = nullptr;

    TableMapData(std::vector<double> x0, std::vector<double> x1, std::vector<double> x2, std::vector<double> values) {
        x = {std::move(x0), std::move(x1), std::move(x2)};
        y = std::move(values);
        for (auto& a : axes) a = {KindLinear, 0};
        std::size_t nLines = std::max<std::size_t>(1, x[1].size()) * std::max<std::size_t>(1, x[2].size());
        for (std::size_t l = 0; l < nLines; ++l) lines.push_back(std::make_unique<Coefficients>(x[0].size()));
    }
    std::vector<double>& Coef(std::size_t line, int array) { return lines[line]->c[array]; }
    // The state reference (taken afresh: the record may have been moved).
    TableMapState* const* Ref() {
        statePointer = &state;
        return &statePointer;
    }
    const TableMap* Build() {
        lineData.clear();
        for (auto& l : lines) lineData.push_back(l->Data());
        scales.assign(lines.size(), SegmentScaleCache{});
        table = {{static_cast<std::int32_t>(x[0].size()), static_cast<std::int32_t>(x[1].size()),
                  static_cast<std::int32_t>(x[2].size())},
                 axes.data(),
                 x[0].empty() ? nullptr : x[0].data(),
                 x[1].empty() ? nullptr : x[1].data(),
                 x[2].empty() ? nullptr : x[2].data(),
                 y.empty() ? nullptr : y.data(),
                 lineData.data(),
                 scales.data()};
        return &table;
    }
};
