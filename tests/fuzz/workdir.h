// A scratch folder for one fuzz process, on a memory file system when there is one
// (the store syncs every commit), removed at exit.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace gefuzz {

inline const std::filesystem::path& workDir() {
    struct Dir {
        std::filesystem::path path;
        Dir() {
            const char* base = getenv("GE_FUZZ_TMP");
            std::string root = base && *base ? base : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
            std::string tmpl = root + "/ge-fuzz-XXXXXX";
            if (!mkdtemp(tmpl.data())) abort();
            path = tmpl;
        }
        ~Dir() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static Dir dir;
    return dir.path;
}

}  // namespace gefuzz
