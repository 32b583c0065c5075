/*
 * Carries the engine's drawing, text, sound, input, clock and storage to the browser through C
 * functions implemented on the page's side. Browser callbacks turn touches, mouse, keys and tab
 * visibility into queued events, which pollEvents hands to the engine in one go. Nothing here
 * blocks: waitUntil records when the next frame is due and frameDue tells the page's loop whether
 * to run it, or, while a command drives the game, the clock jumps ahead instead. Numbers are made
 * finite and in range before they cross to the page, and strings that come back are freed on this
 * side.
 */
#include "platform/web/web_platform.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/line_break.h"
#include "engine/log.h"
#include "platform/web/web_store.h"

extern "C" {
// Fills at least six floats; the two conversions below read 0, 1, 2 and 5.
void ge_layout(float* out);
void ge_begin_frame(float r, float g, float b);
// Returns 0 when the frame could not be drawn whole.
int ge_end_frame();
int ge_draw_picture(const char* path, float x, float y, float w, float h, float r, float g, float b, float a,
                    float degrees);
void ge_fill_rect(float x, float y, float w, float h, float r, float g, float b, float a);
void ge_stroke_rect(float x, float y, float w, float h, float r, float g, float b, float a, float width);
void ge_draw_text(const char* text, float x, float y, float w, float h, float size, float r, float g, float b,
                  float a, int align);
void ge_measure_text(const char* text, float size, float* out);
float ge_text_width(const char* text, float size);
void ge_prepare_picture(const char* path, float w, float h);
int ge_has_picture(const char* path);
// The char* results here and below are heap strings that the caller must free, which taken() does.
char* ge_picture_problem(const char* path);
int ge_save_screenshot(const char* name);
void ge_audio_play(int bus, const char* clip, int loop, int held);
void ge_audio_stop(int bus);
int ge_audio_playing(int bus);
void ge_audio_volume(int bus, float v);
char* ge_storage_get(const char* key);
// Null means the write succeeded; otherwise the string is the reason it failed.
char* ge_storage_set(const char* key, const char* value);
void ge_storage_remove(const char* key);
char* ge_language();
int ge_online();
int ge_open_url(const char* url);
}

namespace plat {

namespace {

// Needed beside the size tests in the drawing calls: a NaN width is not <= 0, so it would slip
// past them.
bool finite(const eng::Rect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h);
}

// Infinity gives 1, since it is above 0 but not below 1.
float unit(float v) { return v > 0 ? (v < 1 ? v : 1.0f) : 0.0f; }  // NaN -> 0

// Copies a string returned by the page and frees the original, so p must come from malloc and must
// not be used afterwards. Null gives an empty string.
std::string taken(char* p) {
    std::string s = p ? p : "";
    std::free(p);
    return s;
}

int busIndex(eng::AudioBus bus) { return bus == eng::AudioBus::Music ? 0 : 1; }

// KeyboardEvent.code -> the engine's key names (the same as the desktop's).
const char* keyName(const char* code) {
    // Letters and digits are returned in this shared buffer, so a result must be used before the
    // next call overwrites it.
    static char one[2];
    // "KeyA" gives "A". The test that code[4] is the terminator turns away longer names that
    // merely begin this way; it is read only once code[3] is known to be a letter.
    if (std::strncmp(code, "Key", 3) == 0 && code[3] >= 'A' && code[3] <= 'Z' && !code[4]) {
        one[0] = code[3];
        one[1] = 0;
        return one;
    }
    if (std::strncmp(code, "Digit", 5) == 0 && code[5] >= '0' && code[5] <= '9' && !code[6]) {
        one[0] = code[5];
        one[1] = 0;
        return one;
    }
    static const std::pair<const char*, const char*> named[] = {
        {"ShiftLeft", "LeftShift"}, {"ShiftRight", "RightShift"}, {"ControlLeft", "LeftCtrl"},
        {"ControlRight", "RightCtrl"}, {"Escape", "Escape"}, {"Space", "Space"}, {"Enter", "Return"},
        {"Backspace", "Backspace"}, {"Tab", "Tab"}, {"ArrowLeft", "Left"}, {"ArrowRight", "Right"},
        {"ArrowUp", "Up"}, {"ArrowDown", "Down"}};
    for (auto& [web, ours] : named)
        if (std::strcmp(code, web) == 0) return ours;
    // Null tells the key callback to ignore the key.
    return nullptr;
}

// localStorage through library.js.
class BrowserStorage : public BlobStorage {
public:
    // The first character of the page's answer is a tag: '0' or an empty answer means no such key,
    // 'E' is followed by an error message, and after any other tag comes the value. A stored empty
    // value is therefore the tag alone and returns "", not nullopt. *error is written only for
    // 'E', which is how a caller tells a failure from a missing key.
    std::optional<std::string> get(const std::string& key, std::string* error) override {
        std::string s = taken(ge_storage_get(key.c_str()));
        if (s.empty() || s[0] == '0') return std::nullopt;
        if (s[0] == 'E') {
            *error = s.substr(1);
            return std::nullopt;
        }
        return s.substr(1);
    }
    bool set(const std::string& key, const std::string& value, std::string* error) override {
        char* why = ge_storage_set(key.c_str(), value.c_str());
        if (!why) return true;
        *error = taken(why);
        return false;
    }
    void remove(const std::string& key) override { ge_storage_remove(key.c_str()); }
};

}  // namespace

// ---------------------------------------------------------------------------------
// WebRenderer

void WebRenderer::beginFrame(eng::Color clear) {
    // Cleared here and decided in endFrame; after the frame the main loop asks about it and marks
    // the engine dirty to draw again.
    incomplete_ = false;
    ge_begin_frame(unit(clear.r), unit(clear.g), unit(clear.b));
}

void WebRenderer::endFrame() { incomplete_ = ge_end_frame() == 0; }

void WebRenderer::reportBad(const std::string& path) {
    // Each path is logged once, or a bad picture drawn in every frame would flood the log.
    if (std::find(reported_.begin(), reported_.end(), path) != reported_.end()) return;
    reported_.push_back(path);
    eng::log().error("picture " + path + ": " + taken(ge_picture_problem(path.c_str())));
}

bool WebRenderer::drawPicture(const std::string& path, const eng::Rect& dst, eng::Color tint, float degrees) {
    bool ok;
    // The alpha test is written as !(a > 0) so that NaN counts as invisible too.
    if (!finite(dst) || dst.w <= 0 || dst.h <= 0 || !(tint.a > 0)) {
        ok = hasPicture(path);  // nothing to draw, but the answer about the picture holds
    } else {
        ok = ge_draw_picture(path.c_str(), dst.x, dst.y, dst.w, dst.h, unit(tint.r), unit(tint.g), unit(tint.b),
                             unit(tint.a), std::isfinite(degrees) ? degrees : 0.0f) != 0;
    }
    if (!ok) reportBad(path);
    return ok;
}

void WebRenderer::fillRect(const eng::Rect& dst, eng::Color c) {
    if (!finite(dst) || dst.w <= 0 || dst.h <= 0 || !(c.a > 0)) return;
    ge_fill_rect(dst.x, dst.y, dst.w, dst.h, unit(c.r), unit(c.g), unit(c.b), unit(c.a));
}

void WebRenderer::strokeRect(const eng::Rect& dst, eng::Color c, float width) {
    if (!finite(dst) || !std::isfinite(width) || dst.w <= 0 || dst.h <= 0 || width <= 0 || !(c.a > 0)) return;
    ge_stroke_rect(dst.x, dst.y, dst.w, dst.h, unit(c.r), unit(c.g), unit(c.b), unit(c.a), width);
}

// Lines break here, by the rules every renderer shares, measured by the canvas in
// logical pixels; the page then only sets the lines it is given.
const std::string& WebRenderer::broken(const std::string& text, float size, float wrapWidth) {
    // The cap of a million keeps the cast to int in range. A width that is not finite or not
    // positive becomes 0.
    int wrap = std::isfinite(wrapWidth) && wrapWidth > 0 ? static_cast<int>(std::min(std::round(wrapWidth), 1e6f)) : 0;
    // Size and width come before the text, so slashes inside the text cannot make two different
    // requests share a key: size 24, width 199.6 and "a/b" give "24.000000/200/a/b".
    std::string key = std::to_string(size) + "/" + std::to_string(wrap) + "/" + text;
    // The reference returned points into the cache, so use it before the next call, which may
    // clear the cache.
    if (auto hit = brokenLines_.find(key); hit != brokenLines_.end()) return hit->second;
    // Texts change little; the bound only keeps a changing one from growing it forever.
    if (brokenLines_.size() >= 2048) brokenLines_.clear();
    std::vector<std::string> lines = eng::breakLines(text, wrap, [size](const std::string& l) {
        return static_cast<int>(std::ceil(ge_text_width(l.c_str(), size)));
    });
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + lines[i];
    return brokenLines_.emplace(std::move(key), std::move(joined)).first->second;
}

void WebRenderer::drawText(const std::string& text, const eng::Rect& box, float size, eng::Color c,
                           eng::TextAlign align) {
    if (text.empty() || !finite(box) || !std::isfinite(size) || size <= 0 || !(c.a > 0)) return;
    int a = align == eng::TextAlign::Center ? 1 : align == eng::TextAlign::Right ? 2 : 0;
    ge_draw_text(broken(text, size, box.w).c_str(), box.x, box.y, box.w, box.h, size, unit(c.r), unit(c.g),
                 unit(c.b), unit(c.a), a);
}

void WebRenderer::measureText(const std::string& text, float size, float wrapWidth, float* w, float* h) {
    float out[2] = {0, 0};
    // Uses the same broken lines as drawText, so a text measured and drawn with the same size and
    // width breaks at the same places. Empty text or an unusable size leaves both results 0.
    if (!text.empty() && std::isfinite(size) && size > 0)
        ge_measure_text(broken(text, size, wrapWidth).c_str(), size, out);
    if (w) *w = out[0];
    if (h) *h = out[1];
}

void WebRenderer::prepare(const std::string& path, float w, float h) {
    if (std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0) ge_prepare_picture(path.c_str(), w, h);
}

bool WebRenderer::hasPicture(const std::string& path) { return ge_has_picture(path.c_str()) != 0; }

bool WebRenderer::saveScreenshot(const std::string& file) {
    if (ge_save_screenshot(file.c_str())) return true;
    eng::log().error("screenshot " + file + ": no finished frame yet");
    return false;
}

// ---------------------------------------------------------------------------------
// WebAudio

void WebAudio::play(eng::AudioBus bus, const std::string& clip, bool loop) {
    (bus == eng::AudioBus::Music ? heard_.music : heard_.effects).push_back(clip);
    // The last argument separates this call, 1, from playOneShot, 0. The clip is recorded before
    // the page is asked, so the record shows what the game requested, whether or not it sounded.
    ge_audio_play(busIndex(bus), clip.c_str(), loop, 1);
}

void WebAudio::playOneShot(eng::AudioBus bus, const std::string& clip) {
    (bus == eng::AudioBus::Music ? heard_.music : heard_.effects).push_back(clip);
    ge_audio_play(busIndex(bus), clip.c_str(), 0, 0);
}

void WebAudio::stop(eng::AudioBus bus) {
    // Only stops of the effects bus are counted; stopping music leaves no trace in the record.
    if (bus == eng::AudioBus::Effects) ++heard_.effectStops;
    ge_audio_stop(busIndex(bus));
}

bool WebAudio::isPlaying(eng::AudioBus bus) { return ge_audio_playing(busIndex(bus)) != 0; }

void WebAudio::setVolume(eng::AudioBus bus, float volume) { ge_audio_volume(busIndex(bus), unit(volume)); }

eng::AudioRecord WebAudio::take() {
    eng::AudioRecord out = std::move(heard_);
    // A move may leave a counter such as effectStops at its old value, so the record is reset
    // outright. Two takes in a row thus never report the same sound twice.
    heard_ = eng::AudioRecord();
    return out;
}

// ---------------------------------------------------------------------------------
// WebPlatform

WebPlatform::WebPlatform() {
    language_ = eng::languageCode(taken(ge_language()));
    if (language_.empty()) language_ = "en";
    installInput();
}

// Seconds, counting the time that driven frames have skipped. That time stays added, so the clock
// does not fall back when the page's own loop resumes.
double WebPlatform::now() { return emscripten_get_now() / 1000.0 + skipped_; }

// Returns at once in both modes. Driven, a wait at 10.0 until 10.5 adds 0.5 to skipped_ and now()
// reads 10.5 straight away; a time already past adds nothing, so the clock never goes backwards.
// Otherwise the time is left in due_ for frameDue.
void WebPlatform::waitUntil(double t) {
    if (!std::isfinite(t)) return;
    if (driven_) {
        double n = now();
        if (t > n) skipped_ += t - n;
    } else {
        due_ = t;
    }
}

// With due_ at 2.0, a callback at 1.9996 runs the frame and one at 1.9990 leaves it to a later
// callback.
bool WebPlatform::frameDue() {
    // Half a millisecond early is on time: the browser's callbacks come in steps.
    return now() >= due_ - 0.0005;
}

void WebPlatform::pollEvents(std::vector<eng::InputEvent>& out) {
    using Type = eng::InputEvent::Type;
    // Notes key presses, pauses and resumes for ge_delivered, for example "key:A" or "pause".
    // Pointer events and key releases are not noted but are still delivered below.
    for (const auto& e : queued_) {
        const char* what = e.type == Type::KeyDown  ? "key:"
                           : e.type == Type::Pause  ? "pause"
                           : e.type == Type::Resume ? "resume"
                                                    : nullptr;
        if (!what) continue;
        // Keeps the latest 16 notes by dropping the oldest first.
        if (delivered_.size() >= 16) delivered_.erase(delivered_.begin());
        delivered_.push_back(what + (e.type == Type::KeyDown ? e.key : std::string()));
    }
    // Appends to what the caller already has in out, in the order the events arrived.
    out.insert(out.end(), queued_.begin(), queued_.end());
    queued_.clear();
}

bool WebPlatform::openUrl(const std::string& url) {
    if (!eng::isWebAddress(url)) {
        eng::log().error("openUrl: refused an address that is not http or https");
        return false;
    }
    return ge_open_url(url.c_str()) != 0;
}

eng::NetworkStatus WebPlatform::networkStatus() {
    // While an override is set the browser is not asked at all.
    if (networkOverride_) return network_;
    return ge_online() ? eng::NetworkStatus::LocalNetwork : eng::NetworkStatus::NotReachable;
}

// The inverse of toPage. With b[0] = 2, b[1] = 100 and b[5] = 2, a cssX of 150 gives (300 - 100) /
// 2 = 100, and toPage turns 100 back into (100 + 200) / 2 = 150. The layout is fetched on each
// call, so a resize takes effect at once; change both formulas together.
void WebPlatform::toLogical(float cssX, float cssY, float* x, float* y) const {
    float b[6];
    ge_layout(b);
    *x = (cssX * b[5] - b[1]) / b[0];
    *y = (cssY * b[5] - b[2]) / b[0];
}

void WebPlatform::toPage(float x, float y, float* cssX, float* cssY) const {
    float b[6];
    ge_layout(b);
    *cssX = (b[1] + x * b[0]) / b[5];
    *cssY = (b[2] + y * b[0]) / b[5];
}

void WebPlatform::installInput() {
    using Type = eng::InputEvent::Type;
    // Touch: the first finger down is the pointer until it lifts. Handled touches are
    // not turned into mouse events by the browser (the callbacks prevent the default).
    auto onTouch = [](int type, const EmscriptenTouchEvent* t, void* user) -> EM_BOOL {
        // The callbacks capture nothing, as C function pointers require, and get the platform
        // through user. It must therefore outlive them and stay at the same address.
        auto* self = static_cast<WebPlatform*>(user);
        for (int i = 0; i < t->numTouches; ++i) {
            const EmscriptenTouchPoint& p = t->touches[i];
            // The list also holds fingers that did not change in this event.
            if (!p.isChanged) continue;
            float x = float(p.targetX), y = float(p.targetY);
            // A negative touchId_ means no finger is tracked. If a second finger lands while the
            // first is down it is ignored, and it does not take over when the first lifts; only a
            // new touchstart does.
            if (type == EMSCRIPTEN_EVENT_TOUCHSTART && self->touchId_ < 0) {
                self->touchId_ = p.identifier;
                eng::InputEvent e{};
                e.type = Type::PointerDown;
                self->toLogical(x, y, &e.x, &e.y);
                self->queued_.push_back(e);
            } else if (p.identifier == self->touchId_) {
                eng::InputEvent e{};
                // A cancelled touch is reported as a release too, so the engine is not left with a
                // pointer held down.
                e.type = type == EMSCRIPTEN_EVENT_TOUCHMOVE ? Type::PointerMove : Type::PointerUp;
                self->toLogical(x, y, &e.x, &e.y);
                self->queued_.push_back(e);
                if (e.type == Type::PointerUp) self->touchId_ = -1;
            }
        }
        return EM_TRUE;
    };
    const char* canvas = "#canvas";
    emscripten_set_touchstart_callback(canvas, this, EM_FALSE, onTouch);
    emscripten_set_touchmove_callback(canvas, this, EM_FALSE, onTouch);
    emscripten_set_touchend_callback(canvas, this, EM_FALSE, onTouch);
    emscripten_set_touchcancel_callback(canvas, this, EM_FALSE, onTouch);

    auto onMouse = [](int type, const EmscriptenMouseEvent* m, void* user) -> EM_BOOL {
        auto* self = static_cast<WebPlatform*>(user);
        // Only the main button presses and releases. Moves are let through because their button
        // field does not say what is held; mouseDown_ decides for them.
        if (m->button != 0 && type != EMSCRIPTEN_EVENT_MOUSEMOVE) return EM_FALSE;
        eng::InputEvent e{};
        if (type == EMSCRIPTEN_EVENT_MOUSEDOWN) {
            self->mouseDown_ = true;
            e.type = Type::PointerDown;
        } else if (type == EMSCRIPTEN_EVENT_MOUSEUP) {
            // Releases are heard from the whole document, so one whose press did not begin on the
            // canvas is dropped here.
            if (!self->mouseDown_) return EM_FALSE;
            self->mouseDown_ = false;
            e.type = Type::PointerUp;
        } else {
            // Movement without a press is not reported, which matches touch.
            if (!self->mouseDown_) return EM_FALSE;
            e.type = Type::PointerMove;
        }
        self->toLogical(float(m->targetX), float(m->targetY), &e.x, &e.y);
        self->queued_.push_back(e);
        return EM_TRUE;
    };
    emscripten_set_mousedown_callback(canvas, this, EM_FALSE, onMouse);
    // Released outside the canvas still ends the press.
    emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, this, EM_FALSE, onMouse);
    emscripten_set_mousemove_callback(canvas, this, EM_FALSE, onMouse);

    auto onKey = [](int type, const EmscriptenKeyboardEvent* k, void* user) -> EM_BOOL {
        auto* self = static_cast<WebPlatform*>(user);
        // A held key gives one KeyDown, however long it is held.
        if (k->repeat) return EM_FALSE;
        const char* name = keyName(k->code);
        if (!name) return EM_FALSE;
        eng::InputEvent e{};
        e.type = type == EMSCRIPTEN_EVENT_KEYDOWN ? Type::KeyDown : Type::KeyUp;
        e.key = name;
        self->queued_.push_back(e);
        return EM_FALSE;  // the page's own keys (reload, ...) keep working
    };
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_FALSE, onKey);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_FALSE, onKey);

    // A hidden tab is a paused application.
    emscripten_set_visibilitychange_callback(this, EM_FALSE,
                                             [](int, const EmscriptenVisibilityChangeEvent* v, void* user) -> EM_BOOL {
                                                 auto* self = static_cast<WebPlatform*>(user);
                                                 eng::InputEvent e{};
                                                 e.type = v->hidden ? Type::Pause : Type::Resume;
                                                 // Only queued: the engine learns of it at its next
                                                 // frame. A hidden page gets no frame callbacks, so
                                                 // ge_frame_now has to run that frame for the pause
                                                 // to arrive.
                                                 self->queued_.push_back(e);
                                                 return EM_FALSE;
                                             });
}

}  // namespace plat

// The store the browser build opens (declared in engine/store.h).
namespace eng {
std::unique_ptr<Store> openStore(const std::string& path) {
    // Static, so it outlives the stores built on it; they all share it and differ by path.
    static plat::BrowserStorage storage;
    return std::make_unique<plat::WebStore>(storage, path);
}
}  // namespace eng
