// The first two rooms of the house and their close-ups: the living room with the cat
// and the sliding picture, the hallway with the mouse hole, the sideboard with its
// letter box and drawer, and the two-door cabinet with the lever lock.
#include <array>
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

// What the stages' own buttons can enter. The clues drawn in the house spell these:
// the doodle on the living-room pillar (right, up, up, down, left, right), the
// cushions of the sofa (C, U, T) and the memo on the cabinet (1, 2, 3, 2).
const std::string kPictureAnswer = "ruudlr";
const std::string kLetterAnswer = "CUT";
const std::array<const char*, 4> kLeverAnswer = {"1", "2", "3", "2"};

}  // namespace

// ---- room1: the living room ---------------------------------------------------------

class Room1Manager : public StageController {
public:
    ObjRef up_sofa, up_cat, picture1s, picture2s, item7s, cat1, cat2, cat3, fish, pillar, Item14;
    eng::Picture cat1_fed;  // the room's cat once it has had the fish, as its close-up shows it

    void onFirstFrame() override {
        hide(up_sofa);
        hide(up_cat);
        hide(pillar);
        bool solved = g().room1picture_ok;
        removeOrShow(solved, picture1s);
        setShown(picture2s, solved);
        setShown(item7s, solved);
        bool fed = g().used(items::Fish);
        removeIf(fed, cat2);
        setShown(cat3, fed);
        setShown(fish, fed);
        removeOrShow(g().found(items::KeyBlade), cat1);
        setLookIf(fed, cat1, cat1_fed);
        removeIf(g().found(items::Honey), item7s);
        removeIf(g().found(items::KeyBlade), Item14);
        lookUpItem();
    }

    // The cushions carry the letter box's clue; once that box is open they have
    // nothing more to tell.
    void Sofabutton() {
        if (!g().cb3button_ok) show(up_sofa);
    }
    void Sofabutton2() {
        if (g().cb3button_ok) return;
        show(up_sofa);
        hide(up_cat);
    }
    void Close_upsofa() { hide(up_sofa); }
    void Catbutton() {
        if (g().notFound(items::KeyBlade)) show(up_cat);
    }
    void Close_upcat() { hide(up_cat); }
    void Onclick_raku() { show(pillar); }
    void Close_pillar() { hide(pillar); }
    void Useitem13() {
        if (!selected(items::Fish)) return;
        se(Sfx::Success);
        remove(cat2);
        show(cat3);
        show(fish);
        setLook(cat1, cat1_fed);
        useUp(items::Fish);
    }
    void OnGetItem14() { getItem(items::KeyBlade, Item14); }
};

ENG_REGISTER(Room1Manager, c) {
    c.field("up_sofa", &Room1Manager::up_sofa);
    c.field("up_cat", &Room1Manager::up_cat);
    c.field("picture1s", &Room1Manager::picture1s);
    c.field("picture2s", &Room1Manager::picture2s);
    c.field("item7s", &Room1Manager::item7s);
    c.field("cat1", &Room1Manager::cat1);
    c.field("cat2", &Room1Manager::cat2);
    c.field("cat3", &Room1Manager::cat3);
    c.field("fish", &Room1Manager::fish);
    c.field("pillar", &Room1Manager::pillar);
    c.field("Item14", &Room1Manager::Item14);
    c.field("cat1_fed", &Room1Manager::cat1_fed);
    c.handler("Sofabutton", &Room1Manager::Sofabutton);
    c.handler("Sofabutton2", &Room1Manager::Sofabutton2);
    c.handler("Close_upsofa", &Room1Manager::Close_upsofa);
    c.handler("Catbutton", &Room1Manager::Catbutton);
    c.handler("Close_upcat", &Room1Manager::Close_upcat);
    c.handler("Onclick_raku", &Room1Manager::Onclick_raku);
    c.handler("Close_pillar", &Room1Manager::Close_pillar);
    c.handler("Useitem13", &Room1Manager::Useitem13);
    c.handler("OnGetItem14", &Room1Manager::OnGetItem14);
}

// ---- room1_picture: the sliding picture ---------------------------------------------

class Room1_pictureManager : public StageController {
public:
    ObjRef picture1, picture2, picture_u, picture_r, picture_d, picture_l, Item7;
    std::string picture_answer;
    eng::CompRef<EntryStrip> entry;  // shows the presses

    void onFirstFrame() override {
        if (auto* e = entry.get()) e->setAnswer(kPictureAnswer);
        bool solved = g().room1picture_ok;
        removeOrShow(solved, picture1);
        setShown(picture2, solved);
        hide(picture_u);
        hide(picture_r);
        hide(picture_d);
        hide(picture_l);
        removeIf(g().found(items::Honey), Item7);
        lookUpItem();
    }

    // A push towards `way` (u, r, d, l): the picture drawn pushed that way while held.
    // A push while solved only clicks. Returns whether the push counted.
    bool push(const std::string& way) {
        if (g().room1picture_ok) {
            se(Sfx::Click);
            return false;
        }
        pressToken(picture_answer, way, entry);
        hide(picture1);
        show(pushed(way));
        return true;
    }
    void letGo(const std::string& way) {
        if (g().room1picture_ok) return;
        show(picture1);
        hide(pushed(way));
    }
    // The last move of the answer: the picture comes free, and it needs the hook to
    // hang aside, so the hook is spent whatever the player holds.
    void Event_ponterdown_r() {
        if (!push("r")) return;
        if (!(g().found(items::PictureHook) && holdsAnswer(picture_answer, kPictureAnswer))) return;
        se(Sfx::Success);
        hide(picture_u);
        hide(picture_r);
        hide(picture_d);
        hide(picture_l);
        remove(picture1);
        show(picture2);
        g().room1picture_ok = true;
        g().OnSave();
        useUp(items::PictureHook);
    }

    void OnGetItem7() { getItem(items::Honey, Item7); }

private:
    const ObjRef& pushed(const std::string& way) const {
        return way == "u" ? picture_u : way == "r" ? picture_r : way == "d" ? picture_d : picture_l;
    }
};

ENG_REGISTER(Room1_pictureManager, c) {
    c.field("picture1", &Room1_pictureManager::picture1);
    c.field("picture2", &Room1_pictureManager::picture2);
    c.field("picture_u", &Room1_pictureManager::picture_u);
    c.field("picture_r", &Room1_pictureManager::picture_r);
    c.field("picture_d", &Room1_pictureManager::picture_d);
    c.field("picture_l", &Room1_pictureManager::picture_l);
    c.field("Item7", &Room1_pictureManager::Item7);
    c.field("picture_answer", &Room1_pictureManager::picture_answer);
    c.field("entry", &Room1_pictureManager::entry);
    // Every push but the one to the right only enters its way; every release lets go.
    registerKeys(c, &Room1_pictureManager::push,
                 {{"Event_ponterdown_u", "u"}, {"Event_ponterdown_d", "d"}, {"Event_ponterdown_l", "l"}});
    c.handler("Event_ponterdown_r", &Room1_pictureManager::Event_ponterdown_r);
    registerKeys(c, &Room1_pictureManager::letGo,
                 {{"Event_ponterup_u", "u"}, {"Event_ponterup_r", "r"}, {"Event_ponterup_d", "d"}, {"Event_ponterup_l", "l"}});
    c.handler("OnGetItem7", &Room1_pictureManager::OnGetItem7);
}

// ---- room2: the hallway with the mouse hole ------------------------------------------

class Room2Manager : public StageController {
public:
    ObjRef mouse, up_mouse, cheese1, cheese2, eye1, eye2, Item11;
    // Seen from the hallway: the red gem wakes the cabinet until the animals run out,
    // and then their prints stay on the floor.
    ObjRef stir, pawprints;
    eng::Picture mouse_fed;  // the mouse out of its hole once it has the cheese
    // The sideboard as the hallway sees it: one picture for both of its locks, so each
    // pair of solved and unsolved has its own look.
    ObjRef capboard;
    eng::Picture capboard_lever, capboard_letter, capboard_both;

    void onFirstFrame() override {
        bool lever = g().cb1num_ok, letter = g().cb3button_ok;
        setLook(capboard, lever && letter ? capboard_both
                          : lever         ? capboard_lever
                          : letter        ? capboard_letter
                                          : eng::Picture{});
        setShown(stir, g().used(items::RedGem) && !g().animalanima);
        setShown(pawprints, g().animalanima);
        setLookIf(g().used(items::Cheese), mouse, mouse_fed);
        if (g().found(items::Screwdriver)) {
            remove(mouse);
            remove(up_mouse);
        } else {
            show(mouse);
            hide(up_mouse);
        }
        if (g().used(items::Cheese)) {
            show(cheese1);
            show(cheese2);
            show(Item11);
            show(eye2);
            remove(eye1);
        } else {
            hide(cheese1);
            hide(cheese2);
            hide(Item11);
            show(eye1);
            hide(eye2);
        }
        removeIf(g().found(items::Screwdriver), Item11);
        lookUpItem();
    }

    void Onclick_mouse() {
        if (g().notFound(items::Screwdriver)) show(up_mouse);
    }
    void Close_upmouse() { hide(up_mouse); }
    void Useitem10() {
        if (!selected(items::Cheese)) return;
        se(Sfx::Success);
        show(cheese1);
        show(cheese2);
        show(Item11);
        remove(eye1);
        show(eye2);
        setLook(mouse, mouse_fed);
        useUp(items::Cheese);
    }
    void OnGetItem11() { getItem(items::Screwdriver, Item11); }
};

ENG_REGISTER(Room2Manager, c) {
    c.field("mouse", &Room2Manager::mouse);
    c.field("up_mouse", &Room2Manager::up_mouse);
    c.field("cheese1", &Room2Manager::cheese1);
    c.field("cheese2", &Room2Manager::cheese2);
    c.field("eye1", &Room2Manager::eye1);
    c.field("eye2", &Room2Manager::eye2);
    c.field("Item11", &Room2Manager::Item11);
    c.field("stir", &Room2Manager::stir);
    c.field("pawprints", &Room2Manager::pawprints);
    c.field("mouse_fed", &Room2Manager::mouse_fed);
    c.field("capboard", &Room2Manager::capboard);
    c.field("capboard_lever", &Room2Manager::capboard_lever);
    c.field("capboard_letter", &Room2Manager::capboard_letter);
    c.field("capboard_both", &Room2Manager::capboard_both);
    c.handler("Onclick_mouse", &Room2Manager::Onclick_mouse);
    c.handler("Close_upmouse", &Room2Manager::Close_upmouse);
    c.handler("Useitem10", &Room2Manager::Useitem10);
    c.handler("OnGetItem11", &Room2Manager::OnGetItem11);
}

// ---- room2_cb1: the two-door cabinet -------------------------------------------------

class Room2_cab1Manager : public StageController {
public:
    std::vector<eng::CompRef<eng::Text>> num_text;
    ObjRef input_num, openbutton, memobutton, numbutton, up_memo, up_clock;
    ObjRef close_ldoor, close_rdoor, open_ldoor, open_rdoor, Item9;
    eng::CompRef<ShakeCue> cue;  // drawn on a wrong enter
    bool rdoorclose = true;
    bool ldoorclose = true;

    // The lever digits live in the game state for the whole run, so the labels show
    // them as soon as the view exists.
    void onCreate() override {
        const auto& digits = g().num_answer;
        for (size_t i = 0; i < num_text.size() && i < digits.size(); ++i)
            if (auto* label = num_text[i].get()) label->setText(std::to_string(digits[i]));
    }

    void onFirstFrame() override {
        rdoor().restoreClosed();
        ldoor().restoreClosed();
        hide(up_memo);
        hide(input_num);
        hide(up_clock);
        bool unlocked = g().cb1num_ok;
        removeOrShow(unlocked, numbutton);
        removeOrShow(unlocked, memobutton);
        setShown(openbutton, unlocked);
        // Back from the animals' escape: the doors stand open as they left them.
        if (g().from_animalanima) {
            hide(close_ldoor);
            hide(close_rdoor);
            show(open_ldoor);
            show(open_rdoor);
            rdoorclose = false;
            ldoorclose = false;
            g().from_animalanima = false;
        }
        removeIf(g().found(items::BlueFlower), Item9);
        lookUpItem();
        lookUpMove();
    }

    void Numbutton() { show(input_num); }
    void Close_inputnum() { hide(input_num); }

    void onLever_inputBtn(int i) {
        if (g().cb1num_ok) return;
        auto& digits = g().num_answer;
        if (i < 0 || i >= int(digits.size()) || i >= int(num_text.size())) {
            eng::log().error("room2_cb1: no lever " + std::to_string(i));
            return;
        }
        se(Sfx::Click);
        int next = digits[i] + 1;
        digits[i] = next > 9 ? 0 : next;
        if (auto* label = num_text[i].get()) label->setText(std::to_string(digits[i]));
    }

    // Reads the labels, not the digits: the lock opens on what the player sees.
    void onLever1_enter() {
        if (num_text.size() < kLeverAnswer.size()) return;
        for (size_t i = 0; i < kLeverAnswer.size(); ++i) {
            auto* label = num_text[i].get();
            if (!label || label->text != kLeverAnswer[i]) {
                wrongCue(cue);
                return;
            }
        }
        se(Sfx::Success);
        remove(input_num);
        remove(numbutton);
        remove(memobutton);
        show(openbutton);
        show(close_ldoor);
        hide(close_rdoor);
        show(open_rdoor);
        hide(open_ldoor);
        rdoorclose = false;
        ldoorclose = true;
        g().cb1num_ok = true;
        g().OnSave();
    }

    void Memobutton() { show(up_memo); }
    void Close_upmemo() { hide(up_memo); }
    void Clockbutton() {
        if (g().found(items::BlueFlower) && !g().open_room3box) show(up_clock);
    }
    void Close_upclock() { hide(up_clock); }

    void Onclick_close_rdoor() {
        if (!g().cb1num_ok) return;
        rdoor().openUp();
        animalsOut(ldoorclose);
    }
    void Onclick_close_ldoor() {
        if (!g().cb1num_ok) return;
        ldoor().openUp();
        animalsOut(rdoorclose);
    }
    void Onclick_open_rdoor() { rdoor().shut(); }
    void Onclick_open_ldoor() { ldoor().shut(); }

    // Right door first, then the left, then out.
    void Gotoroom2_capboared() {
        if (!rdoorclose) rdoor().shut();
        else backOrShut(ldoor(), move, "room2_capboard");
    }

    void OnGetItem9() { getItem(items::BlueFlower, Item9); }

private:
    // Each door folds back to its hinge on the cabinet's outer edge.
    LidPair rdoor() { return {&close_rdoor, &open_rdoor, &rdoorclose, Sfx::Click, Swing::Left}; }
    LidPair ldoor() { return {&close_ldoor, &open_ldoor, &ldoorclose, Sfx::Click, Swing::Right}; }

    // With the red gem in place and the animal box still shut, a cabinet opened wide
    // lets the animals out.
    void animalsOut(bool otherDoorClosed) {
        if (!(g().used(items::RedGem) && !otherDoorClosed && !g().open_animalbox)) return;
        se(Sfx::Success);
        moveTo("animal_animation");
    }
};

ENG_REGISTER(Room2_cab1Manager, c) {
    c.field("num_text", &Room2_cab1Manager::num_text);
    c.field("input_num", &Room2_cab1Manager::input_num);
    c.field("openbutton", &Room2_cab1Manager::openbutton);
    c.field("memobutton", &Room2_cab1Manager::memobutton);
    c.field("numbutton", &Room2_cab1Manager::numbutton);
    c.field("up_memo", &Room2_cab1Manager::up_memo);
    c.field("up_clock", &Room2_cab1Manager::up_clock);
    c.field("close_ldoor", &Room2_cab1Manager::close_ldoor);
    c.field("close_rdoor", &Room2_cab1Manager::close_rdoor);
    c.field("open_ldoor", &Room2_cab1Manager::open_ldoor);
    c.field("open_rdoor", &Room2_cab1Manager::open_rdoor);
    c.field("Item9", &Room2_cab1Manager::Item9);
    c.field("cue", &Room2_cab1Manager::cue);
    c.handler("Numbutton", &Room2_cab1Manager::Numbutton);
    c.handler("Close_inputnum", &Room2_cab1Manager::Close_inputnum);
    c.handler("onLever_inputBtn", &Room2_cab1Manager::onLever_inputBtn);
    c.handler("onLever1_enter", &Room2_cab1Manager::onLever1_enter);
    c.handler("Memobutton", &Room2_cab1Manager::Memobutton);
    c.handler("Close_upmemo", &Room2_cab1Manager::Close_upmemo);
    c.handler("Clockbutton", &Room2_cab1Manager::Clockbutton);
    c.handler("Close_upclock", &Room2_cab1Manager::Close_upclock);
    c.handler("Onclick_close_rdoor", &Room2_cab1Manager::Onclick_close_rdoor);
    c.handler("Onclick_close_ldoor", &Room2_cab1Manager::Onclick_close_ldoor);
    c.handler("Onclick_open_rdoor", &Room2_cab1Manager::Onclick_open_rdoor);
    c.handler("Onclick_open_ldoor", &Room2_cab1Manager::Onclick_open_ldoor);
    c.handler("Gotoroom2_capboared", &Room2_cab1Manager::Gotoroom2_capboared);
    c.handler("OnGetItem9", &Room2_cab1Manager::OnGetItem9);
}

// ---- room2_capboard: the sideboard ---------------------------------------------------

class Room2_capboardManager : public StageController {
public:
    ObjRef cb2, cb3, closedrawer, opendrawer, usebutton;
    ObjRef textA, textC, textF, textH, textL, textE, textO, textU, textT, textX;
    ObjRef Item6, Item16;
    // The letter box seen from the sideboard: its tray out once the word is right, and
    // empty once the hook is taken. Both happen in its view, over this stage.
    ObjRef letterbox;
    eng::Picture letterbox_open, letterbox_empty;
    // The cabinet: unlocked once the levers are right, rattling while the animals the
    // red gem woke are still shut in it.
    ObjRef cabinet;
    eng::Picture cabinet_open, cabinet_stir;
    std::string alpha_answer;
    eng::CompRef<EntryStrip> entry;  // shows the presses
    bool drawer_close = true;

    void onFirstFrame() override {
        if (auto* e = entry.get()) e->setAnswer(kLetterAnswer);
        hide(cb2);
        hide(cb3);
        drawer().restoreClosed();
        for (ObjRef* d : displays()) hide(*d);
        setShown(Item6, g().cb3button_ok);
        setLookIf(g().cb3button_ok, letterbox, letterbox_open);
        setLookIf(g().found(items::PictureHook), letterbox, letterbox_empty);
        setLookIf(g().cb1num_ok, cabinet, cabinet_open);
        setLookIf(g().used(items::RedGem) && !g().animalanima, cabinet, cabinet_stir);
        removeOrShow(g().used(items::DrawerKey), usebutton);
        removeIf(g().found(items::CappedBottle), Item16);
        removeIf(g().found(items::PictureHook), Item6);
        lookUpItem();
    }

    void Cb2button() {
        if (g().notFound(items::CappedBottle)) show(cb2);
    }
    void Close_cb2() { closeViewOrShut(cb2, drawer()); }
    void Cb3button() {
        if (g().notFound(items::PictureHook)) show(cb3);
    }
    void Close_cb3() { hide(cb3); }

    // A letter button: dead once the box is open; else a click, the letter entered and
    // shown alone in the display. Returns whether the press counted.
    bool letter(const std::string& l) {
        if (!pressUnless(g().cb3button_ok, alpha_answer, l, entry)) return false;
        showAlone(displays(), l);
        return true;
    }
    void Onclick_T() {
        if (!letter("T")) return;
        if (!holdsAnswer(alpha_answer, kLetterAnswer)) return;
        se(Sfx::Success);
        show(Item6);
        setLook(letterbox, letterbox_open);
        g().cb3button_ok = true;
        g().OnSave();
        for (ObjRef* d : displays()) hide(*d);
    }

    void OnGetItem6() {
        getItem(items::PictureHook, Item6);
        setLookIf(g().found(items::PictureHook), letterbox, letterbox_empty);
    }

    void Useitem15() {
        if (!selected(items::DrawerKey)) return;
        se(Sfx::Success);
        hide(closedrawer);
        show(opendrawer);
        drawer_close = false;
        remove(usebutton);
        useUp(items::DrawerKey);
    }
    void Onclick_closedrawer() {
        if (g().used(items::DrawerKey)) drawer().openUp();
    }
    void Onclick_opendrawer() { drawer().shut(); }
    void OnGetItem16() { getItem(items::CappedBottle, Item16); }

private:
    LidPair drawer() { return {&closedrawer, &opendrawer, &drawer_close, Sfx::Drawer, Swing::Up}; }

    LetterDisplay displays() {
        return {&textA, &textC, &textF, &textH, &textL, &textE, &textO, &textU, &textT, &textX};
    }
};

ENG_REGISTER(Room2_capboardManager, c) {
    c.field("cb2", &Room2_capboardManager::cb2);
    c.field("cb3", &Room2_capboardManager::cb3);
    c.field("closedrawer", &Room2_capboardManager::closedrawer);
    c.field("opendrawer", &Room2_capboardManager::opendrawer);
    c.field("usebutton", &Room2_capboardManager::usebutton);
    c.field("textA", &Room2_capboardManager::textA);
    c.field("textC", &Room2_capboardManager::textC);
    c.field("textF", &Room2_capboardManager::textF);
    c.field("textH", &Room2_capboardManager::textH);
    c.field("textL", &Room2_capboardManager::textL);
    c.field("textE", &Room2_capboardManager::textE);
    c.field("textO", &Room2_capboardManager::textO);
    c.field("textU", &Room2_capboardManager::textU);
    c.field("textT", &Room2_capboardManager::textT);
    c.field("textX", &Room2_capboardManager::textX);
    c.field("Item6", &Room2_capboardManager::Item6);
    c.field("Item16", &Room2_capboardManager::Item16);
    c.field("letterbox", &Room2_capboardManager::letterbox);
    c.field("letterbox_open", &Room2_capboardManager::letterbox_open);
    c.field("letterbox_empty", &Room2_capboardManager::letterbox_empty);
    c.field("cabinet", &Room2_capboardManager::cabinet);
    c.field("cabinet_open", &Room2_capboardManager::cabinet_open);
    c.field("cabinet_stir", &Room2_capboardManager::cabinet_stir);
    c.field("alpha_answer", &Room2_capboardManager::alpha_answer);
    c.field("entry", &Room2_capboardManager::entry);
    c.handler("Cb2button", &Room2_capboardManager::Cb2button);
    c.handler("Close_cb2", &Room2_capboardManager::Close_cb2);
    c.handler("Cb3button", &Room2_capboardManager::Cb3button);
    c.handler("Close_cb3", &Room2_capboardManager::Close_cb3);
    // Every letter but T only enters itself.
    registerKeys(c, &Room2_capboardManager::letter,
                 {{"Onclick_A", "A"}, {"Onclick_C", "C"}, {"Onclick_F", "F"}, {"Onclick_H", "H"}, {"Onclick_L", "L"},
                  {"Onclick_E", "E"}, {"Onclick_O", "O"}, {"Onclick_U", "U"}, {"Onclick_X", "X"}});
    c.handler("Onclick_T", &Room2_capboardManager::Onclick_T);
    c.handler("OnGetItem6", &Room2_capboardManager::OnGetItem6);
    c.handler("Useitem15", &Room2_capboardManager::Useitem15);
    c.handler("Onclick_closedrawer", &Room2_capboardManager::Onclick_closedrawer);
    c.handler("Onclick_opendrawer", &Room2_capboardManager::Onclick_opendrawer);
    c.handler("OnGetItem16", &Room2_capboardManager::OnGetItem16);
}
