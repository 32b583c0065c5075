// A test backend shared by the engine, ad and fuzz tests: a virtual clock that waitUntil advances, a renderer and an audio
// device that record what they are asked to do, and a queue of input events that the
// next pollEvents hands out.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "engine/platform.h"

namespace enginetest {

struct DrawCall {
    std::string kind;  // "picture", "fill", "stroke", "text"
    std::string what;  // picture path or text
    eng::Rect rect;
    eng::Color color;
    float degrees = 0;
};

class FakeRenderer : public eng::Renderer {
public:
    int frames = 0;                // beginFrame calls
    std::vector<DrawCall> calls;   // of the last frame drawn

    void beginFrame(eng::Color) override {
        ++frames;
        calls.clear();
    }
    bool drawPicture(const std::string& path, const eng::Rect& dst, eng::Color tint, float degrees) override {
        calls.push_back({"picture", path, dst, tint, degrees});
        return true;
    }
    void fillRect(const eng::Rect& dst, eng::Color color) override { calls.push_back({"fill", "", dst, color}); }
    void strokeRect(const eng::Rect& dst, eng::Color color, float) override {
        calls.push_back({"stroke", "", dst, color});
    }
    void drawText(const std::string& text, const eng::Rect& box, float size, eng::Color color,
                  eng::TextAlign) override {
        calls.push_back({"text", text, box, color});
    }
    void measureText(const std::string& text, float size, float, float* w, float* h) override {
        *w = size * 0.5f * float(text.size());
        *h = size;
    }
    void endFrame() override {}
    void prepare(const std::string&, float, float) override {}
    // Every prefetch() call, in order (what = path, rect = {0, 0, w, h}).
    std::vector<DrawCall> prefetched;
    void prefetch(const std::string& path, float w, float h) override {
        prefetched.push_back({"prefetch", path, {0, 0, w, h}, {}});
    }
    // Every fill() call, in order, as "path WxH".
    std::vector<std::string> filled;
    void fill(const std::string& path, float w, float h) override {
        filled.push_back(path + " " + std::to_string(int(w)) + "x" + std::to_string(int(h)));
    }
    bool hasPicture(const std::string&) override { return true; }
    bool saveScreenshot(const std::string&) override { return false; }

    // The drawn pictures and texts of the last frame, in order.
    std::vector<std::string> drawn() const {
        std::vector<std::string> out;
        for (auto& c : calls)
            if (!c.what.empty()) out.push_back(c.what);
        return out;
    }
    const DrawCall* find(const std::string& what) const {
        for (auto& c : calls)
            if (c.what == what) return &c;
        return nullptr;
    }
};

class FakeAudio : public eng::AudioDevice {
public:
    std::vector<std::string> log;  // "play music a.ogg loop", "oneshot effects b.ogg", ...
    bool playing[2] = {false, false};
    float volume[2] = {1, 1};

    static const char* name(eng::AudioBus b) { return b == eng::AudioBus::Music ? "music" : "effects"; }
    void play(eng::AudioBus bus, const std::string& clip, bool loop) override {
        log.push_back(std::string("play ") + name(bus) + " " + clip + (loop ? " loop" : ""));
        playing[int(bus)] = true;
    }
    void playOneShot(eng::AudioBus bus, const std::string& clip) override {
        log.push_back(std::string("oneshot ") + name(bus) + " " + clip);
    }
    void stop(eng::AudioBus bus) override {
        log.push_back(std::string("stop ") + name(bus));
        playing[int(bus)] = false;
    }
    bool isPlaying(eng::AudioBus bus) override { return playing[int(bus)]; }
    void setVolume(eng::AudioBus bus, float v) override { volume[int(bus)] = v; }
    void preload(const std::string&) override {}
};

class FakePlatform : public eng::Platform {
public:
    double clock = 100;  // not zero: the engine must not assume a clock that starts at 0
    std::vector<eng::InputEvent> queue;
    FakeRenderer render;
    FakeAudio sound;
    std::vector<std::string> opened;

    double now() override { return clock; }
    void waitUntil(double t) override { clock = std::max(clock, t); }
    // waitsForInput: idle waits are taken, each recorded as its length, and end at once
    // when input is queued (it arrived during the wait), else at their end.
    bool waitsForInput = false;
    std::vector<double> inputWaits;
    bool waitForInput(double t) override {
        if (!waitsForInput) return false;
        inputWaits.push_back(t - clock);
        if (queue.empty()) clock = std::max(clock, t);
        return true;
    }
    void pollEvents(std::vector<eng::InputEvent>& out) override {
        out.insert(out.end(), queue.begin(), queue.end());
        queue.clear();
    }
    eng::Renderer& renderer() override { return render; }
    eng::AudioDevice& audio() override { return sound; }
    std::string language = "en";
    std::string systemLanguage() override { return language; }
    bool openUrl(const std::string& url) override {
        opened.push_back(url);
        return eng::isWebAddress(url);
    }
    eng::NetworkStatus network = eng::NetworkStatus::LocalNetwork;
    eng::NetworkStatus networkStatus() override { return network; }
    void setVsync(bool) override {}

    void pointer(eng::InputEvent::Type type, float x, float y) {
        eng::InputEvent e;
        e.type = type;
        e.x = x;
        e.y = y;
        queue.push_back(e);
    }
    void key(eng::InputEvent::Type type, const std::string& k) {
        eng::InputEvent e;
        e.type = type;
        e.key = k;
        queue.push_back(e);
    }
    void event(eng::InputEvent::Type type) {
        eng::InputEvent e;
        e.type = type;
        queue.push_back(e);
    }
};

}  // namespace enginetest
