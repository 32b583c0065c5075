// Feeds files to a fuzz target's entry point without libFuzzer: the regression cases
// (inputs that once crashed) and the seed corpora, in the normal test run.
//
//   fuzz_replay store_file|template FILE_OR_FOLDER...
//   fuzz_replay_driver driver_script FILE_OR_FOLDER...
//
// The driver target plays the whole game, so it has a replay binary of its own: the
// engine's targets stay free of game classes, which expect the game around them.
//
// A broken promise aborts inside the target; a crash ends the process. Exit 0 means
// every file went through.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "targets.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TARGET FILE_OR_FOLDER...\n", argv[0]);
        return 2;
    }
    int (*target)(const uint8_t*, size_t) = nullptr;
#ifdef GE_REPLAY_DRIVER
    if (!std::strcmp(argv[1], "driver_script")) target = gefuzz::driverScript;
#else
    if (!std::strcmp(argv[1], "store_file")) target = gefuzz::storeFile;
    if (!std::strcmp(argv[1], "template")) target = gefuzz::templateFile;
#endif
    if (!target) {
        std::fprintf(stderr, "unknown target %s\n", argv[1]);
        return 2;
    }
    std::vector<fs::path> files;
    for (int i = 2; i < argc; ++i) {
        if (fs::is_directory(argv[i])) {
            for (auto& e : fs::directory_iterator(argv[i]))
                if (e.is_regular_file() && e.path().filename().string()[0] != '.') files.push_back(e.path());
        } else if (fs::is_regular_file(argv[i])) {
            files.push_back(argv[i]);
        } else {
            std::fprintf(stderr, "no such file or folder: %s\n", argv[i]);
            return 2;
        }
    }
    std::sort(files.begin(), files.end());
    for (auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::fprintf(stderr, "%s\n", f.c_str());
        target(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("%s: %zu files went through\n", argv[1], files.size());
    return files.empty() ? 1 : 0;
}
