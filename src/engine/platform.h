// The platform interface: everything the engine needs from a backend.
//
// A backend (src/platform/<name>/) implements Platform and the services it hands
// out. The engine calls nothing else of the machine; game code never sees a
// backend. All coordinates here are in the 720 x 1280 logical screen; a backend
// scales them to its window or surface.
//
// Threading: every call comes from the one main thread.
#pragma once
#include <string>
#include <vector>

namespace eng {

constexpr int kLogicalWidth = 720;
constexpr int kLogicalHeight = 1280;

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
};

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    bool contains(float px, float py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

enum class TextAlign { Left, Center, Right };

// Draws one frame. Pictures are SVG resources, rasterised at the size they are drawn
// and cached by the backend; paths are relative to the asset root ("art/scene2/bg.svg").
class Renderer {
public:
    virtual ~Renderer() = default;

    virtual void beginFrame(Color clear) = 0;
    // Draws the picture into dst, rotated by `degrees` about dst's centre, its colours
    // multiplied by tint (tint.a multiplies alpha). Returns false when the picture
    // cannot be loaded; nothing is drawn then.
    virtual bool drawPicture(const std::string& path, const Rect& dst, Color tint, float degrees) = 0;
    virtual void fillRect(const Rect& dst, Color color) = 0;
    // Outline of width px inside dst.
    virtual void strokeRect(const Rect& dst, Color color, float width) = 0;
    // UTF-8 text in the bundled font, wrapped to box.w, aligned horizontally and
    // centred vertically in box.
    virtual void drawText(const std::string& text, const Rect& box, float size, Color color, TextAlign align) = 0;
    // Size in logical pixels that drawText would use for `text` wrapped to wrapWidth.
    virtual void measureText(const std::string& text, float size, float wrapWidth, float* w, float* h) = 0;
    virtual void endFrame() = 0;

    // Rasterises ahead so that a later drawPicture at this size is a cache hit.
    virtual void prepare(const std::string& path, float w, float h) = 0;
    // Whether the picture exists and can be read.
    virtual bool hasPicture(const std::string& path) = 0;
    // Writes the last finished frame as a PNG. False with a reason in the log on failure.
    virtual bool saveScreenshot(const std::string& file) = 0;

    // A picture likely to be drawn soon at this size. A backend may start on it in
    // the background and never block; by default nothing happens until it is drawn.
    virtual void prefetch(const std::string& path, float w, float h) {}
    // Called once a frame: a backend may finish prefetched work here (upload it, say),
    // spending about `seconds` of the caller's time at most.
    virtual void finishPrefetched(double seconds) {}
    // A picture a later visit may draw at this size: a backend with a lasting picture
    // store may make it into the store in the background, holding nothing else.
    virtual void fill(const std::string& path, float w, float h) {}
};

enum class AudioBus { Music, Effects };

// What an audio device was asked to play, as a backend that records it (headless,
// the page's test handle) hands it to the play driver.
struct AudioRecord {
    std::vector<std::string> effects;  // clips played on the effects bus, in order
    std::vector<std::string> music;    // clips played on the music bus, in order
    int effectStops = 0;               // stop(Effects) calls
};

// Two output channels. Music holds one clip at a time; effects overlap.
// Clip paths are relative to the asset root ("sounds/se0.ogg").
class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    virtual void play(AudioBus bus, const std::string& clip, bool loop) = 0;  // holds and plays (replaces music)
    virtual void playOneShot(AudioBus bus, const std::string& clip) = 0;      // on top of what sounds
    virtual void stop(AudioBus bus) = 0;
    virtual bool isPlaying(AudioBus bus) = 0;
    virtual void setVolume(AudioBus bus, float volume) = 0;  // 0..1
    virtual void preload(const std::string& clip) = 0;
};

enum class NetworkStatus { NotReachable, Carrier, LocalNetwork };

struct InputEvent {
    enum class Type { PointerDown, PointerUp, PointerMove, KeyDown, KeyUp, Quit, Pause, Resume };
    Type type;
    float x = 0, y = 0;  // logical screen, pointer events
    std::string key;     // key events: "LeftShift", "C", "Escape", ...
};

class Platform {
public:
    virtual ~Platform() = default;

    // Monotonic seconds. The headless backend returns its virtual clock.
    virtual double now() = 0;
    // Blocks (or, headless, advances the clock) until now() >= t.
    virtual void waitUntil(double t) = 0;
    // Called instead of waitUntil when no frame is due before `t` (nothing animates,
    // no timer before then; t may be infinite): blocks until input arrives or now() >= t
    // and returns true. A backend that cannot wait on input, or has work of its own that
    // needs frames (pictures still being made), returns false at once and the engine
    // paces frames as usual.
    virtual bool waitForInput(double t) { return false; }
    virtual void pollEvents(std::vector<InputEvent>& out) = 0;

    virtual Renderer& renderer() = 0;
    virtual AudioDevice& audio() = 0;

    // "ja", "en", ... (ISO 639-1, lower case).
    virtual std::string systemLanguage() = 0;
    // Opens an http or https address in the system browser, never through a shell.
    // Returns false for any other address or when no browser could be started.
    virtual bool openUrl(const std::string& url) = 0;
    virtual NetworkStatus networkStatus() = 0;
    virtual void setVsync(bool on) = 0;
};

// The ISO 639 language of a locale name or language tag, lower case: "ja_JP.UTF-8" ->
// "ja", "pt-BR" -> "pt", "EN" -> "en". Empty for "C", "POSIX" or anything that does
// not start with two or three letters.
std::string languageCode(const std::string& locale);

// True for an address the platform may hand to a browser: http:// or https:// with a
// host, and no control characters or spaces.
bool isWebAddress(const std::string& url);

}  // namespace eng
