// settings.json is a file the player (or anything else) may put in the save folder:
// whatever it is, the launch goes on with sane settings and a short log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include <filesystem>
#include <fstream>

#include "engine/log.h"
#include "game/core/settings.h"

namespace fs = std::filesystem;

namespace {

// Puts a settings.json of some kind in a temporary folder, loads it through the settings functions
// and checks the resulting addresses and log lines. The loaded settings are global and outlive a
// test, so TearDown loads once more from the deleted folder to bring the defaults back. A log sink
// collects the lines, and logged searches them for a piece of text.
struct Settings : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("ge_settings_" + std::to_string(::getpid()) + "_" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path file = dir / "settings.json";
    std::vector<std::string> lines;
    int sink = 0;

    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir);
        sink = eng::log().addSink([this](eng::LogLevel, const std::string& l) { lines.push_back(l); });
    }
    void TearDown() override {
        eng::log().removeSink(sink);
        fs::remove_all(dir);
        settings::load(dir.string());  // back to the defaults for later tests
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before load
    // reads it.
    void write(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    bool logged(const std::string& part) const {
        for (auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

const std::string kDefaultStore = "https://garden-escape.example.com/store";

TEST_F(Settings, OverridesOnlyKnownStringSettings) {
    write(R"({"store_page_url": "https://example.org/s", "privacy_policy_url": 7, "colour": "red"})");
    settings::load(dir.string());
    EXPECT_EQ(settings::storePageUrl(), "https://example.org/s");
    EXPECT_EQ(settings::privacyPolicyUrl(), "https://garden-escape.example.com/privacy");
    // A known key of the wrong type keeps its default without spoiling the valid one beside it.
    EXPECT_TRUE(logged("\"privacy_policy_url\" must be a string"));
    EXPECT_TRUE(logged("unknown setting \"colour\""));
}

// Each of these must leave the defaults in place, say why, and return at once.
TEST_F(Settings, WhatIsNotASmallRegularFileIsRefusedWithAReason) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* said;
    };
    const Case cases[] = {
        {"fifo", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, "not a regular file"},
        {"folder", [](const fs::path& f) { fs::create_directory(f); }, "not a regular file"},
        {"too big",
         [](const fs::path& f) {
             std::ofstream o(f);
             // The padding is 71680 bytes, past the 65536 limit. The JSON is otherwise valid, so
             // if the size were not checked the new address would take effect and the test would
             // notice.
             o << R"({"store_page_url": "https://example.org/big", "pad": ")" << std::string(70 * 1024, 'x') << "\"}";
         },
         "more than the 65536"},
        {"not an object", [](const fs::path& f) { std::ofstream(f) << "[1, 2]"; }, "not a JSON object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last row's FIFO or folder must be gone before the next is made under the same name.
        fs::remove_all(file);
        lines.clear();
        c.make(file);
        settings::load(dir.string());  // a FIFO with no writer would block a plain open here
        EXPECT_EQ(settings::storePageUrl(), kDefaultStore);
        EXPECT_TRUE(logged(c.said)) << (lines.empty() ? "nothing logged" : lines.back());
    }
}

TEST_F(Settings, ManyUnknownKeysAreNamedAFewTimesThenCounted) {
    std::string text = R"({"store_page_url": "https://example.org/ok")";
    // Adds k0 to k2999 after one valid setting, which still has to be applied.
    for (int i = 0; i < 3000; ++i) text += ",\"k" + std::to_string(i) + "\":1";
    write(text + "}");
    settings::load(dir.string());
    EXPECT_EQ(settings::storePageUrl(), "https://example.org/ok");
    EXPECT_LE(lines.size(), 6u);
    // The count takes in all 3000 keys, including those named one by one.
    EXPECT_TRUE(logged("3000 unknown settings ignored"));
}

TEST_F(Settings, AMissingFileIsSilent) {
    settings::load(dir.string());
    EXPECT_EQ(settings::storePageUrl(), kDefaultStore);
    EXPECT_TRUE(lines.empty());
}

}  // namespace
