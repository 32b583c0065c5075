// WebPlatform: the browser backend (built with emscripten).
//
// The page (page.js) loads the assets, shows the loading bar and sets up the canvas
// and Web Audio before main runs; library.js is what this code calls of it. Drawing
// is on a 2D canvas: pictures are the SVG files rasterised by the browser at their
// drawn size and cached; text is canvas text in the bundled fonts. A frame that needs
// a picture still being decoded is not shown (the last whole frame stays) and is drawn
// again next frame, so nothing appears half-drawn.
//
// The clock is the page's, plus the time the test handle skips: commands run their
// frames at once and waitUntil then moves the clock on, as headless. Otherwise
// waitUntil only notes when the next frame is due; the browser's frame callback
// runs it then (Platform::waitUntil never blocks here).
#pragma once
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/platform.h"

namespace plat {

class WebRenderer : public eng::Renderer {
public:
    void beginFrame(eng::Color clear) override;
    bool drawPicture(const std::string& path, const eng::Rect& dst, eng::Color tint, float degrees) override;
    void fillRect(const eng::Rect& dst, eng::Color color) override;
    void strokeRect(const eng::Rect& dst, eng::Color color, float width) override;
    void drawText(const std::string& text, const eng::Rect& box, float size, eng::Color color,
                  eng::TextAlign align) override;
    void measureText(const std::string& text, float size, float wrapWidth, float* w, float* h) override;
    void endFrame() override;
    void prepare(const std::string& path, float w, float h) override;
    bool hasPicture(const std::string& path) override;
    // Keeps the PNG for the page's handle (gardenEscape.screenshot(name)).
    bool saveScreenshot(const std::string& file) override;

    // Whether the last frame waited for a picture and was not shown.
    bool lastFrameIncomplete() const { return incomplete_; }

private:
    void reportBad(const std::string& path);
    const std::string& broken(const std::string& text, float size, float wrapWidth);
    std::vector<std::string> reported_;
    std::unordered_map<std::string, std::string> brokenLines_;  // size/wrap/text -> lines
    bool incomplete_ = false;
};

// Plays through Web Audio; also records what it was asked, for the test handle's
// snapshot (the same record the headless device keeps).
class WebAudio : public eng::AudioDevice {
public:
    void play(eng::AudioBus bus, const std::string& clip, bool loop) override;
    void playOneShot(eng::AudioBus bus, const std::string& clip) override;
    void stop(eng::AudioBus bus) override;
    bool isPlaying(eng::AudioBus bus) override;
    void setVolume(eng::AudioBus bus, float volume) override;
    void preload(const std::string&) override {}  // the page decodes every clip while loading

    eng::AudioRecord take();

private:
    eng::AudioRecord heard_;
};

class WebPlatform : public eng::Platform {
public:
    WebPlatform();

    double now() override;
    void waitUntil(double t) override;
    void pollEvents(std::vector<eng::InputEvent>& out) override;
    eng::Renderer& renderer() override { return renderer_; }
    eng::AudioDevice& audio() override { return audio_; }
    std::string systemLanguage() override { return language_; }
    bool openUrl(const std::string& url) override;
    eng::NetworkStatus networkStatus() override;
    void setVsync(bool) override {}

    // Whether a frame is due (the browser calls back more often than 30 times a second).
    bool frameDue();
    void queueEvent(const eng::InputEvent& e) { queued_.push_back(e); }
    // While driven, waitUntil moves the clock instead of waiting.
    void setDriven(bool on) { driven_ = on; }
    void setNetwork(eng::NetworkStatus status) { networkOverride_ = true; network_ = status; }
    WebRenderer& webRenderer() { return renderer_; }
    WebAudio& webAudio() { return audio_; }

    // The key presses and pauses delivered to the game lately, oldest first ("key:Escape",
    // "pause", "resume"), for the test handle.
    const std::vector<std::string>& delivered() const { return delivered_; }

    // Page CSS pixel <-> logical screen.
    void toLogical(float cssX, float cssY, float* x, float* y) const;
    void toPage(float x, float y, float* cssX, float* cssY) const;

private:
    void installInput();

    WebRenderer renderer_;
    WebAudio audio_;
    std::vector<eng::InputEvent> queued_;
    std::vector<std::string> delivered_;
    std::string language_;
    double skipped_ = 0;
    double due_ = 0;
    bool driven_ = false;
    bool networkOverride_ = false;
    eng::NetworkStatus network_ = eng::NetworkStatus::LocalNetwork;
    long touchId_ = -1;  // the one touch that acts as the pointer
    bool mouseDown_ = false;
};

}  // namespace plat
