// Shared pieces of the table tests: a runtime context that records what the
// Modelica utility functions log, error capture, and fixture files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/StructuredException.h"
#include "runtime/RuntimeAssert.h"
#include "runtime/RuntimeContext.h"

// Every test of a program that links this file runs with the floating-point
// traps on (invalid operation, division by zero, overflow), as the model's
// evaluations do; a trapping operation ends the test as a failure. This scope
// masks them for the calls that must be seen without traps.
class TrapsMasked {
public:
    TrapsMasked();
    ~TrapsMasked();
    TrapsMasked(const TrapsMasked&) = delete;
    TrapsMasked& operator=(const TrapsMasked&) = delete;

private:
    std::uint32_t saved_ = 0;
};

// A named pipe that a reader must refuse without waiting for a writer. Should
// a reader block in its open after all, a writer opens the pipe after a grace
// time and closes it at once (as often as a reader waits), so that the reader
// sees an empty file and the test fails instead of hanging; Used() tells
// whether that happened.
class NamedPipe {
public:
    explicit NamedPipe(std::string path);
    ~NamedPipe();
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;
    const std::string& Path() const { return path_; }
    bool Used() const { return used_; }

private:
    std::string path_;
    std::atomic<bool> done_{false};
    std::atomic<bool> used_{false};
    std::thread writer_;
};

struct LoggedLine {
    RuntimeMessageType type;
    std::string text;
};

class TableTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs fn, expects it to leave with the model-error exception (not with a
    // trap) and returns the logged error text without its "Error: " prefix.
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
