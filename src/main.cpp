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
#include <vector>

#include "driver/driver.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "game/core/keys.h"
#include "game/core/move.h"
#include "engine/store.h"
#include "platform/sdl/sdl_platform.h"

namespace {

const char* kUsage =
    "Garden Escape " GE_VERSION " - a touch-driven escape puzzle game.\n"
    "\n"
    "Usage:\n"
    "  garden-escape [--save-dir DIR] [--lang CODE] [--assets DIR]\n"
    "  garden-escape --headless --script FILE|- [--save-dir DIR] [--lang CODE]\n"
    "                [--assets DIR]\n"
    "  garden-escape --help | --version\n"
    "\n"
    "Options:\n"
    "  --save-dir DIR    folder of the save store (created when missing)\n"
    "  --lang CODE       the system language the game sees (ja, en, ...); Japanese\n"
    "                    texts for ja, English otherwise\n"
    "  --assets DIR      folder of the game's assets; without it, the folder\n"
    "                    $GARDEN_ESCAPE_ASSETS names, else ../share/garden-escape\n"
    "                    or assets beside the program\n"
    "  --headless        run without a window or sound device, on a virtual clock at\n"
    "                    30 frames per second, driven by a script (see the README)\n"
    "  --script FILE     the play script for --headless; '-' reads standard input\n"
    "  -h, --help        show this text\n"
    "  --version         show the version\n"
    "\n"
    "Keys (in the window):\n"
    "  Escape, Back      the top-most close or back control on screen: closes a\n"
    "                    close-up, an item view or the settings, or goes back from a\n"
    "                    stage; on the title, quits\n"
    "  F11, Alt+Enter    fullscreen on or off\n"
    "  Left Shift+C      erase the save: on the title, opens New game's confirmation;\n"
    "                    Start over erases it, Cancel keeps it\n"
    "\n"
    "Files:\n"
    "  Saves live in $XDG_DATA_HOME/garden-escape (by default\n"
    "  ~/.local/share/garden-escape) unless --save-dir says otherwise. In it:\n"
    "    save.db         the saved game\n"
    "    settings.json   optional overrides of the built-in settings, a JSON object\n"
    "                    with any of store_page_url, privacy_policy_url,\n"
    "                    banner_unit_id, reward_unit_id; a file that cannot be read\n"
    "                    is logged and ignored\n"
    "    window.json     the window's size, place and fullscreen state\n"
    "  One game at a time plays on a save folder: a second one started on it says\n"
    "  so and exits with status 3.\n"
    "  The log goes to standard error, one line each, starting \"log: \".\n"
    "\n"
    "Exit status:\n"
    "  0  the game was quit, or the play script ran through\n"
    "  1  the game could not start (no display, no assets, a scene it cannot go on\n"
    "     without), or a play script command failed\n"
    "  2  a bad command line, including a --script that names a folder\n"
    "  3  another instance is already running with this save folder\n";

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

// The installed layout first (<prefix>/bin beside <prefix>/share/garden-escape), so a
// copied tree runs wherever it is put; then "assets" beside the program, as a build
// folder has it. Nothing of the build machine's paths is compiled in.
std::vector<std::string> assetCandidates() {
    std::string dir = exeDir();
    auto up = dir.rfind('/');
    std::string prefix = up == std::string::npos || up == 0 ? "" : dir.substr(0, up);
    return {prefix + "/share/garden-escape", dir + "/assets"};
}

// A folder holding the title's template is taken for the assets.
bool looksLikeAssets(const std::string& dir) {
    struct stat st;
    return isDir(dir) && stat((dir + "/scenes/Title.json").c_str(), &st) == 0;
}

// Empty with *why set when no folder holds the assets.
std::string findAssetDir(const std::string& given, std::string* why) {
    std::vector<std::string> looked;
    if (!given.empty()) {
        if (isDir(given)) return given;
        looked.push_back(given + " (--assets)");
    } else if (const char* a = std::getenv("GARDEN_ESCAPE_ASSETS"); a && *a) {
        if (isDir(a)) return a;
        looked.push_back(std::string(a) + " (GARDEN_ESCAPE_ASSETS)");
    } else {
        for (auto& c : assetCandidates()) {
            if (looksLikeAssets(c)) return c;
            looked.push_back(c);
        }
    }
    *why = "cannot find the game's assets; looked in:";
    for (auto& l : looked) *why += "\n  " + l;
    *why += "\nname their folder with --assets DIR (or GARDEN_ESCAPE_ASSETS)";
    return "";
}

std::string languageFromEnv() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (!v || !*v) continue;
        // "C.UTF-8" is the C locale too: no language at all.
        std::string s(v);
        s = s.substr(0, s.find_first_of("_.@"));
        if (s != "C" && s != "POSIX") return s;
    }
    return "en";
}

// For a message line: control characters shown as '?', and not too long.
std::string printable(const std::string& s) {
    std::string out;
    for (char c : s.substr(0, 200)) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    return s.size() > 200 ? out + "..." : out;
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
    if (script != "-" && isDir(script)) return badUsage("--script " + script + " is a folder, not a play script");
    if (saveDir.empty()) saveDir = defaultSaveDir();
    std::string assetsWhy;
    assets = findAssetDir(assets, &assetsWhy);
    if (assets.empty()) {
        std::cerr << "garden-escape: " << assetsWhy << "\n";
        return 1;
    }
    if (int rc = claimSaveDir(saveDir, headless)) return rc;
    if (lang.empty()) lang = languageFromEnv();

    if (headless) {
        // The headless backend takes the language before any log is attached: say it here.
        if (!lang.empty() && eng::languageCode(lang).empty())
            std::cerr << "garden-escape: --lang \"" << printable(lang) << "\" is not a language code; using en\n";
        driver::Options o;
        o.script = script;
        o.saveDir = saveDir;
        o.language = lang;
        o.assetRoot = assets;
        return driver::run(o, std::cout, std::cerr);
    }

    // The log reaches stderr from the start: the window's and the sound's first
    // lines, and a --lang that is not a language, come before the engine does.
    int sink = eng::log().addSink([](eng::LogLevel, const std::string& line) { std::cerr << "log: " << line << "\n"; });
    std::string why;
    plat::SdlOptions options;
    options.language = lang;
    options.appId = GE_APP_ID;
    options.windowStateFile = saveDir + "/window.json";
    auto platform = plat::SdlPlatform::create(assets, &why, options);
    if (!platform) {
        std::cerr << "garden-escape: " << why
                  << "; to play without a window, run: garden-escape --headless --script FILE\n";
        eng::log().removeSink(sink);
        return 1;
    }
    int status = 0;
    {
        eng::Engine engine(*platform, eng::Engine::Options{assets, saveDir + "/save.db"});
        // The scenes the game cannot go on without: a window left blank by a missing
        // or broken one would tell the player nothing.
        for (const char* scene : {"Splash", "Title", "GameScene"}) {
            std::string error;
            if (engine.loadTemplate(std::string("scenes/") + scene, &error)) continue;
            std::string message = "The game cannot start: its scene \"" + std::string(scene) +
                                  "\" cannot be loaded (" + error + ").\nAssets: " + assets;
            std::cerr << "garden-escape: " << message << "\n";
            SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Garden Escape", message.c_str(), platform->window());
            status = 1;
            break;
        }
        if (status == 0 && !engine.startScene("Splash")) status = 1;
        if (status == 0) fillFromLaunch();
        if (status == 0) {
            while (!engine.quitRequested() && !game::quitAsked()) {
                // A resized or uncovered window is drawn again at once, not at the next change.
                if (platform->takeGeometryChange()) engine.markDirty();
                engine.frame();
            }
            engine.quit();
        }
    }
    platform.reset();
    eng::log().removeSink(sink);
    return status;
}
