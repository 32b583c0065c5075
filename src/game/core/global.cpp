#include "game/core/global.h"

#include <cctype>
#include <climits>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "game/core/singleton.h"
#include "game/sound/audio_manager.h"

Global* Global::instance = nullptr;

const std::vector<Global::Flag>& Global::flags() {
    static const std::vector<Flag> list = {
        {"wallbutton_ok", &Global::wallbutton_ok},     {"from_s5", &Global::from_s5},
        {"open_s4box", &Global::open_s4box},           {"open_s4soil", &Global::open_s4soil},
        {"water_move", &Global::water_move},           {"dooranima", &Global::dooranima},
        {"flower_bloomed", &Global::flower_bloomed},   {"room1picture_ok", &Global::room1picture_ok},
        {"cb3button_ok", &Global::cb3button_ok},       {"cb1num_ok", &Global::cb1num_ok},
        {"open_room3box", &Global::open_room3box},     {"open_freezer", &Global::open_freezer},
        {"open_ybox", &Global::open_ybox},             {"open_room6wall", &Global::open_room6wall},
        {"open_bluebox", &Global::open_bluebox},       {"open_ent", &Global::open_ent},
        {"open_animalbox", &Global::open_animalbox},   {"animalanima", &Global::animalanima},
        {"from_animalanima", &Global::from_animalanima}, {"wallanima", &Global::wallanima},
        {"s1button_ok", &Global::s1button_ok},
    };
    return list;
}

bool* Global::flag(const std::string& name) {
    for (auto& f : flags())
        if (name == f.name) return &(this->*f.field);
    return nullptr;
}

bool Global::found(int item) const {
    return item >= 0 && item < int(status.size()) && !status[item].empty();
}
bool Global::used(int item) const { return item >= 0 && item < int(status.size()) && status[item] == "used"; }
bool Global::notFound(int item) const { return !found(item); }

// ---- store format ----------------------------------------------------------------

namespace save {

namespace {
// A value that no valid entry can hold, to tell "absent" from "another type".
const std::string kNoString = std::string("\x01", 1);
}

std::string readStatus(const std::string& key) {
    auto& store = eng::engine().store();
    if (!store.hasKey(key)) return "";
    std::string v = store.getString(key, kNoString);
    if (v == "" || v == "got" || v == "used") return v;
    eng::log().error("save data: " + key + " holds a value that is not a status; using \"\"");
    return "";
}

int readSlot(const std::string& key) {
    auto& store = eng::engine().store();
    if (!store.hasKey(key)) return -1;
    int v = store.getInt(key, INT_MIN);
    if (v >= -1 && v <= 29) return v;
    eng::log().error("save data: " + key + " holds a value that is not a slot entry; using -1");
    return -1;
}

bool isStageName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

std::string readStageName(const std::string& key, const std::string& def) {
    auto& store = eng::engine().store();
    if (!store.hasKey(key)) return def;
    std::string v = store.getString(key, kNoString);
    // A stage name is a plain file name: it must not lead the template loader elsewhere.
    if (v.empty() || isStageName(v)) return v;
    eng::log().error("save data: " + key + " holds a value that is not a stage name; using \"" + def + "\"");
    return def;
}

}  // namespace save

// ---- lifecycle -------------------------------------------------------------------

void Global::onCreate() {
    if (!becomeSingleton(instance, this)) return;
    num_answer.assign(4, 0);
    totalItems = 30;
    status.assign(totalItems, "");
    positions.assign(kSlots, -1);
    jpn = eng::engine().platform().systemLanguage() == "ja";
    OnLoad();
    eng::engine().setVsync(false);
    eng::engine().setTargetFrameRate(30);
}

Global::~Global() {
    if (instance == this) instance = nullptr;
}

void Global::OnLoad() {
    auto& store = eng::engine().store();
    for (int n = 0; n < totalItems; ++n) status[n] = save::readStatus("status" + std::to_string(n));
    for (int k = 0; k < kSlots; ++k) positions[k] = save::readSlot("positions" + std::to_string(k));
    presentScene = save::readStageName("presentScene", "scene1");
    if (presentScene.empty()) presentScene = "scene1";
    for (auto& f : flags()) this->*f.field = store.getInt(f.name, 0) != 0;
}

void Global::OnSave() {
    auto& store = eng::engine().store();
    for (int n = 0; n < totalItems; ++n) store.setString("status" + std::to_string(n), status[n]);
    for (int k = 0; k < kSlots; ++k) store.setInt("positions" + std::to_string(k), positions[k]);
    store.setString("presentScene", presentScene);
    // Without a sound player there are no switches to write; the stored ones stay.
    if (AudioManager* audio = AudioManager::instance) {
        store.setInt("se", audio->se ? 1 : 0);
        store.setInt("bgm", audio->bgm ? 1 : 0);
    }
    for (auto& f : flags()) store.setInt(f.name, this->*f.field ? 1 : 0);
    store.markDirty();
}

void Global::SaveDataDelete() {
    // Committed at the end of this frame, with whatever else the action changed.
    eng::engine().store().eraseAll();
    eng::engine().store().markDirty();
    eng::log().info("保存データ消去");
    OnLoad();
}

void Global::onFrame() {
    if (eng::engine().keyHeld("LeftShift") && eng::engine().keyPressed("C")) SaveDataDelete();
}

ENG_REGISTER(Global, c) {
    c.handler("OnSave", &Global::OnSave);
    c.handler("OnLoad", &Global::OnLoad);
    c.handler("SaveDataDelete", &Global::SaveDataDelete);
}
