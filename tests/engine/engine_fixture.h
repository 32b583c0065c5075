// Shared pieces of the engine tests: a probe component that writes every callback and
// handler call to a journal, and a fixture with a scratch asset root, the fake
// platform, an engine and a capture of the log's error lines.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "support/fake_platform.h"

namespace enginetest {

// Every callback and handler of every probe, in order: "create:box", "tap:box",
// "num:box:3", ... (the part after the colon is the probe's label, by default its
// object's name).
std::vector<std::string>& journal();
// The journal entries that start with one of the prefixes.
std::vector<std::string> journalOf(std::initializer_list<const char*> prefixes);

class Probe : public eng::Component {
public:
    std::string label;
    // Runs after each journal entry; tests put behaviour here ("tap" -> destroy, ...).
    static std::function<void(Probe&, const std::string& what)>& hook();

    std::string who() const { return label.empty() ? object()->name : label; }
    void note(const std::string& what, const std::string& extra = "");

    void onCreate() override { note("create"); }
    void onFirstFrame() override { note("first"); }
    void onFrame() override { note("frame"); }
    void onGui() override { note("gui"); }
    void onPause(bool paused) override { note("pause", paused ? "1" : "0"); }
    void onQuit() override { note("quit"); }

    void Tap() { note("tap"); }
    void Down() { note("down"); }
    void Up() { note("up"); }
    void Num(int n) { note("num", std::to_string(n)); }
    void Say(const std::string& s) { note("say", s); }
    void Pick(eng::Object* o) { note("pick", o ? o->pathFromRoot() : "null"); }
};

class EngineTest : public ::testing::Test {
protected:
    std::filesystem::path root;
    FakePlatform platform;
    std::unique_ptr<eng::Engine> engine;
    std::vector<std::string> errors;
    int sink = 0;

    void SetUp() override {
        std::string tmpl = testing::TempDir() + "ge-engine-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        journal().clear();
        Probe::hook() = nullptr;
        sink = eng::log().addSink([this](eng::LogLevel level, const std::string& line) {
            if (level == eng::LogLevel::Error) errors.push_back(line);
        });
        engine = std::make_unique<eng::Engine>(platform, eng::Engine::Options{root.string(), (root / "prefs.db").string()});
    }
    void TearDown() override {
        engine.reset();
        Probe::hook() = nullptr;
        eng::log().removeSink(sink);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    // Writes <root>/<resPath>.json.
    void write(const std::string& resPath, const std::string& text) {
        auto file = root / (resPath + ".json");
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    std::shared_ptr<const eng::Template> load(const std::string& resPath) {
        std::string err;
        auto t = engine->loadTemplate(resPath, &err);
        EXPECT_TRUE(t) << resPath << ": " << err;
        return t;
    }
    // Writes, loads and instantiates a template under parent (a fresh root when null).
    eng::Object* make(const std::string& resPath, const std::string& text, eng::Object* parent = nullptr) {
        write(resPath, text);
        auto t = load(resPath);
        if (!t) return nullptr;
        if (!parent) parent = engine->createRoot("stage");
        return engine->instantiate(*t, parent);
    }
    void frames(int n = 1) {
        for (int i = 0; i < n; ++i) engine->frame();
    }
    // A tap as the driver makes it: down, a frame, up, a frame.
    void tapAt(float x, float y) {
        platform.pointer(eng::InputEvent::Type::PointerDown, x, y);
        frames();
        platform.pointer(eng::InputEvent::Type::PointerUp, x, y);
        frames();
    }
    std::string allErrors() const {
        std::string s;
        for (auto& e : errors) s += "  " + e + "\n";
        return s;
    }
};

}  // namespace enginetest
