// Test entry point. GEARBOX_TEST_LOCALE=<name> runs the program in that locale,
// as a host that called setlocale would (e.g. de_DE.UTF-8 with decimal commas).
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (const char* name = std::getenv("GEARBOX_TEST_LOCALE"); name != nullptr && *name != '\0') {
        if (std::setlocale(LC_ALL, name) == nullptr) {
            std::fprintf(stderr, "GEARBOX_TEST_LOCALE: the locale %s is not available\n", name);
            return 1;
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
