/*
 * Swaps the stage view on screen and holds the table that says which stage may follow which. A tap
 * handler runs MoveMethod::follow with its row, the row picks a stage name from the game state,
 * and Move::OnMove builds that view, saves, and queues the pictures of the stages around it. Those
 * are found by nextStages, which joins the bindings in a stage's template with the code and relay
 * rows, and stagesByDistance repeats that outward over the whole table. The picks read Global, so
 * it must exist before a handler runs; the searches manage without it.
 */
#include "game/core/move.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "game/core/global.h"
#include "game/core/ids.h"
#include "game/sound/audio_manager.h"

// Looked up by object name on each call, so the result is null both when no such object exists and
// when it lacks the component.
Move* findMove() {
    eng::Object* o = eng::engine().find("Move");
    return o ? o->getComponent<Move>() : nullptr;
}

// ---- Move ------------------------------------------------------------------------

void Move::onCreate() { stage = eng::engine().find("stage"); }

// The new template is loaded before anything else changes, so a bad name leaves the old view up,
// presentScene as it was and nothing saved.
void Move::OnMove(const std::string& sceneName) {
    // A stage name is a plain file name; anything else names no template.
    std::shared_ptr<const eng::Template> t;
    if (save::isStageName(sceneName)) {
        std::string why;
        t = eng::engine().loadTemplate("GameScenes/" + sceneName, &why);
        // A template that does not exist is reported by the general message below; only other load
        // failures add their own reason here.
        if (!t && why.find("no such template") == std::string::npos) eng::log().error(why);
    }
    if (!t) {
        eng::log().error(sceneName + " : ゲームシーンのプレハブが見つかりません");
        return;
    }
    eng::remove(now);
    now = eng::engine().instantiate(*t, stage.get());
    // Read before the next line overwrites presentScene, as the prefetch order below needs the
    // stage just left. The ending is not written there, so presentScene still names the stage
    // before it.
    std::string left = Global::instance->presentScene;
    if (sceneName != "ending") Global::instance->presentScene = sceneName;
    Global::instance->OnSave();
    // Where the player can go next, then this stage's zoom views, made ready while
    // they look. The stage just left comes first: going back is the likeliest move,
    // and it is still drawn, so keeping it costs nothing.
    std::vector<std::string> next = nextStages(sceneName);
    // Moves the stage just left to the front and keeps the order of the rest: with next = {a, b,
    // c} and left = c, the result is {c, a, b}. If it is not one move away, the order stays as
    // nextStages gave it.
    if (auto back = std::find(next.begin(), next.end(), left); back != next.end())
        std::rotate(next.begin(), back, back + 1);
    for (const std::string& n : next) eng::engine().prefetchTemplate("GameScenes/" + n, stage.get());
    eng::engine().prefetchObject(now.get());
    // Every stage's pictures into the lasting store, nearest first, for a later visit
    // and a later launch.
    std::vector<std::string> fill;
    for (auto& s : stagesByDistance(sceneName)) fill.push_back("GameScenes/" + s);
    eng::engine().fillTemplates(std::move(fill), stage.get());
}

// A breadth-first search in which `out` is both the queue and the result: stages one move away are
// appended before those two moves away, and the search of `out` before each append keeps loops in
// the table from running forever.
std::vector<std::string> stagesByDistance(const std::string& from) {
    std::vector<std::string> out{from};
    // Walked by index because the body appends to `out`, which may reallocate it and would
    // invalidate iterators.
    for (size_t i = 0; i < out.size(); ++i)
        for (auto& n : Move::nextStages(out[i]))
            if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    // A stage that no template or row leads to from here still gets its place, at the end in table
    // order, so the list covers the whole table without duplicates.
    for (auto& s : stagesOfMoves())
        if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
    return out;
}

// Works without a Global: gotoTargets then makes no picks, and neighbours are ordered by the table
// alone.
void fillFromLaunch() {
    auto& engine = eng::engine();
    // Quietly: a bad saved value is said once, when the play scene reads it.
    std::string first = engine.store().getString("presentScene", "");
    // An empty, malformed or unplayable saved name falls back to scene1, so the search has a real
    // stage to start from.
    if (!save::isStageName(first) || !save::isPlayableStage(first)) first = "scene1";
    std::vector<std::string> fill{"scenes/Title", "scenes/GameScene"};
    for (auto& s : stagesByDistance(first)) fill.push_back("GameScenes/" + s);
    // Placed as in the play scene's stage holder, which does not exist yet.
    eng::Vec2 size{float(eng::kLogicalWidth), float(eng::kLogicalHeight)}, scale{1, 1};
    if (auto scene = engine.loadTemplate("scenes/GameScene"))
        for (auto& o : scene->objects)
            if (o.name == "stage") {
                // The template may leave out either value; the one left out keeps its default of
                // the full logical screen or a scale of 1.
                if (o.rect) size = {o.rect->w, o.rect->h};
                if (o.scale) scale = *o.scale;
            }
    engine.fillTemplates(std::move(fill), size, scale);
}

// ---- the table of moves ------------------------------------------------------------

namespace {
// Dereferences the instance unchecked, so walks and picks may run only once Global exists;
// gotoTargets tests for that first.
Global& g() { return *Global::instance; }
// Once item 5 is used, the walks around the shed mark the water as moved.
void waterStep() {
    if (g().used(items::BucketOfWater)) g().water_move = true;
}
// An empty name means stay: follow returns on it, and the search for next stages drops it.
std::string when(bool ok, const char* stage) { return ok ? stage : ""; }
}  // namespace

// Each name a pick can return must also be in its row's list, since the prefetch and the content
// check know the stages only from there. Rows can depend on each other through the state: walking
// to scene2, scene3 or scene4 with item 5 used sets water_move, after which Gotoscene1 picks
// door_animation instead of scene1 until dooranima is set.
const std::vector<GotoMove>& gotoMoves() {
    static const std::vector<GotoMove> rows = {
        {"Gotoscene1", {"scene1", "door_animation"}, [] { AudioManager::instance->StopSE(); },
         [] { return std::string(!g().dooranima && g().water_move ? "door_animation" : "scene1"); }},
        {"Gotoscene1_button", {"scene1_button"}, nullptr, [] { return when(!g().s1button_ok, "scene1_button"); }},
        {"Gotoscene2", {"scene2", "scene2_after"}, waterStep,
         [] { return std::string(g().s1button_ok ? "scene2_after" : "scene2"); }},
        {"Gotoscene3", {"scene3"}, waterStep, [] { return std::string("scene3"); }},
        {"Gotoscene4", {"scene4"}, waterStep, [] { return std::string("scene4"); }},
        {"Gotoscene4_soil", {"scene4_soil"}, nullptr, [] { return when(g().notFound(items::BucketHandle), "scene4_soil"); }},
        {"Gotoscene4_box", {"scene4_box"}, nullptr, [] { return when(g().notFound(items::BucketNoHandle), "scene4_box"); }},
        {"Gotoscene4_wall", {"scene4_wall"}, nullptr, [] { return when(g().notFound(items::PondKey), "scene4_wall"); }},
        {"Gotoscene5", {"scene5"}, nullptr, [] { return std::string("scene5"); }},
        {"Gotoroom1", {"room1"}, nullptr, [] { return when(g().flower_bloomed, "room1"); }},
        {"Gotoroom1_picture", {"room1_picture"}, nullptr,
         [] { return when(g().notFound(items::Honey) || !g().cb1num_ok, "room1_picture"); }},
        {"Gotoroom2", {"room2"}, nullptr, [] { return std::string("room2"); }},
        {"Gotoroom2_capboard", {"room2_capboard"}, nullptr, [] { return std::string("room2_capboard"); }},
        {"Gotoroom2_cb1", {"room2_cb1"}, nullptr, [] { return std::string("room2_cb1"); }},
        {"Gotoroom3", {"room3"}, nullptr, [] { return std::string("room3"); }},
        {"Gotoroom3_kitchen", {"room3_kitchen"}, nullptr, [] { return std::string("room3_kitchen"); }},
        {"Gotoroom3_box", {"room3_box"}, nullptr, [] { return when(g().notFound(items::Cheese), "room3_box"); }},
        {"Gotoroom4", {"room4"}, nullptr, [] { return std::string("room4"); }},
        {"Gotoroom4_entrance", {"room4_entrance"}, nullptr, [] { return std::string("room4_entrance"); }},
        {"Gotoroom4_flowerwall", {"room4_flowerwall"}, nullptr, [] { return std::string("room4_flowerwall"); }},
        {"Gotoroom5", {"room5"}, nullptr, [] { return when(g().used(items::Juice), "room5"); }},
        {"Gotoroom5_yellowbox", {"room5_yellowbox"}, nullptr,
         [] { return when(g().notFound(items::DoorHandle) || g().notFound(items::IronKey), "room5_yellowbox"); }},
        {"Gotoroom5_bluebox", {"room5_bluebox"}, nullptr,
         [] { return when(g().used(items::Ladder) && (g().notFound(items::BlueGem) || !g().open_ent), "room5_bluebox"); }},
        // Refuses only once nothing is left inside: both boxes open and item 24 taken
        // (otherwise a player who left item 24 behind could never get it).
        {"Gotoroom5_animal", {"room5_animal"}, nullptr,
         [] { return when(!(g().open_bluebox && g().open_animalbox && g().found(items::PinkFlower)), "room5_animal"); }},
        {"Gotoroom5_animalbox", {"room5_animalbox"}, nullptr, [] { return when(g().notFound(items::PinkFlower), "room5_animalbox"); }},
        {"Gotoroom6", {"room6"}, nullptr, [] { return std::string("room6"); }},
        // Stays open while the wall still holds item 20 or the spot for item 22.
        {"Gotoroom6_wall", {"room6_wall"}, nullptr,
         [] { return when(!g().animalanima || g().notFound(items::GreenFlower) || !g().used(items::BlueGem), "room6_wall"); }},
        {"Gotogarden1", {"garden1", "garden1_after"}, nullptr,
         [] { return g().wallanima ? std::string(g().s1button_ok ? "garden1_after" : "garden1") : std::string(); }},
        {"Gotogarden2", {"garden2", "garden2_after"}, nullptr,
         [] { return std::string(g().s1button_ok ? "garden2_after" : "garden2"); }},
    };
    return rows;
}

// These rows are the ways out of the animation stages; the ways in are in codeMoves, or in
// Gotoscene1 for door_animation. So room2_cb1 leads to animal_animation by a code row and comes
// back by the relay here, with two flags set. An empty flag list means the end of the animation
// changes no state through this table.
const std::vector<RelayMove>& relayMoves() {
    static const std::vector<RelayMove> rows = {
        {"DooranimationControl", "door_animation", true, {&Global::dooranima}, "scene1"},
        {"End_animationControl", "end_animation", true, {}, "scene1"},
        {"Animal_animationControl", "animal_animation", true, {&Global::animalanima, &Global::from_animalanima},
         "room2_cb1"},
        {"Wall_animatiionControl", "wall_animation", true, {&Global::wallanima}, "room4_flowerwall"},
        {"Wo_animationControl", "wo_animation", false, {}, "room3_kitchen"},
        {"Wo2_animationControl", "wo2_animation", false, {}, "room3_kitchen"},
    };
    return rows;
}

// A row here moves nothing by itself: codeMove checks against it and nextStages reads it. One
// stage may have several rows, as room2_cb1 and room3_kitchen do.
const std::vector<CodeMove>& codeMoves() {
    static const std::vector<CodeMove> rows = {
        {"scene1_button", "end_animation"},  // the button pressed
        {"scene5", "scene4"},                // through the open door
        {"scene4_box", "scene4"},            // back, once the lid is shut
        {"scene4_soil", "scene4"},
        {"room2_cb1", "room2_capboard"},
        {"room2_cb1", "animal_animation"},   // the cupboard opened
        {"room3_box", "room3"},
        {"room3_kitchen", "wo_animation"},   // the woman fed
        {"room3_kitchen", "wo2_animation"},
        {"room4_flowerwall", "wall_animation"},
        {"room5_yellowbox", "room5"},
        {"room5_bluebox", "room5"},
        {"room5_animalbox", "room5"},
    };
    return rows;
}

// Goto rows give only their destinations, because the stage a handler sits in is known from the
// templates and not from the table. Names keep the order in which they are first met.
std::vector<std::string> stagesOfMoves() {
    std::vector<std::string> out;
    auto add = [&](const std::string& s) {
        if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
    };
    for (auto& r : gotoMoves()) for (auto& s : r.to) add(s);
    for (auto& r : relayMoves()) { add(r.stage); add(r.next); }
    for (auto& r : codeMoves()) { add(r.from); add(r.to); }
    return out;
}

namespace {

// Null means the handler is not a navigation row. A found pointer stays valid, as the table is
// static.
const GotoMove* gotoRow(const std::string& handler) {
    for (auto& r : gotoMoves())
        if (handler == r.handler) return &r;
    return nullptr;
}

// The MoveMethod rows bound in a stage's template: the stage each picks now goes to
// `likely`, the others it may lead to to `later`.
void gotoTargets(const eng::TemplateNode& n, std::vector<std::string>& likely, std::vector<std::string>& later) {
    auto add = [](std::vector<std::string>& v, const std::string& s) {
        if (!s.empty() && std::find(v.begin(), v.end(), s) == v.end()) v.push_back(s);
    };
    n.forEachBinding([&](const char*, const eng::Binding& b) {
        const GotoMove* row = b.className == "MoveMethod" ? gotoRow(b.handler) : nullptr;
        if (!row) return;
        // With s1button_ok set, Gotoscene2 puts scene2_after in `likely` and scene2 in `later`.
        // When there is no Global, or the pick says stay, `now` is empty and all of the row's
        // stages go to `later`, since the state may still open them.
        std::string now = Global::instance ? row->pick() : "";
        add(likely, now);
        for (auto& s : row->to)
            if (s != now) add(later, s);
    });
    // Children add to the same two lists, so a parent's handlers come before those below it.
    for (auto& c : n.children) gotoTargets(c, likely, later);
}

}  // namespace

// The order is the prefetch order: stages picked now, then code moves, then relays, then stages
// the handlers do not pick at present. A name that is no stage name gives an empty list; a
// template that fails to load still leaves the code and relay rows.
std::vector<std::string> Move::nextStages(const std::string& stage) {
    std::vector<std::string> out, later;
    if (!save::isStageName(stage)) return out;
    auto t = eng::engine().loadTemplate("GameScenes/" + stage);
    if (t) gotoTargets(t->root, out, later);
    for (auto& r : codeMoves())
        if (stage == r.from) out.push_back(r.to);
    for (auto& r : relayMoves())
        if (stage == r.stage) out.push_back(r.next);
    out.insert(out.end(), later.begin(), later.end());
    std::vector<std::string> unique;
    // Drops the stage itself and repeats. The first place wins, so a stage that one handler picks
    // now and another only may lead to stays among the early ones.
    for (auto& s : out)
        if (s != stage && std::find(unique.begin(), unique.end(), s) == unique.end()) unique.push_back(s);
    return unique;
}

void Move::codeMove(const std::string& to) {
    // Read before OnMove replaces the view, or the check would compare the destination with
    // itself.
    std::string from = shownStage();
    bool listed = false;
    for (auto& r : codeMoves()) listed = listed || (from == r.from && to == r.to);
    if (!listed) eng::log().error("move " + from + " -> " + to + " is not in the table of moves");
    OnMove(to);
}

// Relies on the view's object bearing its template's name, which the comparison in codeMove
// depends on. A view already marked destroyed counts as none.
std::string Move::shownStage() const {
    eng::Object* o = now.get();
    if (!o || o->destroyed()) return "";
    return o->name;
}

ENG_REGISTER(Move, c) {
    c.handler("OnMove", &Move::OnMove);
}

// ---- MoveMethod ------------------------------------------------------------------

void MoveMethod::onFirstFrame() { move = findMove(); }

// The walk comes before the pick, so the pick sees any flag the walk has just set. Without a Move,
// the walk still runs but no stage changes.
void MoveMethod::follow(const GotoMove& row) {
    if (row.walk) row.walk();
    std::string to = row.pick();
    if (to.empty()) return;
    // Only a report: the move is made anyway, but nextStages cannot foresee a stage the row does
    // not list.
    if (std::find(row.to.begin(), row.to.end(), to) == row.to.end())
        eng::log().error(std::string(row.handler) + " -> " + to + " is not in the table of moves");
    if (move) move->OnMove(to);
}

ENG_REGISTER(MoveMethod, c) {
    // `row` refers into the static table, so the captured reference outlives this loop; a loop
    // variable held by value would leave it dangling.
    for (const GotoMove& row : gotoMoves()) c.handler(row.handler, [&row](MoveMethod& m) { m.follow(row); });
}
