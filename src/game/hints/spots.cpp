// SpotReveal: a free, instant nudge next to the paid hints. For a moment it outlines
// every spot of the stage view (and of an open item view) that a tap would reach
// now, so a player who is stuck on "where can I even tap?" sees it at a glance.
// It only draws: no game state, no sound.
#include <vector>

#include "engine/engine.h"
#include "engine/registry.h"

namespace {

const eng::Color kWarm{1.f, 0.851f, 0.4f, 1.f};      // #ffd966
const eng::Color kEdge{0.231f, 0.184f, 0.184f, 1.f};  // #3b2f2f, so the ring reads on light pictures too

eng::Rect grow(const eng::Rect& r, float d) { return {r.x - d, r.y - d, r.w + 2 * d, r.h + 2 * d}; }

bool covers(const eng::Rect& outer, const eng::Rect& inner) {
    return outer.x <= inner.x && outer.y <= inner.y && outer.x + outer.w >= inner.x + inner.w &&
           outer.y + outer.h >= inner.y + inner.h;
}

}  // namespace

class SpotReveal : public eng::Component {
public:
    float seconds = 1.5f;

    void Show() {
        until = eng::engine().time() + seconds;
        showing = true;
        eng::engine().markDirty();
    }

    void onFrame() override {
        if (!showing) return;
        if (eng::engine().time() >= until) showing = false;
        // While it shows, the stage under it may change (a tap opens a zoom view):
        // redraw every frame, and once more to take the outlines away.
        eng::engine().markDirty();
    }

    void onDraw(eng::Renderer& r, const eng::Rect&, float) override {
        if (!showing) return;
        collect();
        for (const eng::Rect& s : spots) {
            r.strokeRect(grow(s, 5), kEdge, 3);
            r.strokeRect(grow(s, 2), kWarm, 6);
            r.strokeRect(grow(s, -4), kEdge, 2);
        }
    }

private:
    struct Found {
        eng::Rect rect;
        bool spot;  // calls something (a backdrop that only blocks taps is not a spot)
    };

    // The controls of the stage holder and the item views, in drawing order; a spot
    // wholly under a later control (a zoom backdrop, an item view) cannot be reached.
    void collect() {
        found.clear();
        spots.clear();
        auto& e = eng::engine();
        for (const char* holder : {"stage", "About"})
            if (eng::Object* o = e.find(holder)) walk(*o);
        for (size_t i = 0; i < found.size(); ++i) {
            if (!found[i].spot) continue;
            bool hidden = false;
            for (size_t j = i + 1; j < found.size() && !hidden; ++j) hidden = covers(found[j].rect, found[i].rect);
            if (!hidden) spots.push_back(found[i].rect);
        }
    }

    void walk(eng::Object& o) {
        if (!o.active() || o.destroyed()) return;
        auto& e = eng::engine();
        if (e.isControl(o)) {
            eng::Rect r = o.worldRect();
            if (r.w > 0 && r.h > 0) {
                auto* c = o.getComponent<eng::Control>();
                bool calls = !c || !c->tap.empty() || !c->down.empty() || !c->up.empty();
                found.push_back({r, calls});
            }
        }
        for (size_t i = 0; i < o.children().size(); ++i) walk(*o.children()[i]);
    }

    double until = 0;
    bool showing = false;
    std::vector<Found> found;
    std::vector<eng::Rect> spots;
};

ENG_REGISTER(SpotReveal, c) {
    c.field("seconds", &SpotReveal::seconds);
    c.handler("Show", &SpotReveal::Show);
}
