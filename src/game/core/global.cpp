/*
 * Holds the game's progress in one object and converts it to and from the key-value store.
 * onCreate claims the shared instance, sizes the tables, then calls OnLoad, which fills them by
 * index; OnSave writes them back and marks the store dirty. Table entries and the stage name are
 * read through the save helpers, which log an unacceptable value and use a default, so damaged
 * data cannot put an out-of-range item number in a slot. SaveDataDelete empties the store and
 * reuses OnLoad to reset the running state.
 */
#include "game/core/global.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "game/core/keys.h"
#include "game/core/move.h"
#include "game/core/singleton.h"
#include "game/sound/audio_manager.h"

Global* Global::instance = nullptr;

// OnLoad, OnSave and flag() all walk this list, so a new bool member is neither saved nor found by
// name until it has an entry. The string is also the store key: changing it abandons the value
// saved before.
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

// Out-of-range numbers are accepted and count as not found, so the -1 of an empty slot gives found
// false and notFound true.
bool Global::found(int item) const {
    return item >= 0 && item < int(status.size()) && status[item] != ItemStatus::None;
}
bool Global::used(int item) const {
    return item >= 0 && item < int(status.size()) && status[item] == ItemStatus::Used;
}
bool Global::notFound(int item) const { return !found(item); }

// ---- store format ----------------------------------------------------------------

namespace save {

namespace {
// A value that no valid entry can hold, to tell "absent" from "another type".
const std::string kNoString = std::string("\x01", 1);
}

const char* statusName(ItemStatus s) {
    switch (s) {
        case ItemStatus::None: return "";
        case ItemStatus::Got: return "got";
        case ItemStatus::Used: return "used";
    }
    return "";
}

// Compares against statusName, so reading and writing share one spelling. On false, *out keeps its
// old value.
bool parseStatus(const std::string& name, ItemStatus* out) {
    for (ItemStatus s : {ItemStatus::None, ItemStatus::Got, ItemStatus::Used})
        if (name == statusName(s)) {
            *out = s;
            return true;
        }
    return false;
}

std::vector<std::string> statusNames(const std::vector<ItemStatus>& table) {
    std::vector<std::string> names;
    for (ItemStatus s : table) names.push_back(statusName(s));
    return names;
}

ItemStatus readStatus(const std::string& key) {
    auto& store = eng::engine().store();
    if (!store.hasKey(key)) return ItemStatus::None;
    ItemStatus s = ItemStatus::None;
    if (parseStatus(store.getString(key, kNoString), &s)) return s;
    eng::log().error("save data: " + key + " holds a value that is not a status; using \"\"");
    return ItemStatus::None;
}

// Needs both tables at full size, as onCreate leaves them. Empty slots are written as -1 too,
// which overwrites the item number an emptied slot had in the store.
void writeTables(const Global& g) {
    auto& store = eng::engine().store();
    for (int n = 0; n < g.totalItems; ++n) store.setString("status" + std::to_string(n), statusName(g.status[n]));
    for (int k = 0; k < Global::kSlots; ++k) store.setInt("positions" + std::to_string(k), g.positions[k]);
}

int readSlot(const std::string& key) {
    auto& store = eng::engine().store();
    if (!store.hasKey(key)) return -1;
    int v = store.getInt(key, INT_MIN);
    // INT_MIN fails this range, so the fallback is reported like a bad number. 29 is the highest
    // item number with totalItems at 30; if the item count grows, this bound must grow too, or
    // slots holding the new items load as empty.
    if (v >= -1 && v <= 29) return v;
    eng::log().error("save data: " + key + " holds a value that is not a slot entry; using -1");
    return -1;
}

bool isStageName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    // The cast matters because isalnum is undefined for negative values other than EOF, and a
    // plain char can be negative for non-ASCII bytes.
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

bool isPlayableStage(const std::string& name) {
    static const std::vector<std::string> stages = stagesOfMoves();
    return name != "ending" && std::find(stages.begin(), stages.end(), name) != stages.end();
}

std::string readStageName(const std::string& key, const std::string& def) {
    auto& store = eng::engine().store();
    if (!store.hasKey(key)) return def;
    std::string v = store.getString(key, kNoString);
    // Only a stage one can play in: a plain file name that leads the template loader
    // nowhere else, and not a scene ("Title") or a stage that is never current
    // ("ending"), which would open a view with no way out.
    if (v.empty() || (isStageName(v) && isPlayableStage(v))) return v;
    eng::log().error("save data: " + key + " holds a value that is not a stage to play in; using \"" + def + "\"");
    return def;
}

}  // namespace save

// ---- lifecycle -------------------------------------------------------------------

void Global::onCreate() {
    if (!becomeSingleton(instance, this)) return;
    num_answer.assign(4, 0);
    totalItems = 30;
    status.assign(totalItems, ItemStatus::None);
    positions.assign(kSlots, -1);
    jpn = eng::engine().platform().systemLanguage() == "ja";
    OnLoad();
    eng::engine().setVsync(false);
    eng::engine().setTargetFrameRate(30);
}

Global::~Global() {
    // The test keeps a rejected duplicate from clearing the pointer to the live object when it is
    // destroyed.
    if (instance == this) instance = nullptr;
}

void Global::OnLoad() {
    auto& store = eng::engine().store();
    for (int n = 0; n < totalItems; ++n) status[n] = save::readStatus("status" + std::to_string(n));
    for (int k = 0; k < kSlots; ++k) positions[k] = save::readSlot("positions" + std::to_string(k));
    presentScene = save::readStageName("presentScene", "scene1");
    // readStageName lets a stored empty name through, so its default covers only absent or bad
    // entries; this line covers the empty one.
    if (presentScene.empty()) presentScene = "scene1";
    for (auto& f : flags()) this->*f.field = store.getInt(f.name, 0) != 0;
}

void Global::OnSave() {
    auto& store = eng::engine().store();
    save::writeTables(*this);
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
    // With its keys gone, the store yields defaults: no items, slots at -1, "scene1", flags false.
    // num_answer and jpn are not touched by OnLoad and keep their values.
    OnLoad();
}

void Global::onFrame() {
    game::readKeys();
}

ENG_REGISTER(Global, c) {
    c.handler("OnSave", &Global::OnSave);
    c.handler("OnLoad", &Global::OnLoad);
    c.handler("SaveDataDelete", &Global::SaveDataDelete);
}
