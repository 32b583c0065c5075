// The driver's arguments: what a script from outside may hand it.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>

#include "driver/headless_host.h"
#include "engine/engine.h"
#include "platform/headless/headless_platform.h"

namespace fs = std::filesystem;

namespace {

class DriverArgs : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("ge_driver_" + std::to_string(::getpid()));
    plat::HeadlessPlatform platform{GE_ASSET_DIR, "en"};
    driver::HeadlessHost host{platform};
    driver::Session session{host, [](const std::string&) {}};
    std::unique_ptr<eng::Engine> engine;

    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir);
        engine = std::make_unique<eng::Engine>(platform, eng::Engine::Options{GE_ASSET_DIR, (dir / "s.db").string()});
        engine->setDrawEachFrame(false);
        session.attach(engine.get(), engine->startScene("Splash"));
    }
    void TearDown() override {
        session.attach(nullptr, false);
        engine.reset();
        fs::remove_all(dir);
    }
    // The reason the command failed with, or "" when it ran.
    std::string failure(const std::string& line) {
        std::ostringstream out;
        try {
            session.execute(line, out);
        } catch (const driver::CommandError& e) {
            return e.reason;
        }
        return "";
    }
};

// A value nested too deep is refused with a plain reason, not walked (compared,
// printed, stored) until the stack runs out; one within the limit is compared.
TEST_F(DriverArgs, DeeplyNestedValuesAreRefused) {
    auto deep = [](int n, bool closed) { return std::string(n, '[') + (closed ? std::string(n, ']') : ""); };
    struct Case { const char* what; std::string line; const char* reason; };
    const Case cases[] = {
        {"expect, unclosed", "expect stage " + deep(100000, false), "nested deeper than 64 levels"},
        {"expect, closed", "expect stage " + deep(100000, true), "nested deeper than 64 levels"},
        {"set, closed", "set flags.s1button_ok " + deep(100000, true), "nested deeper than 64 levels"},
        {"expect, within the limit", "expect stage " + deep(60, true), "expect stage: got"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why = failure(c.line);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why.substr(0, 200);
        EXPECT_LT(why.size(), 400u) << "the reason does not echo the whole value";
    }
    EXPECT_EQ(failure("frames 1"), "") << "the session still runs";
}

}  // namespace
