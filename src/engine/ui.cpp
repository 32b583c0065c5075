/*
 * Draws images, texts and sliders, parses handler bindings, passes sound requests to the platform
 * and plays keyframed clips. Setters store a value and mark the engine dirty so that the change
 * gets drawn. For a clip, creation turns the JSON into sorted tracks and events, play or seek sets
 * the time, and each frame advances it, applies the tracks and then calls the events that were
 * passed. Bindings link sliders and clip events to handlers through the engine's call.
 */
#include "engine/ui.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/log.h"

namespace eng {

using nlohmann::json;

// ---- Image -----------------------------------------------------------------------

void Image::setPicture(const Picture& p) {
    picture = p;
    if (Engine::current()) Engine::current()->markDirty();
}

void Image::setColor(const Color& c) {
    color = c;
    if (Engine::current()) Engine::current()->markDirty();
}

void Image::onDraw(Renderer& r, const Rect& world, float alpha) {
    Color tint = color;
    // The colour's own alpha is clamped before the inherited one is applied: 1.5 with an inherited
    // 0.5 draws at 0.5, not 0.75.
    tint.a = std::clamp(color.a, 0.f, 1.f) * alpha;
    if (tint.a <= 0) return;
    // A picture takes precedence over solid, and an image with neither draws nothing. Only the
    // picture is given the rotation.
    if (!picture.empty()) r.drawPicture(picture.path, world, tint, object()->rotation);
    else if (solid) r.fillRect(world, tint);
}

ENG_REGISTER(Image, c) {
    c.field("picture", &Image::picture);
    c.field("color", &Image::color);
    c.field("solid", &Image::solid);
}

// ---- Text ------------------------------------------------------------------------

void Text::setText(const std::string& t) {
    // Setting the same text again returns early, so code may do it every frame without forcing a
    // redraw.
    if (t == text) return;
    text = t;
    if (Engine::current()) Engine::current()->markDirty();
}

void Text::onDraw(Renderer& r, const Rect& world, float alpha) {
    if (text.empty()) return;
    Color c = color;
    c.a *= alpha;
    // The font size is in the object's own units and follows its scaling: an object 40 high drawn
    // 80 high turns size 20 into 40. A height of zero keeps the size as written.
    float scale = object()->size.y > 0 ? world.h / object()->size.y : 1;
    r.drawText(text, world, size * scale, c, align);
}

ENG_REGISTER(Text, c) {
    c.field("text", &Text::text);
    c.field("size", &Text::size);
    c.field("color", &Text::color);
    c.field("align", &Text::align);
}

// ---- Binding and Control ---------------------------------------------------------

std::string Binding::target() const {
    std::string t = className + "." + handler;
    if (hasArg) t += "(" + argText + ")";
    return t;
}

// Splits at the first dot, then at the first '('. "Door.Open(3)" gives class "Door", handler
// "Open" and argument "3"; "Door.Open()" still sets hasArg, with an empty argument. On failure
// *out may be partly filled, so use it only when this returns true.
bool Binding::parse(const std::string& text, Binding* out, std::string* error) {
    *out = Binding();
    auto dot = text.find('.');
    if (dot == std::string::npos || dot == 0) {
        *error = "\"" + text + "\" is not Class.Handler";
        return false;
    }
    std::string rest = text.substr(dot + 1);
    out->className = text.substr(0, dot);
    auto open = rest.find('(');
    if (open != std::string::npos) {
        if (rest.back() != ')') {
            *error = "\"" + text + "\": missing ')'";
            return false;
        }
        out->hasArg = true;
        // The argument runs to the final ')', so it may hold dots and parentheses itself. The 2
        // leaves out both outer parentheses.
        out->argText = rest.substr(open + 1, rest.size() - open - 2);
        rest = rest.substr(0, open);
    }
    if (rest.empty()) {
        *error = "\"" + text + "\": no handler name";
        return false;
    }
    out->handler = rest;
    return true;
}

ENG_REGISTER(Control, c) { c.field("blocks_taps", &Control::blocksTaps); }

// ---- Slider ----------------------------------------------------------------------

void Slider::setValue(float v) {
    // Setting the value from code does not call the change binding; only dragTo does.
    value = std::clamp(v, 0.f, 1.f);
    if (Engine::current()) Engine::current()->markDirty();
}

void Slider::dragTo(float x) {
    Rect w = object()->worldRect();
    // The pointer's place along the width becomes the value: with the left edge at 100 and a width
    // of 200, x = 150 gives 0.25. Positions beyond either end are clamped by setValue.
    float v = w.w > 0 ? (x - w.x) / w.w : 0;
    setValue(v);
    // Called after the value is stored, so the handler reads the new one. It runs on every drag,
    // even when the value stays the same.
    if (Engine::current() && !change.empty()) Engine::current()->call(object(), change);
}

void Slider::onDraw(Renderer& r, const Rect& world, float alpha) {
    Color tint{1, 1, 1, alpha};
    float trackH = world.h * 0.3f;
    // The track is 30% of the height, centred: a slider 50 high gets a track 15 high, 17.5 from
    // the top. This local hides the picture member, hence this->track below.
    Rect track{world.x, world.y + (world.h - trackH) / 2, world.w, trackH};
    if (!this->track.empty()) r.drawPicture(this->track.path, track, tint, 0);
    else r.fillRect(track, Color{0.55f, 0.35f, 0.17f, alpha});
    // The filled part shows the value even without pictures.
    r.fillRect(Rect{track.x, track.y, track.w * value, track.h}, Color{0.96f, 0.70f, 0.42f, alpha});
    float k = world.h;
    // The knob is a square centred on the value, so at 0 and 1 half of it reaches beyond the
    // slider's rectangle.
    Rect knobRect{world.x + world.w * value - k / 2, world.y, k, k};
    if (!knob.empty()) r.drawPicture(knob.path, knobRect, tint, 0);
    else r.fillRect(knobRect, Color{1, 0.85f, 0.4f, alpha});
}

// The change binding is not among these fields; TemplateNode carries it separately.
ENG_REGISTER(Slider, c) {
    c.field("value", &Slider::value);
    c.field("track", &Slider::track);
    c.field("knob", &Slider::knob);
}

// ---- AudioChannel ----------------------------------------------------------------

void AudioChannel::onCreate() { engine().platform().audio().setVolume(bus, volume); }

void AudioChannel::play() {
    if (clip.empty()) return;
    engine().platform().audio().play(bus, clip, loop);
}

// Plays the given clip on this channel's bus and leaves the clip field alone.
void AudioChannel::playOneShot(const std::string& c) {
    if (c.empty()) return;
    engine().platform().audio().playOneShot(bus, c);
}

void AudioChannel::stop() { engine().platform().audio().stop(bus); }

bool AudioChannel::isPlaying() const { return engine().platform().audio().isPlaying(bus); }

void AudioChannel::setVolume(float v) {
    volume = std::clamp(v, 0.f, 1.f);
    engine().platform().audio().setVolume(bus, volume);
}

ENG_REGISTER(AudioChannel, c) {
    c.field("bus", &AudioChannel::bus);
    c.field("clip", &AudioChannel::clip);
    c.field("loop", &AudioChannel::loop);
    c.field("volume", &AudioChannel::volume);
}

// ---- Animator --------------------------------------------------------------------

namespace {
// Tolerant reads: a clip set from code has not been through the template check.
float numberOr(const json& j, const char* key, float def) {
    // The contains test must come first: operator[] on a const json needs the key to exist.
    return j.contains(key) && j[key].is_number() ? j[key].get<float>() : def;
}
std::string stringOr(const json& j, const char* key, const std::string& def) {
    return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : def;
}
}  // namespace

// Clearing first keeps a second run from doubling tracks and events. Without a clip object nothing
// is played, even with autoplay set.
void Animator::onCreate() {
    tracks_.clear();
    events_.clear();
    if (!clip.value || !clip.value->is_object()) return;
    const json& j = *clip.value;
    length_ = numberOr(j, "length", 0.f);
    loop_ = j.contains("loop") && j["loop"].is_boolean() && j["loop"].get<bool>();
    if (j.contains("tracks") && j["tracks"].is_array()) {
        for (auto& tj : j["tracks"]) {
            if (!tj.is_object()) continue;
            Track t;
            std::string path = stringOr(tj, "path", ".");
            // The path is resolved once, here; apply then works through the reference and skips
            // the track if its object is gone.
            t.target = ObjRef(object()->findChild(path));
            t.prop = stringOr(tj, "prop", "");
            if (!t.target) {
                log().error("animation on " + object()->name + ": no object at path \"" + path + "\"");
                continue;
            }
            if (tj.contains("keys") && tj["keys"].is_array()) {
                for (auto& kj : tj["keys"]) {
                    // A key is a [time, value] pair; others are dropped. The value's JSON type
                    // decides whether it lands in v, s or b.
                    if (!kj.is_array() || kj.size() != 2 || !kj[0].is_number()) continue;
                    Key k;
                    k.t = kj[0].get<float>();
                    auto& v = kj[1];
                    if (v.is_number()) k.v = {v.get<float>()};
                    else if (v.is_array()) for (auto& x : v) k.v.push_back(x.is_number() ? x.get<float>() : 0.f);
                    else if (v.is_string()) k.s = v.get<std::string>();
                    else if (v.is_boolean()) k.b = v.get<bool>();
                    t.keys.push_back(std::move(k));
                }
            }
            // apply takes the first key and scans forward in time, so a track must be sorted and,
            // as checked next, not empty.
            std::sort(t.keys.begin(), t.keys.end(), [](const Key& a, const Key& b) { return a.t < b.t; });
            if (!t.keys.empty()) tracks_.push_back(std::move(t));
        }
    }
    if (j.contains("events") && j["events"].is_array()) {
        for (auto& ej : j["events"]) {
            if (!ej.is_object()) continue;
            Event e;
            e.time = numberOr(ej, "time", 0.f);
            std::string err;
            if (Binding::parse(stringOr(ej, "call", ""), &e.call, &err)) events_.push_back(e);
            else log().error("animation on " + object()->name + ": " + err);
        }
    }
    std::sort(events_.begin(), events_.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
    // Comes last because play applies time 0 to the tracks built above.
    if (autoplay) play();
}

// Restarts from 0 even when already playing. Raising plays_ tells an onFrame that is still calling
// events to stop.
void Animator::play() {
    playing_ = true;
    t_ = 0;
    fromStart_ = true;
    ++plays_;
    apply(0);
}

// Moves the clip without firing events or changing whether it plays. After a seek to a time above
// 0, an event exactly at that time does not fire on the next step.
void Animator::seek(float t) {
    t_ = t;
    fromStart_ = t <= 0;
    ++plays_;
    apply(t);
}

void Animator::onFrame() {
    if (!playing_) return;
    float prev = t_;
    float next = t_ + engine().deltaTime() * speed;
    // With no time passed, fromStart_ stays set, so events at 0 still fire on the first real step.
    if (next == prev) return;
    bool ended = false;
    if (next >= length_) {
        // With length 2, a step from 1.9 to 2.2 wraps to 0.2. A looping clip of length 0 ends
        // instead, since fmod by zero gives no usable time.
        if (loop_ && length_ > 0) {
            next = std::fmod(next, length_);
        } else {
            next = length_;
            ended = true;
        }
    }
    t_ = next;
    // Tracks are applied before events, so a handler sees the objects at their new state.
    apply(next);
    // Ended before the events run, so that an event may start the clip again.
    if (ended) playing_ = false;
    // Events in (prev, next], or [prev, next] on the first step of a play; a loop
    // wraps around the end, where [0, next] holds the events at the start of the turn.
    // An event that restarts or seeks the clip ends this step's events.
    bool fromStart = fromStart_;
    fromStart_ = false;
    unsigned play = plays_;
    auto fire = [&](float from, float to, bool inclusiveStart) {
        for (auto& e : events_) {
            bool in = inclusiveStart ? (e.time >= from && e.time <= to) : (e.time > from && e.time <= to);
            if (!in) continue;
            // Checked before each call, since the previous handler may have removed this object or
            // restarted the clip.
            if (removed() || plays_ != play) return;
            engine().call(object(), e.call);
        }
    };
    if (loop_ && next < prev) {
        // After a wrap from 1.9 to 0.2 with length 2, an event at 1.95 fires first, then those at
        // 0 and 0.1.
        fire(prev, length_, fromStart);
        fire(0, next, true);
    } else {
        fire(prev, next, fromStart);
    }
}

void Animator::apply(float t) {
    for (auto& tr : tracks_) {
        Object* o = tr.target.get();
        if (!o) continue;
        // Keys around t.
        const Key* a = &tr.keys.front();
        const Key* b = a;
        // Finds the last key at or before t (a) and the first at or after it (b). Before the first
        // key or past the last, both are that end key, so its value holds.
        for (size_t i = 0; i < tr.keys.size(); ++i) {
            if (tr.keys[i].t <= t) a = &tr.keys[i];
            if (tr.keys[i].t >= t) { b = &tr.keys[i]; break; }
            b = &tr.keys[i];
        }
        // Keys at 1 and 3 with t = 1.5 give 0.25. When a and b are the same key, 0 avoids dividing
        // by zero.
        float f = (b->t > a->t) ? (t - a->t) / (b->t - a->t) : 0;
        f = std::clamp(f, 0.f, 1.f);
        auto lerp = [&](size_t i) {
            // A component missing from b keeps a's value; one missing from a counts as 0.
            float va = i < a->v.size() ? a->v[i] : 0, vb = i < b->v.size() ? b->v[i] : va;
            return va + (vb - va) * f;
        };
        if (tr.prop == "x") o->position.x = lerp(0);
        else if (tr.prop == "y") o->position.y = lerp(0);
        else if (tr.prop == "position") o->position = {lerp(0), lerp(1)};
        else if (tr.prop == "scale") {
            // A single number scales both axes alike.
            float sx = lerp(0);
            o->scale = {sx, a->v.size() > 1 ? lerp(1) : sx};
        } else if (tr.prop == "rotation") o->rotation = lerp(0);
        else if (tr.prop == "alpha") o->alpha = lerp(0);
        else if (tr.prop == "picture") {
            // Pictures and the active flag are not blended: a's value holds until the next key is
            // reached.
            if (auto* img = o->getComponent<Image>()) img->setPicture(Picture{a->s});
        } else if (tr.prop == "active") o->setActive(a->b);
    }
    // The tracks write most properties straight into the objects, so the redraw has to be
    // requested here.
    if (!tracks_.empty()) engine().markDirty();
}

ENG_REGISTER(Animator, c) {
    c.field("clip", &Animator::clip);
    c.field("speed", &Animator::speed);
    c.field("autoplay", &Animator::autoplay);
}

}  // namespace eng
