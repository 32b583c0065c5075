// Built-in components: picture, text label, tap control, slider, audio channel,
// animation player. Templates create the first three from shorthand keys
// ("picture", "text", "tap"); all are registered classes as well.
#pragma once
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "engine/object.h"
#include "engine/registry.h"

namespace eng {

// A picture with a colour (alpha included) multiplied into it. Without a picture it
// draws nothing, unless `solid`: then the colour fills the rectangle (dimming layers).
class Image : public Component {
public:
    Picture picture;
    Color color;
    bool solid = false;

    void setPicture(const Picture& p);
    void setColor(const Color& c);
    void onDraw(Renderer& r, const Rect& world, float alpha) override;
};

class Text : public Component {
public:
    std::string text;
    float size = 32;
    Color color{0.23f, 0.18f, 0.18f, 1};
    TextAlign align = TextAlign::Center;

    void setText(const std::string& t);
    void onDraw(Renderer& r, const Rect& world, float alpha) override;
};

// A handler named by a control: "Class.Handler" or "Class.Handler(ARG)".
struct Binding {
    std::string className;
    std::string handler;
    bool hasArg = false;
    std::string argText;

    bool empty() const { return handler.empty(); }
    std::string target() const;  // the canonical text, as the play driver names it
    static bool parse(const std::string& text, Binding* out, std::string* error);
};

// Makes an object tappable. A control with only blocksTaps swallows taps (zoom
// backdrops) without calling anything.
class Control : public Component {
public:
    Binding tap, down, up;
    bool blocksTaps = false;
};

// A horizontal slider from 0 to 1; calls `change` on every change of its value.
class Slider : public Component {
public:
    float value = 1;
    Picture track, knob;
    Binding change;

    // Sets the value without calling `change` (code that shows a state).
    void setValue(float v);
    // A pointer at x (logical) moves the knob there and calls `change`.
    void dragTo(float x);
    void onDraw(Renderer& r, const Rect& world, float alpha) override;
};

// One of the two audio output channels: music or effects.
class AudioChannel : public Component {
public:
    AudioBus bus = AudioBus::Effects;
    std::string clip;             // held clip, played by play()
    bool loop = false;
    float volume = 1;

    void onCreate() override;
    void play();
    void playOneShot(const std::string& clip);
    void stop();
    bool isPlaying() const;
    void setVolume(float v);
    void setClip(const std::string& c) { clip = c; }
};

// Plays one animation clip on its object's subtree:
//   {"length": 3, "loop": false,
//    "tracks": [{"path": "door", "prop": "scale", "keys": [[0, [1,1]], [1.5, [0.1,1]]]}, ...],
//    "events": [{"time": 3, "call": "DooranimationControl.AnimationEnd"}]}
// Props: x, y, position, scale, rotation, alpha (interpolated linearly), picture,
// active (stepped). Events call handlers like a tap on the animator's object would.
class Animator : public Component {
public:
    RawJson clip;
    float speed = 1;
    bool autoplay = true;

    void onCreate() override;
    void onFrame() override;
    void play();
    bool playing() const { return playing_; }
    float time() const { return t_; }
    float length() const { return length_; }
    // Applies the clip's pose at time t (tests and screenshots of a middle frame).
    void seek(float t);

private:
    struct Key { float t; std::vector<float> v; std::string s; bool b = false; };
    struct Track { ObjRef target; std::string prop; std::vector<Key> keys; };
    struct Event { float time; Binding call; };
    void apply(float t);
    std::vector<Track> tracks_;
    std::vector<Event> events_;
    float length_ = 0;
    bool loop_ = false;
    bool playing_ = false;
    bool fromStart_ = false;  // the next step also fires events at t_ itself
    unsigned plays_ = 0;      // counts play() and seek(), to notice a restart from an event
    float t_ = 0;
};

}  // namespace eng
