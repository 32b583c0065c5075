// Garden Escape: command line, backend choice, and the frame loop.
#include <SDL.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "driver/driver.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/store.h"
#include "platform/sdl/sdl_platform.h"

namespace {

const char* kUsage =
    "Garden Escape " GE_VERSION " - a touch-driven escape puzzle game.\n"
    "\n"
    "Usage:\n"
    "  garden-escape [--save-dir DIR] [--lang CODE]\n"
    "  garden-escape --headless --script FILE|- [--save-dir DIR] [--lang CODE]\n"
    "\n"
    "Options:\n"
    "  --headless        run without a window or sound device, on a virtual clock at\n"
    "                    30 frames per second, driven by a script (see the README)\n"
    "  --script FILE     the play script for --headless; '-' reads standard input\n"
    "  --save-dir DIR    folder of the save store (created when missing)\n"
    "  --lang CODE       the system language the game sees (ja, en, ...)\n"
    "  --assets DIR      folder of the game's assets (default: next to the program)\n"
    "  --help            show this text\n"
    "  --version         show the version\n"
    "\n"
    "Saves live in $XDG_DATA_HOME/garden-escape (default ~/.local/share/garden-escape)\n"
    "unless --save-dir says otherwise. One game at a time plays on a save folder: a\n"
    "second one started on it says so and exits with status 3.\n";

std::string defaultSaveDir() {
    const passwd* pw = getpwuid(getuid());
    std::string note;
    std::string dir =
        eng::defaultSaveFolder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), pw ? pw->pw_dir : nullptr, &note);
    if (!note.empty()) std::cerr << "garden-escape: " << note << "\n";
    return dir;
}

// Two games on one save folder would each overwrite the other's progress: the second
// one says so and leaves. 0 when this process may play.
int claimSaveDir(const std::string& dir, bool headless) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::string why;
    switch (eng::lockSaveFolder(dir, &why)) {
    case eng::FolderLock::Taken: return 0;
    case eng::FolderLock::Unavailable:
        // The store says what it makes of such a folder; playing on is still safe.
        if (!why.empty() && std::filesystem::is_directory(dir, ec)) std::cerr << "garden-escape: " << why << "\n";
        return 0;
    case eng::FolderLock::HeldElsewhere: break;
    }
    const std::string line = "Garden Escape is already running with the save folder " + dir;
    std::cerr << line << "\n";
    if (!headless) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, "Garden Escape", line.c_str(), nullptr);
    return 3;
}

std::string exeDir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = 0;
    std::string p(buf);
    auto slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

bool isDir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string defaultAssetDir() {
    if (const char* a = std::getenv("GARDEN_ESCAPE_ASSETS"); a && *a) return a;
    std::string near = exeDir() + "/assets";
    if (isDir(near)) return near;
    return GE_ASSET_DIR;
}

std::string languageFromEnv() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v && std::strcmp(v, "C") != 0 && std::strcmp(v, "POSIX") != 0) {
            std::string s(v);
            return s.substr(0, s.find_first_of("_.@"));
        }
    }
    return "en";
}

int badUsage(const std::string& message) {
    std::cerr << "garden-escape: " << message << " (try --help)\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool headless = false;
    std::string script, saveDir, lang, assets;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--version") {
            std::cout << "garden-escape " GE_VERSION "\n";
            return 0;
        } else if (a == "--headless") {
            headless = true;
        } else if (a == "--script") {
            if (!value(&script)) return badUsage("--script needs a file");
        } else if (a == "--save-dir") {
            if (!value(&saveDir) || saveDir.empty()) return badUsage("--save-dir needs a folder");
        } else if (a == "--lang") {
            if (!value(&lang) || lang.empty()) return badUsage("--lang needs a language code");
        } else if (a == "--assets") {
            if (!value(&assets) || assets.empty()) return badUsage("--assets needs a folder");
        } else {
            return badUsage("unknown option " + a);
        }
    }
    if (headless && script.empty()) return badUsage("--headless needs --script FILE");
    if (!headless && !script.empty()) return badUsage("--script needs --headless");
    if (saveDir.empty()) saveDir = defaultSaveDir();
    if (int rc = claimSaveDir(saveDir, headless)) return rc;
    if (assets.empty()) assets = defaultAssetDir();
    if (lang.empty()) lang = languageFromEnv();

    if (headless) {
        driver::Options o;
        o.script = script;
        o.saveDir = saveDir;
        o.language = lang;
        o.assetRoot = assets;
        return driver::run(o, std::cout, std::cerr);
    }

    std::string why;
    auto platform = plat::SdlPlatform::create(assets, &why);
    if (!platform) {
        std::cerr << "garden-escape: " << why
                  << "; to play without a window, run: garden-escape --headless --script FILE\n";
        return 1;
    }
    platform->setLanguage(lang);
    int sink = eng::log().addSink([](eng::LogLevel, const std::string& line) { std::cerr << "log: " << line << "\n"; });
    {
        eng::Engine engine(*platform, eng::Engine::Options{assets, saveDir + "/save.db"});
        if (!engine.startScene("Splash")) return 1;
        while (!engine.quitRequested()) engine.frame();
        engine.quit();
    }
    eng::log().removeSink(sink);
    return 0;
}
