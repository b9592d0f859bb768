#include "TableTestSupport.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

std::vector<LoggedLine>* TableTest::log_ = nullptr;

namespace {
void RecordingLogger(void*, RuntimeMessageType type, const char* category, const char* message, RuntimeContext*)
{
    // Debug lines carry their text as category; errors as message.
    std::string text = (message != nullptr && message[0] != '\0') ? message : (category != nullptr ? category : "");
    if (TableTest::log_ != nullptr) {
        TableTest::log_->push_back({type, text});
    }
}
} // namespace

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
    bool raised = false;
    try {
        fn();
    } catch (const StructuredException& e) {
        raised = e.code == ModelErrorExceptionCode;
    }
    EXPECT_TRUE(raised) << "no model error was raised";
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
