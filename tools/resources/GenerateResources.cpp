// Writes the model's 72 table files of one profile into a directory:
//   gearbox_resources affine|plausible|distinct <directory>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tools/resources/ResourceProfiles.h"

// Turns a profile name and a directory into files on disk. The texts are all built in memory by
// MakeResourceFiles and then written one by one, so a failed write leaves the earlier files in
// place. Exit code 2 means wrong arguments, 1 a directory or file that could not be written.
int main(int argc, char** argv) {
    const char* const names[] = {"affine", "plausible", "distinct"};
    const resources::Profile profiles[] = {resources::Profile::Affine, resources::Profile::Plausible,
                                           resources::Profile::Distinct};
    int chosen = -1;
    // The argc test in the loop condition keeps argv[1] from being read when it is absent; chosen
    // then stays -1.
    for (int i = 0; i < 3 && argc == 3; ++i)
        if (std::strcmp(argv[1], names[i]) == 0) chosen = i;
    if (chosen < 0) {
        std::cerr << "usage: gearbox_resources affine|plausible|distinct <directory>\n";
        return 2;
    }
    const resources::Profile profile = profiles[chosen];
    const std::filesystem::path directory = argv[2];
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        std::cerr << "gearbox_resources: cannot create " << directory << ": " << error.message() << "\n";
        return 1;
    }
    for (const resources::TextFile& file : resources::MakeResourceFiles(profile)) {
        const std::filesystem::path path = directory / file.name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << file.text;
        // Closing flushes the buffer, so a late write error shows in the test below.
        out.close();
        if (!out) {
            std::cerr << "gearbox_resources: cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}
