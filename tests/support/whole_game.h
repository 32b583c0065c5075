// The whole game, headless, played through the driver's commands: the fixture of the
// tests that play it from its splash screen.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "driver/headless_host.h"
#include "engine/engine.h"
#include "platform/headless/headless_platform.h"

class WholeGame : public ::testing::Test {
protected:
    std::filesystem::path dir;
    plat::HeadlessPlatform platform{GE_ASSET_DIR, "en"};
    driver::HeadlessHost host{platform};
    driver::Session session{host, [](const std::string&) {}};
    std::unique_ptr<eng::Engine> engine;

    void SetUp() override {
        std::string tmpl = testing::TempDir() + "ge-game-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        engine = std::make_unique<eng::Engine>(platform, eng::Engine::Options{GE_ASSET_DIR, (dir / "s.db").string()});
        engine->setDrawEachFrame(false);
        session.attach(engine.get(), engine->startScene("Splash"));
    }
    void TearDown() override {
        session.attach(nullptr, false);
        engine.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // The reason a command failed with, or "" when it ran.
    std::string failure(const std::string& line) {
        std::ostringstream out;
        try {
            session.execute(line, out);
        } catch (const driver::CommandError& e) {
            return e.reason.empty() ? "(failed)" : e.reason;
        }
        return "";
    }
    // A command that must run.
    void run(const std::string& line) {
        std::string why = failure(line);
        if (!why.empty()) ADD_FAILURE() << line << ": " << why;
    }
};
