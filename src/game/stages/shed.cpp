// The shed and its three close-ups: the shed yard ("scene4"), the box lock
// ("scene4_box"), the colour lock under the soil ("scene4_soil") and the wall lock
// ("scene4_wall").
#include <array>

#include "engine/registry.h"
#include "engine/ui.h"
#include "game/stages/stage_kit.h"

namespace {

// The box lock's buttons type only a, b, c and d; the note on the table shows this
// order. It ends in "b", so only the b button tests the buffer.
constexpr const char* kBoxAnswer = "cadb";


}  // namespace

// ---- scene4: the shed yard ---------------------------------------------------------

class Scene4Manager : public StageController {
public:
    eng::ObjRef table;
    eng::ObjRef door;
    eng::ObjRef closedoor;
    eng::ObjRef opendoor;
    eng::ObjRef soil_small;
    eng::ObjRef small_opendoor;
    eng::ObjRef up_carot;
    eng::ObjRef carot;
    eng::ObjRef cover;
    eng::ObjRef cover2;
    eng::ObjRef Item26;
    // Pictures only: the porch shows the pond door open once it is, and the door view
    // on arriving from the pond shows that door just come through, not the house door.
    eng::CompRef<eng::Image> yard_image;
    eng::Picture yard_pond_open;
    eng::CompRef<eng::Image> door_face_image;
    eng::Picture front_door_face;
    eng::Picture arrival_door_face;

    void onFirstFrame() override {
        eng::hide(table);
        eng::hide(up_carot);
        if (g().used(items::PondKey)) showPicture(yard_image, yard_pond_open);
        // Arriving from the pond keeps the door view up until the player closes it.
        eng::setShown(door, g().from_s5);
        showPicture(door_face_image, g().from_s5 ? arrival_door_face : front_door_face);
        removeOrShow(g().used(items::Trowel), soil_small);
        if (g().flower_bloomed) {
            eng::remove(closedoor);
            eng::show(opendoor);
            eng::show(small_opendoor);
        } else {
            eng::show(closedoor);
            eng::hide(opendoor);
            eng::hide(small_opendoor);
        }
        removeOrShow(g().used(items::Screwdriver), cover);
        removeOrShow(g().used(items::Screwdriver), cover2);
        removeIf(g().found(items::Carrot), Item26);
        removeIf(g().found(items::Carrot), carot);
        lookUpItem();
    }

    void Tablebutton() {
        if (g().open_s4box) return;
        eng::show(table);
    }
    void Close_table() { eng::hide(table); }
    void Doorbutton() {
        showPicture(door_face_image, front_door_face);
        eng::show(door);
    }
    void Close_door() {
        eng::hide(door);
        g().from_s5 = false;
        g().OnSave();
    }
    void Upbutton() {
        if (g().found(items::Carrot)) return;
        eng::show(up_carot);
    }
    void Close_upcarot() { eng::hide(up_carot); }
    void Useitem11() {
        if (!selected(items::Screwdriver)) return;
        se(Sfx::Success);
        eng::remove(cover);
        eng::remove(cover2);
        useUp(items::Screwdriver);
    }
    // The carrot is held down by the screwed-on cage until the screwdriver is used.
    void OnGetItem26() {
        if (!g().used(items::Screwdriver)) return;
        getItem(items::Carrot, Item26, {carot});
    }
};

ENG_REGISTER(Scene4Manager, c) {
    c.field("table", &Scene4Manager::table);
    c.field("door", &Scene4Manager::door);
    c.field("closedoor", &Scene4Manager::closedoor);
    c.field("opendoor", &Scene4Manager::opendoor);
    c.field("soil_small", &Scene4Manager::soil_small);
    c.field("small_opendoor", &Scene4Manager::small_opendoor);
    c.field("up_carot", &Scene4Manager::up_carot);
    c.field("carot", &Scene4Manager::carot);
    c.field("cover", &Scene4Manager::cover);
    c.field("cover2", &Scene4Manager::cover2);
    c.field("Item26", &Scene4Manager::Item26);
    c.field("yard_image", &Scene4Manager::yard_image);
    c.field("yard_pond_open", &Scene4Manager::yard_pond_open);
    c.field("door_face_image", &Scene4Manager::door_face_image);
    c.field("front_door_face", &Scene4Manager::front_door_face);
    c.field("arrival_door_face", &Scene4Manager::arrival_door_face);
    c.handler("Tablebutton", &Scene4Manager::Tablebutton);
    c.handler("Close_table", &Scene4Manager::Close_table);
    c.handler("Doorbutton", &Scene4Manager::Doorbutton);
    c.handler("Close_door", &Scene4Manager::Close_door);
    c.handler("Upbutton", &Scene4Manager::Upbutton);
    c.handler("Close_upcarot", &Scene4Manager::Close_upcarot);
    c.handler("Useitem11", &Scene4Manager::Useitem11);
    c.handler("OnGetItem26", &Scene4Manager::OnGetItem26);
}

// ---- scene4_box: the box lock --------------------------------------------------------

class Scene4_boxManager : public StageController {
public:
    eng::ObjRef up_button;
    eng::ObjRef close_lid;
    eng::ObjRef open_lid;
    eng::ObjRef Item1;
    std::string button_answer;
    eng::CompRef<EntryStrip> entry;  // shows the presses
    bool lidclose = true;

    void onFirstFrame() override {
        if (auto* e = entry.get()) e->setAnswer(kBoxAnswer);
        // Once solved the panel is gone for good, so the buttons need no guard.
        if (g().open_s4box) eng::remove(up_button);
        else eng::hide(up_button);
        lid.restoreClosed();
        removeIf(g().found(items::BucketNoHandle), Item1);
        lookUpItem();
        lookUpMove();
    }

    void UpCp() {
        if (g().open_s4box) return;
        se(Sfx::Click);
        eng::show(up_button);
    }
    void Close_upbutton() {
        se(Sfx::Click);
        eng::hide(up_button);
    }
    void press(const std::string& button) { pressToken(button_answer, button, entry); }
    void Onclick_b() {
        press("b");
        if (!holdsAnswer(button_answer, kBoxAnswer)) return;
        se(Sfx::Success);
        g().open_s4box = true;
        g().OnSave();
        lid.openSilently();
        eng::remove(up_button);
    }
    void Onclick_closelid() {
        if (!g().open_s4box) return;
        lid.openUp();
    }
    void Onclick_openlid() { lid.shut(); }
    void Gotoscene4() { backOrShut(lid, move, "scene4"); }
    void OnGetItem1() { getItem(items::BucketNoHandle, Item1); }

private:
    LidPair lid{&close_lid, &open_lid, &lidclose, Sfx::Click};
};

ENG_REGISTER(Scene4_boxManager, c) {
    c.field("up_button", &Scene4_boxManager::up_button);
    c.field("close_lid", &Scene4_boxManager::close_lid);
    c.field("open_lid", &Scene4_boxManager::open_lid);
    c.field("Item1", &Scene4_boxManager::Item1);
    c.field("button_answer", &Scene4_boxManager::button_answer);
    c.field("entry", &Scene4_boxManager::entry);
    c.handler("UpCp", &Scene4_boxManager::UpCp);
    c.handler("Close_upbutton", &Scene4_boxManager::Close_upbutton);
    // Every button but b only enters itself.
    registerKeys(c, &Scene4_boxManager::press, {{"Onclick_a", "a"}, {"Onclick_c", "c"}, {"Onclick_d", "d"}});
    c.handler("Onclick_b", &Scene4_boxManager::Onclick_b);
    c.handler("Onclick_closelid", &Scene4_boxManager::Onclick_closelid);
    c.handler("Onclick_openlid", &Scene4_boxManager::Onclick_openlid);
    c.handler("Gotoscene4", &Scene4_boxManager::Gotoscene4);
    c.handler("OnGetItem1", &Scene4_boxManager::OnGetItem1);
}

// ---- scene4_soil: the colour lock under the soil -------------------------------------

class Scene4_soilManager : public StageController {
public:
    eng::ObjRef soil;
    eng::ObjRef up_lid;
    eng::ObjRef open_lid;
    eng::ObjRef Item3;
    eng::ObjRef ew, eb, ep, ey;
    eng::ObjRef fw, fb, fp, fy;
    eng::ObjRef gw, gb, gp, gy;
    eng::ObjRef hw, hb, hp, hy;
    std::string e_answer;
    std::string f_answer;
    std::string g_answer;
    std::string h_answer;
    eng::CompRef<ShakeCue> cue;  // drawn on a wrong OK
    eng::ObjRef shut_lid;        // the ground-level lid, where the open one folds shut
    eng::Picture unlocked_lid;   // its look once solved: the dials show what was set
    bool lidclose = true;

    void onFirstFrame() override {
        if (g().open_s4soil) eng::remove(up_lid);
        else eng::hide(up_lid);
        lid.restoreClosed();
        setLookIf(g().open_s4soil, shut_lid, unlocked_lid);
        removeOrShow(g().used(items::Trowel), soil);
        for (const RowSelector* r : rows()) r->restoreFirst();
        removeIf(g().found(items::BucketHandle), Item3);
        lookUpItem();
        lookUpMove();
    }

    void Useitem2() {
        if (!selected(items::Trowel)) return;
        se(Sfx::Success);
        eng::remove(soil);
        useUp(items::Trowel);
    }
    // The lid: under the soil it cannot be touched; locked it shows the colour lock.
    void LidCp() {
        if (!g().used(items::Trowel)) return;
        if (!g().open_s4soil) {
            se(Sfx::Click);
            eng::show(up_lid);
        } else {
            lid.openUp();
        }
    }
    void Close_uplid() {
        se(Sfx::Click);
        if (!g().open_s4soil) eng::hide(up_lid);
    }

    // Each state's button moves its row on to the next state.
    void advance(RowState at) { rows()[at.row]->advanceFrom(at.state); }

    void Okbutton() {
        if (e_answer != "ep" || f_answer != "fw" || g_answer != "gb" || h_answer != "hy") {
            wrongCue(cue);
            return;
        }
        se(Sfx::Success);
        eng::remove(up_lid);
        setLook(shut_lid, unlocked_lid);
        eng::show(open_lid);
        lidclose = false;
        g().open_s4soil = true;
        g().OnSave();
    }
    void Onclick_openlid() { lid.shut(); }
    void Gotoscene4() { backOrShut(lid, move, "scene4"); }
    void OnGetItem3() { getItem(items::BucketHandle, Item3); }

private:
    // The soil lid has no object drawn closed: the closed lid is the ground itself.
    LidPair lid{nullptr, &open_lid, &lidclose, Sfx::Click, Swing::Down, &shut_lid};
    std::array<const RowSelector*, 4> rows() const { return {&rowE, &rowF, &rowG, &rowH}; }
    RowSelector rowE{{&ew, &eb, &ep, &ey}, {"ew", "eb", "ep", "ey"}, &e_answer};
    RowSelector rowF{{&fw, &fb, &fp, &fy}, {"fw", "fb", "fp", "fy"}, &f_answer};
    RowSelector rowG{{&gw, &gb, &gp, &gy}, {"gw", "gb", "gp", "gy"}, &g_answer};
    RowSelector rowH{{&hw, &hb, &hp, &hy}, {"hw", "hb", "hp", "hy"}, &h_answer};
};

ENG_REGISTER(Scene4_soilManager, c) {
    c.field("soil", &Scene4_soilManager::soil);
    c.field("up_lid", &Scene4_soilManager::up_lid);
    c.field("open_lid", &Scene4_soilManager::open_lid);
    c.field("Item3", &Scene4_soilManager::Item3);
    c.field("ew", &Scene4_soilManager::ew);
    c.field("eb", &Scene4_soilManager::eb);
    c.field("ep", &Scene4_soilManager::ep);
    c.field("ey", &Scene4_soilManager::ey);
    c.field("fw", &Scene4_soilManager::fw);
    c.field("fb", &Scene4_soilManager::fb);
    c.field("fp", &Scene4_soilManager::fp);
    c.field("fy", &Scene4_soilManager::fy);
    c.field("gw", &Scene4_soilManager::gw);
    c.field("gb", &Scene4_soilManager::gb);
    c.field("gp", &Scene4_soilManager::gp);
    c.field("gy", &Scene4_soilManager::gy);
    c.field("hw", &Scene4_soilManager::hw);
    c.field("hb", &Scene4_soilManager::hb);
    c.field("hp", &Scene4_soilManager::hp);
    c.field("hy", &Scene4_soilManager::hy);
    c.field("e_answer", &Scene4_soilManager::e_answer);
    c.field("f_answer", &Scene4_soilManager::f_answer);
    c.field("g_answer", &Scene4_soilManager::g_answer);
    c.field("h_answer", &Scene4_soilManager::h_answer);
    c.field("cue", &Scene4_soilManager::cue);
    c.field("shut_lid", &Scene4_soilManager::shut_lid);
    c.field("unlocked_lid", &Scene4_soilManager::unlocked_lid);
    c.handler("Useitem2", &Scene4_soilManager::Useitem2);
    c.handler("LidCp", &Scene4_soilManager::LidCp);
    c.handler("Close_uplid", &Scene4_soilManager::Close_uplid);
    // Row by row, in the order of rows(): each state's button, in the order of the states.
    registerRow(c, &Scene4_soilManager::advance, 0, {"Onclick_ew", "Onclick_eb", "Onclick_ep", "Onclick_ey"});
    registerRow(c, &Scene4_soilManager::advance, 1, {"Onclick_fw", "Onclick_fb", "Onclick_fp", "Onclick_fy"});
    registerRow(c, &Scene4_soilManager::advance, 2, {"Onclick_gw", "Onclick_gb", "Onclick_gp", "Onclick_gy"});
    registerRow(c, &Scene4_soilManager::advance, 3, {"Onclick_hw", "Onclick_hb", "Onclick_hp", "Onclick_hy"});
    c.handler("Okbutton", &Scene4_soilManager::Okbutton);
    c.handler("Onclick_openlid", &Scene4_soilManager::Onclick_openlid);
    c.handler("Gotoscene4", &Scene4_soilManager::Gotoscene4);
    c.handler("OnGetItem3", &Scene4_soilManager::OnGetItem3);
}

// ---- scene4_wall: the wall lock ------------------------------------------------------

class Scene4_wallManager : public StageController {
public:
    eng::ObjRef up_wall;
    eng::ObjRef open_wall;
    eng::ObjRef Item0;
    eng::ObjRef a1, a2, a3, a4, a5;
    eng::ObjRef b1, b2, b3, b4, b5;
    eng::ObjRef c1, c2, c3, c4, c5;
    eng::ObjRef d1, d2, d3, d4, d5;
    std::string a_answer;
    std::string b_answer;
    std::string c_answer;
    std::string d_answer;
    eng::CompRef<ShakeCue> cue;  // drawn on a wrong OK
    eng::ObjRef small_lock;      // the lock on the wall behind the close-up
    eng::Picture solved_lock;    // its look once solved: the pegs where they were set

    void onFirstFrame() override {
        eng::hide(up_wall);
        eng::setShown(open_wall, g().wallbutton_ok);
        for (const RowSelector* r : rows()) r->restoreFirst();
        removeIf(g().found(items::PondKey), Item0);
        lookUpItem();
    }

    void Upwallbutton() { eng::show(up_wall); }
    void Close_upwall() { eng::hide(up_wall); }

    // Each state's button moves its row on to the next state.
    void advance(RowState at) { rows()[at.row]->advanceFrom(at.state); }

    // No guard: a repeat of the solution only sounds and saves again.
    void OKbutton() {
        if (a_answer != "a2" || b_answer != "b4" || c_answer != "c3" || d_answer != "d5") {
            wrongCue(cue);
            return;
        }
        se(Sfx::Success);
        eng::show(open_wall);
        setLook(small_lock, solved_lock);
        g().wallbutton_ok = true;
        g().OnSave();
    }
    void OnGetItem0() { getItem(items::PondKey, Item0); }

private:
    std::array<const RowSelector*, 4> rows() const { return {&rowA, &rowB, &rowC, &rowD}; }
    RowSelector rowA{{&a1, &a2, &a3, &a4, &a5}, {"a1", "a2", "a3", "a4", "a5"}, &a_answer};
    RowSelector rowB{{&b1, &b2, &b3, &b4, &b5}, {"b1", "b2", "b3", "b4", "b5"}, &b_answer};
    RowSelector rowC{{&c1, &c2, &c3, &c4, &c5}, {"c1", "c2", "c3", "c4", "c5"}, &c_answer};
    RowSelector rowD{{&d1, &d2, &d3, &d4, &d5}, {"d1", "d2", "d3", "d4", "d5"}, &d_answer};
};

ENG_REGISTER(Scene4_wallManager, c) {
    c.field("up_wall", &Scene4_wallManager::up_wall);
    c.field("open_wall", &Scene4_wallManager::open_wall);
    c.field("Item0", &Scene4_wallManager::Item0);
    c.field("a1", &Scene4_wallManager::a1);
    c.field("a2", &Scene4_wallManager::a2);
    c.field("a3", &Scene4_wallManager::a3);
    c.field("a4", &Scene4_wallManager::a4);
    c.field("a5", &Scene4_wallManager::a5);
    c.field("b1", &Scene4_wallManager::b1);
    c.field("b2", &Scene4_wallManager::b2);
    c.field("b3", &Scene4_wallManager::b3);
    c.field("b4", &Scene4_wallManager::b4);
    c.field("b5", &Scene4_wallManager::b5);
    c.field("c1", &Scene4_wallManager::c1);
    c.field("c2", &Scene4_wallManager::c2);
    c.field("c3", &Scene4_wallManager::c3);
    c.field("c4", &Scene4_wallManager::c4);
    c.field("c5", &Scene4_wallManager::c5);
    c.field("d1", &Scene4_wallManager::d1);
    c.field("d2", &Scene4_wallManager::d2);
    c.field("d3", &Scene4_wallManager::d3);
    c.field("d4", &Scene4_wallManager::d4);
    c.field("d5", &Scene4_wallManager::d5);
    c.field("a_answer", &Scene4_wallManager::a_answer);
    c.field("b_answer", &Scene4_wallManager::b_answer);
    c.field("c_answer", &Scene4_wallManager::c_answer);
    c.field("d_answer", &Scene4_wallManager::d_answer);
    c.field("cue", &Scene4_wallManager::cue);
    c.field("small_lock", &Scene4_wallManager::small_lock);
    c.field("solved_lock", &Scene4_wallManager::solved_lock);
    c.handler("Upwallbutton", &Scene4_wallManager::Upwallbutton);
    c.handler("Close_upwall", &Scene4_wallManager::Close_upwall);
    // Row by row, in the order of rows(): each state's button, in the order of the states.
    registerRow(c, &Scene4_wallManager::advance, 0,
                {"Onclick_a1", "Onclick_a2", "Onclick_a3", "Onclick_a4", "Onclick_a5"});
    registerRow(c, &Scene4_wallManager::advance, 1,
                {"Onclick_b1", "Onclick_b2", "Onclick_b3", "Onclick_b4", "Onclick_b5"});
    registerRow(c, &Scene4_wallManager::advance, 2,
                {"Onclick_c1", "Onclick_c2", "Onclick_c3", "Onclick_c4", "Onclick_c5"});
    registerRow(c, &Scene4_wallManager::advance, 3,
                {"Onclick_d1", "Onclick_d2", "Onclick_d3", "Onclick_d4", "Onclick_d5"});
    c.handler("OKbutton", &Scene4_wallManager::OKbutton);
    c.handler("OnGetItem0", &Scene4_wallManager::OnGetItem0);
}
