// libFuzzer target for the "#1" table reader, plain and enciphered: any input
// must end in a table of finite numbers or in a raised table error, never in
// a crash or a leak.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/StructuredException.h"
#include "runtime/RuntimeContext.h"
#include "tables/EncryptedTableFile.h"
#include "tables/TextTableFile.h"

namespace {

std::string gPath;
RuntimeContext* gContext = nullptr;

void QuietLogger(void*, RuntimeMessageType, const char*, const char*, RuntimeContext*) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* dir = std::getenv("TMPDIR");
    gPath = std::string(dir != nullptr ? dir : "/tmp") + "/gb_fuzz_table_" + std::to_string(getpid()) + ".txt";
    // A key of the fuzzer's own, so that enciphered inputs get deciphered.
    setenv(TableKeyVariable, "000102030405060708090a0b0c0d0e0f", 1);
    gContext = static_cast<RuntimeContext*>(std::calloc(1, sizeof(RuntimeContext)));
    gContext->logger = QuietLogger;
    gContext->loggingOn = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetCurrentRuntimeContext(gContext);
    FILE* f = std::fopen(gPath.c_str(), "wb");
    if (f == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    for (const char* table : {"tab1", "t"}) {
        uint64_t rows = 0;
        uint64_t cols = 0;
        try {
            double* m = ReadTextTable(gPath.c_str(), table, &rows, &cols);
            if (m != nullptr && rows * cols > 0) {
                // Touch every value: the counts must describe the array, and
                // a table that was read holds finite numbers only.
                for (uint64_t k = 0; k < rows * cols; ++k) {
                    if (!std::isfinite(m[k])) {
                        std::abort();
                    }
                }
            }
            std::free(m);
        } catch (const StructuredException&) {
        }
    }
    std::remove(gPath.c_str());
    return 0;
}
