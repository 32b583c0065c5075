// The play driver against any script: the bytes are a script, run on the whole game
// headless from a fresh save folder, with a frame budget so that one input stays short.
// Whatever the script says, the driver either runs it or stops at one line with
// "error: <line>: <reason>"; it never crashes, and the save it leaves opens cleanly.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "ads/simulator.h"
#include "driver/driver.h"
#include "engine/log.h"
#include "engine/store.h"
#include "targets.h"
#include "workdir.h"

namespace fs = std::filesystem;

#ifndef GE_ASSET_DIR
#error "GE_ASSET_DIR must name the game's built assets"
#endif

namespace gefuzz {

namespace {

[[noreturn]] void broken(const std::string& what, const std::string& detail) {
    std::fprintf(stderr, "driver script target: %s\n%s\n", what.c_str(), detail.c_str());
    std::abort();
}

}  // namespace

int driverScript(const uint8_t* data, size_t size) {
    std::string script(reinterpret_cast<const char*>(data), size);
    // A screenshot writes wherever the script says; that is the point of it, and no
    // place for random names.
    if (script.find("screenshot") != std::string::npos) return 0;

    const fs::path dir = workDir() / "driver";
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir / "save");
    const fs::path file = dir / "script.play";
    std::ofstream(file, std::ios::binary) << script;

    driver::Options o;
    o.script = file.string();
    o.saveDir = (dir / "save").string();
    o.language = "en";
    o.assetRoot = GE_ASSET_DIR;
    o.frameLimit = 600;  // the splash and the title, and a little play

    // The game's log goes to std::cerr: keep it out of the fuzzer's output.
    std::ostringstream out, err, gameLog;
    std::streambuf* cerrBuf = std::cerr.rdbuf(gameLog.rdbuf());
    int status = driver::run(o, out, err);
    std::cerr.rdbuf(cerrBuf);
    ads::Simulator::reset();

    if (status != 0 && status != 1) broken("exit status " + std::to_string(status), err.str());
    if (status == 1 && err.str().rfind("error: ", 0) != 0) broken("a failure without its error line", err.str());
    if (status == 0 && !err.str().empty()) broken("success with an error line", err.str());

    // The save the game left must be one the next launch can use as it is.
    std::string setAside;
    int sink = eng::log().addSink([&](eng::LogLevel, const std::string& line) { setAside += line + "\n"; });
    {
        eng::PrefStore store((dir / "save" / "save.db").string());
    }
    eng::log().removeSink(sink);
    if (!setAside.empty()) broken("the save does not reopen cleanly", setAside);
    return 0;
}

}  // namespace gefuzz
