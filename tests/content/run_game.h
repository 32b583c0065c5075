// Runs the headless game on a driver script and collects the states it dumps.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace test_driver {

// Plays `script` (driver commands, one a line) with the save folder `saveDir`; appends
// every dumped state to `states`. Returns the game's exit status (-1: did not start).
inline int runScript(const std::string& game, const std::string& script, const std::filesystem::path& saveDir,
                     std::vector<nlohmann::json>* states) {
    namespace fs = std::filesystem;
    fs::create_directories(saveDir);
    fs::path file = saveDir.parent_path() / (saveDir.filename().string() + ".script");
    {
        std::ofstream out(file);
        out << script;
    }
    std::string cmd = "'" + game + "' --headless --script '" + file.string() + "' --save-dir '" + saveDir.string() +
                      "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    std::string line;
    char chunk[65536];
    while (fgets(chunk, sizeof chunk, p)) {
        line += chunk;
        if (line.back() != '\n') continue;
        if (line.rfind("state ", 0) == 0) states->push_back(nlohmann::json::parse(line.substr(6), nullptr, false));
        line.clear();
    }
    int st = pclose(p);
    fs::remove(file);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128;
}

// A fresh folder under the temporary folder, removed with the object.
struct TempDir {
    std::filesystem::path path;
    explicit TempDir(const std::string& name)
        : path(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()))) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

}  // namespace test_driver
