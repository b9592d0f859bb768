// Shared pieces of the table tests: a runtime context that records what the
// Modelica utility functions log, error capture, and fixture files.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/StructuredException.h"
#include "runtime/RuntimeAssert.h"
#include "runtime/RuntimeContext.h"

struct LoggedLine {
    RuntimeMessageType type;
    std::string text;
};

class TableTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs fn, expects it to leave with the model-error exception and returns
    // the logged error text without its "Error: " prefix.
    std::string ErrorOf(const std::function<void()>& fn);
    // The information texts logged so far, without their "Info: " prefix.
    std::vector<std::string> Infos() const;

    // A file in the test's own temporary folder.
    std::string WriteFile(const std::string& name, const std::string& contents);
    std::string PathOf(const std::string& name) const;

public:
    static std::vector<LoggedLine>* log_;

protected:
    RuntimeContext* context_ = nullptr;
    std::string folder_;
};
