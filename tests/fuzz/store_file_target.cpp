// The store against any file in its place: it opens it, reads every key, writes and
// flushes. Whatever the bytes, that works, the next launch opens cleanly with what was
// kept plus what was written, and a file the store could not use was set aside with
// its bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/store.h"
#include "targets.h"
#include "workdir.h"

namespace fs = std::filesystem;
using Values = std::map<std::string, eng::StoreValue>;

namespace gefuzz {

namespace {

struct Lines {
    std::vector<std::string> errors;
    int id;
    Lines() {
        id = eng::log().addSink([this](eng::LogLevel level, const std::string& line) {
            if (level == eng::LogLevel::Error) errors.push_back(line);
        });
    }
    ~Lines() { eng::log().removeSink(id); }
    std::string all() const {
        std::string s;
        for (auto& e : errors) s += "  " + e + "\n";
        return s;
    }
};

[[noreturn]] void broken(const std::string& what, const Lines& log) {
    std::fprintf(stderr, "store file target: %s\nlog:\n%s", what.c_str(), log.all().c_str());
    std::abort();
}

void writeFile(const fs::path& p, const uint8_t* data, size_t size) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::string bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int storeFile(const uint8_t* data, size_t size) {
    const fs::path folder = workDir() / "save";
    const fs::path path = folder / "prefs.db";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);

    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t mark = input.find(kLogMarker);
    const std::string db = input.substr(0, mark);
    writeFile(path, reinterpret_cast<const uint8_t*>(db.data()), db.size());
    if (mark != std::string::npos) {
        const size_t from = mark + std::strlen(kLogMarker);
        writeFile(path.string() + "-wal", data + from, size - from);
    }

    Lines log;
    Values kept;
    {
        eng::PrefStore s(path.string());
        kept = s.snapshot();
        for (auto& [key, value] : kept) {
            if (!s.hasKey(key)) broken("a loaded key is missing: " + key, log);
            const int* i = std::get_if<int>(&value);
            if (s.getInt(key, 12345) != (i ? *i : 12345)) broken("getInt disagrees with the snapshot: " + key, log);
            const std::string* str = std::get_if<std::string>(&value);
            if (s.getString(key, "<def>") != (str ? *str : "<def>"))
                broken("getString disagrees with the snapshot: " + key, log);
        }
        if (s.readDurable() != kept) broken("what storage holds differs from what was loaded", log);
        s.setInt("fuzz.round", 7);
        s.setString("presentScene", "scene1");
        // A file it cannot use is set aside for a fresh one, so the first save always lands.
        if (!s.flush()) broken("the first flush failed", log);
    }
    Values expected = kept;
    expected["fuzz.round"] = 7;
    expected["presentScene"] = std::string("scene1");

    const size_t before = log.errors.size();
    {
        eng::PrefStore again(path.string());
        // Keys out of int range stay in the file and are reported at each launch.
        for (size_t i = before; i < log.errors.size(); ++i)
            if (log.errors[i].find("outside int range") == std::string::npos)
                broken("the next launch logged an error", log);
        if (again.snapshot() != expected) broken("the next launch holds something else", log);
    }

    // What was set aside is the file as it was.
    for (auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.find(".bad-") == std::string::npos) continue;
        const bool companion = name.size() > 4 && (name.compare(name.size() - 4, 4, "-wal") == 0 ||
                                                   name.compare(name.size() - 4, 4, "-shm") == 0 ||
                                                   name.find("-journal") != std::string::npos);
        if (!companion && bytesOf(e.path()) != db) broken("the file set aside is not the file as it was", log);
    }
    return 0;
}

}  // namespace gefuzz
