// The headless run of the play driver: --headless --script FILE|-.
#include <fstream>
#include <iostream>

#include "driver/driver.h"
#include "driver/headless_host.h"
#include "engine/engine.h"
#include "platform/headless/headless_platform.h"

namespace driver {

namespace {

// A command line with its surrounding space taken off.
std::string trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

}  // namespace

namespace {

// The headless game a script drives, in the order it must be torn down.
class Runner {
public:
    explicit Runner(const Options& o)
        : platform_(o.assetRoot, o.language),
          host_(platform_),
          session_(host_, [](const std::string& line) { std::cerr << "log: " << line << "\n"; }) {
        engine_ = std::make_unique<eng::Engine>(platform_, eng::Engine::Options{o.assetRoot, o.saveDir + "/save.db"});
        // Nothing looks at a frame until a screenshot asks for one: draw then.
        engine_->setDrawEachFrame(false);
        session_.setFrameLimit(o.frameLimit);
        session_.attach(engine_.get(), engine_->startScene(o.firstScene));
    }

    ~Runner() {
        session_.attach(nullptr, false);
        engine_.reset();
    }

    bool execute(const std::string& line, std::ostream& out) { return session_.execute(line, out); }

    void quit() {
        engine_->quit();
        session_.attach(nullptr, false);
        engine_.reset();  // closes the store
    }

private:
    plat::HeadlessPlatform platform_;
    HeadlessHost host_;
    Session session_;
    std::unique_ptr<eng::Engine> engine_;
};

}  // namespace

int run(const Options& options, std::ostream& out, std::ostream& err) {
    std::ifstream file;
    std::istream* in = &std::cin;
    if (options.script != "-") {
        file.open(options.script);
        if (!file) {
            err << "error: cannot read script " << options.script << "\n";
            return 2;
        }
        in = &file;
    }
    Runner runner(options);
    std::string line;
    int lineNo = 0;
    while (std::getline(*in, line)) {
        ++lineNo;
        std::string t = trimmed(line);
        if (t.empty() || t[0] == '#') continue;
        try {
            bool goOn = runner.execute(t, out);
            out.flush();
            if (!goOn) break;
        } catch (const CommandError& f) {
            out.flush();
            err << "error: " << lineNo << ": " << f.reason << "\n";
            return 1;
        }
    }
    runner.quit();
    out.flush();
    return 0;
}

}  // namespace driver
