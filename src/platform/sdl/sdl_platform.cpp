#include <cstdlib>
#include <cstring>
#include "platform/sdl/sdl_platform.h"

#include <SDL_image.h>
#include <SDL_syswm.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <thread>

#include "engine/log.h"
#include "platform/sdl/language.h"

namespace plat {

namespace {

// Portrait 9:16 at 85 % of the usable display height, narrowed if the display is
// narrower than that.
void initialWindowSize(int* w, int* h) {
    *w = 450;
    *h = 800;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return;
    int height = static_cast<int>(usable.h * 0.85);
    int width = height * 9 / 16;
    if (width > usable.w * 0.95) {
        width = static_cast<int>(usable.w * 0.95);
        height = width * 16 / 9;
    }
    if (width >= 180 && height >= 320) {
        *w = width;
        *h = height;
    }
}

// The address, with anything unprintable shown as '?', for a log line.
std::string printable(const std::string& s) {
    std::string out;
    for (char c : s.substr(0, 200)) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    return s.size() > 200 ? out + "..." : out;
}

// False when the window is on an X display that offers no direct rendering (no
// DRI2, DRI3 or NVIDIA GLX): a GL there is a software one, and trying it costs
// ~100 ms and ~60 MB for nothing. True anywhere else, where only trying tells.
bool mayHaveGpu(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (SDL_GetWindowWMInfo(window, &wm) && wm.subsystem == SDL_SYSWM_X11 && wm.info.x11.display) {
        int op = 0, event = 0, error = 0;
        for (const char* ext : {"DRI3", "DRI2", "NV-GLX"})
            if (XQueryExtension(wm.info.x11.display, ext, &op, &event, &error)) return true;
        return false;
    }
#endif
    return true;
}

// The GL_RENDERER string of a GL renderer's context, empty for any other renderer.
std::string glRendererString(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0) return "";
    // The renderer's context is current on this thread once it is made.
    using GetString = const unsigned char* (*)(unsigned int);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!getString || !SDL_GL_GetCurrentContext()) return "";
    const unsigned char* s = getString(0x1F01);  // GL_RENDERER
    return s ? reinterpret_cast<const char*>(s) : "";
}

}  // namespace

bool isSoftwareGl(const std::string& glRenderer) {
    std::string s;
    for (char c : glRenderer) s += char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* name : {"llvmpipe", "softpipe", "swiftshader", "software rasterizer", "software renderer"})
        if (s.find(name) != std::string::npos) return true;
    return false;
}

std::unique_ptr<SdlPlatform> SdlPlatform::create(const std::string& assetRoot, std::string* error,
                                                 const SdlOptions& options) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return std::unique_ptr<SdlPlatform>();
    };
    // Touches arrive as finger events; mouse events made up from them are dropped,
    // and mouse clicks must not come back as fingers.
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // Without a display server SDL may fall back to a video driver that shows nothing
    // (offscreen) or takes over the console: then say there is no display instead.
    // SDL_GetHint also reads the SDL_VIDEODRIVER environment variable.
    const char* chosen = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    bool asked = chosen && *chosen;
#ifdef __linux__
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!asked && !(x11 && *x11) && !(wayland && *wayland))
        return fail("no display found (neither DISPLAY nor WAYLAND_DISPLAY is set)");
#endif
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::string why = std::string("cannot open a window: ") + SDL_GetError() +
                          " (is there a display? DISPLAY or WAYLAND_DISPLAY must be set)";
        SDL_Quit();
        return fail(why);
    }

    const char* driver = SDL_GetCurrentVideoDriver();
    if (!asked && driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        SDL_Quit();
        return fail(std::string("no display found (only the \"") + driver + "\" video driver is available)");
    }

    std::unique_ptr<SdlPlatform> p(new SdlPlatform());
    p->counterStart_ = SDL_GetPerformanceCounter();
    p->counterPeriod_ = 1.0 / double(SDL_GetPerformanceFrequency());
    p->setLanguage(options.language);

    if (TTF_Init() != 0) return fail(std::string("cannot start the font library: ") + TTF_GetError());
    p->ttfInit_ = true;
    IMG_Init(IMG_INIT_PNG);

    int w = 0, h = 0;
    initialWindowSize(&w, &h);
    p->window_ = SDL_CreateWindow("Garden Escape", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!p->window_) return fail(std::string("cannot open a window: ") + SDL_GetError());
    SDL_SetWindowMinimumSize(p->window_, 180, 320);

    // The accelerated renderer, unless its GL is itself a software rasteriser: there
    // (a virtual display, say) SDL's own software renderer draws these frames of
    // ready textures as fast, starts sooner and takes ~90 MB less. SDL_RENDER_DRIVER
    // names one outright.
    const char* wanted = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    bool forced = wanted && *wanted;
    std::string gl;
    bool tryGpu = forced || mayHaveGpu(p->window_);
    if (tryGpu)
        p->sdlRenderer_ = SDL_CreateRenderer(p->window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC |
                                                                 SDL_RENDERER_TARGETTEXTURE);
    if (p->sdlRenderer_) gl = glRendererString(p->sdlRenderer_);
    if (p->sdlRenderer_ && !forced && isSoftwareGl(gl)) {
        SDL_DestroyRenderer(p->sdlRenderer_);
        p->sdlRenderer_ = nullptr;
    }
    if (!p->sdlRenderer_) {
        // Present straight from the window surface, not through a hidden GL texture.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        p->sdlRenderer_ = SDL_CreateRenderer(p->window_, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    }
    if (p->sdlRenderer_) {
        SDL_RendererInfo info;
        std::string name = SDL_GetRendererInfo(p->sdlRenderer_, &info) == 0 && info.name ? info.name : "?";
        p->rendererChoice_ = name + (gl.empty() ? "" : " (GL: " + gl + ")") +
                             (forced                          ? ", as SDL_RENDER_DRIVER asks"
                              : !tryGpu                        ? ", the display has no direct rendering"
                              : name == "software" && !gl.empty() ? ", the GL being software"
                                                                  : "");
        eng::log().info("window: renderer " + p->rendererChoice_);
    }
    if (!p->sdlRenderer_) return fail(std::string("cannot draw in the window: ") + SDL_GetError());

    p->renderer_ = std::make_unique<SdlRenderer>(p->sdlRenderer_, assetRoot);
    // Rasters kept compressed in the user's cache folder: a later launch decodes them.
    p->renderer_->setPictureStore(std::make_shared<PictureStore>(defaultPictureStoreDir()));
    // A picture still being made never holds up the frame loop: the last whole frame stays.
    p->renderer_->setWaitForPictures(false);
    p->audio_ = std::make_unique<SdlAudio>(assetRoot);
    p->updateGeometry();
    return p;
}

SdlPlatform::~SdlPlatform() {
    // Textures and fonts before their renderer and library, sound before SDL.
    renderer_.reset();
    audio_.reset();
    if (sdlRenderer_) SDL_DestroyRenderer(sdlRenderer_);
    if (window_) SDL_DestroyWindow(window_);
    if (ttfInit_) TTF_Quit();
    SDL_Quit();
}

void SdlPlatform::updateGeometry() {
    int outW = 0, outH = 0, winW = 0, winH = 0;
    if (SDL_GetRendererOutputSize(sdlRenderer_, &outW, &outH) != 0) return;
    SDL_GetWindowSize(window_, &winW, &winH);
    Letterbox box = Letterbox::fit(outW, outH);
    renderer_->setLetterbox(box);
    input_.setGeometry(box, winW > 0 ? winW : outW, winH > 0 ? winH : outH);
}

double SdlPlatform::now() {
    return double(SDL_GetPerformanceCounter() - counterStart_) * counterPeriod_;
}

void SdlPlatform::waitUntil(double t) {
    // No spinning. The bulk is a wait on the window's events, in whole milliseconds
    // rounded to the nearest, so most frames wake once, at most half a millisecond
    // late; one that wakes early sleeps the rest (Linux ends a short sleep within
    // about 0.1 ms). An event that arrives stays queued for pollEvents and the frame
    // keeps its time: from then on the wait is a plain sleep.
    bool eventWaiting = false;
    for (;;) {
        double left = t - now();
        if (!(left > 0)) return;
        int ms = static_cast<int>(std::lround(left * 1000.0));
        if (ms >= 1 && !eventWaiting) {
            eventWaiting = SDL_WaitEventTimeout(nullptr, ms) == 1;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(left));
    }
}

void SdlPlatform::pollEvents(std::vector<eng::InputEvent>& out) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) updateGeometry();
        if (e.type == SDL_RENDER_DEVICE_RESET) {
            // The renderer lost every texture; they are made again on the next draw.
            renderer_->dropTextures();
            updateGeometry();
        }
        input_.translate(e, out);
    }
}

void SdlPlatform::setLanguage(const std::string& language) {
    language_ = eng::languageCode(language);
    if (!language.empty() && language_.empty())
        eng::log().error("language \"" + printable(language) + "\" is not a language code; using the system's");
}

std::string SdlPlatform::systemLanguage() {
    return language_.empty() ? detectSystemLanguage() : language_;
}

bool SdlPlatform::openUrl(const std::string& url) {
    if (!eng::isWebAddress(url)) {
        eng::log().error("openUrl: refused \"" + printable(url) + "\" (not an http or https address)");
        return false;
    }
    // SDL starts xdg-open directly, without a shell.
    if (SDL_OpenURL(url.c_str()) != 0) {
        eng::log().error("openUrl: cannot start a browser for " + url + " (" + SDL_GetError() + ")");
        return false;
    }
    return true;
}

void SdlPlatform::setVsync(bool on) {
    if (SDL_RenderSetVSync(sdlRenderer_, on ? 1 : 0) != 0)
        eng::log().info(std::string("window: cannot change vsync (") + SDL_GetError() + ")");
}

}  // namespace plat
