#include "game/core/move.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "game/core/global.h"
#include "game/sound/audio_manager.h"

Move* findMove() {
    eng::Object* o = eng::engine().find("Move");
    return o ? o->getComponent<Move>() : nullptr;
}

// ---- Move ------------------------------------------------------------------------

void Move::onCreate() { stage = eng::engine().find("stage"); }

void Move::OnMove(const std::string& sceneName) {
    // A stage name is a plain file name; anything else names no template.
    std::shared_ptr<const eng::Template> t;
    if (save::isStageName(sceneName)) {
        std::string why;
        t = eng::engine().loadTemplate("GameScenes/" + sceneName, &why);
        if (!t && why.find("no such template") == std::string::npos) eng::log().error(why);
    }
    if (!t) {
        eng::log().error(sceneName + " : ゲームシーンのプレハブが見つかりません");
        return;
    }
    eng::remove(now);
    now = eng::engine().instantiate(*t, stage.get());
    if (sceneName != "ending") Global::instance->presentScene = sceneName;
    Global::instance->OnSave();
    // Where the player can go next, then this stage's zoom views, made ready while
    // they look.
    for (const std::string& next : nextStages(sceneName))
        eng::engine().prefetchTemplate("GameScenes/" + next, stage.get());
    eng::engine().prefetchObject(now.get());
}

namespace {

// Moves made by stage code rather than by a Goto handler: into the animation stages
// and out of them when they end.
const std::map<std::string, std::vector<std::string>> kMovesInCode = {
    {"scene1_button", {"end_animation"}},
    {"room2_cb1", {"animal_animation"}},
    {"room3_kitchen", {"wo_animation", "wo2_animation"}},
    {"room4_flowerwall", {"wall_animation"}},
    {"door_animation", {"scene1"}},
    {"end_animation", {"scene1"}},
    {"animal_animation", {"room2_cb1"}},
    {"wall_animation", {"room4_flowerwall"}},
    {"wo_animation", {"room3_kitchen"}},
    {"wo2_animation", {"room3_kitchen"}},
};

// GotoX leads to X, or to X's later look once the shed button is pressed; Gotoscene1
// may pass the door animation first. The look the game state makes likely goes to
// `likely`, the other to `later`: prefetch fills its room in that order.
void gotoTargets(const eng::TemplateNode& n, std::vector<std::string>& likely, std::vector<std::string>& later) {
    auto add = [](std::vector<std::string>& v, const std::string& s) {
        if (std::find(v.begin(), v.end(), s) == v.end()) v.push_back(s);
    };
    const Global* g = Global::instance;
    n.forEachBinding([&](const char*, const eng::Binding& b) {
        std::string text = b.target();
        std::size_t at = text.find(".Goto");
        if (at == std::string::npos) return;
        std::string to = text.substr(at + 5);
        bool after = g && g->s1button_ok;
        add(after ? later : likely, to);
        add(after ? likely : later, to + "_after");
        if (to == "scene1") add(g && !g->dooranima && g->water_move ? likely : later, "door_animation");
    });
    for (auto& c : n.children) gotoTargets(c, likely, later);
}

}  // namespace

std::vector<std::string> Move::nextStages(const std::string& stage) {
    std::vector<std::string> out, later;
    if (!save::isStageName(stage)) return out;
    auto t = eng::engine().loadTemplate("GameScenes/" + stage);
    if (t) gotoTargets(t->root, out, later);
    auto code = kMovesInCode.find(stage);
    if (code != kMovesInCode.end()) out.insert(out.end(), code->second.begin(), code->second.end());
    out.insert(out.end(), later.begin(), later.end());
    std::vector<std::string> unique;
    for (auto& s : out)
        if (s != stage && std::find(unique.begin(), unique.end(), s) == unique.end()) unique.push_back(s);
    return unique;
}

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

void MoveMethod::go(const std::string& stage) {
    if (move) move->OnMove(stage);
}

// Once item 5 is used, the walks around the shed mark the water as moved.
void MoveMethod::waterStep() {
    if (Global::instance->used(5)) Global::instance->water_move = true;
}

void MoveMethod::Gotoscene1() {
    auto& g = *Global::instance;
    AudioManager::instance->StopSE();
    go(!g.dooranima && g.water_move ? "door_animation" : "scene1");
}

void MoveMethod::Gotoscene1_button() {
    if (!Global::instance->s1button_ok) go("scene1_button");
}

void MoveMethod::Gotoscene2() {
    waterStep();
    go(Global::instance->s1button_ok ? "scene2_after" : "scene2");
}

void MoveMethod::Gotoscene3() {
    waterStep();
    go("scene3");
}

void MoveMethod::Gotoscene4() {
    waterStep();
    go("scene4");
}

void MoveMethod::Gotoscene4_soil() {
    if (Global::instance->notFound(3)) go("scene4_soil");
}

void MoveMethod::Gotoscene4_box() {
    if (Global::instance->notFound(1)) go("scene4_box");
}

void MoveMethod::Gotoscene4_wall() {
    if (Global::instance->notFound(0)) go("scene4_wall");
}

void MoveMethod::Gotoscene5() { go("scene5"); }

void MoveMethod::Gotoroom1() {
    if (Global::instance->flower_bloomed) go("room1");
}

void MoveMethod::Gotoroom1_picture() {
    auto& g = *Global::instance;
    if (g.notFound(7) || !g.cb1num_ok) go("room1_picture");
}

void MoveMethod::Gotoroom2() { go("room2"); }
void MoveMethod::Gotoroom2_capboard() { go("room2_capboard"); }
void MoveMethod::Gotoroom2_cb1() { go("room2_cb1"); }
void MoveMethod::Gotoroom3() { go("room3"); }
void MoveMethod::Gotoroom3_kitchen() { go("room3_kitchen"); }

void MoveMethod::Gotoroom3_box() {
    if (Global::instance->notFound(10)) go("room3_box");
}

void MoveMethod::Gotoroom4() { go("room4"); }
void MoveMethod::Gotoroom4_entrance() { go("room4_entrance"); }
void MoveMethod::Gotoroom4_flowerwall() { go("room4_flowerwall"); }

void MoveMethod::Gotoroom5() {
    if (Global::instance->used(27)) go("room5");
}

void MoveMethod::Gotoroom5_yellowbox() {
    auto& g = *Global::instance;
    if (g.notFound(18) || g.notFound(19)) go("room5_yellowbox");
}

void MoveMethod::Gotoroom5_bluebox() {
    auto& g = *Global::instance;
    if (g.used(21) && (g.notFound(22) || !g.open_ent)) go("room5_bluebox");
}

void MoveMethod::Gotoroom5_animal() {
    auto& g = *Global::instance;
    // Refuses only once nothing is left inside: both boxes open and item 24 taken
    // (otherwise a player who left item 24 behind could never get it).
    if (!(g.open_bluebox && g.open_animalbox && g.found(24))) go("room5_animal");
}

void MoveMethod::Gotoroom5_animalbox() {
    if (Global::instance->notFound(24)) go("room5_animalbox");
}

void MoveMethod::Gotoroom6() { go("room6"); }

void MoveMethod::Gotoroom6_wall() {
    auto& g = *Global::instance;
    // Stays open while the wall still holds item 20 or the spot for item 22.
    if (!g.animalanima || g.notFound(20) || !g.used(22)) go("room6_wall");
}

void MoveMethod::Gotogarden1() {
    auto& g = *Global::instance;
    if (g.wallanima) go(g.s1button_ok ? "garden1_after" : "garden1");
}

void MoveMethod::Gotogarden2() { go(Global::instance->s1button_ok ? "garden2_after" : "garden2"); }

ENG_REGISTER(MoveMethod, c) {
    c.handler("Gotoscene1", &MoveMethod::Gotoscene1);
    c.handler("Gotoscene1_button", &MoveMethod::Gotoscene1_button);
    c.handler("Gotoscene2", &MoveMethod::Gotoscene2);
    c.handler("Gotoscene3", &MoveMethod::Gotoscene3);
    c.handler("Gotoscene4", &MoveMethod::Gotoscene4);
    c.handler("Gotoscene4_soil", &MoveMethod::Gotoscene4_soil);
    c.handler("Gotoscene4_box", &MoveMethod::Gotoscene4_box);
    c.handler("Gotoscene4_wall", &MoveMethod::Gotoscene4_wall);
    c.handler("Gotoscene5", &MoveMethod::Gotoscene5);
    c.handler("Gotoroom1", &MoveMethod::Gotoroom1);
    c.handler("Gotoroom1_picture", &MoveMethod::Gotoroom1_picture);
    c.handler("Gotoroom2", &MoveMethod::Gotoroom2);
    c.handler("Gotoroom2_capboard", &MoveMethod::Gotoroom2_capboard);
    c.handler("Gotoroom2_cb1", &MoveMethod::Gotoroom2_cb1);
    c.handler("Gotoroom3", &MoveMethod::Gotoroom3);
    c.handler("Gotoroom3_kitchen", &MoveMethod::Gotoroom3_kitchen);
    c.handler("Gotoroom3_box", &MoveMethod::Gotoroom3_box);
    c.handler("Gotoroom4", &MoveMethod::Gotoroom4);
    c.handler("Gotoroom4_entrance", &MoveMethod::Gotoroom4_entrance);
    c.handler("Gotoroom4_flowerwall", &MoveMethod::Gotoroom4_flowerwall);
    c.handler("Gotoroom5", &MoveMethod::Gotoroom5);
    c.handler("Gotoroom5_yellowbox", &MoveMethod::Gotoroom5_yellowbox);
    c.handler("Gotoroom5_bluebox", &MoveMethod::Gotoroom5_bluebox);
    c.handler("Gotoroom5_animal", &MoveMethod::Gotoroom5_animal);
    c.handler("Gotoroom5_animalbox", &MoveMethod::Gotoroom5_animalbox);
    c.handler("Gotoroom6", &MoveMethod::Gotoroom6);
    c.handler("Gotoroom6_wall", &MoveMethod::Gotoroom6_wall);
    c.handler("Gotogarden1", &MoveMethod::Gotogarden1);
    c.handler("Gotogarden2", &MoveMethod::Gotogarden2);
}
