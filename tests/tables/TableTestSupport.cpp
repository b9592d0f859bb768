#include "TableTestSupport.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/FloatingPointControl.h"

std::vector<LoggedLine>* TableTest::log_ = nullptr;

namespace {

// Every test of the program runs with the floating-point traps on, as the
// model's evaluations do: an operation that traps (a NaN compared, a division
// by zero, an overflow) fails the test instead of passing unnoticed.
// Listeners are told on the thread that runs the tests, around fixture set-up
// and tear-down.
class TrapsOnAroundEveryTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { EnableFloatingPointTraps(&saved_); }
    void OnTestEnd(const ::testing::TestInfo&) override { RestoreFloatingPointControl(saved_); }
    std::uint32_t saved_ = 0;
};

const bool trapsOnRegistered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TrapsOnAroundEveryTest);
    return true;
}();

void RecordingLogger(void*, RuntimeMessageType type, const char* category, const char* message, RuntimeContext*)
{
    // Debug lines carry their text as category; errors as message.
    std::string text = (message != nullptr && message[0] != '\0') ? message : (category != nullptr ? category : "");
    if (TableTest::log_ != nullptr) {
        TableTest::log_->push_back({type, text});
    }
}
} // namespace

TrapsMasked::TrapsMasked() { DisableFloatingPointTraps(&saved_); }
TrapsMasked::~TrapsMasked() { RestoreFloatingPointControl(saved_); }

NamedPipe::NamedPipe(std::string path) : path_(std::move(path))
{
    std::remove(path_.c_str());
    EXPECT_EQ(mkfifo(path_.c_str(), 0600), 0) << std::strerror(errno);
    writer_ = std::thread([this] {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point grace = Clock::now() + std::chrono::seconds(1);
        while (!done_) {
            if (Clock::now() >= grace) {
                // Succeeds only while a reader has the pipe open (again and
                // again: a reader may open it more than once).
                const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    used_ = true;
                    close(fd);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
}

NamedPipe::~NamedPipe()
{
    done_ = true;
    writer_.join();
    std::remove(path_.c_str());
}

void TableTest::SetUp()
{
    log_ = new std::vector<LoggedLine>();
    context_ = static_cast<RuntimeContext*>(std::calloc(1, sizeof(RuntimeContext)));
    context_->logger = RecordingLogger;
    context_->loggingOn = 1;
    SetCurrentRuntimeContext(context_);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = (std::filesystem::temp_directory_path() /
               ("gb_tables_" + std::to_string(getpid()) + "_" + info->test_suite_name() + "_" + info->name()))
                  .string();
    std::filesystem::create_directories(folder_);
}

void TableTest::TearDown()
{
    SetCurrentRuntimeContext(nullptr);
    std::free(context_);
    delete log_;
    log_ = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

std::string TableTest::ErrorOf(const std::function<void()>& fn)
{
    const size_t before = log_->size();
    // Inside a guard, so that a trap shows as its code rather than ending the program.
    std::uint32_t code = 0;
    GuardedTry([&] { fn(); }, [&](std::uint32_t c) {
        code = c;
        return 1;
    }, [] {});
    EXPECT_EQ(code, ModelErrorExceptionCode) << std::hex << "no model error was raised; exception code 0x" << code;
    for (size_t i = log_->size(); i > before; --i) {
        const LoggedLine& line = (*log_)[i - 1];
        if (line.type == RuntimeMessageError) {
            const std::string prefix = "Error: ";
            return line.text.rfind(prefix, 0) == 0 ? line.text.substr(prefix.size()) : line.text;
        }
    }
    return "<no error logged>";
}

std::vector<std::string> TableTest::Infos() const
{
    std::vector<std::string> out;
    for (const LoggedLine& line : *log_) {
        if (line.type == RuntimeMessageDebug) {
            const std::string prefix = "Info: ";
            out.push_back(line.text.rfind(prefix, 0) == 0 ? line.text.substr(prefix.size()) : line.text);
        }
    }
    return out;
}

std::string TableTest::PathOf(const std::string& name) const { return folder_ + "/" + name; }

std::string TableTest::WriteFile(const std::string& name, const std::string& contents)
{
    const std::string path = PathOf(name);
    std::ofstream out(path, std::ios::binary);
    out << contents;
    return path;
}
