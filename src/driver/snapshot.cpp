/*
 * Turns the live game into the JSON state a script reads, and works out which controls a tap could
 * land on. What the audio device played is first folded into an EventLog as clip numbers; the
 * snapshot only copies that log, so audio must be collected before it is taken, and clearing the
 * log is left to the caller. Game state comes from the Global and AudioManager singletons. Either
 * may be absent, and defaults then keep the same keys in the output.
 */
#include "driver/snapshot.h"

#include <algorithm>

#include "ads/simulator.h"
#include "engine/engine.h"
#include "engine/registry.h"
#include "game/core/global.h"
#include "game/inspect.h"
#include "game/sound/audio_manager.h"

namespace driver {

using nlohmann::json;

namespace {

// A clip listed twice gets its first position; one not listed gets -1.
int indexOf(const std::vector<std::string>& list, const std::string& clip) {
    auto it = std::find(list.begin(), list.end(), clip);
    return it == list.end() ? -1 : int(it - list.begin());
}

// An object "icon3" bound to Item's OnClickIcon becomes "slot 3", since substr(4) drops the "icon"
// prefix. An unregistered class or handler leaves h null and falls through to the binding's own
// target text.
std::string targetName(const eng::Object& o, const eng::Binding& b) {
    const eng::ClassInfo* ci = eng::Registry::get().find(b.className);
    const eng::HandlerInfo* h = ci ? ci->handler(b.handler) : nullptr;
    // Inventory slots are named by their index.
    if (h && h->arg == eng::ArgKind::Object && b.className == "Item" && b.handler == "OnClickIcon" &&
        o.name.rfind("icon", 0) == 0)
        return "slot " + o.name.substr(4);
    return b.target();
}

}  // namespace

// Appends to the log, so several calls between dumps add up. Without an AudioManager a sound is
// still recorded, as -1, which keeps the count right.
void collectAudio(const eng::AudioRecord& rec, EventLog& events) {
    AudioManager* am = AudioManager::instance;
    for (auto& c : rec.effects) events.sounds.push_back(am ? indexOf(am->clip, c) : -1);
    for (auto& c : rec.music) events.music.push_back(am ? indexOf(am->clip_bgm, c) : -1);
    events.stoppedSe += rec.effectStops;
}

std::vector<Reachable> reachableControls(eng::Engine& engine) {
    // One walk of the tree, then each candidate point against the list: the snapshot
    // runs after every command of a long script.
    const auto controls = engine.controlsInDrawOrder();
    // Scans from the last drawn backwards, so it picks the same control as Engine::hitTest; the
    // two must agree or a reported point would tap something else.
    auto topmostAt = [&](float x, float y) -> eng::Object* {
        for (auto it = controls.rbegin(); it != controls.rend(); ++it)
            if (it->second.contains(x, y)) return it->first;
        return nullptr;
    };
    std::vector<Reachable> out;
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        eng::Object* o = it->first;
        auto* c = o->getComponent<eng::Control>();
        std::vector<std::string> targets;
        if (c) {
            // A control that binds one target to both press and release lists it once.
            for (auto* b : {&c->tap, &c->down, &c->up})
                if (!b->empty()) {
                    std::string t = targetName(*o, *b);
                    if (std::find(targets.begin(), targets.end(), t) == targets.end()) targets.push_back(t);
                }
        }
        if (auto* s = o->getComponent<eng::Slider>(); s && !s->change.empty()) targets.push_back(s->change.target());
        if (targets.empty()) continue;  // a backdrop that only blocks taps
        const eng::Rect& r = it->second;
        // The centre first, then a grid, for a point where this control is on top.
        std::vector<std::pair<float, float>> points = {{r.x + r.w / 2, r.y + r.h / 2}};
        // Points at sixths of each side: a control 60 wide at x = 0 is tried at 10, 20, 30, 40 and
        // 50. One that shows only between these points is not reported.
        for (int gy = 1; gy <= 5; ++gy)
            for (int gx = 1; gx <= 5; ++gx) points.push_back({r.x + r.w * gx / 6, r.y + r.h * gy / 6});
        for (auto [x, y] : points) {
            if (x < 0 || y < 0 || x >= eng::kLogicalWidth || y >= eng::kLogicalHeight) continue;
            // Backdrops without targets are still in the list searched here, so a control they
            // cover fully is left out.
            if (topmostAt(x, y) == o) {
                out.push_back({o, targets, x, y});
                break;
            }
        }
    }
    return out;
}

json snapshot(eng::Engine& engine, const EventLog& events) {
    json s;
    s["scene"] = engine.activeSceneName();
    Global* g = Global::instance;
    game::PlayView view = game::inspectPlay();
    s["stage"] = g ? g->presentScene : "";
    s["view"] = view.view;
    json flags = json::object();
    for (auto& f : Global::flags()) flags[f.name] = g ? g->*f.field : false;
    s["flags"] = flags;
    // Without a Global the arrays keep a fixed length, so a script can index them before the game
    // state exists.
    s["status"] = g ? json(save::statusNames(g->status)) : json(std::vector<std::string>(30, ""));
    s["positions"] = g ? json(g->positions) : json(std::vector<int>(10, -1));
    s["selected"] = view.selected;
    s["num_answer"] = g ? json(g->num_answer) : json(std::vector<int>(4, 0));
    s["jpn"] = g ? g->jpn : false;
    AudioManager* am = AudioManager::instance;
    s["se_on"] = am ? am->se : true;
    s["bgm_on"] = am ? am->bgm : true;
    auto* music = am ? am->bgmSource.get() : nullptr;
    s["music_playing"] = music ? music->isPlaying() : false;
    s["volume"] = music ? music->volume : 1.0f;
    s["sounds"] = events.sounds;
    s["music"] = events.music;
    s["stopped_se"] = events.stoppedSe;
    s["log"] = events.log;

    // Repeats are dropped per control only: two controls with the same target give two entries.
    json controls = json::array();
    for (auto& r : reachableControls(engine))
        for (auto& t : r.targets) controls.push_back(t);
    s["controls"] = controls;

    json visible = json::array();
    std::function<void(eng::Object&)> walk = [&](eng::Object& o) {
        if (!o.active() || o.destroyed()) return;
        visible.push_back(o.name);
        for (size_t i = 0; i < o.children().size(); ++i) walk(*o.children()[i]);
    };
    // The walk tests each object's own active flag, so a root's parents have to be checked here,
    // before it starts.
    for (eng::Object* r : view.visibleRoots)
        if (r && r->activeInHierarchy()) walk(*r);
    s["visible"] = visible;
    // Beyond the contract: the item views open now, bottom to top.
    json itemViews = json::array();
    if (engine.activeSceneName() == "GameScene")
        if (eng::Object* about = engine.find("About"))
            for (auto& v : about->children())
                if (v->activeInHierarchy()) itemViews.push_back(v->name);
    s["item_views"] = itemViews;
    s["hint"] = view.hint;

    json store = json::object();
    for (auto& [k, v] : engine.store().readDurable()) {
        // A value that is not an int must be a string, or std::get throws.
        if (auto* i = std::get_if<int>(&v)) store[k] = *i;
        else store[k] = std::get<std::string>(v);
    }
    s["store"] = store;
    s["ads"] = {{"video", ads::Simulator::videoState()},
                {"requests", ads::Simulator::requestCount()},
                {"banner", ads::Simulator::bannerShown()}};
    return s;
}

}  // namespace driver
