// SdlPlatform: the windowed backend. One resizable window showing the 720 x 1280
// logical screen letterboxed, mouse and touch input, SDL2_mixer sound, the system
// browser for web addresses.
//
// It owns SDL for its lifetime (SDL_Init in create, SDL_Quit when destroyed), so
// there is one at a time.
#pragma once
#include <SDL.h>

#include <memory>
#include <string>

#include "engine/platform.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_input.h"
#include "platform/sdl/sdl_renderer.h"

namespace plat {

// Whether a GL_RENDERER string names a rasteriser that runs on the CPU (llvmpipe,
// softpipe, SwiftShader, "Software Rasterizer"); any case.
bool isSoftwareGl(const std::string& glRenderer);

struct SdlOptions {
    // Overrides systemLanguage() when it names a language ("ja", "en-US").
    std::string language;
    // The window class / app id the desktop entry names; empty: SDL's default.
    std::string appId;
    // Where the window's size, position and fullscreen state are kept between runs;
    // empty: not kept.
    std::string windowStateFile;
};

class SdlPlatform : public eng::Platform {
public:
    // Null with a one-line reason in *error when there is no display or no window
    // can be made.
    static std::unique_ptr<SdlPlatform> create(const std::string& assetRoot, std::string* error,
                                               const SdlOptions& options = SdlOptions());
    ~SdlPlatform() override;
    SdlPlatform(const SdlPlatform&) = delete;
    SdlPlatform& operator=(const SdlPlatform&) = delete;

    double now() override;
    void waitUntil(double t) override;
    bool waitForInput(double t) override;
    void pollEvents(std::vector<eng::InputEvent>& out) override;
    eng::Renderer& renderer() override { return *renderer_; }
    eng::AudioDevice& audio() override { return *audio_; }
    std::string systemLanguage() override;
    bool openUrl(const std::string& url) override;
    eng::NetworkStatus networkStatus() override { return network_; }
    void setVsync(bool on) override;

    // A desktop is taken to be online; tests set something else.
    void setNetwork(eng::NetworkStatus status) { network_ = status; }
    // Empty: back to the system's language.
    void setLanguage(const std::string& language);

    SdlRenderer& sdlRenderer() { return *renderer_; }
    SdlAudio& sdlAudio() { return *audio_; }
    SDL_Window* window() { return window_; }
    // The renderer in use and why, as logged once at start.
    const std::string& rendererChoice() const { return rendererChoice_; }

    // Desktop fullscreen on or off; the screen stays letterboxed either way.
    void toggleFullscreen();
    bool fullscreen() const;
    // True once after the drawable size changed: the frame must be drawn again.
    bool takeGeometryChange() {
        bool changed = geometryChanged_;
        geometryChanged_ = false;
        return changed;
    }

private:
    SdlPlatform() = default;
    void updateGeometry();
    void placeWindow(const std::string& assetRoot, const SdlOptions& options);
    void rememberPlace();
    void saveWindowState();

    SDL_Window* window_ = nullptr;
    SDL_Renderer* sdlRenderer_ = nullptr;
    bool ttfInit_ = false;
    std::unique_ptr<SdlRenderer> renderer_;
    std::unique_ptr<SdlAudio> audio_;
    InputTranslator input_;
    bool geometryChanged_ = false;
    std::string windowStateFile_;
    SDL_Rect windowed_{0, 0, 0, 0};  // the last place out of fullscreen, for window.json
    Uint64 counterStart_ = 0;
    double counterPeriod_ = 0;
    std::string language_;
    std::string rendererChoice_;
    eng::NetworkStatus network_ = eng::NetworkStatus::LocalNetwork;
};

}  // namespace plat
