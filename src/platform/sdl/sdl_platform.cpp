#include <cstdlib>
#include <cstring>
#include "platform/sdl/sdl_platform.h"

#include <SDL_image.h>
#include <SDL_syswm.h>
#include <SDL_ttf.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "engine/log.h"
#include "platform/sdl/language.h"

namespace plat {

namespace {

struct WindowPlace {
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED, w = 450, h = 800;
    bool fullscreen = false;
};

// Portrait 9:16 at 90 % of the usable height of the first display, narrowed to its
// width, and centred in it: a window the screen holds whole, however small.
WindowPlace firstPlace() {
    WindowPlace p;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return p;
    p.h = std::max(static_cast<int>(usable.h * 0.9), 16);
    p.w = p.h * 9 / 16;
    if (p.w > usable.w) {
        p.w = usable.w;
        p.h = p.w * 16 / 9;
    }
    p.x = usable.x + (usable.w - p.w) / 2;
    p.y = usable.y + (usable.h - p.h) / 2;
    return p;
}

// The place kept from the last run, if it is still whole on a display now: displays
// come and go between runs. Null when there is none or it no longer fits anywhere.
bool keptPlace(const std::string& file, WindowPlace* out) {
    struct stat st;
    if (file.empty() || stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 4096) return false;
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    auto doc = nlohmann::json::parse(text.str(), nullptr, false);
    auto num = [&](const char* k, int* v) {
        if (!doc.is_object() || !doc.contains(k) || !doc[k].is_number_integer()) return false;
        auto n = doc[k].get<long long>();
        if (n < -100000 || n > 100000) return false;
        *v = int(n);
        return true;
    };
    WindowPlace p;
    if (!num("x", &p.x) || !num("y", &p.y) || !num("w", &p.w) || !num("h", &p.h)) {
        eng::log().info("window: " + file + " does not hold a window place; using the first place");
        return false;
    }
    if (doc.contains("fullscreen") && doc["fullscreen"].is_boolean()) p.fullscreen = doc["fullscreen"].get<bool>();
    if (p.w < 90 || p.h < 160) return false;
    // The display holding the window's centre; the window is moved and shrunk to lie
    // whole in its usable area.
    int cx = p.x + p.w / 2, cy = p.y + p.h / 2;
    for (int d = 0; d < SDL_GetNumVideoDisplays(); ++d) {
        SDL_Rect u;
        if (SDL_GetDisplayUsableBounds(d, &u) != 0) continue;
        if (cx < u.x || cy < u.y || cx >= u.x + u.w || cy >= u.y + u.h) continue;
        p.w = std::min(p.w, u.w);
        p.h = std::min(p.h, u.h);
        p.x = std::clamp(p.x, u.x, u.x + u.w - p.w);
        p.y = std::clamp(p.y, u.y, u.y + u.h - p.h);
        *out = p;
        return true;
    }
    return false;
}

// ALSA writes its own lines on stderr when there is no sound card, before SDL gives
// up on it; the game says once itself that it runs silent. Its library is the one
// SDL opens later, so the handler set here is the one it uses.
void ignoreAlsaLine(const char*, int, const char*, int, const char*, ...) {}

void quietSoundLibraries() {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    static void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return;
    auto set = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set) set(ignoreAlsaLine);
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
    if (!options.appId.empty()) {
        // The window class (X11) and app id (Wayland) the desktop entry names, so the
        // desktop puts the window under the game's own entry and icon.
        SDL_SetHint(SDL_HINT_APP_NAME, options.appId.c_str());
        setenv("SDL_VIDEO_X11_WMCLASS", options.appId.c_str(), 0);
        setenv("SDL_VIDEO_WAYLAND_WMCLASS", options.appId.c_str(), 0);
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Garden Escape");
    }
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

    p->placeWindow(assetRoot, options);
    if (!p->window_) return fail(std::string("cannot open a window: ") + SDL_GetError());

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
    quietSoundLibraries();
    // Rasters kept compressed in the user's cache folder: a later launch decodes them.
    p->renderer_->setPictureStore(std::make_shared<PictureStore>(defaultPictureStoreDir()));
    // A picture still being made never holds up the frame loop: the last whole frame stays.
    p->renderer_->setWaitForPictures(false);
    p->audio_ = std::make_unique<SdlAudio>(assetRoot);
    p->updateGeometry();
    return p;
}

void SdlPlatform::placeWindow(const std::string& assetRoot, const SdlOptions& options) {
    windowStateFile_ = options.windowStateFile;
    WindowPlace place;
    if (!keptPlace(windowStateFile_, &place)) place = firstPlace();
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (place.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow("Garden Escape", place.x, place.y, place.w, place.h, flags);
    if (!window_) return;
    windowed_ = SDL_Rect{place.x, place.y, place.w, place.h};
    SDL_SetWindowMinimumSize(window_, std::min(180, place.w), std::min(320, place.h));
    // The desktop entry's icon, drawn from the same art.
    std::string iconFile = assetRoot + "/app-icon.png";
    if (SDL_Surface* icon = IMG_Load(iconFile.c_str())) {
        SDL_SetWindowIcon(window_, icon);
        SDL_FreeSurface(icon);
    } else {
        eng::log().info("window: no icon (" + iconFile + ": " + IMG_GetError() + ")");
    }
}

bool SdlPlatform::fullscreen() const {
    return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

void SdlPlatform::toggleFullscreen() {
    bool full = fullscreen();
    if (!full) rememberPlace();
    if (SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        eng::log().info(std::string("window: cannot change fullscreen (") + SDL_GetError() + ")");
        return;
    }
    updateGeometry();
}

// The window's place while it is a plain window: what the next run opens with.
void SdlPlatform::rememberPlace() {
    Uint32 flags = SDL_GetWindowFlags(window_);
    if (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED)) return;
    SDL_Rect r;
    SDL_GetWindowPosition(window_, &r.x, &r.y);
    SDL_GetWindowSize(window_, &r.w, &r.h);
    if (r.w > 0 && r.h > 0) windowed_ = r;
}

void SdlPlatform::saveWindowState() {
    if (windowStateFile_.empty() || !window_ || windowed_.w <= 0) return;
    rememberPlace();
    nlohmann::json doc = {{"x", windowed_.x}, {"y", windowed_.y}, {"w", windowed_.w},
                          {"h", windowed_.h}, {"fullscreen", fullscreen()}};
    // Whole or not at all: a half-written file would only be thrown away next time.
    std::string temp = windowStateFile_ + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << doc.dump() << "\n";
        out.close();
        if (!out) {
            eng::log().info("window: cannot keep the window's place in " + windowStateFile_);
            std::remove(temp.c_str());
            return;
        }
    }
    if (std::rename(temp.c_str(), windowStateFile_.c_str()) != 0) {
        eng::log().info("window: cannot keep the window's place in " + windowStateFile_);
        std::remove(temp.c_str());
    }
}

SdlPlatform::~SdlPlatform() {
    saveWindowState();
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
    geometryChanged_ = true;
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
        // A frame held back for its pictures is shown the moment they are made, not a
        // frame later: while one is held the wait goes in millisecond steps.
        if (renderer_->frameHeldBack()) {
            if (renderer_->heldFrameReady()) {
                renderer_->finishPrefetched(0);  // draws the held frame, uploads nothing else
                continue;
            }
            std::this_thread::sleep_for(std::chrono::duration<double>(std::min(left, 0.001)));
            continue;
        }
        int ms = static_cast<int>(std::lround(left * 1000.0));
        if (ms >= 1 && !eventWaiting) {
            eventWaiting = SDL_WaitEventTimeout(nullptr, ms) == 1;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(left));
    }
}

bool SdlPlatform::waitForInput(double t) {
    // Pictures being made, or a window change not drawn yet, need the next frames.
    if (geometryChanged_ || renderer_->busy()) return false;
    for (;;) {
        double left = t - now();
        if (!(left > 0)) return true;
        // Whole milliseconds, rounded up: the frame after wakes on time or just after.
        int ms = static_cast<int>(std::min(std::ceil(left * 1000.0), 1e6));
        if (SDL_WaitEventTimeout(nullptr, ms) == 1) return true;
    }
}

void SdlPlatform::pollEvents(std::vector<eng::InputEvent>& out) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) updateGeometry();
        if (e.type == SDL_WINDOWEVENT &&
            (e.window.event == SDL_WINDOWEVENT_MOVED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
            rememberPlace();
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) geometryChanged_ = true;
        if (e.type == SDL_KEYDOWN && isFullscreenToggle(e.key.keysym)) {
            if (!e.key.repeat) toggleFullscreen();
            continue;
        }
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
