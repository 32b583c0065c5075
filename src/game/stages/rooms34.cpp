// The third and fourth rooms of the house and their close-ups: the bear's room with
// the clock-hand box, the kitchen with the freezer keypad and the woman, the rabbit's
// room, the entrance panel and the flower wall that opens onto the garden.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/registry.h"
#include "engine/ui.h"
#include "game/stages/stage_kit.h"

using eng::hide;
using eng::ObjRef;
using eng::remove;
using eng::setShown;
using eng::show;

namespace {

// What the stages' own buttons can enter. The clock in the cabinet of room 2 shows
// the hands minute, hour, second, hour, second; the wall of the blue box shows the
// entrance symbols a, b, c, d, b, a, d. (The freezer code is the kitchen template's.)
constexpr const char* kBoxAnswer = "mhshs";
const std::string kEntranceAnswer = "abcdbad";


// The characters of a label's text, UTF-8 sequences kept whole.
std::vector<std::string> characters(const std::string& s) {
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        if (i + n > s.size()) n = s.size() - i;
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace

// ---- room3: the bear's room ----------------------------------------------------------

class Room3Manager : public StageController {
public:
    ObjRef bear, up_shelf, up_bear, honey1, honey2, item8_small, Item8;
    eng::Picture bear_fed;  // the bear in the room once it has the honey, beaming as close up

    void onFirstFrame() override {
        hide(up_shelf);
        hide(up_bear);
        bool fed = g().used(items::Honey);
        setShown(honey1, fed);
        setShown(honey2, fed);
        setShown(item8_small, fed);
        setLookIf(fed, bear, bear_fed);
        if (g().found(items::YellowFlower)) {
            remove(Item8);
            remove(item8_small);
            remove(bear);
        } else {
            show(bear);
        }
        lookUpItem();
    }

    void Onclick_bear() { show(up_bear); }
    void Close_upbear() { hide(up_bear); }
    void Shelfbutton() { show(up_shelf); }
    void Close_upshelf() { hide(up_shelf); }
    // The bear's flower in the room shows from the next visit on.
    void Useitem7() {
        if (!selected(items::Honey)) return;
        se(Sfx::Success);
        show(honey1);
        show(honey2);
        setLook(bear, bear_fed);
        useUp(items::Honey);
    }
    void OnGetItem8() { getItem(items::YellowFlower, Item8, {item8_small}); }
};

ENG_REGISTER(Room3Manager, c) {
    c.field("bear", &Room3Manager::bear);
    c.field("up_shelf", &Room3Manager::up_shelf);
    c.field("up_bear", &Room3Manager::up_bear);
    c.field("honey1", &Room3Manager::honey1);
    c.field("honey2", &Room3Manager::honey2);
    c.field("item8_small", &Room3Manager::item8_small);
    c.field("Item8", &Room3Manager::Item8);
    c.field("bear_fed", &Room3Manager::bear_fed);
    c.handler("Onclick_bear", &Room3Manager::Onclick_bear);
    c.handler("Close_upbear", &Room3Manager::Close_upbear);
    c.handler("Shelfbutton", &Room3Manager::Shelfbutton);
    c.handler("Close_upshelf", &Room3Manager::Close_upshelf);
    c.handler("Useitem7", &Room3Manager::Useitem7);
    c.handler("OnGetItem8", &Room3Manager::OnGetItem8);
}

// ---- room3_box: the box with the clock-hand buttons ----------------------------------

class Room3_boxManager : public StageController {
public:
    ObjRef closelid, openlid, Item10;
    eng::CompRef<EntryStrip> strip;  // the hands pressed so far, on the box's front
    std::string box_answer;
    bool lid_close = true;
    eng::Picture unlocked_lid;

    void onFirstFrame() override {
        lock.restore();
        removeIf(g().found(items::Cheese), Item10);
        lookUpItem();
        lookUpMove();
    }

    // Once the box is solved a press opens the lid instead of counting. Returns
    // whether the press went into the buffer.
    bool press(const std::string& hand) {
        if (lock.isSolved()) {
            se(Sfx::Click);
            lock.lid.openSilently();
            return false;
        }
        return lock.press(hand);
    }
    void Onclick_s() {
        if (!press("s")) return;
        if (!lock.holds()) return;
        lock.solve();
    }
    void Onclick_closelid() { lock.tapClosed(); }
    void Onclick_openlid() { lock.lid.shut(); }
    void OnGetItem10() { getItem(items::Cheese, Item10); }
    void Gotoroom3() { backOrShut(lock.lid, move, "room3"); }

private:
    AnswerLock lock{{&closelid, &openlid, &lid_close}, &box_answer, &strip, &unlocked_lid, &Global::open_room3box,
                    kBoxAnswer};
};

ENG_REGISTER(Room3_boxManager, c) {
    c.field("closelid", &Room3_boxManager::closelid);
    c.field("openlid", &Room3_boxManager::openlid);
    c.field("Item10", &Room3_boxManager::Item10);
    c.field("strip", &Room3_boxManager::strip);
    c.field("box_answer", &Room3_boxManager::box_answer);
    c.field("lid_close", &Room3_boxManager::lid_close);
    c.field("unlocked_lid", &Room3_boxManager::unlocked_lid);
    // Every hand but the second hand only enters itself.
    registerKeys(c, &Room3_boxManager::press, {{"Onclick_m", "m"}, {"Onclick_h", "h"}});
    c.handler("Onclick_s", &Room3_boxManager::Onclick_s);
    c.handler("Onclick_closelid", &Room3_boxManager::Onclick_closelid);
    c.handler("Onclick_openlid", &Room3_boxManager::Onclick_openlid);
    c.handler("OnGetItem10", &Room3_boxManager::OnGetItem10);
    c.handler("Gotoroom3", &Room3_boxManager::Gotoroom3);
}

// ---- room3_kitchen: the freezer keypad and the woman ---------------------------------

class Room3_kitchinManager : public StageController {
public:
    eng::CompRef<eng::Text> numText;
    // A hidden label the size of the display holding what it reads once the code is
    // right: a word that says "unlocked" in the launch's language, never "reset".
    eng::CompRef<eng::Text> openedText;
    eng::CompRef<ShakeCue> cue;  // the display shakes off a wrong code
    std::string answer;
    ObjRef up_freezer, closedoor, opendoor, openbutton, Item13, woman;
    bool door_close = true;

    // The placeholder the template writes into the display is the empty display, and
    // its length is the length of the code.
    void onCreate() override {
        num_counter = 0;
        default_string = display();
        if (auto* t = openedText.get()) opened = t->text;
        if (opened.empty() || opened == default_string) opened = "OPEN";
    }

    void onFirstFrame() override {
        hide(up_freezer);
        door().restoreClosed();
        setShown(openbutton, g().open_freezer);
        // A later visit shows the placeholder again; the fridge's own light says it is open.
        removeOrShow(g().used(items::Juice), woman);
        removeIf(g().found(items::Fish), Item13);
        lookUpItem();
        lookUpMove();
    }

    void Freezerbutton() {
        if (g().notFound(items::Fish)) show(up_freezer);
    }
    void Close_upfreezer() { closeViewOrShut(up_freezer, door()); }

    void numBtn(const std::string& num) {
        if (g().open_freezer) return;
        se(Sfx::Click);
        std::string shown = display();
        if (shown == opened) return;
        std::vector<std::string> parts = characters(shown);
        if (num_counter >= int(parts.size())) return;
        eng::log().info(shown);
        for (auto& ch : parts) eng::log().info(ch);
        parts[num_counter] = num;
        std::string joined;
        for (auto& ch : parts) joined += ch;
        setDisplay(joined);
        ++num_counter;
    }
    void btnC() {
        if (display() == opened) return;
        reset();
    }
    void btnE() {
        if (display() == opened) return;
        if (display() != answer) {
            reset();
            wrongCue(cue);
            return;
        }
        setDisplay(opened);
        se(Sfx::Success);
        hide(closedoor);
        show(opendoor);
        show(openbutton);
        door_close = false;
        g().open_freezer = true;
        g().OnSave();
    }

    void Onclick_closedoor() {
        if (g().open_freezer) door().openUp();
    }
    void Onclick_opendoor() {
        if (g().open_freezer) door().shut();
    }
    void OnGetItem13() { getItem(items::Fish, Item13); }

    // The woman reacts to every tap: the juice she wants, or a shake of the head.
    // The move comes first; the juice is spent against this view before it goes.
    void Useitem27() {
        if (selected(items::Juice)) {
            se(Sfx::Success);
            moveTo("wo2_animation");
            useUp(items::Juice);
        } else {
            moveTo("wo_animation");
        }
    }

private:
    int num_counter = 0;
    std::string default_string;
    std::string opened;  // the display once the code is right

    LidPair door() { return {&closedoor, &opendoor, &door_close, Sfx::Click, Swing::Right}; }
    std::string display() const {
        auto* t = numText.get();
        return t ? t->text : std::string();
    }
    void setDisplay(const std::string& s) {
        if (auto* t = numText.get()) t->setText(s);
    }
    void reset() {
        setDisplay(default_string);
        num_counter = 0;
    }
};

ENG_REGISTER(Room3_kitchinManager, c) {
    c.field("numText", &Room3_kitchinManager::numText);
    c.field("openedText", &Room3_kitchinManager::openedText);
    c.field("cue", &Room3_kitchinManager::cue);
    c.field("answer", &Room3_kitchinManager::answer);
    c.field("up_freezer", &Room3_kitchinManager::up_freezer);
    c.field("closedoor", &Room3_kitchinManager::closedoor);
    c.field("opendoor", &Room3_kitchinManager::opendoor);
    c.field("openbutton", &Room3_kitchinManager::openbutton);
    c.field("Item13", &Room3_kitchinManager::Item13);
    c.field("woman", &Room3_kitchinManager::woman);
    c.field("door_close", &Room3_kitchinManager::door_close);
    c.handler("Freezerbutton", &Room3_kitchinManager::Freezerbutton);
    c.handler("Close_upfreezer", &Room3_kitchinManager::Close_upfreezer);
    c.handler("numBtn", &Room3_kitchinManager::numBtn);
    c.handler("btnC", &Room3_kitchinManager::btnC);
    c.handler("btnE", &Room3_kitchinManager::btnE);
    c.handler("Onclick_closedoor", &Room3_kitchinManager::Onclick_closedoor);
    c.handler("Onclick_opendoor", &Room3_kitchinManager::Onclick_opendoor);
    c.handler("OnGetItem13", &Room3_kitchinManager::OnGetItem13);
    c.handler("Useitem27", &Room3_kitchinManager::Useitem27);
}

// ---- room4: the rabbit's room --------------------------------------------------------

class Room4Manager : public StageController {
public:
    ObjRef rabit1, rabit2, rabit3, up_rabit, opener, flowerwall, Item12, Item17;
    // Seen from this room: the door to room 5 once the woman has had her juice, and the
    // flowers already set in the wall.
    ObjRef way_open, fw_y, fw_b, fw_g, fw_p;
    eng::Picture rabit1_fed;  // the rabbit in the room once it has the carrot

    void onFirstFrame() override {
        hide(up_rabit);
        setShown(way_open, g().used(items::Juice));
        setShown(fw_y, g().used(items::YellowFlower));
        setShown(fw_b, g().used(items::BlueFlower));
        setShown(fw_g, g().used(items::GreenFlower));
        setShown(fw_p, g().used(items::PinkFlower));
        bool fed = g().used(items::Carrot);
        setLookIf(fed, rabit1, rabit1_fed);
        if (fed) {
            remove(rabit2);
            show(rabit3);
        } else {
            show(rabit2);
            hide(rabit3);
        }
        showIf(fed, opener);
        removeOrShow(g().wallanima, flowerwall);
        removeIf(g().found(items::BottleOpener), opener);
        if (g().found(items::KeyBow)) {
            remove(Item12);
            remove(rabit1);
            remove(rabit3);
        }
        removeIf(g().found(items::BottleOpener), Item17);
        lookUpItem();
    }

    // The opener in the room goes as soon as it is in the bag, whichever way it got there.
    void onFrame() override { removeIf(g().found(items::BottleOpener), opener); }

    void Rabitbutton() {
        if (g().notFound(items::BottleOpener)) show(up_rabit);
    }
    void Close_uprabit() { hide(up_rabit); }
    // The opener in the room shows from the next visit on.
    void Useitem26() {
        if (!selected(items::Carrot)) return;
        se(Sfx::Success);
        remove(rabit2);
        show(rabit3);
        setLook(rabit1, rabit1_fed);
        useUp(items::Carrot);
    }
    void OnGetItem12() { getItem(items::KeyBow, Item12); }
    void OnGetItem17() { getItem(items::BottleOpener, Item17); }
};

ENG_REGISTER(Room4Manager, c) {
    c.field("rabit1", &Room4Manager::rabit1);
    c.field("rabit2", &Room4Manager::rabit2);
    c.field("rabit3", &Room4Manager::rabit3);
    c.field("up_rabit", &Room4Manager::up_rabit);
    c.field("opener", &Room4Manager::opener);
    c.field("flowerwall", &Room4Manager::flowerwall);
    c.field("Item12", &Room4Manager::Item12);
    c.field("Item17", &Room4Manager::Item17);
    c.field("way_open", &Room4Manager::way_open);
    c.field("fw_y", &Room4Manager::fw_y);
    c.field("fw_b", &Room4Manager::fw_b);
    c.field("fw_g", &Room4Manager::fw_g);
    c.field("fw_p", &Room4Manager::fw_p);
    c.field("rabit1_fed", &Room4Manager::rabit1_fed);
    c.handler("Rabitbutton", &Room4Manager::Rabitbutton);
    c.handler("Close_uprabit", &Room4Manager::Close_uprabit);
    c.handler("Useitem26", &Room4Manager::Useitem26);
    c.handler("OnGetItem12", &Room4Manager::OnGetItem12);
    c.handler("OnGetItem17", &Room4Manager::OnGetItem17);
}

// ---- room4_entrance: the symbol panel by the front door ------------------------------

class Room4_entranceManager : public StageController {
public:
    ObjRef up_button, openwall, openwall_s, Item23;
    eng::CompRef<EntryStrip> strip;  // the symbols pressed so far, across the wall
    std::string ent_answer;

    void onFirstFrame() override {
        hide(up_button);
        if (auto* s = strip.get()) s->setAnswer(kEntranceAnswer);
        setShown(openwall, g().open_ent);
        setShown(openwall_s, g().open_ent);
        removeIf(g().found(items::RedGem), Item23);
        lookUpItem();
    }

    void Button_up() {
        if (g().notFound(items::RedGem)) show(up_button);
    }
    void Close_upbutton() { hide(up_button); }
    // An open wall takes no more presses.
    bool press(const std::string& symbol) { return pressUnless(g().open_ent, ent_answer, symbol, strip); }
    void Onclick_d() {
        if (!press("d")) return;
        if (!holdsAnswer(ent_answer, kEntranceAnswer)) return;
        se(Sfx::Success);
        if (auto* s = strip.get()) s->clear();  // the niche opens where the row was
        show(openwall);
        show(openwall_s);
        g().open_ent = true;
        g().OnSave();
    }
    void OnGetItem23() { getItem(items::RedGem, Item23); }
};

ENG_REGISTER(Room4_entranceManager, c) {
    c.field("up_button", &Room4_entranceManager::up_button);
    c.field("openwall", &Room4_entranceManager::openwall);
    c.field("openwall_s", &Room4_entranceManager::openwall_s);
    c.field("Item23", &Room4_entranceManager::Item23);
    c.field("strip", &Room4_entranceManager::strip);
    c.field("ent_answer", &Room4_entranceManager::ent_answer);
    c.handler("Button_up", &Room4_entranceManager::Button_up);
    c.handler("Close_upbutton", &Room4_entranceManager::Close_upbutton);
    // Every symbol but d only enters itself.
    registerKeys(c, &Room4_entranceManager::press, {{"Onclick_a", "a"}, {"Onclick_b", "b"}, {"Onclick_c", "c"}});
    c.handler("Onclick_d", &Room4_entranceManager::Onclick_d);
    c.handler("OnGetItem23", &Room4_entranceManager::OnGetItem23);
}

// ---- room4_flowerwall: the four flowers that open the wall ---------------------------

class Room4_flowerwallManager : public StageController {
public:
    ObjRef wall, up_box, y, b, g, p;

    void onFirstFrame() override {
        hide(up_box);
        for (const Spot& s : spots()) setShown(*s.marker, state().used(s.item));
        removeOrShow(state().wallanima, wall);
        lookUpItem();
        lookUpMove();
    }

    void Boxbutton() { show(up_box); }
    void Close_upbox() { hide(up_box); }

    // Any of the four flowers, in any order and over any number of visits; the one
    // that completes the set opens the wall.
    void Useitem() {
        const std::vector<Spot> all = spots();
        auto placed = std::find_if(all.begin(), all.end(), [&](const Spot& s) { return selected(s.item); });
        if (placed == all.end()) return;
        int n = placed->item;
        se(Sfx::Click);
        show(*placed->marker);
        useUp(n);
        for (const Spot& s : all)
            if (s.item != n && !state().used(s.item)) return;
        se(Sfx::Success);
        moveTo("wall_animation");
    }

private:
    struct Spot {
        int item;
        ObjRef* marker;
    };
    // Ascending item numbers: the order the completion test reads them in.
    std::vector<Spot> spots() { return {{8, &y}, {9, &b}, {20, &g}, {24, &p}}; }
    // The marker field `g` hides the kit's accessor of the same name.
    static Global& state() { return StageController::g(); }
};

ENG_REGISTER(Room4_flowerwallManager, c) {
    c.field("wall", &Room4_flowerwallManager::wall);
    c.field("up_box", &Room4_flowerwallManager::up_box);
    c.field("y", &Room4_flowerwallManager::y);
    c.field("b", &Room4_flowerwallManager::b);
    c.field("g", &Room4_flowerwallManager::g);
    c.field("p", &Room4_flowerwallManager::p);
    c.handler("Useitem", &Room4_flowerwallManager::Useitem);
    c.handler("Boxbutton", &Room4_flowerwallManager::Boxbutton);
    c.handler("Close_upbox", &Room4_flowerwallManager::Close_upbox);
}
