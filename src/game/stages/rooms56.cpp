// Rooms 5 and 6: the chest, ladder and book of room 5, its three lock boxes (yellow,
// blue, animal), and room 6 with the poteto picture, the gem marks and the wall door.
#include <array>
#include <string>

#include "engine/registry.h"
#include "game/stages/stage_kit.h"

namespace {

// What each box's own buttons must enter, as one unbroken run of presses.
constexpr const char* kYellowboxAnswer = "PAOTTO";      // buttons T, O, A, P; ends on O
// The final letter also comes just before the end: after C, O, F, F, E the check made on E finds
// COFFE and fails, and the second E completes the answer.
constexpr const char* kBlueboxAnswer = "COFFEE";        // ten letter buttons; ends on E
// Each animal enters two characters, so the ten characters are five presses: ho, do, be, ca, be.
// The bear comes third as well as last, so its check runs once on hodobe, fails, and passes on the
// fifth press.
constexpr const char* kAnimalboxAnswer = "hodobecabe";  // horse, dog, bear, cat, bear; ends on be

}  // namespace

// ---- room5 -----------------------------------------------------------------------

class Room5Manager : public StageController {
public:
    eng::ObjRef book;
    eng::ObjRef room5_key;
    eng::ObjRef lid1;
    eng::ObjRef lid2;
    eng::ObjRef book1;
    eng::ObjRef book2;
    eng::ObjRef ladder;
    eng::ObjRef Item21;

    // Rebuilds the room from the saved item state on every visit. The ladder has two stages:
    // Item21 goes once the ladder is found, and the placed ladder shows once it is used. In
    // between, while the player carries it, neither is in the room.
    void onFirstFrame() override {
        eng::hide(book);
        eng::hide(room5_key);
        eng::show(book1);
        eng::hide(book2);
        removeOrShow(g().used(items::IronKey), lid1);
        eng::setShown(lid2, g().used(items::IronKey));
        eng::setShown(ladder, g().used(items::Ladder));
        removeIf(g().found(items::Ladder), Item21);
        lookUpItem();
    }

    // The book can be opened until the blue box is solved; after that a tap on it does nothing.
    void Bookbutton() {
        if (!g().open_bluebox) eng::show(book);
    }
    // Together with Onclick_book2 this flips between two states. onFirstFrame starts with book1
    // shown and book2 hidden, and each handler swaps both, so exactly one of them is showing at a
    // time.
    void Onclick_book1() {
        se(Sfx::Click);
        eng::hide(book1);
        eng::show(book2);
    }
    void Onclick_book2() {
        se(Sfx::Click);
        eng::show(book1);
        eng::hide(book2);
    }
    // Leaves book1 and book2 as they are, so the book reopens in the same state during this visit;
    // the next visit starts at book1 again.
    void Closebook() { eng::hide(book); }
    void Onclick_lid1() { eng::show(room5_key); }
    void Close_key() { eng::hide(room5_key); }
    // Does nothing unless the iron key is the selected item. The lid changes made here are the
    // ones onFirstFrame makes when the key counts as used, so the two must be kept in step or the
    // room will look different on the next visit.
    void Useitem19() {
        if (!selected(items::IronKey)) return;
        se(Sfx::Success);
        eng::remove(lid1);
        eng::show(lid2);
        // The key close-up has no further purpose once the lid is open. Onclick_lid1 is what shows
        // it, and lid1 has just been removed too.
        eng::remove(room5_key);
        useUp(items::IronKey);
    }
    void OnGetItem21() { getItem(items::Ladder, Item21); }
    // Needs the ladder selected, so it has to be picked up through OnGetItem21 first. Showing the
    // ladder matches what onFirstFrame does on later visits.
    void Useitem21() {
        if (!selected(items::Ladder)) return;
        se(Sfx::Success);
        eng::show(ladder);
        useUp(items::Ladder);
    }
};

// The strings are the names the members are registered under, separate from the C++ identifiers.
// When a member is renamed, keep its string unless everything that refers to it by name changes
// too.
ENG_REGISTER(Room5Manager, c) {
    c.field("book", &Room5Manager::book);
    c.field("room5_key", &Room5Manager::room5_key);
    c.field("lid1", &Room5Manager::lid1);
    c.field("lid2", &Room5Manager::lid2);
    c.field("book1", &Room5Manager::book1);
    c.field("book2", &Room5Manager::book2);
    c.field("ladder", &Room5Manager::ladder);
    c.field("Item21", &Room5Manager::Item21);
    c.handler("Bookbutton", &Room5Manager::Bookbutton);
    c.handler("Onclick_book1", &Room5Manager::Onclick_book1);
    c.handler("Onclick_book2", &Room5Manager::Onclick_book2);
    c.handler("Closebook", &Room5Manager::Closebook);
    c.handler("Onclick_lid1", &Room5Manager::Onclick_lid1);
    c.handler("Close_key", &Room5Manager::Close_key);
    c.handler("Useitem19", &Room5Manager::Useitem19);
    c.handler("OnGetItem21", &Room5Manager::OnGetItem21);
    c.handler("Useitem21", &Room5Manager::Useitem21);
}

// ---- room5_animal ----------------------------------------------------------------

// The animal cabinet has no controller; this only sets its look. The figures sleep
// until the red gem is set in the sun ornament of room 6, which wakes the animals.
class AnimalShelfLook : public eng::Component {
public:
    eng::ObjRef asleep;
    eng::ObjRef awake;

    void onFirstFrame() override {
        // This is a plain component without the stage kit's g(), so it goes to the global state
        // directly. The state is read once, on the first frame; the gem is set in room 6, so the
        // change is seen on coming back here.
        bool woken = Global::instance->used(items::RedGem);
        eng::setShown(asleep, !woken);
        eng::setShown(awake, woken);
    }
};

ENG_REGISTER(AnimalShelfLook, c) {
    c.field("asleep", &AnimalShelfLook::asleep);
    c.field("awake", &AnimalShelfLook::awake);
}

// ---- room5_animalbox -------------------------------------------------------------

class Room5_animalboxManager : public StageController {
public:
    eng::ObjRef closelid;
    eng::ObjRef openlid;
    eng::ObjRef pushbutton;
    eng::ObjRef Item24;
    eng::CompRef<EntryStrip> strip;  // the animals pressed so far, under the buttons
    bool lid_close = true;
    std::string animal_answer;
    eng::Picture unlocked_lid;

    void onFirstFrame() override {
        // Puts the lid into the state that belongs to the saved progress. The button panel is then
        // hidden regardless, so each visit starts at the lid.
        lock.restore();
        eng::hide(pushbutton);
        removeIf(g().found(items::PinkFlower), Item24);
        lookUpItem();
        lookUpMove();
    }

    // The button panel opens only while the box is unsolved; afterwards a tap here has no effect.
    void Upbutton() {
        if (!g().open_animalbox) eng::show(pushbutton);
    }
    void Close_pushbutton() { eng::hide(pushbutton); }
    // Forwards to the lock so that registerKeys can bind the plain animal buttons to a member of
    // this class. The result tells Onclick_be whether the press was taken.
    bool press(const std::string& animal) { return lock.press(animal); }
    // The last animal of the answer; the box only answers once the animals have come
    // back from their animation.
    void Onclick_be() {
        if (!press("be")) return;
        // The press has already been entered when this is tested. With animalanima still false
        // even the full run hodobecabe solves nothing, and the bear has to be pressed again after
        // the animation for the check to be repeated.
        if (!(g().animalanima && lock.holds())) return;
        lock.solve({pushbutton});
    }
    void OnGetItem24() { getItem(items::PinkFlower, Item24); }
    void Gotoroom5() { backOrShut(lock.lid, move, "room5"); }
    void Onclick_closelid() { lock.tapClosed(); }
    void Onclick_openlid() { lock.lid.shut(); }

private:
    // The lock is given the addresses of this object's own fields, so it works on the same lids,
    // flag, buffer and strip that the registration exposes. The initializers are positional:
    // closed lid, open lid, then the closed flag. A copy of the manager would carry a lock still
    // pointing at the first object's fields.
    AnswerLock lock{{&closelid, &openlid, &lid_close}, &animal_answer, &strip, &unlocked_lid,
                    &Global::open_animalbox, kAnimalboxAnswer};
};

ENG_REGISTER(Room5_animalboxManager, c) {
    using M = Room5_animalboxManager;
    c.field("closelid", &M::closelid);
    c.field("openlid", &M::openlid);
    c.field("pushbutton", &M::pushbutton);
    c.field("Item24", &M::Item24);
    c.field("strip", &M::strip);
    c.field("lid_close", &M::lid_close);
    c.field("animal_answer", &M::animal_answer);
    c.field("unlocked_lid", &M::unlocked_lid);
    c.handler("Upbutton", &M::Upbutton);
    c.handler("Close_pushbutton", &M::Close_pushbutton);
    // Every animal but the bear only enters itself.
    registerKeys(c, &M::press,
                 {{"Onclick_ca", "ca"}, {"Onclick_do", "do"}, {"Onclick_fo", "fo"}, {"Onclick_wo", "wo"},
                  {"Onclick_ho", "ho"}});
    c.handler("Onclick_be", &M::Onclick_be);
    c.handler("OnGetItem24", &M::OnGetItem24);
    c.handler("Gotoroom5", &M::Gotoroom5);
    c.handler("Onclick_closelid", &M::Onclick_closelid);
    c.handler("Onclick_openlid", &M::Onclick_openlid);
}

// ---- room5_bluebox ---------------------------------------------------------------

class Room5_blueboxManager : public StageController {
public:
    eng::ObjRef input_al;
    eng::ObjRef openlid;
    eng::ObjRef closelid;
    // One object per letter button. A new letter needs a field here, its registration, an entry in
    // display() and a key handler; if it is left out of display(), onFirstFrame will not hide it.
    eng::ObjRef textA, textC, textF, textH, textL, textE, textO, textU, textT, textX;
    eng::ObjRef wall_m;
    eng::CompRef<EntryStrip> strip;  // the letters typed so far, in the display's windows
    std::string bluebox_answer;
    bool close_lid = true;
    eng::ObjRef Item22;
    eng::Picture unlocked_lid;

    void onFirstFrame() override {
        eng::hide(input_al);
        lock.restore();
        eng::hide(wall_m);
        // No letter has been typed yet on this visit, so the whole display starts blank.
        for (eng::ObjRef* t : display()) eng::hide(*t);
        removeIf(g().found(items::BlueGem), Item22);
        lookUpItem();
        lookUpMove();
    }

    // Enters the letter and shows it alone in the display; false when the box is
    // open and the press is ignored.
    bool press(const std::string& letter) {
        if (!lock.press(letter)) return false;
        // Reached only when the lock took the letter, so an ignored press leaves the display
        // alone. Typing F twice shows the same F both times; the strip is what tells the presses
        // apart.
        showAlone(display(), letter);
        return true;
    }
    void Onclick_E() {
        if (!press("E")) return;
        // Runs on both E presses of the answer. The first one stops here with COFFE entered, and
        // the second goes on to solve the box.
        if (!lock.holds()) return;
        lock.solve({input_al});
    }

    // Before the box is solved the closed lid leads to the letter input instead.
    void Onclick_closelid() {
        // The other two boxes hand this tap to lock.tapClosed(). Here the flag is tested directly,
        // because an unsolved box has to bring up the letter input.
        if (!g().open_bluebox) eng::show(input_al);
        else lock.lid.openUp();
    }
    void Onclick_openlid() { lock.lid.shut(); }
    void Close_inputal() { eng::hide(input_al); }
    void Gotoroom5() { backOrShut(lock.lid, move, "room5"); }
    void OnGetItem22() { getItem(items::BlueGem, Item22); }
    // The wall close-up becomes available once the blue gem has been taken from the box.
    void Wallbutton() {
        if (g().found(items::BlueGem)) eng::show(wall_m);
    }
    void Close_wallm() { eng::hide(wall_m); }

private:
    AnswerLock lock{{&closelid, &openlid, &close_lid}, &bluebox_answer, &strip, &unlocked_lid,
                    &Global::open_bluebox, kBlueboxAnswer};
    // Built afresh on each call from the addresses of the fields, so it always refers to the
    // current objects. It covers the nine letters bound through registerKeys plus E, which has its
    // own handler.
    LetterDisplay display() {
        return {&textA, &textC, &textF, &textH, &textL, &textE, &textO, &textU, &textT, &textX};
    }
};

ENG_REGISTER(Room5_blueboxManager, c) {
    using M = Room5_blueboxManager;
    c.field("input_al", &M::input_al);
    c.field("openlid", &M::openlid);
    c.field("closelid", &M::closelid);
    c.field("textA", &M::textA);
    c.field("textC", &M::textC);
    c.field("textF", &M::textF);
    c.field("textH", &M::textH);
    c.field("textL", &M::textL);
    c.field("textE", &M::textE);
    c.field("textO", &M::textO);
    c.field("textU", &M::textU);
    c.field("textT", &M::textT);
    c.field("textX", &M::textX);
    c.field("wall_m", &M::wall_m);
    c.field("strip", &M::strip);
    c.field("bluebox_answer", &M::bluebox_answer);
    c.field("close_lid", &M::close_lid);
    c.field("Item22", &M::Item22);
    c.field("unlocked_lid", &M::unlocked_lid);
    // Every letter but E only enters itself.
    registerKeys(c, &M::press,
                 {{"Onclick_A", "A"}, {"Onclick_C", "C"}, {"Onclick_F", "F"}, {"Onclick_H", "H"}, {"Onclick_L", "L"},
                  {"Onclick_O", "O"}, {"Onclick_U", "U"}, {"Onclick_T", "T"}, {"Onclick_X", "X"}});
    c.handler("Onclick_E", &M::Onclick_E);
    c.handler("Onclick_closelid", &M::Onclick_closelid);
    c.handler("Onclick_openlid", &M::Onclick_openlid);
    c.handler("Close_inputal", &M::Close_inputal);
    c.handler("Gotoroom5", &M::Gotoroom5);
    c.handler("OnGetItem22", &M::OnGetItem22);
    c.handler("Wallbutton", &M::Wallbutton);
    c.handler("Close_wallm", &M::Close_wallm);
}

// ---- room5_yellowbox -------------------------------------------------------------

class Room5_yellowboxManager : public StageController {
public:
    eng::ObjRef closelid;
    eng::ObjRef openlid;
    eng::ObjRef board1;
    eng::ObjRef board2;
    eng::ObjRef Item18;
    eng::ObjRef Item19;
    eng::CompRef<EntryStrip> strip;  // the letters pressed so far, in the lid's window
    bool lid_close = true;
    std::string ybox_answer;
    eng::Picture unlocked_lid;

    void onFirstFrame() override {
        lock.restore();
        // The board's position is not saved: it starts unturned on every visit, even when the box
        // is already open.
        eng::show(board1);
        eng::hide(board2);
        removeIf(g().found(items::IronKey), Item19);
        removeIf(g().found(items::DoorHandle), Item18);
        lookUpItem();
        lookUpMove();
    }

    bool press(const std::string& letter) { return lock.press(letter); }
    void Onclick_O() {
        if (!press("O")) return;
        // O is both the third and the last letter of the answer. After P, A, O the check fails on
        // PAO; after T, T, O it finds PAOTTO and the box is solved.
        if (!lock.holds()) return;
        lock.solve();
    }
    void Onclick_closelid() { lock.tapClosed(); }
    void Onclick_openlid() { lock.lid.shut(); }
    // The board is held shut by the lid until the box is open; it turns back freely.
    void Onclick_board1() {
        if (!g().open_ybox) return;
        se(Sfx::Click);
        eng::hide(board1);
        eng::show(board2);
    }
    // Needs no check of open_ybox, because board2 is shown only by Onclick_board1, which has made
    // that check.
    void Onclick_board2() {
        se(Sfx::Click);
        eng::show(board1);
        eng::hide(board2);
    }
    void OnGetItem18() { getItem(items::DoorHandle, Item18); }
    void OnGetItem19() { getItem(items::IronKey, Item19); }
    void Gotoroom5() { backOrShut(lock.lid, move, "room5"); }

private:
    // Like the other boxes' locks, this holds addresses of the manager's fields and a pointer to
    // the member of Global that records the box as open. Each box must name its own flag, or
    // solving one would count as solving another.
    AnswerLock lock{{&closelid, &openlid, &lid_close}, &ybox_answer, &strip, &unlocked_lid, &Global::open_ybox,
                    kYellowboxAnswer};
};

ENG_REGISTER(Room5_yellowboxManager, c) {
    using M = Room5_yellowboxManager;
    c.field("closelid", &M::closelid);
    c.field("openlid", &M::openlid);
    c.field("board1", &M::board1);
    c.field("board2", &M::board2);
    c.field("Item18", &M::Item18);
    c.field("Item19", &M::Item19);
    c.field("strip", &M::strip);
    c.field("lid_close", &M::lid_close);
    c.field("ybox_answer", &M::ybox_answer);
    c.field("unlocked_lid", &M::unlocked_lid);
    // Every letter but O only enters itself.
    registerKeys(c, &M::press, {{"Onclick_T", "T"}, {"Onclick_A", "A"}, {"Onclick_P", "P"}});
    c.handler("Onclick_O", &M::Onclick_O);
    c.handler("Onclick_closelid", &M::Onclick_closelid);
    c.handler("Onclick_openlid", &M::Onclick_openlid);
    c.handler("Onclick_board1", &M::Onclick_board1);
    c.handler("Onclick_board2", &M::Onclick_board2);
    c.handler("OnGetItem18", &M::OnGetItem18);
    c.handler("OnGetItem19", &M::OnGetItem19);
    c.handler("Gotoroom5", &M::Gotoroom5);
}

// ---- room6 -----------------------------------------------------------------------

class Room6Manager : public StageController {
public:
    eng::ObjRef up_poteto;
    eng::ObjRef openwalldoor;
    eng::ObjRef code1;
    eng::ObjRef code2;
    eng::ObjRef walldoor;
    eng::Picture walldoor_handle;  // the door as its close-up leaves it: the handle fitted
    eng::Picture openwalldoor_empty;  // the open niche once its flower is taken

    void onFirstFrame() override {
        eng::hide(up_poteto);
        // The two looks are chosen separately from whether openwalldoor is visible. Its empty
        // picture depends on the green flower being found, while its visibility depends on the
        // wall door having been opened.
        setLookIf(g().used(items::DoorHandle), walldoor, walldoor_handle);
        setLookIf(g().found(items::GreenFlower), openwalldoor, openwalldoor_empty);
        eng::setShown(openwalldoor, g().open_room6wall);
        eng::setShown(code2, g().used(items::RedGem));
        // The blue gem is spent in the wall close-up, not in this class, so code1 is set here on
        // entry. The red gem is spent in Useitem23, which therefore shows code2 at once.
        eng::setShown(code1, g().used(items::BlueGem));
        lookUpItem();
    }

    // The picture's close-up is available until the yellow box is open.
    void Potetobutton() {
        if (!g().open_ybox) eng::show(up_poteto);
    }
    void Close_uppoteto() { eng::hide(up_poteto); }
    // Spending the red gem here reaches beyond this room: AnimalShelfLook wakes its figures by it,
    // and the wall close-up shows its shine by it.
    void Useitem23() {
        if (!selected(items::RedGem)) return;
        se(Sfx::Success);
        eng::show(code2);
        useUp(items::RedGem);
    }
};

ENG_REGISTER(Room6Manager, c) {
    c.field("up_poteto", &Room6Manager::up_poteto);
    c.field("openwalldoor", &Room6Manager::openwalldoor);
    c.field("code1", &Room6Manager::code1);
    c.field("code2", &Room6Manager::code2);
    c.field("walldoor", &Room6Manager::walldoor);
    c.field("walldoor_handle", &Room6Manager::walldoor_handle);
    c.field("openwalldoor_empty", &Room6Manager::openwalldoor_empty);
    c.handler("Potetobutton", &Room6Manager::Potetobutton);
    c.handler("Close_uppoteto", &Room6Manager::Close_uppoteto);
    c.handler("Useitem23", &Room6Manager::Useitem23);
}

// ---- room6_wall ------------------------------------------------------------------

class Room6_wallManager : public StageController {
public:
    eng::ObjRef wallclosedoor;
    eng::ObjRef wallopendoor;
    eng::ObjRef handle;
    eng::ObjRef spot;
    eng::ObjRef shine;
    eng::ObjRef usebutton;
    eng::ObjRef Item20;

    // The door passes through three states: no handle, handle fitted but closed, and open. The
    // handle and usebutton follow the used door handle, while the two door objects follow
    // open_room6wall, so a player who leaves between the steps finds the door as it was.
    void onFirstFrame() override {
        removeOrShow(g().open_room6wall, wallclosedoor);
        eng::setShown(wallopendoor, g().open_room6wall);
        eng::setShown(handle, g().used(items::DoorHandle));
        removeOrShow(g().used(items::DoorHandle), usebutton);
        eng::setShown(spot, g().used(items::BlueGem));
        eng::setShown(shine, g().used(items::RedGem));
        removeIf(g().found(items::GreenFlower), Item20);
        lookUpItem();
    }

    void Useitem18() {
        if (!selected(items::DoorHandle)) return;
        se(Sfx::Success);
        eng::show(handle);
        // The spot that takes the handle goes as soon as it is fitted; onFirstFrame removes it in
        // the same way on later visits.
        eng::remove(usebutton);
        useUp(items::DoorHandle);
    }
    // Opens for good once the handle is on; the door makes no sound of its own.
    void Onclick_wallclosedoor() {
        if (!g().used(items::DoorHandle)) return;
        // Removed rather than hidden, since this class has no handler that closes the door again.
        eng::remove(wallclosedoor);
        eng::show(wallopendoor);
        // Set before OnSave so that the save includes the open door. Room6Manager reads the same
        // flag to show openwalldoor.
        g().open_room6wall = true;
        g().OnSave();
    }
    void OnGetItem20() { getItem(items::GreenFlower, Item20); }
    // The gem's mark in this view is spot; the room view shows the same progress as code1, both
    // from the blue gem counting as used.
    void Useitem22() {
        if (!selected(items::BlueGem)) return;
        se(Sfx::Success);
        eng::show(spot);
        useUp(items::BlueGem);
    }
};

ENG_REGISTER(Room6_wallManager, c) {
    using M = Room6_wallManager;
    c.field("wallclosedoor", &M::wallclosedoor);
    c.field("wallopendoor", &M::wallopendoor);
    c.field("handle", &M::handle);
    c.field("spot", &M::spot);
    c.field("shine", &M::shine);
    c.field("usebutton", &M::usebutton);
    c.field("Item20", &M::Item20);
    c.handler("Useitem18", &M::Useitem18);
    c.handler("Onclick_wallclosedoor", &M::Onclick_wallclosedoor);
    c.handler("OnGetItem20", &M::OnGetItem20);
    c.handler("Useitem22", &M::Useitem22);
}
