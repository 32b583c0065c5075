/*
 * Stands in for a screen, speakers and a real clock: frames are drawn by software into memory, and
 * sounds and opened addresses go into lists the caller can read back. Time moves only through
 * waitUntil, and input arrives only from the queue that pollEvents empties. The constructor builds
 * the drawing chain from surface to SDL renderer to SdlRenderer, and the destructor takes it down
 * in reverse.
 */
#include "platform/headless/headless_platform.h"

#include <SDL_image.h>
#include <SDL_ttf.h>

#include <stdexcept>

#include "engine/log.h"
#include "platform/sdl/language.h"

namespace plat {

// ---------------------------------------------------------------------------------
// HeadlessAudio

void HeadlessAudio::play(eng::AudioBus bus, const std::string& clip, bool loop) {
    if (bus == eng::AudioBus::Music) {
        record_.music.push_back(clip);
        musicPlaying_ = true;
        currentMusic_ = clip;
    } else {
        record_.effects.push_back(clip);
    }
}

void HeadlessAudio::playOneShot(eng::AudioBus bus, const std::string& clip) {
    // A one-shot does not replace the music, but it is heard on that bus.
    (bus == eng::AudioBus::Music ? record_.music : record_.effects).push_back(clip);
}

void HeadlessAudio::stop(eng::AudioBus bus) {
    if (bus == eng::AudioBus::Music) {
        musicPlaying_ = false;
        currentMusic_.clear();
    } else {
        // Effects have no playing state to end, so a stop is only counted and the clips already
        // recorded stay listed.
        ++record_.effectStops;
    }
}

bool HeadlessAudio::isPlaying(eng::AudioBus bus) {
    return bus == eng::AudioBus::Music && musicPlaying_;
}

void HeadlessAudio::setVolume(eng::AudioBus bus, float volume) {
    // Clamps to 0..1: 1.5 is stored as 1 and -0.2 as 0. NaN fails the first test and is stored as
    // 0.
    volume_[bus == eng::AudioBus::Music ? 0 : 1] = (volume > 0) ? (volume < 1 ? volume : 1.0f) : 0.0f;
}

eng::AudioRecord HeadlessAudio::take() {
    eng::AudioRecord out = std::move(record_);
    // A moved-from record has unspecified contents, so a fresh one is assigned. The playing state,
    // current clip and volumes carry over: music started before take() still counts as playing
    // after it.
    record_ = eng::AudioRecord();
    return out;
}

// ---------------------------------------------------------------------------------
// HeadlessPlatform

HeadlessPlatform::HeadlessPlatform(std::string assetRoot, std::string language) {
    setLanguage(std::move(language));
    if (TTF_Init() != 0) throw std::runtime_error(std::string("headless: cannot start SDL_ttf: ") + TTF_GetError());
    ttfInit_ = true;
    IMG_Init(IMG_INIT_PNG);
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, eng::kLogicalWidth, eng::kLogicalHeight, 32, SDL_PIXELFORMAT_RGBA32);
    if (surface_) sdlRenderer_ = SDL_CreateSoftwareRenderer(surface_);
    // Catches both failures, since without a surface the renderer pointer stays null. A
    // constructor that throws gets no destructor call, so the surface and SDL_ttf are released
    // here, after the error text is copied.
    if (!sdlRenderer_) {
        std::string why = std::string("headless: cannot make the offscreen renderer: ") + SDL_GetError();
        if (surface_) SDL_FreeSurface(surface_);
        TTF_Quit();
        throw std::runtime_error(why);
    }
    renderer_ = std::make_unique<SdlRenderer>(sdlRenderer_, std::move(assetRoot));
    // In memory only: a headless run never reads or writes the user's cache folder.
    renderer_->setPictureStore(std::make_shared<PictureStore>(""));
    renderer_->setLetterbox(Letterbox::fit(eng::kLogicalWidth, eng::kLogicalHeight));
    // Screenshots read the frame textures; the surface under them is never looked at.
    renderer_->setPresentToOutput(false);
}

HeadlessPlatform::~HeadlessPlatform() {
    // Must go before the SDL renderer it draws with; left to member destruction, it would outlive
    // that renderer and the surface.
    renderer_.reset();
    SDL_DestroyRenderer(sdlRenderer_);
    SDL_FreeSurface(surface_);
    if (ttfInit_) TTF_Quit();
}

void HeadlessPlatform::waitUntil(double t) {
    if (t > clock_) clock_ = t;  // NaN compares false and leaves the clock alone
}

void HeadlessPlatform::pollEvents(std::vector<eng::InputEvent>& out) {
    // Appended in queue order after whatever the caller's vector already holds; clearing the queue
    // then delivers each event once.
    out.insert(out.end(), queued_.begin(), queued_.end());
    queued_.clear();
}

void HeadlessPlatform::setLanguage(std::string language) {
    language_ = eng::languageCode(language);
    if (language_.empty()) {
        // An empty language falls back to "en" without a log line.
        if (!language.empty()) eng::log().error("language \"" + language + "\" is not a language code; using en");
        language_ = "en";
    }
}

bool HeadlessPlatform::openUrl(const std::string& url) {
    if (!eng::isWebAddress(url)) {
        eng::log().error("openUrl: refused an address that is not http or https");
        return false;
    }
    openedUrls_.push_back(url);
    return true;
}

}  // namespace plat
