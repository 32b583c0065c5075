// HeadlessPlatform: no window, no sound device, a virtual clock.
//
// Frames are drawn by the same SdlRenderer as the window, on a software renderer
// over a 720 x 1280 surface, so a screenshot is a real frame. Input is queued by the
// caller and delivered at the next pollEvents; sound is recorded, not played.
// SDL video and audio are never initialised; SDL_ttf is (it is reference counted, so
// several instances may live at once).
#pragma once
#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/platform.h"
#include "platform/sdl/sdl_renderer.h"

namespace plat {


class HeadlessAudio : public eng::AudioDevice {
public:
    void play(eng::AudioBus bus, const std::string& clip, bool loop) override;
    void playOneShot(eng::AudioBus bus, const std::string& clip) override;
    void stop(eng::AudioBus bus) override;
    // Music: from play() until stop(). Music normally loops; a clip played without
    // looping also counts as playing until stopped, since nothing here knows its
    // length. Effects: never (they are recorded, and over at once).
    bool isPlaying(eng::AudioBus bus) override;
    void setVolume(eng::AudioBus bus, float volume) override;
    void preload(const std::string& clip) override {}

    float volume(eng::AudioBus bus) const { return volume_[bus == eng::AudioBus::Music ? 0 : 1]; }
    // The clip play() last started on the music bus, empty after stop().
    const std::string& currentMusic() const { return currentMusic_; }
    // Returns the record and starts a new one.
    // What was asked of the audio device since the last take().
    eng::AudioRecord take();

private:
    eng::AudioRecord record_;
    float volume_[2] = {1.0f, 1.0f};
    bool musicPlaying_ = false;
    std::string currentMusic_;
};

class HeadlessPlatform : public eng::Platform {
public:
    // language: what systemLanguage() answers ("ja", "en-US" -> "en"); "en" when it
    // is empty or not a language code. Throws std::runtime_error if the offscreen
    // surface cannot be made.
    HeadlessPlatform(std::string assetRoot, std::string language);
    ~HeadlessPlatform() override;
    HeadlessPlatform(const HeadlessPlatform&) = delete;
    HeadlessPlatform& operator=(const HeadlessPlatform&) = delete;

    double now() override { return clock_; }
    // Moves the clock to t at once; never backwards.
    void waitUntil(double t) override;
    void pollEvents(std::vector<eng::InputEvent>& out) override;
    eng::Renderer& renderer() override { return *renderer_; }
    eng::AudioDevice& audio() override { return audio_; }
    std::string systemLanguage() override { return language_; }
    // Records a web address and answers true; refuses anything else.
    bool openUrl(const std::string& url) override;
    eng::NetworkStatus networkStatus() override { return network_; }
    void setVsync(bool) override {}

    void queueEvent(const eng::InputEvent& e) { queued_.push_back(e); }
    void setNetwork(eng::NetworkStatus status) { network_ = status; }
    void setLanguage(std::string language);
    const std::vector<std::string>& openedUrls() const { return openedUrls_; }
    HeadlessAudio& headlessAudio() { return audio_; }
    SdlRenderer& sdlRenderer() { return *renderer_; }

private:
    double clock_ = 0;
    std::vector<eng::InputEvent> queued_;
    std::string language_;
    eng::NetworkStatus network_ = eng::NetworkStatus::LocalNetwork;
    std::vector<std::string> openedUrls_;
    HeadlessAudio audio_;
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* sdlRenderer_ = nullptr;
    bool ttfInit_ = false;
    std::unique_ptr<SdlRenderer> renderer_;
};

}  // namespace plat
