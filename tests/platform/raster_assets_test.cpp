// The game's own pictures, cut into bands, against the same pictures made whole: every
// SVG under assets/ at every size the templates draw it, and one frame of every stage
// (the tolerance is in raster_diff.h).
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "ads/screens.h"
#include "driver/headless_host.h"
#include "engine/engine.h"
#include "platform/headless/headless_platform.h"
#include "platform/sdl/raster_pool.h"
#include "platform/sdl/sdl_renderer.h"
#include "raster_diff.h"

namespace fs = std::filesystem;
using nlohmann::json;
using rasterdiff::compare;
using rasterdiff::Diff;

namespace {

// Picture and template names in this file are relative to this folder, so it is joined in front
// whenever a file is opened.
const std::string kAssets = GE_ASSET_DIR;

// ---- what the game draws ---------------------------------------------------------

struct Vec {
    // Holds a width and height or a pair of scale factors, depending on use.
    float x = 0, y = 0;
};

// Every (picture, device width, device height) the templates draw, found the way the
// engine places and prefetches them: a node's size is its rect's (else its parent's),
// times its own scale and its parents'; a placed template takes the outer placement,
// and its root is at scale 1. Hidden parts count too: they are shown later.
class Sizes {
public:
    // Keyed by picture path. The set merges repeats, so a picture drawn at one device size by many
    // templates is rasterised once for the comparison.
    std::map<std::string, std::set<std::pair<int, int>>> drawn;
    std::vector<Vec> slots;  // nodes whose picture the code fills in (item icons)

    Sizes() : scale_(plat::Letterbox::fit(eng::kLogicalWidth, eng::kLogicalHeight).scale) {}

    void templateFile(const std::string& resPath) {
        if (const json* doc = load(resPath)) templateDoc(*doc);
    }
    void templateDoc(const json& doc) {
        Scope scope;
        // The root flag makes walk ignore the document's own scale. finish has to wait until the
        // walk ends, because a component may name an object that is visited after it.
        walk(doc, {float(eng::kLogicalWidth), float(eng::kLogicalHeight)}, {1, 1}, 0, true, scope, "");
        finish(scope);
    }
    void sceneFile(const std::string& resPath) {
        const json* doc = load(resPath);
        if (!doc || !doc->contains("objects")) return;
        for (auto& o : (*doc)["objects"]) {
            // Each scene object gets its own scope, so "." and the paths in its components are
            // resolved against that object and not its neighbours.
            Scope scope;
            walk(o, {float(eng::kLogicalWidth), float(eng::kLogicalHeight)}, {1, 1}, 0, false, scope, "");
            finish(scope);
        }
    }
    // Takes logical units and stores device pixels. An empty name or a size that pictureRasterSize
    // turns down adds nothing.
    void add(const std::string& picture, float w, float h) {
        int dw = 0, dh = 0;
        if (picture.empty() || !plat::pictureRasterSize(w, h, scale_, 8192, 8192, &dw, &dh)) return;
        drawn[picture].insert({dw, dh});
    }

private:
    // One template's nodes by path, for the pictures its components put on them.
    struct Scope {
        // Shown size of each node in logical units, with scales already applied. The scope's root
        // is stored as ".".
        std::map<std::string, Vec> at;
        std::vector<std::pair<std::string, std::string>> tracks;  // (object path, picture)
        std::vector<std::string> fields;                          // pictures named in fields
    };

    // The returned pointers stay good while further templates are loaded, because std::map does
    // not move its elements; walk relies on this when it recurses. Parsing without exceptions
    // turns a missing or malformed file into a discarded value, which is reported and not cached.
    const json* load(const std::string& resPath) {
        auto found = cache_.find(resPath);
        if (found != cache_.end()) return &found->second;
        std::ifstream in(kAssets + "/" + resPath + ".json");
        json doc = json::parse(in, nullptr, false);
        EXPECT_FALSE(doc.is_discarded()) << resPath;
        if (doc.is_discarded()) return nullptr;
        return &(cache_[resPath] = std::move(doc));
    }

    // Writes just the values that are present, so calls can be layered with the later one winning.
    // Width and height are the third and fourth numbers of rect; a single scale number applies to
    // both axes, so 0.5 gives {0.5, 0.5}.
    static void placement(const json& m, Vec* size, Vec* scale) {
        if (m.contains("rect") && m["rect"].is_array() && m["rect"].size() == 4)
            *size = {m["rect"][2].get<float>(), m["rect"][3].get<float>()};
        if (!m.contains("scale")) return;
        auto& sc = m["scale"];
        if (sc.is_number()) *scale = {sc.get<float>(), sc.get<float>()};
        else if (sc.is_array() && sc.size() == 2) *scale = {sc[0].get<float>(), sc[1].get<float>()};
    }

    static bool isSvg(const json& v) {
        if (!v.is_string()) return false;
        const std::string& s = v.get_ref<const std::string&>();
        return s.size() > 4 && s.compare(s.size() - 4, 4, ".svg") == 0;
    }

    // Pictures in a component: animation keys of a "picture" track go on the track's
    // object; any other is swapped onto some object of the template by the code.
    static void scanComponent(const json& v, Scope& scope) {
        if (v.is_object() && v.value("prop", "") == "picture" && v.contains("keys") && v["keys"].is_array()) {
            for (auto& k : v["keys"])
                if (k.is_array() && k.size() == 2 && isSvg(k[1]))
                    scope.tracks.emplace_back(v.value("path", "."), k[1].get<std::string>());
            // Stops here so that the same keys are not also collected as loose fields, which would
            // try them on every object of matching shape.
            return;
        }
        if (isSvg(v)) scope.fields.push_back(v.get<std::string>());
        if (v.is_object() || v.is_array())
            for (auto& c : v) scanComponent(c, scope);
    }

    // Size and scale travel down separately: a child without a rect inherits the unscaled size,
    // and the scales multiply. With a parent scale of 2, a 100x40 node scaled by 0.5 is shown at
    // 100x40, and its child starts from size 100x40 and scale 1.
    void walk(const json& n, Vec parentSize, Vec parentScale, int depth, bool root, Scope& scope,
              const std::string& path) {
        // The depth limit ends the recursion if a template places itself, directly or through
        // others.
        if (!n.is_object() || depth > 32) return;
        const json* node = &n;
        Vec size = parentSize, own{1, 1};
        bool placed = n.contains("template") && n["template"].is_string();
        if (placed) {
            node = load(n["template"].get<std::string>());
            if (!node) return;
            // The template's own placement goes in first, so the rect or scale of the node that
            // places it, read next, overrides it.
            placement(*node, &size, &own);
        }
        placement(n, &size, &own);
        if (root) own = {1, 1};
        Vec scale{parentScale.x * own.x, parentScale.y * own.y};
        // A negative scale mirrors a picture but does not change how large it is, so the sign is
        // dropped.
        Vec shown{std::fabs(size.x * scale.x), std::fabs(size.y * scale.y)};
        scope.at[path.empty() ? "." : path] = shown;
        // A placed template's components name paths from its own root.
        Scope inner;
        Scope& here = placed ? inner : scope;
        // The root of a placed template is recorded twice: under its path in the outer scope, for
        // the outer template's tracks, and as "." in its own.
        if (placed) here.at["."] = shown;
        if (node->contains("picture") && (*node)["picture"].is_string()) {
            std::string pic = (*node)["picture"].get<std::string>();
            // An empty picture name marks a slot to be filled at run time. Its size is kept so
            // that the test can try every icon there; the add below ignores the empty name.
            if (pic.empty()) slots.push_back(shown);
            add(pic, shown.x, shown.y);
        }
        if (node->contains("components"))
            for (auto& c : (*node)["components"]) scanComponent(c, here);
        if (node->contains("children") && (*node)["children"].is_array())
            for (auto& c : (*node)["children"]) {
                std::string name = c.value("name", "");
                // A nameless child that places a template goes by the template's own name, so that
                // component paths can still find it.
                if (name.empty() && c.contains("template") && c["template"].is_string())
                    if (const json* t = load(c["template"].get<std::string>())) name = t->value("name", "");
                // Inside a placed template paths start afresh at the child's name; otherwise they
                // grow, so "b" under "a" becomes "a/b".
                std::string sub = placed ? name : (path.empty() ? name : path + "/" + name);
                walk(c, size, scale, depth + 1, false, here, sub);
            }
        if (placed) finish(inner);
    }

    // A swapped picture is drawn on an object of its template at the picture's own
    // aspect (art is made for its rect): every such size there.
    void finish(const Scope& scope) {
        for (auto& [path, pic] : scope.tracks) {
            auto found = scope.at.find(path);
            // A track whose path matches no object is reported as a failure, and the remaining
            // tracks are still handled.
            EXPECT_NE(found, scope.at.end()) << "an animation track names no object: " << path;
            if (found != scope.at.end()) add(pic, found->second.x, found->second.y);
        }
        for (auto& pic : scope.fields) {
            plat::SvgFrame f;
            std::ifstream in(kAssets + "/" + pic, std::ios::binary);
            std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
            if (!plat::parseSvgFrame(bytes, &f)) continue;
            // The aspect may be off by 3% of the picture's own. For a 200x100 picture, aspect 2,
            // an object of 101x50 (2.02) matches and one of 105x50 (2.1) does not. Checking for
            // positive sizes first avoids dividing by zero.
            for (auto& [p, s] : scope.at)
                if (s.x > 0 && s.y > 0 && std::fabs(s.x / s.y - f.width / f.height) < 0.03f * (f.width / f.height))
                    add(pic, s.x, s.y);
        }
    }

    float scale_;
    std::map<std::string, json> cache_;
};

// Directory iteration has no fixed order, so the list is sorted to keep runs and their failure
// messages comparable.
std::vector<std::string> filesUnder(const std::string& dir, const std::string& ext) {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(kAssets + "/" + dir))
        if (e.path().extension() == ext) out.push_back(fs::relative(e.path(), kAssets).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string stem(const std::string& rel) { return rel.substr(0, rel.size() - 5); }  // without ".json"

// Shared ownership lets both pools use one copy of the bytes after the caller's own pointer has
// gone out of scope.
std::shared_ptr<const std::vector<unsigned char>> readFile(const std::string& rel) {
    std::ifstream in(kAssets + "/" + rel, std::ios::binary);
    return std::make_shared<const std::vector<unsigned char>>(std::istreambuf_iterator<char>(in),
                                                             std::istreambuf_iterator<char>());
}

TEST(RasterAssets, EveryPictureInBandsIsThePictureWhole) {
    Sizes sizes;
    for (auto& f : filesUnder("GameScenes", ".json")) sizes.templateFile(stem(f));
    for (auto& f : filesUnder("about", ".json")) sizes.templateFile(stem(f));
    for (auto& f : filesUnder("ui", ".json")) sizes.templateFile(stem(f));
    for (auto& f : filesUnder("scenes", ".json")) sizes.sceneFile(stem(f));
    // These layouts are JSON text held in code, not files, so they bypass load and its cache.
    // Malformed text throws here.
    for (auto& [name, doc] : ads::detail::layoutDocuments()) sizes.templateDoc(json::parse(doc));
    std::vector<std::string> svgs = filesUnder("art", ".svg"), icons = filesUnder("icons", ".svg");
    // Without slots the loop below would add no icon sizes, and the test would quietly cover less.
    ASSERT_FALSE(sizes.slots.empty()) << "no icon slots found in the play scene";
    for (auto& icon : icons)
        for (Vec s : sizes.slots) sizes.add(icon, s.x, s.y);
    svgs.insert(svgs.end(), icons.begin(), icons.end());
    // Anything no template names is tried at its own size.
    for (auto& svg : svgs) {
        if (sizes.drawn.count(svg)) continue;
        plat::SvgFrame f;
        ASSERT_TRUE(plat::parseSvgFrame(*readFile(svg), &f)) << svg;
        sizes.add(svg, f.width, f.height);
    }
    for (auto& [pic, s] : sizes.drawn)
        EXPECT_TRUE(fs::exists(kAssets + "/" + pic)) << pic << " is drawn but missing";

    // Same workers both ways, so the only difference is the cutting.
    plat::RasterPool banded(3), whole(3);
    whole.setBanding(false);
    // One picture at one size, submitted to both pools. An id belongs to the pool that issued it:
    // a to banded, b to whole.
    struct Job {
        std::string pic;
        int w, h;
        plat::RasterPool::Id a, b;
    };
    std::vector<Job> jobs;
    for (auto& [pic, set] : sizes.drawn) {
        auto bytes = readFile(pic);
        // Everything is submitted before anything is taken, so the workers can run ahead while the
        // loop below compares.
        for (auto [w, h] : set) jobs.push_back({pic, w, h, banded.submit(bytes, w, h), whole.submit(bytes, w, h)});
    }
    long pixels = 0;
    int wrong = 0;
    for (auto& j : jobs) {
        std::string whyA, whyB;
        bool opA = false, opB = false;
        SDL_Surface* a = banded.take(j.a, &whyA, &opA);
        SDL_Surface* b = whole.take(j.b, &whyB, &opB);
        std::string what = j.pic + " at " + std::to_string(j.w) + "x" + std::to_string(j.h);
        // EXPECT and not ASSERT from here on, so that a failure still reaches the frees below and
        // the remaining jobs are compared too.
        EXPECT_TRUE(a && b) << what << ": " << whyA << whyB;
        if (a && b) {
            EXPECT_EQ(a->w, b->w) << what;
            EXPECT_EQ(a->h, b->h) << what;
            // The pixels are compared only when the sizes agree; a mismatch has already been
            // reported by the two checks above.
            if (a->w == b->w && a->h == b->h) {
                pixels += long(a->w) * a->h;
                Diff d = compare(a, b);
                if (!d.ok()) ++wrong;
                EXPECT_TRUE(d.ok()) << what << ": " << d;
                // The opaque flag is returned beside the pixels, so equal pixels alone do not
                // prove that it agrees.
                EXPECT_EQ(opA, opB) << what;
            }
        }
        if (a) SDL_FreeSurface(a);
        if (b) SDL_FreeSurface(b);
    }
    std::cout << "  " << jobs.size() << " rasters of " << svgs.size() << " pictures (" << pixels / 1000000
              << " Mpx) compared, " << wrong << " differ\n";
    // Guards against a scan that finds too little: if every picture had been tried just at its own
    // size, there would be no more rasters than pictures.
    EXPECT_GT(jobs.size(), svgs.size());
}

// ---- whole frames ----------------------------------------------------------------

using Host = driver::HeadlessHost;

// Plays to every stage in turn and keeps a screenshot of each, drawn with pictures
// cut into bands or made whole.
std::vector<std::string> tour(bool banding, const fs::path& dir, const std::vector<std::string>& stages) {
    fs::create_directories(dir);
    plat::HeadlessPlatform platform(kAssets, "en");
    // Chosen before the engine exists, so that no scene is loaded under the other setting.
    platform.sdlRenderer().setPictureBanding(banding);
    Host host(platform);
    driver::Session session(host, [](const std::string&) {});
    // Each tour has its own save file in its own folder, so the second does not start from the
    // progress of the first.
    auto engine = std::make_unique<eng::Engine>(platform, eng::Engine::Options{kAssets, (dir / "save.db").string()});
    engine->setDrawEachFrame(false);
    session.attach(engine.get(), engine->startScene("Splash"));
    std::ostringstream out;
    std::vector<std::string> shots;
    try {
        session.execute("wait 4.5", out);
        session.execute("tap TitleManager.PushStartButton", out);
        for (auto& s : stages) {
            session.execute("goto " + s, out);
            session.execute("wait 0.5", out);
            // The path is stored before the command runs. If the screenshot fails, the catch
            // reports it and the list ends with a file that may not exist, which readShot then
            // reports.
            shots.push_back((dir / (s + ".png")).string());
            session.execute("screenshot " + shots.back(), out);
        }
    } catch (const driver::CommandError& e) {
        ADD_FAILURE() << (banding ? "banded" : "whole") << " tour: " << e.reason;
    }
    // The session must let go of the engine before it is destroyed, and the engine goes before the
    // platform it was given.
    session.attach(nullptr, false);
    engine.reset();
    return shots;
}

// Converts to one pixel format, whatever the PNG decoder returned, so that two shots can be
// compared directly. Returns null after a reported failure; otherwise the caller frees the
// surface.
SDL_Surface* readShot(const std::string& file) {
    SDL_Surface* s = IMG_Load(file.c_str());
    EXPECT_TRUE(s) << file << ": " << IMG_GetError();
    if (!s) return nullptr;
    SDL_Surface* out = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(s);
    return out;
}

TEST(RasterAssets, EveryStageDrawnFromBandsIsDrawnFromWholePictures) {
    std::vector<std::string> stages;
    for (auto& f : filesUnder("GameScenes", ".json")) stages.push_back(fs::path(f).stem().string());
    // The file stems double as the names given to goto. The fixed count catches a stage file that
    // goes missing, which the loops would simply skip; it has to change when a stage is added.
    ASSERT_EQ(stages.size(), 38u);
    fs::path dir = fs::temp_directory_path() / ("ge_raster_tour_" + std::to_string(::getpid()));
    // A folder left by an earlier process with the same id could hold an old save, and the tour
    // would not start fresh.
    fs::remove_all(dir);
    // Workers however many cores this machine has, so that there are bands to cut.
    const char* threads = std::getenv("GE_RASTER_THREADS");
    // Copied because setenv may invalidate the pointer that getenv returned. The pointer itself is
    // used afterwards just to tell a variable that was set from one that was not.
    std::string saved = threads ? threads : "";
    ::setenv("GE_RASTER_THREADS", "3", 1);
    auto banded = tour(true, dir / "banded", stages);
    auto whole = tour(false, dir / "whole", stages);
    if (threads) ::setenv("GE_RASTER_THREADS", saved.c_str(), 1);
    else ::unsetenv("GE_RASTER_THREADS");
    // A tour cut short by a command error returns fewer shots, so the lengths are checked before
    // both lists are indexed together.
    ASSERT_EQ(banded.size(), stages.size());
    ASSERT_EQ(whole.size(), stages.size());
    for (std::size_t i = 0; i < stages.size(); ++i) {
        SDL_Surface* a = readShot(banded[i]);
        SDL_Surface* b = readShot(whole[i]);
        if (a && b) {
            Diff d = compare(a, b);
            EXPECT_TRUE(d.ok()) << stages[i] << ": " << d;
        }
        if (a) SDL_FreeSurface(a);
        if (b) SDL_FreeSurface(b);
    }
    fs::remove_all(dir);
}

}  // namespace
