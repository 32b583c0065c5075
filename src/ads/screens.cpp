/*
 * Turns JSON layouts embedded as text into live overlay objects. buildOverlay() takes the text for
 * a layout, gets its parsed template from a cache that lasts for the whole process, and has the
 * running engine instantiate it as a root object. The raw texts can also be read without an
 * engine, so they can be checked on their own. Separately, a process-wide set remembers which
 * malformed unit ids have been logged, so a game that keeps retrying does not fill the log.
 */
#include "ads/screens.h"

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/engine.h"
#include "engine/log.h"

namespace ads::detail {

namespace {

using nlohmann::json;

// The frame-loop hook of the platform: no picture, no control.
constexpr const char* kClock = R"json({"name": "ads.clock", "components": [{"class": "AdClock"}]})json";

// The video screen. The commercial in "film" loops; AdVideo drives the countdown
// line and the marker on the track, and shows "earned" when the reward is paid.
constexpr const char* kVideo = R"json({
  "name": "ads.video", "rect": [0, 0, 720, 1280],
  "picture": "art/ads/video_backdrop.svg", "blocks_taps": true,
  "components": [{"class": "AdVideo"}],
  "children": [
    {"name": "badge", "rect": [24, 30, 460, 80], "picture": "art/ads/badge.svg",
     "children": [{"name": "label", "rect": [84, 0, 364, 80], "text_key": "ads.badge",
                   "text_size": 30, "align": "left", "text_color": "#3b2f2f"}]},
    {"name": "close", "rect": [600, 20, 100, 100], "picture": "art/ads/close.svg", "tap": "AdVideo.Close"},
    {"name": "film", "rect": [24, 140, 672, 740], "picture": "art/ads/film.svg",
     "components": [{"class": "Animator", "fields": {"clip": {"length": 4, "loop": true, "tracks": [
        {"path": "cloud", "prop": "x", "keys": [[0, 40], [2, 420], [4, 40]]},
        {"path": "sun", "prop": "rotation", "keys": [[0, 0], [4, 45]]}]}}}],
     "children": [
       {"name": "sun", "rect": [510, 30, 130, 130], "picture": "art/ads/sun.svg"},
       {"name": "cloud", "rect": [40, 170, 200, 100], "picture": "art/ads/cloud.svg"},
       {"name": "tagline", "rect": [36, 40, 460, 80], "text_key": "ads.tagline", "text_size": 52,
        "align": "left", "text_color": "#8b5a2b"},
       {"name": "hop", "rect": [136, 190, 400, 400],
        "components": [{"class": "Animator", "fields": {"clip": {"length": 1, "loop": true, "tracks": [
           {"path": "product", "prop": "y", "keys": [[0, 110], [0.1, 74], [0.2, 46], [0.3, 26], [0.4, 14],
              [0.5, 10], [0.6, 14], [0.7, 26], [0.8, 46], [0.9, 74], [1, 110]]},
           {"path": "shadow", "prop": "scale", "keys": [[0, 1], [0.1, 0.86], [0.2, 0.74], [0.3, 0.66],
              [0.4, 0.62], [0.5, 0.6], [0.6, 0.62], [0.7, 0.66], [0.8, 0.74], [0.9, 0.86], [1, 1]]}]}}}],
        "children": [
          {"name": "shadow", "rect": [100, 332, 200, 40], "picture": "art/ads/shadow.svg"},
          {"name": "product", "rect": [100, 110, 200, 240], "picture": "art/ads/product.svg"}]},
       {"name": "small_print", "rect": [36, 640, 600, 70], "text_key": "ads.small_print", "text_size": 30,
        "text_color": "#3b2f2f"}]},
    {"name": "caption", "rect": [40, 894, 640, 104],
     "text_key": "ads.caption",
     "text_size": 28, "text_color": "#f3e5c0"},
    {"name": "learn_more", "rect": [200, 1008, 320, 88], "picture": "art/ads/button.svg",
     "tap": "AdVideo.LearnMore",
     "children": [{"name": "label", "rect": [0, 0, 316, 80], "text_key": "ads.learn_more", "text_size": 32,
                   "text_color": "#3b2f2f"}]},
    {"name": "countdown", "rect": [40, 1110, 640, 60], "text_key": "ads.reward_in", "text_args": {"n": 5}, "text_size": 34,
     "text_color": "#ffd966"},
    {"name": "track", "rect": [60, 1186, 600, 40], "picture": "art/ads/track.svg",
     "children": [{"name": "marker", "rect": [0, -8, 56, 56], "picture": "art/ads/marker.svg"}]},
    {"name": "earned", "active": false, "rect": [110, 290, 500, 420], "picture": "art/ads/reward.svg",
     "children": [{"name": "label", "rect": [20, 300, 460, 90], "text_key": "ads.thanks",
                   "text_size": 40, "text_color": "#3b2f2f"}]}
  ]
})json";

// The "no video" notice.
constexpr const char* kNotice = R"json({
  "name": "ads.notice", "rect": [0, 0, 720, 1280],
  "children": [
    {"name": "panel", "rect": [60, 550, 600, 180], "picture": "art/ads/notice.svg",
     "children": [{"name": "label", "rect": [36, 14, 528, 152], "text_key": "ads.no_video", "text_size": 30,
                   "text_color": "#3b2f2f"}]}
  ]
})json";

// The banner; Banner places "strip" on its edge.
constexpr const char* kBanner = R"json({
  "name": "ads.banner", "rect": [0, 0, 720, 1280],
  "children": [
    {"name": "strip", "rect": [0, 1230, 720, 50], "picture": "art/ads/banner.svg", "blocks_taps": true,
     "children": [
       {"name": "tag", "rect": [12, 4, 76, 42], "text_key": "ads.banner_tag", "text_size": 28, "text_color": "#3b2f2f"},
       {"name": "label", "rect": [108, 0, 600, 50], "text_key": "ads.banner_label",
        "text_size": 28, "align": "left", "text_color": "#3b2f2f"}]}
  ]
})json";

// Both pointers refer to string constants that live as long as the program, so a Source owns
// nothing and can be returned by value.
struct Source {
    const char* path;  // for messages
    const char* doc;
};

Source source(Layout layout) {
    switch (layout) {
        case Layout::Clock: return {"ads/clock", kClock};
        case Layout::Video: return {"ads/video", kVideo};
        case Layout::Notice: return {"ads/notice", kNotice};
        case Layout::Banner: return {"ads/banner", kBanner};
    }
    // Reached only by a value without a case above. A new Layout therefore needs its own case, or
    // it would quietly build the clock.
    return {"ads/clock", kClock};
}

// Parsed and checked once; a layout that fails is a bug here, reported every time.
std::shared_ptr<const eng::Template> layoutTemplate(Layout layout, std::string* error) {
    // Filled only after a successful parse, so a failing layout is parsed and reported again on
    // the next call. Templates stay here until the process ends and are shared by every engine
    // that runs in it. The caller must pass a valid error pointer, because the failure paths write
    // through it unchecked; success leaves the string alone.
    static std::map<Layout, std::shared_ptr<const eng::Template>> cache;
    auto found = cache.find(layout);
    if (found != cache.end()) return found->second;
    Source src = source(layout);
    // The false argument turns exceptions off: bad text yields a discarded value that the next
    // line tests, where a throw would pass out through the caller of load() or show().
    json doc = json::parse(src.doc, nullptr, false);
    if (doc.is_discarded()) {
        *error = std::string(src.path) + ": not valid JSON";
        return nullptr;
    }
    std::vector<std::string> problems;
    // The document is moved into shared ownership, so doc must not be used after this. On failure
    // only the first problem reaches the message, and the path alone stands in when none was
    // listed.
    auto t = eng::parseTemplate(std::make_shared<const json>(std::move(doc)), src.path, &problems);
    if (!t) {
        *error = problems.empty() ? std::string(src.path) : problems.front();
        return nullptr;
    }
    cache[layout] = t;
    return t;
}

// A local static is built on first use, so it does not depend on the order in which files are
// initialised.
std::set<std::string>& reported() {
    static std::set<std::string> ids;
    return ids;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> layoutDocuments() {
    std::vector<std::pair<std::string, std::string>> out;
    // The list is written out by hand, so a new Layout has to be added here as well as in
    // source(). The text is handed out as it stands, without going through the template cache.
    for (Layout l : {Layout::Clock, Layout::Video, Layout::Notice, Layout::Banner}) {
        Source src = source(l);
        out.emplace_back(src.path, src.doc);
    }
    return out;
}

eng::Object* buildOverlay(Layout layout, int layer) {
    eng::Engine* engine = eng::Engine::current();
    if (!engine) {
        eng::log().error("ads: no engine is running; nothing can be shown");
        return nullptr;
    }
    std::string error;
    auto t = layoutTemplate(layout, &error);
    // If the template parsed but the engine gave back no object, error is still empty and the log
    // line names only the layout.
    eng::Object* root = t ? engine->instantiate(*t, nullptr) : nullptr;
    if (!root) {
        eng::log().error("ads: cannot build " + std::string(source(layout).path) + (error.empty() ? "" : ": " + error));
        return nullptr;
    }
    // Layer 0, the default, is enough for the clock, which has no picture. The video passes 10000
    // and the notice 11000, which puts the notice above the video.
    root->layer = layer;
    engine->keepAlive(root);
    return root;
}

void reportBadUnitId(const std::string& id, const std::string& why) {
    // insert() tells whether the id was new, so the lookup and the remembering are one step. The
    // key is the full id, not the shortened text in the message: two long ids that share their
    // first 60 bytes are still logged separately.
    if (reported().insert(id).second) eng::log().error("ads: " + why);
}

// Without this, a later test in the same process that used the same bad id would find no log line
// for it.
void forgetReportedUnitIds() { reported().clear(); }

}  // namespace ads::detail
