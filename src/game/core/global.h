// Global: the one long-lived game state, and the save-store format.
//
// Every part of the game reads and writes its fields directly through
// Global::instance. The state is loaded from the store once, at creation (and again
// by SaveDataDelete), and written back whole at every save point (OnSave).
#pragma once
#include <string>
#include <vector>

#include "engine/object.h"

// An item's place in the game: not found yet, found (in a slot), used up.
enum class ItemStatus { None, Got, Used };

class Global : public eng::Component {
public:
    static Global* instance;

    bool jpn = false;
    std::vector<int> num_answer;  // lever digits of "room2_cb1"; never saved
    std::string presentScene;
    std::vector<ItemStatus> status;  // by item number
    std::vector<int> positions;       // item number in each slot, -1 when empty
    int totalItems = 30;

    // Progress flags, in declaration order; each is saved under its own name.
    bool wallbutton_ok = false;
    bool from_s5 = false;
    bool open_s4box = false;
    bool open_s4soil = false;
    bool water_move = false;
    bool dooranima = false;
    bool flower_bloomed = false;
    bool room1picture_ok = false;
    bool cb3button_ok = false;
    bool cb1num_ok = false;
    bool open_room3box = false;
    bool open_freezer = false;
    bool open_ybox = false;
    bool open_room6wall = false;
    bool open_bluebox = false;
    bool open_ent = false;
    bool open_animalbox = false;
    bool animalanima = false;
    bool from_animalanima = false;
    bool wallanima = false;
    bool s1button_ok = false;

    struct Flag {
        const char* name;
        bool Global::*field;
    };
    // The 21 flags in declaration order (save order).
    static const std::vector<Flag>& flags();
    bool* flag(const std::string& name);

    // Item conditions read from the status table.
    bool found(int item) const;     // got or used
    bool used(int item) const;
    bool notFound(int item) const;

    void OnSave();
    void OnLoad();
    void SaveDataDelete();

    void onCreate() override;
    void onFrame() override;
    ~Global() override;

    static constexpr int kSlots = 10;
};

// Store reads that log and fall back to the default when a key holds a value the
// format does not allow (another type, an unknown status, a slot number out of range).
namespace save {
// The store spells a status "", "got" or "used".
const char* statusName(ItemStatus s);
bool parseStatus(const std::string& name, ItemStatus* out);  // false for any other string
std::vector<std::string> statusNames(const std::vector<ItemStatus>& table);
ItemStatus readStatus(const std::string& key);
// Writes the status and slot tables, "status<N>" and "positions<K>".
void writeTables(const Global& g);
int readSlot(const std::string& key);
std::string readStageName(const std::string& key, const std::string& def);
bool isStageName(const std::string& name);
// A stage the game can be in and reopen: one the table of moves knows, not "ending".
bool isPlayableStage(const std::string& name);
}  // namespace save
